#!/usr/bin/env python3
"""Writes chime.wav, the demo's sound: a 0.6 s bell of two partials that dies away, 8-bit mono
at 11025 Hz (about 6.6 kB). Made here from nothing but arithmetic; it is the project's own."""
import math
import struct
import sys

RATE = 11025
FRAMES = RATE * 6 // 10
samples = bytearray()
for n in range(FRAMES):
    t = n / RATE
    envelope = math.exp(-5.0 * t)
    value = 0.6 * math.sin(2 * math.pi * 880 * t) + 0.3 * math.sin(2 * math.pi * 1320 * t)
    samples.append(128 + int(round(100 * envelope * value)))
header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE" + b"fmt " + struct.pack(
    "<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8) + b"data" + struct.pack("<I", len(samples))
with open(sys.argv[1] if len(sys.argv) > 1 else "chime.wav", "wb") as out:
    out.write(header + samples)
