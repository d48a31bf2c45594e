// HTTP requests against a LocalHttpServer on 127.0.0.1: the library set up
// as the player sets it up, the proxy variables cleared, the log captured,
// and the engine's stream-location entry a recording double.
#ifndef TESTS_DORVIK_NET_HTTP_FIXTURE_H_
#define TESTS_DORVIK_NET_HTTP_FIXTURE_H_

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "player/host/entry_points.h"
#include "tests/dorvik/log_capture.h"
#include "tests/dorvik/net/engine_host_text.h"
#include "tests/support/local_http_server.h"

// What the engine's stream-location entry was given.
struct RecordedLocation {
  ZQ_Object* player;
  uint16_t stream;
  std::string url;
  int32_t kind;
};

class HttpTest : public LogCapture {
 protected:
  static std::vector<RecordedLocation>& Locations() {
    static std::vector<RecordedLocation> locations;
    return locations;
  }
  static int32_t RecordLocation(ZQ_Object* player, uint16_t stream, const EI_Text* url, int32_t kind) {
    Locations().push_back(RecordedLocation{
        player, stream, EngineReadsHostText(url), kind});
    return 1;
  }

  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(kDebugError | kDebugWarning | kDebugInfo);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"})
      unsetenv(name);
    Locations().clear();
    streams_.SetURLStreamLocation = &HttpTest::RecordLocation;
    interface_.url_stream = &streams_;
    player_.interface = &interface_;
    HTTPObject::SetGlobalOptions(9);
    HTTPObject::SetNetworkRequestStatus(0);
    HTTPCurlObject::SetTransferOptions(20, 10, 1);
    HTTPCurlObject::CurlGlobalInit(CertFile(), 1);
    ASSERT_TRUE(HTTPCurlObject::CurlMultiInit());
    ASSERT_TRUE(StartServer());
  }

  void TearDown() override {
    HTTPCurlObject::CurlMultiCleanup(1);
    HTTPCurlObject::CurlGlobalCleanup();
    server_.Stop();
    HTTPObject::SetGlobalOptions(9);
    LogCapture::TearDown();
  }

  // The certificate list the library is set up with.
  virtual const char* CertFile() { return nullptr; }
  virtual bool StartServer() { return server_.Start(); }

  // A GET for the server's path, begun.
  HTTPObject* Get(const std::string& path, uint16_t stream_id = 7) {
    HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url(path).c_str(), HTTPObject::kGet, nullptr, 0);
    if (!o) return nullptr;
    o->setStreamId(stream_id);
    o->Begin();
    return o;
  }

  // Pumps (as the player's loop does) until pred holds; false after
  // timeout_ms.
  bool PumpUntil(const std::function<bool()>& pred, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      HTTPObject::GlobalPump();
      usleep(500);
    }
    return true;
  }

  // Steps o until it is done, reading everything in pieces of piece bytes.
  std::string Fetch(HTTPObject* o, uint32_t piece = 4096, int timeout_ms = 10000) {
    std::string body;
    std::vector<char> buffer(piece);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      HTTPObject::GlobalPump();
      while (o->BytesAvailable() > 0) {
        const uint32_t n = o->ReadData(buffer.data(), piece);
        if (!n) break;
        body.append(buffer.data(), n);
      }
      if (o->Done() && o->BytesAvailable() == 0) break;
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "request not done in time";
        break;
      }
      usleep(500);
    }
    return body;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  httptest::LocalHttpServer server_;
  EI_URLStreamFunctions streams_{};
  EI_Interface interface_{};
  ZQ_Object player_{};
};

#endif  // TESTS_DORVIK_NET_HTTP_FIXTURE_H_
