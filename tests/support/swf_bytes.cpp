/*
 * Builds byte vectors from mixed byte and bit writes, and encodes rectangles, matrices and colour
 * transforms on top of them. Bits gather in a small accumulator that moves to the vector eight at
 * a time, and a byte-level write flushes it first, so both kinds of write can be chained. Each
 * group of fields is handled in two steps: measure the values for one shared width, then emit that
 * width and the values. The record writers append to a caller's Writer and return whether the
 * values fit; the Encode functions own a Writer and report a misfit.
 */
#include "tests/support/swf_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swftest {

int UBitsFor(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

int SBitsFor(int32_t v) {
  // Without this case zero would get a sign bit and width 1, and an all-zero record would grow.
  if (v == 0) return 0;
  // A negative value needs as many bits as its complement, plus the sign.
  uint32_t magnitude = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  // -400 has the complement 399, which takes 9 bits, so the result is 10; 400 also gives 10.
  return UBitsFor(magnitude) + 1;
}

Writer& Writer::U8(uint32_t v) {
  Align();
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

Writer& Writer::U16(uint32_t v) {
  U8(v & 0xFF);
  return U8((v >> 8) & 0xFF);
}

Writer& Writer::U32(uint32_t v) {
  U16(v & 0xFFFF);
  return U16(v >> 16);
}

Writer& Writer::F32(float v) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof v, "float is 32 bits");
  memcpy(&bits, &v, sizeof bits);
  return U32(bits);
}

Writer& Writer::F64Swapped(double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v, "double is 64 bits");
  memcpy(&bits, &v, sizeof bits);
  U32(static_cast<uint32_t>(bits >> 32));
  return U32(static_cast<uint32_t>(bits));
}

Writer& Writer::String(const std::string& s) {
  Align();
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  bytes_.push_back(0);
  return *this;
}

Writer& Writer::Append(const Bytes& b) {
  Align();
  // b must not be this writer's own bytes(): vector::insert does not accept a range from the
  // vector it changes.
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Writer& Writer::Append(const void* p, size_t n) {
  Align();
  const uint8_t* q = static_cast<const uint8_t*>(p);
  bytes_.insert(bytes_.end(), q, q + n);
  return *this;
}

Writer& Writer::UBits(uint32_t v, int n) {
  // Bit by bit: records are short, clarity wins.
  for (int i = n - 1; i >= 0; --i) {
    // Bits of v above n are dropped here, which is how a value too wide for its field gets cut.
    // With n of 0 the loop writes nothing.
    acc_ = (acc_ << 1) | ((v >> i) & 1);
    if (++pending_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      pending_ = 0;
    }
  }
  return *this;
}

Writer& Writer::Align() {
  if (pending_) {
    // The pending bits sit at the low end, so they move up to the top of the byte: three pending
    // bits 111 become E0.
    bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - pending_)));
    acc_ = 0;
    pending_ = 0;
  }
  return *this;
}

Bytes Writer::Take() {
  Align();
  Bytes out;
  // The swap leaves the writer empty, with no bits pending, so it can start another record.
  out.swap(bytes_);
  return out;
}

void Writer::PatchU16(size_t pos, uint32_t v) {
  // Overwrites bytes already written, so pos + 1 must be below size(); pending bits are neither
  // flushed nor counted.
  bytes_[pos] = static_cast<uint8_t>(v);
  bytes_[pos + 1] = static_cast<uint8_t>(v >> 8);
}

void Writer::PatchU32(size_t pos, uint32_t v) {
  PatchU16(pos, v & 0xFFFF);
  PatchU16(pos + 2, v >> 16);
}

Rect PixelRect(int32_t w, int32_t h) {
  Rect r;
  r.xmax = w * kTwips;
  r.ymax = h * kTwips;
  return r;
}

// Rounds to the nearest 1/65536, halves away from zero: 0.5 gives 0x8000. The scaled value has to
// fit 32 signed bits.
int32_t ToFixed16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

Matrix Matrix::Translate(int32_t tx, int32_t ty) {
  Matrix m;
  m.tx = tx;
  m.ty = ty;
  return m;
}

Matrix Matrix::Scale(double sx, double sy, int32_t tx, int32_t ty) {
  Matrix m;
  m.a = ToFixed16(sx);
  m.d = ToFixed16(sy);
  m.tx = tx;
  m.ty = ty;
  return m;
}

Matrix Matrix::Full(double a, double b, double c, double d, int32_t tx, int32_t ty) {
  Matrix m;
  m.a = ToFixed16(a);
  m.b = ToFixed16(b);
  m.c = ToFixed16(c);
  m.d = ToFixed16(d);
  m.tx = tx;
  m.ty = ty;
  return m;
}

CxForm CxForm::Multiply(int16_t r, int16_t g, int16_t b, int16_t a) {
  CxForm c;
  c.has_mult = true;
  c.rm = r;
  c.gm = g;
  c.bm = b;
  c.am = a;
  return c;
}

CxForm CxForm::Add(int16_t r, int16_t g, int16_t b, int16_t a) {
  CxForm c;
  c.has_add = true;
  c.ra = r;
  c.ga = g;
  c.ba = b;
  c.aa = a;
  return c;
}

CxForm CxForm::Full(int16_t rm, int16_t gm, int16_t bm, int16_t am, int16_t ra, int16_t ga,
                    int16_t ba, int16_t aa) {
  CxForm c = Multiply(rm, gm, bm, am);
  c.has_add = true;
  c.ra = ra;
  c.ga = ga;
  c.ba = ba;
  c.aa = aa;
  return c;
}

namespace {

int MaxSBits(std::initializer_list<int32_t> values) {
  int n = 0;
  for (int32_t v : values) n = std::max(n, SBitsFor(v));
  return n;
}

}  // namespace

bool WriteRect(Writer& w, const Rect& r, int min_bits) {
  // All four sides share the widest width. For 320x240 pixels the largest side is 6400, which
  // needs 14 bits, so the record is 5 + 4 * 14 = 61 bits, padded to 8 bytes.
  int n = std::max(min_bits, MaxSBits({r.xmin, r.xmax, r.ymin, r.ymax}));
  bool fits = n <= 31;
  // The width itself is stored in 5 bits, so 31 is the largest that can be written; 32 would be
  // stored as 0 and the reader would lose its place.
  if (!fits) n = 31;
  w.Align();
  w.UBits(n, 5).SBits(r.xmin, n).SBits(r.xmax, n).SBits(r.ymin, n).SBits(r.ymax, n);
  w.Align();
  return fits;
}

bool WriteMatrix(Writer& w, const Matrix& m) {
  bool fits = true;
  auto field_width = [&fits](int n) {
    if (n > 31) {
      fits = false;
      return 31;
    }
    return n;
  };
  w.Align();
  // One value off 1.0 is enough to write both, since the pair shares a single flag and width.
  bool has_scale = m.a != 0x10000 || m.d != 0x10000;
  w.Bit(has_scale);
  if (has_scale) {
    int n = field_width(MaxSBits({m.a, m.d}));
    w.UBits(n, 5).SBits(m.a, n).SBits(m.d, n);
  }
  bool has_rotate = m.b != 0 || m.c != 0;
  w.Bit(has_rotate);
  if (has_rotate) {
    int n = field_width(MaxSBits({m.b, m.c}));
    w.UBits(n, 5).SBits(m.b, n).SBits(m.c, n);
  }
  // Translation has no flag, so its width is written even when it is 0. An identity matrix is
  // therefore two clear flags and five zero bits, one byte after padding.
  int n = field_width(MaxSBits({m.tx, m.ty}));
  w.UBits(n, 5).SBits(m.tx, n).SBits(m.ty, n);
  w.Align();
  return fits;
}

bool WriteCxForm(Writer& w, const CxForm& c, bool with_alpha) {
  int n = 0;
  // One width serves both halves, so a large offset also widens the multipliers. An unwritten
  // alpha counts as 0 and cannot widen the fields.
  if (c.has_mult) n = std::max(n, MaxSBits({c.rm, c.gm, c.bm, with_alpha ? c.am : 0}));
  if (c.has_add) n = std::max(n, MaxSBits({c.ra, c.ga, c.ba, with_alpha ? c.aa : 0}));
  bool fits = n <= 15;  // a 4-bit width
  if (!fits) n = 15;
  w.Align();
  // The add flag comes first, yet the multipliers below are written before the offsets.
  w.Bit(c.has_add).Bit(c.has_mult).UBits(n, 4);
  if (c.has_mult) {
    w.SBits(c.rm, n).SBits(c.gm, n).SBits(c.bm, n);
    if (with_alpha) w.SBits(c.am, n);
  }
  if (c.has_add) {
    w.SBits(c.ra, n).SBits(c.ga, n).SBits(c.ba, n);
    if (with_alpha) w.SBits(c.aa, n);
  }
  w.Align();
  return fits;
}

void WriteRGB(Writer& w, RGB c) { w.U8(c.r).U8(c.g).U8(c.b); }

void WriteRGBA(Writer& w, RGBA c) { w.U8(c.r).U8(c.g).U8(c.b).U8(c.a); }

Bytes EncodeRect(const Rect& r, int min_bits) {
  Writer w;
  // A misfit is reported but the cut record is still returned, so the caller gets bytes either
  // way.
  if (!WriteRect(w, r, min_bits)) ReportBuilderError("RECT value needs more than 31 bits");
  return w.Take();
}

Bytes EncodeMatrix(const Matrix& m) {
  Writer w;
  if (!WriteMatrix(w, m)) ReportBuilderError("MATRIX value needs more than 31 bits");
  return w.Take();
}

Bytes EncodeCxForm(const CxForm& c, bool with_alpha) {
  Writer w;
  if (!WriteCxForm(w, c, with_alpha)) ReportBuilderError("CXFORM value needs more than 15 bits");
  return w.Take();
}

}  // namespace swftest
