#!/usr/bin/env python3
"""Writes a small seed corpus of Standard MIDI Files for the MIDI fuzzer: fuzz/make_midi_corpus.py fuzz/corpus-midi"""
import os
import struct
import sys


def number(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def meta(kind, data):
    return bytes([0xFF, kind]) + number(len(data)) + data


def track(events):
    body = b"".join(number(delta) + event for delta, event in events) + b"\x00\xFF\x2F\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def midi(fmt, division, tracks):
    return b"MThd" + struct.pack(">IHHh", 6, fmt, len(tracks), division) + b"".join(tracks)


conductor = track([
    (0, meta(0x51, b"\x07\xA1\x20")),
    (0, meta(0x58, b"\x04\x02\x18\x08")),
    (0, meta(0x54, b"\x41\x3B\x3B\x1D\x32")),
    (0, meta(0x01, b"conductor")),
    (960, meta(0x58, b"\x06\x03\x18\x08")),
    (480, meta(0x51, b"\x09\x27\xC0")),
])
notes = track([
    (0, meta(0x06, "Hit \u2014 one".encode())),
    (0, b"\x90\x3C\x64"), (240, b"\x3E\x64"), (240, b"\x80\x3C\x40"), (0, b"\x90\x3E\x00"),
    (0, b"\xF0\x05\x7E\x7F\x09\x01\xF7"), (10, b"\xB9\x07\x64"), (10, b"\xC0\x05"),
    (100, meta(0x01, b"bad \xFF")), (2000, b"\x99\x24\x7F"),
])
seeds = {
    "format1.mid": midi(1, 480, [conductor, notes]),
    "format0.mid": midi(0, 96, [track([(0, meta(0x51, b"\x0F\x42\x40")), (0, b"\x90\x40\x50"), (96, b"\x80\x40\x00"),
                                       (0, meta(0x06, b"End"))])]),
    "format2.mid": midi(2, 24, [notes, notes]),
    "smpte.mid": midi(1, -(25 << 8) + 40, [conductor, notes]),
    "meters.mid": midi(1, 100, [track([(0, meta(0x58, b"\x03\x09\x18\x08")), (799, meta(0x58, b"\x00\x00\x18\x08")),
                                       (1, meta(0x58, b"\x05\x03\x18\x08"))]), notes]),
}
folder = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus-midi"
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
