#!/usr/bin/env python3
"""Generated A4 line drawings at 300 dpi (2480 x 3508) as PBM files for the
benchmark scripts: a frame, a grid of lines of several widths, boxes and
diagonal hatching, different per page (seeded by the page number).

    a4_drawings.py OUTDIR PAGES
"""
import random, sys
out, pages = sys.argv[1], int(sys.argv[2])
W, H = 2480, 3508
rb = (W + 7) // 8
for page in range(pages):
    rnd = random.Random(page)
    rows = [bytearray(rb) for _ in range(H)]
    def hline(y, x0, x1, w):
        for yy in range(max(0, y), min(H, y + w)):
            r = rows[yy]
            for x in range(max(0, x0), min(W, x1)):
                r[x >> 3] |= 0x80 >> (x & 7)
    def vline(x, y0, y1, w):
        for yy in range(max(0, y0), min(H, y1)):
            r = rows[yy]
            for xx in range(max(0, x), min(W, x + w)):
                r[xx >> 3] |= 0x80 >> (xx & 7)
    hline(100, 100, W - 100, 6); hline(H - 106, 100, W - 100, 6)
    vline(100, 100, H - 100, 6); vline(W - 106, 100, H - 100, 6)
    for _ in range(40):
        w = rnd.choice([2, 3, 4, 6])
        if rnd.random() < 0.5:
            y = rnd.randrange(150, H - 150); x0 = rnd.randrange(150, W // 2)
            hline(y, x0, x0 + rnd.randrange(200, W // 2), w)
        else:
            x = rnd.randrange(150, W - 150); y0 = rnd.randrange(150, H // 2)
            vline(x, y0, y0 + rnd.randrange(200, H // 2), w)
    for _ in range(12):
        x0, y0 = rnd.randrange(200, W - 600), rnd.randrange(200, H - 600)
        bw, bh, w = rnd.randrange(100, 400), rnd.randrange(100, 400), rnd.choice([2, 3])
        hline(y0, x0, x0 + bw, w); hline(y0 + bh, x0, x0 + bw + w, w)
        vline(x0, y0, y0 + bh, w); vline(x0 + bw, y0, y0 + bh, w)
        for k in range(0, bw, 25):  # hatching: diagonal strokes inside the box
            for t in range(min(bw - k, bh)):
                x, y = x0 + k + t, y0 + t
                rows[y][x >> 3] |= 0x80 >> (x & 7)
                if x + 1 < W: rows[y][(x + 1) >> 3] |= 0x80 >> ((x + 1) & 7)
    with open(f"{out}/page{page:04d}.pbm", "wb") as f:
        f.write(b"P4\n%d %d\n" % (W, H))
        for r in rows: f.write(bytes(r))
