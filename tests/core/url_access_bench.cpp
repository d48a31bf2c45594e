// The checks every serviced request passes: the URL access check of a
// remote movie's data load and the script-URL test, per call.
#include <benchmark/benchmark.h>

#include "player/core/core_player.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"

namespace {

void BM_CheckURLAccessRemoteLoad(benchmark::State& state) {
  PlayerEnv env;
  SecurityDomain domain{0};
  domain.sandbox_type = kSandboxRemote;
  SecurityContext* context = new SecurityContext(&domain, &domain, 8);
  context->SetURL("http://www.a.example/movie.swf");
  KnownURLSchemes* schemes = env.engine.context()->url_schemes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckURLAccess(schemes, "http://www.a.example:8080/feed/news.xml?x=1",
                                            context, &env.player, 1));
  }
  SecurityContext::Release(context);
}
BENCHMARK(BM_CheckURLAccessRemoteLoad);

void BM_IsScriptURL(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsScriptURL("http://www.a.example/feed/news.xml"));
    benchmark::DoNotOptimize(IsScriptURL("JavaScript:void(0)"));
  }
}
BENCHMARK(BM_IsScriptURL);

}  // namespace
