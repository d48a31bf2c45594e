// The HTTP cache's hot paths with 2000 entries: a lookup of each entry, and
// one forced collection of a pool filled past its size (the removal list is
// built, sorted and walked).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/net/http_cache_object.h"

namespace {

constexpr int kEntries = 2000;
// 2000 entries of 8200 bytes: 16.4 MB in a pool of 16000 KB, so the
// collection finds the pool full (smaller entries would run the heap out
// of room for its bookkeeping before the pool counts full).
constexpr int kPoolK = 16000;
constexpr size_t kHeader = 200;
constexpr size_t kBody = 8000;

std::vector<std::string> Urls() {
  std::vector<std::string> urls;
  // A scattered insertion order, so the list is not built by appending.
  for (int i = 0; i < kEntries; ++i) {
    char url[64];
    snprintf(url, sizeof url, "http://bench.example/item/%05d.png", (i * 7919) % kEntries);
    urls.push_back(url);
  }
  return urls;
}

HTTPCacheObject* MakeFullCache(const std::vector<std::string>& urls) {
  HTTPCacheObject::GlobalInit(kPoolK, 5);
  HTTPCacheObject* cache = HTTPCacheObject::GetGlobalInstance();
  const std::string header(kHeader, 'h'), body(kBody, 'b');
  for (size_t i = 0; i < urls.size(); ++i) {
    HTTPCacheEntry* e = nullptr;
    if (cache->CreateEntry(urls[i].c_str(), nullptr, 0, &e) == HTTPCacheObject::kCreateFailed) break;
    e->SetCaptureInProgress(true);
    e->AddHeaderData(header.data(), header.size());
    e->AddData(body.data(), body.size());
    e->SetCaptureInProgress(false);
    e->SetExpiry(600 + static_cast<time_t>(i % 97) * 60, false);
  }
  return cache;
}

void DropCache() {
  HTTPCacheObject::ReleaseGlobalInstance();
  HTTPCacheObject::GlobalCleanup();
}

struct QuietLog {
  QuietLog() : log(tmpfile()) {
    DorvikDebug::SetLogFile(log);
    DorvikDebug::SetDisplayMask(0);
  }
  ~QuietLog() {
    DorvikDebug::ResetForTest();
    if (log) fclose(log);
  }
  FILE* log;
};

void BM_CacheLookupEach(benchmark::State& state) {
  QuietLog quiet;
  const std::vector<std::string> urls = Urls();
  HTTPCacheObject* cache = MakeFullCache(urls);
  int found = 0;
  for (auto _ : state) {
    for (const std::string& url : urls) {
      HTTPCacheEntry* e = nullptr;
      found += cache->Lookup(url.c_str(), 0, &e) == HTTPCacheObject::kFound;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kEntries);
  // Seconds per lookup, printed with its unit (us, ns).
  state.counters["per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DropCache();
}
BENCHMARK(BM_CacheLookupEach)->Unit(benchmark::kMicrosecond);

void BM_CacheForcedCollection(benchmark::State& state) {
  QuietLog quiet;
  const std::vector<std::string> urls = Urls();
  unsigned long freed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HTTPCacheObject* cache = MakeFullCache(urls);
    state.ResumeTiming();
    freed += cache->CheckCollection(true);
    state.PauseTiming();
    DropCache();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(freed);
  if (freed == 0) state.SkipWithError("the collection freed nothing");
}
BENCHMARK(BM_CacheForcedCollection)->Unit(benchmark::kMicrosecond);

}  // namespace
