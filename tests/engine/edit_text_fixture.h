// Text fields of movies built in code, placed by the real player: a
// DefineEditText (and the fonts a test adds) placed at depth 1 as "f" in
// the first frame, played through the engine driver.
#ifndef TESTS_ENGINE_EDIT_TEXT_FIXTURE_H_
#define TESTS_ENGINE_EDIT_TEXT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/host/host_records.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

namespace fieldtest {

constexpr uint32_t kNoVectorFonts = kPortCreationFlags & ~kEditVectorDeviceFonts;

// The version of the device font movies a host hands over.
constexpr int kFontMovieSwfVersion = 7;

// A DefineFont2 body without glyphs: id, flags, language, name.
inline swftest::Bytes FontBody(uint16_t id, uint8_t flags, uint8_t language,
                               const std::string& name) {
  swftest::Writer w;
  w.U16(id).U8(flags).U8(language).U8(static_cast<uint32_t>(name.size()));
  w.Append(name.data(), name.size());
  w.U16(0).U16(0);  // no glyphs; the code table offset
  return w.Take();
}

// A DefineFontInfo body: id, name, flags.
inline swftest::Bytes FontInfoBody(uint16_t id, const std::string& name, uint8_t flags) {
  swftest::Writer w;
  w.U16(id).U8(static_cast<uint32_t>(name.size()));
  w.Append(name.data(), name.size());
  w.U8(flags);
  return w.Take();
}

class FieldTest : public ::testing::Test {
 protected:
  // Plays one frame of the movie (the record added and placed here) and
  // returns the field of "f"; the font movies are handed over first.
  EditText* Play(swftest::Movie& movie, const swftest::EditTextRecord& record,
                 uint32_t creation_flags = kPortCreationFlags,
                 const std::vector<swftest::Bytes>& font_movies = {}) {
    swftest::DefineEditText(movie, record);
    movie.PlaceObject2(record.id, 1).SetName("f");
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.creation_flags = creation_flags;
    options.prepare_host = prepare_host;
    driver = std::make_unique<enginetest::EngineDriver>(options);
    if (!driver->ok()) return nullptr;
    fonts = font_movies;
    for (const swftest::Bytes& font : fonts) {
      // Taken only with the vector device-font flag.
      EXPECT_EQ((creation_flags & kEditVectorDeviceFonts) ? 1 : 0,
                driver->entry_points()->font->SetVectorFontData(
                    driver->handle(), font.data(), static_cast<uint32_t>(font.size())));
    }
    if (!driver->Load(movie.Finish())) return nullptr;
    driver->Run(1);
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->name && std::strcmp(i->name->text(), "f") == 0) return EditText::Of(i);
    }
    return nullptr;
  }

  // The field's text as UTF-8 (cells below 128 only) with line ends as '|'
  // between lines: "ab\n|c".
  static std::string Lines(const EditText* field) {
    std::string out;
    for (int32_t i = 0; i < field->line_count(); ++i) {
      if (i) out += '|';
      const TextLine* l = field->line(i);
      for (int32_t k = 0; k < l->count; ++k) {
        const uint16_t c = l->cells[k].ch;
        out += c == 10 ? std::string("\\n") : c == 13 ? std::string("\\r") : std::string(1, char(c));
      }
    }
    return out;
  }

  std::vector<swftest::Bytes> fonts;  // the host keeps them while the player lives
  // Runs on the host before the player is made (e.g. its device fonts).
  std::function<void(RecordingHost*)> prepare_host;
  std::unique_ptr<enginetest::EngineDriver> driver;
};

}  // namespace fieldtest

#endif  // TESTS_ENGINE_EDIT_TEXT_FIXTURE_H_
