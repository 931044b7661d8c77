#!/usr/bin/python3
"""Quality of Sifter's binarization on gray scans made from clean line drawings.

The clean drawings are the vectorization benchmark's sheets (shared bench synth.py,
cached in $LUMO_BENCH_CACHE/synth).  From each one this script makes, deterministically
(fixed seeds), two gray scans:

  uneven  lighting falling 3:1 across the sheet, coffee-stain blobs with a darker rim,
          a quarter of the strokes faded, paper texture, blur and noise;
  even    the same strokes, texture, blur and noise under even light.

Each scan runs through the Sifter program exactly as Intel/Bin runs it (a private work
directory with bin_cfg.$$$ of the defaults and file/curr1.$$$, Sifter started there with
no arguments, file/curr2.$$$ unscrambled).  The table gives the pixel F1 against the clean
drawing (score.py's: a pixel matches when the other image has ink within distance 1) of
Sifter's defaults and of the best single global threshold chosen with hindsight for that
scan, and with --vectorize the clF1 of Tracer + Chainer on Sifter's output and on the clean
drawing.

  bench/sifter_quality.py --bin build/bin [--vectorize] [--only NAME...] [--keep DIR]
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

SHARED = os.environ.get("LUMO_SHARED_BENCH",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                     "shared", "bench"))
sys.path.insert(0, os.path.abspath(SHARED))
import lumofmt  # noqa: E402
import score  # noqa: E402
import synth  # noqa: E402

SHEETS = ["lines", "polylines", "arcs", "circles", "junctions", "parallel-dash", "blobs",
          "mixed-thin", "mixed-thick", "ring-joins"]

DEFAULTS = [128, 0, 128, 5, 5, 32, 100, 50, 50, 50, 50, 50, 50, 50]


# ---------------------------------------------------------------------------
# scans
# ---------------------------------------------------------------------------
def smooth_noise(rng, shape, sigma, amplitude):
    field = ndimage.gaussian_filter(rng.standard_normal(shape), sigma)
    return field * (amplitude / (field.std() + 1e-12))


def stains(rng, shape, count):
    """Multiplicative darkening of coffee stains: irregular discs 0.8 inside, a rim of 0.68."""
    H, W = shape
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    factor = np.ones(shape, np.float32)
    for _ in range(count):
        cx, cy = rng.uniform(0.1, 0.9) * W, rng.uniform(0.1, 0.9) * H
        r = rng.uniform(0.06, 0.16) * min(W, H)
        ang = np.arctan2(yy - cy, xx - cx)
        wobble = 1 + 0.12 * np.sin(3 * ang + rng.uniform(0, 6)) + 0.07 * np.sin(5 * ang + rng.uniform(0, 6))
        d = np.hypot(xx - cx, yy - cy) / (r * wobble)
        inside = ndimage.gaussian_filter((d < 1).astype(np.float32), 3)
        rim = np.exp(-((d - 1) * r / 5) ** 2)
        factor *= 1 - 0.2 * inside - 0.12 * rim
    return factor


def make_scan(clean, seed, uneven):
    """A gray scan (uint8, 0 black) of a clean drawing (bool, True ink)."""
    rng = np.random.default_rng(seed)
    H, W = clean.shape
    labels, n = ndimage.label(clean, structure=np.ones((3, 3)))
    contrast = np.full(n + 1, 0.88, np.float32)
    if uneven:
        faded = rng.random(n + 1) < 0.25
        contrast[faded] = 0.6
    contrast[0] = 0
    ink = ndimage.gaussian_filter(contrast[labels].astype(np.float32), 0.8)
    paper = 1 + smooth_noise(rng, clean.shape, 2.0, 0.025) + smooth_noise(rng, clean.shape, 25, 0.02)
    if uneven:
        yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
        t = (xx / W + yy / H) / 2
        light = 0.95 * (1 - t) + 0.95 / 3 * t
        light = light * stains(rng, clean.shape, 4)
    else:
        light = np.float32(0.92)
    value = 255 * light * paper * (1 - ink) + rng.normal(0, 3.5, clean.shape)
    return np.clip(np.rint(value), 0, 255).astype(np.uint8)


# ---------------------------------------------------------------------------
# Sifter, as Intel/Bin runs it
# ---------------------------------------------------------------------------
def bin_cfg(params):
    return b"SFT 4.5 \0" + bytes(23) + b"".join(struct.pack("<i", v) for v in params) + bytes(4)


def run_sifter(sifter, gray, params=DEFAULTS):
    H, W = gray.shape
    wd = tempfile.mkdtemp(prefix="sift")
    try:
        os.mkdir(os.path.join(wd, "file"))
        with open(os.path.join(wd, "bin_cfg.$$$"), "wb") as f:
            f.write(bin_cfg(params))
        with open(os.path.join(wd, "file", "curr1.$$$"), "wb") as f:
            f.write(struct.pack("<HH", W, H) + bytes(252) + gray.tobytes())
        subprocess.run([sifter], cwd=wd, check=True)
        with open(os.path.join(wd, "file", "curr2.$$$"), "rb") as f:
            data = f.read()
        body = lumofmt.unscramble(data[256:256 + W * H])
        return np.frombuffer(bytes(body), np.uint8).reshape(H, W) != 255
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def best_global(gray, clean):
    """(threshold, F1) of the best global threshold, every threshold scored at once.

    A threshold t makes gray < t ink.  Precision counts ink pixels near clean ink (cross
    dilation of the clean drawing); recall counts clean pixels with result ink in their cross,
    i.e. whose cross minimum of gray is below t."""
    near = score._cross_dilate(clean)
    cross = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool)
    cross_min = ndimage.grey_erosion(gray, footprint=cross)
    inked = np.cumsum(np.bincount(gray.ravel(), minlength=256))            # gray < t+1
    precise = np.cumsum(np.bincount(gray[near], minlength=256))
    recalled = np.cumsum(np.bincount(cross_min[clean], minlength=256))
    n_clean = int(clean.sum())
    best = (0, 0.0)
    for t in range(1, 257):
        n_p, tp_p, tp_r = inked[t - 1], precise[t - 1], recalled[t - 1]
        f = score._prf(tp_p, n_p, tp_r, n_clean)[2]
        if f > best[1]:
            best = (t, f)
    return best


def cl_f1(bins, sheet, mask):
    import runner
    res = runner.run_sheet(bins, mask)
    if res["status"] != "ok":
        return float("nan")
    return score.score_vec(sheet, res["img"])["cl_f1"]


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--vectorize", action="store_true")
    ap.add_argument("--keep", help="folder for the scans (PGM) and Sifter's results (PBM)")
    args = ap.parse_args(argv)
    sifter = os.path.join(os.path.abspath(args.bin), "Sifter")
    if not os.access(sifter, os.X_OK):
        print("not built")
        return 0
    import runner
    bins = runner.find_bins(args.bin) if args.vectorize else None
    synth.build(only=None, quiet=True)
    cache = os.path.join(os.environ.get("LUMO_BENCH_CACHE", "/tmp/lumo-bench"), "synth")
    names = args.only or SHEETS
    rows = {"uneven": [], "even": []}
    print("%-14s %-7s %8s %8s %5s %8s %9s %9s" % ("sheet", "light", "sifter", "global", "t", "gain",
                                                 "clF1 sift", "clF1 clean"))
    for i, name in enumerate(names):
        sheet = score.load_sheet(os.path.join(cache, name + ".gt.json"), os.path.join(cache, name + ".clean.pbm"))
        clean = sheet["clean"]
        clean_cl = cl_f1(bins, sheet, clean) if bins else None
        for light in ("uneven", "even"):
            gray = make_scan(clean, 1000 + 17 * i + (light == "even"), light == "uneven")
            mask = run_sifter(sifter, gray)
            f_sift = score.pixel_scores(mask, clean)[2]
            t, f_glob = best_global(gray, clean)
            sift_cl = cl_f1(bins, sheet, mask) if bins else None
            rows[light].append((f_sift, f_glob, sift_cl, clean_cl))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                from PIL import Image
                Image.fromarray(gray).save(os.path.join(args.keep, "%s.%s.png" % (name, light)))
                Image.fromarray(~mask).save(os.path.join(args.keep, "%s.%s.sifted.png" % (name, light)))
            print("%-14s %-7s %8.4f %8.4f %5d %+8.4f %9s %9s" % (
                name, light, f_sift, f_glob, t, f_sift - f_glob,
                "%.4f" % sift_cl if sift_cl is not None else "-",
                "%.4f" % clean_cl if clean_cl is not None else "-"), flush=True)
    for light, r in rows.items():
        a = np.array([[x if x is not None else np.nan for x in row] for row in r], float)
        m = np.nanmean(a, axis=0)
        print("mean %-9s sifter %.4f  global %.4f  gain %+.4f  min gain %+.4f  min sifter %.4f%s" % (
            light, m[0], m[1], m[0] - m[1], np.min(a[:, 0] - a[:, 1]), np.min(a[:, 0]),
            "  clF1 sifter %.4f clean %.4f (worst gap %.4f)" % (m[2], m[3], np.nanmax(a[:, 3] - a[:, 2]))
            if args.vectorize else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
