// The player program answers a movie's fscommand2 device queries: the
// command reaches the engine's dispatcher and the port's system functions,
// and the text answer lands in the movie's variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/input_type_movie.h"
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

// Each of three fields bound to a, b and c at depths 1 to 3 gets its input
// type, and so does each field of clips nested 40 deep; the player plays on.
TEST_F(FSCommand2Program, InputTextTypeReachesEveryField) {
  for (int nesting : {0, 40}) {
    SCOPED_TRACE(testing::Message() << "nesting " << nesting);
    const swftest::Bytes bytes = swftest::InputTypeMovie(nesting);
    const std::string path = "/usr/widgets/types" + std::to_string(nesting) + ".swf";
    ASSERT_TRUE(root_.WriteFile(path, bytes.data(), bytes.size()));
    ChildProgram child;
    ASSERT_TRUE(PlayUntil(&child, {"-i", path}, "TRACE: playing 5\n")) << child.Err();
    EXPECT_EQ(child.status(), 0);
    std::string types = "types";
    for (int k = 1; k <= (nesting ? nesting : 3); ++k) types += " 1";
    const std::vector<std::string> traces = ProgramTraces(child.Err());
    ASSERT_FALSE(traces.empty()) << child.Err();
    EXPECT_EQ(traces.front(), types) << child.Err();
    EXPECT_EQ(child.Err().find("SI_NotifyError"), std::string::npos) << child.Err();
  }
}

}  // namespace
