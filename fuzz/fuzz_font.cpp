// A host font file as the port hands one to a new player (EI_AddFontFile
// on a file of the device root, read through the host file functions):
// the scan of its tags and font headers, then every glyph of each font it
// gave (characters 0 to 255) read through the glyph cache.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/core/movies/level_list.h"
#include "player/core/movies/movie.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/text/font_file.h"
#include "tests/support/temp_device_root.h"

namespace {

constexpr char kPath[] = "/usr/fonts/fuzz.swf";
constexpr uint32_t kMaxGlyphs = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enginetest::DriverOptions options = fuzzhost::Options();
  options.prepare_host = [](RecordingHost* host) { host->UseFileFunctions(); };
  if (!options.root->ok() || !options.root->WriteFile(kPath, data, size)) return 0;
  enginetest::EngineDriver driver(options);
  if (!driver.ok()) return 0;
  const std::u16string wide(kPath, kPath + sizeof kPath - 1);
  const EI_Text path{wide.c_str(), kTextUTF16, static_cast<uint32_t>(wide.size())};
  if (driver.entry_points()->font->AddFontFile(driver.handle(), &path) != 1) return 0;
  for (Movie* fonts = driver.player()->movies().level_list().font_movies(); fonts;
       fonts = nullptr) {
    for (uint16_t id = 0; id < 256; ++id) {
      CharacterEntry* entry = fonts->FindCharacter(id);
      if (!entry || entry->type != kCharacterFont || !entry->u.font.loaded_from_file || !entry->u.font.file) continue;
      const uint32_t glyphs = entry->u.font.file->glyph_count;
      for (uint32_t i = 0; i <= glyphs && i < kMaxGlyphs; ++i) {
        const uint8_t* block = nullptr;
        uint32_t length = 0;
        fonts->LoadFileGlyph(entry, i, &block, &length);
      }
    }
  }
  return 0;
}
