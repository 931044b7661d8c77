#!/usr/bin/env python3
"""Makes the splash pictures Start4.tif and Start8.tif: 8-bit palette TIFF
files (uncompressed, one strip) showing a scanned stroke turning into a
vector drawing under the program's name. Start4.tif keeps to 16 colours
for screens of 8 bits per pixel; Start8.tif uses a smooth 256-colour ramp.

    data/make_splash.py [OUTPUT_DIR]   (default: this folder)
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 420, 240

# A 5 × 7 font for the few letters the picture needs.
FONT = {
    "L": ["1....", "1....", "1....", "1....", "1....", "1....", "11111"],
    "U": ["1...1", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "M": ["1...1", "11.11", "1.1.1", "1.1.1", "1...1", "1...1", "1...1"],
    "O": [".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
}


def palette(levels):
    """Index 0 … levels-3: a ramp from deep blue to light blue; then white, then orange."""
    colours = []
    for i in range(levels - 2):
        t = i / max(1, levels - 3)
        colours.append((int(20 + 150 * t), int(40 + 170 * t), int(90 + 160 * t)))
    colours.append((255, 255, 255))
    colours.append((250, 150, 40))
    while len(colours) < 256:
        colours.append((0, 0, 0))
    return colours


def picture(levels):
    white, orange = levels - 2, levels - 1
    pixels = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            t = (x / WIDTH + y / HEIGHT) / 2
            pixels[y * WIDTH + x] = int(t * (levels - 3))
    # The scanned stroke: a jagged arc of square pixels on the left.
    for k in range(0, 180, 3):
        a = math.radians(k)
        cx, cy = int(110 + 60 * math.cos(a)) // 6 * 6, int(120 - 60 * math.sin(a)) // 6 * 6
        for dy in range(6):
            for dx in range(6):
                pixels[(cy + dy) * WIDTH + cx + dx] = white
    # The vector drawing: the same arc as a thin smooth line on the right.
    for k in range(0, 1800):
        a = math.radians(k / 10)
        x, y = 310 + 60 * math.cos(a), 123 - 60 * math.sin(a)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                pixels[int(y + dy) * WIDTH + int(x + dx)] = orange
    # An arrow between them.
    for x in range(190, 235):
        for dy in (-1, 0, 1):
            pixels[(120 + dy) * WIDTH + x] = white
    for d in range(8):
        for x in range(235 - d - 8, 235 - d):
            pixels[(120 - d) * WIDTH + x + d] = white
            pixels[(120 + d) * WIDTH + x + d] = white
    # The name, 6 screen pixels to a font pixel.
    left = (WIDTH - (4 * 6 - 1) * 6) // 2
    for i, letter in enumerate("LUMO"):
        for row, bits in enumerate(FONT[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(6):
                        for dx in range(6):
                            px, py = left + (i * 6 + col) * 6 + dx, 160 + row * 6 + dy
                            pixels[py * WIDTH + px] = white
    return bytes(pixels)


def write_tiff(path, pixels, colours):
    entries = []
    data = b""
    header_size = 8
    colormap = b"".join(struct.pack("<H", c[0] * 257) for c in colours)
    colormap += b"".join(struct.pack("<H", c[1] * 257) for c in colours)
    colormap += b"".join(struct.pack("<H", c[2] * 257) for c in colours)
    resolution = struct.pack("<II", 72, 1)
    count = 13
    ifd_size = 2 + count * 12 + 4
    extra = header_size + ifd_size
    colormap_offset = extra
    resolution_offset = colormap_offset + len(colormap)
    pixels_offset = resolution_offset + 2 * len(resolution)
    SHORT, LONG, RATIONAL = 3, 4, 5
    entries = [
        (256, SHORT, 1, WIDTH),
        (257, SHORT, 1, HEIGHT),
        (258, SHORT, 1, 8),
        (259, SHORT, 1, 1),
        (262, SHORT, 1, 3),
        (273, LONG, 1, pixels_offset),
        (277, SHORT, 1, 1),
        (278, SHORT, 1, HEIGHT),
        (279, LONG, 1, len(pixels)),
        (282, RATIONAL, 1, resolution_offset),
        (283, RATIONAL, 1, resolution_offset + len(resolution)),
        (296, SHORT, 1, 2),
        (320, SHORT, len(colours) * 3, colormap_offset),
    ]
    assert len(entries) == count
    ifd = struct.pack("<H", count)
    for tag, kind, n, value in entries:
        packed = struct.pack("<HI", value, 0)[:4] if kind == SHORT and n == 1 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, n) + packed
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", header_size))
        out.write(ifd + colormap + resolution + resolution + pixels)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, levels in (("Start4.tif", 16), ("Start8.tif", 256)):
        colours = palette(levels)
        write_tiff(os.path.join(folder, name), picture(levels), colours)


if __name__ == "__main__":
    main()
