#!/usr/bin/python3
"""diffdb.py A.wav B.wav: per channel, the RMS of A - B relative to the RMS of A, in dB
(-inf when the files are equal), one line per channel: "ch<N> <dB>". Exit 2 when the
files differ in channel count or length. Needs sox and numpy (Debian python3-numpy)."""
import subprocess
import sys

import numpy as np


def read(path):
    channels = int(subprocess.run(["soxi", "-c", path], capture_output=True, text=True, check=True).stdout)
    raw = subprocess.run(["sox", path, "-t", "f32", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float32).reshape(-1, channels).astype(np.float64)


a, b = read(sys.argv[1]), read(sys.argv[2])
if a.shape != b.shape:
    print(f"shapes differ: {a.shape} and {b.shape}")
    sys.exit(2)
for c in range(a.shape[1]):
    d = a[:, c] - b[:, c]
    power = np.mean(a[:, c] ** 2)
    err = np.mean(d ** 2)
    db = float("-inf") if err == 0 else 10 * np.log10(err / max(power, 1e-300))
    print(f"ch{c} {db:.1f}")
