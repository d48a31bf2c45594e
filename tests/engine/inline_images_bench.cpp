// A word-wrapping HTML field of 2,000 words with 200 inline images of a
// library symbol (every tenth word, sides alternating): laying the whole
// field out again with its images, a character typed and deleted at the
// text's start (every image moves and is placed again), and reading the
// HTML with its images (clips placed and removed each time).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/text/edit_text.h"
#include "tests/engine/text_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

namespace {

// Times three kinds of work on a field full of floated images: layout, editing at the front, and
// reading. Each benchmark builds its own fixture before the timed loop. The fixture writes a movie
// with a font, an exported sprite and one field, plays a frame, and finds the field by walking the
// display tree. A setup that fails leaves the field pointer null, which the benchmarks report as
// an error instead of timing nothing.
constexpr int kWords = 2000;
constexpr int kWordsPerImage = 10;

std::string ImageBenchHtml() {
  std::string html;
  for (int w = 0; w < kWords; ++w) {
    if (w % kWordsPerImage == 0) {
      // Even images take the default side and odd ones the right: word 0 brings image 0, word 10
      // brings image 1 with align="right".
      html += (w / kWordsPerImage) % 2 ? "<img src=\"box\" align=\"right\">" : "<img src=\"box\">";
    }
    html += w % 2 ? "BBB " : "HHH ";
  }
  return html;
}

struct ImageFixture {
  ImageFixture() : html(ImageBenchHtml()) {
    swftest::Movie movie(8);
    movie.DefineFont2(5, texttest::WithBlockGlyphs(texttest::TestFont("Blocky", false), u" ", 400));
    movie.DefineShape(21, swftest::Shape::FilledRect(0, 0, 600, 400, {255, 0, 0}));
    swftest::Sprite& box = movie.DefineSprite(20);
    box.PlaceObject2(21, 1);
    box.ShowFrame();
    // The export name must match the src in the HTML, or the images would find no symbol to place.
    movie.ExportAssets({{20, "box"}});
    swftest::EditTextRecord r;
    r.flags = kEditHtml | kEditMultiline | kEditWordWrap | kEditHasFont | kEditUseOutlines;
    r.font_id = 5;
    r.bounds = {0, 8000, 0, 8000};
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    movie.ShowFrame();
    driver = std::make_unique<enginetest::EngineDriver>();
    if (!driver->ok() || !driver->Load(movie.Finish())) return;
    driver->Run(1);
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->text_field) field = EditText::Of(i);
    }
    if (field) field->SetText(html.c_str(), true);
  }
  std::string html;
  std::unique_ptr<enginetest::EngineDriver> driver;
  // Points into the movie that the driver plays, so it is of use only while the driver lives.
  EditText* field = nullptr;
};

void BM_LayoutWithImages(benchmark::State& state) {
  ImageFixture f;
  // Without image records the loop would time the layout of plain text, so that case is skipped
  // too.
  if (!f.field || !f.field->GetInlineImages()) {
    state.SkipWithError("no field");
    return;
  }
  for (auto _ : state) {
    f.field->Relayout(0);
    benchmark::DoNotOptimize(f.field->line_count());
  }
  state.counters["lines"] = f.field->line_count();
}
BENCHMARK(BM_LayoutWithImages)->Unit(benchmark::kMillisecond);

void BM_TypeBeforeImages(benchmark::State& state) {
  ImageFixture f;
  if (!f.field || !f.field->GetInlineImages()) {
    state.SkipWithError("no field");
    return;
  }
  const uint16_t typed[] = {'w'};
  for (auto _ : state) {
    f.field->SetSelection(0, 0);
    f.field->InsertCellsAtCaret(typed, 1, false);
    // Selects the character just typed, so that deleting it returns the text to its old length.
    // Otherwise each iteration would work on a longer text than the one before.
    f.field->SetSelection(0, 1);
    f.field->DeleteSelection();
  }
}
BENCHMARK(BM_TypeBeforeImages)->Unit(benchmark::kMillisecond);

void BM_ReadHtmlWithImages(benchmark::State& state) {
  ImageFixture f;
  if (!f.field) {
    state.SkipWithError("no field");
    return;
  }
  for (auto _ : state) {
    // Emptying the field first gives each pass the same starting point, and puts the removal of
    // the old images inside the timed part.
    f.field->ClearText();
    f.field->SetText(f.html.c_str(), true);
    benchmark::DoNotOptimize(f.field->text_length());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.html.size()));
}
BENCHMARK(BM_ReadHtmlWithImages)->Unit(benchmark::kMillisecond);

}  // namespace
