// A 1,000-glyph run of a DefineFont2 font at 12 pixels, at antialias factor
// 2, through a renderer bound to a field of the played movie: codes mapped
// to glyphs, the run measured, and its outlines built into edges. One
// iteration is one run; the figure per glyph is the time over 1,000 items.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/engine/text_movie.h"

namespace {

constexpr int kGlyphs = 1000;

struct RunFixture {
  RunFixture() {
    enginetest::DriverOptions options;
    options.antialias_level = 1;
    driver = std::make_unique<enginetest::EngineDriver>(options);
    ok = driver->ok() && driver->Load(texttest::FontMovie(8, {texttest::TestFont("Blocky", false)}));
    if (!ok) return;
    driver->Step();
    ok = driver->display_list()->AntialiasFactor() == 2;
    bound = std::make_unique<texttest::BoundRenderer>(driver.get(), true, 8);
    // Twips to half pixels.
    MatrixFromScale(0x199A, 0x199A, &bound->matrix);
    std::u16string text;
    for (int i = 0; i < kGlyphs; ++i) text.push_back(i % 3 == 0 ? u'H' : u'B');
    cells = texttest::Cells(text);
    format = bound->Format("Blocky", -240, texttest::kRedText, 8);
  }
  std::unique_ptr<enginetest::EngineDriver> driver;
  std::unique_ptr<texttest::BoundRenderer> bound;
  std::unique_ptr<TextCharFormat> format;
  std::vector<uint8_t> cells;
  bool ok = false;
};

void BM_MapAndMeasureRun(benchmark::State& state) {
  RunFixture f;
  if (!f.ok) {
    state.SkipWithError("the font movie did not play at factor 2");
    return;
  }
  TextRenderer& r = f.bound->renderer;
  r.BeginDraw(nullptr);
  f.format->Select(&r, 8);
  int32_t width = 0;
  for (auto _ : state) {
    uint16_t* glyphs = r.MapToGlyphs(f.cells.data(), kGlyphs);
    benchmark::DoNotOptimize(glyphs);
    operator delete(glyphs);
    r.MeasureText(f.cells.data(), kGlyphs, &width);
    benchmark::DoNotOptimize(width);
  }
  r.EndDraw();
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_MapAndMeasureRun);

void BM_MapMeasureAndDrawRun(benchmark::State& state) {
  RunFixture f;
  if (!f.ok) {
    state.SkipWithError("the font movie did not play at factor 2");
    return;
  }
  TextRenderer& r = f.bound->renderer;
  PixelSurface* surface = f.driver->display_list()->surface();
  int32_t width = 0;
  for (auto _ : state) {
    r.BeginDraw(surface);
    f.format->Select(&r, 8);
    r.MeasureText(f.cells.data(), kGlyphs, &width);
    r.DrawGlyphRun(0, 400, surface, f.cells.data(), kGlyphs, f.format->colour, nullptr, 0);
    r.EndDraw();
    state.PauseTiming();
    if (f.bound->EdgeCount() == 0) state.SkipWithError("nothing was drawn");
    f.bound->FreeLists();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_MapMeasureAndDrawRun);

}  // namespace
