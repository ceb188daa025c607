#!/usr/bin/env python3
"""Draws ui/logo.png: two linked rings on a teal rounded square (the theme colours of the pages).

Plain Python (zlib only), 4x4 supersampling. Run: python3 tools/logo/draw_logo.py ui/logo.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
SUB = 4
TOP = (0x14, 0xB8, 0xA6)     # --zumel
BOTTOM = (0x0F, 0x76, 0x6E)  # --zumel-k
RING_A = (0xFF, 0xFF, 0xFF)
RING_B = (0xCC, 0xFB, 0xF1)  # --zumel-a


def rounded_square(x, y, radius=26.0, margin=4.0):
    lo, hi = margin + radius, SIZE - margin - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return math.hypot(dx, dy) <= radius


def on_ring(x, y, cx, cy, radius=25.0, width=10.0):
    return abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def colour_at(x, y):
    """RGBA of one sample point, or None when outside the square."""
    if not rounded_square(x, y):
        return None
    # Ring B is drawn over ring A except in the upper crossing, so the rings look linked.
    a = on_ring(x, y, 50.0, 64.0)
    b = on_ring(x, y, 78.0, 64.0)
    if a and b:
        return RING_A if y < 64 else RING_B
    if b:
        return RING_B
    if a:
        return RING_A
    t = y / SIZE
    return tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))


def pixel(px, py):
    acc = [0.0, 0.0, 0.0]
    covered = 0
    for sy in range(SUB):
        for sx in range(SUB):
            c = colour_at(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
            if c is None:
                continue
            covered += 1
            for i in range(3):
                acc[i] += c[i]
    if covered == 0:
        return (0, 0, 0, 0)
    return tuple(round(v / covered) for v in acc) + (round(255 * covered / SUB / SUB),)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
