// 32 MB from the local server through one network stream request into 4 KB
// engine buffers, pumped as the instance step pumps it (one piece a step). The figure covers
// the HTTP transfer, the request's local buffer and the hand-over.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/stream_object.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/system_interface.h"
#include "tests/support/local_http_server.h"

namespace {

// 32 * 1024 * 1024 is 33,554,432 bytes, or 8,192 full engine buffers of 4,096. The same figure
// serves as the Content-Length, the generated body and the count a pass must reach, so the three
// cannot drift apart.
constexpr size_t kStreamBody = 32u * 1024 * 1024;
constexpr uint32_t kEngineBuffer = 4096;

// An engine that takes every piece into one reused 4 KB buffer.
struct CountingEngine {
  static uint8_t buffer[kEngineBuffer];
  static EI_URLStreamBuffer descriptor;
  static size_t bytes;
  static bool closed;
  static bool bad;

  static EI_URLStreamBuffer* Fresh() {
    descriptor = EI_URLStreamBuffer{buffer, kEngineBuffer, 0, 1};
    return &descriptor;
  }
  static EI_URLStreamBuffer* Headers(ZQ_Object*, uint16_t, const EI_URLStreamHeaders*, int16_t*) { return Fresh(); }
  static int32_t Location(ZQ_Object*, uint16_t, const EI_Text*, int32_t) { return 1; }
  // The length is read before Fresh is called, because b can be the shared descriptor itself,
  // which Fresh resets for the next piece. An overlong piece is noted in bad and does not stop the
  // pass.
  static EI_URLStreamBuffer* Write(ZQ_Object*, uint16_t, EI_URLStreamBuffer* b) {
    if (b->length > b->capacity) bad = true;
    bytes += b->length;
    return Fresh();
  }
  static int32_t Close(ZQ_Object*, uint16_t, int32_t success, int32_t) {
    closed = true;
    if (success != 1) bad = true;
    return 1;
  }
};
uint8_t CountingEngine::buffer[kEngineBuffer];
EI_URLStreamBuffer CountingEngine::descriptor;
size_t CountingEngine::bytes;
bool CountingEngine::closed;
bool CountingEngine::bad;

void BM_UrlStream32MB(benchmark::State& state) {
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  DorvikDebug::SetDisplayMask(kDebugError);
  httptest::LocalHttpServer server;
  if (!server.Start()) {
    state.SkipWithError("no local server");
    return;
  }
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kStreamBody) + "\r\n\r\n");
  r.generated_body = kStreamBody;
  server.SetResponse("/big", r);
  // Throttling (bit 3) is for slow readers: it would measure the throttle.
  HTTPObject::SetGlobalOptions(1);
  HTTPCurlObject::SetTransferOptions(0, 10, 1);
  HTTPCurlObject::CurlGlobalInit(nullptr, 1);
  HTTPCurlObject::CurlMultiInit();

  EI_URLStreamFunctions table = {};
  table.SetURLStreamHeaders = &CountingEngine::Headers;
  table.SetURLStreamLocation = &CountingEngine::Location;
  table.WriteURLStreamData = &CountingEngine::Write;
  table.CloseURLStream = &CountingEngine::Close;
  EI_Interface engine = {};
  engine.url_stream = &table;
  ZQ_Object handle = {};
  handle.interface = &engine;
  ClientSettings settings;
  // Declared after table, engine, handle and settings, so it is destroyed before them. The table
  // is reached through handle.interface and then url_stream, so all three have to stay in place
  // while pieces are pumped.
  StreamObject streams(&handle, &settings);
  const std::string host = "127.0.0.1";
  SI_URLStreamOpen record = {};
  record.protocol = "http://";
  record.host = host.c_str();
  record.port = static_cast<uint16_t>(server.port());
  record.location = "/big";

  for (auto _ : state) {
    // The counters are static and outlive a pass: with closed still true from the pass before, the
    // pump loop would not run at all.
    CountingEngine::bytes = 0;
    CountingEngine::closed = false;
    CountingEngine::bad = false;
    if (streams.OpenURLStream(&handle, &record, 1) != 1) {
      state.SkipWithError("not opened");
      break;
    }
    while (!CountingEngine::closed) {
      streams.Pump();
      // Waits while a request is open and no byte has come yet. Once the first piece is counted,
      // the loop pumps without a pause.
      if (streams.requests() && CountingEngine::bytes == 0) HTTPCurlObject::WaitForActivity(1);
    }
    streams.Pump();
    if (CountingEngine::bytes != kStreamBody || CountingEngine::bad) state.SkipWithError("short or bad body");
  }
  // Both factors are widened first: 100 passes make 3,355,443,200 bytes, more than a signed 32-bit
  // number holds.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBody));
  HTTPCurlObject::CurlMultiCleanup(1);
  HTTPCurlObject::CurlGlobalCleanup();
  // 9 is 8 + 1, so bit 3, which the 1 above left off, is on again for whatever runs next in this
  // process.
  HTTPObject::SetGlobalOptions(9);
  server.Stop();
}
BENCHMARK(BM_UrlStream32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
