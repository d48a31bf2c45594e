// Entropy decoding and the sample stages on hand-made streams: run limits,
// DC-only blocks, restarts, cut-off data, bad codes, progressive parameters.
#include <gtest/gtest.h>

#include "player/media/jpeg_internal.h"
#include "tests/media/jpeg_samples.h"
#include "tests/media/jpeg_stream_builder.h"

#include "jpeg_tables.h"

namespace {

using namespace jpegtest;

// The 8x8 samples the inverse DCT makes of a block (multipliers all q).
std::vector<uint8_t> Reference(const JpegBlock block, int q) {
  int32_t mult[64];
  for (int& m : mult) m = q;
  std::vector<uint8_t> out(64);
  JpegSampleRow rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = out.data() + 8 * r;
  JpegIdctIslow(mult, block, rows, 0, kJpegRangeLimit + kJpegRangeLimitCenter);
  return out;
}

TEST(JpegEntropy, DcOnlyBlockIsFlat) {
  // DC category 4, value 8, quantiser 1: every sample 128 + 1.
  StreamBuilder b = GreyBlockHeader(4);
  b.Bits("0" "1000" "110").Eoi();
  Decoded got = Decode(b.bytes());
  ASSERT_EQ(got.status, 1);
  EXPECT_EQ(got.pixels, std::vector<uint8_t>(64, 129));
}

TEST(JpegEntropy, RunPastTheLastCoefficientLandsOnIt) {
  // Three ZRL runs reach coefficient 49; (15,1) then lands 15 further, past
  // 63, and must end on coefficient 63.
  StreamBuilder b = GreyBlockHeader(0, 3);
  b.Bits("0" "0" "0" "0" "10" "1").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  Decoded got = DecodeWith(&h);
  ASSERT_EQ(got.status, 1);
  JpegBlock block = {};
  block[63] = 1;
  EXPECT_EQ(got.pixels, Reference(block, 3));
  EXPECT_EQ(h.Warnings(kJpegWarnHitMarker), 0);
}

TEST(JpegEntropy, CodeLongerThan16BitsGivesZero) {
  StreamBuilder b = GreyBlockHeader(4);
  b.Bits(std::string(24, '1')).Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  Decoded got = DecodeWith(&h);
  ASSERT_EQ(got.status, 1);
  EXPECT_GE(h.Warnings(kJpegWarnHuffBadCode), 1);
}

TEST(JpegEntropy, OverfullHuffmanTableIsRefused) {
  // Three codes of length 1 cannot exist.
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Dht(0x00, {{0, 1, 2}}).Dht(0x10, {{0}});
  b.Sos({{1, 0}}).Bits("00").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(JpegStartDecompress(&h.d), -kJpegErrDhtCounts);
}

TEST(JpegEntropy, ScanNamingAnUndefinedTable) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Dht(0x00, {{0}}).Dht(0x10, {{0}});
  b.Sos({{1, 0x02}}).Bits("00").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(JpegStartDecompress(&h.d), -kJpegErrNoHuffTable);
  EXPECT_EQ(h.err.pub.msg_params.i[0], 2);
}

TEST(JpegEntropy, RestartIntervalOfOneResetsThePrediction) {
  // Two blocks, each with DC difference 8: without a restart the second
  // would be 16 (130), with one it is 8 again (129).
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 16, 8, {{1, 0x11, 0}}).Dri(1);
  b.Dht(0x00, {{4}}).Dht(0x10, {{0xF0}, {0xF1}, {0x00}});
  b.Sos({{1, 0}});
  b.Bits("0" "1000" "110").Marker(0xD0).Bits("0" "1000" "110").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  Decoded got = DecodeWith(&h);
  ASSERT_EQ(got.status, 1);
  EXPECT_EQ(got.pixels, std::vector<uint8_t>(128, 129));
  EXPECT_EQ(h.Count(1, kJpegTraceRst), 1);
  EXPECT_EQ(h.Warnings(kJpegWarnMustResync), 0);

  // The same stream without the interval predicts on.
  StreamBuilder plain;
  plain.Soi().Dqt(0, 1).Sof(0xC0, 8, 16, 8, {{1, 0x11, 0}});
  plain.Dht(0x00, {{4}}).Dht(0x10, {{0xF0}, {0xF1}, {0x00}});
  plain.Sos({{1, 0}}).Bits("0" "1000" "110" "0" "1000" "110").Eoi();
  Decoded predicted = Decode(plain.bytes());
  ASSERT_EQ(predicted.status, 1);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(predicted.pixels[static_cast<size_t>(16 * y)], 129);
    EXPECT_EQ(predicted.pixels[static_cast<size_t>(16 * y + 8)], 130);
  }
}

TEST(JpegEntropy, CutOffScanWarnsOnceAndTheRestIsFlat) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kGrey);
  size_t sos = static_cast<size_t>(FindSegment(image, 0xDA));
  size_t cut = sos + (image.size() - sos) / 3;
  std::vector<uint8_t> truncated(image.begin(), image.begin() + static_cast<long>(cut));
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(truncated);
  Decoded got = DecodeWith(&h);
  ASSERT_EQ(got.status, 1);
  EXPECT_EQ(h.Warnings(kJpegWarnHitMarker), 1);
  // The blocks after the one where the data stopped keep zero coefficients:
  // flat mid grey.
  const size_t w = got.width;
  for (size_t y = 40; y < got.height; ++y) {
    for (size_t x = 0; x < w; ++x) ASSERT_EQ(got.pixels[y * w + x], 128) << x << "," << y;
  }
  // djpeg does the same with a cut-off file.
  Pnm want;
  ASSERT_TRUE(Djpeg(truncated, "cut_grey", &want));
  EXPECT_EQ(got.pixels, want.samples);
}

// Past the end of a single scan's data every row is one flat row: the
// decoder copies it rather than decoding the rest, which a few bytes that
// claim a huge picture would otherwise make it do. The rows are djpeg's.
TEST(JpegEntropy, RowsPastTheEndOfTheDataAreCopiedNotDecoded) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(MakeJpeg("swide.jpg", "logo:", "-resize 2048x1024! -quality 85 -sampling-factor 2x2", &image));
  const size_t sos = static_cast<size_t>(FindSegment(image, 0xDA));
  std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(sos + (image.size() - sos) / 8));
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(cut);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 4), 0);
  EXPECT_EQ(h.d.output_scanline, h.d.output_height);
  // Most of the picture's iMCU rows were never decoded.
  EXPECT_LT(h.d.input_imcu_row, h.d.total_imcu_rows / 4);
  EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
  EXPECT_EQ(h.Warnings(kJpegWarnHitMarker), 1);
  Pnm want;
  ASSERT_TRUE(Djpeg(cut, "cut_wide", &want));
  const Difference diff = Compare(pixels, want.samples);
  EXPECT_LE(diff.max, 2);
  EXPECT_LT(diff.mean, 0.05);
  // The copied rows are djpeg's flat grey.
  const size_t stride = size_t{h.d.output_width} * 3;
  for (size_t i = pixels.size() - stride; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 128) << i;
}

// Before the flat rows, each row is flat from the column past the MCU where
// the data ended: only the columns up to there are converted and the rest
// copied. The rows are byte for byte those of a buffered decode, which
// converts every column of every row.
TEST(JpegEntropy, RowsBeforeTheFlatOnesConvertOnlyTheirColumnsBeforeTheFlatPart) {
  struct Case {
    const char* name;
    const char* options;
    size_t cut_64ths;  // the entropy data kept, in 64ths
    bool fancy;
  };
  const Case cases[] = {
      {"h2v2_first_row", "-quality 85 -sampling-factor 2x2", 1, true},
      {"h2v2_later_row", "-quality 85 -sampling-factor 2x2", 8, true},
      {"h2v2_replicated", "-quality 85 -sampling-factor 2x2", 8, false},
      {"h2v1", "-quality 85 -sampling-factor 2x1", 5, true},
      {"h1v1", "-quality 85 -sampling-factor 1x1", 3, true},
      {"grey", "-quality 85 -colorspace Gray", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image;
    ASSERT_TRUE(MakeJpeg(std::string("cols_") + c.name + ".jpg", "logo:",
                         std::string("-resize 1536x256! ") + c.options, &image));
    const size_t sos = static_cast<size_t>(FindSegment(image, 0xDA));
    const std::vector<uint8_t> cut(image.begin(),
                                   image.begin() + static_cast<long>(sos + (image.size() - sos) * c.cut_64ths / 64));
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(cut);
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    h.d.do_fancy_upsampling = c.fancy ? 1 : 0;
    ASSERT_EQ(JpegStartDecompress(&h.d), 1);
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadAllRows(&h.d, &got), 0);
    // The data ended inside a row of MCUs, so the columns were cut short.
    EXPECT_NE(h.d.master->flat_from_mcu_col, JpegMasterControl::kNoFlatRows);
    EXPECT_LT(h.d.master->flat_from_mcu_col, h.d.mcus_per_row);
    EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
    DecodeOptions buffered;
    buffered.fancy = c.fancy;
    buffered.buffered = true;
    const Decoded want = Decode(cut, buffered);
    ASSERT_EQ(want.status, 1);
    ASSERT_EQ(got.size(), want.pixels.size());
    EXPECT_TRUE(got == want.pixels);
  }
}

// A progressive picture whose blocks are one DC-only block from some row on
// makes one flat row from there (plus the smoothing's iMCU row), which is
// copied rather than transformed and converted: byte for byte what the same
// coefficients make when sent in one sequential scan.
TEST(JpegEntropy, AProgressivePictureFlatBelowCopiesItsFlatRows) {
  std::vector<uint8_t> sequential;
  ASSERT_TRUE(MakeJpeg("flat_below.jpg", "-size 96x1024 xc:#808080 \\( logo: -resize 96x120! \\) -composite",
                       "-quality 90 -sampling-factor 2x2", &sequential));
  const std::string in = TempDir() + "/flat_below.jpg";
  const std::string out = TempDir() + "/flat_below_progressive.jpg";
  ASSERT_EQ(jpegtest::Run("jpegtran -progressive -copy none -outfile " + out + " " + in), 0);
  std::vector<uint8_t> progressive;
  ASSERT_TRUE(ReadFile(out, &progressive));
  const Decoded want = Decode(sequential);
  ASSERT_EQ(want.status, 1);
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(progressive);
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    h.d.buffered_image = buffered ? 1 : 0;
    ASSERT_EQ(JpegStartDecompress(&h.d), 1);
    if (buffered) {
      while (!JpegInputComplete(&h.d)) ASSERT_GE(JpegConsumeInput(&h.d), 0);
      ASSERT_EQ(JpegStartOutput(&h.d, h.d.input_scan_number), 1);
    }
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadAllRows(&h.d, &got), 0);
    // Most rows were copied: the flat ones start below the picture on top.
    ASSERT_NE(JpegFlatRowsFrom(&h.d), UINT32_MAX);
    EXPECT_LE(JpegFlatRowsFrom(&h.d), 160u);
    EXPECT_EQ(buffered ? JpegFinishOutput(&h.d) : 1, 1);
    EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
    ASSERT_EQ(got.size(), want.pixels.size());
    EXPECT_TRUE(got == want.pixels);
  }
}

TEST(JpegEntropy, NonSequentialParametersInASequentialScan) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Dht(0x00, {{4}}).Dht(0x10, {{0xF0}, {0xF1}, {0x00}});
  b.Sos({{1, 0}}, 0, 62, 0, 0).Bits("0" "1000" "110").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  Decoded got = DecodeWith(&h);
  ASSERT_EQ(got.status, 1);
  EXPECT_EQ(h.Warnings(kJpegWarnNotSequential), 1);
  EXPECT_EQ(got.pixels, std::vector<uint8_t>(64, 129));
}

// A progressive 3-component frame whose first scan has the parameters given.
std::vector<uint8_t> ProgressiveFirstScan(const std::vector<std::vector<int>>& comps, int ss, int se,
                                          int ah, int al) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC2, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
  b.Dht(0x00, {{0}}).Dht(0x10, {{0}});
  b.Sos(comps, ss, se, ah, al).Bits("0000").Eoi();
  return b.bytes();
}

TEST(JpegEntropy, InvalidProgressiveParameters) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> comps;
    int ss, se, ah, al;
    int want;
  } cases[] = {
      {"AC scan with two components", {{1, 0}, {2, 0}}, 1, 5, 0, 0, -kJpegErrBadProgression},
      {"Ah 2 Al 0", {{1, 0}}, 1, 5, 2, 0, -kJpegErrBadProgression},
      {"DC scan ending at 5", {{1, 0}}, 0, 5, 0, 0, -kJpegErrBadProgression},
      {"end before start", {{1, 0}}, 6, 5, 0, 0, -kJpegErrBadProgression},
      {"end past 63", {{1, 0}}, 1, 64, 0, 0, -kJpegErrBadProgression},
      {"Al 14", {{1, 0}}, 0, 0, 0, 14, -kJpegErrBadProgression},
      {"DC of three", {{1, 0}, {2, 0}, {3, 0}}, 0, 0, 0, 1, 1},
      {"AC band", {{1, 0}}, 1, 5, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(ProgressiveFirstScan(c.comps, c.ss, c.se, c.ah, c.al));
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    EXPECT_EQ(JpegStartDecompress(&h.d), c.want);
    if (c.want < 0) {
      EXPECT_EQ(h.err.pub.msg_params.i[0], c.ss);
      EXPECT_EQ(h.err.pub.msg_params.i[1], c.se);
      EXPECT_EQ(h.err.pub.msg_params.i[2], c.ah);
      EXPECT_EQ(h.err.pub.msg_params.i[3], c.al);
    }
  }
}

TEST(JpegEntropy, AcScanBeforeItsDcWarns) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(ProgressiveFirstScan({{2, 0}}, 1, 5, 0, 0));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  const Message* w = h.FirstWarning(kJpegWarnBogusProgression);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->params[0], 1);  // component index
  EXPECT_EQ(w->params[1], 0);  // its DC was never sent
  EXPECT_EQ(h.d.coef_bits[1][1], 0);
  EXPECT_EQ(h.d.coef_bits[1][6], -1);
  EXPECT_EQ(h.d.coef_bits[0][0], -1);
}

TEST(JpegEntropy, TruncatedProgressiveFileDecodesLikeDjpeg) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kProgressive420);
  struct Case {
    int num, den;
    bool exact;
  } cases[] = {{5, 6, true}, {11, 12, true}, {1, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num * 100 / c.den);
    std::vector<uint8_t> truncated(image.begin(),
                                   image.begin() + static_cast<long>(image.size() * c.num / c.den));
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(truncated);
    Decoded got = DecodeWith(&h);
    ASSERT_EQ(got.status, 1);
    EXPECT_EQ(h.Warnings(kJpegWarnHitMarker), 1);
    Pnm want;
    ASSERT_TRUE(Djpeg(truncated, "cut_prog", &want));
    Difference diff = Compare(got.pixels, want.samples);
    if (c.exact) {
      EXPECT_EQ(diff.max, 0);
    } else {
      // With low-frequency scans missing djpeg also smooths across blocks,
      // which this decoder does not do.
      EXPECT_LT(diff.mean, 3.0);
    }
  }
}

// The range-limit table read at (r + 128) mod 1024: 0..255 as they are,
// 255 up to 639, 0 from 640 on.
int ClampedSample(int32_t r) {
  const int32_t x = static_cast<int32_t>((static_cast<uint32_t>(r) + 128) & 1023);
  return x < 256 ? x : x < 640 ? 255 : 0;
}

TEST(JpegEntropy, IdctOfExtremeCoefficientsWrapsAndClamps) {
  // A DC-only block: dc * q with 2 extra bits in 32 bits that wrap, then
  // descaled by 5 bits and clamped through the table. Corrupt values far
  // beyond the sample range come out as the wrap and the table make them.
  struct Case {
    int16_t dc;
    int32_t q;
  } cases[] = {{8, 1},      {-1024, 1},      {1100, 1},        {4800, 1},
               {32767, 65535}, {-32768, 65535}, {12345, 40000}, {-7, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dc << " x " << c.q);
    JpegBlock block = {};
    block[0] = c.dc;
    const uint32_t dc = (static_cast<uint32_t>(c.dc) * static_cast<uint32_t>(c.q)) << 2;
    const int32_t r = static_cast<int32_t>(dc + 16) >> 5;
    EXPECT_EQ(Reference(block, c.q), std::vector<uint8_t>(64, static_cast<uint8_t>(ClampedSample(r))));
  }

  // Every coefficient at its extreme: whatever comes out, every sample of the
  // block is written (twice over different memory, the same samples).
  JpegBlock block;
  for (int i = 0; i < 64; ++i) block[i] = static_cast<JpegCoef>(i % 2 ? 32767 : -32768);
  int32_t mult[64];
  for (int& m : mult) m = 65535;
  std::vector<uint8_t> outs[2] = {std::vector<uint8_t>(64, 0), std::vector<uint8_t>(64, 255)};
  for (std::vector<uint8_t>& out : outs) {
    JpegSampleRow rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = out.data() + 8 * r;
    JpegIdctIslow(mult, block, rows, 0, kJpegRangeLimit + kJpegRangeLimitCenter);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

}  // namespace
