/*
 * Encodes short SWF tag lists, reads one placement or removal tag back and compares the record
 * with what was written. The tags go through a reader positioned at the tag body, with a
 * dictionary that turns character ids into entries. The filter list tests work on bare bytes
 * instead, because skipping a list by its exact size is what lets the clip actions behind it be
 * found. Names and clip actions in a record point into the encoded bytes, so those bytes must
 * outlive every check made on them.
 */
#include "player/core/movies/placement_tags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/display/character_entry.h"
#include "player/display/filter_list.h"
#include "player/script/swf_reader.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_allocator.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

class PlacementTagsTest : public ::testing::Test {
 protected:
  // Only ids 1 and 2 exist, which makes 77 and 99 unknown in the tests below. The shape keeps the
  // type that Create gives it.
  PlacementTagsTest() {
    shape = dictionary.Create(&alloc, nullptr, 1);
    sprite = dictionary.Create(&alloc, nullptr, 2);
    sprite->type = kCharacterSprite;
  }
  // TakeAll hands each entry to the callback, which deletes it. This happens in the destructor's
  // body, while the dictionary and the allocator, both members, still exist.
  ~PlacementTagsTest() override {
    dictionary.TakeAll([](CharacterEntry* e, void*) { delete e; }, nullptr);
  }

  // Encodes the list and puts the reader at the body of its first tag.
  int First(const swftest::TagList& tags) {
    // The encoding is stored in the fixture because the reader and the record point into it. A
    // second call replaces it, so pointers taken from an earlier record must not be used after
    // that.
    bytes = tags.EncodeTags(version);
    reader.Attach(nullptr, bytes.data(), 0, version, static_cast<int32_t>(bytes.size()), 0);
    return reader.NextTag(static_cast<int32_t>(bytes.size()));
  }

  TestAllocator alloc;
  CharacterDictionary dictionary;
  CharacterEntry* shape;
  CharacterEntry* sprite;
  Bytes bytes;
  SwfReader reader;
  PlacementRecord record;
  int version = 8;
};

TEST_F(PlacementTagsTest, PlaceObjectEndingAfterTheMatrixHasIdentityColour) {
  swftest::Movie m(version);
  m.PlaceObject(1, 7, swftest::Matrix::Translate(40, -60));
  ASSERT_EQ(First(m), 4);
  ASSERT_TRUE(ReadPlaceObject(&reader, &dictionary, &record));
  EXPECT_EQ(record.flags, 0x06u);
  EXPECT_EQ(record.character, shape);
  EXPECT_EQ(record.depth, 7);
  EXPECT_EQ(record.matrix.tx, 40);
  EXPECT_EQ(record.matrix.ty, -60);
  EXPECT_EQ(record.matrix.a, 0x10000);
  EXPECT_TRUE(record.color_transform.IsIdentity());
  EXPECT_EQ(record.color_transform.red_multiplier, 256);
  EXPECT_EQ(record.ratio, 0);
  EXPECT_EQ(record.name, nullptr);
  EXPECT_EQ(reader.Position(), reader.tag_end());
}

TEST_F(PlacementTagsTest, PlaceObjectWithColourTransform) {
  swftest::Movie m(version);
  m.PlaceObject(1, 3, swftest::Matrix(), swftest::CxForm::Multiply(128, 256, 0));
  ASSERT_EQ(First(m), 4);
  ASSERT_TRUE(ReadPlaceObject(&reader, &dictionary, &record));
  // The colour transform adds 0x08 to the 0x06 of the shorter tag.
  EXPECT_EQ(record.flags, 0x0Eu);
  EXPECT_EQ(record.color_transform.red_multiplier, 128);
  EXPECT_EQ(record.color_transform.blue_multiplier, 0);
  EXPECT_EQ(reader.Position(), reader.tag_end());
}

TEST_F(PlacementTagsTest, PlaceObjectWithUnknownIdPlacesNothing) {
  swftest::Movie m(version);
  m.PlaceObject(99, 3);
  ASSERT_EQ(First(m), 4);
  // The read fails, but the fields are still taken from the tag: the depth is filled in and the
  // character is null.
  EXPECT_FALSE(ReadPlaceObject(&reader, &dictionary, &record));
  EXPECT_EQ(record.character, nullptr);
  EXPECT_EQ(record.depth, 3);
}

TEST_F(PlacementTagsTest, PlaceObject2AllFields) {
  swftest::Movie m(version);
  m.PlaceObject2(2, 12)
      .SetMatrix(swftest::Matrix::Scale(2.0, 0.5, 100, 200))
      .SetCxForm(swftest::CxForm::Add(10, 20, 30, -40))
      .SetRatio(1234)
      .SetName("clip_a")
      .SetClipDepth(15)
      .OnClipEvent(swftest::kClipEnterFrame)
      .Push("x")
      .Trace();
  ASSERT_EQ(First(m), 26);
  ASSERT_TRUE(ReadPlaceObject2(&reader, &dictionary, false, version, &record));
  // Every bit but 0x01, the move bit, is set, since all the optional fields are present and this
  // is a new placement.
  EXPECT_EQ(record.flags, 0xFEu);
  EXPECT_EQ(record.character, sprite);
  EXPECT_EQ(record.depth, 12);
  EXPECT_EQ(record.matrix.a, 0x20000);
  EXPECT_EQ(record.matrix.d, 0x8000);
  EXPECT_EQ(record.matrix.ty, 200);
  EXPECT_EQ(record.color_transform.red_offset, 10);
  EXPECT_EQ(record.color_transform.alpha_offset, -40);
  EXPECT_EQ(record.ratio, 1234);
  ASSERT_NE(record.name, nullptr);
  EXPECT_STREQ(record.name, "clip_a");
  EXPECT_GE(record.name, reinterpret_cast<const char*>(bytes.data()));  // in the data
  EXPECT_EQ(record.clip_depth, 15);
  ASSERT_NE(record.clip_actions, nullptr);
  // The clip actions have no length field of their own and run to the end of the tag.
  EXPECT_EQ(record.clip_actions + record.clip_actions_length, bytes.data() + reader.tag_end());
  EXPECT_EQ(record.clip_actions[0] | record.clip_actions[1], 0);  // the reserved word
  EXPECT_EQ(record.clip_actions_version, version);
}

// Only the move bit is set. The fields the tag leaves out must come back as identities and nulls,
// not as values from an earlier use of the record.
TEST_F(PlacementTagsTest, BareMoveHasNoCharacterAndIdentities) {
  swftest::Movie m(version);
  m.MoveObject2(4);
  ASSERT_EQ(First(m), 26);
  ASSERT_TRUE(ReadPlaceObject2(&reader, &dictionary, false, version, &record));
  EXPECT_EQ(record.flags, 0x01u);
  EXPECT_EQ(record.character, nullptr);
  EXPECT_EQ(record.depth, 4);
  EXPECT_EQ(record.matrix.a, 0x10000);
  EXPECT_EQ(record.matrix.tx, 0);
  EXPECT_TRUE(record.color_transform.IsIdentity());
  EXPECT_EQ(record.clip_actions, nullptr);
  EXPECT_EQ(record.clip_actions_length, 0u);
}

TEST_F(PlacementTagsTest, PlaceObject2WithUnknownIdIsIgnored) {
  swftest::Movie m(version);
  m.PlaceObject2(77, 1).SetName("lost");
  ASSERT_EQ(First(m), 26);
  EXPECT_FALSE(ReadPlaceObject2(&reader, &dictionary, false, version, &record));
}

// Each filter here has its own rule for its size after the id: 23 bytes for the shadow, 1 + 29 for
// two gradient colours, 2 + 37 for a 3 by 2 convolution, none for the unknown id, 80 for the
// matrix. With ids and count the list is 178 bytes long. The fill bytes are no filter ids, so a
// wrong size shows up as a wrong position.
Bytes SampleFilters() {
  Writer w;
  w.U8(5);
  w.U8(0);  // drop shadow
  for (int i = 0; i < 4 + 18 + 1; ++i) w.U8(0xD0);
  w.U8(4);  // gradient glow with 2 colours
  w.U8(2);
  for (int i = 0; i < 2 * 5 + 18 + 1; ++i) w.U8(0xD4);
  w.U8(5);  // convolution 3 by 2
  w.U8(3).U8(2);
  for (int i = 0; i < 8 + 4 * 6 + 4 + 1; ++i) w.U8(0xD5);
  w.U8(9);  // unknown: stands alone
  w.U8(6);  // colour matrix
  for (int i = 0; i < 80; ++i) w.U8(0xD6);
  return w.Take();
}

TEST_F(PlacementTagsTest, PlaceObject3FindsClipActionsAfterSkippedFields) {
  swftest::Movie m(version);
  swftest::Placement& p = m.PlaceObject3(2, 30);
  p.SetMatrix(swftest::Matrix::Translate(5, 5))
      .SetFilters(SampleFilters())
      .SetBlendMode(3)
      .SetCacheAsBitmap(1);
  p.OnClipEvent(swftest::kClipLoad).Push("loaded").Trace();
  ASSERT_EQ(First(m), 70);
  // The start of the body is saved before the read moves the reader, as the expected offset is
  // counted from it.
  int32_t body = reader.Position();
  ASSERT_TRUE(ReadPlaceObject2(&reader, &dictionary, true, version, &record));
  EXPECT_EQ(record.flags, 0x700u | 0x86u);
  EXPECT_EQ(record.depth, 30);
  EXPECT_EQ(record.character, sprite);
  EXPECT_EQ(record.matrix.tx, 5);
  // Two flag bytes, the depth and the character id come first, then the matrix, the filters, and
  // one byte each for blend mode and caching.
  size_t expected = body + 2 + 2 + 2 + swftest::EncodeMatrix(swftest::Matrix::Translate(5, 5)).size() +
                    SampleFilters().size() + 1 + 1;
  ASSERT_NE(record.clip_actions, nullptr);
  EXPECT_EQ(record.clip_actions, bytes.data() + expected);
  EXPECT_EQ(record.clip_actions_length, static_cast<uint32_t>(reader.tag_end() - expected));
  // The clip-action record: reserved word, then the event flags of SWF 6+.
  EXPECT_EQ(record.clip_actions[2], swftest::kClipLoad);
}

TEST(FilterList, SkipsEachFilterBySize) {
  Bytes list = SampleFilters();
  list.push_back(0x42);
  SwfReader r;
  r.Attach(nullptr, list.data(), 0, 8, static_cast<int32_t>(list.size()), 0);
  // The byte 0x42 behind the list is a marker: the skip must stop right before it, and the next
  // read must return it.
  EXPECT_EQ(SkipFilterList(&r), static_cast<int32_t>(list.size() - 1));
  EXPECT_EQ(r.ReadU8(), 0x42);
  Bytes empty{0};
  r.Attach(nullptr, empty.data(), 0, 8, 1, 0);
  EXPECT_EQ(SkipFilterList(&r), 1);
  // A list that claims more than the buffer holds ends outside the limits.
  Bytes cut{3, 6, 0, 0};
  r.Attach(nullptr, cut.data(), 0, 8, 4, 0);
  SkipFilterList(&r);
  // The list claims three filters, and the first is a colour matrix needing 80 bytes where two are
  // left.
  EXPECT_FALSE(r.IsInsideLimits());
}

// A list that claims 255 filters but holds one stops at the first read past
// the data instead of going through 254 filters of zeros.
TEST(FilterList, ACutListStopsAtTheFirstFailedRead) {
  Writer w;
  w.U8(255).U8(0);  // a drop shadow, then nothing
  for (int i = 0; i < 4 + 18 + 1; ++i) w.U8(0xD0);
  Bytes list = w.Take();
  SwfReader r;
  r.Attach(nullptr, list.data(), 0, 8, static_cast<int32_t>(list.size()), 0);
  // The count, the id and the 23 bytes of the shadow make 25, and the failed read of the next id
  // makes 26.
  EXPECT_EQ(SkipFilterList(&r), static_cast<int32_t>(list.size()) + 1) << "one id read past the end";
  EXPECT_TRUE(r.failed());
}

// Tag 5 holds a character id before the depth and tag 28 only the depth, so the tag code has to be
// passed in. For the first, 3 is read past and 7 returned.
TEST_F(PlacementTagsTest, RemoveObjectReadsTheDepth) {
  swftest::Movie m(version);
  m.RemoveObject(3, 7);
  ASSERT_EQ(First(m), 5);
  EXPECT_EQ(ReadRemoveObject(&reader, 5), 7);
  swftest::Movie m2(version);
  m2.RemoveObject2(9);
  ASSERT_EQ(First(m2), 28);
  EXPECT_EQ(ReadRemoveObject(&reader, 28), 9);
}

}  // namespace
