#!/usr/bin/env bash
# Builds the demo instrument's SampleData directory.
#   make_sampledata.sh OUTDIR MODE SYNTH_SAMPLES MAKE_DEMO_MIDI
# MODE "recorded": a piano rendered with fluidsynth from the "Grand Piano" preset of the
#   MuseScore_General SoundFont (package musescore-general-soundfont-small) and drum one-shots
#   of package sonic-pi-samples, both converted with sox; fails when those are missing.
# MODE "synthesised": the samples that SYNTH_SAMPLES writes.
# MODE "auto": recorded when the tools and packages are there, else synthesised.
# The set is built in a scratch directory and replaces OUTDIR only when complete.
# SOUNDFONT and SONIC_PI_SAMPLES in the environment override where the packages are looked for.
set -euo pipefail

out=${1:?usage: $0 OUTDIR MODE SYNTH_SAMPLES MAKE_DEMO_MIDI}
mode=${2:?}
synth=${3:?}
make_midi=${4:?}
soundfont=${SOUNDFONT:-/usr/share/sounds/sf3/MuseScore_General_Lite.sf3}
drums=${SONIC_PI_SAMPLES:-/usr/share/sonic-pi/samples}

recorded_possible() {
  command -v fluidsynth >/dev/null && command -v sox >/dev/null &&
    [ -f "$soundfont" ] && [ -f "$drums/drum_bass_hard.flac" ]
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-sampledata.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
set_dir="$scratch/SampleData"
mkdir -p "$set_dir"

build_recorded() {
  local key name
  : >"$set_dir/samples.txt"
  # One long note per root key, rendered dry (no reverb, no chorus): the player never loops,
  # so each file must hold the whole note; 16-bit mono at 44100 Hz, since the player ignores
  # the file's rate. Leading silence is cut, the end fades out, the peak sits at -6 dBFS.
  for entry in 36:c2 48:c3 60:c4 72:c5 84:c6; do
    key=${entry%%:*}
    name=piano_${entry#*:}.wav
    "$make_midi" note "$key" 3.2 "$scratch/note.mid"
    fluidsynth -n -i -q -R 0 -C 0 -g 1.0 -r 44100 -O s16 -T wav -F "$scratch/note.wav" \
      "$soundfont" "$scratch/note.mid" >/dev/null 2>&1
    sox -D "$scratch/note.wav" -b 16 -r 44100 "$set_dir/$name" channels 1 \
      silence 1 1 -50d trim 0 3.6 fade t 0 -0 0.4 norm -6
    echo "$name,Grand Piano ${entry#*:},$key" >>"$set_dir/samples.txt"
  done
  # file in sonic-pi-samples : file here : root key (its General MIDI drum key)
  for entry in drum_bass_soft:kick_soft:35 drum_bass_hard:kick:36 drum_snare_hard:snare:38 \
    perc_snap:clap:39 drum_snare_soft:snare_soft:40 drum_tom_lo_hard:tom_low:43 \
    drum_cymbal_closed:hat_closed:42 drum_cymbal_pedal:hat_pedal:44 \
    drum_cymbal_open:hat_open:46 drum_tom_mid_hard:tom_mid:47 drum_cymbal_hard:crash:49 \
    drum_tom_hi_hard:tom_high:50 drum_cymbal_soft:ride:51 drum_splash_hard:splash:55 \
    drum_cowbell:cowbell:56; do
    IFS=: read -r source name key <<<"$entry"
    sox -D "$drums/$source.flac" -b 16 -r 44100 "$set_dir/$name.wav" channels 1 \
      fade t 0 -0 0.01 norm -3
    echo "$name.wav,$name,$key" >>"$set_dir/samples.txt"
  done
  # The drums' volume keeps four voices of the loudest one-shot (-3 dBFS) at full velocity
  # below full scale, which the doctor checks.
  cat >"$set_dir/programs.txt" <<'PROGRAMS'
Program
P,0.5,2,Grand Piano
S,0,41,piano_c2.wav
S,42,53,piano_c3.wav
S,54,65,piano_c4.wav
S,66,77,piano_c5.wav
S,78,127,piano_c6.wav
End
Program
P,0.44,2,Drum Kit
S,0,35,kick_soft.wav
S,36,36,kick.wav
S,37,38,snare.wav
S,39,39,clap.wav
S,40,40,snare_soft.wav
S,41,41,tom_low.wav
S,42,42,hat_closed.wav
S,43,43,tom_low.wav
S,44,44,hat_pedal.wav
S,45,45,tom_low.wav
S,46,46,hat_open.wav
S,47,48,tom_mid.wav
S,49,49,crash.wav
S,50,50,tom_high.wav
S,51,51,ride.wav
S,52,52,crash.wav
S,53,53,ride.wav
S,54,54,hat_open.wav
S,55,55,splash.wav
S,56,56,cowbell.wav
S,57,57,crash.wav
S,58,127,ride.wav
End
PROGRAMS
  cat >"$set_dir/CREDITS.txt" <<'CREDITS'
Quintarello demo instrument (recorded set)

Piano: rendered from the "Grand Piano" preset ("Splendid Grand", AKAI S5000 samples, stated
Public Domain) of the MuseScore_General SoundFont, MIT licence, (c) 2018-2021 S. Christian
Collins; Debian package musescore-general-soundfont-small.

Drums: one-shots from Sonic Pi's sample collection (Debian package sonic-pi-samples), each
file CC0 (public domain dedication): by menegass (drums and cymbals), SoundCollectah (clap),
Neotone (cowbell), via freesound.org.
CREDITS
}

build_synthesised() {
  "$synth" "$set_dir"
  cat >"$set_dir/CREDITS.txt" <<'CREDITS'
Quintarello demo instrument (synthesised set)

Every sample was synthesised by the project's own program tools/demo/synth_samples.cpp.
CREDITS
}

case "$mode" in
  recorded) build_recorded ;;
  synthesised) build_synthesised ;;
  auto)
    if recorded_possible && (build_recorded); then :; else
      rm -rf "$set_dir" && mkdir -p "$set_dir"
      build_synthesised
    fi
    ;;
  *) echo "unknown mode $mode (recorded, synthesised or auto)" >&2; exit 2 ;;
esac

rm -rf "$out"
mkdir -p "$(dirname "$out")"
mv "$set_dir" "$out"
