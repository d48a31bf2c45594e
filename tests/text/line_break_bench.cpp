// The break test word wrap asks for every pair of adjacent characters: Latin
// pairs, ideograph pairs (the bisection of the Unicode lists) and
// Shift-JIS pairs (the linear walk of the code-page lists).
#include <benchmark/benchmark.h>

#include <vector>

#include "player/text/line_break.h"

namespace {

std::vector<uint16_t> Text(uint16_t first, uint16_t span) {
  std::vector<uint16_t> text(4096);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint16_t>(first + (i * 7) % span);
  return text;
}

void Pairs(benchmark::State& state, const std::vector<uint16_t>& text, int code_page, int version) {
  for (auto _ : state) {
    int breaks = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      breaks += CanBreakLine(text[i - 1], text[i], code_page, version);
    }
    benchmark::DoNotOptimize(breaks);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size() - 1));
}

void BM_LatinPairs(benchmark::State& state) { Pairs(state, Text(0x20, 0x5F), 0, 8); }
void BM_UnicodeIdeographPairs(benchmark::State& state) { Pairs(state, Text(0x3000, 0x3000), 0, 8); }
void BM_ShiftJisPairs(benchmark::State& state) { Pairs(state, Text(0x8140, 0x100), 12, 5); }

BENCHMARK(BM_LatinPairs);
BENCHMARK(BM_UnicodeIdeographPairs);
BENCHMARK(BM_ShiftJisPairs);

}  // namespace
