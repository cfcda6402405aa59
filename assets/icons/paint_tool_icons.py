#!/usr/bin/env python3
"""Paints the menu's tool-card and tab-bar icons into assets/images (run from the repository root).
Each icon is a white shape on a clear ground, so a scene tints it with its Image colour. The shapes
are signed distance fields in a unit square (0..1, y down); a pixel's cover is its distance to the
edge, which smooths the edges without supersampling. Pure Python, deterministic."""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paint_icon import write_png  # noqa: E402

SIZE = 128
STROKE = 0.075          # line width of the outlined shapes, in icon units


# Distance fields: negative inside, positive outside, in icon units.
def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def ring(x, y, cx, cy, r, width=STROKE):
    return abs(circle(x, y, cx, cy, r)) - width / 2


def box(x, y, cx, cy, hw, hh, radius=0.0):
    qx = abs(x - cx) - hw + radius
    qy = abs(y - cy) - hh + radius
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius


def outline(d, width=STROKE):
    return abs(d) - width / 2


def segment(x, y, ax, ay, bx, by, width=STROKE):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - width / 2


def triangle(x, y, points):
    """A filled triangle: the largest distance to its three edges' lines (exact enough inside and
    near the edges, which is all the cover needs)."""
    d = -1e9
    area = ((points[1][0] - points[0][0]) * (points[2][1] - points[0][1])
            - (points[1][1] - points[0][1]) * (points[2][0] - points[0][0]))
    sign = 1 if area > 0 else -1
    for i in range(3):
        ax, ay = points[i]
        bx, by = points[(i + 1) % 3]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        d = max(d, sign * ((x - ax) * ey - (y - ay) * ex) / length)
    return d


def union(*ds):
    return min(ds)


def cut(d, hole):
    return max(d, -hole)


# The tool cards.
def spirit_box(x, y):
    body = outline(box(x, y, 0.5, 0.6, 0.38, 0.25, 0.06))
    speaker = union(ring(x, y, 0.34, 0.6, 0.11), circle(x, y, 0.34, 0.6, 0.035))
    dial = union(segment(x, y, 0.58, 0.52, 0.76, 0.52), segment(x, y, 0.58, 0.68, 0.76, 0.68))
    antenna = segment(x, y, 0.3, 0.35, 0.72, 0.1)
    return union(body, speaker, dial, antenna)


def word_generator(x, y):
    bubble = outline(box(x, y, 0.5, 0.42, 0.38, 0.27, 0.1))
    tail = cut(triangle(x, y, [(0.28, 0.6), (0.46, 0.6), (0.24, 0.86)]),
               box(x, y, 0.5, 0.42, 0.38 - STROKE / 2, 0.27 - STROKE / 2, 0.08))
    lines = union(segment(x, y, 0.27, 0.34, 0.73, 0.34), segment(x, y, 0.27, 0.5, 0.6, 0.5))
    return union(bubble, tail, lines)


def dowsing_rods(x, y):
    left = union(segment(x, y, 0.3, 0.88, 0.3, 0.55, 0.11), segment(x, y, 0.3, 0.58, 0.74, 0.14))
    right = union(segment(x, y, 0.7, 0.88, 0.7, 0.55, 0.11), segment(x, y, 0.7, 0.58, 0.26, 0.14))
    return union(left, right)


def rod_test_rig(x, y):
    base = box(x, y, 0.5, 0.86, 0.36, 0.05, 0.02)
    post = segment(x, y, 0.5, 0.84, 0.5, 0.5, 0.09)
    rod = segment(x, y, 0.5, 0.5, 0.8, 0.2)
    pivot = circle(x, y, 0.5, 0.5, 0.07)
    # a quarter scale above the pivot, with ticks
    scale = ring(x, y, 0.5, 0.5, 0.34, 0.05)
    scale = max(scale, 0.5 - x, y - 0.5 + 0.02)
    ticks = union(*(segment(x, y, 0.5 + 0.27 * math.cos(a), 0.5 - 0.27 * math.sin(a),
                            0.5 + 0.34 * math.cos(a), 0.5 - 0.34 * math.sin(a), 0.04)
                    for a in (math.radians(15), math.radians(45), math.radians(75))))
    return union(base, post, rod, pivot, scale, ticks)


def cat_ball(x, y):
    ball = outline(circle(x, y, 0.5, 0.6, 0.3))
    ears = union(triangle(x, y, [(0.24, 0.48), (0.26, 0.12), (0.48, 0.32)]),
                 triangle(x, y, [(0.76, 0.48), (0.74, 0.12), (0.52, 0.32)]))
    ears = cut(ears, circle(x, y, 0.5, 0.6, 0.3 - STROKE / 2))
    eyes = union(circle(x, y, 0.4, 0.58, 0.045), circle(x, y, 0.6, 0.58, 0.045))
    return union(ball, ears, eyes)


def portal(x, y):
    # an opening spiral: a ring whose radius grows with the angle, and a core
    r = math.hypot(x - 0.5, y - 0.5)
    a = (math.atan2(y - 0.5, x - 0.5) + math.pi) / (2 * math.pi)   # 0..1 around
    best = 1e9
    for turn in range(3):
        radius = 0.07 + 0.13 * (a + turn)
        if radius < 0.44:
            best = min(best, abs(r - radius) - STROKE / 2)
    return union(best, circle(x, y, 0.5, 0.5, 0.05))


def camera_view(x, y):
    body = outline(box(x, y, 0.5, 0.57, 0.4, 0.26, 0.07))
    hump = cut(box(x, y, 0.5, 0.3, 0.14, 0.06, 0.03), box(x, y, 0.5, 0.57, 0.4, 0.26, 0.07))
    lens = union(ring(x, y, 0.5, 0.58, 0.14), circle(x, y, 0.5, 0.58, 0.05))
    light = circle(x, y, 0.78, 0.42, 0.035)
    return union(body, hump, lens, light)


def hunts(x, y):
    # a map pin: a circle drawn down to a point, with a hole
    head = circle(x, y, 0.5, 0.38, 0.26)
    point = triangle(x, y, [(0.27, 0.5), (0.73, 0.5), (0.5, 0.92)])
    return cut(union(head, point), circle(x, y, 0.5, 0.38, 0.1))


# The tab bar.
def tab_tools(x, y):
    return union(*(box(x, y, cx, cy, 0.16, 0.16, 0.05)
                   for cx in (0.3, 0.7) for cy in (0.3, 0.7)))


def tab_stories(x, y):
    page = outline(box(x, y, 0.5, 0.5, 0.3, 0.4, 0.05))
    lines = union(segment(x, y, 0.34, 0.32, 0.66, 0.32), segment(x, y, 0.34, 0.5, 0.66, 0.5),
                  segment(x, y, 0.34, 0.68, 0.54, 0.68))
    return union(page, lines)


def tab_profile(x, y):
    head = circle(x, y, 0.5, 0.32, 0.17)
    shoulders = max(circle(x, y, 0.5, 0.92, 0.36), y - 0.9)
    return union(head, shoulders)


def tab_options(x, y):
    r = math.hypot(x - 0.5, y - 0.5)
    a = math.atan2(y - 0.5, x - 0.5)
    teeth = 0.42 if math.cos(a * 8) > -0.2 else 0.32   # eight teeth around the wheel
    wheel = r - teeth
    return cut(wheel, circle(x, y, 0.5, 0.5, 0.13))


def night_mode(x, y):
    # A crescent moon: a disc with a smaller disc cut from its upper right.
    return cut(circle(x, y, 0.48, 0.52, 0.36), circle(x, y, 0.66, 0.36, 0.29))


ICONS = {
    "IconSpiritBox": spirit_box, "IconWordGenerator": word_generator,
    "IconDowsingRods": dowsing_rods, "IconRodTestRig": rod_test_rig, "IconCatBall": cat_ball,
    "IconPortal": portal, "IconCameraView": camera_view, "IconHunts": hunts,
    "TabTools": tab_tools, "TabStories": tab_stories, "TabProfile": tab_profile,
    "TabOptions": tab_options, "NightMode": night_mode,
}


def paint(shape):
    def pixel(px, py):
        d = shape((px + 0.5) / SIZE, (py + 0.5) / SIZE) * SIZE
        return (1, 1, 1, max(0.0, min(1.0, 0.5 - d)))
    return pixel


if __name__ == "__main__":
    for name, shape in ICONS.items():
        write_png(os.path.join("assets/images", name + ".png"), SIZE, SIZE, paint(shape))
