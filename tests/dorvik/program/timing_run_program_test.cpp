// A timing run of the player program: with a run length of two seconds the
// master records 24 frame times, the program then ends by itself and logs
// the samples' summary.
#include <gtest/gtest.h>

#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/swf_builder.h"

namespace {

using TimingRunProgram = ProgramTest;

TEST_F(TimingRunProgram, EndsByItselfAfterTheMastersSamples) {
  swftest::Movie movie(6);
  movie.SetFrameRate(24);
  for (int i = 0; i < 10; ++i) movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/frames.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "--TimingCollectionRunLength=2", "-l", "1023", "-i",
                           "/usr/widgets/frames.swf"}));
  ASSERT_TRUE(child.Wait(20000)) << "the run ends by itself";
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_NE(err.find("all client objects will be timed for 2 seconds"), std::string::npos) << err;
  EXPECT_NE(err.find("recording ended, quitting"), std::string::npos) << err;
  EXPECT_NE(err.find("ClientTimingObject::Dump() - begin summary for 24 timing slots over "), std::string::npos)
      << err;
  EXPECT_NE(err.find("s (MASTER)\n"), std::string::npos);
  EXPECT_NE(err.find("[23] time "), std::string::npos);
  EXPECT_NE(err.find("=== end dump - min = "), std::string::npos);
}

}  // namespace
