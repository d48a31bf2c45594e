/*
 * Checks the functions that decide from a file's first bytes whether it is a movie the player can
 * take. The movies come from the SWF builder, and many of the refused ones are a good movie with a
 * few header bytes changed, so that one detail decides the answer. Tables pair such bytes with the
 * expected result. ValidateSwf is tested first without and then with scratch memory, in which it
 * inflates the start of a compressed body; JudgeLevelContent comes last, on whole data and on data
 * that is still arriving.
 */
#include "player/core/movies/movie_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/swf_test_data.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

Bytes PlainMovie(uint8_t version = 6) {
  swftest::Movie m(version);
  m.Background({1, 2, 3});
  m.ShowFrame();
  return m.Finish();
}

int Validate(const Bytes& b, size_t length) {
  ExactBuffer e(b);
  // Without scratch memory a compressed body is not looked into, so a compressed movie is judged
  // here by its header alone.
  return ValidateSwf(e.data(), length, nullptr, 0);
}

TEST(MovieHeader, ValidateSwfCases) {
  struct Case {
    const char* name;
    Bytes bytes;
    long length_delta;  // added to the size given
    int want;
  };
  Bytes plain = PlainMovie();
  Bytes shorter = plain;
  shorter.resize(plain.size() - 1);
  Bytes lower = plain;
  lower[0] = 'f';
  lower[1] = 'w';
  lower[2] = 's';
  // Byte 3 is the version and bytes 4 to 7 are the file length, lowest byte first; the copies
  // below change one of the two.
  Bytes v10 = plain;
  v10[3] = 10;
  Bytes v0 = plain;
  v0[3] = 0;
  Bytes v9 = plain;
  v9[3] = 9;
  swftest::Movie cm(6);
  cm.Compressed().ShowFrame();
  Bytes compressed = cm.Finish();
  Bytes compressed_v10 = compressed;
  compressed_v10[3] = 10;
  // In a compressed movie the length field gives the inflated size, so it cannot be compared with
  // the bytes at hand and has to be plausible by itself: 7 is less than the 8 bytes of the header,
  // 20 is refused as too small, and 0x80 in byte 7 sets the top bit.
  Bytes compressed_short_field = compressed;
  compressed_short_field[4] = 7;
  compressed_short_field[5] = compressed_short_field[6] = compressed_short_field[7] = 0;
  Bytes compressed_20 = compressed;
  compressed_20[4] = 20;
  compressed_20[5] = compressed_20[6] = compressed_20[7] = 0;
  Bytes negative_field = compressed;
  negative_field[7] = 0x80;
  swftest::Movie fast(6);
  // The rate is 8.8 fixed point: 0x7801 is 120 + 1/256, the first value above the limit of 120
  // frames a second.
  fast.SetFrameRate88(0x7801).ShowFrame();
  swftest::Movie tiny(6);
  tiny.SetFrameSize({0, 0, 0, 0}).NoEnd();
  Bytes tiny_bytes = tiny.Finish();  // 8 + 1 + 4 = 13 bytes
  const Case cases[] = {
      {"plain movie", plain, 0, 1},
      {"version 9", v9, 0, 1},
      {"one byte shorter than its length field", shorter, 0, 0},
      {"one byte more than its length field", plain, -0, 1},
      {"lower-case signature", lower, 0, 0},
      {"version byte 10", v10, 0, 0},
      {"version byte 0", v0, 0, 0},
      {"frame rate 0x7801", fast.Finish(), 0, 0},
      {"compressed, no scratch", compressed, 0, 1},
      {"compressed, version 10", compressed_v10, 0, 0},
      {"compressed, length field 7", compressed_short_field, 0, 0},
      {"compressed, length field 20", compressed_20, 0, 0},
      {"compressed, length field above 2^31", negative_field, 0, 0},
      {"whole movie of 13 bytes", tiny_bytes, 0, 0},
      {"seven bytes", Bytes(plain.begin(), plain.begin() + 7), 0, 0},
      {"not a movie", Bytes(40, 'x'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Validate(c.bytes, c.bytes.size() + c.length_delta));
  }
  EXPECT_EQ(0, ValidateSwf(nullptr, 100, nullptr, 0));
}

Bytes HeaderAfterSignature(uint16_t rate, uint16_t count) {
  swftest::Writer w;
  w.Append(swftest::EncodeRect(swftest::PixelRect(550, 400)));
  w.U16(rate).U16(count);
  return w.Take();
}

TEST(MovieHeader, CheckMovieHeaderLimits) {
  // The rate may run from 2 to 0x7800, that is from 2/256 to 120 frames a second, and both ends
  // are tested with their outer neighbours. The frame count may be 1 to 65535, the most its 16
  // bits hold.
  struct Case {
    uint16_t rate;
    uint16_t count;
    bool want;
  } cases[] = {
      {0x7800, 1, true}, {0x7801, 1, false}, {1, 1, false},  {2, 1, true},
      {0x0C00, 0, false}, {0x0C00, 65535, true}, {0, 5, false}, {0xFFFF, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " count " << c.count);
    ExactBuffer e(HeaderAfterSignature(c.rate, c.count));
    EXPECT_EQ(c.want, CheckMovieHeader(e.data(), e.size()));
  }
}

// A rectangle that claims 31-bit fields runs past a short buffer: the check
// reads nothing beyond it and refuses the header.
TEST(MovieHeader, CheckMovieHeaderStaysInsideTheBuffer) {
  // The first five bits are ones, so four fields of 31 bits follow: 5 + 124 is 129 bits, or 17
  // bytes, and 5 are there.
  ExactBuffer e(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_FALSE(CheckMovieHeader(e.data(), e.size()));
  // The length field says 21, the size given, so the length is no ground for refusal; the
  // rectangle would need bytes 8 to 24.
  Bytes whole = {'F', 'W', 'S', 6, 21, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, Validate(whole, whole.size()));
}

TEST(MovieHeader, PrefixTests) {
  // At most one of the three answers is true. Letter case does not matter, and fewer than 4 bytes
  // ("CW", "abc") give false for all three, so a false may just mean that too little has come.
  struct Case {
    const char* text;
    bool compressed, swf_or_xml, plain;
  } cases[] = {
      {"CWS\x06", true, false, false}, {"cws\x06", true, false, false},
      {"FWS\x06", false, true, false}, {"fWs\x06", false, true, false},
      {"<?xml", false, true, false},   {"GIF89a", false, false, true},
      {"\xFF\xD8\xFF\xE0", false, false, true}, {"CW", false, false, false},
      {"abc", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExactBuffer e(Bytes(c.text, c.text + strlen(c.text)));
    EXPECT_EQ(c.compressed, IsCompressedSwf(e.data(), e.size()));
    EXPECT_EQ(c.swf_or_xml, IsSwfOrXml(e.data(), e.size()));
    EXPECT_EQ(c.plain, IsPlainData(e.data(), e.size()));
  }
  EXPECT_FALSE(IsPlainData(nullptr, 10));
}

TEST(MovieHeader, VersionByte) {
  ExactBuffer e(PlainMovie(7));
  EXPECT_EQ(7, GetSwfVersionByte(e.data(), e.size()));
  // The version is the fourth byte, so 3 bytes do not hold it and 0 comes back.
  EXPECT_EQ(0, GetSwfVersionByte(e.data(), 3));
  // GetSwfFileLength takes no size: its caller must have the first 8 bytes.
  EXPECT_EQ(static_cast<uint32_t>(e.size()), GetSwfFileLength(e.data()));
}

TEST(MovieHeader, ScriptVersionFromFileAttributes) {
  struct Case {
    const char* name;
    bool attributes;
    uint32_t flags;
    int want;
  } cases[] = {
      {"ActionScript 3 bit", true, swftest::kAttrActionScript3, 3},
      {"with other bits", true, swftest::kAttrActionScript3 | swftest::kAttrUseNetwork, 3},
      {"network bit only", true, swftest::kAttrUseNetwork, 2},
      {"no FileAttributes", false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie m(9);
    if (c.attributes) m.FileAttributes(c.flags);
    m.Background({0, 0, 0});
    m.ShowFrame();
    ExactBuffer e(m.Finish());
    EXPECT_EQ(c.want, GetScriptVersion(e.data(), e.size()));
    // The first tag must be whole within the bytes given.
    EXPECT_EQ(2, GetScriptVersion(e.data(), 8 + 4 + 4 + 3));
    // 0xEE is a value no case expects, so the check below also shows that PeekFirstTag writes the
    // flags, as 0 when the first tag is not FileAttributes (69) but the background colour (9).
    uint8_t flags = 0xEE;
    EXPECT_EQ(c.attributes ? 69 : 9, PeekFirstTag(e.data(), e.size(), &flags));
    EXPECT_EQ(c.attributes ? (c.flags & 0xFF) : 0, flags);
  }
}

TEST(MovieHeader, PeekFirstTagOfCutData) {
  ExactBuffer e(PlainMovie());
  uint8_t flags;
  EXPECT_EQ(-1, PeekFirstTag(e.data(), 4, &flags));
  // Header and rectangle present, the tag header not yet.
  EXPECT_GT(0, PeekFirstTag(e.data(), 14, &flags));
}

}  // namespace

namespace {

Bytes CompressedMovie(uint16_t rate88, bool small = false) {
  swftest::Movie m(8);
  m.Compressed().SetFrameRate88(rate88);
  // The small movie has a frame and no other content, so that its body inflates to fewer than 30
  // bytes.
  if (!small) {
    m.Background({10, 20, 30});
    m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 1000, {255, 0, 0}));
    m.PlaceObject2(1, 1);
  }
  m.ShowFrame();
  return m.Finish();
}

TEST(MovieHeader, ValidateCompressedBodyInScratch) {
  std::vector<uint8_t> scratch(65535);
  struct Case {
    const char* name;
    Bytes bytes;
    size_t scratch;
    int want;
  };
  Bytes corrupt = CompressedMovie(0x0C00);
  corrupt[8] ^= 0xFF;  // the zlib header
  // ValidateSwf answers 1 for a movie, 0 for data it refuses and -1 when the scratch memory is too
  // small to inflate in, which says nothing about the movie. The rate lies inside the compressed
  // body: 0x7801 is refused with scratch and passes without it.
  const Case cases[] = {
      {"compressed movie", CompressedMovie(0x0C00), scratch.size(), 1},
      {"frame rate 0x7801 inside", CompressedMovie(0x7801), scratch.size(), 0},
      {"body inflates to fewer than 30 bytes", CompressedMovie(0x0C00, true), scratch.size(), 0},
      {"corrupt zlib data", corrupt, scratch.size(), 0},
      {"scratch too small for a pool", CompressedMovie(0x0C00), 100, -1},
      {"no scratch", CompressedMovie(0x7801), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer e(c.bytes);
    EXPECT_EQ(c.want, ValidateSwf(e.data(), e.size(), c.scratch ? scratch.data() : nullptr,
                                  c.scratch));
  }
  // Only the start of the body is needed: a cut compressed movie validates.
  const Bytes whole = CompressedMovie(0x0C00);
  ExactBuffer cut(Bytes(whole.begin(), whole.end() - 6));
  EXPECT_EQ(1, ValidateSwf(cut.data(), cut.size(), scratch.data(), scratch.size()));
}

}  // namespace

namespace {

// A literal converted to a string ends at its first zero byte, so the GIF texts below give 7
// bytes.
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Script3Movie(bool compressed, uint32_t flags = swftest::kAttrActionScript3) {
  swftest::Movie m(9);
  m.Compressed(compressed);
  // FileAttributes has to be the first tag, since the flags are looked for there.
  m.FileAttributes(flags);
  m.Background({0, 0, 0});
  m.ShowFrame();
  return m.Finish();
}

const char* Name(LevelContent verdict) {
  switch (verdict) {
    case LevelContent::kUndecided: return "undecided";
    case LevelContent::kMovie: return "movie";
    case LevelContent::kPicture: return "picture";
    case LevelContent::kScript3Movie: return "ActionScript 3 movie";
    case LevelContent::kNothing: return "nothing";
  }
  return "?";
}

std::string Judge(const Bytes& bytes, size_t length, bool whole) {
  ExactBuffer e(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)));
  return Name(JudgeLevelContent(e.data(), length, whole));
}

}  // namespace

// What a level-0 load's first bytes show: movies the player takes (plain or
// compressed, in the letters' case the load's sniffing allows), pictures
// by their signatures, and everything else as nothing, also a movie header
// the player refuses at once. Too few bytes wait, unless the load ended.
TEST(MovieHeader, JudgeLevelContentCases) {
  Bytes plain = PlainMovie();
  Bytes lower = plain;
  lower[0] = 'f';
  lower[1] = 'w';
  lower[2] = 's';
  Bytes v10 = plain;
  v10[3] = 10;
  Bytes v0 = plain;
  v0[3] = 0;
  Bytes length20 = plain;
  length20[4] = 20;
  length20[5] = length20[6] = length20[7] = 0;
  Bytes huge = plain;
  huge[7] = 0x20;  // 512 MB
  Bytes no_frames = PlainMovie();
  // The top five bits of byte 8 give the width n of the rectangle's four fields, and 5 + 4n bits
  // are rounded up to bytes: n = 15 makes 65 bits, or 9 bytes. The rate takes the next two bytes
  // and the frame count the two after, which are set to 0.
  const size_t rect = (5 + 4 * (no_frames[8] >> 3) + 7) / 8;
  no_frames[8 + rect + 2] = no_frames[8 + rect + 3] = 0;
  swftest::Movie cm(8);
  cm.Compressed().Background({1, 2, 3}).ShowFrame();
  const Bytes compressed = cm.Finish();
  Bytes bad_deflate = compressed;
  for (size_t i = 8; i < bad_deflate.size(); ++i) bad_deflate[i] = 0xFF;
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  struct Case {
    const char* name;
    Bytes bytes;
    long length;  // bytes given; -1 for all
    bool whole;
    const char* want;
  };
  // The plain movie, of version 6, is decided once the last byte of its frame count is there, at 8
  // + rect + 4; with one byte fewer it is undecided. The version 9 movie waits longer, for the
  // flags of its first tag. Small letters pass here, though ValidateSwf refuses them.
  const Case cases[] = {
      {"a plain movie", plain, -1, true, "movie"},
      {"its header alone", plain, 8, false, "undecided"},
      {"its frame header", plain, static_cast<long>(8 + rect + 4), false, "movie"},
      {"its frame header cut", plain, static_cast<long>(8 + rect + 3), false, "undecided"},
      {"its header alone, ended", plain, 8, true, "nothing"},
      {"in small letters", lower, -1, true, "movie"},
      {"SWF 10", v10, -1, true, "nothing"},
      {"SWF 0", v0, -1, true, "nothing"},
      {"a file length of 20", length20, -1, true, "nothing"},
      {"a file length past the largest movie", huge, -1, true, "nothing"},
      {"a frame count of 0", no_frames, -1, true, "nothing"},
      {"a compressed movie", compressed, -1, true, "movie"},
      {"its header and the deflate header", compressed, 10, false, "undecided"},
      {"data that does not inflate", bad_deflate, -1, false, "nothing"},
      {"ActionScript 3", Script3Movie(false), -1, true, "ActionScript 3 movie"},
      {"ActionScript 3, compressed", Script3Movie(true), -1, true, "ActionScript 3 movie"},
      {"SWF 9 without ActionScript 3", Script3Movie(false, swftest::kAttrUseNetwork), -1, true, "movie"},
      {"ActionScript 3 before its flags came", Script3Movie(false), static_cast<long>(8 + rect + 4 + 2), false,
       "undecided"},
      {"a JPEG", jpeg, -1, false, "picture"},
      {"a JPEG's first two bytes", jpeg, 2, false, "undecided"},
      {"a JPEG's marker without another", Bytes{0xFF, 0xD8, 0x00, 0x01}, -1, false, "nothing"},
      {"a PNG", png, -1, false, "picture"},
      {"a PNG's first 3 bytes", png, 3, false, "undecided"},
      {"a GIF 89a", AsBytes("GIF89a\x10\x00"), -1, false, "picture"},
      {"a GIF 87a", AsBytes("GIF87a\x10\x00"), -1, false, "picture"},
      {"GIF of no known variety", AsBytes("GIF90a\x10\x00"), -1, false, "nothing"},
      {"an HTML page", AsBytes("<!DOCTYPE html><html><body>Log in</body></html>"), -1, false, "nothing"},
      {"an XML text", AsBytes("<?xml version=\"1.0\"?><a/>"), -1, false, "nothing"},
      {"a ZIP archive", AsBytes("PK\x03\x04"), -1, false, "nothing"},
      {"\"FW\"", AsBytes("FW"), -1, false, "undecided"},
      {"\"FW\", ended", AsBytes("FW"), -1, true, "nothing"},
      {"nothing at all, ended", Bytes{}, -1, true, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t length = c.length < 0 ? c.bytes.size() : static_cast<size_t>(c.length);
    EXPECT_EQ(Judge(c.bytes, length, c.whole), c.want);
  }
}

// The verdict never waits past the bytes it looks at: 512 bytes that have
// not shown a movie's frame header are nothing, and every prefix of a
// movie is undecided or decided as the whole is.
TEST(MovieHeader, JudgeLevelContentDecidesWithinItsBytes) {
  Bytes long_start = AsBytes("CWS");
  long_start.push_back(8);
  // The length field reads 0x1000, or 4096, so the length gives no ground to refuse.
  for (const uint8_t b : {0x00, 0x10, 0x00, 0x00}) long_start.push_back(b);
  // A zlib header, then empty stored blocks: a valid stream that gives no
  // byte of the frame header for as long as it goes on.
  long_start.push_back(0x78);
  long_start.push_back(0x01);
  // Five bytes make one block: a type byte of 0, a length of 0 and its complement 0xFFFF. From 10
  // bytes the loop reaches 700, past the 512 that are looked at.
  while (long_start.size() < 700) {
    for (const uint8_t b : {0x00, 0x00, 0x00, 0xFF, 0xFF}) long_start.push_back(b);
  }
  EXPECT_EQ(Judge(long_start, 300, false), "undecided");
  // One byte short of the limit, more data could still bring the header, so the verdict waits; at
  // the limit it is final even though the load goes on.
  EXPECT_EQ(Judge(long_start, kLevelContentBytes - 1, false), "undecided");
  EXPECT_EQ(Judge(long_start, kLevelContentBytes, false), "nothing");
  EXPECT_EQ(Judge(long_start, long_start.size(), false), "nothing");
  for (const Bytes& movie : {PlainMovie(), Script3Movie(true)}) {
    const std::string whole = Judge(movie, movie.size(), true);
    for (size_t n = 0; n < movie.size(); ++n) {
      // A prefix judged as nothing would end a good load early, and the compressed ActionScript 3
      // movie must not pass as a plain movie before its flags are inflated.
      const std::string verdict = Judge(movie, n, false);
      EXPECT_TRUE(verdict == "undecided" || verdict == whole) << n << " " << verdict;
    }
  }
}
