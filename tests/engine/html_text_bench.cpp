// 50 KB of HTML with 2,000 font changes (100 paragraphs of 20 runs in
// eight sizes) read into a placed multiline HTML field, and its cells written back
// as htmlText; and HTML of words in long paragraphs read into a word-wrapping
// field at 50 KB and 200 KB, where the time must grow with the size, not its
// square. One iteration is one whole text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/text/edit_text.h"
#include "tests/engine/mono_font.h"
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

// Paragraphs of about 2 KB: words of 1 to 9 letters, a font change every
// eight words, until the text holds `bytes`.
std::string WrappedHtml(size_t bytes) {
  std::string html;
  int word = 0;
  while (html.size() < bytes) {
    html += "<p>";
    for (int w = 0; w < 160; ++w, ++word) {
      if (w % 8 == 0) {
        html += "<font size=\"1";
        html += static_cast<char>('0' + word % 8);
        html += "\">";
      }
      html.append(static_cast<size_t>(1 + word % 9), static_cast<char>('a' + word % 26));
      html += ' ';
      if (w % 8 == 7) html += "</font>";
    }
    html += "</p>";
  }
  return html;
}

struct HtmlFixture {
  // wrapped: a 400-pixel word-wrapping field of an embedded font.
  explicit HtmlFixture(bool wrapped = false, std::string text = BenchHtml()) : html(std::move(text)) {
    swftest::Movie movie(8);
    swftest::EditTextRecord r;
    r.flags = kEditHtml | kEditMultiline;
    if (wrapped) {
      movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
      r.flags |= kEditWordWrap | kEditHasFont | kEditUseOutlines;
      r.font_id = layouttest::kFontId;
    }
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
  }
  std::string html;
  std::unique_ptr<enginetest::EngineDriver> driver;
  EditText* field = nullptr;
};

// Reads the fixture's HTML into its field once per iteration.
void ReadEachIteration(benchmark::State& state, HtmlFixture& f) {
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
  state.counters["lines"] = f.field->line_count();
}

void BM_ReadHtml(benchmark::State& state) {
  HtmlFixture f;
  ReadEachIteration(state, f);
}
BENCHMARK(BM_ReadHtml)->Unit(benchmark::kMillisecond);

// The argument is the HTML size in KB.
void BM_ReadHtmlWrapped(benchmark::State& state) {
  HtmlFixture f(true, WrappedHtml(static_cast<size_t>(state.range(0)) * 1024));
  ReadEachIteration(state, f);
}
BENCHMARK(BM_ReadHtmlWrapped)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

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
