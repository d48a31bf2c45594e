// Nothing a movie or a server does holds the main loop: a movie whose
// every frame traces its count keeps its frame rate while what it asked
// for hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <csignal>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class LoopStalls : public ProgramTest {
 protected:
  // A 12 fps movie of two frames, each running the script and tracing
  // "frame <count>".
  ::testing::AssertionResult WriteMovie(const std::string& script) {
    swftest::Movie movie(7);
    movie.SetFrameRate(12);
    for (int frame = 0; frame < 2; ++frame) {
      std::string error;
      if (!swftest::WriteScript(&movie.DoAction(), script + "\nif (n == undefined) { n = 0; }\nn = n + 1; trace(\"frame \" + n);\n", &error))
        return ::testing::AssertionFailure() << error;
      movie.ShowFrame();
    }
    const swftest::Bytes bytes = movie.Finish();
    if (!root_.WriteFile("/usr/widgets/counter.swf", bytes.data(), bytes.size()))
      return ::testing::AssertionFailure() << "no movie file";
    return ::testing::AssertionSuccess();
  }

  // Frames `from + 1` to `from + frames` each follow the one before within
  // one frame interval of the movie's rate (a gap of two intervals at most).
  // Each gap is checked on its own: a stalled loop holds one frame for the
  // whole hang, while a busy machine only adds a few milliseconds to each
  // frame, which over a long window would add up to more than an interval.
  void ExpectTheCountKeepsItsRate(ChildProgram* child, int from, int frames) {
    ASSERT_TRUE(child->WaitForOutput("TRACE: frame " + std::to_string(from) + "\n", 20000, true)) << child->Err();
    double last = NowMs();
    const double interval = 1000.0 / 12;
    for (int frame = from + 1; frame <= from + frames; ++frame) {
      ASSERT_TRUE(child->WaitForOutput("TRACE: frame " + std::to_string(frame) + "\n", 20000, true))
          << child->Err();
      const double now = NowMs();
      EXPECT_LE(now - last, 2 * interval) << "frame " << frame;
      last = now;
    }
  }
};

TEST_F(LoopStalls, GetSignalLevelWithAniwconfigThatSleeps30sHoldsNoFrame) {
  const std::string iwconfig = tools_.dir() + "/iwconfig";
  ASSERT_TRUE(root_.WriteFile(iwconfig.substr(root_.root().size()), std::string("#!/bin/sh\nsleep 30\n")));
  ASSERT_EQ(0, chmod(iwconfig.c_str(), 0755));
  ASSERT_TRUE(WriteMovie("level = fscommand2(\"GetSignalLevel\");"));
  ChildProgram child;
  ASSERT_TRUE(child.Start({DV_PLAYER_PROGRAM, "--HeapDestructionBypass=0", "-i", "/usr/widgets/counter.swf"}));
  ExpectTheCountKeepsItsRate(&child, 2, 12);
  ASSERT_TRUE(child.Signal(SIGTERM) && child.Wait(20000));
  EXPECT_EQ(child.status(), 0);
}

}  // namespace
