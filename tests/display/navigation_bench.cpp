// Choosing the next focus among many focusable objects: the reading order
// (sort by line, group, sort each line) and the arrow search, for a grid of
// n buttons.
#include <benchmark/benchmark.h>

#include <vector>

#include "player/display/navigation_geometry.h"

namespace {

std::vector<NavCandidate> Grid(int n) {
  std::vector<NavCandidate> list(n);
  const int columns = 32;
  for (int i = 0; i < n; ++i) {
    // Listed in an order unlike the reading order.
    const int k = (i * 7919) % n;
    const int32_t x = (k % columns) * 100;
    const int32_t y = (k / columns) * 60;
    list[i] = NavCandidate{{x, x + 80, y, y + 40}, -1, true, true, false, false};
  }
  return list;
}

void ReadingOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<NavCandidate> list = Grid(n);
  std::vector<int> order(n);
  std::vector<NavEntry> entries(n);
  std::vector<NavLine> lines(n);
  list[n / 2].is_reference = true;
  const IntRect reference = list[n / 2].bounds;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ChooseTabOrder(list.data(), n, reference, false, false, true,
                                            TabOrderWork{order.data(), entries.data(),
                                                         lines.data()}));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ReadingOrder)->Arg(64)->Arg(1024)->Arg(8192);

void ArrowSearch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<NavCandidate> list = Grid(n);
  const IntRect reference = list[n / 2].bounds;
  list[n / 2].is_current = true;
  const IntRect region = {-100000, 100000, -100000, 100000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindInDirection(list.data(), n, kNavRight, reference, region));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ArrowSearch)->Arg(64)->Arg(1024)->Arg(8192);

}  // namespace
