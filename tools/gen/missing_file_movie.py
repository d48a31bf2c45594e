#!/usr/bin/env python3
"""Writes the built-in movie that the player shows in place of a movie file
it cannot read, as a C++ byte array.

The movie: version 6, 320 by 240 pixels, 12 frames per second, one frame. A
black background and the words "File not found" in red, set in a block
font of the eleven glyphs they need (DefineFont with DefineFontInfo2),
centred on the stage; ShowFrame and End.

  missing_file_movie.py -o <header>
  missing_file_movie.py --check <header>
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swf_writer as swf  # noqa: E402
from gen_output import byte_array_header, write_or_check  # noqa: E402

TWIPS = 20
STAGE_W, STAGE_H = 320 * TWIPS, 240 * TWIPS
TEXT = "File not found"
FONT_ID, TEXT_ID = 1, 2
HEIGHT = 520           # text height in twips
EM = 1024              # glyph units per text height
CELL = 100             # glyph units per cell of the block letters
ADVANCE_CELLS = 6
RED = (255, 0, 0)

# Block letters, 5 cells wide and 7 high, the baseline under the last row.
GLYPHS = {
    " ": [],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".####"],
    "f": ["..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####"],
}
CHARS = sorted(GLYPHS)  # glyph index = position; the code table is in this order


def rectangles(rows):
    """The glyph's cells as rectangles (x0, y0, x1, y1 in cells, y down from
    the top row): runs of each row, joined with equal runs of the rows below."""
    runs = []
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            if row[x] == "#":
                start = x
                while x < len(row) and row[x] == "#":
                    x += 1
                runs.append((start, y, x, y + 1))
            else:
                x += 1
    merged = []
    for r in runs:
        for i, m in enumerate(merged):
            if m[0] == r[0] and m[2] == r[2] and m[3] == r[1]:
                merged[i] = (m[0], m[1], m[2], r[3])
                break
        else:
            merged.append(r)
    return merged


def edge(b, dx, dy):
    """One horizontal or vertical straight edge."""
    delta = dx if dy == 0 else dy
    n = max(2, swf.sbits_for(delta))
    b.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4).ubits(0, 1).ubits(0 if dy == 0 else 1, 1)
    b.sbits(delta, n)


def glyph_shape(rows):
    """A SHAPE of one fill bit and no line bits: each rectangle a closed path
    with fill style 0 = 1, all wound the same way (the font fills by the
    non-zero rule, so overlapping pieces stay filled)."""
    b = swf.Bits().ubits(1, 4).ubits(0, 4)
    for x0, y0, x1, y1 in rectangles(rows):
        left, right = x0 * CELL, x1 * CELL
        top, bottom = (y0 - 7) * CELL, (y1 - 7) * CELL
        # Style change: fill style 0 and a move to the bottom left corner.
        b.ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(1, 1).ubits(1, 1)
        n = max(1, swf.sbits_for(left, bottom))
        b.ubits(n, 5).sbits(left, n).sbits(bottom, n)
        b.ubits(1, 1)
        edge(b, right - left, 0)
        edge(b, 0, top - bottom)
        edge(b, left - right, 0)
        edge(b, 0, bottom - top)
    b.ubits(0, 6)  # end of shape
    return b.align()


def define_font():
    shapes = [glyph_shape(GLYPHS[c]) for c in CHARS]
    offsets, at = [], 2 * len(shapes)
    for s in shapes:
        offsets.append(at)
        at += len(s)
    return swf.u16(FONT_ID) + b"".join(swf.u16(o) for o in offsets) + b"".join(shapes)


def define_font_info2():
    name = b"Verdana"
    return (swf.u16(FONT_ID) + swf.u8(len(name)) + name + swf.u8(0x01) +  # wide codes
            swf.u8(0) + b"".join(swf.u16(ord(c)) for c in CHARS))


def text_layout():
    """Advance in twips, text width in twips, ink height in twips."""
    advance = round(ADVANCE_CELLS * CELL * HEIGHT / EM)
    width = (len(TEXT) - 1) * advance + round(5 * CELL * HEIGHT / EM)
    ink = round(7 * CELL * HEIGHT / EM)
    return advance, width, ink


def define_text():
    advance, width, ink = text_layout()
    glyph_bits = max(1, (len(CHARS) - 1).bit_length())
    advance_bits = swf.sbits_for(advance)
    b = swf.Bits()
    b.ubits(0x8F, 8)  # record type 1: font, colour, x and y offsets
    body = bytearray(b.align())
    body += swf.u16(FONT_ID) + bytes(RED) + swf.u16(0) + swf.u16(0) + swf.u16(HEIGHT) + swf.u8(len(TEXT))
    g = swf.Bits()
    for c in TEXT:
        g.ubits(CHARS.index(c), glyph_bits).sbits(advance, advance_bits)
    body += g.align() + swf.u8(0)  # end of records
    return (swf.u16(TEXT_ID) + swf.rect(0, width, -ink, 0) + swf.matrix() +
            swf.u8(glyph_bits) + swf.u8(advance_bits) + bytes(body))


def build():
    _, width, ink = text_layout()
    # The text's origin is its baseline at the left: centred on the stage.
    origin = ((STAGE_W - width) // 2, (STAGE_H + ink) // 2)
    place = swf.u8(0x06) + swf.u16(1) + swf.u16(TEXT_ID) + swf.matrix(None, origin)
    tags = [
        swf.tag(9, bytes((0, 0, 0))),
        swf.tag(10, define_font(), force_long=True),
        swf.tag(62, define_font_info2()),
        swf.tag(11, define_text()),
        swf.tag(26, place),
        swf.tag(1, b""),
        swf.tag(0, b""),
    ]
    movie = swf.movie(6, (0, STAGE_W, 0, STAGE_H), 0x0C00, 1, tags)
    codes = [code for code, _ in swf.walk_tags(movie)]
    if codes != [9, 10, 62, 11, 26, 1, 0]:
        sys.exit("unexpected tag sequence %s" % codes)
    if any(c not in GLYPHS for c in TEXT) or any(len(r) != 5 for g in GLYPHS.values() for r in g):
        sys.exit("the font does not spell the text")
    return movie


def render(movie):
    return byte_array_header("tools/gen/missing_file_movie.py", "MISSING_FILE_MOVIE_DATA_H_", ["cstdint"],
                             "kMissingFileMovieBytes", movie,
                             "bytes: %d, glyphs: %d" % (len(movie), len(CHARS)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", dest="output")
    ap.add_argument("--check", dest="check")
    args = ap.parse_args()
    write_or_check(render(build()), args.output, args.check)


if __name__ == "__main__":
    main()
