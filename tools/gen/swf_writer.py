"""A small writer of SWF movie bytes for the generators of built-in movies.

Multi-byte integers are little-endian; bit fields are packed most significant
bit first and padded to a byte at the end of each record.
"""
import struct


class Bits:
    """Bit fields, most significant bit first."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def ubits(self, value, width):
        if width and (value < 0 or value >= 1 << width):
            raise ValueError("%d does not fit %d unsigned bits" % (value, width))
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0
        return self

    def sbits(self, value, width):
        if width and not -(1 << (width - 1)) <= value < 1 << (width - 1):
            raise ValueError("%d does not fit %d signed bits" % (value, width))
        return self.ubits(value & ((1 << width) - 1) if width else 0, width)

    def align(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = 0
            self.n = 0
        return bytes(self.out)


def sbits_for(*values):
    """Width of the smallest signed field holding every value (0 for all 0)."""
    width = 0
    for v in values:
        w = 1
        while not -(1 << (w - 1)) <= v < 1 << (w - 1):
            w += 1
        if v != 0:
            width = max(width, w)
    return width


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def rect(xmin, xmax, ymin, ymax):
    n = max(1, sbits_for(xmin, xmax, ymin, ymax))
    b = Bits().ubits(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        b.sbits(v, n)
    return b.align()


def matrix(scale=None, translate=(0, 0)):
    """A MATRIX with an optional scale (sx, sy in 16.16) and a translation."""
    b = Bits()
    if scale is None:
        b.ubits(0, 1)
    else:
        n = sbits_for(*scale)
        b.ubits(1, 1).ubits(n, 5).sbits(scale[0], n).sbits(scale[1], n)
    b.ubits(0, 1)  # no rotation
    n = sbits_for(*translate)
    b.ubits(n, 5).sbits(translate[0], n).sbits(translate[1], n)
    return b.align()


def tag(code, body, force_long=False):
    if len(body) < 63 and not force_long:
        return u16(code << 6 | len(body)) + body
    return u16(code << 6 | 63) + u32(len(body)) + body


def movie(version, frame, rate88, frame_count, tags):
    """A plain ("FWS") movie: header, frame rectangle, rate, count and tags."""
    body = rect(*frame) + u16(rate88) + u16(frame_count) + b"".join(tags)
    return b"FWS" + u8(version) + u32(8 + len(body)) + body


def walk_tags(swf):
    """(code, body) of each tag of a plain movie, up to and with the End tag."""
    if swf[:3] != b"FWS":
        raise ValueError("not a plain movie")
    if struct.unpack_from("<I", swf, 4)[0] != len(swf):
        raise ValueError("file length field does not match")
    nbits = swf[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    tags = []
    while pos < len(swf):
        code_len = struct.unpack_from("<H", swf, pos)[0]
        pos += 2
        code, length = code_len >> 6, code_len & 63
        if length == 63:
            length = struct.unpack_from("<I", swf, pos)[0]
            pos += 4
        if pos + length > len(swf):
            raise ValueError("tag %d runs past the end" % code)
        tags.append((code, swf[pos:pos + length]))
        pos += length
        if code == 0:
            break
    if pos != len(swf) or not tags or tags[-1][0] != 0:
        raise ValueError("movie does not end with its End tag")
    return tags
