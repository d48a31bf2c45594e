/*
 * Builds small tag streams, feeds them one tag at a time to ReadCharacterDefinition and checks the
 * character entries, font keys and host calls that come out. The fixture holds the encoded bytes,
 * the dictionary, the font table and a recording host, and a test may run several movies through
 * them, so state from an earlier run stays until the test clears it. Entry data points into the
 * encoded bytes and goes stale once another movie is encoded. Host answers, the version and the
 * internal flag have to be set before a run. The fixture's end frees what is left and checks that
 * the test allocator has nothing live.
 */
#include "player/core/movies/definition_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/runtime/engine_error_report.h"
#include "player/runtime/hash_table.h"
#include "player/script/swf_data_owner.h"
#include "player/script/swf_reader.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_hash_owner.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

// Answers the readers from plain fields that a test sets beforehand, and keeps what they tell it.
// Nothing here resets itself, so a test that runs two movies clears the error list or flags it
// wants to check again.
class RecordingHost : public DefinitionHost {
 public:
  void ReportError(EngineError code) override { errors.push_back(code); }
  // Only the key is kept, copied into a string, so the check still holds after the font entry and
  // its key are gone.
  void RegisterPlayerFont(const char* key, CharacterEntry* font) override {
    player_fonts.push_back(key);
    (void)font;
  }
  // A negative argument leaves that limit as it was, while 0 is stored as a real limit. The two
  // halves are independent, which lets a reader refuse one value and still pass on the other.
  void SetScriptLimits(Movie*, int32_t depth, int32_t ms) override {
    if (depth >= 0) max_recursion = depth;
    if (ms >= 0) timeout_ms = ms;
  }
  void SetUsesDeviceFonts() override { device_fonts = true; }
  bool PlaysDeviceSounds() override { return plays_device_sounds; }
  // Stands for a host parser by dropping one leading byte: 0x55 0x66 comes out as a pointer to
  // 0x66 with length 1. The result points into the caller's bytes, so the sound data of the entry
  // still lies in the movie's buffer.
  int32_t ParseDeviceSound(const uint8_t* data, int32_t length, const uint8_t** out,
                           int32_t* out_length) override {
    *out = data + 1;
    *out_length = length - 1;
    return device_kind;
  }
  intptr_t CacheDeviceSound(SoundRecord*) override { return cache_result; }
  void ReleaseSound(SoundRecord*) override { ++released_sounds; }

  std::vector<int> errors;
  std::vector<std::string> player_fonts;
  // Starts at the highest depth the reader accepts, as timeout_ms does for the time. A test that
  // wants to see an accepted maximum has to lower the field first.
  int32_t max_recursion = 256;
  int32_t timeout_ms = 15000;
  bool device_fonts = false;
  bool plays_device_sounds = false;
  int32_t device_kind = 0;
  intptr_t cache_result = 0;
  int released_sounds = 0;
};

// Runs the definition readers over a list of tags the way the dispatcher
// does: one tag at a time, the position put at the tag end afterwards.
class DefinitionTagsTest : public ::testing::Test {
 protected:
  DefinitionTagsTest() : fonts(&owner, 7) {
    fonts.SetFlags(HashTable::kOwnsKeys, true);
  }
  // Entries are freed with the force argument true, because a test may leave one with a use count
  // above 0, which an unforced free refuses. The live count is checked last, after both the
  // dictionary and the font table have given up their memory.
  ~DefinitionTagsTest() override {
    dictionary.TakeAll([](CharacterEntry* e, void* h) {
      FreeCharacterEntry(e, true, static_cast<DefinitionHost*>(h));
    }, &host);
    fonts.Clear();
    EXPECT_EQ(alloc.live, 0);
  }

  // A failed ASSERT leaves only this function, not the calling test, so tests check the entry
  // pointers themselves before using them.
  void Run(const swftest::TagList& tags) {
    // The bytes go into a member, not a local, since entries made below keep pointers into them
    // after the function returns. The next call replaces them, so look at an entry's data before
    // running another movie.
    bytes = tags.EncodeTags(version);
    SwfReader r;
    r.Attach(nullptr, bytes.data(), 0, version, static_cast<int32_t>(bytes.size()), 0);
    // The braces fill the scope by position. The version given here is the one the tags were
    // encoded with and the reader was attached with; the three must agree, because the font
    // encoding rules depend on it.
    DefinitionScope scope{&r,      &dictionary, nullptr, &alloc, &fonts,
                          version, internal,    &timeline_flags, nullptr, &host};
    for (;;) {
      int code = r.NextTag(static_cast<int32_t>(bytes.size()));
      ASSERT_GE(code, 0);
      // Code 0 is the End tag that closes the stream.
      if (code == 0) break;
      ReadCharacterDefinition(code, &scope);
      // Checked before the seek, which would otherwise hide a reader that ran past its tag.
      EXPECT_TRUE(r.IsInsideLimits());
      // Definition readers stop early on purpose, for example at the styles of a shape, so without
      // this seek the next header would be read from the middle of a body.
      r.Seek(r.tag_end());
    }
  }

  TestAllocator alloc;
  // Declared before the font table, which takes its address on construction; members are built in
  // this order and destroyed in reverse.
  TestHashOwner owner;
  CStringHashTable fonts;
  CharacterDictionary dictionary;
  RecordingHost host;
  Bytes bytes;
  int version = 8;
  bool internal = false;
  uint32_t timeline_flags = 0;
};

// Low byte first, as SWF stores its integers: 5 becomes 05 00.
Bytes U16(uint16_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// The second tag differs in code, size and colour, so every check below tells which of the two was
// kept. A duplicate id is passed over without replacing or adding an entry.
TEST_F(DefinitionTagsTest, TwoShapesWithOneIdFirstWins) {
  swftest::Movie m(version);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 200, 100, {255, 0, 0}));
  m.DefineShape3(1, swftest::Shape::FilledRect(0, 0, 900, 900, {0, 255, 0}));
  Run(m);
  CharacterEntry* e = dictionary.Find(1);
  ASSERT_NE(e, nullptr);
  // 2 is DefineShape; the later DefineShape3 would have left 32 here.
  EXPECT_EQ(e->tag_code, 2);
  EXPECT_EQ(e->type, kCharacterShape);
  EXPECT_EQ(e->bounds.xmax, 200);
  EXPECT_EQ(e->bounds.ymax, 100);
  EXPECT_EQ(dictionary.Count(), 1u);
  // Data is the style and record part, up to the tag end.
  EXPECT_GT(e->data_length, 0);
  // Strictly greater, since the tag header, the id and the bounds come before the styles.
  EXPECT_GT(e->data, bytes.data());
  EXPECT_LE(e->data + e->data_length, bytes.data() + bytes.size());
}

// These codes carry a second rectangle after the shape bounds, and 83 also a flag byte. The entry
// must keep the first rectangle and start its data after all of them.
TEST_F(DefinitionTagsTest, ShapeCodesWithEdgeBoundsSkipThem) {
  for (int code : {67, 80, 83}) {
    SCOPED_TRACE(code);
    Writer w;
    // Each code gets its own id, 77, 90 and 93, because the dictionary lives through the loop and
    // a repeated id would find the first code's entry.
    w.U16(10 + code);
    swftest::WriteRect(w, {0, 400, 0, 300});
    swftest::WriteRect(w, {10, 390, 10, 290});
    if (code == 83) w.U8(0x01);
    w.U8(0xAB);  // first byte of the styles
    swftest::Movie m(version);
    m.Tag(static_cast<uint16_t>(code), w.Take());
    Run(m);
    CharacterEntry* e = dictionary.Find(static_cast<uint16_t>(10 + code));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tag_code, code);
    EXPECT_EQ(e->bounds.xmax, 400);
    // Exactly one byte remains when the edge rectangle and the flag byte were both stepped over; a
    // reader that missed either would report a longer tail.
    EXPECT_EQ(e->data_length, 1);
    EXPECT_EQ(e->data[0], 0xAB);
  }
}

// The start and end bounds come first, then two edge rectangles for every code but 46, then a flag
// byte for 84 alone. The four sizes differ, so taking the wrong rectangle as the end bounds shows
// at once.
TEST_F(DefinitionTagsTest, MorphShapesKeepEndBounds) {
  for (int code : {46, 68, 81, 84}) {
    SCOPED_TRACE(code);
    Writer w;
    w.U16(code);
    swftest::WriteRect(w, {0, 100, 0, 100});
    // The negative xmin checks that the rectangle fields are read as signed numbers.
    swftest::WriteRect(w, {-50, 500, 0, 800});
    if (code != 46) {
      swftest::WriteRect(w, {0, 1, 0, 1});
      swftest::WriteRect(w, {0, 2, 0, 2});
    }
    if (code == 84) w.U8(0);
    w.U32(0x11223344);
    swftest::Movie m(version);
    m.Tag(static_cast<uint16_t>(code), w.Take());
    Run(m);
    CharacterEntry* e = dictionary.Find(static_cast<uint16_t>(code));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, kCharacterMorphShape);
    EXPECT_EQ(e->u.morph.end_bounds.xmin, -50);
    EXPECT_EQ(e->u.morph.end_bounds.ymax, 800);
    EXPECT_EQ(e->data_length, 4);
    // The 32-bit value is written low byte first, so 0x11223344 begins with 0x44. Seeing it at
    // index 0 proves the data starts right behind the skipped fields.
    EXPECT_EQ(e->data[0], 0x44);
  }
}

TEST_F(DefinitionTagsTest, BitmapsKeepTheirTagStartForEitherHeader) {
  // The body is the 2-byte id plus 10 data bytes, 12 in all, which is small enough for a short
  // header.
  Bytes body = U16(5);
  for (int i = 0; i < 10; ++i) body.push_back(static_cast<uint8_t>(i));
  // A bitmap written with the short header: the reader's tag start is the
  // header wherever it is, not the id's position minus 8.
  Bytes shortened;
  Writer w;
  // The header is made by hand and the body appended to it, as the movie builder would write a
  // long header for this bitmap code.
  swftest::WriteTagHeader(w, 21, static_cast<uint32_t>(body.size()));
  shortened = w.Take();
  shortened.insert(shortened.end(), body.begin(), body.end());
  swftest::Movie m(version);
  m.Tag(6, Bytes(U16(4)));  // long form (the builder forces it for bitmaps)
  m.RawBytes(shortened);
  Run(m);
  CharacterEntry* long_form = dictionary.Find(4);
  CharacterEntry* short_form = dictionary.Find(5);
  ASSERT_NE(long_form, nullptr);
  ASSERT_NE(short_form, nullptr);
  EXPECT_EQ(long_form->type, kCharacterBitmap);
  // The entry of a bitmap does not record its code. It stays available from the header that the
  // data pointer leads to.
  EXPECT_EQ(long_form->tag_code, 0);
  EXPECT_EQ(long_form->data, bytes.data());  // the first tag's header
  // For bitmaps data and data_length measure from different places: the pointer is at the tag
  // header, the length counts only the bytes after the id. This body holds nothing but an id, so
  // the length is 0.
  EXPECT_EQ(long_form->data_length, 0);
  const uint8_t* header = short_form->data;
  // A short header packs the code above six length bits: 21 * 64 + 12 = 1356, stored as 4C 05. The
  // length below is 12 less the 2 id bytes.
  EXPECT_EQ(header[0] | header[1] << 8, (21 << 6) | 12);
  EXPECT_EQ(short_form->data_length, 10);
}

// Extras are separate tags that name an earlier button by id. Each kind has one slot in the entry,
// filled by the first tag that finds a button there.
TEST_F(DefinitionTagsTest, ButtonExtrasOnlyForButtonsAndOnlyOnce) {
  swftest::Movie m(version);
  m.Tag(34, Bytes{7, 0, 1, 0, 0});       // DefineButton2 id 7, track as menu
  m.DefineSprite(8).ShowFrame();
  m.Tag(23, Bytes{8, 0, 0xAA});          // cxform for a sprite: ignored
  m.Tag(23, Bytes{7, 0, 0xBB});          // taken
  m.Tag(23, Bytes{7, 0, 0xCC});          // second for the same button: ignored
  // The sound slot is independent of the colour one, so it is still free after two cxform tags.
  m.Tag(17, Bytes{7, 0, 0xDD});
  m.Tag(17, Bytes{9, 0, 0xEE});          // no such id
  Run(m);
  CharacterEntry* button = dictionary.Find(7);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->type, kCharacterButton);
  EXPECT_EQ(button->u.button.track_as_menu, 1);
  ASSERT_NE(button->u.button.cxform_data, nullptr);
  // The pointer is to the byte after the id. 0xAA would mean the sprite's tag was taken, 0xCC that
  // the second one replaced the first.
  EXPECT_EQ(button->u.button.cxform_data[0], 0xBB);
  ASSERT_NE(button->u.button.sound_data, nullptr);
  EXPECT_EQ(button->u.button.sound_data[0], 0xDD);
  CharacterEntry* sprite = dictionary.Find(8);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->type, kCharacterSprite);
  EXPECT_EQ(sprite->u.sprite.frame_count, 1);
}

// An imported character belongs to its library's data: the extras of the
// importing movie never point into this movie's data from there.
TEST_F(DefinitionTagsTest, ExtrasLeaveImportedCharactersAlone) {
  // The library uses the fixture's allocator but is not emptied by the fixture, so the test has to
  // free its entries before the live count is checked.
  CharacterDictionary library;
  CharacterEntry* button = library.Create(&alloc, nullptr, 3);
  CharacterEntry* font = library.Create(&alloc, nullptr, 4);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(font, nullptr);
  button->type = kCharacterButton;
  font->type = kCharacterFont;
  for (CharacterEntry* target : {button, font}) {
    // Targets 3 and 4 get aliases 7 and 8 in the movie's dictionary, the ids the tags below use.
    CharacterEntry* alias = dictionary.Create(&alloc, nullptr, static_cast<uint16_t>(target->id + 4));
    ASSERT_NE(alias, nullptr);
    alias->type = kCharacterImportAlias;
    // An alias keeps its target entry in the data field, and Find follows it: looking up 7 gives
    // the library's entry with id 3. The readers therefore have to notice the import themselves,
    // as the type they see is a real button or font.
    alias->data = reinterpret_cast<const uint8_t*>(target);
  }
  swftest::Movie m(version);
  m.Tag(23, Bytes{7, 0, 0xBB});
  m.Tag(17, Bytes{7, 0, 0xDD});
  // A DefineFontInfo with a one-letter name. Had it been applied, the font would have info and the
  // table a key.
  m.Tag(13, Bytes{8, 0, 1, 'X', 0});
  Run(m);
  EXPECT_EQ(dictionary.Find(7), button);
  EXPECT_EQ(button->u.button.cxform_data, nullptr);
  EXPECT_EQ(button->u.button.sound_data, nullptr);
  EXPECT_EQ(font->u.font.info, nullptr);
  EXPECT_EQ(fonts.count(), 0u);
  library.TakeAll([](CharacterEntry* e, void* h) {
    FreeCharacterEntry(e, true, static_cast<DefinitionHost*>(h));
  }, &host);
}

// Depth up to 256 and time up to 15 seconds are accepted, each judged on its own. A value above
// its bound is dropped, not clamped, and the other one still takes effect.
TEST_F(DefinitionTagsTest, ScriptLimitsWithinBoundsOnly) {
  struct Case {
    uint16_t depth, seconds;
    int32_t want_depth, want_ms;
  };
  // The wanted values are the host's state afterwards, with seconds turned into milliseconds: 3
  // becomes 3000. Zero is within bounds and is passed on as 0.
  const Case cases[] = {
      {257, 16, 256, 15000}, {256, 15, 256, 15000}, {100, 3, 100, 3000},
      {257, 15, 256, 15000}, {256, 16, 256, 15000}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth * 100 + c.seconds);
    host.max_recursion = 256;
    host.timeout_ms = 15000;
    // An accepted 256 would look the same as a refused one if the host already held 256. Starting
    // from 10 shows that the depth arrived although the 16 seconds beside it were refused; the
    // next line does the same for the time.
    if (c.depth == 256 && c.seconds == 16) host.max_recursion = 10;  // a limit that changes
    if (c.depth == 257 && c.seconds == 15) host.timeout_ms = 1;
    swftest::Movie m(version);
    m.ScriptLimits(c.depth, c.seconds);
    Run(m);
    EXPECT_EQ(host.max_recursion, c.want_depth);
    EXPECT_EQ(host.timeout_ms, c.want_ms);
  }
}

// The upper four bits of the format byte choose the codec. Values 0 to 3 are kept, while 4, 5, 6
// and 11 leave no entry at all. Only codec 2, MP3, has a 16-bit seek value before its data.
TEST_F(DefinitionTagsTest, SoundCodecsAndLatency) {
  struct Case {
    uint8_t format;
    bool kept;
    int32_t latency;
  };
  const Case cases[] = {
      {0x0E, true, 0},  {0x1E, true, 0},  {0x3E, true, 0}, {0x2F, true, 0x1234},
      {0x6E, false, 0}, {0x4E, false, 0}, {0x5E, false, 0}, {0xBF, false, 0},
  };
  uint16_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Writer w;
    w.U16(id).U8(c.format).U32(4410);
    // The reader has to consume these two bytes for MP3 only; otherwise the data below would be 5
    // bytes long or, for the other codecs, 1.
    if ((c.format >> 4) == 2) w.U16(0x1234);
    w.U8(1).U8(2).U8(3);
    swftest::Movie m(version);
    m.Tag(14, w.Take());
    Run(m);
    CharacterEntry* e = dictionary.Find(id);
    if (!c.kept) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      ASSERT_NE(e->u.sound, nullptr);
      EXPECT_EQ(e->u.sound->format, c.format);
      EXPECT_EQ(e->u.sound->current_format, c.format);
      EXPECT_EQ(e->u.sound->sample_count, 4410u);
      EXPECT_EQ(e->u.sound->latency_seek, c.latency);
      EXPECT_EQ(e->data_length, 3);
      // The record and the entry share one pointer into the movie's bytes; neither has a copy.
      EXPECT_EQ(e->u.sound->data, e->data);
      EXPECT_EQ(e->data[0], 1);
    }
    // Refused sounds use up an id too, so each case looks up an id that no earlier case could have
    // defined.
    ++id;
  }
  // A codec that is not kept is passed over quietly, unlike a device sound the host cannot play.
  EXPECT_TRUE(host.errors.empty());
}

// Format 0xF0 hands the sound to the host. The same body is read three times: with a host that
// plays no device sounds, with one that caches it under handle 77, and with one whose cache call
// fails.
TEST_F(DefinitionTagsTest, DeviceSounds) {
  Writer w;
  w.U16(3).U8(0xF0).U32(99).U8(0x55).U8(0x66);
  Bytes body = w.Take();
  {
    // Not played by the host: the entry stays silent and the error is told.
    swftest::Movie m(version);
    m.Tag(14, body);
    Run(m);
    CharacterEntry* e = dictionary.Find(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->u.sound->format, 0xF0);
    // The entry exists, but the 99 samples in the tag are not taken over, so nothing can be played
    // from it.
    EXPECT_EQ(e->u.sound->sample_count, 0u);
    EXPECT_EQ(e->data, nullptr);
    EXPECT_EQ(host.errors, (std::vector<int>{EI_BadSoundDataError}));
    EXPECT_EQ(timeline_flags & 0x8, 0u);
  }
  // All three passes define id 3 and the first definition of an id wins, so the old entry has to
  // go before the next pass.
  dictionary.TakeAll([](CharacterEntry* e, void*) { FreeCharacterEntry(e, true, nullptr); },
                     nullptr);
  host.errors.clear();
  host.plays_device_sounds = true;
  host.device_kind = -3;
  host.cache_result = 77;
  {
    swftest::Movie m(version);
    m.Tag(14, body);
    Run(m);
    CharacterEntry* e = dictionary.Find(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->u.sound->device_kind, -3);
    // A positive cache result is stored as the handle.
    EXPECT_EQ(e->u.sound->host_handle, 77u);
    EXPECT_EQ(e->u.sound->sample_count, 99u);
    // The entry's data is what the host's parser returned, not the tag's tail: of the two bytes
    // the recording host leaves one.
    ASSERT_EQ(e->data_length, 1);
    EXPECT_EQ(e->data[0], 0x66);
    // The bit is raised only once a device sound is accepted. The flags are not cleared between
    // passes, so the third pass could not check it.
    EXPECT_EQ(timeline_flags & 0x8, 0x8u);
    EXPECT_TRUE(host.errors.empty());
  }
  dictionary.TakeAll([](CharacterEntry* e, void*) { FreeCharacterEntry(e, true, nullptr); },
                     nullptr);
  // A negative cache result is a failure: it is reported and the handle becomes 0, but the entry
  // stays in the dictionary.
  host.cache_result = -2;
  {
    swftest::Movie m(version);
    m.Tag(14, body);
    Run(m);
    EXPECT_EQ(dictionary.Find(3)->u.sound->host_handle, 0u);
    EXPECT_EQ(host.errors, (std::vector<int>{EI_BadSoundDataError}));
  }
}

// An entry and its sound record are two allocations. When the second fails the first is undone, so
// no lookup can return a sound entry without a record, and the fixture's live count shows that
// nothing leaked.
TEST_F(DefinitionTagsTest, SoundRecordAllocationFailureRemovesEntry) {
  Writer w;
  w.U16(2).U8(0x0E).U32(1).U8(0);
  swftest::Movie m(version);
  m.Tag(14, w.Take());
  alloc.fail_after = 1;  // the entry is made, its sound record is not
  Run(m);
  EXPECT_EQ(dictionary.Find(2), nullptr);
  EXPECT_EQ(dictionary.Count(), 0u);
}

// Lays out a DefineFont2 body: id, flags, language, a length-prefixed name without a terminator,
// the glyph count and four bytes in place of the glyph tables. The name length is one byte, so
// names must stay below 256 characters.
Bytes Font2Body(uint16_t id, uint8_t flags, uint8_t language, const std::string& name,
                uint16_t glyphs) {
  Writer w;
  w.U16(id).U8(flags).U8(language).U8(static_cast<uint8_t>(name.size()));
  for (char ch : name) w.U8(static_cast<uint8_t>(ch));
  w.U16(glyphs);
  w.U32(0xDEADBEEF);
  return w.Take();
}

// A font's key is one style character followed by the name. The character is 0x20 plus the style
// bits, so bold gives 0x21 and italic 0x22, and letter case in the name does not matter.
TEST_F(DefinitionTagsTest, FindFontByStyleAndNameIgnoringCase) {
  swftest::Movie m(version);
  m.Tag(48, Font2Body(1, 0x01, 0, "Vera", 3));           // bold
  m.Tag(48, Font2Body(2, 0x02 | 0x80, 0, "Vera", 3));    // italic, layout bit ignored
  m.Tag(75, Font2Body(3, 0x01, 0, "VERA", 3));           // same key as font 1: first kept
  Run(m);
  uintptr_t found = 0;
  // A hex escape takes in every hex digit that follows. These names start with V, which is none; a
  // name starting with A to F would need the literal split after the escape.
  ASSERT_TRUE(fonts.Find("\x21vera", &found));
  EXPECT_EQ(reinterpret_cast<CharacterEntry*>(found), dictionary.Find(1));
  ASSERT_TRUE(fonts.Find("\x22VERA", &found));
  EXPECT_EQ(reinterpret_cast<CharacterEntry*>(found), dictionary.Find(2));
  EXPECT_FALSE(fonts.Find("\x20Vera", &found));
  // Three fonts but two keys: font 3 has the key of font 1 and does not displace it.
  EXPECT_EQ(fonts.count(), 2u);

  EXPECT_EQ(FindFontEntry(&fonts, "vERA", 0x01), dictionary.Find(1));
  // The style has to match exactly. Bold italic is not answered with the bold or the italic font.
  EXPECT_EQ(FindFontEntry(&fonts, "Vera", 0x03), nullptr);
  EXPECT_EQ(FindFontEntry(&fonts, "Vera", 0x02 | 0x80), dictionary.Find(2));
  EXPECT_EQ(FindFontEntry(&fonts, "Arial", 0x01), nullptr);
  EXPECT_EQ(FindFontEntry(nullptr, "Vera", 0x01), nullptr);

  CharacterEntry* f = dictionary.Find(1);
  EXPECT_EQ(f->u.font.glyph_count, 3);
  // One more than the four letters of the name.
  EXPECT_EQ(f->u.font.name_field_length, 5);
  EXPECT_EQ(f->u.font.encoding, 1);  // language 0 in SWF 6 and later
  EXPECT_EQ(f->data_length, 4);
  EXPECT_EQ(f->data[0], 0xEF);
  // Fonts of an ordinary movie stay in its own table; the player hears only of those read with the
  // internal flag set.
  EXPECT_TRUE(host.player_fonts.empty());
}

TEST_F(DefinitionTagsTest, FontEncodingOfOldMovies) {
  // Set before the movie is built, since the builder, the reader and the scope all take the
  // version from this member.
  version = 5;
  swftest::Movie m(version);
  m.Tag(48, Font2Body(1, 0x40, 7, "Kana", 0));
  m.Tag(48, Font2Body(2, 0x00, 7, "Roman", 0));
  Run(m);
  // Before version 6 the language byte is ignored and flag 0x40 decides: set gives encoding 2,
  // clear gives 1. Both fonts carry language 7 to show that it has no effect.
  EXPECT_EQ(dictionary.Find(1)->u.font.encoding, 2);
  EXPECT_EQ(dictionary.Find(2)->u.font.encoding, 1);
  uintptr_t found = 0;
  EXPECT_TRUE(fonts.Find("\x60Kana", &found));  // ShiftJIS takes part in the key
}

TEST_F(DefinitionTagsTest, FontMovieRegistersWithThePlayer) {
  internal = true;
  swftest::Movie m(version);
  m.Tag(48, Font2Body(4, 0x00, 1, "Device", 0));
  Run(m);
  ASSERT_EQ(host.player_fonts.size(), 1u);
  // No style bits are set, so the style character is 0x20, a plain space.
  EXPECT_EQ(host.player_fonts[0], " Device");
  EXPECT_EQ(dictionary.Find(4)->u.font.internal_font, 1);
}

TEST_F(DefinitionTagsTest, FontInfoNamesAnOldFont) {
  swftest::Movie m(version);
  // A DefineFont has no name or style, so it adds no key until an info tag follows.
  m.Tag(10, Bytes{9, 0, 0, 0});
  Writer info;
  info.U16(9).U8(4);
  for (char ch : std::string("Sans")) info.U8(static_cast<uint8_t>(ch));
  // These bits are not placed as in DefineFont2: bold is 0x02 here and 0x01 there, italic 0x04 and
  // 0x02. The reader has to translate them before building the key, or lookups by DefineFont2
  // flags would miss the font.
  info.U8(0x02 | 0x04 | 0x20);  // bold, italic, small text
  info.U8(3);                    // language code of a FontInfo2
  m.Tag(62, info.Take());
  m.Tag(62, Bytes{77, 0, 1, 'X', 0, 0});  // not a font: ignored
  Run(m);
  CharacterEntry* f = dictionary.Find(9);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->u.font.info, nullptr);
  // The info pointer is at the name's length byte, just after the id.
  EXPECT_EQ(f->u.font.info[0], 4);
  EXPECT_EQ(f->u.font.info_tag_code, 62);
  EXPECT_EQ(f->u.font.encoding, 3);
  uintptr_t found = 0;
  // The two lowest bits of 0x63 are bold and italic in the key's own order.
  EXPECT_TRUE(fonts.Find("\x63sans", &found));
  EXPECT_EQ(fonts.count(), 1u);
}

TEST_F(DefinitionTagsTest, FontNameLeavingTheBufferIsReported) {
  // The name length claims 200 bytes; the movie ends long before.
  Writer w;
  w.U16(1).U8(0).U8(0).U8(200).U8('A');
  swftest::Movie m(version);
  m.Tag(48, w.Take());
  // Without an End tag the buffer stops right after the single letter, so the claimed length leads
  // out of the buffer and not just out of the tag.
  m.NoEnd();
  bytes = m.EncodeTags(version);
  // The movie whose data it is hears of it, once; read without a movie,
  // the font fails alone. Neither ends the player.
  struct Owner : SwfDataOwner {
    int reports = 0;
    void ReportCorruptData() override { ++reports; }
    bool IsAwaitingData() const override { return false; }
  } owner;
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    owner.reports = 0;
    SwfReader r;
    r.Attach(owned ? &owner : nullptr, bytes.data(), 0, version, static_cast<int32_t>(bytes.size()), 0);
    // Built by hand because Run attaches no owner and expects the reader to stay inside its
    // limits, which this font breaks.
    DefinitionScope scope{&r, &dictionary, nullptr, &alloc, &fonts, version, false,
                          nullptr, nullptr, &host};
    ASSERT_EQ(r.NextTag(static_cast<int32_t>(bytes.size())), 48);
    ReadCharacterDefinition(48, &scope);
    EXPECT_EQ(owner.reports, owned ? 1 : 0);
    EXPECT_TRUE(host.errors.empty());
    // The key is not built from a name that could not be read whole.
    EXPECT_EQ(fonts.count(), 0u);
  }
}

TEST_F(DefinitionTagsTest, TextSpriteAndEditText) {
  swftest::Movie m(version);
  Writer text;
  text.U16(20);
  swftest::WriteRect(text, {0, 10, 0, 20});
  text.U8(0x99);
  m.Tag(11, text.Take());
  swftest::Sprite& s = m.DefineSprite(21);
  s.ShowFrame().ShowFrame().ShowFrame();
  Writer edit;
  edit.U16(22);
  swftest::WriteRect(edit, {0, 100, 0, 40});
  edit.U8(0x00).U8(0x01);  // UseOutlines set
  m.Tag(37, edit.Take());
  Run(m);
  // Has to be checked before the second movie runs, as the host's flag is set and never cleared.
  EXPECT_FALSE(host.device_fonts);
  CharacterEntry* t = dictionary.Find(20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, kCharacterStaticText);
  EXPECT_EQ(t->bounds.ymax, 20);
  EXPECT_EQ(t->data[0], 0x99);
  CharacterEntry* sp = dictionary.Find(21);
  EXPECT_EQ(sp->u.sprite.frame_count, 3);
  EXPECT_EQ(sp->u.sprite.body_length, sp->data_length);
  // The id and frame count are not part of the body. Each ShowFrame and the End is a bare 2-byte
  // header, which makes 8 bytes.
  EXPECT_EQ(sp->data_length, 2 * 3 + 2);  // three ShowFrames and the End
  CharacterEntry* ed = dictionary.Find(22);
  EXPECT_EQ(ed->type, kCharacterEditText);
  EXPECT_EQ(ed->bounds.xmax, 100);
  // The reader looks at the two flag bytes but leaves them in the data, which starts right after
  // the bounds.
  EXPECT_EQ(ed->data_length, 2);

  Writer device;
  device.U16(23);
  swftest::WriteRect(device, {0, 100, 0, 40});
  // The same field with UseOutlines clear, under a new id so that it is not passed over as a
  // duplicate.
  device.U8(0x00).U8(0x00);
  swftest::Movie m2(version);
  m2.Tag(37, device.Take());
  Run(m2);
  EXPECT_TRUE(host.device_fonts);
}

TEST_F(DefinitionTagsTest, RemoveCharacterKeepsEntriesInUse) {
  swftest::Movie m(version);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 20, 20, {1, 2, 3}));
  m.DefineShape(2, swftest::Shape::FilledRect(0, 0, 20, 20, {1, 2, 3}));
  Run(m);
  // Set by hand in place of a placed instance. It stays at 1 to the end, and the fixture frees the
  // entry by force.
  dictionary.Find(1)->use_count = 1;
  RemoveCharacter(&dictionary, 1, &host);
  RemoveCharacter(&dictionary, 2, &host);
  EXPECT_NE(dictionary.Find(1), nullptr);
  EXPECT_EQ(dictionary.Find(2), nullptr);
  // Without force, an entry in use is refused with false and stays valid.
  EXPECT_FALSE(FreeCharacterEntry(dictionary.Find(1), false, &host));
}

// A well-formed shape body under a code that is no definition: the reader
// leaves it unread and defines nothing; the same body as a DefineShape
// defines the shape.
TEST_F(DefinitionTagsTest, NotADefinition) {
  swftest::Movie shape(version);
  shape.DefineShape(1, swftest::Shape::FilledRect(0, 0, 20, 20, {1, 2, 3}));
  const Bytes encoded = shape.EncodeTags(version);
  ASSERT_GE(encoded.size(), 2u);
  // The code sits above the six length bits, so shifting them off leaves 2 for a DefineShape.
  ASSERT_EQ((encoded[0] | encoded[1] << 8) >> 6, 2) << "the shape comes first";
  size_t at = 2;
  // The low six bits hold the length, and 0x3F there means that the real length follows in four
  // bytes, moving the body from offset 2 to 6.
  size_t length = encoded[0] & 0x3F;
  if (length == 0x3F) {
    ASSERT_GE(encoded.size(), 6u);
    // The last byte is widened before the shift; as an int, a value of 0x80 or more would reach
    // the sign bit.
    length = encoded[2] | encoded[3] << 8 | encoded[4] << 16 | size_t{encoded[5]} << 24;
    at = 6;
  }
  ASSERT_GE(encoded.size(), at + length);
  const Bytes body(encoded.begin() + at, encoded.begin() + at + length);
  // Code 2 comes first as the control: it shows that the body is good, so the other codes are
  // refused for their number alone. The loop does not use Run, which would stop at code 0 and drop
  // the return value.
  for (int code : {2, 0, 1, 3, 4, 8, 12, 26, 56, 57, 69, 70, 72}) {
    SCOPED_TRACE(code);
    const bool definition = code == 2;
    bytes = swftest::EncodeTag(static_cast<uint16_t>(code), body);
    SwfReader r;
    r.Attach(nullptr, bytes.data(), 0, version, static_cast<int32_t>(bytes.size()), 0);
    DefinitionScope scope{&r,      &dictionary, nullptr, &alloc, &fonts,
                          version, internal,    &timeline_flags, nullptr, &host};
    ASSERT_EQ(r.NextTag(static_cast<int32_t>(bytes.size())), code);
    // Taken after the header, so any later difference means that the body was touched.
    const int32_t start = r.Position();
    EXPECT_EQ(IsCharacterDefinitionCode(code), definition);
    EXPECT_EQ(ReadCharacterDefinition(code, &scope), definition);
    EXPECT_EQ(r.Position() != start, definition);
    EXPECT_EQ(dictionary.Count(), definition ? 1u : 0u);
    EXPECT_TRUE(host.errors.empty());
    // Takes the control's shape out again, so that the following codes start from an empty
    // dictionary.
    if (definition) RemoveCharacter(&dictionary, 1, &host);
    ASSERT_EQ(dictionary.Count(), 0u);
  }
}

}  // namespace
