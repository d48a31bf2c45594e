// 20,000 characters of words set into a 300-pixel wrapping field of an
// embedded font (SWF 7: the current wrap; SWF 6: the legacy wrap), and the
// field's visible lines drawn into its edge lists. One iteration is one
// setting of the whole text, or one drawing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/as_name.h"
#include "player/text/edit_text.h"
#include "tests/engine/mono_font.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_edit_text.h"

namespace {

constexpr int kCharacters = 20000;

struct FieldFixture {
  explicit FieldFixture(int version) {
    swftest::Movie movie(version);
    movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
    swftest::EditTextRecord r;
    r.bounds = {0, 6080, 0, 4000};  // a 300-pixel text rectangle
    r.flags = kEditHasFont | kEditUseOutlines | kEditWordWrap | kEditMultiline | kEditReadOnly;
    r.font_id = layouttest::kFontId;
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    movie.ShowFrame();
    driver = std::make_unique<enginetest::EngineDriver>();
    if (!driver->ok() || !driver->Load(movie.Finish())) return;
    driver->Run(1);
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->name && std::strcmp(i->name->text(), "f") == 0) field = EditText::Of(i);
    }
    // Words of 1 to 9 letters.
    for (int i = 0; text.size() < kCharacters; ++i) {
      text.append(static_cast<size_t>(1 + i % 9), static_cast<char>('a' + i % 26));
      text.push_back(' ');
    }
    text.resize(kCharacters);
  }
  std::unique_ptr<enginetest::EngineDriver> driver;
  EditText* field = nullptr;
  std::string text;
};

void BM_SetWrappedText(benchmark::State& state) {
  FieldFixture f(static_cast<int>(state.range(0)));
  if (!f.field) {
    state.SkipWithError("the field was not placed");
    return;
  }
  for (auto _ : state) {
    f.field->SetText(f.text.c_str(), false);
    benchmark::DoNotOptimize(f.field->line_count());
  }
  state.counters["lines"] = f.field->line_count();
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_SetWrappedText)->Arg(7)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_DrawWrappedText(benchmark::State& state) {
  FieldFixture f(static_cast<int>(state.range(0)));
  if (!f.field) {
    state.SkipWithError("the field was not placed");
    return;
  }
  f.field->SetText(f.text.c_str(), false);
  DisplayList* list = f.driver->display_list();
  for (auto _ : state) {
    f.field->FreeCachedShapes();
    f.field->Draw(list->raster(), nullptr);
    benchmark::DoNotOptimize(f.field->shapes.glyph_edges);
  }
  f.field->FreeCachedShapes();
}
BENCHMARK(BM_DrawWrappedText)->Arg(7)->Arg(6)->Unit(benchmark::kMillisecond);

// Many short lines (one line end every three characters; SWF 7 and 6):
// the cost of making lines, which must stay linear in their number.
void BM_SetManyLines(benchmark::State& state) {
  FieldFixture f(static_cast<int>(state.range(1)));
  if (!f.field) {
    state.SkipWithError("the field was not placed");
    return;
  }
  std::string lines;
  for (int64_t i = 0; i < state.range(0); ++i) lines += "ab\r";
  for (auto _ : state) {
    f.field->SetText(lines.c_str(), false);
    benchmark::DoNotOptimize(f.field->line_count());
  }
  state.counters["lines"] = f.field->line_count();
}
BENCHMARK(BM_SetManyLines)
    ->Args({5000, 7})
    ->Args({20000, 7})
    ->Args({5000, 6})
    ->Args({20000, 6})
    ->Unit(benchmark::kMillisecond);

}  // namespace
