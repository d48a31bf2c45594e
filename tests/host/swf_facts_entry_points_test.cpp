// The entry points a host uses on SWF data without a player: validation,
// the header's facts and the metadata text, on movies built by the SWF
// writer and on data cut short or made up. Each input lies in a block of
// exactly its bytes, so that a read past the end is caught by the
// sanitizers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/host/entry_points.h"
#include "tests/support/counting_host_memory.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// The scratch area a host gives.
constexpr uint32_t kScratch = 65535;

// A heap block of exactly the bytes.
class ExactBlock {
 public:
  // Empty input still gets one allocated byte, while size() goes on reporting 0.
  explicit ExactBlock(const Bytes& bytes)
      : block_(new uint8_t[bytes.empty() ? 1 : bytes.size()]), size_(bytes.size()) {
    if (!bytes.empty()) memcpy(block_.get(), bytes.data(), bytes.size());
  }
  const uint8_t* data() const { return block_.get(); }
  uint32_t size() const { return static_cast<uint32_t>(size_); }

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t size_;
};

// The 320 by 240 pixels are stored as 6400 by 4800 twips, 20 to a pixel. Uncompressed, the facts
// end at byte 20: 8 of header, 8 of rectangle, 2 of rate and 2 of frame count. The cut cases below
// rely on this layout.
Bytes ThreeFrames(int version, bool compressed) {
  swftest::Movie m(version);
  m.SetFrameSize(swftest::PixelRect(320, 240));
  if (compressed) m.Compressed();
  // Enough tags for a compressed body to inflate to more than 30 bytes.
  m.Background({10, 20, 30}).FrameLabel("the first of three frames");
  m.ShowFrame().ShowFrame().ShowFrame();
  return m.Finish();
}

// The length declared in the header is not adjusted, so a cut movie claims more bytes than it has.
// An n above the size would append zeros instead.
Bytes Cut(Bytes bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// The version byte follows the three signature bytes, so the input needs at least four bytes.
Bytes WithVersion(Bytes bytes, uint8_t version) {
  bytes[3] = version;
  return bytes;
}

class SwfFacts : public ::testing::Test {
 protected:
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kScratch);
};

// The scratch area is judged before the data. Null data with a good area gives 0 in the tests
// below, yet here it gives -1 just as the valid movie does. The limit lies at 61440 bytes: 61439
// is refused and 61440 accepted.
TEST_F(SwfFacts, TooSmallAScratchAreaRefusesWhateverTheData) {
  const ExactBlock movie(ThreeFrames(6, false));
  for (const uint8_t* data : {movie.data(), static_cast<const uint8_t*>(nullptr)}) {
    EI_SWFInfo info = {};
    EXPECT_EQ(-1, EI_ValidateSWF(data, movie.size(), scratch.data(), 61439));
    EXPECT_EQ(-1, EI_ValidateSWF(data, movie.size(), nullptr, kScratch));
    EXPECT_EQ(-1, EI_GetSWFInfo(data, movie.size(), scratch.data(), 61439, &info));
    EXPECT_EQ(-1, EI_GetSWFInfo(data, movie.size(), nullptr, kScratch, &info));
    // The record was zeroed above, and a stored version would have been 6, so 0 shows the refusal
    // came before any write.
    EXPECT_EQ(0, info.version) << "nothing written";
  }
  EXPECT_EQ(1, EI_ValidateSWF(movie.data(), movie.size(), scratch.data(), 61440));
}

TEST_F(SwfFacts, Validation) {
  const Bytes plain = ThreeFrames(6, false);
  const Bytes compressed = ThreeFrames(8, true);
  swftest::Movie no_frames(6);
  // The header now declares no frames, which is enough for validation to refuse the movie.
  no_frames.SetFrameCount(0);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t want;
  } cases[] = {
      {"plain", plain, 1},
      {"compressed", compressed, 1},
      {"version 10", WithVersion(plain, 10), 0},
      {"version 0", WithVersion(plain, 0), 0},
      {"one byte short of its length", Cut(plain, plain.size() - 1), 0},
      {"no frames", no_frames.Finish(), 0},
      {"compressed, body cut to 4 bytes", Cut(compressed, 12), 0},
      {"not a movie", Bytes{'N', 'O', 'T', 6, 40, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactBlock data(c.bytes);
    EXPECT_EQ(c.want, EI_ValidateSWF(data.data(), data.size(), scratch.data(), kScratch));
  }
  // Missing data counts as a bad movie, 0, and not as a bad call, -1, because the scratch area is
  // large enough.
  EXPECT_EQ(0, EI_ValidateSWF(nullptr, 100, scratch.data(), kScratch));
}

TEST_F(SwfFacts, HeaderFacts) {
  const Bytes plain = ThreeFrames(6, false);
  const Bytes compressed = ThreeFrames(8, true);
  swftest::Movie short_length(6);
  // The declared length must exceed the 20 bytes the facts take: 20 is refused and 21 accepted.
  // The bytes given are judged separately, so a movie cut to 20 bytes that declares more still
  // passes here, though validation refuses even one missing byte.
  short_length.SetFileLength(20).ShowFrame();
  swftest::Movie shortest_length(6);
  shortest_length.SetFileLength(21).ShowFrame();
  // A compressed body that inflates to fewer than 30 bytes.
  swftest::Movie small(7);
  // An empty rectangle and no End tag keep the inflated body under the limit.
  small.SetFrameSize(swftest::Rect{}).Compressed().NoEnd();
  // Only the signature says compressed.
  Bytes not_zlib = WithVersion(Cut(plain, 60), 8);
  // Version 8 is one that the properly compressed case passes with, so the refusal comes from the
  // body, which does not inflate.
  not_zlib[0] = 'C';
  // No case uses this value as its version, so finding it afterwards means the field was not
  // written. Zero could not serve, since one case stores version 0.
  constexpr uint8_t kUntouched = 0xAA;
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t want;
    uint8_t version;  // what the record holds afterwards
    // Compared only where want is 1; the zeros in the refused cases are not checked.
    uint16_t frames;
  } cases[] = {
      {"plain", plain, 1, 6, 3},
      {"compressed", compressed, 1, 8, 3},
      {"version 10 is stored, then refused", WithVersion(plain, 10), 0, 10, 0},
      {"version 0 is stored, then refused", WithVersion(plain, 0), 0, 0, 0},
      {"declared length 20", short_length.Finish(), 0, 6, 0},
      {"declared length 21", shortest_length.Finish(), 1, 6, 1},
      {"seven bytes", Cut(plain, 7), 0, kUntouched, 0},
      {"another signature", Bytes{'F', 'W', 'X', 6, 40, 0, 0, 0, 0, 0}, 0, kUntouched, 0},
      {"lower-case signature", Bytes{'f', 'w', 's', 6, 40, 0, 0, 0, 0, 0}, 0, kUntouched, 0},
      // The facts (an 8-byte rectangle, rate and count) must lie within the
      // bytes given.
      {"header only", Cut(plain, 8), 0, 6, 0},
      {"cut inside the frame rectangle", Cut(plain, 11), 0, 6, 0},
      {"cut inside the frame count", Cut(plain, 19), 0, 6, 0},
      {"facts and nothing more", Cut(plain, 20), 1, 6, 3},
      {"compressed, cut to its header", Cut(compressed, 8), 0, 8, 0},
      {"compressed, not zlib data", not_zlib, 0, 8, 0},
      {"inflates to 29 bytes or fewer", small.Finish(), 0, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactBlock data(c.bytes);
    EI_SWFInfo info;
    // Refilled for each case, so that nothing left by the previous one can pass for a result.
    memset(&info, kUntouched, sizeof info);
    EXPECT_EQ(c.want, EI_GetSWFInfo(data.data(), data.size(), scratch.data(), kScratch, &info));
    // Checked for refused movies too: the version is stored once the signature has been accepted,
    // before the later checks can fail. With seven bytes or a wrong signature it stays untouched.
    EXPECT_EQ(c.version, info.version);
    EXPECT_EQ(kUntouched, info.reserved) << "never written";
    // After a refusal the remaining fields carry no promise, so they are not compared.
    if (c.want != 1) continue;
    EXPECT_EQ(0, info.xmin);
    EXPECT_EQ(6400, info.xmax);
    EXPECT_EQ(0, info.ymin);
    EXPECT_EQ(4800, info.ymax);
    EXPECT_EQ(c.frames, info.frame_count);
  }
  EI_SWFInfo info = {};
  EXPECT_EQ(0, EI_GetSWFInfo(nullptr, 100, scratch.data(), kScratch, &info));
  // A null record gives 0, like null data, while a bad scratch area gives -1.
  EXPECT_EQ(0, EI_GetSWFInfo(plain.data(), static_cast<uint32_t>(plain.size()), scratch.data(),
                             kScratch, nullptr));
}

// ---- Metadata ----

Bytes MovieWithMetadata(const std::string& text, bool compressed, uint32_t attributes) {
  swftest::Movie m(8);
  if (compressed) m.Compressed();
  // With attributes of 0 the tag is left out altogether, which is a different case from a tag
  // whose metadata bit is clear. The tag goes before the metadata, and both cases make the reader
  // find no text.
  if (attributes) m.FileAttributes(attributes);
  m.Metadata(text);
  m.ShowFrame();
  return m.Finish();
}

TEST_F(SwfFacts, MetadataOfPlainAndCompressedMovies) {
  // The text has 45 characters, so a successful call reports a length of 46 with the NUL.
  const std::string text = "<rdf:RDF><dc:title>Clock</dc:title></rdf:RDF>";
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t want;
  } cases[] = {
      {"plain", MovieWithMetadata(text, false, 0x10), 1},
      {"compressed", MovieWithMetadata(text, true, 0x10), 1},
      {"without FileAttributes", MovieWithMetadata(text, false, 0), 0},
      {"without the metadata bit", MovieWithMetadata(text, false, 0x08), 0},
      {"compressed, without FileAttributes", MovieWithMetadata(text, true, 0), 0},
      {"cut by one byte", Cut(MovieWithMetadata(text, false, 0x10), 60), 0},
      {"too short", Bytes{'F', 'W', 'S', 8, 32, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactBlock data(c.bytes);
    CountingHostMemory memory;
    // The text and length start with junk, so the null and 0 expected after a failure prove that
    // the call clears them. The pointer value 1 is only a marker and must not be read.
    EI_SWFMetadata record = {reinterpret_cast<char*>(1), 99, &memory.callbacks};
    EXPECT_EQ(c.want, EI_GetSWFMetadata(data.data(), data.size(), &record));
    if (c.want == 1) {
      ASSERT_NE(nullptr, record.text);
      EXPECT_EQ(text, record.text);
      // The tag's body: the text and its own NUL.
      EXPECT_EQ(text.size() + 1, record.length);
      // For the compressed movie this also shows that the temporary blocks used to inflate it have
      // gone back.
      EXPECT_EQ(1, memory.live) << "only the text stays, and it is the host's";
      memory.Free(&memory, record.text);
    } else {
      EXPECT_EQ(nullptr, record.text);
      EXPECT_EQ(0u, record.length);
      EXPECT_EQ(0, memory.live);
    }
  }
}

TEST_F(SwfFacts, MetadataNeedsTheHostsMemory) {
  const ExactBlock plain(MovieWithMetadata("<m/>", false, 0x10));
  const ExactBlock compressed(MovieWithMetadata("<m/>", true, 0x10));
  EI_SWFMetadata record = {nullptr, 0, nullptr};
  // The movie itself is good, so -1 here speaks of the call: without an allocator there is nowhere
  // to put the text.
  EXPECT_EQ(-1, EI_GetSWFMetadata(plain.data(), plain.size(), &record)) << "no allocator";
  EXPECT_EQ(-1, EI_GetSWFMetadata(plain.data(), plain.size(), nullptr)) << "no record";
  // Without free, temporaries could not go back: a compressed movie gives
  // none, a plain one needs no temporaries.
  CountingHostMemory memory;
  // The allocating callback stays in place, so the missing free alone decides the two results
  // below. The compressed movie is refused with nothing left allocated, and the plain one succeeds
  // with the same record.
  memory.callbacks.free = nullptr;
  record.allocator = &memory.callbacks;
  EXPECT_EQ(-1, EI_GetSWFMetadata(compressed.data(), compressed.size(), &record));
  EXPECT_EQ(0, memory.live);
  EXPECT_EQ(1, EI_GetSWFMetadata(plain.data(), plain.size(), &record));
  EXPECT_STREQ("<m/>", record.text);
  // The free callback is null by now, so the block is given back by calling the static function
  // directly.
  CountingHostMemory::Free(&memory, record.text);
}

}  // namespace
