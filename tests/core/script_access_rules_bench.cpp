// The access rules on a real player's security manager: one movie's code
// reaching another movie of the same domain, and a SWF 7 movie of another
// site through an allowDomain list of three entries whose last one lets it
// in (the URL matching of each entry).
#include <benchmark/benchmark.h>

#include "player/script/security_context.h"
#include "tests/core/bench_player.h"
#include "tests/core/movie_contexts.h"

namespace {

void BM_AccessSameDomain(benchmark::State& state) {
  BenchPlayer env;
  SecurityContext* a = MovieContext(env.player(), "http://a.example/one.swf", 7);
  SecurityContext* b = MovieContext(env.player(), "http://a.example/two.swf", 7);
  bool all = true;
  for (auto _ : state) all = SecurityContext::CanAccess(a, b, 0) && all;
  if (!all) state.SkipWithError("refused");
  SecurityContext::Release(a);
  SecurityContext::Release(b);
}
BENCHMARK(BM_AccessSameDomain);

void BM_AccessThroughAllowDomainList(benchmark::State& state) {
  BenchPlayer env;
  SecurityContext* a = MovieContext(env.player(), "http://a.example/one.swf", 7);
  SecurityContext* b = MovieContext(env.player(), "http://b.example/two.swf", 7);
  SecurityDomain* list_owner = b->GetDomain(2);
  list_owner->allowed.Add(false, false, "http://c.example");
  list_owner->allowed.Add(false, false, "http://d.example");
  list_owner->allowed.Add(false, false, "http://a.example");
  bool all = true;
  for (auto _ : state) all = SecurityContext::CanAccess(a, b, 0) && all;
  if (!all) state.SkipWithError("refused");
  SecurityContext::Release(a);
  SecurityContext::Release(b);
}
BENCHMARK(BM_AccessThroughAllowDomainList);

}  // namespace
