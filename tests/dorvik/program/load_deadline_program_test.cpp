// The player program starts on a movie whose server holds its answer back
// beyond the load's time-out, and the machine's clock is set by an hour,
// forward or back, once the request is in: the load times out when its
// time-out is up, neither at once nor when the server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "dorvik/process/machine_changes.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"

namespace {

constexpr int kTimeoutSeconds = 1;
// Two seconds past the time-out: a load that runs to the answer outlives
// its time-out by more than the second allowed.
constexpr int kAnswerMs = (kTimeoutSeconds + 2) * 1000;

class LoadDeadlineProgram : public ProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  httptest::LocalHttpServer server_;
};

TEST_P(LoadDeadlineProgram, AClockSetDuringTheMovieLoadNeitherEndsItNorStretchesIt) {
  ASSERT_TRUE(server_.Start());
  swftest::Movie movie(6);
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  httptest::Response late;
  late.Add("", kAnswerMs);
  for (const httptest::Piece& piece :
       httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                              std::string(bytes.begin(), bytes.end()))
           .pieces)
    late.pieces.push_back(piece);
  server_.SetResponse("/late.swf", late);

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0",
                           "--WidgetLoadTimeout=" + std::to_string(kTimeoutSeconds), "-l", "1023", "-i",
                           server_.Url("/late.swf")}));
  for (int waited = 0; server_.Requests().empty() && waited < 20000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(server_.Requests().size(), 1u) << child.Err();
  const auto requested = std::chrono::steady_clock::now();
  const double waits_before = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs();
  ASSERT_TRUE(root_.WriteFile(kMachineClockOffsetFile, GetParam()));
  const bool timed_out =
      child.WaitForOutput("ClientObject::LoadSwfToMemFromURL(): http request timed out!\n", 10000, true);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requested).count();
  // What a busy machine made the player and this test wait for a processor.
  const double waited = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs() - waits_before;
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  const std::string err = child.Err();
  EXPECT_EQ(child.term_signal(), 0) << err;
  ASSERT_TRUE(timed_out) << err;
  EXPECT_EQ(err.find("widget opened"), std::string::npos) << err;
  // The request went out a little after the load's start (longer on a busy
  // machine), so the time-out is up somewhat less than its length after
  // it; a load ended by the clock ends within milliseconds.
  EXPECT_GE(elapsed, kTimeoutSeconds * 1000 / 4);
  EXPECT_LE(elapsed, kTimeoutSeconds * 1000 + 1000 + waited);
}

INSTANTIATE_TEST_SUITE_P(Jumps, LoadDeadlineProgram, ::testing::Values("3600\n", "-3600\n"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '-' ? "ClockBack" : "ClockForward");
                         });

}  // namespace
