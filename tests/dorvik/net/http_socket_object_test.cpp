// HTTP/1.0 over plain sockets, against the local server: the request
// text, responses in any split, the body ending at the peer's close,
// redirects, the name cache, refusals, the cache, and steps that never
// wait on a lookup or a write.
#include "dorvik/net/http_socket_object.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "dorvik/net/http_cache_entry.h"
#include "dorvik/net/http_cache_header_parse.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/socket_object.h"
#include "tests/dorvik/net/http_fixture.h"
#include "tests/support/tcp_sockets.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"
#include "tests/support/udp_name_server.h"
#include "tests/support/run_queue_wait.h"

namespace {

using httptest::MakeResponse;
using httptest::Response;

// These tests run requests over the plain socket transport, which option 8 makes the factory
// choose, and watch them move step by step. A request goes from started through sending and
// receiving headers to its arriving body and its end; a cache hit skips the socket states. Tests
// either drive one object with Step to catch a state in between or let Fetch pump and read to the
// end. The name cache, resolver, name servers, cache instance and cache clock are shared by the
// process, so the fixtures reset them around each test. Derived fixtures set up after their base
// and tear down before it.
class HttpSocketTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    // Has to follow the base SetUp, which sets the options to 9; the base TearDown puts 9 back.
    HTTPObject::SetGlobalOptions(8);
    // Names are kept for minutes, so an entry left by one test could answer a lookup in the next
    // without its resolver being asked.
    HTTPSocketObject::ClearNameCache();
  }
  void TearDown() override {
    HTTPSocketObject::ClearNameCache();
    HTTPSocketObject::SetResolverForTest(nullptr);
    HttpTest::TearDown();
  }

  // Returns the request before Begin, so that a test can still add headers or a cache object. The
  // type is checked because the cast below is only valid for a socket object.
  HTTPSocketObject* GetPlain(const std::string& url, int method = HTTPObject::kGet, const std::string& body = "") {
    HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, url.c_str(), method, body.data(),
                                                 static_cast<uint32_t>(body.size()));
    if (!o) return nullptr;
    EXPECT_EQ(o->type(), HTTPObject::kSocketObject);
    o->setStreamId(7);
    return static_cast<HTTPSocketObject*>(o);
  }

  // Steps o until pred holds; false after timeout_ms.
  bool StepUntil(HTTPObject* o, const std::function<bool()>& pred, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the first step, so one that already holds costs no step.
    // Stepping a single object without reading leaves its body and state for the test to inspect.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      o->Step();
      usleep(200);
    }
    return true;
  }
};

TEST_F(HttpSocketTest, AGetIsTheRequestLineHostTheCallersHeadersThenPragmaAndAccept) {
  server_.SetResponse("/a", MakeResponse("200 OK", {}, "fine"));
  HTTPSocketObject* o = GetPlain(server_.Url("/a"));
  // Not begun is not closed: callers drop closed objects at once.
  EXPECT_FALSE(o->IsClosed());
  ASSERT_TRUE(o->AddHeader("User-Agent", "Tester"));
  ASSERT_TRUE(o->AddHeader("X-Extra", "1"));
  o->Begin();
  EXPECT_EQ(Fetch(o), "fine");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The caller's headers keep the order in which they were added.
  EXPECT_EQ(requests[0].text, "GET /a HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                                  "\r\nUser-Agent: Tester\r\nX-Extra: 1\r\nPragma: no-cache\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(o->statusCode(), 200);
  // This is the version the server answered with; the request line above said 1.0.
  EXPECT_STREQ(o->statusVersion(), "HTTP/1.1");
  EXPECT_STREQ(o->statusReason(), "OK");
  EXPECT_TRUE(o->Done());
  EXPECT_TRUE(o->IsClosed());
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, APostAddsItsLengthAndTheBody) {
  server_.SetResponse("/p", MakeResponse("200 OK", {}, "taken"));
  HTTPSocketObject* o = GetPlain(server_.Url("/p"), HTTPObject::kPost, "a=1&b=2");
  o->Begin();
  EXPECT_EQ(Fetch(o), "taken");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // "a=1&b=2" is 7 bytes. The body follows the blank line directly, with nothing after it.
  EXPECT_EQ(requests[0].text, "POST /p HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                                  "\r\nContent-Length: 7\r\nPragma: no-cache\r\nAccept: */*\r\n\r\na=1&b=2");
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, HeadersSplitOverTwoReceivesAreParsedOnceWhole) {
  Response split;
  // The cut falls inside the name X-B, and the pause after the first piece lets the test see the
  // state between the two receives.
  split.Add("HTTP/1.0 200 OK\r\nX-A: 1\r\nX-", 300).Add("B: 2\r\nContent-Length: 3\r\n\r\nxyz");
  server_.SetResponse("/s", split);
  HTTPSocketObject* o = GetPlain(server_.Url("/s"));
  o->Begin();
  ASSERT_TRUE(StepUntil(o, [&] { return o->rawBytes() > 0; }));
  // X-A has arrived whole by now, but nothing is parsed until the blank line is in; parsing early
  // would make a header of the broken "X-".
  EXPECT_EQ(o->state(), HTTPObject::kReceivingHeaders);
  EXPECT_EQ(o->GetHeaderCount(), 0);
  EXPECT_EQ(o->BytesAvailable(), 0u);
  EXPECT_EQ(Fetch(o), "xyz");
  ASSERT_EQ(o->GetHeaderCount(), 3);
  EXPECT_STREQ(o->GetHeader("X-A"), "1");
  EXPECT_STREQ(o->GetHeader("X-B"), "2");
  EXPECT_EQ(o->contentLength(), 3u);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, OneReceiveCarriesStatusHeadersAndBodyWhichEndsOnlyAtTheClose) {
  Response r;
  // The length says 3, the peer sends 6 and then waits before closing.
  r.Add("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 300);
  server_.SetResponse("/one", r);
  HTTPSocketObject* o = GetPlain(server_.Url("/one"));
  o->Begin();
  ASSERT_TRUE(StepUntil(o, [&] { return o->rawBytes() > 0; }));
  EXPECT_EQ(o->state(), HTTPObject::kBodyArriving);
  // Six bytes, not the 3 announced: the length does not cut the body off.
  EXPECT_EQ(o->BytesAvailable(), 6u);
  // The peer has not closed yet, and only its close ends the body, even though the announced
  // length has been passed.
  EXPECT_FALSE(o->Done());
  EXPECT_EQ(Fetch(o), "abcdef");
  EXPECT_TRUE(o->Done());
  EXPECT_EQ(o->contentLength(), 3u);
  EXPECT_EQ(o->state(), HTTPObject::kFinished);
  // An ended request stays ended.
  EXPECT_FALSE(o->Step());
  HTTPObject::DestroyHTTPObject(o);
}

// An answer whose connection ends before the length it announced came
// whole is a failed transfer (status 0), however it ended; one that sent
// all it announced (or announced nothing) ends as a whole answer.
TEST_F(HttpSocketTest, AnAnswerCutShortOfItsAnnouncedLengthFails) {
  // The fetched text does not matter here, only the status: 3 of 10 bytes, or 0 of 10, gives 0,
  // while 0 of 0 is a whole answer and keeps 200.
  const struct {
    const char* name;
    const char* text;
    int status;
  } cases[] = {
      {"cut in the body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0},
      {"cut before the body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", 0},
      {"whole", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", 200},
      {"no length", "HTTP/1.0 200 OK\r\n\r\nabc", 200},
      {"an empty body announced", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r;
    // Headers and body in separate receives: the body counts across them.
    const std::string text = c.text;
    // The 4 is the length of the blank-line mark, so the first piece ends just after it and the
    // second holds nothing but body, possibly none.
    const size_t blank = text.find("\r\n\r\n") + 4;
    r.Add(text.substr(0, blank), 100).Add(text.substr(blank));
    server_.SetResponse("/cut", r);
    HTTPSocketObject* o = GetPlain(server_.Url("/cut"));
    o->Begin();
    Fetch(o);
    EXPECT_TRUE(o->Done());
    EXPECT_EQ(o->statusCode(), c.status);
    HTTPObject::DestroyHTTPObject(o);
  }
}

TEST_F(HttpSocketTest, ARedirectToAPathIsFollowedOnTheSameHostAndTheEngineIsTold) {
  server_.SetResponse("/r", MakeResponse("302 Found", {"Location: /m"}, "moved"));
  server_.SetResponse("/m", MakeResponse("200 OK", {}, "the movie"));
  HTTPSocketObject* o = GetPlain(server_.Url("/r"));
  o->Begin();
  // The redirect's own body, "moved", is discarded and must not appear before the movie.
  EXPECT_EQ(Fetch(o), "the movie");
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_EQ(o->redirects(), 1);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/m");
  ASSERT_EQ(Locations().size(), 1u);
  EXPECT_EQ(Locations()[0].url, server_.Url("/m"));
  // This transport reports kind 1, where the curl transport reports 2.
  EXPECT_EQ(Locations()[0].kind, 1);
  EXPECT_EQ(Locations()[0].stream, 7);
  EXPECT_EQ(Locations()[0].player, &player_);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, TheTwentyFirstRedirectGives406WithTheRedirectsBody) {
  server_.SetResponse("/loop", MakeResponse("302 Found", {"Location: /loop"}, "moved again"));
  HTTPSocketObject* o = GetPlain(server_.Url("/loop"));
  o->Begin();
  EXPECT_EQ(Fetch(o), "moved again");
  EXPECT_EQ(o->statusCode(), 406);
  // One first request and 20 followed redirects make 21. The 21st answer is a 302 too, but it is
  // not followed: its body is handed over and its status replaced by 406.
  EXPECT_EQ(server_.Requests().size(), 21u);
  // One report for each redirect followed, none for the one refused.
  EXPECT_EQ(Locations().size(), 20u);
  EXPECT_NE(Log().find("redirect limit 20 exceeded on 302"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, OnlyPlainHttpAndUrlsWithoutControlBytesGoOut) {
  const std::string port = std::to_string(server_.port());
  // With these options the factory makes a socket object even for https and ftp; the refusal comes
  // at the first step, before a connection is opened.
  for (const std::string& url : {"https://127.0.0.1:" + port + "/a", "ftp://127.0.0.1:" + port + "/a",
                                 "http://127.0.0.1:" + port + "/a\r\nX-Evil: 1"}) {
    HTTPSocketObject* o = GetPlain(url);
    o->Begin();
    EXPECT_FALSE(o->Step()) << url;
    EXPECT_TRUE(o->Done()) << url;
    EXPECT_EQ(o->statusCode(), 0);
    EXPECT_EQ(o->BytesAvailable(), 0u);
    HTTPObject::DestroyHTTPObject(o);
  }
  // Connections are counted on the server's side, so it gets 20 ms to notice one before the zero
  // is believed.
  usleep(20000);
  EXPECT_EQ(server_.Connections(), 0);
}

TEST_F(HttpSocketTest, AStatusLineAndHeadersBeyond64KBEndTheRequestWithStatus0) {
  Response huge;
  // 70 * 1024 is 71680 bytes, above the limit of 65536, and no blank line follows, so the headers
  // never complete. The pause keeps the peer from closing straight away, which leaves the size as
  // the reason for the end.
  huge.Add("HTTP/1.0 200 OK\r\nX-Big: " + std::string(70 * 1024, 'b'), 2000);
  server_.SetResponse("/big", huge);
  HTTPSocketObject* o = GetPlain(server_.Url("/big"));
  o->Begin();
  ASSERT_TRUE(StepUntil(o, [&] { return o->Done(); }));
  EXPECT_EQ(o->statusCode(), 0);
  EXPECT_EQ(o->BytesAvailable(), 0u);
  EXPECT_EQ(o->GetHeaderCount(), 0);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketTest, AnUnknownHostEndsTheRequestWithoutAResponse) {
  // A resolver that fails at once, so the very first step ends the request with no socket opened.
  HTTPSocketObject::SetResolverForTest([](const char*, in_addr*) { return false; });
  HTTPSocketObject* o = GetPlain("http://nowhere.test:80/a");
  o->Begin();
  EXPECT_FALSE(o->Step());
  EXPECT_TRUE(o->Done());
  EXPECT_EQ(o->statusCode(), 0);
  EXPECT_NE(Log().find("LookupDomain(nowhere.test) can't find host"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

// ---- The name cache ----

int& Lookups() {
  // The counter lives in a function because the resolver is a plain function and has no other way
  // to share it with the test.
  static int n = 0;
  return n;
}

bool CountingResolver(const char*, in_addr* out) {
  ++Lookups();
  out->s_addr = htonl(INADDR_LOOPBACK);
  return true;
}

TEST_F(HttpSocketTest, ResolvedNamesAreKeptForTenMinutesExactly) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  // The test sets this clock itself, so ten minutes pass without waiting. The first lookup happens
  // at 1000, so the entry still counts at 601000 and is stale at 601001.
  TestClock clock(root, 1000);
  HTTPSocketObject::SetResolverForTest(CountingResolver);
  Lookups() = 0;
  sockaddr_in a = {};
  struct Case {
    uint32_t since_first_lookup;  // ms on the clock since the name was resolved
    int lookups;                  // resolver calls so far
  } cases[] = {
      {0, 1},
      {9 * 60 * 1000, 1},   // 9 minutes: reused
      {600000, 1},          // exactly ten minutes: still kept
      {600001, 2},          // past it: looked up again
      {600001 + 11 * 60 * 1000, 3},  // 11 minutes after that: again
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(clock.Set(1000 + c.since_first_lookup));
    ASSERT_TRUE(HTTPSocketObject::LookupDomain("peer.test", &a));
    EXPECT_EQ(Lookups(), c.lookups) << c.since_first_lookup;
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  // A stale name is replaced in its entry, not added a second time.
  EXPECT_EQ(HTTPSocketObject::NameCacheSize(), 1);
  // Names compare exactly; a numeric text needs no resolver.
  HTTPSocketObject::SetResolverForTest([](const char*, in_addr*) { return false; });
  ASSERT_TRUE(HTTPSocketObject::LookupDomain("10.1.2.3", &a));
  EXPECT_EQ(a.sin_addr.s_addr, inet_addr("10.1.2.3"));
  // Only "peer.test" is cached, so the upper-case form misses, reaches the failing resolver and
  // gives false.
  EXPECT_FALSE(HTTPSocketObject::LookupDomain("PEER.TEST", &a));
}

// ---- The cache ----

time_t& CacheNow() {
  // Held in a function so that the clock callback, which captures nothing, can read it. It stays
  // still unless a test moves it, so nothing cached under max-age=60 grows old during a test.
  static time_t now = 0;
  return now;
}

class HttpSocketCacheTest : public HttpSocketTest {
 protected:
  void SetUp() override {
    HttpSocketTest::SetUp();
    CacheNow() = 1700000000;
    SetHTTPCacheClock([] { return CacheNow(); });
    // The size and option settings are made before GlobalInit, which creates the cache with 256
    // KB.
    HTTPCacheObject::SetSizeMinPercent(88);
    HTTPCacheObject::SetCacheOptions(0);
    HTTPCacheObject::SetLogOptions(0);
    HTTPCacheObject::GlobalInit(256, 5);
    cache_ = HTTPCacheObject::GetGlobalInstance();
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads to TearDown, so the pointer may be null. The
    // instance is released before the cache is cleaned up.
    if (cache_) HTTPCacheObject::ReleaseGlobalInstance();
    cache_ = nullptr;
    HTTPCacheObject::GlobalCleanup();
    SetHTTPCacheClock(nullptr);
    HttpSocketTest::TearDown();
  }
  HTTPCacheObject* cache_ = nullptr;
};

TEST_F(HttpSocketCacheTest, AResponseIsCapturedAndAFreshHitIsServedWithoutASocket) {
  Response r;
  r.Add("HTTP/1.0 200 OK\r\nCache-Control: max-age=60\r\n\r\nfirst", 100).Add("+second");
  server_.SetResponse("/c", r);
  HTTPSocketObject* o = GetPlain(server_.Url("/c"));
  // Given before Begin, so that the request can be looked up in the cache first and captured on a
  // miss.
  o->SetCacheObject(cache_);
  o->Begin();
  EXPECT_EQ(Fetch(o), "first+second");
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);

  HTTPCacheEntry* entry = nullptr;
  ASSERT_EQ(cache_->Lookup(server_.Url("/c").c_str(), 0, &entry), HTTPCacheObject::kFound);
  ASSERT_NE(entry, nullptr);
  // The status line went before the block was kept: the block is the
  // headers up to the blank line.
  std::string header(entry->HeaderSize(), '\0');
  ASSERT_TRUE(entry->GetHeaderData(&header[0], 0, static_cast<long>(header.size())));
  // The body came in two receives, but the entry holds it joined, and the header block keeps its
  // closing blank line.
  EXPECT_EQ(header, "Cache-Control: max-age=60\r\n\r\n");
  std::string body(entry->BodySize(), '\0');
  ASSERT_TRUE(entry->GetData(&body[0], 0, static_cast<long>(body.size())));
  EXPECT_EQ(body, "first+second");

  HTTPSocketObject* hit = GetPlain(server_.Url("/c"));
  hit->SetCacheObject(cache_);
  hit->Begin();
  // Begin alone does not consult the cache. The first step finds the entry and the second parses
  // its stored headers, after which the body is ready; the descriptor stays -1 throughout.
  EXPECT_EQ(hit->state(), HTTPObject::kStarted);
  EXPECT_TRUE(hit->Step());
  EXPECT_EQ(hit->state(), HTTPObject::kCachedHeadersDue);
  EXPECT_TRUE(hit->cached());
  hit->Step();
  EXPECT_EQ(hit->state(), HTTPObject::kBodyArriving);
  EXPECT_EQ(hit->descriptor(), -1);
  EXPECT_STREQ(hit->GetHeader("Cache-Control"), "max-age=60");
  EXPECT_EQ(Fetch(hit), "first+second");
  hit->Close(true);
  HTTPObject::DestroyHTTPObject(hit);
  // Still the single request of the first fetch, so the second answer came from the cache.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A cut answer is never kept: a later request asks the server again.
TEST_F(HttpSocketCacheTest, AnAnswerCutShortOfItsLengthIsNotKept) {
  Response r;
  r.Add("HTTP/1.0 200 OK\r\nCache-Control: max-age=60\r\nContent-Length: 100\r\n\r\npart", 100);
  server_.SetResponse("/cut", r);
  HTTPSocketObject* o = GetPlain(server_.Url("/cut"));
  o->SetCacheObject(cache_);
  o->Begin();
  Fetch(o);
  // Only 4 of the announced 100 bytes arrived, so the transfer counts as failed although its
  // headers allowed caching for 60 seconds.
  EXPECT_EQ(o->statusCode(), 0);
  HTTPObject::DestroyHTTPObject(o);
  HTTPCacheEntry* entry = nullptr;
  EXPECT_NE(cache_->Lookup(server_.Url("/cut").c_str(), 0, &entry), HTTPCacheObject::kFound);
}

TEST_F(HttpSocketCacheTest, AnErrorStatusExpiresTheCaptureButTheResponseStillArrives) {
  server_.SetResponse("/e", MakeResponse("404 Not Found", {"Cache-Control: max-age=60"}, "no such"));
  HTTPSocketObject* o = GetPlain(server_.Url("/e"));
  o->SetCacheObject(cache_);
  o->Begin();
  EXPECT_EQ(Fetch(o), "no such");
  EXPECT_EQ(o->statusCode(), 404);
  // max-age=60 would allow keeping the answer; the 404 overrides it and ends the capture, while
  // the body still reaches the reader.
  EXPECT_FALSE(o->Capturing());
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);
  HTTPCacheEntry* entry = nullptr;
  EXPECT_NE(cache_->Lookup(server_.Url("/e").c_str(), 0, &entry), HTTPCacheObject::kFound);
}

// A capture the cache has no room for (256 KB here, an answer of 1 MB) is
// abandoned and the answer goes on whole: only the capture ends, never the
// connection.
TEST_F(HttpSocketCacheTest, ACaptureTheCacheHasNoRoomForEndsAndTheAnswerGoesOnWhole) {
  constexpr size_t kBody = 1u << 20;
  Response r;
  r.Add("HTTP/1.0 200 OK\r\nCache-Control: max-age=60\r\n\r\n");
  // The server makes the body up itself, and GeneratedBytes gives the same sequence for the
  // comparison.
  r.generated_body = kBody;
  server_.SetResponse("/large", r);
  HTTPSocketObject* o = GetPlain(server_.Url("/large"));
  o->SetCacheObject(cache_);
  o->Begin();
  const std::string body = Fetch(o, 16384, 5000);
  EXPECT_EQ(body.size(), kBody);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte.
  EXPECT_TRUE(body == httptest::GeneratedBytes(0, kBody));
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_FALSE(o->Capturing());
  EXPECT_NE(Log().find("cancelling capture"), std::string::npos);
  o->Close(true);
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace

namespace {

// Nothing of a request waits: a lookup a name server never answers, and a
// POST of 8 MB to a peer that takes the connection and never reads, each
// step in a few milliseconds while they stay pending; an answered lookup
// connects to the address the name server gave.
class HttpSocketNoWaitTest : public HttpSocketTest {
 protected:
  void TearDown() override {
    // The server list is shared by the process; without this, later lookups would go to a name
    // server that has stopped.
    SocketNameRes::SetServersForTest(nullptr);
    HttpSocketTest::TearDown();
  }
  // The longest of `steps` steps of o, in ms, less what each step waited
  // for a processor on a busy machine.
  static double LongestStep(HTTPObject* o, int steps) {
    double longest = 0;
    for (int i = 0; i < steps; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double waited_before = dv::ThisThreadRunQueueWaitMs();
      o->Step();
      // Time spent ready but not running is taken off: a step of 30 ms that queued for 28 counts
      // as 2. The sleep between steps lies outside the measured span.
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
                        (dv::ThisThreadRunQueueWaitMs() - waited_before);
      if (ms > longest) longest = ms;
      usleep(1000);
    }
    return longest;
  }
};

TEST_F(HttpSocketNoWaitTest, NamesAreLookedUpThroughTheNameServerWithoutWaiting) {
  dnstest::UdpNameServer names;
  names.AddName("peer.test", "127.0.0.1");
  ASSERT_TRUE(names.Start());
  // Must be in place before the request begins, because its lookup goes to the servers listed
  // here.
  SocketNameRes::SetServersForTest(names.ServerList().c_str());
  server_.SetResponse("/n", MakeResponse("200 OK", {}, "named"));
  HTTPSocketObject* o = GetPlain("http://peer.test:" + std::to_string(server_.port()) + "/n");
  o->Begin();
  EXPECT_EQ(Fetch(o), "named");
  // A single question shows that the name was asked once, although the request took many steps to
  // finish.
  EXPECT_EQ(names.Questions(), std::vector<std::string>{"peer.test"});
  EXPECT_EQ(HTTPSocketObject::NameCacheSize(), 1);
  HTTPObject::DestroyHTTPObject(o);

  // From here on questions stay unanswered. The second request uses a new name, since peer.test
  // would be answered from the name cache.
  names.SetSilent(true);
  o = GetPlain("http://silent.test:" + std::to_string(server_.port()) + "/n");
  o->Begin();
  EXPECT_LT(LongestStep(o, 50), 50.0);
  EXPECT_EQ(o->state(), HTTPObject::kStarted) << "still looking the name up";
  pollfd set[8];
  // Without the lookup's descriptor in the set, a loop sleeping in poll would not wake when an
  // answer came.
  EXPECT_GE(HTTPSocketObject::AddWaitDescriptors(set, 8), 1) << "the lookup's socket is in the loop's wait";
  // The one connection belongs to the first request; the pending one has no address to connect to
  // yet.
  EXPECT_EQ(server_.Connections(), 1);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpSocketNoWaitTest, APostThatDoesNotFitThePeersWindowGoesOutAsItTakesIt) {
  SilentTcpListener listener;
  ASSERT_TRUE(listener.Start());
  // More than the system lets a socket hold unsent.
  const std::string body(8 << 20, 'p');
  HTTPSocketObject* o =
      GetPlain("http://127.0.0.1:" + std::to_string(listener.port()) + "/big", HTTPObject::kPost, body);
  o->Begin();
  // Reaching this state means the connection is made and the request is ready to be written.
  ASSERT_TRUE(StepUntil(o, [o] { return o->state() == HTTPObject::kRequestDue; }));
  // The first write fills the socket; every step after it finds no room.
  o->Step();
  // The first write, which copies as much as the socket takes, is left out of the measurement;
  // these steps meet a full socket and must return instead of waiting for room.
  EXPECT_LT(LongestStep(o, 100), 50.0);
  EXPECT_EQ(o->state(), HTTPObject::kRequestDue) << "the body is still going out";
  pollfd set[8];
  ASSERT_EQ(HTTPSocketObject::AddWaitDescriptors(set, 8), 1);
  // With the body unfinished, the request waits only for room to write, so the loop wakes when the
  // peer takes more.
  EXPECT_EQ(set[0].events, POLLOUT);
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace
