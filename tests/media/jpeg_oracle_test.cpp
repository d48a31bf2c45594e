// Files made at test time by ImageMagick and cjpeg decode within a small
// per-channel tolerance of djpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include "tests/media/jpeg_test_support.h"

namespace {

using namespace jpegtest;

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
  if (getenv("JPEG_SHOW_DIFF")) printf("%s max %d mean %f\n", name.c_str(), diff.max, diff.mean);
  EXPECT_LT(diff.mean, 0.05);
}

TEST(JpegOracle, ImageMagickFilesMatchDjpeg) {
  for (const OracleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MakeJpeg(std::string(c.name) + ".jpg", c.source, c.options, &bytes));
    bool progressive = false;
    for (const Segment& s : Segments(bytes)) progressive |= s.marker == 0xC2;
    EXPECT_EQ(progressive, c.progressive);
    DecodeOptions options;
    options.fancy = c.fancy;
    ExpectMatchesOracle(bytes, c.name, c.components, options, c.djpeg);
  }
}

}  // namespace
