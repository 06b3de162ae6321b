#!/usr/bin/env python3
"""Dornick's two modes on one and two threads against the graph segmentations of OpenCV and
scikit-image, run interleaved on the same pixels.

    /usr/bin/python3 bench/compare_modes.py [--build BUILD] [--sizes 0.3mp,1mp,4mp,12mp]
        [--count 40] [--runs 3]

Every round runs each contender once per size, in turn: the whole `Dornick AS` process in the
default and the fast mode with --threads 1 and 2, and each peer in a fresh Python process that
decodes the same PPM and times only its segmentation call. Reported are medians over the rounds
of wall time, CPU time (user + system) and the process's peak resident memory; a peer's memory
includes its interpreter and libraries. Read wall time against the peers (they run on one core),
and keep the machine otherwise idle: the threads' gain is visible only there. Needs ImageMagick's
convert and GNU time; a peer that is not installed is shown as "-".
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_baseline import make_input, run_dornick  # noqa: E402

DORNICK = [("default, 1 thread", ["--threads", "1"]), ("default, 2 threads", ["--threads", "2"]),
           ("fast, 1 thread", ["--fast", "--threads", "1"]), ("fast, 2 threads", ["--fast", "--threads", "2"])]

# One peer run: decode, segment once, print wall and CPU seconds of the call.
PEER = r"""
import resource, sys, time
import numpy as np
peer, path = sys.argv[1], sys.argv[2]
with open(path, 'rb') as f:
    data = f.read()
fields, pos = [], 2
while len(fields) < 3:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(int(data[start:pos]))
w, h, _ = fields
img = np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=pos + 1).reshape(h, w, 3)
if peer == 'opencv':
    import cv2
    seg = cv2.ximgproc.segmentation.createGraphSegmentation(sigma=0.8, k=300, min_size=50)
    bgr = img[:, :, ::-1].copy()
    call = lambda: seg.processImage(bgr)
else:
    from skimage.segmentation import felzenszwalb
    call = lambda: felzenszwalb(img, scale=300, sigma=0.8, min_size=50)
wall, cpu = time.perf_counter(), time.process_time()
call()
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
print(wall, cpu, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
"""
PEERS = [("OpenCV graph segmentation", "opencv"), ("scikit-image felzenszwalb", "skimage")]


def run_peer(peer, image):
    proc = subprocess.run(["/usr/bin/python3", "-c", PEER, peer, image], capture_output=True, text=True)
    if proc.returncode != 0:
        return None
    wall, cpu, peak = proc.stdout.split()
    return float(wall), float(cpu), int(peak)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--sizes", default="0.3mp,1mp,4mp,12mp")
    ap.add_argument("--count", default="40")
    ap.add_argument("--runs", type=int, default=3)
    opt = ap.parse_args()

    with tempfile.TemporaryDirectory() as work:
        images = {size: make_input(work, size, "photo") for size in opt.sizes.split(",")}
        times = {}  # (size, contender) -> [(wall, cpu, peak)]
        for _ in range(opt.runs):
            for size, image in images.items():
                for name, extra in DORNICK:
                    wall, cpu, peak, _ = run_dornick(opt.build, image, opt.count, work, extra)
                    times.setdefault((size, name), []).append((wall, cpu, peak))
                for name, peer in PEERS:
                    result = run_peer(peer, image)
                    if result is not None:
                        times.setdefault((size, name), []).append(result)

        print(f"Dornick AS ... {opt.count}, whole process; peers in process; medians of {opt.runs} rounds")
        print("| image | contender | wall | CPU | peak memory |")
        print("|---|---|---|---|---|")
        for size, image in images.items():
            with open(image, "rb") as f:
                w, h = (int(v) for v in f.read(64).split()[1:3])
            for name, _ in DORNICK + PEERS:
                runs = times.get((size, name))
                if not runs:
                    print(f"| {w}×{h} | {name} | - | - | - |")
                    continue
                wall, cpu, peak = (statistics.median(r[i] for r in runs) for i in range(3))
                print(f"| {w}×{h} | {name} | {wall:.2f} s | {cpu:.2f} s | {peak / 2**20:.0f} MB |", flush=True)


if __name__ == "__main__":
    main()
