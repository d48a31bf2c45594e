// The time conversions a script's Date reaches on every local-time field it
// reads or sets: UTC to local and local to UTC (three to four zone look-ups
// each) in a zone with summer time, spread over a year.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "dorvik/system_interface/si_object.h"

namespace {

constexpr int64_t kYearStart = 1136073600000LL;  // 2006-01-01 00:00 UTC
constexpr int64_t kStep = 7 * 3600000LL + 1234;  // a little over 7 h

void UseEasternTime() {
  setenv("TZ", "EST5EDT,M4.1.0,M10.5.0", 1);
  tzset();
}

void BM_UTCToLocal(benchmark::State& state) {
  UseEasternTime();
  int64_t t = kYearStart;
  int64_t out = 0;
  for (auto _ : state) {
    SI_Object::SI_ConvertUTCToLocalTime(nullptr, &t, &out);
    benchmark::DoNotOptimize(out);
    t = t + kStep < kYearStart + 365LL * 86400000 ? t + kStep : kYearStart;
  }
}
BENCHMARK(BM_UTCToLocal);

void BM_LocalToUTC(benchmark::State& state) {
  UseEasternTime();
  int64_t t = kYearStart;
  int64_t out = 0;
  for (auto _ : state) {
    SI_Object::SI_ConvertLocalToUTCTime(nullptr, &t, &out);
    benchmark::DoNotOptimize(out);
    t = t + kStep < kYearStart + 365LL * 86400000 ? t + kStep : kYearStart;
  }
}
BENCHMARK(BM_LocalToUTC);

}  // namespace
