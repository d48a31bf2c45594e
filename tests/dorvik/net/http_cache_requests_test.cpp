// Requests and the HTTP cache, over the local server: a cacheable response
// is captured and served again without the network (status 0, done at
// once, read in the reader's pieces); a stale entry is refilled by the same
// entry; a response larger than the pool ends its capture at the headers;
// a request during another's capture goes out uncached; a request
// destroyed while capturing leaves no entry "in progress".
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "dorvik/net/http_cache_header_parse.h"
#include "dorvik/net/http_cache_object.h"
#include "tests/dorvik/net/http_fixture.h"

namespace {

using httptest::MakeResponse;
using httptest::Response;

// A function static, so the lambda handed to the cache can read it without a capture. It is
// returned by reference, which lets a test move time with Clock() += 61.
time_t& Clock() {
  static time_t now = 0;
  return now;
}

// Runs requests against the local server with a cache whose time stands still unless a test moves
// it. Each test calls MakeCache itself because the pool size matters to some of them.
class HttpCacheRequestsTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    Clock() = 1700000000;
    SetHTTPCacheClock([] { return Clock(); });
    // These settings belong to the class and outlive an instance, so they are set again for each
    // test.
    HTTPCacheObject::SetSizeMinPercent(88);
    HTTPCacheObject::SetCacheOptions(0);
    HTTPCacheObject::SetLogOptions(0);
  }
  void TearDown() override {
    // The order matters: the transfers end first, then the reference is released so that the
    // cleanup finds none left, and the cache's clock is taken away only when no cache can ask for
    // it.
    HTTPCurlObject::CurlMultiCleanup(1);
    if (cache_) HTTPCacheObject::ReleaseGlobalInstance();
    cache_ = nullptr;
    HTTPCacheObject::GlobalCleanup();
    SetHTTPCacheClock(nullptr);
    HttpTest::TearDown();
  }

  // The size is in KB. A failed assertion here leaves only this helper, not the test that called
  // it.
  void MakeCache(int size_k) {
    HTTPCacheObject::GlobalInit(size_k, 5);
    cache_ = HTTPCacheObject::GetGlobalInstance();
    ASSERT_NE(cache_, nullptr);
  }

  // The cache has to be attached before Begin. The caller owns the request and must destroy it;
  // null means it could not be created.
  HTTPObject* GetCached(const std::string& path) {
    HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url(path).c_str(), HTTPObject::kGet, nullptr, 0);
    if (!o) return nullptr;
    o->SetCacheObject(cache_);
    o->Begin();
    return o;
  }

  // Fetches, closes as complete and destroys; the body.
  std::string FetchAndClose(const std::string& path) {
    HTTPObject* o = GetCached(path);
    if (!o) return "(none)";
    // The body is copied out first, since the request is gone when this returns.
    const std::string body = Fetch(o);
    o->Close(true);
    HTTPObject::DestroyHTTPObject(o);
    return body;
  }

  // A cacheable "abcdef" whose second half comes after pause_ms, requested
  // and pumped until its capture holds the first half; null on failure.
  HTTPObject* StartCapture(const std::string& path, int pause_ms) {
    // The headers promise 6 bytes but only 3 come before the pause, so the response is plainly
    // unfinished while the capture is looked at.
    Response slow;
    slow.Add("HTTP/1.1 200 OK\r\nCache-Control: max-age=60\r\nContent-Length: 6\r\n\r\nabc", pause_ms).Add("def");
    server_.SetResponse(path, slow);
    HTTPObject* o = GetCached(path);
    if (!o) return nullptr;
    // Arrived bytes alone are not enough: a request that went out uncached would have them too,
    // hence the question about the capture.
    if (!PumpUntil([&] { return o->BytesAvailable() > 0; }) || !o->Capturing()) {
      ADD_FAILURE() << "no capture under way";
      // The caller gets null and could not destroy the request itself.
      HTTPObject::DestroyHTTPObject(o);
      return nullptr;
    }
    return o;
  }

  // An entry without data is returned as well, so callers ask IsPresent separately. Only a URL
  // that is not listed gives null. The lookup takes no reference.
  HTTPCacheEntry* Entry(const std::string& path) {
    HTTPCacheEntry* e = nullptr;
    // The key carries the port, as every full URL does.
    const int rc = cache_->Lookup(server_.Url(path).c_str(), 0, &e);
    return rc == HTTPCacheObject::kNoEntry ? nullptr : e;
  }

  HTTPCacheObject* cache_ = nullptr;
};

TEST_F(HttpCacheRequestsTest, AFreshEntryIsServedWithoutTheNetworkInTheReadersPieces) {
  MakeCache(1024);
  const std::string body = "cached body of thirty-one bytes";
  server_.SetResponse("/c", MakeResponse("200 OK", {"Cache-Control: max-age=60", "Content-Type: text/plain"}, body));
  EXPECT_EQ(FetchAndClose("/c"), body);
  HTTPCacheEntry* e = Entry("/c");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsPresent());
  EXPECT_FALSE(e->capture_in_progress());
  EXPECT_EQ(e->BodySize(), body.size());
  EXPECT_EQ(e->ref_count(), 0);

  HTTPObject* o = GetCached("/c");
  ASSERT_NE(o, nullptr);
  // The first step already finds the fresh entry, so there is nothing left to wait for.
  EXPECT_FALSE(o->Step()) << "done at once";
  EXPECT_TRUE(o->cached());
  EXPECT_EQ(o->state(), HTTPObject::kBodyArriving);
  EXPECT_TRUE(o->Done());
  // No status line came in for this request, so it stays 0 where a network answer would give 200.
  EXPECT_EQ(o->statusCode(), 0);
  // The request and the entry must agree on the one reference. It protects the data while it is
  // being read and goes at Close.
  EXPECT_EQ(o->cacheRefs(), 1);
  EXPECT_EQ(e->ref_count(), 1);
  EXPECT_STREQ(o->GetHeader("Content-Type"), "text/plain");
  EXPECT_STREQ(o->GetHeader("Cache-Control"), "max-age=60");
  std::string read;
  // Seven does not divide 31: four full pieces make 28 bytes, a last one brings 3, and the next
  // read returns 0 and ends the loop.
  char piece[7];
  for (;;) {
    const uint32_t available = o->BytesAvailable();
    const uint32_t n = o->ReadData(piece, sizeof piece);
    if (!n) break;
    EXPECT_EQ(n, available < sizeof piece ? available : sizeof piece);
    read.append(piece, n);
  }
  EXPECT_EQ(read, body);
  EXPECT_EQ(server_.Requests().size(), 1u) << "the second came from the cache";
  o->Close(true);
  EXPECT_EQ(o->cacheRefs(), 0);
  EXPECT_EQ(e->ref_count(), 0);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpCacheRequestsTest, AStaleUnreferencedEntryIsRefilledByTheSameEntry) {
  MakeCache(1024);
  server_.SetResponses("/s", {MakeResponse("200 OK", {"Cache-Control: max-age=60"}, "first"),
                              MakeResponse("200 OK", {"Cache-Control: max-age=60"}, "second")});
  EXPECT_EQ(FetchAndClose("/s"), "first");
  HTTPCacheEntry* e = Entry("/s");
  ASSERT_NE(e, nullptr);
  const int id = e->id();
  // One second more than the max-age of 60, so the entry is stale.
  Clock() += 61;
  EXPECT_EQ(FetchAndClose("/s"), "second");
  EXPECT_EQ(server_.Requests().size(), 2u);
  HTTPCacheEntry* again = Entry("/s");
  ASSERT_NE(again, nullptr);
  // The same id shows that the entry was filled again and not replaced by a new one.
  EXPECT_EQ(again->id(), id);
  EXPECT_TRUE(again->IsPresent());
  EXPECT_EQ(std::string(again->body(), again->BodySize()), "second");
  // And it is fresh again.
  EXPECT_EQ(FetchAndClose("/s"), "second");
  // The clock has not moved since the refill, so the third fetch needs no third request.
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(HttpCacheRequestsTest, ALengthAboveThePoolEndsTheCaptureAtTheHeaders) {
  MakeCache(64);
  // 100000 bytes against a pool of 64 * 1024 = 65536. The length alone rules the capture out, but
  // the reader must still get the whole body.
  const std::string body = httptest::GeneratedBytes(0, 100000);
  server_.SetResponse("/large", MakeResponse("200 OK", {"Cache-Control: max-age=60"}, body));
  HTTPObject* o = GetCached("/large");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), body);
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_FALSE(o->Capturing());
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);
  EXPECT_NE(Log().find("because Content-Length: 100000 exceeds cache pool size of 65536"), std::string::npos);
  HTTPCacheEntry* e = Entry("/large");
  // Whether an empty record stays listed is left open; it must only hold no data and not be marked
  // as being captured.
  EXPECT_TRUE(!e || !e->IsPresent());
  EXPECT_TRUE(!e || !e->capture_in_progress());
}

TEST_F(HttpCacheRequestsTest, ARequestDuringAnothersCaptureGoesOutUncached) {
  MakeCache(1024);
  // The pause of 300 ms keeps the first capture open while the second request decides how to go
  // out.
  HTTPObject* first = StartCapture("/p", 300);
  ASSERT_NE(first, nullptr);
  HTTPObject* second = GetCached("/p");
  ASSERT_NE(second, nullptr);
  // One step is enough for the second request to meet the running capture and give up the cache
  // for itself.
  second->Step();
  EXPECT_FALSE(second->cacheable());
  EXPECT_FALSE(second->cached());
  EXPECT_NE(Log().find("but capture is already in progress"), std::string::npos);
  EXPECT_EQ(Fetch(second), "abcdef");
  EXPECT_EQ(Fetch(first), "abcdef");
  EXPECT_EQ(server_.Requests().size(), 2u);
  first->Close(true);
  second->Close(true);
  HTTPObject::DestroyHTTPObject(second);
  HTTPObject::DestroyHTTPObject(first);
  HTTPCacheEntry* e = Entry("/p");
  ASSERT_NE(e, nullptr);
  // The capture of the first request was not disturbed by the second and ends with a filled entry.
  EXPECT_TRUE(e->IsPresent());
}

TEST_F(HttpCacheRequestsTest, ARequestDestroyedWhileCapturingLeavesNoEntryInProgress) {
  MakeCache(1024);
  // The long pause makes sure the second half has not arrived when the request is destroyed.
  HTTPObject* o = StartCapture("/gone", 2000);
  ASSERT_NE(o, nullptr);
  // Destroyed without a Close, so the destruction itself has to end the capture.
  HTTPObject::DestroyHTTPObject(o);
  HTTPCacheEntry* e = Entry("/gone");
  ASSERT_NE(e, nullptr);
  // A mark left behind would send each later request for this URL out uncached, as in the test
  // before. The three bytes that did arrive must not pass for a whole answer either.
  EXPECT_FALSE(e->capture_in_progress());
  EXPECT_FALSE(e->IsPresent());
  // The next request captures again.
  server_.SetResponse("/gone", MakeResponse("200 OK", {"Cache-Control: max-age=60"}, "abcdef"));
  EXPECT_EQ(FetchAndClose("/gone"), "abcdef");
  EXPECT_TRUE(Entry("/gone")->IsPresent());
}

TEST_F(HttpCacheRequestsTest, PostsAndResponsesThatForbidCachingAreNotKept) {
  MakeCache(1024);
  server_.SetResponse("/nostore", MakeResponse("200 OK", {"Cache-Control: no-cache"}, "n"));
  EXPECT_EQ(FetchAndClose("/nostore"), "n");
  HTTPCacheEntry* e = Entry("/nostore");
  EXPECT_TRUE(!e || !e->IsPresent());
  EXPECT_EQ(FetchAndClose("/nostore"), "n");
  // Both fetches reached the server, so nothing was answered from the first response.
  EXPECT_EQ(server_.Requests().size(), 2u);

  // The headers would allow caching, which leaves the method as the only reason not to keep this
  // answer.
  server_.SetResponse("/post", MakeResponse("200 OK", {"Cache-Control: max-age=60"}, "p"));
  HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url("/post").c_str(), HTTPObject::kPost, "x", 1);
  ASSERT_NE(o, nullptr);
  o->SetCacheObject(cache_);
  o->Begin();
  EXPECT_EQ(Fetch(o), "p");
  EXPECT_FALSE(o->cacheable());
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);
  // Stricter than the check above: a post must not even leave an empty record.
  EXPECT_EQ(Entry("/post"), nullptr);
}

}  // namespace
