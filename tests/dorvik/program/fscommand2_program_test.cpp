// The player program answers a movie's fscommand2 device queries: the
// command reaches the engine's dispatcher and the port's system functions,
// and the text answer lands in the movie's variable.
#include <gtest/gtest.h>

#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using FSCommand2Program = ProgramTest;

TEST_F(FSCommand2Program, DeviceQueriesAnswerIntoVariables) {
  swftest::Movie movie(7);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    r = fscommand2("GetDevice", "device");
    trace(r + " " + device);
    trace(fscommand2("NoSuchCommand"));
    trace(fscommand2("GetMaxVolumeLevel"));
  )",
                                   &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/device.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child, {"-i", "/usr/widgets/device.swf"}, "TRACE: 100\n")) << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  const size_t device = err.find("TRACE: 0 Dorvik\n");
  const size_t unknown = err.find("TRACE: -1\n");
  const size_t volume = err.find("TRACE: 100\n");
  EXPECT_NE(device, std::string::npos) << err;
  EXPECT_NE(unknown, std::string::npos) << err;
  EXPECT_NE(volume, std::string::npos) << err;
  EXPECT_LT(device, unknown);
  EXPECT_LT(unknown, volume);
}

}  // namespace
