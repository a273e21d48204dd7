#!/usr/bin/env python3
"""The data side of the Ardour host test (standard library only).

  session_tool.py sampledata DIR        write DIR/SampleData: one cosine sample, one program
  session_tool.py phrase OUT.mid        write the test phrase as a Standard MIDI File
  session_tool.py add-region SESSION_DIR NAME OUT.mid
                                        put the phrase on track "Synth" of a saved session
  session_tool.py check WAV             check the exported render against the phrase

The phrase is four notes a beat apart at 120 beats per minute, each half a beat long, so
every note ends (and its short release dies away) well before the next one starts. The sample
is a cosine with a period of exactly SINE_PERIOD frames, rooted at key 60, so the pitch of each
note can be read back from the render as a period, whatever the session's sample rate.
"""
import math
import os
import shutil
import struct
import sys
import xml.etree.ElementTree as ET

RATE = 48000
BPM = 120
FRAMES_PER_BEAT = RATE * 60 // BPM
# (beat, MIDI key, velocity); every note lasts NOTE_BEATS.
PHRASE = [(0, 60, 100), (1, 72, 127), (2, 67, 80), (3, 48, 110)]
NOTE_BEATS = 0.5
RENDER_BEATS = 5
SINE_PERIOD = 96
SINE_AMPLITUDE = 20000
SINE_FRAMES = 48 * 1024
ROOT_KEY = 60
PPQN = 960
# Ardour's own time units as its session files store them.
BEAT_TICKS = 1920
SUPERCLOCK_RATE = 282240000


def write_sampledata(directory):
    data = os.path.join(directory, "SampleData")
    os.makedirs(data, exist_ok=True)
    frames = b"".join(
        struct.pack("<h", round(SINE_AMPLITUDE * math.cos(2 * math.pi * i / SINE_PERIOD)))
        for i in range(SINE_FRAMES))
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
    with open(os.path.join(data, "sine.wav"), "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    with open(os.path.join(data, "samples.txt"), "w", newline="") as out:
        out.write("sine.wav,Sine,%d\r\n" % ROOT_KEY)
    with open(os.path.join(data, "programs.txt"), "w", newline="") as out:
        out.write("Program\r\nP,1.0,2,Host Sine\r\nS,0,127,sine.wav\r\nEnd\r\n")


def variable_length(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def write_phrase(path):
    events = []
    for beat, key, velocity in PHRASE:
        events.append((beat * PPQN, 1, bytes([0x90, key, velocity])))
        events.append((round((beat + NOTE_BEATS) * PPQN), 0, bytes([0x80, key, 64])))
    events.sort()
    track, now = bytearray(), 0
    for tick, _, message in events:
        track += variable_length(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQN))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


def add_region(session_dir, name, smf):
    """Ardour's Lua interface cannot make a MIDI region without its editor, so the region goes
    into the saved session file: a source for the MIDI file, a whole-file region on it, and
    a copy of that region at time 0 on the track's playlist, plus the session range."""
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    tracks = [r for r in root.iter("Route") if r.get("name") == "Synth"]
    if len(tracks) != 1:
        sys.exit("add-region: the session has no single track Synth")
    playlist = next((p for p in root.find("Playlists") if p.get("id") == tracks[0].get("midi-playlist")), None)
    if playlist is None:
        sys.exit("add-region: the playlist of track Synth is missing")
    interchange = os.path.join(session_dir, "interchange")
    folders = os.listdir(interchange)
    if len(folders) != 1:
        sys.exit("add-region: expected one folder below interchange/, found %s" % folders)
    midi_folder = os.path.join(interchange, folders[0], "midifiles")
    os.makedirs(midi_folder, exist_ok=True)
    shutil.copy(smf, os.path.join(midi_folder, "phrase.mid"))

    source = new_id()
    ET.SubElement(root.find("Sources"), "Source",
                  {"name": "phrase.mid", "type": "midi", "flags": "", "id": source, "origin": ""})
    beats = "b%d" % ((PHRASE[-1][0] + 1) * BEAT_TICKS)
    region = {"muted": "0", "opaque": "1", "locked": "0", "automatic": "0", "whole-file": "1",
              "import": "0", "external": "0", "hidden": "0", "type": "midi", "start": "b0",
              "length": beats + "@b0", "sync-position": "b0", "ancestral-start": "b0",
              "ancestral-length": "b0@b0", "stretch": "1", "shift": "1", "layering-index": "0",
              "source-0": source, "master-source-0": source}
    ET.SubElement(root.find("Regions"), "Region", dict(region, name="phrase", id=new_id()))
    ET.SubElement(playlist, "Region", dict(region, name="phrase.1", id=new_id(), **{"whole-file": "0"}))
    end = RENDER_BEATS * 60 * SUPERCLOCK_RATE // BPM
    ET.SubElement(root.find("Locations"), "Location",
                  {"id": new_id(), "name": "session", "start": "a0", "end": "a%d" % end,
                   "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    root.set("id-counter", str(next_id + 1))
    tree.write(path, xml_declaration=True, encoding="UTF-8")


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    position, channels, rate, tag, bits, samples = 12, 0, 0, 0, 0, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        payload = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", payload[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", payload[24:26])[0]
        elif kind == b"data":
            samples = payload
        position += 8 + size + (size & 1)
    if samples is None or tag != 3 or bits != 32:
        raise ValueError("expected 32-bit float samples (format %d, %d bits)" % (tag, bits))
    values = struct.unpack("<%df" % (len(samples) // 4), samples[:len(samples) // 4 * 4])
    return channels, rate, values


def crossing_period(signal):
    """Mean distance in frames between rising zero crossings, or 0 when there are too few."""
    rises = [i for i in range(1, len(signal)) if signal[i - 1] < 0.0 <= signal[i]]
    if len(rises) < 3:
        return 0.0
    return (rises[-1] - rises[0]) / (len(rises) - 1)


def check(path):
    try:
        channels, rate, values = read_float_wav(path)
    except (OSError, ValueError) as error:
        print("FAIL: render unreadable: %s" % error)
        return 1
    frames = len(values) // channels
    left = values[0::channels]
    right = values[1::channels] if channels > 1 else left
    print("RENDER: %d channels, %d Hz, %d frames, peak %.4f" %
          (channels, rate, frames, max(abs(v) for v in values) if values else 0.0))
    failures = []
    if rate != RATE or channels != 2 or frames != RENDER_BEATS * FRAMES_PER_BEAT:
        failures.append("expected 2 channels at %d Hz and %d frames" % (RATE, RENDER_BEATS * FRAMES_PER_BEAT))
    if any(v != v or abs(v) == float("inf") for v in values):
        failures.append("the render holds NaN or infinite values")
    if any(a != b for a, b in zip(left, right)):
        failures.append("a mono sample should sound the same on both channels")
    threshold = 1e-4
    sounding = [i for i, v in enumerate(left) if abs(v) > threshold]
    if not sounding:
        print("FAIL: the render is silent")
        return 1
    note_frames = int(NOTE_BEATS * FRAMES_PER_BEAT)
    # The instrument's gain at volume 1.0 and its start-up expression (the float of 100/127).
    expression = struct.unpack("<f", struct.pack("<f", 100 / 127))[0]
    for beat, key, velocity in PHRASE:
        start = beat * FRAMES_PER_BEAT
        note = left[start:start + note_frames]
        # The lowest note's release takes about 6000 frames.
        tail = left[start + note_frames + 8000:start + FRAMES_PER_BEAT]
        before = left[max(0, start - 200):start]
        onset = next((i for i, v in enumerate(left[start:start + note_frames]) if v != 0.0), None)
        period = crossing_period(note)
        want = SINE_PERIOD / 2 ** ((key - ROOT_KEY) / 12)
        peak = max(abs(v) for v in note)
        want_peak = SINE_AMPLITUDE * velocity * expression / (127 * 32768)
        print("NOTE: beat %d key %d velocity %d: first sound %s frames after the beat, "
              "period %.2f frames (want %.2f), peak %.4f (want %.4f), peak after release %.6f" %
              (beat, key, velocity, onset, period, want, peak, want_peak, max(abs(v) for v in tail)))
        if any(abs(v) > threshold for v in before):
            failures.append("sound before the note of beat %d" % beat)
        if onset != 0:
            failures.append("the note of beat %d does not start on its beat" % beat)
        if abs(period - want) > 0.02 * want:
            failures.append("the note of beat %d has the wrong pitch" % beat)
        # Between sample points the peak of the cosine can fall short by about 0.1 %.
        if not 0.995 * want_peak <= peak <= want_peak * 1.0001:
            failures.append("the note of beat %d has the wrong level" % beat)
        if max(abs(v) for v in tail) > threshold:
            failures.append("the note of beat %d still sounds after its release" % beat)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    command, arguments = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    if command == "sampledata" and len(arguments) == 1:
        write_sampledata(arguments[0])
    elif command == "phrase" and len(arguments) == 1:
        write_phrase(arguments[0])
    elif command == "add-region" and len(arguments) == 3:
        add_region(*arguments)
    elif command == "check" and len(arguments) == 1:
        sys.exit(check(arguments[0]))
    else:
        sys.exit(__doc__)
