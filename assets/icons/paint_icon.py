#!/usr/bin/env python3
"""Paints the app's icon, assets/icons/ghosthunt.png (run from the repository root): the menu's
ghost on the app's night blue, in a soft green glow, on a rounded square. Pure Python,
deterministic."""
import math
import struct
import zlib

SIZE = 256
NIGHT = (0.063, 0.075, 0.11)
GLOW = (0.24, 0.54, 0.42)
SHEET = (0.94, 0.93, 0.98)
EYES = (0.11, 0.10, 0.18)


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(max(0, min(255, int(round(c * 255)))) for c in pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def coverage(inside, x, y, n=4):
    """The share of pixel (x, y) that inside() holds, from n x n samples."""
    hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
    return hits / (n * n)


def rounded_square(px, py, radius=56):
    cx = min(max(px, radius), SIZE - radius)
    cy = min(max(py, radius), SIZE - radius)
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2


def ghost(px, py):
    """A dome over a body whose hem has three scallops."""
    cx, top, r, hem = 128, 48, 68, 200
    if px < cx - r or px > cx + r or py < top:
        return False
    if py < top + r:
        return (px - cx) ** 2 + (py - top - r) ** 2 <= r * r
    wave = 14 * abs(math.sin((px - (cx - r)) / (2 * r) * 3 * math.pi))
    return py <= hem - wave


def eye(px, py):
    return any((px - ex) ** 2 + (py - 118) ** 2 <= 12 ** 2 for ex in (104, 152))


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def icon(x, y):
    alpha = coverage(rounded_square, x, y)
    if alpha == 0:
        return (0, 0, 0, 0)
    d = math.hypot(x + 0.5 - 128, y + 0.5 - 122) / 120
    colour = mix(NIGHT, GLOW, 0.55 * max(0.0, 1 - d) ** 2)
    colour = mix(colour, SHEET, coverage(ghost, x, y))
    colour = mix(colour, EYES, coverage(eye, x, y))
    return colour + (alpha,)


if __name__ == "__main__":
    write_png("assets/icons/ghosthunt.png", SIZE, SIZE, icon)
