#!/usr/bin/env python3
"""Paints the rods' and the portal's pictures into assets/images (run from the repository root):
RodsBrassRod.png (a brass rod hanging from its sleeve at the top, the tip at the bottom), RodsVignette.png (a dark vignette,
clear in the middle) and PortalRing.png (a glowing swirl). Pure Python, deterministic."""
import math
import struct
import zlib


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


def rod(x, y, w=24, h=480):
    u = (x + 0.5) / w * 2 - 1            # across the rod, -1..1
    v = (y + 0.5) / h                    # 0 at the top (the hand), 1 at the tip
    sleeve = v < 0.22
    half = 0.95 if sleeve else 0.42
    if abs(u) > half:
        return (0, 0, 0, 0)
    s = u / half
    light = 0.35 + 0.65 * math.exp(-((s + 0.35) ** 2) * 6)   # the highlight, left of centre
    if sleeve:
        ridge = 0.8 + 0.2 * math.cos(v * 140)
        return (0.24 * light * ridge, 0.14 * light * ridge, 0.08 * light * ridge, 1)
    tip = 1.0 if v < 0.985 else 0.0
    return (min(1, 0.95 * light + 0.1), 0.72 * light + 0.05, 0.3 * light, tip)


def vignette(x, y, w=256, h=256):
    dx = (x + 0.5) / w * 2 - 1
    dy = (y + 0.5) / h * 2 - 1
    d = math.sqrt(dx * dx + dy * dy) / math.sqrt(2)
    a = min(1, max(0, (d - 0.25) / 0.6)) ** 1.6
    return (0, 0, 0, 0.92 * a)


def ring(x, y, n=384):
    dx = (x + 0.5) / n * 2 - 1
    dy = (y + 0.5) / n * 2 - 1
    r = math.sqrt(dx * dx + dy * dy)
    a = math.atan2(dy, dx)
    swirl = 0.5 + 0.5 * math.sin(a * 5 + r * 14)
    band = math.exp(-((r - 0.62) ** 2) * 30)
    core = math.exp(-(r ** 2) * 9) * 0.55
    glow = band * (0.55 + 0.45 * swirl) + core
    return (0.55 * glow + 0.25 * core, 0.25 * glow + 0.6 * core, 0.95 * glow, min(1, glow * 1.2))


if __name__ == "__main__":
    write_png("assets/images/RodsBrassRod.png", 24, 480, rod)
    write_png("assets/images/RodsVignette.png", 256, 256, vignette)
    write_png("assets/images/PortalRing.png", 384, 384, ring)
