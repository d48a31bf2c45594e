// Transfers through libcurl against the local server: completion by the
// expected length or by the library, error responses, failed transfers
// (cut-off body, time-out, endless headers), the one restart of a broken
// response, header lines ended by LF alone, and the multi handle's
// cleanup.
#include <gtest/gtest.h>

#include <string>

#include "tests/dorvik/net/http_fixture.h"

namespace {

using httptest::MakeResponse;
using httptest::Response;

// Each test gives the local server a prepared answer for a path, starts a request with Get, and
// pumps until a condition holds or Fetch has the body. It then checks the request's own state, the
// network status shared by all requests, and what the server received. Pauses between the pieces
// of an answer hold a transfer at a chosen point long enough to look at it. Reading Log() empties
// it, so a test that needs several checks on the same lines keeps the text in a variable.
class HttpTransferTest : public HttpTest {};

TEST_F(HttpTransferTest, ABodyOfTheExpectedLengthIsReadAndTheNetworkStatusFollowsTheRequest) {
  server_.SetResponse("/a", MakeResponse("200 OK", {"Content-Type: text/plain"}, "hello world"));
  HTTPObject* o = Get("/a");
  ASSERT_NE(o, nullptr);
  // Pieces of 3 bytes make the 11-byte body take several reads, so the order across reads is
  // checked too.
  EXPECT_EQ(Fetch(o, 3), "hello world");
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetSucceeded);
  // The request as it went out.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text.find("GET /a HTTP/1.1\r\n"), 0u) << requests[0].text;
  EXPECT_NE(requests[0].text.find("User-Agent: Mozilla/5.0 (compatible; U; Dorvik; Linux) Vorla Lite 3.1.7\r\n"),
            std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, WithoutBitZeroRequestsGoThroughThePlainTransport) {
  // The value 8 sets bit 3 but not bit 0, which shows that the throttling bit alone does not bring
  // libcurl in.
  HTTPObject::SetGlobalOptions(8);
  server_.SetResponse("/a", MakeResponse("200 OK", {}, "still fetched"));
  HTTPObject* o = Get("/a");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type(), HTTPObject::kSocketObject);
  EXPECT_EQ(Fetch(o), "still fetched");
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_EQ(Log().find("using libcurl"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, CallerHeadersAndAPostBodyGoOut) {
  server_.SetResponse("/post", MakeResponse("200 OK", {}, "taken"));
  const std::string body = "a=1&b=2";
  // Made directly instead of through Get, because the caller's header has to be added before Begin
  // sends the request.
  HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, server_.Url("/post").c_str(), HTTPObject::kPost,
                                               body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(o->AddHeader("Pragma", "Dorvik"));
  o->Begin();
  EXPECT_EQ(Fetch(o), "taken");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& text = requests[0].text;
  EXPECT_EQ(text.find("POST /post HTTP/1.1\r\n"), 0u) << text;
  EXPECT_NE(text.find("Pragma: Dorvik\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Content-Length: 7\r\n"), std::string::npos) << text;
  // With an Expect header the client could hold the body back until an interim answer came.
  EXPECT_EQ(text.find("Expect:"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - body.size()), body);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, AnErrorResponseIsDoneAtOnceWithOneErrorLine) {
  // The 404 waits a little, so that the start can be seen.
  Response late;
  late.Add("", 300);
  late.Add(MakeResponse("404 Not Found", {}, "nothing here").pieces[0].bytes);
  server_.SetResponse("/missing", late);
  HTTPObject* o = Get("/missing");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->Step());
  EXPECT_EQ(o->state(), HTTPObject::kTransferring);
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetStarted);
  // Waits for the status alone and not for Done, so the first Done call after the status line is
  // the one checked below.
  ASSERT_TRUE(PumpUntil([&] { return o->statusCode() != 0; }));
  // Done as soon as the status line is in, whatever the body does.
  EXPECT_TRUE(o->Done());
  // Asked a second time on purpose: the log must still hold a single error line for this request.
  EXPECT_TRUE(o->Done());
  EXPECT_FALSE(o->Step());
  EXPECT_EQ(o->statusCode(), 404);
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetFailed);
  EXPECT_EQ(Count(Log(), "HTTPCurlObject::Done(id=" + std::to_string(o->id()) +
                             ") returning true due to error condition, response code=404"),
            1);
  EXPECT_GE(o->errorCount(), 3);
  HTTPObject::DestroyHTTPObject(o);
}

// All three answers open with a 200 status line, so a status of 0 at the end shows that the
// failure replaced a status already received. Each case fails at another point: after 10 of 100
// body bytes, in a pause after 5 of 10, and within the headers.
TEST_F(HttpTransferTest, ATransferEndedByAnErrorCompletesWithStatusZero) {
  struct Case {
    const char* name;
    Response response;
    int timeout;
  };
  Response cut;
  cut.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  Response slow;
  // The pause of 3000 ms outlasts the 1 s limit of its case, so the last five bytes come too late.
  slow.Add("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", 3000).Add("56789");
  std::string endless = "HTTP/1.1 200 OK\r\n";
  // Each line is a little over 1000 bytes, so the 300 of them make about 305,000 bytes of headers
  // before the length and the two-byte body.
  for (int i = 0; i < 300; ++i) endless += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
  Response big;
  big.Add(endless + "Content-Length: 2\r\n\r\nok");
  const Case cases[] = {
      {"body cut off by a close", cut, 20},
      {"time-out after the status line", slow, 1},
      {"header block without bound", big, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Get so that the request starts under its own case's limit; only the middle case
    // has one short enough to run out.
    HTTPCurlObject::SetTransferOptions(c.timeout, 10, 1);
    server_.SetResponse("/fail", c.response);
    HTTPObject* o = Get("/fail");
    ASSERT_NE(o, nullptr);
    // Waits for the finished state, since Done can turn true earlier, as it does for an error
    // status.
    ASSERT_TRUE(PumpUntil([&] { return o->state() == HTTPObject::kFinished; }));
    EXPECT_TRUE(o->Done());
    EXPECT_EQ(o->statusCode(), 0);
    EXPECT_EQ(static_cast<HTTPCurlObject*>(o)->completionStatus(), 0);
    EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetFailed);
    HTTPObject::DestroyHTTPObject(o);
  }
}

TEST_F(HttpTransferTest, ABrokenResponseIsRestartedOnceAndThenDoneByItsLengthBeforeTheLibraryEnds) {
  // Headers without a length or a body, then, on a fresh connection, five
  // bytes whose connection stays open: the library is told to ignore the
  // length, so only the request's own count ends it.
  Response broken = MakeResponse("200 OK", {"X-A: 1"}, "", false);
  Response held;
  held.Add("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345", 4000);
  // The answers are used in order, one per request: the first attempt gets the empty one, the
  // restart gets the five bytes.
  server_.SetResponses("/broken", {broken, held});
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/broken"));
  ASSERT_NE(o, nullptr);
  // The limit of 3000 ms is shorter than the 4000 ms for which the server keeps the connection
  // open. Waiting for the close would therefore fail here, and only counting 5 of 5 bytes can end
  // the fetch in time.
  EXPECT_EQ(Fetch(o, 4096, 3000), "12345");
  EXPECT_TRUE(o->Done());
  EXPECT_EQ(o->completionStatus(), 0) << "done before the library completed";
  EXPECT_EQ(o->statusCode(), 200);
  EXPECT_FALSE(o->added()) << "the handle was detached";
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetSucceeded);
  EXPECT_EQ(o->restartCount(), 1);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Different connections show that the restart did not reuse the one that gave the broken answer.
  EXPECT_NE(requests[0].connection, requests[1].connection);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "BROKEN SERVER sent header with no Content-Length"), 1) << log;
  // The first attempt's headers stay; the second's follow.
  EXPECT_STREQ(o->GetHeaderName(0), "X-A");
  EXPECT_STREQ(o->GetHeader("Content-Length"), "5");
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, WithoutBrokenResponseHandlingTheEmptyAnswerStands) {
  // The last argument, 0, turns the restart off; the same kind of answer is restarted in the test
  // above, where it is 1.
  HTTPCurlObject::SetTransferOptions(20, 10, 0);
  server_.SetResponse("/broken", MakeResponse("200 OK", {"X-A: 1"}, "", false));
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/broken"));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), "");
  // Here the library itself ends the transfer, so its completion status is the 200; a request done
  // by its own count leaves it at 0.
  EXPECT_EQ(o->completionStatus(), 200);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_NE(Log().find("NOT restarting, HandleBrokenHTTP 0 specified"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
  // Answers that have no body by their nature are never restarted.
  HTTPCurlObject::SetTransferOptions(20, 10, 1);
  for (const char* status : {"204 No Content", "304 Not Modified"}) {
    SCOPED_TRACE(status);
    server_.SetResponse("/empty", MakeResponse(status, {"X-A: 1"}, "", false));
    // The server's list keeps growing during the test, so the check is on the difference: one
    // request before the 204 and two before the 304, each adding exactly one.
    const size_t before = server_.Requests().size();
    HTTPObject* e = Get("/empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Fetch(e), "");
    EXPECT_EQ(server_.Requests().size(), before + 1);
    HTTPObject::DestroyHTTPObject(e);
  }
}

TEST_F(HttpTransferTest, HeaderLinesEndedByLfAloneWarnOncePerRequest) {
  server_.SetResponse("/lf", MakeResponse("200 OK", {"X-A: 1", "X-B: 2"}, "lf body", true, "\n"));
  // The second round tells a warning given once per request from one given once per process, which
  // would count 0 here.
  for (int round = 0; round < 2; ++round) {
    HTTPObject* o = Get("/lf");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Fetch(o), "lf body");
    EXPECT_STREQ(o->GetHeader("X-B"), "2");
    HTTPObject::DestroyHTTPObject(o);
    EXPECT_EQ(Count(Log(), "WARNING - BROKEN server using LF ONLY to terminate headers!"), 1);
  }
}

TEST_F(HttpTransferTest, ANameWithAColonAndNoValueEndsTheHeaderBlock) {
  Response r;
  // The blank line is held back for 400 ms, so the headers can only be found complete in that time
  // because of the X-End line.
  r.Add("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-End:\r\n", 400).Add("\r\nbody");
  server_.SetResponse("/end", r);
  HTTPObject* o = Get("/end");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return o->HeadersComplete(); }));
  EXPECT_EQ(o->state(), HTTPObject::kBodyArriving);
  EXPECT_EQ(o->BytesAvailable(), 0u) << "the block ended before any body byte";
  EXPECT_EQ(o->GetHeader("X-End"), nullptr);
  EXPECT_NE(Log().find("ReceiveHeader(id=" + std::to_string(o->id()) + ") end, capture=N"), std::string::npos);
  // The late blank line must not be taken for body bytes, though it arrives after the block was
  // ended; otherwise two more bytes would stand before the text.
  EXPECT_EQ(Fetch(o), "body");
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, ACancelledRequestStaysEnded) {
  httptest::Response slow;
  // Half of the six bytes arrive and the rest wait 2000 ms, so the cancel meets a transfer that is
  // still running.
  slow.Add("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", 2000).Add("def");
  server_.SetResponse("/slow", slow);
  HTTPObject* o = Get("/slow");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return o->BytesAvailable() == 3; }));
  o->Cancel();
  EXPECT_FALSE(static_cast<HTTPCurlObject*>(o)->added());
  // Further pumps give a cancelled request the chance to start again; the single request at the
  // server shows that it did not.
  for (int i = 0; i < 20; ++i) HTTPObject::GlobalPump();
  EXPECT_TRUE(o->Done());
  EXPECT_FALSE(o->Step());
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_NE(Log().find("removing handle"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTransferTest, MultiCleanupDestroysEveryLiveObject) {
  // The pointers are dropped because the cleanup below destroys the objects; destroying them here
  // as well would free them twice.
  for (int i = 0; i < 3; ++i) ASSERT_NE(Get("/x" + std::to_string(i)), nullptr);
  EXPECT_EQ(HTTPCurlObject::LiveObjects(), 3);
  HTTPCurlObject::CurlMultiCleanup(1);
  EXPECT_EQ(HTTPCurlObject::LiveObjects(), 0);
  // The base class's registry must be empty too, or it would still lead to destroyed objects.
  EXPECT_EQ(HTTPObject::Registry(), nullptr);
  EXPECT_NE(Log().find("HTTPCurlObject::CurlMultiCleanup(true) removed 3"), std::string::npos);
}

}  // namespace
