#!/usr/bin/env python3
"""Writes the demo movie that the README's first command plays.

The movie: version 6, 320 by 240 pixels, 12 frames per second, 36 frames,
looping. A dark blue background; an orange square that slides from left to
right; a teal diamond that grows and shrinks; a translucent white bar through
the middle; a trace on the first frame and on the last.

  demo_movie.py -o <demo.swf>
  demo_movie.py --check <demo.swf>
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swf_writer as swf  # noqa: E402

TWIPS = 20
FRAMES = 36


def line(b, dx, dy):
    """One straight edge record."""
    if dx == 0 or dy == 0:
        delta = dy if dx == 0 else dx
        n = max(2, swf.sbits_for(delta))
        b.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4).ubits(0, 1).ubits(1 if dx == 0 else 0, 1)
        b.sbits(delta, n)
    else:
        n = max(2, swf.sbits_for(dx, dy))
        b.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4).ubits(1, 1).sbits(dx, n).sbits(dy, n)


def solid_shape(shape_id, color, points):
    """DefineShape3 of one closed polygon (x, y in twips, clockwise on screen)
    filled with an RGBA colour through fill style 1."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    b = swf.Bits()
    # Style change: fill style 1 and a move to the first point.
    b.ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(1, 1).ubits(0, 1).ubits(1, 1)
    n = swf.sbits_for(*points[0])
    b.ubits(n, 5).sbits(points[0][0], n).sbits(points[0][1], n)
    b.ubits(1, 1)  # fill style 1 = the colour
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        line(b, x1 - x0, y1 - y0)
    b.ubits(0, 6)  # end of shape
    fills = swf.u8(1) + swf.u8(0x00) + bytes(color)
    body = (swf.u16(shape_id) + swf.rect(min(xs), max(xs), min(ys), max(ys)) + fills +
            swf.u8(0) + swf.u8(1 << 4 | 0) + b.align())
    return swf.tag(32, body, force_long=True)


def place(depth, shape_id, x, y, scale=None, move=False, alpha_mult=None):
    """PlaceObject2: a new placement of shape_id, or a move of what the depth
    holds, with a matrix and an optional alpha multiplier."""
    flags = 0x04  # has matrix
    if move:
        flags |= 0x01
    else:
        flags |= 0x02
    if alpha_mult is not None:
        flags |= 0x08
    body = swf.u8(flags) + swf.u16(depth)
    if not move:
        body += swf.u16(shape_id)
    body += swf.matrix(scale, (x * TWIPS, y * TWIPS))
    if alpha_mult is not None:
        # CXFORMWITHALPHA with multipliers only: 1, 0, nbits, r, g, b, a.
        n = 10
        b = swf.Bits().ubits(0, 1).ubits(1, 1).ubits(n, 4)
        for v in (256, 256, 256, alpha_mult):
            b.sbits(v, n)
        body += b.align()
    return swf.tag(26, body)


def trace(text):
    """DoAction: push the text, trace it, end."""
    data = text.encode("ascii") + b"\0"
    push = swf.u8(0x96) + swf.u16(1 + len(data)) + swf.u8(0) + data
    return swf.tag(12, push + swf.u8(0x26) + swf.u8(0))


def build():
    side = 60 * TWIPS
    r = 40 * TWIPS
    tags = [
        swf.tag(9, bytes((0x20, 0x30, 0x50))),
        solid_shape(1, (0xF0, 0x90, 0x20, 0xFF),
                    [(0, 0), (side, 0), (side, side), (0, side)]),
        solid_shape(2, (0x20, 0xC0, 0xB0, 0xFF),
                    [(0, -r), (r, 0), (0, r), (-r, 0)]),
        solid_shape(3, (0xFF, 0xFF, 0xFF, 0xFF),
                    [(0, 0), (320 * TWIPS, 0), (320 * TWIPS, 16 * TWIPS), (0, 16 * TWIPS)]),
    ]
    for f in range(FRAMES):
        x = 10 + f * 7
        t = f if f < FRAMES // 2 else FRAMES - f
        grow = (1 << 16) + t * (1 << 16) // (FRAMES // 2)
        if f == 0:
            tags.append(place(1, 3, 0, 112, alpha_mult=96))
            tags.append(place(2, 1, x, 40))
            tags.append(place(3, 2, 230, 150, (grow, grow)))
            tags.append(trace("dorvikvorla demo: hello"))
        else:
            tags.append(place(2, 1, x, 40, move=True))
            tags.append(place(3, 2, 230, 150, (grow, grow), move=True))
        if f == FRAMES - 1:
            tags.append(trace("dorvikvorla demo: looping"))
        tags.append(swf.tag(1, b""))
    tags.append(swf.tag(0, b""))
    movie = swf.movie(6, (0, 320 * TWIPS, 0, 240 * TWIPS), 0x0C00, FRAMES, tags)
    swf.walk_tags(movie)  # the movie must read back whole
    return movie


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", dest="output")
    ap.add_argument("--check", dest="check")
    args = ap.parse_args()
    movie = build()
    if args.check:
        try:
            with open(args.check, "rb") as f:
                if f.read() != movie:
                    sys.exit("%s is out of date" % args.check)
        except OSError as e:
            sys.exit("%s cannot be read: %s" % (args.check, e.strerror))
        return
    if not args.output:
        sys.exit("-o or --check is required")
    with open(args.output, "wb") as f:
        f.write(movie)


if __name__ == "__main__":
    main()
