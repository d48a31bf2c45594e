// Fonts from host font files, through the real player: EI_AddFontFile on a
// player made as the port makes it, the test host's file table over files
// written under the device root, and the fonts' glyphs read on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/level_list.h"
#include "player/core/movies/movie.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/text/font_file.h"
#include "tests/engine/text_movie.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

using texttest::BoundRenderer;
using texttest::HOutline;
using texttest::kRed;
using texttest::kRedText;
using texttest::kWhite;
using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::Bytes;
using swftest::FontDefinition;
using swftest::FontGlyph;

// A font of n glyphs (codes from first up), glyph i a rectangle i units
// wide so that every outline differs.
FontDefinition ManyGlyphs(const std::string& name, int n, uint16_t first = 'A') {
  FontDefinition f;
  f.name = name;
  f.wide_codes = true;
  f.ascent = 900;
  f.descent = 200;
  f.leading = 40;
  for (int i = 0; i < n; ++i) {
    FontGlyph g;
    g.code = static_cast<uint16_t>(first + i);
    g.outline.SetFill1(1).Rectangle(0, -700, 100 + i, 0);
    g.advance = static_cast<int16_t>(500 + i);
    f.glyphs.push_back(g);
  }
  return f;
}

// A font file: its first tag at byte 21 (a frame rectangle of 15-bit
// fields), as the font-file reader takes it.
class FontFile : public swftest::Movie {
 public:
  FontFile() : swftest::Movie(7) { SetFrameSize(swftest::PixelRect(550, 400)); }
  Bytes Bytes21() const {
    Bytes b = Finish();
    EXPECT_EQ(b[8] >> 3, 15) << "the fixture's rectangle";
    return b;
  }
};

class FontFiles : public ::testing::Test {
 protected:
  FontFiles() {
    DriverOptions o;
    o.root = &root_;
    o.prepare_host = [](RecordingHost* host) { host->UseFileFunctions(); };
    driver_ = std::make_unique<EngineDriver>(o);
  }

  // Writes the file and hands it to the player; the entry point's answer.
  int32_t Add(const Bytes& file, const std::string& path = "/usr/fonts/f.swf") {
    EXPECT_TRUE(root_.WriteFile(path, file.data(), file.size()));
    return Hand(path);
  }
  int32_t Hand(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    const EI_Text text{wide.c_str(), kTextUTF16, static_cast<uint32_t>(wide.size())};
    return driver_->entry_points()->font->AddFontFile(driver_->handle(), &text);
  }
  Movie* FontMovie() const { return driver_->player()->movies().level_list().font_movies(); }
  RecordingHost& host() { return driver_->system_host(); }

  TempDeviceRoot root_;
  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(FontFiles, FilesThatAreNotPlainVersion7MoviesOfTheirLengthAreRefusedAndClosed) {
  FontFile m;
  m.DefineFont2(1, ManyGlyphs("Good", 2));
  const Bytes good = m.Bytes21();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes cws = good;
  cws[0] = 'C';
  cases.push_back({"CWS", cws});
  for (uint8_t v : {6, 8}) {
    Bytes b = good;
    b[3] = v;
    cases.push_back({"version", b});
  }
  for (int delta : {-1, 1}) {
    Bytes b = good;
    const uint32_t length = static_cast<uint32_t>(good.size() + delta);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    cases.push_back({"length one off", b});
  }
  cases.push_back({"27 bytes", Bytes(good.begin(), good.begin() + 27)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Add(c.bytes), 0);
    EXPECT_EQ(FontMovie(), nullptr);
    EXPECT_EQ(host().open_files, 0) << "closed again";
  }
  EXPECT_EQ(Add(good), 1);
  ASSERT_NE(FontMovie(), nullptr);
  EXPECT_EQ(host().open_files, 1) << "kept open for the glyphs";
  EXPECT_EQ(Hand("/usr/fonts/missing.swf"), 0);
}

TEST_F(FontFiles, OnlyDefineFont2And3Load) {
  FontFile m;
  m.Tag(10, Bytes{1, 0, 2, 0, 0, 0});  // DefineFont
  EXPECT_EQ(Add(m.Bytes21()), 0);
  EXPECT_EQ(host().open_files, 0);
  EXPECT_EQ(FontMovie(), nullptr);
}

TEST_F(FontFiles, TheFirstOfTwoFontsOfOneNameAndStyleIsFoundByName) {
  FontFile m;
  m.DefineFont2(1, ManyGlyphs("Twin", 2));
  FontDefinition second = ManyGlyphs("Twin", 3);
  second.font3 = true;
  m.DefineFont2(2, second);
  FontDefinition bold = ManyGlyphs("Twin", 4);
  bold.bold = true;
  m.DefineFont2(3, bold);
  ASSERT_EQ(Add(m.Bytes21()), 1);
  Movie* fonts = FontMovie();
  ASSERT_NE(fonts, nullptr);
  CharacterEntry* first = fonts->FindCharacter(1);
  CharacterEntry* later = fonts->FindCharacter(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->tag_code, 75);
  EXPECT_EQ(later->u.font.glyph_count, 3);
  EXPECT_EQ(fonts->FindFont("twin", 0), first);
  EXPECT_EQ(fonts->FindFont("Twin", 1), fonts->FindCharacter(3));
  EXPECT_EQ(driver_->player()->FindFont("Twin", 1), fonts->FindCharacter(3));
  // The entry as a file font: no tag data, its record instead.
  EXPECT_EQ(first->type, kCharacterFont);
  EXPECT_EQ(first->data, nullptr);
  EXPECT_EQ(first->u.font.loaded_from_file, 1);
  EXPECT_EQ(first->u.font.internal_font, 1);
  ASSERT_NE(first->u.font.file, nullptr);
  EXPECT_EQ(first->u.font.file->ascent, 900u);
  EXPECT_EQ(first->u.font.file->descent, 200u);
  EXPECT_EQ(first->u.font.file->leading, 40u);
  EXPECT_EQ(first->u.font.file->Advance(1), 501);
  EXPECT_EQ(first->u.font.file->Lookup('B'), 1);
  EXPECT_EQ(first->u.font.file->Lookup('Z'), 0xffff);
}

TEST_F(FontFiles, AFontWithoutLayoutOrGlyphsIsSkippedAndTheNextLoads) {
  FontFile m;
  FontDefinition no_layout = ManyGlyphs("NoLayout", 2);
  no_layout.has_layout = false;
  m.DefineFont2(1, no_layout);
  m.DefineFont2(2, ManyGlyphs("Empty", 0));
  m.DefineFont2(1, ManyGlyphs("Third", 2));  // the id is free again
  m.DefineFont2(3, ManyGlyphs("Fourth", 2, 'a'));
  m.DefineFont2(3, ManyGlyphs("Taken", 2));  // id defined already
  ASSERT_EQ(Add(m.Bytes21()), 1);
  Movie* fonts = FontMovie();
  EXPECT_EQ(fonts->FindFont("NoLayout", 0), nullptr);
  EXPECT_EQ(fonts->FindFont("Empty", 0), nullptr);
  EXPECT_EQ(fonts->FindFont("Taken", 0), nullptr) << "nothing of a failed font remains";
  ASSERT_NE(fonts->FindFont("Third", 0), nullptr);
  EXPECT_EQ(fonts->FindFont("Third", 0)->id, 1);
  EXPECT_EQ(fonts->FindFont("Fourth", 0)->u.font.file->Lookup('b'), 1);
  EXPECT_EQ(fonts->dictionary.Count(), 2u);
  // The player knows the two fonts by name, not the failed one.
  int registered = 0;
  for (RegisteredFont* f = driver_->player()->movies().level_list().registered_fonts(); f;
       f = f->next) {
    ++registered;
    EXPECT_NE(std::string(f->name + 1), "Taken");
  }
  EXPECT_EQ(registered, 2);
}

// 600 glyphs: an offset table of 1,202 bytes, most of it past the
// 277-byte header read; the tags around it cross the 128-byte window at
// every alignment.
TEST_F(FontFiles, LongOffsetTablesAndTagsAcrossTheWindowAreAllRead) {
  FontFile m;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    m.Tag(43, Bytes(static_cast<size_t>(3 + 17 * i), 'x'));  // frame labels of many lengths
    names.push_back("Font" + std::to_string(i));
    FontDefinition f = ManyGlyphs(names.back(), i == 5 ? 600 : 1 + i, 0x20);
    f.wide_offsets = i % 2 == 1;
    f.wide_codes = i == 5 || i % 3 != 0;
    m.DefineFont2(static_cast<uint16_t>(10 + i), f);
  }
  ASSERT_EQ(Add(m.Bytes21()), 1);
  Movie* fonts = FontMovie();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(names[i]);
    CharacterEntry* f = fonts->FindFont(names[i].c_str(), 0);
    ASSERT_NE(f, nullptr);
    const FontFileRecord* r = f->u.font.file;
    const uint16_t last = static_cast<uint16_t>(f->u.font.glyph_count - 1);
    EXPECT_EQ(r->Lookup(static_cast<uint16_t>(0x20 + last)), last);
    EXPECT_EQ(r->Advance(last), 500 + last);
    const uint8_t* block = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(fonts->LoadFileGlyph(f, last, &block, &length));
    EXPECT_GT(length, 4u);
  }
  // With one-byte codes the long font's 600 codes would not fit: it has
  // wide codes, and its last glyph's offset came from the second read.
  EXPECT_EQ(fonts->FindFont("Font5", 0)->u.font.glyph_count, 600);
  EXPECT_TRUE(host().errors.empty());
}

TEST_F(FontFiles, GlyphsAreReadOnceThenCachedForFiftyOthers) {
  FontFile m;
  m.DefineFont2(1, ManyGlyphs("Cached", 60));
  ASSERT_EQ(Add(m.Bytes21()), 1);
  Movie* fonts = FontMovie();
  CharacterEntry* f = fonts->FindFont("Cached", 0);
  ASSERT_NE(f, nullptr);
  const uint8_t* block = nullptr;
  uint32_t length = 0;
  const int reads = host().Count("ReadFile");
  ASSERT_TRUE(fonts->LoadFileGlyph(f, 0, &block, &length));
  EXPECT_EQ(host().Count("ReadFile"), reads + 1);
  const Bytes first(block, block + length);
  ASSERT_TRUE(fonts->LoadFileGlyph(f, 0, &block, &length));
  EXPECT_EQ(host().Count("ReadFile"), reads + 1) << "the second time from the cache";
  for (uint32_t i = 1; i <= 49; ++i) ASSERT_TRUE(fonts->LoadFileGlyph(f, i, &block, &length));
  ASSERT_TRUE(fonts->LoadFileGlyph(f, 0, &block, &length));
  EXPECT_EQ(host().Count("ReadFile"), reads + 50) << "still cached after 49 others";
  ASSERT_TRUE(fonts->LoadFileGlyph(f, 50, &block, &length));
  ASSERT_TRUE(fonts->LoadFileGlyph(f, 0, &block, &length));
  EXPECT_EQ(host().Count("ReadFile"), reads + 52) << "read again after 50 others";
  EXPECT_EQ(Bytes(block, block + length), first);
  EXPECT_FALSE(fonts->LoadFileGlyph(f, 60, &block, &length)) << "past the last glyph";
  EXPECT_TRUE(host().errors.empty());
}

TEST_F(FontFiles, OffsetsOutOfOrderOrIntoTheCodeTableAreCorruptData) {
  struct Case {
    const char* what;
    int32_t entry;  // offset-table entry patched
  };
  const Case cases[] = {
      {"equal offsets", 1},
      {"into the code table", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDeviceRoot root;
    DriverOptions o;
    o.root = &root;
    o.prepare_host = [](RecordingHost* host) { host->UseFileFunctions(); };
    EngineDriver driver(o);
    FontDefinition f = ManyGlyphs("Broken", 3);
    FontFile plain;
    plain.DefineFont2(1, f);
    // Glyph 1's end (entry 2) one byte past the code table's start, or
    // glyph 0's end (entry 1) equal to its start (the table's size).
    const Bytes body = swftest::EncodeFontBody(1, f);
    const size_t table = 2 + 1 + 1 + 1 + f.name.size() + 2;
    const uint32_t code_offset = body[table + 6] | body[table + 7] << 8;
    f.patch_offset_entry = c.entry;
    f.patch_offset_value = c.entry == 1 ? 8 : code_offset + 1;
    FontFile m;
    m.DefineFont2(1, f);
    const Bytes file = m.Bytes21();
    ASSERT_TRUE(root.WriteFile("/f.swf", file.data(), file.size()));
    const std::u16string path = u"/f.swf";
    const EI_Text text{path.c_str(), kTextUTF16, 6};
    ASSERT_EQ(driver.entry_points()->font->AddFontFile(driver.handle(), &text), 1);
    Movie* fonts = driver.player()->movies().level_list().font_movies();
    CharacterEntry* font = fonts->FindFont("Broken", 0);
    ASSERT_NE(font, nullptr);
    const uint8_t* block = nullptr;
    uint32_t length = 0;
    const int32_t bad = c.entry - 1;
    EXPECT_FALSE(fonts->DataCorrupt());
    EXPECT_FALSE(fonts->LoadFileGlyph(font, static_cast<uint32_t>(bad), &block, &length));
    // The file is the font movie's data, not level 0's: that movie fails
    // alone, and the host hears of no error that ends the player.
    EXPECT_TRUE(fonts->DataCorrupt());
    EXPECT_TRUE(driver.system_host().errors.empty());
    EXPECT_FALSE(driver.player()->stopping());
  }
}

// The font found through a device font name draws its glyph from the file.
TEST_F(FontFiles, AFileFontDrawsThroughTheTextRenderer) {
  FontFile m;
  FontDefinition f;
  f.name = "FileSans";
  f.wide_codes = true;
  f.ascent = 1024;
  f.descent = 256;
  FontGlyph h;
  h.code = 'H';
  h.outline = HOutline(1);
  h.advance = 1000;
  f.glyphs = {h};
  m.DefineFont2(1, f);
  ASSERT_EQ(Add(m.Bytes21()), 1);
  const std::u16string sans = u"FileSans";
  const EI_Text sans_text{sans.c_str(), kTextUTF16, 8};
  driver_->entry_points()->font->SetDeviceFontNames(driver_->handle(), &sans_text, nullptr, nullptr);
  swftest::Movie root(8);
  root.Background({255, 255, 255});
  root.ShowFrame();
  ASSERT_TRUE(driver_->Load(root.Finish()));
  driver_->Step();

  BoundRenderer bound(driver_.get(), false, 8);
  auto format = bound.Format("_sans", -960, kRedText, 8);
  int32_t offset = -1;
  CharacterEntry* font = bound.renderer.FindGlyphSource(format.get(), &offset);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->owner, FontMovie());
  EXPECT_EQ(offset, 0);
  const int reads = host().Count("ReadFile");
  bound.Draw(format.get(), 400, 1200, u"H");
  EXPECT_EQ(host().Count("ReadFile"), reads + 1);
  ASSERT_GT(bound.EdgeCount(), 0);
  ASSERT_TRUE(bound.Paint());
  EXPECT_EQ(driver_->Pixel(28, 40), kRed);
  EXPECT_EQ(driver_->Pixel(43, 30), kWhite);
  EXPECT_TRUE(host().errors.empty());
}

}  // namespace
