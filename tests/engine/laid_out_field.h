// Placed fields of the monospaced test font (mono_font.h), played by the
// engine driver.
#ifndef TESTS_ENGINE_LAID_OUT_FIELD_H_
#define TESTS_ENGINE_LAID_OUT_FIELD_H_

#include <string>
#include <vector>

#include "player/text/edit_text.h"
#include "tests/engine/edit_text_fixture.h"
#include "tests/engine/mono_font.h"

namespace layouttest {

class LaidOutField : public fieldtest::FieldTest {
 protected:
  // A field of the font at 12 pixels in a movie of the version; bounds in
  // twips (the text rectangle is 40 twips inside).
  EditText* Field(uint16_t flags, swftest::Rect bounds = {0, 2080, 0, 1000}, int version = 8,
                  swftest::EditTextRecord* adjust = nullptr) {
    swftest::Movie movie(version);
    movie.DefineFont2(kFontId, MonoFont());
    swftest::EditTextRecord r;
    r.bounds = bounds;
    r.flags = static_cast<uint16_t>(flags | kEditHasFont | kEditUseOutlines);
    r.font_id = kFontId;
    if (adjust) {
      adjust->bounds = r.bounds;
      adjust->flags = r.flags;
      adjust->font_id = kFontId;
      r = *adjust;
    }
    return Play(movie, r);
  }
  // The movie's field "f" (record id 1, font kFontId), played with the
  // creation flags; more goes into the first frame after the placement.
  template <typename After>
  EditText* PlayWith(swftest::Movie& movie, const swftest::EditTextRecord& record, uint32_t creation_flags,
                     After after, const std::vector<swftest::Bytes>* font_movies = nullptr) {
    swftest::DefineEditText(movie, record);
    movie.PlaceObject2(record.id, 1).SetName("f");
    after(movie);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.creation_flags = creation_flags;
    driver.reset();  // the old driver's log and device root go first
    driver = std::make_unique<enginetest::EngineDriver>(options);
    if (!driver->ok()) return nullptr;
    if (font_movies) {
      for (const swftest::Bytes& font : *font_movies) {
        driver->entry_points()->font->SetVectorFontData(driver->handle(), font.data(),
                                                        static_cast<uint32_t>(font.size()));
      }
    }
    if (!driver->Load(movie.Finish())) return nullptr;
    driver->Run(1);
    return Find("f");
  }
  EditText* Find(const char* name) {
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->name && std::strcmp(i->name->text(), name) == 0) return EditText::Of(i);
    }
    return nullptr;
  }
  static swftest::EditTextRecord Record(uint16_t flags, swftest::Rect bounds = {0, 2080, 0, 1000}) {
    swftest::EditTextRecord r;
    r.bounds = bounds;
    r.flags = static_cast<uint16_t>(flags | kEditHasFont);
    r.font_id = kFontId;
    return r;
  }
  static void Set(EditText* f, const std::u16string& text) {
    f->ClearText();
    f->InsertCellsAtCaret(reinterpret_cast<const uint16_t*>(text.data()),
                          static_cast<int32_t>(text.size()), false);
  }
};

}  // namespace layouttest

#endif  // TESTS_ENGINE_LAID_OUT_FIELD_H_
