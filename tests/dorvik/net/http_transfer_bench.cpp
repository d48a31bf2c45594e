// 64 MB from the local server through one request, read in 64 KB pieces as
// a stream reader does: with option value 9 (libcurl, throttling and
// buffer release) and 1 (libcurl only). Reports the rate and the most
// bytes the request held stored at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "tests/support/local_http_server.h"

namespace {

constexpr size_t kTransferBody = 64u * 1024 * 1024;

void BM_Http64MB(benchmark::State& state) {
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  httptest::LocalHttpServer server;
  if (!server.Start()) {
    state.SkipWithError("no local server");
    return;
  }
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTransferBody) + "\r\n\r\n");
  r.generated_body = kTransferBody;
  server.SetResponse("/big", r);
  HTTPObject::SetGlobalOptions(static_cast<uint32_t>(state.range(0)));
  HTTPCurlObject::SetTransferOptions(0, 10, 1);
  HTTPCurlObject::CurlGlobalInit(nullptr, 1);
  HTTPCurlObject::CurlMultiInit();
  std::vector<char> piece(65536);
  uint32_t peak = 0;
  for (auto _ : state) {
    HTTPObject* o = HTTPObject::CreateHTTPObject(nullptr, server.Url("/big").c_str(), HTTPObject::kGet, nullptr, 0);
    o->Begin();
    size_t read = 0;
    for (;;) {
      HTTPObject::GlobalPump();
      const uint32_t stored = static_cast<HTTPCurlObject*>(o)->stored();
      if (stored > peak) peak = stored;
      while (o->BytesAvailable() > 0) read += o->ReadData(piece.data(), static_cast<uint32_t>(piece.size()));
      if (o->Done() && o->BytesAvailable() == 0) break;
      HTTPCurlObject::WaitForActivity(10);
    }
    o->Close(true);
    HTTPObject::DestroyHTTPObject(o);
    if (read != kTransferBody) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTransferBody));
  state.counters["peak_stored_bytes"] = peak;
  HTTPCurlObject::CurlMultiCleanup(1);
  HTTPCurlObject::CurlGlobalCleanup();
  HTTPObject::SetGlobalOptions(9);
  server.Stop();
}
BENCHMARK(BM_Http64MB)->Arg(9)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
