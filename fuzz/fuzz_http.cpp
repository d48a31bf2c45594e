// HTTP responses as the plain transport reads them: a server on 127.0.0.1
// answers a GET with the input's bytes and closes; the socket object parses
// the status line and headers (the cache's header handling with them, the
// response captured into the cache) and the body is read to its end; a
// second GET of the same URL then takes what the cache kept. Redirects are
// followed only to other paths of the same server: a Location that names
// another place is turned into another header, so no input reaches out.
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/http_socket_object.h"
#include "player/host/entry_points.h"
#include "player/host/host_records.h"
#include "tests/support/local_http_server.h"
#include "tests/support/temp_device_root.h"

namespace {

// A request (the redirects it follows included) ends within this; the
// second one, from the cache, is quick.
constexpr int kFirstRequestMs = 400;
constexpr int kSecondRequestMs = 200;


bool Loopback(const char* /*host*/, in_addr* out) { return inet_aton("127.0.0.1", out) != 0; }

int32_t Located(ZQ_Object*, uint16_t, const EI_Text*, int32_t) { return 1; }

struct Setup {
  TempDeviceRoot root;
  std::unique_ptr<httptest::LocalHttpServer> server{new httptest::LocalHttpServer()};
  EI_URLStreamFunctions streams{};
  EI_Interface interface{};
  ZQ_Object player{};
  HTTPCacheObject* cache = nullptr;
  bool ok = false;
  Setup() {
    DorvikDebug::SetDisplayMask(0);
    streams.SetURLStreamLocation = &Located;
    interface.url_stream = &streams;
    player.interface = &interface;
    HTTPObject::SetGlobalOptions(8);
    HTTPSocketObject::SetResolverForTest(&Loopback);
    HTTPCacheObject::SetSizeMinPercent(88);
    HTTPCacheObject::SetCacheOptions(0);
    HTTPCacheObject::SetLogOptions(0);
    HTTPCacheObject::GlobalInit(256, 5);
    cache = HTTPCacheObject::GetGlobalInstance();
    ok = root.ok() && cache && server->Start();
  }
};

// Another place than a path of this server: "Location:" and one blank,
// then anything but "/".
void KeepRedirectsHome(std::string* bytes) {
  for (size_t at = bytes->find("Location:"); at != std::string::npos; at = bytes->find("Location:", at + 1)) {
    const bool path = at + 10 < bytes->size() && (*bytes)[at + 10] == '/' &&
                      !(at + 11 < bytes->size() && (*bytes)[at + 11] == '/');
    // A redirect back to the fuzzed path loops to the redirect limit, a
    // connection each: the unit tests cover that limit.
    const bool self = path && bytes->compare(at + 10, 2, "/f") == 0 &&
                      (at + 12 >= bytes->size() || (*bytes)[at + 12] == '\r' || (*bytes)[at + 12] == '\n');
    if (!path || self) (*bytes)[at] = 'X';
  }
}

void Get(Setup* s, const std::string& url, int ms) {
  HTTPObject* o = HTTPObject::CreateHTTPObject(&s->player, url.c_str(), HTTPObject::kGet, nullptr, 0);
  if (!o) return;
  o->setStreamId(7);
  static_cast<HTTPSocketObject*>(o)->SetCacheObject(s->cache);
  o->Begin();
  std::vector<char> buffer(4096);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    HTTPObject::GlobalPump();
    while (o->BytesAvailable() > 0 && o->ReadData(buffer.data(), static_cast<uint32_t>(buffer.size())) > 0) {
    }
    if (o->Done() && o->BytesAvailable() == 0) break;
    usleep(100);
  }
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;  // its root removed at exit
  Setup* s = &setup;
  if (!s->ok) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  KeepRedirectsHome(&bytes);
  httptest::Response r;
  r.Add(bytes);
  s->server->SetResponse("/f", r);
  const std::string url = s->server->Url("/f");
  Get(s, url, kFirstRequestMs);
  Get(s, url, kSecondRequestMs);
  // Each input starts from an empty cache.
  s->cache->ExpireAll(nullptr, true);
  return 0;
}
