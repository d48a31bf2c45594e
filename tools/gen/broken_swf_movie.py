#!/usr/bin/env python3
"""Writes the built-in "broken swf" movie, shown in place of a movie that the
player will not run, as a C++ byte array.

The movie: version 7, 176 by 208 pixels, 12 frames per second, one frame;
FileAttributes (HasMetadata), Metadata titled "broken swf", a grey
background, a 54 by 42 ARGB picture (a torn page crossed out in red), a shape
filled with that picture at 64, 82 pixels, its placement, ShowFrame and End.

  broken_swf_movie.py -o <header>
  broken_swf_movie.py --check <header>
"""
import argparse
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swf_writer as swf  # noqa: E402
from gen_output import byte_array_header, write_or_check  # noqa: E402

TWIPS = 20
WIDTH, HEIGHT = 54, 42
LEFT, TOP = 64 * TWIPS, 82 * TWIPS - 1  # the shape's bounds start at 1280, 1639
SCALE20 = 20 << 16

METADATA = (
    '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
    '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
    '<dc:title>broken swf</dc:title>'
    '<dc:description>content that this player does not run</dc:description>'
    '</rdf:Description></rdf:RDF>')

TRANSPARENT = (0, 0, 0, 0)
PAPER = (255, 255, 255, 255)
EDGE = (255, 0x55, 0x55, 0x55)
FOLD = (255, 0xBB, 0xBB, 0xBB)
RED = (255, 0xD0, 0x10, 0x10)


def picture():
    """ARGB rows (premultiplied; every pixel is opaque or clear)."""
    x0, x1, y0, y1 = 12, 41, 2, 39  # the page, edges included
    fold = 8                         # folded corner, top right
    px = [[TRANSPARENT] * WIDTH for _ in range(HEIGHT)]
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            cx, cy = x - (x1 - fold), y - y0
            if cx > cy:
                continue  # cut off by the fold
            edge = x in (x0, x1) or y in (y0, y1) or cx == cy
            flap = cx >= 0 and cy <= fold
            if edge or (flap and (cx == 0 or cy == fold)):
                px[y][x] = EDGE
            else:
                px[y][x] = FOLD if flap else PAPER
    # A red cross over the page, three pixels wide.
    for i in range(24):
        for d in (-1, 0, 1):
            for (x, y) in ((15 + i + d, 12 + i), (38 - i + d, 12 + i)):
                if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                    px[y][x] = RED
    rows = bytearray()
    for row in px:
        for a, r, g, b in row:
            rows += bytes((a, r, g, b))
    return bytes(rows)


def shape_records():
    """Move to the bottom right with fill style 1 = 2, four edges, end."""
    b = swf.Bits()
    right, bottom = LEFT + WIDTH * TWIPS, TOP + HEIGHT * TWIPS
    # Style change: no new styles, no line style, fill style 1, no fill 0, move.
    b.ubits(0, 1).ubits(0, 1).ubits(0, 1).ubits(1, 1).ubits(0, 1).ubits(1, 1)
    n = swf.sbits_for(right, bottom)
    b.ubits(n, 5).sbits(right, n).sbits(bottom, n)
    b.ubits(2, 2)  # fill style 1 = the picture
    for vertical, delta in ((0, -WIDTH * TWIPS), (1, -HEIGHT * TWIPS),
                            (0, WIDTH * TWIPS), (1, HEIGHT * TWIPS)):
        n = max(2, swf.sbits_for(delta))
        b.ubits(1, 1).ubits(1, 1).ubits(n - 2, 4).ubits(0, 1).ubits(vertical, 1)
        b.sbits(delta, n)
    b.ubits(0, 6)  # end of shape
    return b.align()


def build():
    bitmap = (swf.u16(1) + swf.u8(5) + swf.u16(WIDTH) + swf.u16(HEIGHT) +
              zlib.compress(picture(), 9))
    fills = (swf.u8(2) +
             swf.u8(0x41) + swf.u16(0xFFFF) + swf.matrix((SCALE20, SCALE20)) +
             swf.u8(0x41) + swf.u16(1) + swf.matrix((SCALE20, SCALE20), (LEFT, TOP)))
    shape = (swf.u16(2) +
             swf.rect(LEFT, LEFT + WIDTH * TWIPS, TOP, TOP + HEIGHT * TWIPS) +
             fills + swf.u8(0) + swf.u8(2 << 4 | 0) + shape_records())
    place = swf.u8(0x06) + swf.u16(1) + swf.u16(2) + swf.matrix()
    tags = [
        swf.tag(69, swf.u32(0x10)),
        swf.tag(77, METADATA.encode("ascii") + b"\0", force_long=True),
        swf.tag(9, bytes((0xCC, 0xCC, 0xCC))),
        swf.tag(36, bitmap, force_long=True),
        swf.tag(2, shape, force_long=True),
        swf.tag(26, place),
        swf.tag(1, b""),
        swf.tag(0, b""),
    ]
    movie = swf.movie(7, (0, 176 * TWIPS, 0, 208 * TWIPS), 0x0C00, 1, tags)
    codes = [code for code, _ in swf.walk_tags(movie)]
    if codes != [69, 77, 9, 36, 2, 26, 1, 0]:
        sys.exit("unexpected tag sequence %s" % codes)
    return movie


def render(movie):
    return byte_array_header("tools/gen/broken_swf_movie.py", "BROKEN_SWF_MOVIE_DATA_H_", ["cstddef", "cstdint"],
                             "kBrokenSwfMovieBytes", movie, "bytes: %d" % len(movie))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", dest="output")
    ap.add_argument("--check", dest="check")
    args = ap.parse_args()
    write_or_check(render(build()), args.output, args.check)


if __name__ == "__main__":
    main()
