#!/usr/bin/env python3
"""Draws the bundled sample scan: a small machine-part drawing as a scanner
would deliver it (soft stroke edges, sensor noise, a few specks), written as a
binary PBM. Deterministic: the same file every run.

    python3 make_scan.py scan.pbm
    convert scan.pbm -compress Group4 scan.tif      # the committed sample

Only the standard library is used, so the script runs on any machine.
"""
import math
import random
import sys

W, H = 1600, 1200
SEED = 20261218


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.ink = bytearray(width * height)  # coverage 0..255

    def _put(self, x, y, coverage):
        if 0 <= x < self.w and 0 <= y < self.h and coverage > 0:
            i = y * self.w + x
            value = min(255, int(coverage * 255))
            if value > self.ink[i]:
                self.ink[i] = value

    def _stroke(self, bbox, distance, width):
        """Paints every pixel whose centre lies within width/2 of a shape,
        with a one-pixel soft edge, given the shape's distance function."""
        half = width / 2.0
        x0, y0, x1, y1 = bbox
        for y in range(max(0, int(y0 - half - 2)), min(self.h, int(y1 + half + 3))):
            for x in range(max(0, int(x0 - half - 2)), min(self.w, int(x1 + half + 3))):
                d = distance(x, y)
                self._put(x, y, max(0.0, min(1.0, half + 0.5 - d)))

    def line(self, ax, ay, bx, by, width):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1e-9

        def distance(x, y):
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            return math.hypot(x - ax - t * dx, y - ay - t * dy)

        self._stroke((min(ax, bx), min(ay, by), max(ax, bx), max(ay, by)), distance, width)

    def polyline(self, points, width):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            self.line(ax, ay, bx, by, width)

    def arc(self, cx, cy, r, start_deg, sweep_deg, width):
        """Arc in the y-down frame, from start_deg turning by sweep_deg."""
        a0 = math.radians(start_deg)
        sweep = math.radians(sweep_deg)
        ends = [(cx + r * math.cos(a0), cy + r * math.sin(a0)),
                (cx + r * math.cos(a0 + sweep), cy + r * math.sin(a0 + sweep))]

        def distance(x, y):
            angle = math.atan2(y - cy, x - cx)
            rel = (angle - a0) % (2 * math.pi) if sweep > 0 else (a0 - angle) % (2 * math.pi)
            if rel <= abs(sweep):
                return abs(math.hypot(x - cx, y - cy) - r)
            return min(math.hypot(x - ex, y - ey) for ex, ey in ends)

        self._stroke((cx - r, cy - r, cx + r, cy + r), distance, width)

    def circle(self, cx, cy, r, width):
        self._stroke((cx - r, cy - r, cx + r, cy + r),
                     lambda x, y: abs(math.hypot(x - cx, y - cy) - r), width)

    def fill_polygon(self, points):
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            crossings = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= y < by) or (by <= y < ay):
                    crossings.append(ax + (y - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                for x in range(max(0, math.ceil(left)), min(self.w, math.floor(right) + 1)):
                    self._put(x, y, 1.0)

    def fill_circle(self, cx, cy, r):
        self._stroke((cx, cy, cx, cy), lambda x, y: math.hypot(x - cx, y - cy), 2 * r)


def draw(canvas):
    # Sheet border and title block.
    canvas.polyline([(30, 30), (1570, 30), (1570, 1170), (30, 1170), (30, 30)], 5)
    canvas.polyline([(1050, 1170), (1050, 1030), (1570, 1030)], 3)
    canvas.line(1050, 1100, 1570, 1100, 2)
    canvas.line(1300, 1030, 1300, 1170, 2)

    # A plate with rounded corners: straight edges joined by quarter arcs.
    x0, y0, x1, y1, r = 200, 200, 900, 700, 60
    width = 4
    canvas.line(x0 + r, y0, x1 - r, y0, width)
    canvas.line(x1, y0 + r, x1, y1 - r, width)
    canvas.line(x1 - r, y1, x0 + r, y1, width)
    canvas.line(x0, y1 - r, x0, y0 + r, width)
    canvas.arc(x1 - r, y0 + r, r, -90, 90, width)
    canvas.arc(x1 - r, y1 - r, r, 0, 90, width)
    canvas.arc(x0 + r, y1 - r, r, 90, 90, width)
    canvas.arc(x0 + r, y0 + r, r, 180, 90, width)

    # Holes with thin centre lines.
    for cx, cy, hole in ((320, 320, 40), (780, 320, 40), (320, 580, 40), (780, 580, 40)):
        canvas.circle(cx, cy, hole, 3)
        canvas.line(cx - hole - 15, cy, cx + hole + 15, cy, 1.5)
        canvas.line(cx, cy - hole - 15, cx, cy + hole + 15, 1.5)
    # The central bore: two concentric circles.
    canvas.circle(550, 450, 110, 4)
    canvas.circle(550, 450, 70, 2)

    # A slot: two half circles joined by straight lines.
    canvas.line(420, 650, 680, 650, 3)
    canvas.line(420, 610, 680, 610, 3)
    canvas.arc(420, 630, 20, 90, 180, 3)
    canvas.arc(680, 630, 20, -90, 180, 3)

    # Dimension line with filled arrow heads.
    canvas.line(200, 780, 900, 780, 1.5)
    canvas.line(200, 710, 200, 795, 1.5)
    canvas.line(900, 710, 900, 795, 1.5)
    canvas.fill_polygon([(200, 780), (225, 772), (225, 788)])
    canvas.fill_polygon([(900, 780), (875, 772), (875, 788)])

    # Side view: a shaft with a chamfer and a keyway, hatched section.
    canvas.polyline([(1100, 200), (1450, 200), (1480, 230), (1480, 670), (1450, 700),
                     (1100, 700), (1100, 200)], 4)
    canvas.polyline([(1200, 200), (1200, 700)], 2)
    for i in range(12):
        y = 230 + i * 38
        canvas.line(1110, y + 30, 1190, y - 10, 1.2)
    # A solid black region: the keyway seen in section.
    canvas.fill_polygon([(1300, 420), (1360, 420), (1360, 480), (1300, 480)])
    canvas.fill_circle(1400, 600, 18)

    # A bracket: polyline with shallow and sharp corners, and an arc.
    canvas.polyline([(200, 900), (420, 880), (560, 980), (700, 900), (860, 1000)], 3)
    canvas.arc(450, 1050, 90, 180, -140, 2)


def scan(canvas, rng):
    """Noise of a scanner: jitter on the coverage, a threshold, specks, holes."""
    bits = bytearray(W * H)
    gauss = rng.gauss
    for i, coverage in enumerate(canvas.ink):
        value = coverage / 255.0
        if 0.0 < value < 1.0:
            value += gauss(0.0, 0.08)
        bits[i] = 1 if value >= 0.5 else 0
    for _ in range(40):  # dust specks
        x, y = rng.randrange(40, W - 40), rng.randrange(40, H - 40)
        size = rng.choice((1, 1, 2, 3))
        for dy in range(size):
            for dx in range(size):
                bits[(y + dy) * W + x + dx] = 1
    for _ in range(60):  # small holes in the ink
        x, y = rng.randrange(W), rng.randrange(H)
        bits[y * W + x] = 0
    return bits


def write_pbm(path, bits):
    row_bytes = (W + 7) // 8
    out = bytearray()
    for y in range(H):
        row = bytearray(row_bytes)
        base = y * W
        for x in range(W):
            if bits[base + x]:
                row[x >> 3] |= 0x80 >> (x & 7)
        out += row
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (W, H))
        f.write(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_scan.py OUT.pbm")
    rng = random.Random(SEED)
    canvas = Canvas(W, H)
    draw(canvas)
    write_pbm(sys.argv[1], scan(canvas, rng))


if __name__ == "__main__":
    main()
