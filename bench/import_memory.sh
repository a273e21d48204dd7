#!/usr/bin/env bash
# The importer's peak memory on inputs made to cost it memory, and on the Debian General MIDI
# soundfonts: a 170 s stereo FLAC at 768 kHz named by one SFZ region and by two spellings, a
# SoundFont sample of 10^8 and of 10^9 frames and a preset data list of 2 GB (sparse files), each
# at the default --max-memory and at 2G. Prints exit status, peak resident memory (GNU time),
# wall time and the last line the importer wrote.
#   bash bench/import_memory.sh [BUILD_DIR]     (default build/release)
# Needs sox, python3 and GNU time. A benchmark, not a test: it judges nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
import="$build/tools/import/quintarello-import"
[ -x "$import" ] || { echo "import_memory: $import is missing; build first" >&2; exit 1; }
for tool in sox python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "import_memory: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 768000 -c 2 -b 16 silence.flac trim 0 170
printf '<region> sample=silence.flac\n' >one.sfz
printf '<region> key=60 sample=./silence.flac\n<region> key=61 sample=././silence.flac\n' >two.sfz
python3 - <<'EOF'
import struct
def chunk(tag, data):
    return tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
def name(n):
    return n.encode().ljust(20, b'\0')
def bag(n):
    return struct.pack('<HH', n, 0)
def gen(oper, amount):
    return struct.pack('<HH', oper, amount)
pcm = b'\0\0' * 1000
def font(path, frames, hydra_hole=0):
    shdr = (name('S') + struct.pack('<IIIII', 0, frames, 0, 0, 44100) + bytes([60, 0]) +
            struct.pack('<HH', 0, 1) + name('EOS') + b'\0' * 26)
    phdr = (name('P') + struct.pack('<HHHIII', 0, 0, 0, 0, 0, 0) + name('EOP') +
            struct.pack('<HHHIII', 0, 0, 1, 0, 0, 0))
    inst = name('I') + struct.pack('<H', 0) + name('EOI') + struct.pack('<H', 1)
    mod = b'\0' * 10
    tables = [(b'phdr', phdr), (b'pbag', bag(0) + bag(1)), (b'pmod', mod),
              (b'pgen', gen(41, 0) + gen(0, 0)), (b'inst', inst), (b'ibag', bag(0) + bag(1)),
              (b'imod', mod), (b'igen', gen(53, 0) + gen(0, 0)), (b'shdr', shdr)]
    pdta = b'pdta' + b''.join(chunk(t, d) for t, d in tables)
    hole = max(0, 2 * frames - len(pcm))
    info = chunk(b'LIST', b'INFO' + chunk(b'ifil', struct.pack('<HH', 2, 4)))
    sdta = (b'LIST' + struct.pack('<I', 12 + len(pcm) + hole) + b'sdta' + b'smpl' +
            struct.pack('<I', len(pcm) + hole) + pcm)
    tail = b'LIST' + struct.pack('<I', len(pdta) + hydra_hole) + pdta
    head = b'sfbk' + info + sdta
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(head) + hole + len(tail) + hydra_hole) + head)
        f.seek(8 + len(head) + hole)
        f.write(tail)
        f.truncate(8 + len(head) + hole + len(tail) + hydra_hole)
font('frames_1e8.sf2', 10**8)
font('frames_1e9.sf2', 10**9)
font('hydra_2gb.sf2', 1000, 2 * 10**9)
EOF

printf '%-22s %-17s %4s %8s %7s  %s\n' input options exit "peak MB" seconds "last line"
inputs=(one.sfz two.sfz frames_1e8.sf2 frames_1e9.sf2 hydra_2gb.sf2)
for font in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  [ -e "$font" ] && inputs+=("$font")
done
for input in "${inputs[@]}"; do
  for options in "" "--max-memory 2G"; do
    rm -rf set
    status=0
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M %e' -o time.txt "$import" "$input" -o set -q $options >out.txt 2>&1 ||
      status=$?
    read -r kilobytes seconds < <(tail -n 1 time.txt)
    printf '%-22s %-17s %4s %8d %7s  %s\n' "$(basename "$input")" "${options:--}" "$status" \
      $((kilobytes / 1000)) "$seconds" "$(tail -n 1 out.txt | cut -c1-110)"
  done
done
