// Loads the player refuses when their answer's headers come (a file more
// than one load may keep, or more than the heap has room for) close the
// file they opened: a widget under /usr/widgets asks for such a child in
// _level1 every frame, 200 times, and the player's descriptors
// (/proc/<pid>/fd) come back to where they stood before the first ask.
//
// The widget starts asking once the test has read that count: it polls for
// a file the test then writes (a missing file keeps no descriptor open).
// The counts are of the descriptors held over a few readings, so that one
// the player holds for a moment is not counted.
// Each case is a player of its own on a device root of its own; they play
// side by side.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/script_movie.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace refusedload {

constexpr int kAsks = 200;

// The descriptors a process holds, each as "<number> -> <what it names>".
std::set<std::string> Descriptors(pid_t pid) {
  std::set<std::string> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[512];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    out.insert(std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
  }
  closedir(d);
  return out;
}

// The descriptors a process holds throughout a few readings 30 ms apart:
// one the player opens for a moment (a file it reads whole, the look at a
// path) is no part of it.
std::set<std::string> SteadyDescriptors(pid_t pid) {
  std::set<std::string> steady = Descriptors(pid);
  for (int i = 0; i < 5; ++i) {
    usleep(30000);
    const std::set<std::string> now = Descriptors(pid);
    std::set<std::string> both;
    for (const std::string& d : steady)
      if (now.count(d)) both.insert(d);
    steady.swap(both);
  }
  return steady;
}

std::string Listed(const std::set<std::string>& descriptors) {
  std::string out;
  for (const std::string& d : descriptors) out += "  " + d + "\n";
  return out;
}

// How many lines hold the text (and the second one, when given), without
// the error lines the program repeats at exit ("err[<n>]: ...").
int LinesWith(const std::string& log, const std::string& text, const std::string& also = std::string()) {
  int n = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(text) != std::string::npos && line.find(also) != std::string::npos &&
        line.find(" err[") == std::string::npos)
      ++n;
    start = end + 1;
  }
  return n;
}

// The widget: polls for go.txt every 10 frames; once it is there, asks for
// big.swf in _level1 every frame, kAsks times, then says so.
std::string Widget() {
  return swftest::ScriptMovie(
             "go = new LoadVars();\n"
             "go.onLoad = function (ok) { if (ok) { if (asking == 0) { asking = 1; trace(\"W goes\"); } } };\n"
             "n = 0;\n"
             "asked = 0;\n"
             "asking = 0;\n"
             "onEnterFrame = function () {\n"
             "  n = n + 1;\n"
             "  if (asking == 0) {\n"
             "    if (n % 10 == 1) go.load(\"go.txt\");\n"
             "  } else {\n"
             "    if (asked < " + std::to_string(kAsks) + ") {\n"
             "      asked = asked + 1;\n"
             "      loadMovieNum(\"big.swf\", 1);\n"
             "      if (asked == " + std::to_string(kAsks) + ") trace(\"W asked all\");\n"
             "    }\n"
             "  }\n"
             "};\n"
             "trace(\"W ready\");\n")
      .Rate(100)
      .End(swftest::ScriptMovie::Ending::kNone)
      .Text();
}

class RefusedLoadProgram : public ProgramTest {};

// Refused over its bound (1.4 MB against a tenth of the default heap, and
// 400 KB against a tenth of a heap of 32 blocks) and refused for want of
// room in the heap (400 KB within a bound of 400 KB set for a heap of 32
// blocks, which keeps twice the bound for itself): each refusal is logged
// and its file closed.
TEST_F(RefusedLoadProgram, ARefusedFileLoadClosesItsFile) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    size_t size;
    const char* why;  // the refusal's words
  };
  const Case cases[] = {
      {"over its bound", {}, 1400 * 1000, "over its bound of"},
      {"over its bound in a heap of 32 blocks", {"-m", "32"}, 400 * 1000, "over its bound of"},
      {"more than the heap's room", {"-m", "32", "--MaxLoadSizeK=400"}, 400 * 1000, "more than the heap's room"},
  };
  struct Run {
    std::unique_ptr<RootedPlayer> player;
    std::set<std::string> before;
  };
  std::vector<Run> runs(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    runs[i].player = std::make_unique<RootedPlayer>(root_, "refused" + std::to_string(i));
    RootedPlayer& p = *runs[i].player;
    ASSERT_TRUE(MakeDirs(p.Path("/usr/widgets")));
    // A movie header and bytes the player never reads.
    ASSERT_TRUE(WriteWholeFile(p.Path("/usr/widgets/big.swf"), "FWS\x08" + std::string(c.size - 4, '\0')));
    ASSERT_TRUE(WriteWholeFile(p.Path("/usr/widgets/w.swf"), Widget()));
    ASSERT_TRUE(p.Start("/usr/widgets/w.swf", c.options)) << c.name;
  }
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < runs.size(); ++i) {
    RootedPlayer& p = *runs[i].player;
    ASSERT_TRUE(p.child().WaitForOutput("TRACE: W ready\n", 30000, true)) << cases[i].name << p.child().Err();
    runs[i].before = SteadyDescriptors(p.child().pid());
    ASSERT_TRUE(WriteWholeFile(p.Path("/usr/widgets/go.txt"), "go=1"));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ChildProgram& child = runs[i].player->child();
    EXPECT_TRUE(child.WaitForOutput("TRACE: W asked all\n", 60000, true)) << child.Err();
    // Every ask was refused (a load the next one replaced before it opened
    // is no refusal, nor is it opened).
    int refused = 0;
    for (int waited = 0; waited < 20000; waited += 20) {
      const std::string err = child.Err();
      const int opened = LinesWith(err, "Opening file '/usr/widgets/big.swf'");
      refused = LinesWith(err, "the load of file:///usr/widgets/big.swf ", c.why);
      if (opened > 0 && refused == opened) break;
      usleep(20000);
    }
    // The descriptors come back to where they stood: each refused load's
    // file is closed as the refusal comes (the loop reaps its stream the
    // step after).
    std::set<std::string> after = SteadyDescriptors(child.pid());
    for (int waited = 0; waited < 5000 && after.size() > runs[i].before.size(); waited += 150)
      after = SteadyDescriptors(child.pid());
    std::printf("%s: %d loads refused; %zu descriptors before the first ask, %zu after the last\n", c.name, refused,
                runs[i].before.size(), after.size());
    EXPECT_GE(refused, kAsks / 2) << child.Err();
    EXPECT_EQ(after.size(), runs[i].before.size()) << "before:\n" << Listed(runs[i].before) << "after:\n" << Listed(after);
    EXPECT_TRUE(child.running());
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.status(), 0);
    const std::string err = child.Err();
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
  }
  std::printf("refused loads played side by side in %.1f s of wall time\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace refusedload
