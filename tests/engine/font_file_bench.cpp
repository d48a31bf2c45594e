// A 1,000-glyph run drawn from a font of a host font file (the "Blocky"
// test font written as a file, handed over with EI_AddFontFile and named as
// the sans device font) at 12 pixels, factor 2: codes mapped through the
// file record's code table, advances from its advance table, outlines from
// the glyph cache after the first run. One iteration is one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/host/entry_points.h"
#include "tests/engine/text_movie.h"
#include "tests/support/temp_device_root.h"

namespace {

constexpr int kGlyphs = 1000;

struct FileFontFixture {
  FileFontFixture() {
    swftest::Movie file(7);
    file.SetFrameSize(swftest::PixelRect(550, 400));  // tags at byte 21
    file.DefineFont2(1, texttest::TestFont("FileBlocky", false));
    const swftest::Bytes bytes = file.Finish();
    if (!root.WriteFile("/fonts/blocky.swf", bytes.data(), bytes.size())) return;
    enginetest::DriverOptions options;
    options.antialias_level = 1;
    options.root = &root;
    options.prepare_host = [](RecordingHost* host) { host->UseFileFunctions(); };
    driver = std::make_unique<enginetest::EngineDriver>(options);
    const std::u16string path = u"/fonts/blocky.swf";
    const EI_Text path_text{path.c_str(), kTextUTF16, static_cast<uint32_t>(path.size())};
    const EI_FontFunctions* fonts = driver->entry_points()->font;
    if (fonts->AddFontFile(driver->handle(), &path_text) != 1) return;
    const std::u16string sans = u"FileBlocky";
    const EI_Text sans_text{sans.c_str(), kTextUTF16, static_cast<uint32_t>(sans.size())};
    fonts->SetDeviceFontNames(driver->handle(), &sans_text, nullptr, nullptr);
    ok = driver->Load(texttest::FontMovie(8, {texttest::TestFont("Blocky", false)}));
    if (!ok) return;
    driver->Step();
    ok = driver->display_list()->AntialiasFactor() == 2;
    bound = std::make_unique<texttest::BoundRenderer>(driver.get(), false, 8);
    MatrixFromScale(0x199A, 0x199A, &bound->matrix);
    std::u16string text;
    for (int i = 0; i < kGlyphs; ++i) text.push_back(i % 3 == 0 ? u'H' : u'B');
    cells = texttest::Cells(text);
    format = bound->Format("_sans", -240, texttest::kRedText, 8);
  }
  TempDeviceRoot root;
  std::unique_ptr<enginetest::EngineDriver> driver;
  std::unique_ptr<texttest::BoundRenderer> bound;
  std::unique_ptr<TextCharFormat> format;
  std::vector<uint8_t> cells;
  bool ok = false;
};

void BM_DrawRunFromAFontFile(benchmark::State& state) {
  FileFontFixture f;
  if (!f.ok) {
    state.SkipWithError("the font file did not load");
    return;
  }
  TextRenderer& r = f.bound->renderer;
  PixelSurface* surface = f.driver->display_list()->surface();
  int32_t width = 0;
  const int reads = f.driver->system_host().Count("ReadFile");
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
  // Two glyphs: two reads of the file in all, however many runs.
  if (f.driver->system_host().Count("ReadFile") - reads != 2) state.SkipWithError("glyphs read again");
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_DrawRunFromAFontFile);

}  // namespace
