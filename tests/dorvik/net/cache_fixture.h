// The HTTP cache under test: the log captured, the cache's clock in the
// test's hand, and a global cache made and cleaned up per test.
#ifndef TESTS_DORVIK_NET_CACHE_FIXTURE_H_
#define TESTS_DORVIK_NET_CACHE_FIXTURE_H_

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "dorvik/net/http_cache_header_parse.h"
#include "dorvik/net/http_cache_object.h"
#include "tests/dorvik/log_capture.h"

// The cache's "now" while a fixture lives.
inline time_t& CacheClock() {
  static time_t now = 0;
  return now;
}

class CacheTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    DorvikDebug::SetSyslogOutput(false);
    CacheClock() = 1700000000;
    SetHTTPCacheClock([] { return CacheClock(); });
    HTTPCacheObject::SetSizeMinPercent(88);
    HTTPCacheObject::SetCollectionInterval(HTTPCacheObject::kStartupInterval);
    HTTPCacheObject::SetCacheOptions(0);
    HTTPCacheObject::SetLogOptions(0);
    HTTPCacheEntry::SetHomeServiceText("home.example");
  }
  void TearDown() override {
    if (cache_) HTTPCacheObject::ReleaseGlobalInstance();
    cache_ = nullptr;
    HTTPCacheObject::GlobalCleanup();
    SetHTTPCacheClock(nullptr);
    HTTPCacheEntry::SetHomeServiceText("services.dorvikvorla.net");
    LogCapture::TearDown();
  }

  // Makes the global cache of size_k KB and holds one reference to it.
  HTTPCacheObject* MakeCache(int size_k = 4096) {
    HTTPCacheObject::GlobalInit(size_k, 5);
    cache_ = HTTPCacheObject::GetGlobalInstance();
    return cache_;
  }
  void Advance(time_t seconds) { CacheClock() += seconds; }
  time_t Now() const { return CacheClock(); }

  // An entry for url captured as a whole response: header_bytes of header
  // block, body_bytes of body, fresh for fresh seconds.
  HTTPCacheEntry* Fill(const std::string& url, size_t header_bytes, size_t body_bytes, long fresh) {
    HTTPCacheEntry* e = nullptr;
    if (cache_->CreateEntry(url.c_str(), nullptr, 0, &e) == HTTPCacheObject::kCreateFailed || !e) {
      ADD_FAILURE() << "cannot create " << url;
      return nullptr;
    }
    e->SetCaptureInProgress(true);
    const std::string header(header_bytes, 'h'), body(body_bytes, 'b');
    if (header_bytes) e->AddHeaderData(header.data(), header.size());
    if (body_bytes) e->AddData(body.data(), body.size());
    e->SetCaptureInProgress(false);
    e->SetExpiry(fresh, false);
    return e;
  }

  HTTPCacheObject* cache_ = nullptr;
};

#endif  // TESTS_DORVIK_NET_CACHE_FIXTURE_H_
