#!/usr/bin/env python3
"""Writes three seeds of fuzz_host_calls into the folder given (fuzz/corpus/host_calls):

- seed_writers: a held note, controller 7 = 20 at frame 10, then the host sets the bend
  range: the note must keep the volume controller 7 gave it;
- seed_long_list: one list of 40 rounds of 30 events (controller 7 and a note), 1200 in all,
  freed as soon as it is handed over: every event must play from the instrument's copy;
- seed_signed_zeros: a host volume below the normal floats under a note and one past its
  sample's end: its +0.0 terms turn the -0.0 the first note leaves into +0.0.

FuzzedDataProvider takes integers from the end of the input, most significant byte first,
so the calls are encoded in the order the target consumes them and the bytes reversed. The
encoding follows host_calls_fuzzer.cpp: change one with the other."""

import os
import sys


class Input:
    def __init__(self):
        self.tail = []

    def byte(self, value):
        self.tail.append(value & 0xFF)

    def ranged(self, low, high, value, width):
        span = high - low
        count = 0
        while count < width and (span >> (8 * count)) > 0:
            count += 1
        for i in reversed(range(count)):
            self.byte((value - low) >> (8 * i))

    def boolean(self, value):
        self.byte(1 if value else 0)

    def probability(self, p):
        self.ranged(0, 0xFFFFFFFF, int(p * 0xFFFFFFFF), 4)

    def events(self, events, rounds=1):
        self.ranged(0, 5, 0, 4)  # a dispatcher call
        self.ranged(0, 3, 0, 4)  # effProcessEvents
        self.boolean(True)
        self.ranged(-2, 130, 0, 4)  # index
        self.boolean(True)
        self.ranged(-2, 130, 0, 8)  # value
        self.ranged(0, 2, 0, 4)
        self.probability(0.25)  # opt
        self.probability(1.0)  # a list, not null
        self.ranged(0, 300, len(events), 4)
        for frame, data in events:
            self.probability(0.0)  # a MIDI event
            self.boolean(True)  # of the proper byteSize
            self.boolean(True)
            self.ranged(0, 4096, frame, 4)
            self.ranged(0, 0xFFFFFFFF, 0, 4)  # flags
            for value in data:
                self.byte(value)
            self.boolean(True)  # the bytes as they are
            self.byte(0)  # detune
        if rounds == 1:
            self.probability(1.0)
        else:
            self.probability(0.0)
            self.ranged(2, 70, rounds, 8)

    def process(self, frames):
        self.ranged(0, 5, 4, 4)
        self.probability(1.0)
        self.ranged(0, 4096, frames, 4)
        self.ranged(0, 7, 2, 4)  # processReplacing

    def parameter(self, index, value):
        self.ranged(0, 5, 2, 4)
        self.ranged(0, 4, 2 if index == 1 else 0, 4)
        self.probability(0.0)  # a value within 0..1
        self.probability(value)

    def parameter_bits(self, index, bits):
        self.ranged(0, 5, 2, 4)
        self.ranged(0, 4, 2 if index == 1 else 0, 4)
        self.probability(1.0)  # a value of any kind
        self.ranged(0, 2, 2, 4)  # any bit pattern
        self.ranged(0, 0xFFFFFFFF, bits, 4)

    def data(self):
        return bytes(reversed(self.tail))


def writers():
    seed = Input()
    seed.boolean(True)  # with a host callback
    seed.events([(0, [0x90, 60, 100, 0]), (10, [0xB0, 7, 20, 0])])
    seed.process(64)
    seed.parameter(1, 0.5)
    seed.process(64)
    return seed.data()


def long_list():
    seed = Input()
    seed.boolean(True)
    events = [(0, [0xB0, 7, 100 - i, 0]) for i in range(29)] + [(5, [0x90, 60, 100, 0])]
    seed.events(events, rounds=40)
    seed.process(64)
    seed.process(64)
    return seed.data()


def signed_zeros():
    seed = Input()
    seed.boolean(True)
    seed.parameter_bits(0, 0x0000007F)  # volume 0x1.fcp-143, below the normal floats
    seed.events([(0, [0x90, 60, 100, 0]), (0, [0x90, 0, 1, 0])])
    seed.process(2962)
    return seed.data()


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/host_calls"
    seeds = (
        ("seed_writers", writers()),
        ("seed_long_list", long_list()),
        ("seed_signed_zeros", signed_zeros()),
    )
    for name, data in seeds:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
