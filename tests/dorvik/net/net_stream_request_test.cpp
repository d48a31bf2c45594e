// Network streams against the local server: headers, location and body to
// the engine, the close by status, holding data while paused or without a
// buffer, cancel, and the capture folder written and read back.
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/net_stream_request.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/system_interface/si_object.h"
#include "tests/dorvik/net/stream_fixture.h"
#include "tests/support/local_http_server.h"

namespace {

using httptest::MakeResponse;

// The process's budget for what transfers hold, for one test.
class NetStreamBudget {
 public:
  explicit NetStreamBudget(uint32_t bytes) {
    TransferBudget::SetLimit(bytes);
    TransferBudget::ResetPeak();
  }
  ~NetStreamBudget() { TransferBudget::SetLimit(TransferBudget::kDefaultBytes); }
};

class NetStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    HTTPObject::SetGlobalOptions(9);
    HTTPCurlObject::SetTransferOptions(20, 10, 1);
    HTTPCurlObject::CurlGlobalInit(nullptr, 1);
    ASSERT_TRUE(HTTPCurlObject::CurlMultiInit());
    ASSERT_TRUE(server_.Start());
    c_ = MakeInstance(true);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override {
    // Requests go with their instance, before the library.
    for (auto& m : made_) m.first->interface = m.second;
    made_.clear();
    while (ClientObject* c = ClientObject::Instances()) delete c;
    HTTPCurlObject::CurlMultiCleanup(1);
    HTTPCurlObject::CurlGlobalCleanup();
    server_.Stop();
    StreamTest::TearDown();
  }
  TestURL Url(const std::string& path) { return {"http://", "127.0.0.1", static_cast<uint16_t>(server_.port()), path}; }
  NetStreamRequest* First() { return static_cast<NetStreamRequest*>(c_->stream()->requests()); }

  httptest::LocalHttpServer server_;
  ClientObject* c_ = nullptr;
};

TEST_F(NetStreamTest, HeadersLocationAndBodyReachTheEngineThenTheClose) {
  httptest::Response r = MakeResponse("200 OK", {"Content-Type: text/plain", "X-Two: 2"}, "");
  r.pieces.back().bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Two: 2\r\nContent-Length: 10000\r\n\r\n";
  r.Add(std::string(6000, 'a'), 50).Add(std::string(4000, 'b'));
  server_.SetResponse("/v.txt", r);
  engine_.capacity = 4096;
  ASSERT_EQ(Open(c_, Url("/v.txt"), 1), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 1));
  const RecordedStream& s = engine_.streams[1];
  EXPECT_EQ(s.data, std::string(6000, 'a') + std::string(4000, 'b'));
  EXPECT_EQ(s.order.substr(0, 2), "HL");
  EXPECT_EQ(s.order.back(), 'C');
  EXPECT_EQ(s.Header("Content-Type"), "text/plain");
  EXPECT_EQ(s.Header("X-Two"), "2");
  ASSERT_EQ(s.locations.size(), 1u);
  EXPECT_EQ(s.locations[0], server_.Url("/v.txt"));
  for (uint32_t w : s.writes) EXPECT_LE(w, 4096u);
  EXPECT_FALSE(s.overflow);
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.status, 200);
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].text.find("User-Agent: Mozilla/5.0 (compatible; U; Dorvik; Linux) Vorla Lite 3.1.7\r\n"),
            std::string::npos);
  EXPECT_NE(requests[0].text.find("Pragma: Dorvik\r\n"), std::string::npos);
  EXPECT_NE(requests[0].text.find("Connection: close\r\n"), std::string::npos);
}

// Every kind of stream opened from inside the engine's SI_OpenURLStream
// answers only after the call returned: the port queues headers, location,
// data and close for its next pumps, so no stream entry point ever runs
// nested in the engine's call.
TEST_F(NetStreamTest, EveryKindOpenedFromTheEngineAnswersOnlyAfterTheCallReturned) {
  server_.SetResponse("/n.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "network"));
  ASSERT_TRUE(root_.WriteFile("/tmp/f.txt", "file"));
  ASSERT_TRUE(root_.MakeDir("/tmp/d"));
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/c.txt/data", "cached"));
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache-origin/c.txt/data", "http://example.org:80\n"));
  c_->setPrivileges(64 | 16);
  c_->settings()->allowCrossdomain = true;
  struct Case {
    const char* name;
    const char* protocol;
    const char* host;
    uint16_t port;
    const char* path;
    bool use_cache;
    const char* data;  // null: only that something came
  } cases[] = {
      {"network", "http://", "127.0.0.1", static_cast<uint16_t>(server_.port()), "/n.txt", false,
       "network"},
      {"file", "file://", "", 0, "/tmp/f.txt", false, "file"},
      {"folder listing", "file://", "", 0, "/tmp/d", false, nullptr},
      {"capture folder", "http://", "example.org", 80, "/c.txt", true, "cached"},
      {"command", "exec://", "", 0, "/bin/echo%20command", false, "command\n"},
      {"built-in policy", "http://", "example.org", 80, "/crossdomain.xml", false,
       CrossDomainStreamRequest::kPolicyText},
  };
  uint16_t id = 40;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_->settings()->useCache = k.use_cache;
    SI_URLStreamOpen open = {};
    open.protocol = k.protocol;
    open.host = k.host;
    open.port = k.port;
    open.location = k.path;
    ASSERT_EQ(SI_Object::SI_OpenURLStream(c_->handle(), &open, id), 1) << Log();
    EXPECT_EQ(engine_.streams[id].order, "") << "nothing during the call";
    ASSERT_TRUE(PumpUntilClosed(c_, id)) << Log();
    const RecordedStream& s = engine_.streams[id];
    EXPECT_EQ(s.order.front(), 'H');
    EXPECT_EQ(s.order.back(), 'C');
    EXPECT_EQ(s.closes, 1);
    if (k.data) {
      EXPECT_EQ(s.data, k.data);
    } else {
      EXPECT_NE(s.data.find("<directory"), std::string::npos);
    }
    ++id;
  }
  c_->settings()->useCache = false;
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
}

// The close carries the status, a success below 400. An error answer (400
// and above) gives the engine nothing but the close, over either transport
// and also at the end of a redirect: its headers would attach the load's
// target and its body would be taken for what the load asked for.
TEST_F(NetStreamTest, TheCloseCarriesTheStatusAndSuccessBelow400) {
  struct Case {
    const char* status;
    int code;
    int success;
  } cases[] = {{"404 Not Found", 404, 0}, {"399 Odd", 399, 1}, {"500 Oops", 500, 0}, {"204 No Content", 204, 1}};
  uint16_t id = 1;
  for (uint32_t options : {9u, 8u}) {
    // The factory takes the transport when the request opens.
    HTTPObject::SetGlobalOptions(options);
    for (const Case& k : cases) {
      for (bool redirected : {false, true}) {
        SCOPED_TRACE(std::string(k.status) + (options & 1 ? " libcurl" : " socket transport") +
                     (redirected ? " after a redirect" : ""));
        const std::string path = "/s" + std::to_string(id);
        // A 204 has no body.
        const std::string body = k.code == 204 ? "" : "<html>body</html>";
        server_.SetResponse(path, MakeResponse(k.status, {"Content-Type: text/html"}, body));
        std::string asked = path;
        if (redirected) {
          asked = "/r" + std::to_string(id);
          server_.SetResponse(asked, MakeResponse("302 Found", {"Location: " + server_.Url(path)}, ""));
        }
        ASSERT_EQ(Open(c_, Url(asked), id), 1);
        ASSERT_TRUE(PumpUntilClosed(c_, id)) << Log();
        const RecordedStream& s = engine_.streams[id];
        EXPECT_EQ(s.status, k.code);
        EXPECT_EQ(s.success, k.success);
        EXPECT_EQ(s.closes, 1);
        if (k.success) {
          EXPECT_EQ(s.order.find('H'), redirected && !(options & 1) ? 1u : 0u);
          EXPECT_EQ(s.Header("Content-Type"), "text/html");
          EXPECT_EQ(s.data, body);
        } else {
          // The socket transport tells the engine of a redirect as it
          // follows it; without a target attached the engine takes no note.
          EXPECT_EQ(s.order, redirected && !(options & 1) ? "LC" : "C")
              << "an error answer's headers or body went to the engine";
          EXPECT_EQ(s.header_calls, 0);
          EXPECT_EQ(s.data, "");
        }
        ++id;
      }
    }
  }
  HTTPObject::SetGlobalOptions(9);
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
}

TEST_F(NetStreamTest, NoResponseAtAllIsNoSuccess) {
  httptest::LocalHttpServer gone;
  ASSERT_TRUE(gone.Start());
  const uint16_t port = static_cast<uint16_t>(gone.port());
  gone.Stop();
  ASSERT_EQ(Open(c_, {"http://", "127.0.0.1", port, "/x"}, 2), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 2));
  EXPECT_EQ(engine_.streams[2].success, 0);
  EXPECT_EQ(engine_.streams[2].status, 0);
}

TEST_F(NetStreamTest, WithoutContentLengthNothingIsExpected) {
  server_.SetResponse("/n", MakeResponse("200 OK", {"Content-Type: text/xml"}, "<a/>", false));
  Log();
  ASSERT_EQ(Open(c_, Url("/n"), 3), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 3));
  EXPECT_NE(Log().find("NetStreamRequest::ProcessHeaders(3) content-type: text/xml data expected: 0\n"),
            std::string::npos);
  EXPECT_EQ(engine_.streams[3].data, "<a/>");
}

// While the player is paused nothing is read for the engine: the transfer
// keeps what arrives until the process's budget has no more room, then
// waits (libcurl's transfer paused) with no more than the budget held, and
// nothing more arrives. Resumed, the whole body reaches the engine in order.
TEST_F(NetStreamTest, WhilePausedNothingIsReadAndTheTransferWaitsWithinTheBudget) {
  constexpr size_t kBody = 3 * 1024 * 1024;
  constexpr uint32_t kBudget = 1024 * 1024;
  NetStreamBudget budget(kBudget);
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
  r.generated_body = kBody;
  server_.SetResponse("/big", r);
  c_->Pause();
  ASSERT_EQ(Open(c_, Url("/big"), 4), 1);
  ASSERT_TRUE(PumpUntil(c_, [&] { return First()->http()->heldBack(); }));
  const uint32_t held = First()->http()->BytesAvailable();
  EXPECT_GT(held, kBudget / 2);
  EXPECT_LE(TransferBudget::Held(), kBudget);
  EXPECT_EQ(HTTPCurlObject::HeldTransfers(), 1);
  for (int i = 0; i < 50; ++i) {
    c_->stream()->Pump();
    usleep(1000);
  }
  EXPECT_EQ(First()->http()->BytesAvailable(), held);
  EXPECT_EQ(First()->received(), 0u);
  RecordedStream& s = engine_.streams[4];
  EXPECT_EQ(s.header_calls, 1);
  EXPECT_TRUE(s.writes.empty());
  c_->Resume();
  ASSERT_TRUE(PumpUntilClosed(c_, 4, 20000));
  EXPECT_EQ(s.data.size(), kBody);
  EXPECT_TRUE(s.data == httptest::GeneratedBytes(0, kBody));
  EXPECT_EQ(s.success, 1);
  EXPECT_LE(TransferBudget::Peak(), kBudget);
}

// The body goes from the transport straight into the engine's buffer, one
// buffer a step: the request holds no copy of its own.
TEST_F(NetStreamTest, EachStepMovesOneEngineBufferStraightFromTheTransport) {
  constexpr size_t kBody = 3 * 1024 * 1024;
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
  r.generated_body = kBody;
  server_.SetResponse("/all", r);
  engine_.hold = true;
  ASSERT_EQ(Open(c_, Url("/all"), 9), 1);
  ASSERT_TRUE(PumpUntil(c_, [&] { return engine_.streams[9].header_calls == 1; }));
  // The whole body arrives at the transport while the request is not stepped.
  NetStreamRequest* q = First();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (q->http()->BytesAvailable() < kBody && std::chrono::steady_clock::now() < end) {
    HTTPCurlObject::Pump();
    usleep(200);
  }
  ASSERT_EQ(q->http()->BytesAvailable(), kBody);
  engine_.hold = false;
  c_->stream()->LoadURLStreamBuffer(c_->handle(), 9, engine_.Offer(9));
  c_->stream()->Pump();
  EXPECT_EQ(engine_.streams[9].writes, std::vector<uint32_t>{engine_.capacity});
  EXPECT_EQ(q->received(), engine_.capacity);
  EXPECT_EQ(q->http()->BytesAvailable(), kBody - engine_.capacity);
  ASSERT_TRUE(PumpUntilClosed(c_, 9, 20000));
  const std::string& got = engine_.streams[9].data;
  ASSERT_EQ(got.size(), kBody);
  const std::string want = httptest::GeneratedBytes(0, kBody);
  size_t first_wrong = 0;
  while (first_wrong < kBody && got[first_wrong] == want[first_wrong]) ++first_wrong;
  EXPECT_EQ(first_wrong, kBody) << "the bytes differ from there on";
}

TEST_F(NetStreamTest, CancelSendsNothingAndThePumpDeletesTheRequest) {
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", 3000).Add(std::string(97, 'x'));
  server_.SetResponse("/slow", r);
  ASSERT_EQ(Open(c_, Url("/slow"), 5), 1);
  ASSERT_TRUE(PumpUntil(c_, [&] { return engine_.streams[5].writes.size() == 1; }));
  Log();
  c_->stream()->CancelURLStream(c_->handle(), 5);
  EXPECT_NE(Log().find("NetStreamRequest::Cancel(5)\n"), std::string::npos);
  const std::string before = engine_.streams[5].order;
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
  EXPECT_EQ(engine_.streams[5].order, before);
  EXPECT_EQ(engine_.streams[5].closes, 0);
}

// A stream the engine refuses at its headers (the ok word 0, no buffer)
// ends at once: its transfer is cancelled while the body is still on its
// way, nothing more reaches the engine, and the next pump deletes it.
TEST_F(NetStreamTest, AStreamTheEngineRefusesEndsItsTransferAtOnce) {
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", 3000).Add(std::string(97, 'x'));
  server_.SetResponse("/refused", r);
  engine_.refuse = true;
  Log();
  ASSERT_EQ(Open(c_, Url("/refused"), 8), 1);
  RecordedStream& s = engine_.streams[8];
  ASSERT_TRUE(PumpUntil(c_, [&] { return s.header_calls == 1; }));
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
  EXPECT_EQ(s.order, "H");
  const std::string log = Log();
  EXPECT_NE(log.find("NetStreamRequest::Cancel(8)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ProcessHeaders(8): no buffer"), std::string::npos) << log;
}

TEST_F(NetStreamTest, WithoutABufferForAHundredStepsTheStreamEndsUnsuccessfully) {
  server_.SetResponse("/held", MakeResponse("200 OK", {}, "data waiting"));
  engine_.hold = true;
  Log();
  ASSERT_EQ(Open(c_, Url("/held"), 6), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 6));
  const RecordedStream& s = engine_.streams[6];
  EXPECT_TRUE(s.writes.empty());
  EXPECT_EQ(s.success, 0);
  const std::string log = Log();
  EXPECT_NE(log.find("NetworkStreamRequest::ProcessHeaders(6): no buffer\n"), std::string::npos);
  EXPECT_NE(log.find("NetStreamRequest::Step(6) timing out\n"), std::string::npos);
  EXPECT_EQ(RequestCount(c_), 0);
}

TEST_F(NetStreamTest, ABufferOfferedLaterCarriesTheData) {
  server_.SetResponse("/late", MakeResponse("200 OK", {}, "late data"));
  engine_.hold = true;
  ASSERT_EQ(Open(c_, Url("/late"), 7), 1);
  ASSERT_TRUE(PumpUntil(c_, [&] { return First()->noBufferCount() > 0; }));
  engine_.hold = false;
  c_->stream()->LoadURLStreamBuffer(c_->handle(), 7, engine_.Offer(7));
  ASSERT_TRUE(PumpUntilClosed(c_, 7));
  EXPECT_EQ(engine_.streams[7].data, "late data");
  EXPECT_EQ(engine_.streams[7].success, 1);
}

// An engine that takes a long stream slowly (a streamed sound whose ring
// frees a buffer now and then) keeps it: only steps without a buffer in a
// row count, and every piece passed starts the count again. Each piece here
// waits 60 steps, 16 pieces in all, far more than 100 steps together.
TEST_F(NetStreamTest, AStreamTheEngineTakesSlowlyPlaysToItsEnd) {
  const std::string body = httptest::GeneratedBytes(0, 16 * 1024);
  server_.SetResponse("/slow", MakeResponse("200 OK", {}, body));
  engine_.capacity = 1024;
  engine_.hold = true;
  ASSERT_EQ(Open(c_, Url("/slow"), 12), 1);
  int offered = 0;
  int counted = 0;  // the count when the last piece had moved
  while (engine_.streams[12].closes == 0 && offered < 40) {
    // 60 more steps without a buffer.
    ASSERT_TRUE(PumpUntil(c_, [&] {
      return engine_.streams[12].closes > 0 || (RequestCount(c_) > 0 && First()->noBufferCount() >= counted + 60);
    }));
    if (engine_.streams[12].closes > 0) break;
    // One buffer: one piece moves, and the engine has none again.
    const size_t before = engine_.streams[12].data.size();
    c_->stream()->LoadURLStreamBuffer(c_->handle(), 12, engine_.Offer(12));
    ++offered;
    ASSERT_TRUE(PumpUntil(c_, [&] {
      return engine_.streams[12].closes > 0 || engine_.streams[12].data.size() > before;
    }));
    counted = RequestCount(c_) > 0 ? First()->noBufferCount() : 0;
  }
  const RecordedStream& s = engine_.streams[12];
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.data.size(), body.size());
  EXPECT_TRUE(s.data == body);
  EXPECT_EQ(offered, 16);
  EXPECT_EQ(Log().find("timing out"), std::string::npos);
}

TEST_F(NetStreamTest, APostSendsItsDataAndContentType) {
  server_.SetResponse("/form", MakeResponse("200 OK", {}, "ok"));
  SI_URLStreamOpen record = {};
  const std::string host = "127.0.0.1";
  record.protocol = "http://";
  record.host = host.c_str();
  record.port = static_cast<uint16_t>(server_.port());
  record.location = "/form";
  record.post = 1;
  record.post_data = "a=1&b=2";
  record.content_type = "application/x-www-form-urlencoded";
  ASSERT_EQ(c_->stream()->OpenURLStream(c_->handle(), &record, 8), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 8));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text.rfind("POST /form ", 0), 0u);
  EXPECT_NE(requests[0].text.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].text.substr(requests[0].text.size() - 7), "a=1&b=2");
}

TEST_F(NetStreamTest, CaptureWritesWhatPassedAndUseCacheReadsItBack) {
  server_.SetResponse("/a/b.xml?x=1", MakeResponse("200 OK", {}, "<q/>"));
  server_.SetResponse("/c/d.xml", MakeResponse("200 OK", {"Content-Type: text/xml"}, "<d>captured</d>"));
  c_->settings()->captureCache = true;
  Log();
  ASSERT_EQ(Open(c_, Url("/a/b.xml?x=1"), 1), 1);
  ASSERT_EQ(Open(c_, Url("/c/d.xml"), 2), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("NetStreamRequest::Open() caching to /mnt/usb/cache//a/b.xml\n"), std::string::npos);
  EXPECT_NE(log.find("NetStreamRequest::Open() caching to /mnt/usb/cache//c/d.xml/data\n"), std::string::npos);
  ASSERT_TRUE(PumpUntilClosed(c_, 1));
  ASSERT_TRUE(PumpUntilClosed(c_, 2));
  c_->stream()->Pump();
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a/b.xml"), "<q/>");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/c/d.xml/data"), "<d>captured</d>");

  // A later run reads it from the folder, the server unasked.
  server_.Stop();
  c_->settings()->captureCache = false;
  c_->settings()->useCache = true;
  ASSERT_EQ(Open(c_, Url("/c/d.xml"), 3), 1);
  const RecordedStream& s = engine_.streams[3];
  EXPECT_EQ(s.data, "<d>captured</d>");
  ASSERT_EQ(s.locations.size(), 1u);
  EXPECT_EQ(s.locations[0], server_.Url("/c/d.xml"));
  EXPECT_EQ(s.status, 200);
}

TEST_F(NetStreamTest, ACaptureThatWouldFollowALinkIsRefusedAndTheStreamGoesOn) {
  ASSERT_TRUE(root_.MakeDir("/outside"));
  ASSERT_TRUE(root_.MakeDir("/mnt/usb/cache"));
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/mnt/usb/cache/e").c_str()), 0);
  server_.SetResponse("/e/f.xml", MakeResponse("200 OK", {}, "<f/>"));
  c_->settings()->captureCache = true;
  Log();
  ASSERT_EQ(Open(c_, Url("/e/f.xml"), 1), 1);
  EXPECT_NE(Log().find("NetStreamRequest::Open() can't open /mnt/usb/cache//e/f.xml/data for caching\n"),
            std::string::npos);
  EXPECT_FALSE(First()->capturing());
  ASSERT_TRUE(PumpUntilClosed(c_, 1));
  EXPECT_EQ(engine_.streams[1].data, "<f/>");
  EXPECT_FALSE(root_.Exists("/outside/f.xml"));
}

}  // namespace
