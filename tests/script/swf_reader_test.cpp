#include "player/script/swf_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "player/display/color_records.h"
#include "player/display/cx_form.h"
#include "player/display/raster_color.h"
#include "player/media/sound_info.h"
#include "tests/core/swf_test_data.h"
#include "tests/support/test_allocator.h"

namespace {

// A reader over the whole buffer, limits exactly the buffer.
SwfReader Over(const ExactBuffer& buf, SwfDataOwner* owner = nullptr, int32_t version = 8) {
  SwfReader r;
  r.Attach(owner, buf.data(), 0, version, buf.size(), 0);
  return r;
}

TEST(SwfReader, DefaultState) {
  SwfReader r;
  EXPECT_EQ(r.data(), nullptr);
  EXPECT_EQ(r.owner(), nullptr);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(r.bit_count(), 0);
  EXPECT_EQ(r.tag_end(), 0);
  EXPECT_EQ(r.tag_code(), -1);
  EXPECT_EQ(r.version(), -1);
  // Limits are never unset: a reader without data has nothing to read.
  EXPECT_EQ(r.upper_limit(), 0);
  EXPECT_EQ(r.lower_limit(), 0);
  EXPECT_TRUE(r.Ok());
  // It reads zeros and never faults; there is no tag in it.
  EXPECT_EQ(r.ReadU32(), 0u);
  EXPECT_TRUE(r.failed());
  r.Seek(0);
  EXPECT_EQ(r.NextTag(100), SwfReader::kTagIncomplete);
}

TEST(SwfReader, AttachAlwaysSetsTheLimits) {
  ExactBuffer buf(SwfBytes().U32(0x04030201).bytes());
  CountingOwner owner;
  SwfReader r;
  // A tag code and bits left unread, which attaching keeps.
  ExactBuffer tag(SwfBytes().Tag(12, {0xF8}).bytes());
  r.AttachBuffer(nullptr, tag.data(), tag.size());
  ASSERT_EQ(r.NextTag(tag.size()), 12);
  r.ReadUBits(3);
  ASSERT_EQ(r.bit_count(), 29);
  r.Attach(&owner, buf.data() + 1, 2, 7, 3, 1);
  EXPECT_EQ(r.Position(), 2);
  EXPECT_EQ(r.version(), 7);
  EXPECT_EQ(r.upper_limit(), 3);
  EXPECT_EQ(r.lower_limit(), 1);
  EXPECT_EQ(r.tag_end(), SwfReader::kOpenTagEnd);
  EXPECT_EQ(r.bit_count(), 29);
  EXPECT_EQ(r.tag_code(), 12);
  EXPECT_TRUE(r.IsInsideLimits(-1));
  EXPECT_FALSE(r.IsInsideLimits(-2));
  EXPECT_TRUE(r.IsInsideLimits(3));
  EXPECT_FALSE(r.IsInsideLimits(4));
  // A negative limit leaves nothing readable on its side; the old limits do
  // not carry over to other data.
  r.Attach(&owner, buf.data(), 0, 8, -1, -1);
  EXPECT_EQ(r.upper_limit(), 0);
  EXPECT_EQ(r.lower_limit(), 0);
  EXPECT_EQ(r.ReadU8(), 0u);
  EXPECT_TRUE(r.failed());
  // Null data has nothing to read whatever its limits.
  r.Attach(&owner, nullptr, 0, 8, 100, 0);
  EXPECT_EQ(r.ReadU8(), 0u);
  EXPECT_TRUE(r.failed());
  // A buffer of tags read from a file is its own limits.
  r.AttachBuffer(nullptr, buf.data(), 2);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(r.tag_end(), 2);
  EXPECT_EQ(r.upper_limit(), 2);
  EXPECT_EQ(r.lower_limit(), 0);
  EXPECT_EQ(r.ReadU32(), 0x0201u);
}

// ---- tags ----

TEST(SwfReader, NextTagShortAndLongHeaders) {
  ExactBuffer buf(SwfBytes()
                      .Tag(9, {1, 2, 3})                    // SetBackgroundColor
                      .TagHeader(2, 4, true).U32(0xdeadbeef)  // long form
                      .TagHeader(0, 0)
                      .bytes());
  CountingOwner owner;
  SwfReader r = Over(buf, &owner);
  EXPECT_EQ(r.NextTag(buf.size()), 9);
  EXPECT_EQ(r.tag_start(), 0);
  EXPECT_EQ(r.Position(), 2);
  EXPECT_EQ(r.tag_end(), 5);
  EXPECT_EQ(r.tag_code(), 9);
  r.Seek(r.tag_end());
  EXPECT_EQ(r.NextTag(buf.size()), 2);
  EXPECT_EQ(r.Position(), 11);
  EXPECT_EQ(r.tag_end(), 15);
  EXPECT_EQ(r.ReadU32(), 0xdeadbeefu);
  EXPECT_EQ(r.NextTag(buf.size()), 0);
  EXPECT_EQ(r.Position(), 17);
  EXPECT_EQ(owner.reports, 0);
}

TEST(SwfReader, HeaderSplitOverTwoDeliveries) {
  ExactBuffer buf(SwfBytes().Tag(1, {}).TagHeader(12, 70).Raw(std::vector<uint8_t>(70, 0x96)).bytes());
  CountingOwner owner;
  owner.awaiting = true;
  SwfReader r = Over(buf, &owner);
  ASSERT_EQ(r.NextTag(buf.size()), 1);
  r.Seek(r.tag_end());
  // Each delivery ends inside the 6-byte long header of the second tag.
  for (int32_t available : {2, 3, 5, 7}) {
    SCOPED_TRACE(available);
    EXPECT_EQ(r.NextTag(available), SwfReader::kTagIncomplete);
    EXPECT_EQ(r.Position(), 2);
  }
  // With the header in but the body short, still nothing is consumed.
  EXPECT_EQ(r.NextTag(8 + 69), SwfReader::kTagIncomplete);
  EXPECT_EQ(r.Position(), 2);
  EXPECT_EQ(owner.reports, 0);
  EXPECT_EQ(r.NextTag(buf.size()), 12);
  EXPECT_EQ(r.Position(), 8);
  EXPECT_EQ(r.tag_end(), 78);
}

TEST(SwfReader, NegativeLongLengthIsMalformed) {
  for (uint32_t length : {0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(length);
    ExactBuffer buf(SwfBytes().TagHeader(12, length, true).U32(0).bytes());
    CountingOwner owner;
    SwfReader r = Over(buf, &owner);
    EXPECT_EQ(r.NextTag(buf.size()), SwfReader::kTagMalformed);
    EXPECT_EQ(owner.reports, 1);
    EXPECT_EQ(r.Position(), 6);  // stays after the header
    SwfReader quiet = Over(buf);
    EXPECT_EQ(quiet.NextTag(buf.size()), SwfReader::kTagMalformed);
  }
}

TEST(SwfReader, ShortBodyReportsOnlyWhenNoMoreDataCanCome) {
  ExactBuffer buf(SwfBytes().Tag(9, {1, 2, 3}).bytes());
  const int32_t one_short = buf.size() - 1;
  struct Case {
    const char* name;
    bool has_owner, awaiting;
    int want_reports;
  };
  const Case cases[] = {
      {"still loading", true, true, 0},
      {"load completed", true, false, 1},
      {"no owner", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingOwner owner;
    owner.awaiting = c.awaiting;
    SwfReader r = Over(buf, c.has_owner ? &owner : nullptr);
    EXPECT_EQ(r.NextTag(one_short), SwfReader::kTagIncomplete);
    EXPECT_EQ(r.Position(), 0);
    EXPECT_EQ(owner.reports, c.want_reports);
  }
}

TEST(SwfReader, NextTagStaysInsideTheBuffer) {
  ExactBuffer buf(SwfBytes().Tag(9, {1, 2, 3}).bytes());
  CountingOwner owner;
  SwfReader r = Over(buf, &owner);
  // More available than the buffer holds: the body past the buffer is not
  // there, the tag is cut short.
  SwfReader cut = r;
  cut.Rebase(cut.data(), 4, cut.lower_limit());
  EXPECT_EQ(cut.NextTag(0x1fffffff), SwfReader::kTagIncomplete);
  EXPECT_EQ(owner.reports, 1);
  // A position outside the limits before a header is malformed.
  r.Seek(buf.size() + 1);
  EXPECT_EQ(r.NextTag(0x1fffffff), SwfReader::kTagMalformed);
  EXPECT_EQ(owner.reports, 2);
  r.Seek(-1);
  EXPECT_EQ(r.NextTag(0x1fffffff), SwfReader::kTagMalformed);
  EXPECT_EQ(owner.reports, 3);
  // A tag ending exactly at the end of the data is complete.
  r.Seek(0);
  EXPECT_EQ(r.NextTag(buf.size()), 9);
}

TEST(SwfReader, ReadTagHeaderNeedsSixBytesBeforeTagEnd) {
  ExactBuffer buf(SwfBytes().TagHeader(10, 100, true).TagHeader(11, 3).bytes());
  SwfReader r;
  r.AttachBuffer(nullptr, buf.data(), buf.size());
  uint32_t word = 0;
  int32_t length = 0;
  EXPECT_EQ(r.ReadTagHeader(&word, &length), 10);
  EXPECT_EQ(word, (10u << 6) | 63);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(r.Position(), 6);
  // Two bytes left before tag end: nothing read.
  EXPECT_EQ(r.ReadTagHeader(&word, &length), SwfReader::kTagIncomplete);
  EXPECT_EQ(r.Position(), 6);
  r.SetTagEnd(100);
  EXPECT_EQ(r.ReadTagHeader(&word, &length), 11);
  EXPECT_EQ(length, 3);
}

// ---- bits ----

TEST(SwfReader, BitFieldsAcrossRefills) {
  // Fields of every width 1..32, and their bit string, laid end to end.
  SwfBytes w;
  std::vector<uint32_t> values;
  uint32_t seed = 12345;
  for (int n = 1; n <= 32; ++n) {
    seed = seed * 1103515245u + 12345u;
    uint32_t v = n == 32 ? seed : seed & ((1u << n) - 1);
    values.push_back(v);
    w.Bits(v, n);
  }
  ExactBuffer buf(w.bytes());
  SwfReader r = Over(buf);
  for (int n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(r.ReadUBits(n), values[n - 1]);
  }
  // 528 bits = 66 bytes; the refills ran at most 3 bytes ahead.
  EXPECT_LE(r.Position(), 66 + 3);
  r.ByteAlign();
  EXPECT_EQ(r.Position(), 66);
}

TEST(SwfReader, SignedBitsAndSingleBits) {
  ExactBuffer buf(SwfBytes().SBits(-3, 4).SBits(5, 4).SBits(-1, 32).Bits(1, 1).Bits(0, 1).bytes());
  SwfReader r = Over(buf);
  EXPECT_EQ(r.ReadSBits(4), -3);
  EXPECT_EQ(r.ReadSBits(4), 5);
  EXPECT_EQ(r.ReadSBits(32), -1);
  EXPECT_EQ(r.ReadBit(), 1);
  EXPECT_EQ(r.ReadBit(), 0);
  EXPECT_EQ(r.ReadSBits(0), 0);
}

TEST(SwfReader, ZeroAndNegativeBitCounts) {
  ExactBuffer buf(SwfBytes().U32(0xffffffff).bytes());
  CountingOwner owner;
  SwfReader r = Over(buf, &owner);
  r.ReadUBits(3);
  uint32_t bits = r.bit_buffer();
  int32_t count = r.bit_count(), pos = r.Position();
  EXPECT_EQ(r.ReadUBits(0), 0u);
  EXPECT_EQ(r.bit_buffer(), bits);
  EXPECT_EQ(r.bit_count(), count);
  EXPECT_EQ(r.Position(), pos);
  EXPECT_EQ(owner.reports, 0);
  EXPECT_EQ(r.ReadUBits(-1), 0u);
  EXPECT_EQ(owner.reports, 1);
  EXPECT_EQ(r.ReadSBits(33), 0);
  EXPECT_EQ(owner.reports, 2);
  EXPECT_EQ(r.Position(), pos);
}

TEST(SwfReader, ByteAlignGivesBackWholeUnreadBytes) {
  ExactBuffer buf(SwfBytes().U32(0x12345678).U32(0).bytes());
  SwfReader r = Over(buf);
  r.ReadUBits(9);  // took 4 bytes, 23 bits left: 2 whole bytes unread
  EXPECT_EQ(r.Position(), 4);
  r.ByteAlign();
  EXPECT_EQ(r.Position(), 2);
  EXPECT_EQ(r.bit_count(), 0);
  EXPECT_EQ(r.ReadU8(), 0x34);  // the partly used second byte counts as read
}

// ---- records ----

TEST(SwfReader, RectOfSizeZeroTakesOneByte) {
  ExactBuffer buf(SwfBytes().Bits(0, 5).Align().U8(0xaa).bytes());
  SwfReader r = Over(buf);
  IntRect rect = {1, 2, 3, 4};
  r.ReadRect(&rect);
  EXPECT_EQ(rect.xmin, 0);
  EXPECT_EQ(rect.xmax, 0);
  EXPECT_EQ(rect.ymin, 0);
  EXPECT_EQ(rect.ymax, 0);
  EXPECT_EQ(r.Position(), 1);
  EXPECT_EQ(r.ReadU8(), 0xaa);
}

TEST(SwfReader, RectStartsOnAByteBoundary) {
  ExactBuffer buf(SwfBytes().Bits(5, 3).Align()
                      .Bits(15, 5).SBits(0, 15).SBits(11000, 15).SBits(-200, 15).SBits(8000, 15)
                      .Align().U8(0x77).bytes());
  SwfReader r = Over(buf);
  EXPECT_EQ(r.ReadUBits(3), 5u);
  r.ByteAlign();
  IntRect rect;
  r.ReadRect(&rect);
  EXPECT_EQ(rect.xmin, 0);
  EXPECT_EQ(rect.xmax, 11000);
  EXPECT_EQ(rect.ymin, -200);
  EXPECT_EQ(rect.ymax, 8000);
  EXPECT_EQ(r.ReadU8(), 0x77);
}

TEST(SwfReader, Matrix) {
  {
    ExactBuffer buf(SwfBytes().Bits(0, 1).Bits(0, 1).Bits(0, 5).Align().U8(0x55).bytes());
    SwfReader r = Over(buf);
    FixedMatrix m = {9, 9, 9, 9, 9, 9};
    r.ReadMatrix(&m);
    EXPECT_EQ(m.a, 0x10000);
    EXPECT_EQ(m.d, 0x10000);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.ty, 0);
    EXPECT_EQ(r.ReadU8(), 0x55);
  }
  {
    ExactBuffer buf(SwfBytes()
                        .Bits(1, 1).Bits(20, 5).SBits(0x20000, 20).SBits(-0x8000, 20)  // scale
                        .Bits(1, 1).Bits(18, 5).SBits(0x100, 18).SBits(-0x100, 18)    // rotate/skew
                        .Bits(12, 5).SBits(-2000, 12).SBits(1000, 12)                 // translate
                        .Align().U8(0x66).bytes());
    SwfReader r = Over(buf);
    FixedMatrix m;
    r.ReadMatrix(&m);
    EXPECT_EQ(m.a, 0x20000);
    EXPECT_EQ(m.d, -0x8000);
    EXPECT_EQ(m.b, 0x100);  // RotateSkew0
    EXPECT_EQ(m.c, -0x100);
    EXPECT_EQ(m.tx, -2000);
    EXPECT_EQ(m.ty, 1000);
    EXPECT_EQ(r.ReadU8(), 0x66);
  }
}

TEST(SwfReader, ColorTransform) {
  {
    // Neither part, without alpha: all four multipliers stay 256.
    ExactBuffer buf(SwfBytes().Bits(0, 2).Bits(7, 4).Align().U8(0x11).bytes());
    SwfReader r = Over(buf);
    CxForm cx;
    memset(&cx, 0x5a, sizeof cx);
    ReadColorTransform(&r, &cx, false);
    EXPECT_EQ(cx.flags, 0u);
    EXPECT_EQ(cx.red_multiplier, 256);
    EXPECT_EQ(cx.green_multiplier, 256);
    EXPECT_EQ(cx.blue_multiplier, 256);
    EXPECT_EQ(cx.alpha_multiplier, 256);
    EXPECT_EQ(cx.red_offset, 0);
    EXPECT_EQ(cx.alpha_offset, 0);
    EXPECT_EQ(r.ReadU8(), 0x11);
  }
  {
    ExactBuffer buf(SwfBytes()
                        .Bits(1, 1).Bits(1, 1).Bits(10, 4)  // offsets and multipliers
                        .SBits(128, 10).SBits(256, 10).SBits(-256, 10).SBits(100, 10)
                        .SBits(-10, 10).SBits(20, 10).SBits(-30, 10).SBits(255, 10)
                        .Align().U8(0x22).bytes());
    SwfReader r = Over(buf);
    CxForm cx;
    ReadColorTransform(&r, &cx, true);
    EXPECT_EQ(cx.flags, 3u);
    EXPECT_EQ(cx.red_multiplier, 128);
    EXPECT_EQ(cx.green_multiplier, 256);
    EXPECT_EQ(cx.blue_multiplier, -256);
    EXPECT_EQ(cx.alpha_multiplier, 100);
    EXPECT_EQ(cx.red_offset, -10);
    EXPECT_EQ(cx.green_offset, 20);
    EXPECT_EQ(cx.blue_offset, -30);
    EXPECT_EQ(cx.alpha_offset, 255);
    EXPECT_EQ(r.ReadU8(), 0x22);
  }
  {
    // The flags are kept as read even when the values are the identity.
    // Bits: offsets present (0), multipliers present (1).
    ExactBuffer buf(SwfBytes().Bits(0, 1).Bits(1, 1).Bits(10, 4)
                        .SBits(256, 10).SBits(256, 10).SBits(256, 10).Align().bytes());
    SwfReader r = Over(buf);
    CxForm cx;
    ReadColorTransform(&r, &cx, false);
    EXPECT_EQ(cx.flags, 1u);
    EXPECT_EQ(cx.red_multiplier, 256);
    EXPECT_EQ(r.Position(), buf.size());
  }
}

TEST(SwfReader, Colors) {
  ExactBuffer buf(SwfBytes().U8(0x10).U8(0x20).U8(0x30).U8(0x10).U8(0x20).U8(0x30).U8(0x40)
                      .U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).bytes());
  SwfReader r = Over(buf);
  EXPECT_EQ(r.ReadRGBA(false), 0xFF302010u);
  EXPECT_EQ(r.ReadRGBA(true), 0x40302010u);
  RasterColor c;
  ReadColor(&r, &c, false);
  EXPECT_EQ(c.red, 1);
  EXPECT_EQ(c.green, 2);
  EXPECT_EQ(c.blue, 3);
  EXPECT_EQ(c.alpha, 255);
  ReadColor(&r, &c, true);
  EXPECT_EQ(c.red, 4);
  EXPECT_EQ(c.alpha, 7);
  EXPECT_EQ(r.Position(), buf.size());
}

TEST(SwfReader, SoundInfoKeepsEightEnvelopePoints) {
  SwfBytes w;
  w.U8(0x20 | 0x0f).U32(1000).U32(50000).U16(3).U8(10);
  for (int i = 0; i < 10; ++i) w.U32(i * 4410).U16(i * 100).U16(32768 - i);
  w.U8(0xee);
  ExactBuffer buf(w.bytes());
  SwfReader r = Over(buf);
  SoundInfo info;
  info.Clear();
  ReadSoundInfo(&r, &info);
  EXPECT_EQ(info.sync_flags, SoundInfo::kSyncStop);
  EXPECT_EQ(info.in_point, 1000);
  EXPECT_EQ(info.out_point, 50000);
  EXPECT_EQ(info.loop_count, 3);
  EXPECT_EQ(info.envelope_count, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.envelope[i].position, i * 4410);
    EXPECT_EQ(info.envelope[i].left, i * 100);
    EXPECT_EQ(info.envelope[i].right, 32768 - i);
  }
  EXPECT_EQ(r.Position(), 1 + 4 + 4 + 2 + 1 + 10 * 8);  // after all ten points
  EXPECT_EQ(r.ReadU8(), 0xee);
  // Skipping the record ends at the same place.
  SwfReader s = Over(buf);
  ReadSoundInfo(&s, nullptr);
  EXPECT_EQ(s.Position(), 1 + 4 + 4 + 2 + 1 + 10 * 8);
}

TEST(SwfReader, SoundInfoFieldsWithoutFlagsKeepTheirValues) {
  ExactBuffer buf(SwfBytes().U8(0x10 | 0x04).U16(7).bytes());
  SwfReader r = Over(buf);
  SoundInfo info;
  info.Clear();
  info.in_point = 11;
  info.envelope_count = 2;
  ReadSoundInfo(&r, &info);
  EXPECT_EQ(info.sync_flags, SoundInfo::kSyncNoMultiple);
  EXPECT_EQ(info.loop_count, 7);
  EXPECT_EQ(info.in_point, 11);
  EXPECT_EQ(info.out_point, 0x7fffffff);
  EXPECT_EQ(info.envelope_count, 2);
  EXPECT_EQ(r.Position(), 3);
}

// ---- fields past the buffer ----

TEST(SwfReader, FieldsPastTheBufferReadAsZero) {
  ExactBuffer buf(SwfBytes().U8(0x11).U8(0x22).U8(0x33).bytes());
  SwfReader r = Over(buf);
  r.Seek(1);
  EXPECT_EQ(r.ReadU32(), 0x3322u);
  EXPECT_EQ(r.Position(), 5);
  EXPECT_FALSE(r.IsInsideLimits());  // the check after the tag sees it
  EXPECT_EQ(r.ReadU16(), 0u);
  EXPECT_EQ(r.ReadU8(), 0u);
  r.ClearError();
  r.Seek(2);
  EXPECT_EQ(r.ReadUBits(16), 0x3300u);  // the refill takes zeros past the end
  r.Skip(1000);
  EXPECT_EQ(r.ReadUBits(32), 0u);
  IntRect rect;
  r.ReadRect(&rect);
  EXPECT_EQ(rect.xmin, 0);
}

// The first read past the limits sets the error; every later read gives 0,
// even of bytes inside, until the error is cleared or data attached.
TEST(SwfReader, ErrorSticksUntilClearedOrAttached) {
  ExactBuffer buf(SwfBytes().U8(0x11).U8(0x22).U8(0x33).bytes());
  SwfReader r = Over(buf);
  EXPECT_EQ(r.ReadU16(), 0x2211u);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.ReadU16(), 0x33u);  // the byte inside still counts
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.Ok());
  r.Seek(0);
  EXPECT_TRUE(r.IsInsideLimits());
  EXPECT_FALSE(r.Ok()) << "a seek does not clear it";
  EXPECT_EQ(r.ReadU8(), 0u);
  EXPECT_EQ(r.ReadU32(), 0u);
  EXPECT_STREQ(r.ReadStringInPlace(), "");
  EXPECT_EQ(r.ReadUBits(8), 0u);
  r.ByteAlign();
  r.ClearError();
  r.Seek(0);
  EXPECT_EQ(r.ReadU8(), 0x11u);
  EXPECT_TRUE(r.Ok());
  r.Seek(3);
  r.ReadU8();
  ASSERT_TRUE(r.failed());
  r.Attach(nullptr, buf.data(), 1, 8, buf.size(), 0);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.ReadU8(), 0x22u);
}

// Bit reads fetch whole words ahead of the bits they use: bytes fetched past
// the limits fail the reader only once their bits are taken.
TEST(SwfReader, BitsFetchedAheadFailOnlyWhenTaken) {
  ExactBuffer buf(SwfBytes().U8(0xA5).U8(0x5A).U8(0xFF).bytes());
  SwfReader r = Over(buf);
  EXPECT_EQ(r.ReadUBits(16), 0xA55Au);
  EXPECT_EQ(r.Position(), 4) << "a whole word was fetched";
  EXPECT_FALSE(r.failed());
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.ReadUBits(8), 0xFFu);
  EXPECT_TRUE(r.Ok()) << "the last byte of the data, whole";
  EXPECT_EQ(r.ReadBit(), 0);
  EXPECT_TRUE(r.failed());
  r.ByteAlign();
  EXPECT_FALSE(r.Ok());
}

// A sound record whose envelope claims 200 points but holds 2 keeps the two.
TEST(SwfReader, SoundEnvelopeCutOffKeepsItsWholePoints) {
  SwfBytes w;
  w.U8(0x08).U8(200);
  for (int i = 0; i < 2; ++i) w.U32(100 * (i + 1)).U16(7).U16(8);
  w.U8(0x01);  // a third point cut after its first byte
  ExactBuffer buf(w.bytes());
  SwfReader r = Over(buf);
  SoundInfo info;
  info.Clear();
  ReadSoundInfo(&r, &info);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(info.envelope_count, 2);
  EXPECT_EQ(info.envelope[1].position, 200);
}

TEST(SwfReader, LowerLimitAllowsBytesInFrontOfData) {
  ExactBuffer buf(SwfBytes().U8(1).U8(2).U8(3).U8(4).bytes());
  SwfReader r;
  r.Attach(nullptr, buf.data() + 2, -2, 8, 2, 2);
  EXPECT_EQ(r.ReadU32(), 0x04030201u);
  r.Seek(-3);
  EXPECT_EQ(r.ReadU16(), 0x0100u);  // the byte before the buffer reads as 0
  EXPECT_FALSE(r.IsInsideLimits(-3));
}

// ---- strings ----

TEST(SwfReader, StringsInPlace) {
  ExactBuffer buf(SwfBytes().Str("abc").Str("").Str("xyz").bytes());
  SwfReader r = Over(buf);
  EXPECT_STREQ(r.ReadStringInPlace(), "abc");
  EXPECT_EQ(r.Position(), 4);
  r.SkipString();
  EXPECT_EQ(r.Position(), 5);
  const char* s = r.ReadStringChecked();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "xyz");
  EXPECT_EQ(s, reinterpret_cast<const char*>(buf.data()) + 5);  // inside the data
}

TEST(SwfReader, StringRunningOffTheBuffer) {
  ExactBuffer buf(SwfBytes().U8('a').U8('b').U8('c').bytes());  // no NUL
  CountingOwner owner;
  {
    SwfReader r = Over(buf, &owner);
    EXPECT_STREQ(r.ReadStringInPlace(), "");
    EXPECT_EQ(r.Position(), 4);  // the end read as the NUL
    EXPECT_FALSE(r.IsInsideLimits());
    EXPECT_EQ(owner.reports, 0);
  }
  {
    SwfReader r = Over(buf, &owner);
    EXPECT_EQ(r.ReadStringChecked(), nullptr);
    EXPECT_EQ(owner.reports, 1);
    r.ClearError();
    r.Seek(0);
    EXPECT_FALSE(r.SkipStringChecked());
    EXPECT_EQ(owner.reports, 2);
  }
  {
    SwfReader r = Over(buf, &owner);
    r.Seek(7);  // outside the limits before the scan
    EXPECT_EQ(r.ReadStringChecked(), nullptr);
    EXPECT_EQ(owner.reports, 3);
  }
}

TEST(SwfReader, DupString) {
  ExactBuffer buf(SwfBytes().Str("hello").U8('x').U8('y').bytes());
  CountingOwner owner;
  TestAllocator alloc;
  SwfReader r = Over(buf, &owner);
  char* s = r.DupString(&alloc);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(r.Position(), 6);
  alloc.Free(s);
  // "xy" runs into the end of the buffer.
  EXPECT_EQ(r.DupString(&alloc), nullptr);
  EXPECT_EQ(owner.reports, 1);
  EXPECT_EQ(alloc.live, 0);
  // The unchecked copy takes what there is and reports nothing.
  r.ClearError();
  r.Seek(6);
  s = r.DupStringUnchecked(&alloc);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "xy");
  EXPECT_EQ(r.Position(), 9);
  alloc.Free(s);
  EXPECT_EQ(owner.reports, 1);
  // A failed allocation gives null.
  r.ClearError();
  r.Seek(0);
  alloc.fail_next = true;
  EXPECT_EQ(r.DupString(&alloc), nullptr);
  EXPECT_FALSE(r.failed());
  r.Seek(0);
  alloc.fail_next = true;
  EXPECT_EQ(r.DupStringUnchecked(&alloc), nullptr);
  EXPECT_EQ(alloc.live, 0);
  r.Seek(0);
  EXPECT_EQ(r.DupString(nullptr), nullptr);
}

// ---- bytes ----

TEST(SwfReader, ReadBytesStaysInTagAndLimits) {
  ExactBuffer buf(SwfBytes().Tag(20, {1, 2, 3, 4, 5}).U8(99).bytes());
  SwfReader r = Over(buf);
  ASSERT_EQ(r.NextTag(buf.size()), 20);
  uint8_t out[16] = {0};
  EXPECT_EQ(r.ReadBytes(out, 3), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(r.ReadBytes(out, 16), 2);  // cut at the tag's end
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(r.ReadBytes(out, 16), 0);
  EXPECT_EQ(r.ReadBytes(out, -4), 0);
  r.SetTagEnd(100);  // a damaged tag end past the buffer
  EXPECT_EQ(r.ReadBytes(out, 16), 0);
  EXPECT_EQ(r.Position(), 7);
  r.ClearError();
  r.Seek(-1);
  EXPECT_EQ(r.ReadBytes(out, 2), 0);
}

// ---- record types ----

TEST(SwfRecords, ColorTransformFlags) {
  CxForm cx;
  cx.SetIdentity();
  EXPECT_EQ(cx.flags, 0u);
  EXPECT_EQ(cx.alpha_multiplier, 256);
  cx.red_offset = 5;
  cx.UpdateFlags();
  EXPECT_EQ(cx.flags, 2u);
  cx.alpha_multiplier = 128;
  cx.UpdateFlags();
  EXPECT_EQ(cx.flags, 3u);
  CxForm other = cx;
  EXPECT_TRUE(other.Equals(cx));
  other.blue_offset = 1;
  EXPECT_FALSE(other.Equals(cx));
}

}  // namespace
