/*
 * Checks the bytes of a built-in movie against the exact layout expected of it, without playing
 * it. One test reads the fixed header fields. The other steps from tag to tag with the shared test
 * reader, checks the bodies of the tags it knows and inflates the picture. The walk takes the data
 * after the header to be uncompressed, which the signature check in the first test establishes.
 */
#include "player/core/movies/broken_swf_movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/runtime/inflate_stream.h"
#include "tests/support/swf_test_util.h"

namespace {

swftest::Bytes MovieBytes() {
  return swftest::Bytes(kBrokenSwfMovie, kBrokenSwfMovie + kBrokenSwfMovieSize);
}

uint32_t U32At(const swftest::Bytes& b, size_t p) {
  return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
}

TEST(BrokenSwfMovie, HeaderDescribesAWholePlainVersion7Movie) {
  const swftest::Bytes b = MovieBytes();
  ASSERT_GT(b.size(), 30u);
  EXPECT_EQ(0, memcmp(b.data(), "FWS", 3));
  EXPECT_EQ(7, b[3]);
  EXPECT_EQ(b.size(), U32At(b, 4));
}

// Walks the tags: the sequence, the metadata title, the grey background, and
// the picture, whose zlib data inflates to 54 x 42 ARGB pixels.
TEST(BrokenSwfMovie, TagsAreTheDocumentedOnes) {
  const swftest::Bytes b = MovieBytes();
  // The frame rectangle starts at byte 8 with a 5-bit field width and four fields of that width,
  // rounded up to whole bytes: a width of 15 gives 65 bits, so 9 bytes.
  const size_t rect_bytes = (5 + 4 * (b[8] >> 3) + 7) / 8;
  size_t pos = 8 + rect_bytes + 4;
  std::vector<uint16_t> codes;
  swftest::TagHeader h;
  while (pos < b.size() && swftest::ReadTagHeader(b, pos, &h)) {
    codes.push_back(h.code);
    const uint8_t* body = b.data() + h.body;
    switch (h.code) {
      case 69:
        EXPECT_EQ(0x10u, U32At(b, h.body));
        break;
      case 77: {
        const std::string text(reinterpret_cast<const char*>(body), h.length);
        EXPECT_NE(std::string::npos, text.find("<dc:title>broken swf</dc:title>"));
        EXPECT_EQ('\0', text.back());
        break;
      }
      case 9:
        EXPECT_EQ(swftest::Bytes({0xCC, 0xCC, 0xCC}), swftest::Bytes(body, body + 3));
        break;
      case 36: {
        ASSERT_GE(h.length, 7u);
        EXPECT_TRUE(h.long_form);
        EXPECT_EQ(1, body[0] | body[1] << 8);
        EXPECT_EQ(5, body[2]);
        EXPECT_EQ(54, body[3] | body[4] << 8);
        EXPECT_EQ(42, body[5] | body[6] << 8);
        // One byte more than the picture needs, so that a stream inflating to too much shows up as
        // a total above 9072.
        std::vector<uint8_t> pixels(54 * 42 * 4 + 1);
        InflateStream z;
        ASSERT_TRUE(z.Init());
        z.SetInput(body + 7);
        z.SetInputLength(h.length - 7);
        z.SetOutput(pixels.data());
        z.SetOutputLength(static_cast<uint32_t>(pixels.size()));
        EXPECT_EQ(Z_STREAM_END, z.Inflate());
        EXPECT_EQ(54u * 42 * 4, z.GetTotalOut());
        break;
      }
      case 2:
        EXPECT_TRUE(h.long_form);
        EXPECT_EQ(2, body[0] | body[1] << 8);
        break;
      case 26:
        EXPECT_EQ(0x06, body[0]);
        EXPECT_EQ(1, body[1] | body[2] << 8);
        EXPECT_EQ(2, body[3] | body[4] << 8);
        break;
    }
    pos = h.body + h.length;
  }
  // Fails when the walk stopped early at an unreadable header, or when the last tag claims bytes
  // past the end.
  EXPECT_EQ(b.size(), pos);
  EXPECT_EQ(std::vector<uint16_t>({69, 77, 9, 36, 2, 26, 1, 0}), codes);
}

}  // namespace
