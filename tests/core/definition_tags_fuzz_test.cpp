// Mutated and truncated movies through the definition and placement
// readers. Each buffer is a heap block of exactly its bytes, so under the
// address sanitizer any read outside it fails; every stored data range must
// lie inside the buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "player/core/movies/definition_tags.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/tag_kinds.h"
#include "player/display/character_entry.h"
#include "player/runtime/hash_table.h"
#include "player/script/swf_reader.h"
#include "tests/core/swf_test_data.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_hash_owner.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

// Feeds a sample movie, whole and then damaged, through the definition and placement readers and
// checks that what they keep still points into the movie's own bytes. SampleTags builds the tag
// stream, the tests change or cut it, and RunReaders walks it tag by tag, sending each tag to its
// reader and freeing everything before it returns. Because of that cleanup the allocator's live
// count must be back at zero after a run. This host accepts device sounds, so their path through
// the readers is covered too.
class PlayingHost : public DefinitionHost {
 public:
  bool PlaysDeviceSounds() override { return true; }
  // The whole input is handed back as the sound, so what the reader stores still points into the
  // movie's buffer and falls under the range check in RunReaders.
  int32_t ParseDeviceSound(const uint8_t* data, int32_t length, const uint8_t** out,
                           int32_t* out_length) override {
    *out = data;
    *out_length = length;
    return length > 0 ? -1 : 0;
  }
  intptr_t CacheDeviceSound(SoundRecord*) override { return 1; }
};

// A movie that uses every reader.
Bytes SampleTags() {
  swftest::Movie m(8);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 300, 300, {9, 9, 9}));
  Writer w;
  w.U16(2);
  swftest::WriteRect(w, {0, 10, 0, 10});
  swftest::WriteRect(w, {0, 20, 0, 20});
  swftest::WriteRect(w, {0, 1, 0, 1});
  swftest::WriteRect(w, {0, 2, 0, 2});
  w.U8(0).U32(7);
  m.Tag(84, w.Take());
  m.Tag(34, Bytes{3, 0, 1, 0, 0, 0});
  // This tag and the next begin with id 3 again (low byte first), so they add to the button just
  // defined instead of defining a character, and they have to come after it.
  m.Tag(23, Bytes{3, 0, 0x10, 0x20});
  m.Tag(17, Bytes{3, 0, 1, 2, 3});
  Writer font;
  // The font's name is stored as a length byte, 4, followed by "Sans" without a terminator; a
  // damaged length byte therefore makes the name claim bytes that belong to other fields.
  font.U16(4).U8(0x01).U8(1).U8(4).U8('S').U8('a').U8('n').U8('s').U16(2).U32(0);
  m.Tag(48, font.Take());
  Writer info;
  info.U16(4).U8(3).U8('A').U8('b').U8('c').U8(0x06).U8(1);
  m.Tag(62, info.Take());
  Writer sound;
  sound.U16(5).U8(0x2E).U32(1152).U16(0).U8(0xFF).U8(0xFB).U8(0x90).U8(0xC4);
  for (int i = 0; i < 40; ++i) sound.U8(i);
  m.Tag(14, sound.Take());
  m.Tag(14, Bytes{6, 0, 0xF0, 1, 0, 0, 0, 1, 2});
  m.Tag(6, Bytes{7, 0, 0xFF, 0xD8});
  Writer edit;
  edit.U16(8);
  swftest::WriteRect(edit, {0, 10, 0, 10});
  edit.U8(0).U8(0);
  m.Tag(37, edit.Take());
  // The sprite takes id 9, the last of the ids 1 to 9, and is what the later placements put on the
  // display list.
  m.DefineSprite(9).ShowFrame();
  m.ScriptLimits(100, 5);
  m.PlaceObject(1, 1, swftest::Matrix::Translate(5, 5), swftest::CxForm::Add(1, 2, 3));
  m.PlaceObject2(9, 2).SetName("n").SetRatio(3).SetClipDepth(4);
  swftest::Placement& p = m.PlaceObject3(9, 3);
  p.SetFilters(Bytes{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 1}).SetBlendMode(2);
  p.OnClipEvent(swftest::kClipLoad).Push("a").Trace();
  m.RemoveObject(1, 1);
  m.RemoveObject2(2);
  m.ShowFrame();
  // RunReaders attaches at offset 0 and asks for a tag at once, so these bytes must start with the
  // first tag and not with a file header.
  return m.EncodeTags(8);
}

// Returns how many characters the stream defined. The scope ties the reader, the dictionary, the
// font table and the host together for the definition readers.
size_t RunReaders(const ExactBuffer& buf, TestAllocator* alloc) {
  TestHashOwner owner;
  CStringHashTable fonts(&owner, 7);
  fonts.SetFlags(HashTable::kOwnsKeys, true);
  CharacterDictionary dictionary;
  PlayingHost host;
  CountingOwner data_owner;
  uint32_t flags = 0;
  SwfReader r;
  r.Attach(&data_owner, buf.data(), 0, 8, buf.size(), 0);
  DefinitionScope scope{&r, &dictionary, nullptr, alloc, &fonts, 8, true, &flags, nullptr, &host};
  const uint8_t* begin = buf.data();
  const uint8_t* end = buf.data() + buf.size();
  // The cap bounds the work on a damaged stream; the sample has far fewer than 200 tags, so it is
  // read to its end.
  for (int tags = 0; tags < 200; ++tags) {
    int code = r.NextTag(buf.size());
    // Code 0 is the SWF End tag; a negative code ends the walk as well.
    if (code <= 0) break;
    if (DefinitionKindOf(code) == DefinitionKind::kCharacter) {
      ReadCharacterDefinition(code, &scope);
    } else {
      PlacementRecord record;
      switch (ControlKindOf(code)) {
        case ControlKind::kPlaceObject:
          ReadPlaceObject(&r, &dictionary, &record);
          break;
        case ControlKind::kPlaceObject2:
        case ControlKind::kPlaceObject3:
          // Both placement tags share one reader, and the flag tells it that code 70,
          // PlaceObject3, is being read. The record is looked at only when the reader reports
          // success.
          if (ReadPlaceObject2(&r, &dictionary, code == 70, 8, &record)) {
            if (record.name && record.name[0]) {
              EXPECT_GE(reinterpret_cast<const uint8_t*>(record.name), begin);
              // A name's first character must lie inside the buffer, so the bound is strict. The
              // clip actions below are checked by their end, which may equal the buffer's end.
              EXPECT_LT(reinterpret_cast<const uint8_t*>(record.name), end);
            }
            if (record.clip_actions_length) {
              EXPECT_GE(record.clip_actions, begin);
              EXPECT_LE(record.clip_actions + record.clip_actions_length, end);
            }
          }
          break;
        case ControlKind::kRemoveObject:
          ReadRemoveObject(&r, code);
          break;
        default:
          break;
      }
    }
    // The next tag is found from this tag's own end, so a reader that stops early or skips the
    // body does not shift the tags after it.
    r.Seek(r.tag_end());
  }
  dictionary.ForEach(
      [](CharacterEntry* e, void* arg) {
        const ExactBuffer* b = static_cast<const ExactBuffer*>(arg);
        // An entry without data has no range to check, so its pointer is not looked at.
        if (e->data_length > 0) {
          EXPECT_GE(e->data, b->data());
          EXPECT_LE(e->data + e->data_length, b->data() + b->size());
        }
      },
      const_cast<ExactBuffer*>(&buf));
  // The count is taken before TakeAll hands the entries over to be freed.
  size_t defined = dictionary.Count();
  dictionary.TakeAll(
      [](CharacterEntry* e, void* h) { FreeCharacterEntry(e, true, static_cast<DefinitionHost*>(h)); },
      &host);
  fonts.Clear();
  return defined;
}

TEST(DefinitionTagsFuzz, SampleMovieReadsCleanly) {
  TestAllocator alloc;
  ExactBuffer buf(SampleTags());
  // Shape, morph, button, font, two sounds, bitmap, edit text, sprite.
  EXPECT_EQ(RunReaders(buf, &alloc), 9u);
  EXPECT_EQ(alloc.live, 0);
}

TEST(DefinitionTagsFuzz, MutatedAndTruncatedMovies) {
  const Bytes sample = SampleTags();
  // The fixed seed makes each run produce the same bytes, so the round number in a failure is
  // enough to reproduce it.
  std::mt19937 rng(20261214);
  TestAllocator alloc;
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes = sample;
    // One to eight bytes are overwritten; a new value may equal the old one, and the same place
    // may be hit twice.
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      size_t at = rng() % bytes.size();
      bytes[at] = static_cast<uint8_t>(rng());
    }
    // Every third round is also cut to between 0 and size - 1 bytes, so an empty movie is
    // possible.
    if (round % 3 == 0) bytes.resize(rng() % bytes.size());
    ExactBuffer buf(bytes);
    RunReaders(buf, &alloc);
    // The allocator is shared by the rounds, so a leak would show in each later one; ASSERT stops
    // at the round that caused it.
    ASSERT_EQ(alloc.live, 0) << "round " << round;
  }
}

}  // namespace
