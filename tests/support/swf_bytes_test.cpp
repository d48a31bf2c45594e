#include "tests/support/swf_bytes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/swf_test_util.h"

namespace swftest {
namespace {

TEST(SwfBits, FieldWidths) {
  struct Case {
    int32_t v;
    int ubits;  // of the value taken as unsigned
    int sbits;
  };
  const Case cases[] = {
      {0, 0, 0},       {1, 1, 2},     {-1, 32, 1},    {2, 2, 3},       {400, 9, 10},
      {-400, 32, 10},  {511, 9, 10},  {512, 10, 11},  {-512, 32, 10},  {-513, 32, 11},
      {INT32_MAX, 31, 32},            {INT32_MIN, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(UBitsFor(static_cast<uint32_t>(c.v)), c.ubits);
    EXPECT_EQ(SBitsFor(c.v), c.sbits);
  }
}

TEST(SwfBits, PacksMostSignificantBitFirstAndPads) {
  Writer w;
  w.UBits(0x5, 3).UBits(0x7F, 7);
  // 101 11111 | 11 pending
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(Hex(w.bytes()), "BF");
  w.SBits(-1, 1);  // 111 pending
  EXPECT_EQ(Hex(w.Take()), "BF E0");

  // A byte write flushes pending bits first.
  Writer v;
  v.Bit(true).U8(0x12).U16(0x3456).U32(0x789ABCDE).S16(-2);
  EXPECT_EQ(Hex(v.Take()), "80 12 56 34 DE BC 9A 78 FE FF");
}

TEST(SwfBits, FloatDoubleAndStrings) {
  Writer w;
  w.F32(1.5f).F64Swapped(1.5).F64Swapped(0.1).String("ab").String("");
  // 1.5f = 0x3FC00000; 1.5 = 0x3FF80000'00000000 (high word first);
  // 0.1 = 0x3FB99999'9999999A.
  EXPECT_EQ(Hex(w.Take()),
            "00 00 C0 3F "
            "00 00 F8 3F 00 00 00 00 "
            "99 99 B9 3F 9A 99 99 99 "
            "61 62 00 00");
}

TEST(SwfRecords, Rect) {
  struct Case {
    const char* name;
    Rect r;
    int min_bits;
    const char* want;
  };
  const Case cases[] = {
      // 5-bit width 15, then 0, 11000, 0, 8000 in 15 bits each.
      {"550x400 stage", {0, 11000, 0, 8000}, 0, "78 00 05 5F 00 00 0F A0 00"},
      {"320x240 stage", {0, 6400, 0, 4800}, 0, "70 00 0C 80 00 00 96 00"},
      {"all zero: width 0, one byte", {0, 0, 0, 0}, 0, "00"},
      {"widened to 15 bits", {0, 200, 0, 200}, 15, "78 00 00 19 00 00 00 64 00"},
      {"negative values", {-200, 200, -1, 1}, 0, "4C E1 91 FF 00 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(EncodeRect(c.r, c.min_bits)), c.want);
  }
  EXPECT_EQ(Hex(EncodeRect(PixelRect(320, 240))), "70 00 0C 80 00 00 96 00");
}

TEST(SwfRecords, Matrix) {
  struct Case {
    const char* name;
    Matrix m;
    const char* want;
  };
  const Case cases[] = {
      // No scale, no rotate, translate width 0.
      {"identity", Matrix::Identity(), "00"},
      // 0 0 01000, 100 and -100 in 8 bits.
      {"translate", Matrix::Translate(100, -100), "10 C9 38"},
      // 1 10110, 0x140000 twice in 22 bits, 0, 00000: the bitmap-fill matrix.
      {"scale 20", Matrix::Scale(20, 20), "D9 40 00 05 00 00 00"},
      // Scale 0.5 in 17 bits; rotate pair 0.5 and -0.5 in 17 bits; b first.
      {"rotate", Matrix::Full(0.5, 0.5, -0.5, 0.5, 0, 0), "C5 00 00 80 00 C5 00 01 80 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(EncodeMatrix(c.m)), c.want);
  }
  // The rotate pair is written b, c: swapping them changes the bytes.
  EXPECT_NE(Hex(EncodeMatrix(Matrix::Full(0.5, -0.5, 0.5, 0.5, 0, 0))),
            Hex(EncodeMatrix(Matrix::Full(0.5, 0.5, -0.5, 0.5, 0, 0))));
}

TEST(SwfRecords, CxForm) {
  struct Case {
    const char* name;
    CxForm c;
    bool alpha;
    const char* want;
  };
  const Case cases[] = {
      // HasAdd 0, HasMult 0, width 0.
      {"identity", CxForm::Identity(), false, "00"},
      {"identity with alpha", CxForm::Identity(), true, "00"},
      // 0 1 1001, three multipliers of 128 in 9 bits.
      {"multiply", CxForm::Multiply(128, 128, 128), false, "65 00 80 40 00"},
      // The alpha multiplier is not written without alpha.
      {"multiply alpha ignored", CxForm::Multiply(128, 128, 128, 7), false, "65 00 80 40 00"},
      // 1 0 1001, -255 0 0 0 in 9 bits.
      {"add with alpha", CxForm::Add(-255, 0, 0, 0), true, "A6 02 00 00 00 00"},
      // 1 1 1010, multipliers 256 256 256 128, offsets 1 2 3 -4, 10 bits each.
      {"both with alpha", CxForm::Full(256, 256, 256, 128, 1, 2, 3, -4), true,
       "E9 00 40 10 02 00 01 00 80 3F F0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(EncodeCxForm(c.c, c.alpha)), c.want);
  }
}

TEST(SwfRecords, Colours) {
  Writer w;
  WriteRGB(w, RGB{0x10, 0x20, 0x30});
  WriteRGBA(w, RGBA(0x10, 0x20, 0x30, 0x40));
  WriteRGBA(w, RGB{1, 2, 3});  // a plain colour is opaque
  EXPECT_EQ(Hex(w.Take()), "10 20 30 10 20 30 40 01 02 03 FF");
}

TEST(SwfRecords, ValuesBeyondTheFieldWidthsAreReported) {
  EXPECT_NONFATAL_FAILURE(EncodeRect(Rect{INT32_MIN, 0, 0, 0}), "RECT");
  EXPECT_NONFATAL_FAILURE(EncodeCxForm(CxForm::Add(-32768, 0, 0), false), "CXFORM");
  Writer w;
  EXPECT_FALSE(WriteMatrix(w, Matrix::Translate(INT32_MIN, 0)));
}

}  // namespace
}  // namespace swftest
