// Movies an instance loads over HTTP from the local server: synchronously
// (the open waits for the request), asynchronously (the main loop's
// WidgetLoadPump finishes it), and what an error response or a server too
// slow for the load time-out leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"

namespace {

class HttpLoadingTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    HTTPObject::SetGlobalOptions(9);
    HTTPCurlObject::SetTransferOptions(20, 10, 1);
    HTTPCurlObject::CurlGlobalInit(nullptr, 1);
    ASSERT_TRUE(HTTPCurlObject::CurlMultiInit());
    ASSERT_TRUE(server_.Start());
    const swftest::Bytes movie = TracingMovie();
    server_.SetResponse("/m.swf", httptest::MakeResponse("200 OK", {}, std::string(movie.begin(), movie.end())));
  }
  void TearDown() override {
    while (ClientObject* c = ClientObject::Instances()) delete c;
    HTTPCurlObject::CurlMultiCleanup(1);
    HTTPCurlObject::CurlGlobalCleanup();
    server_.Stop();
    ClientTest::TearDown();
  }

  static swftest::Bytes TracingMovie() {
    swftest::Movie movie(6);
    movie.DoAction().Push("fetched frame 1").Trace();
    movie.ShowFrame();
    return movie.Finish();
  }

  httptest::LocalHttpServer server_;
};

TEST_F(HttpLoadingTest, ASynchronousLoadWaitsForTheMovieAndHandsItOver) {
  ClientObject* c = Make(true);
  const std::string url = server_.Url("/m.swf");
  ASSERT_EQ(c->OpenSWFFile(url.c_str()), 1) << Log(false);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadHandedOver);
  c->Step();
  const std::string log = Log();
  EXPECT_NE(log.find("TRACE: fetched frame 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ClientObject::LoadSwfToMemFromURL(" + url + ") - widget opened"), std::string::npos);
  EXPECT_NE(log.find("ClientObject::SWFValidateCommon(url=" + url + ","), std::string::npos);
  EXPECT_EQ(HTTPObject::Registry(), nullptr) << "the request is gone";
}

TEST_F(HttpLoadingTest, AnErrorResponseOrATimeOutFailsTheOpen) {
  ClientObject* c = Make(true);
  EXPECT_EQ(c->OpenSWFFile(server_.Url("/none.swf").c_str()), -1);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadFailed);
  EXPECT_NE(Log().find("ClientObject::LoadSwfToMemFromURL(): http request failed, status = 404\n"),
            std::string::npos);

  httptest::Response slow;
  slow.Add("", 4000);
  server_.SetResponse("/slow.swf", slow);
  c->settings()->widgetLoadTimeout = 1;
  EXPECT_EQ(c->OpenSWFFile(server_.Url("/slow.swf").c_str()), -1);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadTimedOut);
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::LoadSwfToMemFromURL(): http request timed out!\n"), std::string::npos) << log;
  EXPECT_EQ(HTTPObject::Registry(), nullptr);
}

TEST_F(HttpLoadingTest, AnAsynchronousLoadIsFinishedByTheLoadPump) {
  ClientObject* c = Make(false);
  c->settings()->asynchronousLoad = true;
  ASSERT_EQ(c->OpenSWFFile(server_.Url("/m.swf").c_str()), 1);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadFetching);
  int pumps = 0;
  while (c->WidgetLoadPump() == 1 && pumps < 20000) {
    ++pumps;
    HTTPCurlObject::WaitForActivity(1);
  }
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadHandedOver) << Log(false);
  EXPECT_FALSE(c->deletePending());
  c->Step();
  EXPECT_NE(Log().find("TRACE: fetched frame 1\n"), std::string::npos);

  // An error response marks the instance for deletion.
  ClientObject* d = Make(false);
  d->settings()->asynchronousLoad = true;
  ASSERT_EQ(d->OpenSWFFile(server_.Url("/none.swf").c_str()), 1);
  pumps = 0;
  while (d->WidgetLoadPump() == 1 && pumps < 20000) {
    ++pumps;
    HTTPCurlObject::WaitForActivity(1);
  }
  EXPECT_EQ(d->loadStatus(), ClientObject::kLoadFailed);
  EXPECT_TRUE(d->deletePending());
  EXPECT_NE(Log().find("ClientObject::WidgetLoadPump() failed HTTP status code = 404\n"), std::string::npos);
}

// The machine's clock is set by an hour, forward or back, while the server
// holds its answer back beyond the load's time-out: the load ends at its
// time-out, neither at once nor when the server answers.
struct ClockJump {
  bool asynchronous;
  const char* offset;  // what the clock's stand-in file says once the request is in
};

class LoadDeadlineTest : public HttpLoadingTest, public ::testing::WithParamInterface<ClockJump> {
 protected:
  // Moves the machine's clock.
  bool Jump() { return root_.WriteFile(kMachineClockOffsetFile, GetParam().offset); }
  // Moves it once the server holds the request (a synchronous load waits
  // for it on the test's own thread).
  bool JumpWhenRequested() {
    for (int waited = 0; server_.Requests().empty() && waited < 20000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !server_.Requests().empty() && Jump();
  }
};

TEST_P(LoadDeadlineTest, AClockSetDuringTheLoadNeitherEndsItNorStretchesIt) {
  constexpr int kTimeoutSeconds = 1;
  // Two seconds past the time-out: a load that runs to the answer outlives
  // its time-out by more than the second allowed.
  constexpr int kAnswerMs = (kTimeoutSeconds + 2) * 1000;
  const swftest::Bytes movie = TracingMovie();
  httptest::Response late;
  late.Add("", kAnswerMs);
  for (const httptest::Piece& piece :
       httptest::MakeResponse("200 OK", {}, std::string(movie.begin(), movie.end())).pieces)
    late.pieces.push_back(piece);
  server_.SetResponse("/late.swf", late);
  const std::string url = server_.Url("/late.swf");

  ClientObject* c = Make(!GetParam().asynchronous);
  c->settings()->widgetLoadTimeout = kTimeoutSeconds;
  c->settings()->asynchronousLoad = GetParam().asynchronous;
  const auto start = std::chrono::steady_clock::now();
  const double waited_before = dv::ThisThreadRunQueueWaitMs();
  if (GetParam().asynchronous) {
    ASSERT_EQ(c->OpenSWFFile(url.c_str()), 1);
    // The loop's pumps send the request; the clock moves once it is in.
    bool jumped = false;
    for (int pumps = 0; c->WidgetLoadPump() == 1 && pumps < 1000000; ++pumps) {
      if (!jumped && !server_.Requests().empty()) jumped = Jump();
      HTTPCurlObject::WaitForActivity(1);
    }
    EXPECT_TRUE(jumped);
    EXPECT_TRUE(c->deletePending());
  } else {
    bool jumped = false;
    std::thread jump([this, &jumped] { jumped = JumpWhenRequested(); });
    EXPECT_EQ(c->OpenSWFFile(url.c_str()), -1);
    jump.join();
    EXPECT_TRUE(jumped);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadTimedOut) << Log(false);
  EXPECT_GE(elapsed, kTimeoutSeconds * 1000 - 50);
  // A busy machine adds what this thread, the player's loop, waited for a
  // processor.
  EXPECT_LE(elapsed, kTimeoutSeconds * 1000 + 1000 + dv::ThisThreadRunQueueWaitMs() - waited_before);
}

INSTANTIATE_TEST_SUITE_P(Jumps, LoadDeadlineTest,
                         ::testing::Values(ClockJump{false, "3600\n"}, ClockJump{false, "-3600\n"},
                                           ClockJump{true, "3600\n"}, ClockJump{true, "-3600\n"}),
                         [](const ::testing::TestParamInfo<ClockJump>& info) {
                           return std::string(info.param.asynchronous ? "Asynchronous" : "Synchronous") +
                                  (info.param.offset[0] == '-' ? "ClockBack" : "ClockForward");
                         });

}  // namespace
