// The player program on a private root plays a movie of
// http://127.0.0.1:S/ (10 frames a second) that opens 60 loads of 20 MB each,
// sent without a length as fast as the loopback takes them, and a small
// control load. The engine takes a piece of each load a frame and keeps no
// load past its bound (or its heap's room), so each big load fails; what
// the port holds for the transfers meanwhile is bounded by MaxHTTPBufferK
// for all of them together: the transfers wait (libcurl paused, the plain
// transport's socket left unread) until the engine takes what they hold.
// The player's resident memory stays within its base, its engine heap,
// that budget and a little for each open transfer; it plays on, every big
// load is heard once as failed, and the control arrives. With either
// transport.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kBigLoads = 60;
constexpr size_t kBigBytes = 20u << 20;
// The player's default budget for what its transfers hold (MaxHTTPBufferK),
// and its default engine heap (384 blocks of 32 KB).
constexpr long kBudgetKb = 6 * 1024;
constexpr long kEngineHeapKb = 384L * 32;
// What each open transfer may take besides: one piece past the budget (so
// that every transfer moves at its reader's pace), and what the port
// cannot count: libcurl's own buffers and the chunk it keeps while paused
// (about 45 KB with libcurl 7.88), the rest of an open load on the port's
// side.
constexpr long kPerTransferKb = 128;
constexpr long kPieceBytes = 16384;
// A run that goes this far past its bound is stopped: the machine's memory
// is not the test's to take.
constexpr long kGiveUpKb = 3L << 20;

// Under AddressSanitizer the resident memory holds its shadow and its
// quarantine of freed blocks: only the player's own count is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentCounts = false;
#else
constexpr bool kResidentCounts = true;
#endif
#else
constexpr bool kResidentCounts = true;
#endif

// The player's report at its end of the most its transfers held at once,
// in bytes; -1 when it did not say.
long HeldAtMost(const std::string& err) {
  const std::string said = "The transfers held at most ";
  const size_t at = err.find(said);
  return at == std::string::npos ? -1 : std::stol(err.substr(at + said.size()));
}

// A figure of /proc/<pid>/status in kB (VmRSS, VmHWM); -1 when unknown.
long ProcStatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct HeldTransport {
  const char* name;
  const char* http_options;  // -H: bit 0 chooses libcurl, bit 3 its throttle
};

void PrintTo(const HeldTransport& t, std::ostream* out) { *out << t.name; }

class TransferMemoryProgram : public ProgramTest, public ::testing::WithParamInterface<HeldTransport> {};

TEST_P(TransferMemoryProgram, SixtyFastLoadsOfTwentyMegabytesHoldNoMoreThanTheBudget) {
  const HeldTransport& t = GetParam();
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  for (int i = 0; i < kBigLoads; ++i) {
    httptest::Response big;
    big.Add("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    big.generated_body = kBigBytes;
    site.SetResponse("/big?" + std::to_string(i), big);
  }
  site.SetResponse("/control.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "v=arrived"));

  // The loads start a frame after "ready", so that the test reads the
  // player's resident memory before them; the control is asked for once
  // the big loads are under way.
  const std::string script =
      "n = 0;\n"
      "heard = 0;\n"
      "ended = 0;\n"
      "onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  if (n == 2) {\n"
      "    var i = 0;\n"
      "    while (i < " + std::to_string(kBigLoads) + ") {\n"
      "      var v = new LoadVars();\n"
      "      v.onLoad = function (ok) { heard = heard + 1; trace(\"big \" + ok); };\n"
      "      v.load(\"" + site.Url("/big?") + "\" + i);\n"
      "      i = i + 1;\n"
      "    }\n"
      "  }\n"
      "  if (n == 5) {\n"
      "    c = new LoadVars();\n"
      "    c.onLoad = function (ok) { trace(\"control \" + ok + \" \" + this.v); };\n"
      "    c.load(\"" + site.Url("/control.txt") + "\");\n"
      "  }\n"
      "  if (ended == 0) { if (heard == " + std::to_string(kBigLoads) + ") ended = n; }\n"
      "  if (ended > 0) { if (n == ended + 10) trace(\"played on\"); }\n"
      "};\n"
      "trace(\"ready\");\n";
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/memory.swf",
                              swftest::ScriptMovie(script).Rate(10).End(swftest::ScriptMovie::Ending::kNone).Text()));

  ChildProgram child;
  // -l 295: the default log and its information lines, among them the
  // player's own count of what its transfers held at most. -u 0: the HTTP
  // cache (memory of its own, bounded by its pool) is off, so that the
  // resident memory shows what the transfers hold. -Z 10: the loop waits in
  // slices of 10 ms between the movie's frames, so a transfer is served
  // about ten times for each piece the engine takes.
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "295", "-H", t.http_options, "-u", "0", "-Z", "10", "-i",
                           "/usr/widgets/memory.swf"}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: ready\n", 30000, true)) << child.Err();
  const long base_kb = ProcStatusKb(child.pid(), "VmRSS");
  const long bound_kb = base_kb + kEngineHeapKb + kBudgetKb + (kBigLoads + 1) * kPerTransferKb;
  // Until the movie played on after every load was heard, or its memory
  // went far past the bound.
  const auto start = std::chrono::steady_clock::now();
  bool played_on = false;
  long peak_kb = -1;
  while (child.running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
    peak_kb = ProcStatusKb(child.pid(), "VmHWM");
    if (kResidentCounts && peak_kb > kGiveUpKb) break;
    if (child.WaitForOutput("TRACE: played on\n", 50, true)) {
      played_on = true;
      break;
    }
  }
  peak_kb = std::max(peak_kb, ProcStatusKb(child.pid(), "VmHWM"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(child.running()) << "the player ended\n" << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  site.Stop();
  const std::string err = child.Err();
  std::printf("%s: resident %ld kB before the loads, at most %ld kB during them (bound %ld kB: the base, the "
              "engine heap %ld kB, the budget %ld kB, %ld kB a transfer); %.1f s\n",
              t.name, base_kb, peak_kb, bound_kb, kEngineHeapKb, kBudgetKb, kPerTransferKb, seconds);

  const long held = HeldAtMost(err);
  std::printf("%s: the player says its transfers held at most %ld bytes at once\n", t.name, held);

  EXPECT_TRUE(played_on) << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
  EXPECT_GT(base_kb, 0);
  if (kResidentCounts) EXPECT_LE(peak_kb, bound_kb);
  EXPECT_GT(held, 0) << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
  EXPECT_LE(held, kBudgetKb * 1024 + (kBigLoads + 1) * kPieceBytes);
  EXPECT_EQ(child.status(), 0);
  // Every big load failed, each heard once; the control arrived.
  EXPECT_EQ(CountOf(err, "TRACE: big false\n"), static_cast<size_t>(kBigLoads));
  EXPECT_EQ(CountOf(err, "TRACE: big "), static_cast<size_t>(kBigLoads));
  EXPECT_EQ(CountOf(err, "TRACE: control true arrived\n"), 1u);
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos);
  // The transfers held back were waited for in the loop's one poll.
  EXPECT_EQ(err.find("keep waking the wait"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, TransferMemoryProgram,
                         ::testing::Values(HeldTransport{"libcurl", "9"}, HeldTransport{"socket", "8"}),
                         [](const ::testing::TestParamInfo<HeldTransport>& info) { return info.param.name; });

}  // namespace
