// Byte and bit writing for movies built in tests, and the small records of
// the movie format (RECT, MATRIX, CXFORM, RGB, RGBA).
//
// Multi-byte integers are little-endian. Bit fields are packed most
// significant bit first; a record that uses bits always starts on a byte
// boundary and is padded with zero bits to the next one. Every encoder picks
// the smallest field width that holds its values, so the bytes of a record can
// be worked out by hand.
#ifndef TESTS_SUPPORT_SWF_BYTES_H_
#define TESTS_SUPPORT_SWF_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace swftest {

using Bytes = std::vector<uint8_t>;

// Width of the smallest unsigned bit field that holds v (0 for 0).
int UBitsFor(uint32_t v);
// Width of the smallest signed (two's complement) bit field that holds v;
// 0 for 0, which a reader returns for a field of width 0.
int SBitsFor(int32_t v);

class Writer {
 public:
  Writer() = default;

  // Byte writes first flush a partly filled bit byte.
  Writer& U8(uint32_t v);
  Writer& U16(uint32_t v);
  Writer& U32(uint32_t v);
  Writer& S16(int32_t v) { return U16(static_cast<uint16_t>(v)); }
  Writer& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Writer& F32(float v);
  // An IEEE double as the action format stores it: the high 32-bit word
  // first, then the low word, each little-endian.
  Writer& F64Swapped(double v);
  // NUL-terminated.
  Writer& String(const std::string& s);
  Writer& Append(const Bytes& b);
  Writer& Append(const void* p, size_t n);

  // The low n bits of v (n 0 to 32), most significant first.
  Writer& UBits(uint32_t v, int n);
  Writer& SBits(int32_t v, int n) { return UBits(static_cast<uint32_t>(v), n); }
  Writer& Bit(bool on) { return UBits(on ? 1 : 0, 1); }
  // Writes the pending bits padded with zeros; nothing when none pend.
  Writer& Align();

  // Bytes written so far (a pending bit byte is not counted).
  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }
  // The bytes with pending bits flushed.
  Bytes Take();

  void PatchU8(size_t pos, uint8_t v) { bytes_[pos] = v; }
  void PatchU16(size_t pos, uint32_t v);
  void PatchU32(size_t pos, uint32_t v);

 private:
  Bytes bytes_;
  uint32_t acc_ = 0;  // pending bits, right-aligned
  int pending_ = 0;   // number of pending bits, 0 to 7
};

// Twips: 20 per pixel.
constexpr int32_t kTwips = 20;
// The short name most tests use.
constexpr int32_t kTw = kTwips;

struct Rect {
  int32_t xmin = 0;
  int32_t xmax = 0;
  int32_t ymin = 0;
  int32_t ymax = 0;
};
// A frame of w by h pixels at the origin.
Rect PixelRect(int32_t w, int32_t h);

// {a, b, c, d, tx, ty}: a and d the scale pair, b and c the rotate/skew pair
// (b is written first), all 16.16; tx and ty in twips.
struct Matrix {
  int32_t a = 0x10000;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0x10000;
  int32_t tx = 0;
  int32_t ty = 0;

  static Matrix Identity() { return Matrix(); }
  static Matrix Translate(int32_t tx, int32_t ty);
  static Matrix Scale(double sx, double sy, int32_t tx = 0, int32_t ty = 0);
  static Matrix Full(double a, double b, double c, double d, int32_t tx, int32_t ty);
};
int32_t ToFixed16(double v);

// Colour transform. Multipliers are 8.8 (256 is 1.0). Which halves are
// written is the flags' choice, not the values': a transform may carry
// multipliers of 256.
struct CxForm {
  bool has_mult = false;
  bool has_add = false;
  int16_t rm = 256, gm = 256, bm = 256, am = 256;
  int16_t ra = 0, ga = 0, ba = 0, aa = 0;

  static CxForm Identity() { return CxForm(); }
  static CxForm Multiply(int16_t r, int16_t g, int16_t b, int16_t a = 256);
  static CxForm Add(int16_t r, int16_t g, int16_t b, int16_t a = 0);
  // Both halves.
  static CxForm Full(int16_t rm, int16_t gm, int16_t bm, int16_t am, int16_t ra, int16_t ga,
                     int16_t ba, int16_t aa);
};

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
};
struct RGBA {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  RGBA() = default;
  RGBA(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  RGBA(RGB c) : r(c.r), g(c.g), b(c.b), a(255) {}  // NOLINT: a plain colour is opaque
};

// min_bits forces wider fields (some writers never go below 15).
// Each returns false when a value does not fit the format's widths (the
// record is still written, with the value cut).
bool WriteRect(Writer& w, const Rect& r, int min_bits = 0);
bool WriteMatrix(Writer& w, const Matrix& m);
bool WriteCxForm(Writer& w, const CxForm& c, bool with_alpha);
void WriteRGB(Writer& w, RGB c);
void WriteRGBA(Writer& w, RGBA c);

Bytes EncodeRect(const Rect& r, int min_bits = 0);
Bytes EncodeMatrix(const Matrix& m);
Bytes EncodeCxForm(const CxForm& c, bool with_alpha);

// Reports a misuse of the builders to the running test (a non-fatal
// failure) so that a movie built wrongly cannot pass unnoticed. It is the
// builders' only tie to the test framework (swf_builder_report.cpp); a program
// that builds movies outside a test links its own.
void ReportBuilderError(const std::string& what);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SWF_BYTES_H_
