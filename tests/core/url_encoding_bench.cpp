// URL encoding on a real player: a 10,000-byte text (letters, spaces and
// punctuation, as escape and getURL send them) and the 1,000 variables of
// an object appended to a URL.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/core/net/url_encoding.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"
#include "tests/core/bench_player.h"
#include "tests/support/swf_builder.h"

namespace {

// The sample phrase has 20 characters, so the text holds exactly 500 whole copies of it.
constexpr int kTextBytes = 10000;
constexpr int kVariables = 1000;

void BM_URLEncodeText(benchmark::State& state) {
  BenchPlayer env;
  std::string text;
  for (int i = 0; i < kTextBytes; ++i) text.push_back("Hello, world & more!"[i % 20]);
  for (auto _ : state) {
    // The buffer is created inside the loop, so each iteration also pays for its growth and
    // release, not just for the encoding.
    StringBuffer out(env.player().ScriptAllocator(), 10);
    URLEncodeText(&out, &env.player(), text.c_str(), 7, true, false);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the input bytes; the escaped output is longer.
  state.SetBytesProcessed(state.iterations() * kTextBytes);
}
BENCHMARK(BM_URLEncodeText);

void BM_AppendURLVariables(benchmark::State& state) {
  BenchPlayer env;
  CorePlayer& player = env.player();
  Allocator* cells = player.ScriptAllocator();
  // The holder keeps the object alive through the timed loop, so it is released only after the
  // last iteration has walked the properties.
  AsValue holder = AsValue::Undefined();
  AsObject* object = holder.NewObject(&player, false);
  // The names run from name0 to name999, all distinct, so the list really holds 1,000 entries.
  // Building them stays outside the timed loop.
  for (int i = 0; i < kVariables; ++i) {
    AsValue value = AsValue::Undefined();
    value.SetCString(cells, "some value", 7, 1);
    object->SetPropertyByName(("name" + std::to_string(i)).c_str(), &value, 0, 0, true);
  }
  for (auto _ : state) {
    StringBuffer url(cells, "http://example.com/path", 10);
    AppendURLVariables(&url, &player, object->first_property(), 7, false);
    benchmark::DoNotOptimize(url.data());
  }
  holder.Release(cells);
  state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_AppendURLVariables);

}  // namespace
