#!/usr/bin/python3
"""`cat long.wav | vthost render - - | ...`, measured (not asserted): the
time to the output's first byte, to its first sample (past the 44-byte
header) and to its end, for a standard input read as the render goes
against one read whole into TMPDIR first. The second contender is the same
build given the same samples in a WAV whose data size says 0xFFFFFFFF,
which it must read whole first; BEFORE=path/to/an/older/vthost adds that
build on the plain file. Each round runs every contender once, in turn;
medians over the rounds and their ratios follow.

Usage: bench/stdin_stream.py [BUILD] [MINUTES] [ROUNDS]
       (BUILD: build/linux, MINUTES: 10, ROUNDS: 7)"""
import os
import random
import statistics
import struct
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux")
MINUTES = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
VTHOST = os.path.join(BUILD, "vthost")
RATE = 44100
HEADER = 44


def write_wav(path, frames, data_size):
    """Stereo 16-bit noise at RATE; the data chunk's size field as given."""
    rng = random.Random(23)
    block = bytes(rng.getrandbits(8) for _ in range(1 << 20))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", min(36 + 4 * frames, 0xFFFFFFFF)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, 4 * RATE, 4, 16))
        f.write(b"data" + struct.pack("<I", data_size))
        left = 4 * frames
        while left > 0:
            f.write(block[: min(left, len(block))])
            left -= min(left, len(block))


def run(vthost, path):
    """Seconds to the first byte, the first sample and the end of the output, and its size."""
    start = time.monotonic()
    proc = subprocess.Popen(f"cat '{path}' | '{vthost}' render --no-progress - -", shell=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = sample = None
    size = 0
    while True:
        chunk = proc.stdout.read1(1 << 16)
        if not chunk:
            break
        now = time.monotonic() - start
        size += len(chunk)
        if first is None:
            first = now
        if sample is None and size > HEADER:
            sample = now
    proc.wait()
    end = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit(f"stdin_stream.py: {vthost} failed on {path} with {proc.returncode}")
    return first, sample, end, size


def main():
    if not os.access(VTHOST, os.X_OK):
        sys.exit(f"stdin_stream.py: {VTHOST} not built (cmake --build --preset linux)")
    work = os.path.join(BUILD, "bench-stdin")
    os.makedirs(work, exist_ok=True)
    frames = int(MINUTES * 60 * RATE)
    plain = os.path.join(work, f"noise-{MINUTES:g}min.wav")
    unsized = os.path.join(work, f"noise-{MINUTES:g}min-unsized.wav")
    if not os.path.exists(plain):
        write_wav(plain, frames, 4 * frames)
    if not os.path.exists(unsized):
        write_wav(unsized, frames, 0xFFFFFFFF)
    for path in (plain, unsized):
        if os.path.getsize(path) != HEADER + 4 * frames:
            sys.exit(f"stdin_stream.py: {path} is not {frames} frames; remove it")

    contenders = [("read as it comes", VTHOST, plain), ("read whole first", VTHOST, unsized)]
    if os.environ.get("BEFORE"):
        contenders.append(("BEFORE build", os.path.abspath(os.environ["BEFORE"]), plain))
    results = {name: [] for name, _, _ in contenders}
    for _ in range(ROUNDS):
        for name, vthost, path in contenders:
            first, sample, end, size = run(vthost, path)
            if size != HEADER + 4 * frames:
                sys.exit(f"stdin_stream.py: {name} wrote {size} bytes, not {HEADER + 4 * frames}")
            results[name].append((first, sample, end))

    print(f"{MINUTES:g} min of 44100 Hz stereo 16-bit noise through a pipe, {ROUNDS} rounds; medians in seconds")
    print(f"{'contender':<18} {'first byte':>11} {'first sample':>13} {'end':>8}")
    medians = {}
    for name, runs in results.items():
        medians[name] = [statistics.median(r[i] for r in runs) for i in range(3)]
        print(f"{name:<18} {medians[name][0]:>11.3f} {medians[name][1]:>13.3f} {medians[name][2]:>8.3f}")
    base = medians["read as it comes"]
    for name, m in medians.items():
        if name != "read as it comes":
            print(f"{name} / read as it comes: first sample {m[1] / base[1]:.1f}x, end {m[2] / base[2]:.2f}x")


main()
