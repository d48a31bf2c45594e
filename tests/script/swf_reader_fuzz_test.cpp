// Random, mutated and truncated tag streams through the reader. Every buffer
// is a heap block of exactly its bytes, so under the address sanitizer any
// read outside it fails the test.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "player/display/color_records.h"
#include "player/display/cx_form.h"
#include "player/display/raster_color.h"
#include "player/media/sound_info.h"
#include "player/script/swf_reader.h"
#include "tests/core/swf_test_data.h"
#include "tests/support/test_allocator.h"

namespace {

// Reads a tag body with readers chosen by the tag code, as body parsers
// would, so that every reader meets damaged data.
void ParseBody(SwfReader& r, int code, TestAllocator* alloc, std::mt19937& rng) {
  for (int step = 0; step < 6 && r.Position() < r.tag_end(); ++step) {
    switch ((code + step) % 14) {
      case 0: {
        IntRect rect;
        r.ReadRect(&rect);
        break;
      }
      case 1: {
        FixedMatrix m;
        r.ReadMatrix(&m);
        break;
      }
      case 2: {
        CxForm cx;
        ReadColorTransform(&r, &cx, rng() & 1);
        break;
      }
      case 3: {
        RasterColor c;
        ReadColor(&r, &c, rng() & 1);
        r.ReadRGBA(rng() & 1);
        break;
      }
      case 4: {
        SoundInfo info;
        info.Clear();
        ReadSoundInfo(&r, (rng() & 1) ? &info : nullptr);
        EXPECT_LE(info.envelope_count, kMaxEnvelopePoints);
        break;
      }
      case 5: {
        char* s = r.DupString(alloc);
        if (s) alloc->Free(s);
        break;
      }
      case 6: {
        char* s = r.DupStringUnchecked(alloc);
        if (s) alloc->Free(s);
        break;
      }
      case 7: {
        const char* s = r.ReadStringInPlace();
        ASSERT_NE(s, nullptr);
        volatile size_t n = strlen(s);  // the string must be readable whole
        (void)n;
        break;
      }
      case 8:
        r.ReadStringChecked();
        r.SkipStringChecked();
        r.SkipString();
        break;
      case 9:
        for (int i = 0; i < 5; ++i) r.ReadSBits(static_cast<int>(rng() % 37) - 2);
        r.ReadBit();
        r.ByteAlign();
        break;
      case 10: {
        uint8_t out[100];
        int32_t n = static_cast<int32_t>(rng() % 100) - 10;
        int32_t got = r.ReadBytes(out, n);
        EXPECT_LE(got, n < 0 ? 0 : n);
        break;
      }
      case 11:
        r.ReadU8();
        r.ReadU16();
        r.ReadU32();
        break;
      case 12: {
        uint32_t word;
        int32_t length;
        r.ReadTagHeader(&word, &length);
        break;
      }
      case 13:
        r.Skip(static_cast<int32_t>(rng() % 40));
        break;
    }
  }
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> bytes;
  bytes.reserve(n);
  while (bytes.size() < n) bytes.push_back(static_cast<uint8_t>(rng()));
  return bytes;
}

struct Outcome {
  int tags = 0;
  int reports = 0;
};

// The tag loop of a dispatcher: take a tag, parse it, check the position
// against the limits, move to the tag's end.
Outcome Dispatch(const ExactBuffer& buf, int32_t offset, int32_t available, bool loading, uint32_t seed) {
  std::mt19937 rng(seed);
  CountingOwner owner;
  owner.awaiting = loading;
  TestAllocator alloc;
  SwfReader r;
  r.Attach(&owner, buf.data() + offset, 0, 8, buf.size() - offset, offset);
  Outcome out;
  for (int guard = 0; guard < 100000; ++guard) {
    int code = r.NextTag(available - offset);
    if (code < 0) break;
    ++out.tags;
    EXPECT_LE(r.tag_end(), available - offset);
    EXPECT_LE(r.tag_end(), buf.size() - offset);
    EXPECT_GE(r.tag_end(), r.Position());
    EXPECT_GE(r.Position() - r.tag_start(), 2);
    if (code == 0 && (rng() & 3) == 0) break;  // an End tag
    ParseBody(r, code, &alloc, rng);
    if (!r.IsInsideLimits()) break;
    r.Seek(r.tag_end());
  }
  EXPECT_EQ(alloc.live, 0);
  out.reports = owner.reports;
  return out;
}

// A stream of plausible tags: records, strings, sound infos and noise, some
// with long headers.
std::vector<uint8_t> TagStream(std::mt19937& rng) {
  SwfBytes w;
  int count = static_cast<int>(rng() % 12);
  for (int i = 0; i < count; ++i) {
    SwfBytes body;
    switch (rng() % 5) {
      case 0:
        body.Bits(20, 5).SBits(static_cast<int32_t>(rng() % 100000) - 50000, 20).SBits(5, 20).SBits(-7, 20).SBits(9, 20);
        break;
      case 1:
        body.Bits(1, 1).Bits(18, 5).SBits(0x10000, 18).SBits(-0x10000, 18).Bits(0, 1).Bits(10, 5).SBits(3, 10).SBits(4, 10);
        break;
      case 2:
        body.U8(0x0f).U32(rng()).U32(rng()).U16(rng()).U8(rng() % 12);
        for (int p = 0; p < 12; ++p) body.U32(rng()).U16(rng()).U16(rng());
        break;
      case 3:
        body.Str("name").Str("").U16(rng());
        break;
      default:
        for (int b = static_cast<int>(rng() % 40); b > 0; --b) body.U8(rng());
        break;
    }
    std::vector<uint8_t> bytes = body.bytes();
    // Some bodies lose their tail: the header then claims more than follows.
    if (!bytes.empty() && rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    uint32_t length = static_cast<uint32_t>(body.size());
    w.TagHeader(static_cast<int>(rng() % 100), length, rng() % 3 == 0).Raw(bytes);
  }
  w.TagHeader(0, 0);
  return w.bytes();
}

TEST(SwfReaderFuzz, RandomBytes) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes = RandomBytes(rng, rng() % 300);
    ExactBuffer buf(bytes);
    int32_t offset = buf.size() ? static_cast<int32_t>(rng() % (buf.size() + 1)) : 0;
    Dispatch(buf, offset, buf.size(), rng() & 1, rng());
    if (HasFailure()) FAIL() << "case " << i;
  }
}

TEST(SwfReaderFuzz, TruncatedTagStreams) {
  std::mt19937 rng(12);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes = TagStream(rng);
    bytes.resize(rng() % (bytes.size() + 1));
    ExactBuffer buf(bytes);
    // Data still arriving: the cut is never reported.
    uint32_t seed = rng();
    Outcome loading = Dispatch(buf, 0, buf.size(), true, seed);
    Outcome done = Dispatch(buf, 0, buf.size(), false, seed);
    // A claimed available count beyond the buffer changes nothing.
    Outcome beyond = Dispatch(buf, 0, 0x1fffffff, false, seed);
    EXPECT_EQ(beyond.tags, done.tags);
    EXPECT_EQ(beyond.reports, done.reports);
    // While data is still arriving a cut tag is waited for, not reported,
    // and the same tags come out before it.
    EXPECT_EQ(loading.tags, done.tags);
    EXPECT_LE(loading.reports, done.reports);
    if (HasFailure()) FAIL() << "case " << i;
  }
}

TEST(SwfReaderFuzz, MutatedTagStreams) {
  std::mt19937 rng(13);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes = TagStream(rng);
    for (int m = static_cast<int>(rng() % 6); m > 0 && !bytes.empty(); --m)
      bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    ExactBuffer buf(bytes);
    int32_t available = static_cast<int32_t>(rng() % (buf.size() + 1));
    Dispatch(buf, 0, available, rng() & 1, rng());
    if (HasFailure()) FAIL() << "case " << i;
  }
}

TEST(SwfReaderFuzz, WholeStreamsParseToTheEnd) {
  // Streams whose headers tell the truth are read tag by tag to the End tag
  // without a report.
  std::mt19937 rng(14);
  for (int i = 0; i < 500; ++i) {
    SwfBytes w;
    int count = static_cast<int>(rng() % 10);
    for (int t = 0; t < count; ++t) {
      std::vector<uint8_t> body = RandomBytes(rng, rng() % 80);
      w.TagHeader(1 + static_cast<int>(rng() % 90), static_cast<uint32_t>(body.size()), rng() & 1).Raw(body);
    }
    w.TagHeader(0, 0);
    ExactBuffer buf(w.bytes());
    CountingOwner owner;
    SwfReader r;
    r.Attach(&owner, buf.data(), 0, 8, buf.size(), 0);
    int tags = 0, code;
    while ((code = r.NextTag(buf.size())) > 0) {
      ++tags;
      r.Seek(r.tag_end());
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tags, count);
    EXPECT_EQ(r.Position(), buf.size());
    EXPECT_EQ(owner.reports, 0);
  }
}

}  // namespace
