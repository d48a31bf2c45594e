// 50 KB of HTML with 2,000 font changes (100 paragraphs of 20 runs in
// eight sizes) read into a placed multiline HTML field, and its cells written back
// as htmlText. One iteration is one whole text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/text/edit_text.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

namespace {

constexpr int kParagraphs = 100;
constexpr int kRunsPerParagraph = 20;

std::string BenchHtml() {
  std::string html;
  int run = 0;
  for (int p = 0; p < kParagraphs; ++p) {
    html += "<p align=\"left\">";
    for (int r = 0; r < kRunsPerParagraph; ++r, ++run) {
      html += "<font size=\"1";
      html += static_cast<char>('0' + run % 8);
      html += "\">ab</font>";
    }
    html += "</p>";
  }
  return html;
}

struct HtmlFixture {
  HtmlFixture() : html(BenchHtml()) {
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = kEditHtml | kEditMultiline;
    r.bounds = {0, 8000, 0, 8000};
    swftest::DefineEditText(movie, r);
    movie.PlaceObject2(r.id, 1).SetName("f");
    movie.ShowFrame();
    driver = std::make_unique<enginetest::EngineDriver>();
    if (!driver->ok() || !driver->Load(movie.Finish())) return;
    driver->Run(1);
    CharacterInstance* root = driver->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->text_field) field = i->text_field;
    }
  }
  std::string html;
  std::unique_ptr<enginetest::EngineDriver> driver;
  EditText* field = nullptr;
};

void BM_ReadHtml(benchmark::State& state) {
  HtmlFixture f;
  if (!f.field) {
    state.SkipWithError("no field");
    return;
  }
  for (auto _ : state) {
    f.field->ClearText();
    f.field->SetText(f.html.c_str(), true);
    benchmark::DoNotOptimize(f.field->text_length());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.html.size()));
  state.counters["html"] = static_cast<double>(f.html.size());
  state.counters["cells"] = f.field->text_length();
}
BENCHMARK(BM_ReadHtml)->Unit(benchmark::kMillisecond);

void BM_WriteHtml(benchmark::State& state) {
  HtmlFixture f;
  if (!f.field) {
    state.SkipWithError("no field");
    return;
  }
  f.field->SetText(f.html.c_str(), true);
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = f.field->GetHtmlText(0, f.field->text_length());
    bytes = text ? std::strlen(text) : 0;
    f.field->allocator()->Free(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteHtml)->Unit(benchmark::kMillisecond);

}  // namespace
