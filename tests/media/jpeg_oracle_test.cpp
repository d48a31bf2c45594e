// Files made at test time by ImageMagick and cjpeg decode within a small
// per-channel tolerance of djpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include "tests/media/jpeg_samples.h"
#include "tests/support/build_paths.h"

namespace {

using namespace jpegtest;

// Decodes JPEG files with this decoder and compares the pixels with what djpeg, or ImageMagick for
// CMYK, makes of the same picture. The files come from the kCases table through MakeJpeg or from
// the shared SampleBytes cache. A sample may differ by at most 2 and the mean difference must stay
// below 0.05; Compare reports 1000 when the sizes differ, so a wrong size fails the same check.
// The last test compares no pixels and runs the table generator's own check. The external tools
// must be installed, since a failed command fails the test.
struct OracleCase {
  const char* name;
  const char* source;   // ImageMagick input
  const char* options;  // ImageMagick options
  int components;
  bool progressive;
  bool fancy = true;
  // djpeg smooths 1x2 chroma where this decoder replicates rows, so such
  // files are compared with djpeg's replicating decode.
  const char* djpeg = "-dct int";
};

// The columns of a row depend on each other: fancy = false needs "-nosmooth" so that both decoders
// replicate chroma, and progressive must agree with "-interlace JPEG". The "!" forces the exact
// size. Many sizes don't fill whole MCUs: 157 pixels are nine 16-pixel MCUs and 13 pixels of a
// tenth.
const OracleCase kCases[] = {
    {"baseline_420", "logo:", "-resize 157x93! -quality 85 -sampling-factor 2x2", 3, false},
    {"baseline_422", "rose:", "-resize 123x77! -quality 90 -sampling-factor 2x1", 3, false},
    {"baseline_444", "rose:", "-resize 96x64! -quality 75 -sampling-factor 1x1", 3, false},
    {"baseline_440", "rose:", "-resize 83x61! -quality 80 -sampling-factor 1x2", 3, false, true,
     "-dct int -nosmooth"},
    {"baseline_411", "rose:", "-resize 99x45! -quality 80 -sampling-factor 4x1", 3, false},
    {"replicated_420", "logo:", "-resize 157x93! -quality 85 -sampling-factor 2x2", 3, false, false,
     "-dct int -nosmooth"},
    {"replicated_422", "rose:", "-resize 123x77! -quality 90 -sampling-factor 2x1", 3, false, false,
     "-dct int -nosmooth"},
    {"grey", "logo:", "-resize 101x67! -colorspace Gray -quality 85", 1, false},
    {"progressive_420", "logo:", "-resize 211x139! -quality 85 -sampling-factor 2x2 -interlace JPEG",
     3, true},
    {"progressive_444", "rose:", "-resize 70x46! -quality 95 -sampling-factor 1x1 -interlace JPEG", 3,
     true},
    {"progressive_grey", "rose:", "-colorspace Gray -quality 60 -interlace JPEG", 1, true},
    {"tiny", "rose:", "-resize 5x3! -quality 90 -sampling-factor 2x2", 3, false},
    {"tall_thin", "rose:", "-resize 2x37! -quality 90 -sampling-factor 2x2", 3, false},
    {"low_quality", "logo:", "-resize 64x64! -quality 5 -sampling-factor 2x2", 3, false},
};

// A failed ASSERT leaves only this function, so the caller's loop goes on with its next case. The
// name also names the temporary files, which a later call with the same name overwrites.
void ExpectMatchesOracle(const std::vector<uint8_t>& bytes, const std::string& name,
                         int components, const DecodeOptions& options = DecodeOptions(),
                         const std::string& djpeg_options = "-dct int") {
  Pnm want;
  ASSERT_TRUE(Djpeg(bytes, name, &want, djpeg_options));
  Decoded got = Decode(bytes, options);
  ASSERT_EQ(got.status, 1);
  ASSERT_EQ(static_cast<int>(got.width), want.width);
  ASSERT_EQ(static_cast<int>(got.height), want.height);
  ASSERT_EQ(got.components, components);
  ASSERT_EQ(want.channels, components);
  Difference diff = Compare(got.pixels, want.samples);
  EXPECT_LE(diff.max, 2) << "mean " << diff.mean;
  // For 157x93 in three channels, 43,803 samples, the differences must add up to less than about
  // 2,190.
  EXPECT_LT(diff.mean, 0.05);
}

TEST(JpegOracle, ImageMagickFilesMatchDjpeg) {
  for (const OracleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MakeJpeg(std::string(c.name) + ".jpg", c.source, c.options, &bytes));
    bool progressive = false;
    // 0xC2 marks a progressive frame. Segments() stops at the first scan header, which comes after
    // the frame header, so the frame is still seen.
    for (const Segment& s : Segments(bytes)) progressive |= s.marker == 0xC2;
    EXPECT_EQ(progressive, c.progressive);
    DecodeOptions options;
    options.fancy = c.fancy;
    ExpectMatchesOracle(bytes, c.name, c.components, options, c.djpeg);
  }
}

}  // namespace

namespace {

using namespace jpegtest;

// The file with its APP14 segment's identifier and transform replaced.
std::vector<uint8_t> WithApp14(const std::vector<uint8_t>& b, const char* id, int transform) {
  // The edit keeps the segment's size, so its length field stays right.
  std::vector<uint8_t> out = b;
  int at = FindSegment(b, 0xEE);
  if (at < 0) return {};
  // The offset points at the 0xFF; two marker bytes and two length bytes come before the
  // identifier, which must have at least five characters.
  for (int i = 0; i < 5; ++i) out[static_cast<size_t>(at) + 4 + i] = static_cast<uint8_t>(id[i]);
  // Byte 11 of the segment body, after the identifier (5 bytes), version (2) and two flag words
  // (4).
  out[static_cast<size_t>(at) + 4 + 11] = static_cast<uint8_t>(transform);
  return out;
}

// ImageMagick's decode of a four-component file as raw CMYK samples.
bool ImageMagickCmyk(const std::vector<uint8_t>& bytes, const std::string& name,
                     std::vector<uint8_t>* samples) {
  std::string in = TempDir() + "/" + name + ".jpg";
  std::string raw = TempDir() + "/" + name + ".cmyk";
  // The cmyk: output is bare samples without a header, so the file can be compared as it is. The
  // && chain reads it only after the conversion succeeded.
  return WriteFile(in, bytes) && Run(Convert() + " " + in + " -depth 8 cmyk:" + raw) == 0 &&
         ReadFile(raw, samples);
}

TEST(JpegOracle, CmykAndYcckThroughTheColourTransformSegment) {
  const std::vector<uint8_t>& made = SampleBytes(Sample::kCmyk);
  ASSERT_GE(FindSegment(made, 0xEE), 0);
  // The compressed data is the same in both rounds; only the transform value changes, and with it
  // the meaning of the first three channels.
  for (int transform : {2, 0}) {
    SCOPED_TRACE(transform);
    // Both copies carry the same transform, but this decoder takes it from a "Tevro" segment and
    // ImageMagick from an "Adobe" one.
    std::vector<uint8_t> ours = WithApp14(made, "Tevro", transform);
    std::vector<uint8_t> theirs = WithApp14(made, "Adobe", transform);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(ours);
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    EXPECT_EQ(h.d.jpeg_color_space, transform ? kJpegColorYcck : kJpegColorCmyk);
    // The default output is CMYK in both rounds, so YCCK input has to be converted on the way out.
    EXPECT_EQ(h.d.out_color_space, kJpegColorCmyk);
    ASSERT_EQ(JpegStartDecompress(&h.d), 1);
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadAllRows(&h.d, &got), 0);
    ASSERT_EQ(h.d.output_components, 4);
    std::vector<uint8_t> want;
    ASSERT_TRUE(ImageMagickCmyk(theirs, "cmyk" + std::to_string(transform), &want));
    // ImageMagick reads Adobe-marked CMYK samples as inverted ink values.
    for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
    Difference diff = Compare(got, want);
    EXPECT_LE(diff.max, 2);
    EXPECT_LT(diff.mean, 0.05);
  }
}

TEST(JpegOracle, RestartIntervalsAndRgbFilesMatchDjpeg) {
  // The interval counts MCUs. At 2x2 sampling an MCU is 16 pixels wide, so a 157-pixel row holds
  // 10 of them, which is the value for restart_row.
  struct Case {
    const char* name;
    Sample sample;
    int restart_interval;  // 0: none
  } cases[] = {
      {"restart_mcu", Sample::kRestart, 1},
      {"restart_row", Sample::kRestartRows, 10},
      {"rgb", Sample::kRgb, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& bytes = SampleBytes(c.sample);
    ASSERT_FALSE(bytes.empty());
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(bytes);
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    EXPECT_EQ(h.d.restart_interval, static_cast<uint32_t>(c.restart_interval));
    // The header was read only to see the interval. SetData() puts the source back at the first
    // byte and the abort resets the decoder, so that DecodeWith() can read the header again.
    h.SetData(bytes);
    JpegAbortDecompress(&h.d);
    Decoded got = DecodeWith(&h);
    ASSERT_EQ(got.status, 1);
    // A restart marker that is missing or out of place would show up as one of these warnings,
    // even if the pixels came out close.
    EXPECT_EQ(h.Warnings(kJpegWarnMustResync), 0);
    EXPECT_EQ(h.Warnings(kJpegWarnExtraneousData), 0);
    Pnm want;
    ASSERT_TRUE(Djpeg(bytes, c.name, &want));
    Difference diff = Compare(got.pixels, want.samples);
    EXPECT_LE(diff.max, 2);
    EXPECT_LT(diff.mean, 0.05);
  }
}

TEST(JpegOracle, TruncatedCopiesMatchDjpeg) {
  for (Sample s : {Sample::kBaseline420, Sample::kRestart, Sample::kBaseline444}) {
    const std::vector<uint8_t>& image = SampleBytes(s);
    for (int part : {1, 2, 3}) {
      // Sample and quarter in one number: 43 is kRestart (4) cut at three quarters.
      SCOPED_TRACE(static_cast<int>(s) * 10 + part);
      std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(image.size() * part / 4));
      Harness h;
      ASSERT_EQ(h.Create(), 0);
      h.SetData(cut);
      Decoded got = DecodeWith(&h);
      // A cut-off file still decodes to the end, because the source supplies an end-of-image
      // marker once the data runs out.
      ASSERT_EQ(got.status, 1);
      // Once, even with restart markers after the cut.
      EXPECT_EQ(h.Warnings(kJpegWarnHitMarker), 1);
      Pnm want;
      ASSERT_TRUE(Djpeg(cut, "cut", &want));
      // The whole picture is compared, so the area after the cut must be filled the way djpeg
      // fills it.
      Difference diff = Compare(got.pixels, want.samples);
      EXPECT_LE(diff.max, 2);
      EXPECT_LT(diff.mean, 0.05);
    }
  }
}

TEST(JpegOracle, GeneratedTablesAreCurrent) {
  std::string cmd = std::string("python3 ") + dv::SourceDir() + "/tools/gen/jpeg_tables.py --check " +
                    dv::BinaryDir() + "/generated/jpeg_tables.h";
  // Run() gives the exit status, or -1 if the command did not exit normally, so a missing python3
  // fails here too.
  EXPECT_EQ(jpegtest::Run(cmd), 0);
}

}  // namespace
