// The player program on a private root: a child of another site, loaded
// into the master's _level1 from http://127.0.0.1:A/, opens 800 loads to a
// server of 127.0.0.1 that takes each request and never answers. With
// either transport (libcurl, the plain socket transport), the child holds
// no more than its share of the load slots, the master's own load to
// "localhost" starts and completes at once, and every stalled transfer
// ends as a failed load when the stall time has passed without a byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/stall_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameRate = 30;

struct Transport {
  const char* name;
  const char* http_options;  // -H: bit 0 chooses libcurl
  int share;                 // MaxLoadsPerDomain in force
  // A trusted configuration file's lines (null: the share is given on the
  // command line), and what the player logs of them.
  const char* config;
  const char* config_line;
};

void PrintTo(const Transport& t, std::ostream* out) { *out << t.name; }

class LoadSharesProgram : public ProgramTest, public ::testing::WithParamInterface<Transport> {};

// Long enough for the child to reach its share (20 frames) on a busy
// machine before its first loads time out.
constexpr int kStallSeconds = 8;
constexpr int kChildLoads = 800;

TEST_P(LoadSharesProgram, AChildsStalledLoadsLeaveTheMastersLoadItsSlotAndEndAtTheStallTime) {
  const Transport& t = GetParam();
  StallServer stall;
  ASSERT_TRUE(stall.Start());
  httptest::LocalHttpServer child_site;
  ASSERT_TRUE(child_site.Start());
  httptest::LocalHttpServer master_site;
  ASSERT_TRUE(master_site.Start());
  master_site.SetResponse("/fast.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "a=fast"));

  const std::string child_script =
      "var ended = 0;\n"
      "var i = 0;\n"
      "while (i < " + std::to_string(kChildLoads) + ") {\n"
      "  var v = new LoadVars();\n"
      "  v.onData = function (d) { ended = ended + 1; if (ended == 1) trace(\"stalled load ended \" + d); };\n"
      "  v.load(\"" + stall.Url("/stall?") + "\" + i);\n"
      "  i = i + 1;\n"
      "}\n"
      "trace(\"child queued \" + i);\n";
  child_site.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                              swftest::ScriptMovie(child_script).Rate(kFrameRate).Text()));
  // The master asks for its load once the test says the child's loads are
  // held (a file the test writes), and times it.
  const std::string master_script =
      "var started = false;\n"
      "var t0 = 0;\n"
      "onEnterFrame = function () {\n"
      "  trace(\"frame \" + getTimer() + \" \" + new Date().getTime());\n"
      "  if (!started) {\n"
      "    if (ASnative(5,50)(\"/tmp/go\") == \"go\") {\n"
      "      started = true;\n"
      "      var d = new Date();\n"
      "      t0 = d.getTime();\n"
      "      var v = new LoadVars();\n"
      "      v.onData = function (text) {\n"
      "        var e = new Date();\n"
      "        trace(\"master load \" + (e.getTime() - t0) + \" ms \" + text);\n"
      "      };\n"
      "      v.load(\"http://localhost:" + std::to_string(master_site.port()) + "/fast.txt\");\n"
      "    }\n"
      "  }\n"
      "};\n";
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf",
                              swftest::ScriptMovie(master_script).Rate(kFrameRate).Load(child_site.Url("/child.swf")).Text()));

  std::vector<std::string> words = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-H",
                                    t.http_options, "-i", "/usr/master.swf",
                                    "--HTTPStallTimeout=" + std::to_string(kStallSeconds)};
  if (t.config) {
    ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", t.config));
    ASSERT_EQ(chmod(root_.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  } else {
    words.push_back("--MaxLoadsPerDomain=" + std::to_string(t.share));
  }
  ChildProgram player;
  ASSERT_TRUE(player.Start(words));
  // A transfer's stall time runs from the player's clock when it sent the
  // request: read late, that clock can lie before the server's stamp of its
  // arrival by what the player waited for a processor while it sent them.
  dv::SpanWait sending(player.pid());
  sending.Begin();
  ASSERT_TRUE(player.WaitForOutput("TRACE: child queued 800\n", 30000, true)) << player.Err();
  // The stall times' span: from the first held load on. The server stamps
  // when each load came and went, so its own thread's wait counts too.
  ASSERT_TRUE(stall.WaitHeld(1, 30000)) << player.Err();
  dv::SpanWait stall_span(player.pid());
  stall_span.Begin();
  const double server_waited_before = dv::ThreadRunQueueWaitMs(stall.tid());
  // The master's frames of the span: written after it began, and the
  // player's wait in the moments before each.
  const size_t frames_from = player.Err().size();
  dv::WaitSampler sampler;
  const int sampled = sampler.Add(player.pid());
  sampler.Start();
  // The child's loads reach the server up to its share.
  ASSERT_TRUE(stall.WaitHeld(t.share, 30000)) << "held " << stall.held() << "\n" << player.Err();
  const int held_when_asked = stall.held();
  const double sending_waited = sending.Ms();
  const auto asked = Clock::now();
  const double waited_before = dv::RunQueueWaitMs(player.pid());
  ASSERT_TRUE(root_.WriteFile("/tmp/go", "go"));
  const bool master_done = player.WaitForOutput("ms a=fast\n", 10000, true);
  // A busy machine delays the master's load by what the player waited for
  // a processor meanwhile, and no more.
  const double master_waited = dv::RunQueueWaitMs(player.pid()) - waited_before;
  const long master_wall_ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
  EXPECT_TRUE(master_done) << "the master's load did not complete; the stall server holds " << stall.held();
  long master_ms = -1;
  for (const std::string& line : ProgramTraces(player.Err()))
    if (line.compare(0, 12, "master load ") == 0) master_ms = std::stol(line.substr(12));

  // The first stalled transfers end as failed loads at the stall time.
  const bool ended = stall.WaitEnded(static_cast<size_t>(t.share), (kStallSeconds + 20) * 1000);
  const size_t frames_to = player.Err().size();
  const double player_waited = stall_span.Ms();
  usleep(20000);
  sampler.Stop();
  const double waited = player_waited + dv::ThreadRunQueueWaitMs(stall.tid()) - server_waited_before;
  EXPECT_TRUE(ended) << "ended " << stall.held_ms().size();
  EXPECT_TRUE(player.WaitForOutput("TRACE: stalled load ended undefined\n", 10000, true));
  const std::string err = player.Err();
  EXPECT_TRUE(player.running()) << "the player ended";
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  EXPECT_EQ(player.status(), 0) << player.Err().substr(err.size());
  // The stalls were waited for in the loop's one poll, never by spinning it.
  EXPECT_EQ(err.find("keep waking the wait"), std::string::npos);
  stall.Stop();
  child_site.Stop();
  master_site.Stop();

  // The first share of them ended on their own; the rest went with the
  // player.
  const std::vector<long> all_held_ms = stall.held_ms();
  const std::vector<long> held_ms(all_held_ms.begin(),
                                  all_held_ms.begin() + std::min(all_held_ms.size(), static_cast<size_t>(t.share)));
  long shortest = 0, longest = 0;
  if (!held_ms.empty()) {
    shortest = *std::min_element(held_ms.begin(), held_ms.end());
    longest = *std::max_element(held_ms.begin(), held_ms.end());
  }
  std::printf("%s: child held %d loads (at most %d at once, share %d) when the master asked; master load %ld ms "
              "in the movie, %ld ms seen by the test; the first %zu stalled loads ended after %ld..%ld ms (stall "
              "time %d s; the player waited %.0f ms while it sent them)\n",
              t.name, held_when_asked, stall.most_held(), t.share, master_ms, master_wall_ms, held_ms.size(),
              shortest, longest, kStallSeconds, sending_waited);

  // The child never held more than its share, and held all of it.
  EXPECT_EQ(stall.most_held(), t.share);
  EXPECT_EQ(held_when_asked, t.share);
  EXPECT_GE(master_ms, 0) << err;
  EXPECT_LT(master_ms, 1000 + master_waited) << "the player waited " << master_waited << " ms for a processor\n"
                                              << err;
  // Not before the stall time, and soon after it: libcurl looks at a
  // transfer's speed once a second.
  EXPECT_EQ(held_ms.size(), static_cast<size_t>(t.share));
  EXPECT_GE(shortest, kStallSeconds * 1000 - 100 - sending_waited)
      << "the player waited " << sending_waited << " ms for a processor while it sent the loads";
  EXPECT_LE(longest, kStallSeconds * 1000 + 1500 + waited)
      << "the player and the server waited " << waited << " ms for a processor while the loads stalled";
  // The master keeps its rate while the child's loads stall: its frames
  // come at most dv::kFrameLateAtRestMs after their time on average, on top
  // of what the player waited for a processor in the moments before them.
  const std::vector<dv::FrameCall> frames = dv::FrameCalls(err, "TRACE: frame ", frames_from, frames_to);
  ASSERT_GE(frames.size(), 2u) << err;
  const double interval = 1000.0 / kFrameRate;
  double frames_waited = sampler.WaitBeforeFrames(sampled, frames, 1000 / kFrameRate);
  if (frames_waited < 0) frames_waited = player_waited;
  const double periods = static_cast<double>(frames.size() - 1);
  const double span = static_cast<double>(frames.back().at - frames.front().at);
  std::printf("%s: the master's %zu frames over the stalls came %.2f ms apart (the rate's %.2f); the player waited "
              "%.0f ms for a processor, %.0f of it before frames\n",
              t.name, frames.size(), span / periods, interval, player_waited, frames_waited);
  EXPECT_LE(span, periods * (interval + dv::kFrameLateAtRestMs) + frames_waited)
      << "the player waited " << frames_waited << " ms for a processor before the master's frames";
  const std::string failed_line = std::string(t.http_options) == "8"
                                      ? "received nothing for " + std::to_string(kStallSeconds) + " s from " +
                                            stall.Url("/stall?")
                                      : "transfer failed (28)";
  EXPECT_NE(err.find(failed_line), std::string::npos) << failed_line;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos);
  if (t.config_line) EXPECT_NE(err.find(t.config_line), std::string::npos) << t.config_line;
}

INSTANTIATE_TEST_SUITE_P(Transports, LoadSharesProgram,
                         ::testing::Values(Transport{"libcurl", "9", 100, nullptr, nullptr},
                                           Transport{"socket", "8", 60, nullptr, nullptr},
                                           // More than half the slots would leave the
                                           // others too few: refused, the default stays.
                                           Transport{"share399", "9", 100, "MaxLoadsPerDomain 399\n",
                                                     "MaxLoadsPerDomain 399 refused: not 0 (its default) nor a "
                                                     "whole number from 1 to 200; it stays 100\n"},
                                           Transport{"share200", "8", 200, "LogMask 1023\nMaxLoadsPerDomain 200\n",
                                                     "MaxLoadsPerDomain 200 (open loads the code of one site may "
                                                     "hold)\n"}),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });

}  // namespace
