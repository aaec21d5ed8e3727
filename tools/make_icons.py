#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files (32-bit BGRA).

    python3 tools/make_icons.py shell/res

Standard library only: the shapes are simple enough to rasterise here, with
4x4 supersampling for smooth edges. The results are kept in the tree and
compiled into the program as resources.
"""
import math
import struct
import sys
from pathlib import Path

SS = 4  # supersampling per axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def in_triangle(px, py, a, b, c):
    def sign(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = sign((px, py), a, b), sign((px, py), b, c), sign((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def sample(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1)."""
    # Tile: a blue-to-teal gradient with rounded corners.
    if not rounded_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.2):
        return (0, 0, 0, 0)
    t = v
    r = int(40 + 20 * t)
    g = int(110 + 60 * t)
    b = int(200 - 40 * t)
    # A landscape picture: sun and two hills, white.
    if (u - 0.68) ** 2 + (v - 0.33) ** 2 <= 0.11 ** 2:
        return (255, 214, 90, 255)
    if in_triangle(u, v, (0.12, 0.82), (0.40, 0.38), (0.68, 0.82)):
        return (245, 248, 252, 255)
    if in_triangle(u, v, (0.45, 0.82), (0.66, 0.52), (0.88, 0.82)):
        return (205, 225, 240, 255)
    # Light frame line inside the tile.
    if not rounded_rect(u, v, 0.09, 0.09, 0.91, 0.91, 0.15):
        return (min(r + 60, 255), min(g + 60, 255), min(b + 40, 255), 255)
    return (r, g, b, 255)


def render(size):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    u = (x + (sx + 0.5) / SS) / size
                    v = (y + (sy + 0.5) / SS) / size
                    r, g, b, a = sample(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], int(round(alpha))))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha decides; the AND mask stays clear
    return header + bytes(body) + mask


def write_ico(path, sizes):
    images = [dib(s, render(s)) for s in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    Path(path).write_bytes(bytes(out))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    folder.mkdir(parents=True, exist_ok=True)
    # Windows asks for the small icon at 16 px times the display scale and
    # for the large one at 32 px times it (100 % to 300 %): each size it may
    # ask for is drawn, so no scale gets a stretched icon.
    write_ico(folder / 'tray16.ico', [16, 20, 24, 32, 40, 48])
    write_ico(folder / 'tessaly.ico', [16, 20, 24, 32, 40, 48, 64])


if __name__ == '__main__':
    main()
