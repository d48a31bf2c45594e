// A cached answer is given from the URL it came from: an answer that came
// through a redirect is kept with its final URL, and a request answered
// from the cache ends on that URL and reports it to the engine as the
// network's answer did (the location of a redirect, kind 2, before the
// first data). An answer of the URL itself keeps no final URL and reports
// none.
#include <gtest/gtest.h>

#include <string>

#include "dorvik/net/http_cache_entry.h"
#include "dorvik/net/http_cache_object.h"
#include "tests/dorvik/net/http_fixture.h"
#include "tests/support/alloc_failure.h"

namespace {

using httptest::MakeResponse;

class HttpCacheOriginTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    if (HasFatalFailure()) return;
    HTTPCacheObject::SetCacheOptions(0);
    HTTPCacheObject::SetLogOptions(0);
    HTTPCacheObject::GlobalInit(256, 5);
    cache_ = HTTPCacheObject::GetGlobalInstance();
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    HTTPCurlObject::CurlMultiCleanup(1);
    if (cache_) HTTPCacheObject::ReleaseGlobalInstance();
    cache_ = nullptr;
    HTTPCacheObject::GlobalCleanup();
    HttpTest::TearDown();
  }

  // Fetches the path through the cache as stream 7 and closes the request
  // as complete; its body, and the URL it ended on in *url.
  std::string FetchThroughCache(const std::string& path, std::string* url, bool* cached) {
    HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url(path).c_str(), HTTPObject::kGet, nullptr, 0);
    if (!o) return "(none)";
    o->SetCacheObject(cache_);
    o->setStreamId(7);
    o->Begin();
    const std::string body = Fetch(o);
    *url = o->url() ? o->url() : "";
    *cached = o->cached();
    o->Close(true);
    o->ReleaseCacheRef();
    HTTPObject::DestroyHTTPObject(o);
    return body;
  }

  // The locations the engine heard, as "<kind> <url>".
  static std::vector<std::string> Heard() {
    std::vector<std::string> out;
    for (const RecordedLocation& l : Locations()) out.push_back(std::to_string(l.kind) + " " + l.url);
    return out;
  }

  HTTPCacheObject* cache_ = nullptr;
};

TEST_F(HttpCacheOriginTest, ARedirectedAnswerIsGivenAgainFromTheURLItCameFrom) {
  // The full URL carries the port; the server's own form may not.
  const std::string final_url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/t.txt";
  server_.SetResponse("/r", MakeResponse("302 Found", {"Location: " + server_.Url("/t.txt")}, ""));
  server_.SetResponse("/t.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "target"));

  std::string url;
  bool cached = true;
  EXPECT_EQ(FetchThroughCache("/r", &url, &cached), "target");
  EXPECT_FALSE(cached);
  EXPECT_EQ(url, final_url);
  const std::vector<std::string> network = Heard();
  ASSERT_EQ(network, std::vector<std::string>{"2 " + final_url});

  HTTPCacheEntry* entry = nullptr;
  const std::string asked = "http://127.0.0.1:" + std::to_string(server_.port()) + "/r";
  ASSERT_EQ(cache_->Lookup(asked.c_str(), 0, &entry), HTTPCacheObject::kFound);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->final_url(), final_url.c_str());

  Locations().clear();
  EXPECT_EQ(FetchThroughCache("/r", &url, &cached), "target");
  EXPECT_TRUE(cached);
  EXPECT_EQ(url, final_url) << "the cached answer ends on the URL it came from";
  EXPECT_EQ(Heard(), network) << "the engine hears what the network's answer told it";
  EXPECT_EQ(server_.Requests().size(), 2u) << "the second answer came from the cache";
  EXPECT_NE(Log().find("answering " + asked + " from cache entry "), std::string::npos) << Log();

  // Expired, the entry gives its final URL up with its data.
  entry->SetExpiry(0, true);
  ASSERT_EQ(cache_->Lookup(asked.c_str(), 0, &entry), HTTPCacheObject::kFound);
  EXPECT_GT(entry->Expire(false), 0u);
  EXPECT_EQ(entry->final_url(), nullptr);
}

// With each allocation of the step that takes up a cached redirected
// answer failing in turn, the answer is given from the URL it came from or
// not at all: never as the URL asked for.
TEST_F(HttpCacheOriginTest, OutOfMemoryACachedRedirectedAnswerIsNeverGivenAsTheURLAskedFor) {
  const std::string final_url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/t.txt";
  server_.SetResponse("/r", MakeResponse("302 Found", {"Location: " + server_.Url("/t.txt")}, ""));
  server_.SetResponse("/t.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "target"));
  std::string url;
  bool cached = true;
  ASSERT_EQ(FetchThroughCache("/r", &url, &cached), "target");
  int given = 0, refused = 0;
  int64_t n = 1;
  for (; n < 50; ++n) {
    Locations().clear();
    HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url("/r").c_str(), HTTPObject::kGet, nullptr, 0);
    ASSERT_NE(o, nullptr);
    o->SetCacheObject(cache_);
    o->setStreamId(7);
    o->Begin();
    AllocationFailure failing(n);
    o->Step();
    const bool failed = failing.End();
    const std::string body = Fetch(o);
    if (o->cached()) {
      ++given;
      EXPECT_STREQ(o->url(), final_url.c_str()) << n;
      EXPECT_EQ(body, "target") << n;
      ASSERT_EQ(Locations().size(), 1u) << n;
      EXPECT_EQ(Locations()[0].url, final_url) << n;
    } else {
      ++refused;
      EXPECT_EQ(body, "") << n;
      EXPECT_EQ(o->statusCode(), 0) << n;
      EXPECT_TRUE(Locations().empty()) << n;
    }
    o->Close(true);
    o->ReleaseCacheRef();
    HTTPObject::DestroyHTTPObject(o);
    if (!failed) break;
  }
  EXPECT_LT(n, 50);
  EXPECT_GT(refused, 0) << "no allocation of the step failed";
  EXPECT_GT(given, 0);
  EXPECT_EQ(server_.Requests().size(), 2u) << "every answer came from the cache or none";
}

// The final location is the URL the library followed: a Location header of
// an answer that is no redirect, or a second one the library did not
// follow, names nothing, from the network or from the cache.
TEST_F(HttpCacheOriginTest, OnlyTheLocationTheLibraryFollowsIsTheFinalURL) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  server_.SetResponse("/plain", MakeResponse("200 OK", {"Location: http://localhost:1/elsewhere"}, "plain"));
  server_.SetResponse("/two", MakeResponse("302 Found",
                                           {"Location: " + server_.Url("/t.txt"), "Location: http://localhost:1/evil"},
                                           ""));
  server_.SetResponse("/t.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "target"));
  struct Case {
    const char* path;
    const char* body;
    std::string ends_on;   // the URL the request ends on
    std::string reported;  // what the engine hears ("" nothing)
  };
  const Case cases[] = {
      {"/plain", "plain", base + "/plain", ""},
      {"/two", "target", base + "/t.txt", "2 " + base + "/t.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* from : {"network", "cache"}) {
      SCOPED_TRACE(from);
      Locations().clear();
      std::string url;
      bool cached = false;
      EXPECT_EQ(FetchThroughCache(c.path, &url, &cached), c.body);
      EXPECT_EQ(cached, std::string(from) == "cache");
      EXPECT_EQ(url, c.ends_on);
      EXPECT_EQ(Heard(), c.reported.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reported});
    }
  }
}

TEST_F(HttpCacheOriginTest, AnAnswerOfTheURLItselfKeepsNoFinalURLAndReportsNone) {
  server_.SetResponse("/p.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "plain"));
  std::string url;
  bool cached = true;
  EXPECT_EQ(FetchThroughCache("/p.txt", &url, &cached), "plain");
  EXPECT_FALSE(cached);
  EXPECT_EQ(FetchThroughCache("/p.txt", &url, &cached), "plain");
  EXPECT_TRUE(cached);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(server_.port()) + "/p.txt");
  EXPECT_TRUE(Locations().empty());
  EXPECT_EQ(server_.Requests().size(), 1u);
  HTTPCacheEntry* entry = nullptr;
  ASSERT_EQ(cache_->Lookup(url.c_str(), 0, &entry), HTTPCacheObject::kFound);
  EXPECT_EQ(entry->final_url(), nullptr);
}

}  // namespace
