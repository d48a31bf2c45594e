// The built-in device font movie: its layout read back byte by byte, the
// choice between it and a custom font movie, the engine finding its three
// fonts by name, and the player program handing it over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/device_font_movie.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

// Little-endian reads and the bit fields of a RECT, bounds-checked by the
// caller's sizes.
struct Reader {
  // Bytes being read; the reader keeps only this pointer, so the buffer must outlive it.
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  // Goes false at the first read past the end and is never set back, so callers can run a whole
  // chain of reads and test it once.
  bool ok = true;
  uint32_t Get(int bytes) {
    // A read that doesn't fit yields 0 and leaves the position where it was.
    if (at + bytes > n) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    at += bytes;
    return v;
  }
  // A RECT's field width and its four values.
  int Rect(int32_t out[4]) {
    // Counts in bits from the current byte, because the fields of a RECT are packed with no regard
    // for byte borders.
    uint32_t bitpos = static_cast<uint32_t>(at) * 8;
    auto bits = [&](int w) {
      uint32_t v = 0;
      for (int i = 0; i < w; ++i, ++bitpos) {
        if (bitpos / 8 >= n) {
          ok = false;
          return 0u;
        }
        // Takes the highest bit of each byte first, the opposite of the low-byte-first order in
        // Get.
        v = v << 1 | ((p[bitpos / 8] >> (7 - bitpos % 8)) & 1);
      }
      return v;
    };
    // Five bits hold the width, so it is at most 31 and the shifts by w below stay within 32 bits.
    const int w = static_cast<int>(bits(5));
    for (int i = 0; i < 4; ++i) {
      uint32_t v = bits(w);
      // Sign-extends a value whose top bit is set: with w = 5, the bits 11110 are 30, and 30 | ~31
      // gives -2. A width of 0 has no sign bit to look at and gives 0.
      out[i] = w && (v >> (w - 1)) ? static_cast<int32_t>(v | ~((1u << w) - 1)) : static_cast<int32_t>(v);
    }
    // Whatever follows a RECT starts on a whole byte, so the position is rounded up: a width of 14
    // takes 5 + 4 * 14 = 61 bits, that is 8 bytes.
    at = (bitpos + 7) / 8;
    return w;
  }
};

// One tag of the movie, its header already split into the code and the length of the body.
struct Tag {
  int code;
  std::vector<uint8_t> body;
};

// The parts of a DefineFont2 tag that the tests compare; the outlines themselves are only
// measured, not decoded.
struct Font {
  uint16_t id = 0;
  uint8_t flags = 0, language = 0;
  std::string name;
  std::vector<uint16_t> codes, advances;
  uint16_t ascent = 0, descent = 0;
  int16_t leading = 0;
  // Starts at a value the test doesn't expect, so a parse that stops early can't pass for a font
  // without kerning pairs.
  uint16_t kerning = 0xFFFF;
  size_t glyph_bytes = 0;
  bool ok = false;
};

// Reads the tag front to back and sets ok only when the fields end exactly at the end of the body;
// on an early return the fields read so far stay filled in.
Font ReadDefineFont2(const std::vector<uint8_t>& body) {
  Font f;
  Reader r{body.data(), body.size()};
  f.id = static_cast<uint16_t>(r.Get(2));
  f.flags = static_cast<uint8_t>(r.Get(1));
  f.language = static_cast<uint8_t>(r.Get(1));
  const uint32_t name_length = r.Get(1);
  for (uint32_t i = 0; i < name_length; ++i) f.name.push_back(static_cast<char>(r.Get(1)));
  const uint32_t count = r.Get(2);
  // Glyph offsets are measured from the start of the offset table, not of the tag.
  const size_t table = r.at;
  std::vector<uint32_t> offsets;
  // Reads one entry more than there are glyphs: the last is the offset of the code table, which
  // also marks the end of the last glyph.
  for (uint32_t i = 0; i <= count; ++i) offsets.push_back(r.Get(2));  // 16-bit offsets
  if (!r.ok) return f;
  for (uint32_t i = 0; i < count; ++i) {
    // Offsets must rise strictly, so a glyph of no bytes or one out of order leaves ok false.
    if (offsets[i] >= offsets[i + 1]) return f;
  }
  // Includes the offset table itself, which for 114 glyphs is 115 * 2 = 230 bytes.
  f.glyph_bytes = offsets[count];
  // Jumps over the outlines; an offset past the body makes the next read fail and so clears r.ok.
  r.at = table + offsets[count];
  for (uint32_t i = 0; i < count; ++i) f.codes.push_back(static_cast<uint16_t>(r.Get(2)));
  f.ascent = static_cast<uint16_t>(r.Get(2));
  f.descent = static_cast<uint16_t>(r.Get(2));
  f.leading = static_cast<int16_t>(r.Get(2));
  for (uint32_t i = 0; i < count; ++i) f.advances.push_back(static_cast<uint16_t>(r.Get(2)));
  int32_t bounds[4];
  // The bounds are read only to get past them, since their lengths vary; each overwrites the last.
  for (uint32_t i = 0; i < count; ++i) r.Rect(bounds);
  f.kerning = static_cast<uint16_t>(r.Get(2));
  // No kerning records are read, so any that followed the count would leave bytes over and fail
  // here.
  f.ok = r.ok && r.at == body.size();
  return f;
}

std::vector<uint8_t> BuiltIn() { return std::vector<uint8_t>(DeviceFontMovie, DeviceFontMovie + kDeviceFontMovieSize); }

TEST(DeviceFontMovie, HeaderFrameAndTagsInTheirOrder) {
  const std::vector<uint8_t> m = BuiltIn();
  ASSERT_GT(m.size(), 30u);
  Reader r{m.data(), m.size()};
  EXPECT_EQ(std::string(m.begin(), m.begin() + 3), "FWS");
  // Steps over the three signature letters already compared.
  r.at = 3;
  EXPECT_EQ(r.Get(1), 7u);
  EXPECT_EQ(r.Get(4), m.size());
  int32_t frame[4];
  // 14 bits is the least that holds 6400 with its sign, as 6400 lies between 4096 and 8191.
  EXPECT_EQ(r.Rect(frame), 14);
  EXPECT_EQ(frame[0], 0);
  // Sizes are in twips, twenty to a pixel: 6400 by 4800 is a 320 x 240 stage.
  EXPECT_EQ(frame[1], 6400);
  EXPECT_EQ(frame[2], 0);
  EXPECT_EQ(frame[3], 4800);
  // The frame rate is 8.8 fixed point with the fraction in the low byte, so 0x0C00 is 12 frames a
  // second.
  EXPECT_EQ(r.Get(2), 0x0C00u);
  EXPECT_EQ(r.Get(2), 1u);
  std::vector<Tag> tags;
  while (r.ok && r.at < m.size()) {
    const uint32_t head = r.Get(2);
    // The low six bits of a tag header are the length and the rest the code; 63 means that a
    // 32-bit length follows. A long DefineFont2 thus starts with 48 << 6 | 63 = 0x0C3F.
    uint32_t length = head & 63;
    if (length == 63) length = r.Get(4);
    // Must stop the test before the body is copied, or the iterators would run past the movie.
    ASSERT_LE(r.at + length, m.size());
    tags.push_back({static_cast<int>(head >> 6), std::vector<uint8_t>(m.begin() + r.at, m.begin() + r.at + length)});
    r.at += length;
  }
  std::vector<int> codes;
  for (const Tag& t : tags) codes.push_back(t.code);
  // Background, then font, edit text and placement for each of three faces, then ShowFrame and
  // End.
  EXPECT_EQ(codes, (std::vector<int>{9, 48, 37, 26, 48, 37, 26, 48, 37, 26, 1, 0}));
  // The fixed tag indexes below rely on this count, so a mismatch ends the test here.
  ASSERT_EQ(tags.size(), 12u);

  // 95 printable ASCII codes and 19 others, in the ascending order the font's code table must
  // have.
  std::vector<uint16_t> want_codes;
  for (uint16_t c = 32; c <= 126; ++c) want_codes.push_back(c);
  for (uint16_t c : {0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
                     0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122})
    want_codes.push_back(c);
  ASSERT_EQ(want_codes.size(), 114u);

  // The settings are static, so names set by an earlier test are cleared before the defaults are
  // read.
  ClientSettings::ResetDeviceFonts();
  const std::string names[] = {ClientSettings::DeviceFontSans(), ClientSettings::DeviceFontSerif(),
                               ClientSettings::DeviceFontMono()};
  for (int face = 0; face < 3; ++face) {
    SCOPED_TRACE(names[face]);
    // Tag 0 is the background, so the fonts are tags 1, 4 and 7.
    const Font f = ReadDefineFont2(tags[1 + 3 * face].body);
    ASSERT_TRUE(f.ok);
    // Fonts take ids 1, 3 and 5, leaving 2, 4 and 6 to their edit texts.
    EXPECT_EQ(f.id, 1 + 2 * face);
    // 0x80 says that layout data is present and 0x04 that codes are 16 bits; 0x08, for 32-bit
    // offsets, is clear, which is what ReadDefineFont2 assumes.
    EXPECT_EQ(f.flags, 0x84);
    EXPECT_EQ(f.language, 1);
    EXPECT_EQ(f.name, names[face]) << "named as the default device font";
    EXPECT_EQ(f.codes, want_codes);
    EXPECT_EQ(f.ascent, 951);
    EXPECT_EQ(f.descent, 242);
    EXPECT_EQ(f.leading, 169);
    EXPECT_EQ(f.kerning, 0);
    EXPECT_LT(f.glyph_bytes, 0x10000u);
    if (face < 2) {
      EXPECT_EQ(f.advances[0], 326) << "space";
      // Proportional: 'i' narrower than 'm'.
      EXPECT_LT(f.advances['i' - 32], f.advances['m' - 32]);
    } else {
      for (uint16_t a : f.advances) EXPECT_EQ(a, 617);
    }
    // The edit text of the face uses it, placed at depth face + 1.
    const std::vector<uint8_t>& text = tags[2 + 3 * face].body;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[0] | text[1] << 8, f.id + 1);
    const std::vector<uint8_t>& place = tags[3 + 3 * face].body;
    ASSERT_GE(place.size(), 5u);
    // Byte 0 of the placement holds flags; the depth and the character id follow, two bytes each.
    EXPECT_EQ(place[1] | place[2] << 8, face + 1);
    EXPECT_EQ(place[3] | place[4] << 8, f.id + 1);
  }
  // Three faces of their own: no two draw the same outlines.
  EXPECT_NE(tags[1].body.size(), tags[4].body.size());
  EXPECT_NE(tags[4].body.size(), tags[7].body.size());
}

TEST(DeviceFontMovie, TheCustomMovieReplacesTheBuiltInOneWhole) {
  TempDeviceRoot root;
  ClientSettings::ResetDeviceFonts();
  const unsigned char* movie = nullptr;
  EXPECT_EQ(GetDeviceFontMovie(&movie), static_cast<long>(kDeviceFontMovieSize));
  // The same address, not just equal bytes: the built-in array is handed out uncopied.
  EXPECT_EQ(movie, DeviceFontMovie);

  // The space after \x07 ends the escape; a 'c' directly behind it would be read as another hex
  // digit. The text is 11 bytes without its terminator.
  ASSERT_TRUE(root.WriteFile("/usr/dorvik/fonts.swf", "FWS\x07 custom"));
  ASSERT_EQ(ClientSettings::LoadCustomFontMovie("/usr/dorvik/fonts.swf"), 0);
  EXPECT_EQ(GetDeviceFontMovie(&movie), 11);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(std::memcmp(movie, "FWS\x07 custom", 11), 0);
  // A custom movie that failed to load leaves the built-in one.
  EXPECT_EQ(ClientSettings::LoadCustomFontMovie("/usr/dorvik/missing.swf"), -1);
  // The failed load also drops the custom movie loaded before it, rather than keeping that one.
  EXPECT_EQ(GetDeviceFontMovie(&movie), static_cast<long>(kDeviceFontMovieSize));
  EXPECT_EQ(movie, DeviceFontMovie);
  ClientSettings::ResetDeviceFonts();
}

TEST(DeviceFontMovie, TheEngineFindsItsThreeFontsByName) {
  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  swftest::Movie root(7);
  root.ShowFrame();
  ASSERT_TRUE(driver.Load(root.Finish()));
  const unsigned char* movie = nullptr;
  ClientSettings::ResetDeviceFonts();
  const long size = GetDeviceFontMovie(&movie);
  ASSERT_EQ(1, driver.entry_points()->font->SetVectorFontData(driver.handle(), movie,
                                                              static_cast<uint32_t>(size)));
  driver.Step();
  Movie* fonts = driver.player()->movies().level_list().font_movies();
  ASSERT_NE(fonts, nullptr);
  const char* names[] = {ClientSettings::DeviceFontSans(), ClientSettings::DeviceFontSerif(),
                         ClientSettings::DeviceFontMono()};
  for (int face = 0; face < 3; ++face) {
    CharacterEntry* font = fonts->FindFont(names[face], 0);
    ASSERT_NE(font, nullptr) << names[face];
    // The ids are those in the font movie's own tags, 1, 3 and 5.
    EXPECT_EQ(font->id, 1 + 2 * face);
    EXPECT_EQ(font->u.font.glyph_count, 114);
  }
  EXPECT_TRUE(driver.host().errors.empty());
}

class DeviceFontProgram : public ProgramTest {};

TEST_F(DeviceFontProgram, ThePlayerHandsTheBuiltInMovieToItsEngine) {
  // One empty frame with no text in it, so the hand-over can't depend on a field asking for a
  // font.
  swftest::Movie m(6);
  m.ShowFrame();
  const swftest::Bytes bytes = m.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/root.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/widgets/root.swf"}));
  const std::string line = "ClientObject::Initialize() - successfully set vector font data for " +
                           std::to_string(kDeviceFontMovieSize) + " bytes\n";
  EXPECT_TRUE(child.WaitForOutput(line, 10000, true)) << child.Err();
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Wait(20000));
}

// Two fields of the device fonts on a white stage: the engine driver's
// picture and the program's frame buffer are the same, pixel for pixel,
// and both show text (without the font movie the driver shows none).
TEST_F(DeviceFontProgram, TheEngineDriverDrawsDeviceTextAsTheProgramDoes) {
  // The fields cover x 10 to 309 and y 20 to 59 and 80 to 119. Each format is set before its text
  // because setNewTextFormat applies to text put in afterwards.
  swftest::Movie m(8);
  m.Background({0xFF, 0xFF, 0xFF});
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&m.DoAction(),
                                   "createTextField(\"a\", 1, 10, 20, 300, 40);\n"
                                   "var f = new TextFormat();\n"
                                   "f.font = \"_sans\"; f.size = 24;\n"
                                   "a.setNewTextFormat(f);\n"
                                   "a.text = \"Device text 123\";\n"
                                   "createTextField(\"b\", 2, 10, 80, 300, 40);\n"
                                   "var g = new TextFormat();\n"
                                   "g.font = \"_typewriter\"; g.size = 18; g.color = 0x0000CC;\n"
                                   "b.setNewTextFormat(g);\n"
                                   "b.text = \"typewriter: Wq\";\n"
                                   "stop();\n",
                                   &error))
      << error;
  m.ShowFrame();
  const swftest::Bytes bytes = m.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/text.swf", bytes.data(), bytes.size()));

  // Text pixels: anything but the white stage inside the two fields.
  auto text_pixels = [](const std::vector<uint16_t>& screen) {
    int n = 0;
    // Spans both fields and the gap between them, 300 x 100 = 30000 pixels of a screen 320 wide.
    for (int y = 20; y < 120; ++y)
      for (int x = 10; x < 310; ++x) n += screen[static_cast<size_t>(y) * 320 + x] != 0xFFFF;
    return n;
  };
  // Runs the engine driver on the movie and reads its picture back. Each run writes the same file,
  // so the pixels are taken out before the next run replaces it.
  auto driver_picture = [&](const std::vector<std::string>& extra, std::vector<uint16_t>* pixels) {
    std::vector<std::string> argv = {dv::EngineDriverTool()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The tool gets paths resolved through root_.Path, while the player below is given the path as
    // the device sees it.
    argv.insert(argv.end(), {root_.Path("/usr/widgets/text.swf"), "3", root_.Path("/driver.png")});
    ChildProgram driver;
    if (!driver.Start(argv) || !driver.Wait(60000) || driver.status() != 0)
      return ::testing::AssertionFailure() << "engine_driver failed: " << driver.Err();
    int32_t w = 0, h = 0;
    // The size is checked because text_pixels indexes with a fixed row of 320 and would read out
    // of range in a smaller picture.
    if (!ReadPngAsRgb565(root_.Path("/driver.png"), pixels, &w, &h) || w != 320 || h != 240)
      return ::testing::AssertionFailure() << "no 320 x 240 picture";
    return ::testing::AssertionSuccess();
  };
  std::vector<uint16_t> driven, without;
  // The program's own render quality (its default, high).
  ASSERT_TRUE(driver_picture({"--aa", "2"}, &driven));
  ASSERT_TRUE(driver_picture({"--aa", "2", "--no-device-fonts"}, &without));
  EXPECT_GT(text_pixels(driven), 500) << "the driver drew no device text";
  // This control shows that the pixels counted in the first picture come from the font movie and
  // not from the fields themselves.
  EXPECT_EQ(text_pixels(without), 0) << "text drawn without the font movie";

  ChildProgram child;
  ASSERT_TRUE(PlayUntilScreen(&child, {"-i", "/usr/widgets/text.swf"},
                              [&](const std::vector<uint16_t>& shown) {
                                // The corner lies outside both fields and must be white first: on
                                // a screen still all zero, each of the 30000 pixels would count as
                                // text.
                                return shown[0] == 0xFFFF && text_pixels(shown) > 0;
                              }))
      << child.Err();
  std::vector<uint16_t> shown;
  ASSERT_TRUE(ReadScreen("program.png", &shown));
  // Equal sizes are needed before the loop indexes both pictures with one counter.
  ASSERT_EQ(shown.size(), driven.size());
  size_t differ = 0;
  // Counts each differing pixel with no tolerance, over the whole screen and not just the fields.
  for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != driven[i];
  EXPECT_EQ(differ, 0u) << "of " << text_pixels(shown) << " text pixels on the screen and " << text_pixels(driven)
                        << " in the driver's picture";
}

}  // namespace
