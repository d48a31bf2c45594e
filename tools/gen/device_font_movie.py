#!/usr/bin/env python3
"""Writes the built-in device font movie, as a C++ byte array: three outline
fonts (sans, serif, monospaced) that the player hands its engine for device
text.

The glyphs come from the stroke design in data/device_font_strokes.txt: each
stroke is thickened into four-sided pieces (square ends, so the pieces of a
polyline overlap at its corners; glyphs fill by the non-zero rule). The sans
face uses one pen width; the serif face a pen that is thick on vertical and
thin on horizontal strokes, with a bar across each free end of a vertical
stroke on the baseline, x-height, cap height or descender line; the
monospaced face is the sans design, narrower where needed and centred on one
advance.

The movie: version 7, 320 by 240 pixels (14-bit frame rectangle), 12 frames
per second, one frame. SetBackgroundColor, then for each face a DefineFont2
(layout, 16-bit codes, 16-bit offsets, language 1, no kerning), a
DefineEditText in that font and its PlaceObject2; ShowFrame and End.

  device_font_movie.py <strokes> -o <header>
  device_font_movie.py <strokes> --check <header>
  device_font_movie.py <strokes> --swf <file>      (the movie itself)
"""
import argparse
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swf_writer as swf  # noqa: E402
from gen_output import byte_array_header, write_or_check  # noqa: E402

TWIPS = 20
STAGE_W, STAGE_H = 320 * TWIPS, 240 * TWIPS
ASCENT, DESCENT, LEADING = 951, 242, 169
FLAGS = 0x84          # layout, 16-bit character codes
LANGUAGE = 1
X_UNIT, Y_UNIT = 110, 115      # font units per grid step
SIDE_BEARING = 60
SPACE_ADVANCE = 326            # proportional faces
MONO_ADVANCE = 617
MONO_MAX_WIDTH = 4             # grid steps a monospaced glyph may span
# The names the player gives its device fonts by default.
FACES = [
    (1, "Bitstream Vera Sans", "sans"),
    (3, "Bitstream Vera Serif", "serif"),
    (5, "Bitstream Vera Sans Mono", "mono"),
]
# The characters beyond ASCII: those that Windows-1252 places at 0x80-0x9F
# and that the design draws.
EXTRA = [0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D,
         0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122]
CODES = list(range(32, 127)) + EXTRA


def read_strokes(path):
    """{code: [[(x, y), ...], ...]} from the design file."""
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, _, rest = line.partition(" ")
            if not head.startswith("U+"):
                sys.exit("%s:%d: no character" % (path, n))
            code = int(head[2:], 16)
            strokes = []
            for part in rest.split("|"):
                points = [tuple(float(v) for v in p.split(",")) for p in part.split()]
                if not points or any(len(p) != 2 for p in points):
                    sys.exit("%s:%d: bad stroke" % (path, n))
                strokes.append(points)
            if code in glyphs:
                sys.exit("%s:%d: U+%04X twice" % (path, n, code))
            glyphs[code] = strokes
    glyphs.setdefault(32, [])
    if sorted(glyphs) != CODES:
        sys.exit("the design does not draw exactly the font's characters")
    return glyphs


def pen(face, dx, dy):
    """The stroke width of a segment in the face."""
    if face == "sans":
        return 88
    if face == "mono":
        return 80
    length = math.hypot(dx, dy)
    vertical = abs(dy) / length if length else 1.0
    return round(50 + 50 * vertical)


def piece(ax, ay, bx, by, width):
    """The four corners of a segment thickened to width with square ends
    (a square for a single point), in font units, y up."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    if length == 0:
        ux, uy = 1.0, 0.0
    else:
        ux, uy = dx / length, dy / length
    h = width / 2.0
    nx, ny = -uy * h, ux * h
    sx, sy = ux * h, uy * h
    return [(ax - sx - nx, ay - sy - ny), (bx + sx - nx, by + sy - ny),
            (bx + sx + nx, by + sy + ny), (ax - sx + nx, ay - sy + ny)]


def serifs(strokes, width):
    """Bars across the free ends of vertical strokes on the guide lines."""
    bars = []
    for s in strokes:
        if len(s) < 2:
            continue
        for end, nxt in ((s[0], s[1]), (s[-1], s[-2])):
            if end[0] != nxt[0] or end[1] not in (-2, 0, 4, 6) or end == nxt:
                continue
            x, y = end[0] * X_UNIT, end[1] * Y_UNIT
            thick = 0.5 * width
            # Flush with the stroke's square end, on the side away from it.
            away = 1 if end[1] > nxt[1] else -1
            outer = y + away * width / 2.0
            inner = outer - away * thick
            half = 1.6 * width
            bars.append([(x - half, min(inner, outer)), (x + half, min(inner, outer)),
                         (x + half, max(inner, outer)), (x - half, max(inner, outer))])
    return bars


def outline(strokes, face):
    """The glyph's pieces (lists of corners, font units, y up)."""
    pieces = []
    scale = 1.0
    if face == "mono":
        span = max([p[0] for s in strokes for p in s] or [0])
        if span > MONO_MAX_WIDTH:
            scale = MONO_MAX_WIDTH / span
    for s in strokes:
        pts = [(x * X_UNIT * scale, y * Y_UNIT) for x, y in s]
        if len(pts) == 1:
            pts = pts * 2
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            pieces.append(piece(ax, ay, bx, by, pen(face, bx - ax, by - ay)))
    if face == "serif":
        pieces += serifs(strokes, pen(face, 0, 1))
    return pieces


def orient(corners):
    """The corners wound one way (positive area with y up), as integers."""
    pts = [(round(x), round(y)) for x, y in corners]
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]))
    return pts if area > 0 else pts[::-1]


def straight(b, dx, dy):
    n = max(2, swf.sbits_for(dx, dy))
    b.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4)
    if dx and dy:
        b.ubits(1, 1).sbits(dx, n).sbits(dy, n)
    elif dy == 0:
        b.ubits(0, 1).ubits(0, 1).sbits(dx, n)
    else:
        b.ubits(0, 1).ubits(1, 1).sbits(dy, n)


def glyph(strokes, face):
    """(SHAPE bytes, advance, bounds (xmin, xmax, ymin, ymax) in font units with
    y down) of one glyph."""
    pieces = outline(strokes, face)
    xs = [x for p in pieces for x, _ in p]
    if face == "mono":
        shift = (MONO_ADVANCE - (max(xs) - min(xs))) / 2.0 - min(xs) if xs else 0
    else:
        shift = SIDE_BEARING - min(xs) if xs else 0
    placed = [orient([(x + shift, y) for x, y in p]) for p in pieces]
    b = swf.Bits().ubits(1, 4).ubits(0, 4)
    for pts in placed:
        x0, y0 = pts[0][0], -pts[0][1]
        b.ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(1, 1).ubits(1, 1)
        n = max(1, swf.sbits_for(x0, y0))
        b.ubits(n, 5).sbits(x0, n).sbits(y0, n).ubits(1, 1)
        ring = pts + pts[:1]
        for (ax, ay), (bx, by) in zip(ring, ring[1:]):
            straight(b, bx - ax, -(by - ay))
    b.ubits(0, 6)
    if not placed:
        advance = MONO_ADVANCE if face == "mono" else SPACE_ADVANCE
        return b.align(), advance, (0, 0, 0, 0)
    xs = [x for p in placed for x, _ in p]
    ys = [-y for p in placed for _, y in p]
    if face == "mono":
        advance = MONO_ADVANCE
    else:
        advance = max(xs) + SIDE_BEARING
    return b.align(), advance, (min(xs), max(xs), min(ys), max(ys))


def define_font2(font_id, name, face, design):
    shapes, advances, bounds = [], [], []
    for code in CODES:
        s, a, r = glyph(design[code], face)
        shapes.append(s)
        advances.append(a)
        bounds.append(r)
    count = len(CODES)
    offsets, at = [], 2 * (count + 1)
    for s in shapes:
        offsets.append(at)
        at += len(s)
    if at > 0xFFFF:
        sys.exit("%s: %d bytes of glyphs do not fit 16-bit offsets" % (name, at))
    body = swf.u16(font_id) + swf.u8(FLAGS) + swf.u8(LANGUAGE)
    body += swf.u8(len(name)) + name.encode("ascii") + swf.u16(count)
    body += b"".join(swf.u16(o) for o in offsets) + swf.u16(at) + b"".join(shapes)
    body += b"".join(swf.u16(c) for c in CODES)
    body += swf.u16(ASCENT) + swf.u16(DESCENT) + struct.pack("<h", LEADING)
    body += b"".join(struct.pack("<h", a) for a in advances)
    body += b"".join(swf.rect(*r) for r in bounds)
    body += swf.u16(0)  # no kerning
    return body


def define_edit_text(text_id, font_id, row):
    """A read-only, unselectable field in the font, drawn with its outlines."""
    top = 40 * TWIPS + row * 60 * TWIPS
    body = swf.u16(text_id) + swf.rect(10 * TWIPS, 310 * TWIPS, top, top + 40 * TWIPS)
    body += swf.u8(0x01 | 0x04 | 0x08) + swf.u8(0x10 | 0x01)  # font, colour, read-only; no select, outlines
    body += swf.u16(font_id) + swf.u16(24 * TWIPS) + bytes((0, 0, 0, 255))
    body += b"\0"  # no variable
    return body


def build(design):
    tags = [swf.tag(9, bytes((255, 255, 255)))]
    for row, (font_id, name, face) in enumerate(FACES):
        tags.append(swf.tag(48, define_font2(font_id, name, face, design), force_long=True))
        tags.append(swf.tag(37, define_edit_text(font_id + 1, font_id, row)))
        place = swf.u8(0x06) + swf.u16(row + 1) + swf.u16(font_id + 1) + swf.matrix()
        tags.append(swf.tag(26, place))
    tags += [swf.tag(1, b""), swf.tag(0, b"")]
    movie = swf.movie(7, (0, STAGE_W, 0, STAGE_H), 0x0C00, 1, tags)
    codes = [code for code, _ in swf.walk_tags(movie)]
    if codes != [9, 48, 37, 26, 48, 37, 26, 48, 37, 26, 1, 0]:
        sys.exit("unexpected tag sequence %s" % codes)
    return movie


def render(movie):
    return byte_array_header("tools/gen/device_font_movie.py", "DEVICE_FONT_MOVIE_DATA_H_", ["cstdint"],
                             "kDeviceFontMovieBytes", movie,
                             "bytes: %d, faces: %d, glyphs a face: %d" % (len(movie), len(FACES), len(CODES)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("strokes")
    ap.add_argument("-o", dest="output")
    ap.add_argument("--check", dest="check")
    ap.add_argument("--swf", dest="swf")
    args = ap.parse_args()
    movie = build(read_strokes(args.strokes))
    if args.swf:
        with open(args.swf, "wb") as f:
            f.write(movie)
        return
    write_or_check(render(movie), args.output, args.check)


if __name__ == "__main__":
    main()
