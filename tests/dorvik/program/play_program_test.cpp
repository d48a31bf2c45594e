// The player program plays movies: dorvikvorlaplayer as a child on a
// private device root (the frame buffer a 153,600-byte file, the touch
// screen a FIFO), the movie read from a device path or the current folder,
// handed to the engine, played until SIGTERM, and shut down in order. The
// picture comes out of the frame-buffer file through fb2png.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr const char* kReturnCodeZero = "dorvikvorlaplayer main() - exiting, return code 0\n";
constexpr const char* kReturnCodeFailed = "dorvikvorlaplayer main() - exiting, return code -1\n";
constexpr const char* kExiting = "Exiting _dorvik_vorlaplayer_version=317.9.00060-2836\n";

class PlayProgram : public ProgramTest {
 protected:
  // A movie whose first frame traces the text.
  static swftest::Bytes TracingMovie(const std::string& text) {
    swftest::Movie movie(6);
    movie.Background({0, 0, 0});
    movie.DoAction().Push(text).Trace();
    movie.ShowFrame();
    return movie.Finish();
  }
};

TEST_F(PlayProgram, AMovieThatCannotBeReadEndsTheProgramAfterAFullShutdown) {
  EXPECT_EQ(RunPlayer({"-i", "/usr/widgets/none.swf"}), 255);
  EXPECT_NE(err_.find("ClientObject::OpenSWFFile(): cannot open swf file /usr/widgets/none.swf\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(kExiting), std::string::npos) << err_;
  EXPECT_NE(err_.find(kReturnCodeFailed), std::string::npos) << err_;
  EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));

  // Bytes that are no movie fail validation the same way.
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/bad.swf", "FWS\x06 not a movie at all"));
  EXPECT_EQ(RunPlayer({"-i", "/usr/widgets/bad.swf"}), 255);
  EXPECT_NE(err_.find("ClientObject::SWFValidateCommon() - validation failed, bad movie!\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(kReturnCodeFailed), std::string::npos) << err_;
}

TEST_F(PlayProgram, LocalMoviesGetFileUrls) {
  const swftest::Bytes movie = TracingMovie("x");
  ASSERT_TRUE(root_.WriteFile("/tmp/x.swf", movie.data(), movie.size()));
  const std::string cwd = root_.root() + "/work";
  ASSERT_TRUE(MakeDirs(cwd));
  ASSERT_TRUE(swftest::WriteFile(cwd + "/x.swf", movie));
  const std::string size = std::to_string(movie.size());
  struct Case {
    std::string word;
    std::string url;
  };
  // The working folder as the program sees it (the root may be a link).
  char real[4096];
  ASSERT_NE(realpath(cwd.c_str(), real), nullptr);
  const Case cases[] = {
      {"file:///tmp/x.swf", "file:///tmp/x.swf"},
      {"/tmp/x.swf", "file:///tmp/x.swf"},
      {"x.swf", std::string("file://") + real + "/x.swf"},
      {"file://x.swf", std::string("file://") + real + "/x.swf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The URL is logged whatever the engine then does with the movie; the
    // quit request at once keeps the run short.
    ChildProgram child;
    ASSERT_TRUE(child.Start(
        {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", c.word}, {}, cwd));
    ASSERT_TRUE(child.WaitForOutput("validate result", 10000, true)) << child.Err();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Wait(20000));
    EXPECT_NE(child.Err().find("ClientObject::SWFValidateCommon(url=" + c.url + ",size=" + size +
                               ") validate result"),
              std::string::npos)
        << child.Err();
  }
}

TEST_F(PlayProgram, AClassLibraryMovieRunsBeforeTheRootsFirstFrame) {
  const swftest::Bytes root_movie = TracingMovie("root frame 1");
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/root.swf", root_movie.data(), root_movie.size()));
  const swftest::Bytes library = TracingMovie("class library");
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/lib.swf", library.data(), library.size()));
  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child, {"-P", "/usr/widgets/lib.swf", "-i", "/usr/widgets/root.swf"},
                        "TRACE: root frame 1\n"))
      << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  const size_t library_at = err.find("TRACE: class library\n");
  const size_t root_at = err.find("TRACE: root frame 1\n");
  ASSERT_NE(library_at, std::string::npos) << err;
  ASSERT_NE(root_at, std::string::npos) << err;
  EXPECT_LT(library_at, root_at);
}

// The demo as the README's first command plays it, and as the engine
// driver draws it.
TEST_F(PlayProgram, TheDemoPlaysUntilSigtermAndShowsWhatTheEngineDraws) {
  const std::string demo = ReadWholeFile(dv::DemoMovie());
  ASSERT_FALSE(demo.empty());
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/demo.swf", demo));
  ChildProgram child;
  // Drawn: the frame-buffer file starts all zero.
  ASSERT_TRUE(PlayUntilScreen(&child, {"-i", "/usr/widgets/demo.swf"}, [](const std::vector<uint16_t>& shown) {
    for (uint16_t pixel : shown)
      if (pixel != 0) return true;
    return false;
  })) << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_NE(err.find("dorvikSignalHandler(15) SIGTERM - requested termination\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find(kExiting), std::string::npos) << err;
  EXPECT_NE(err.find(kReturnCodeZero), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
  EXPECT_NE(err.find("TRACE: dorvikvorla demo: hello\n"), std::string::npos) << err;

  std::vector<uint16_t> shown;
  ASSERT_TRUE(ReadScreen("demo.png", &shown));

  // The driver plays the whole loop: a pixel that never changes is one the
  // moving shapes never pass, and the program must show it the same.
  enginetest::DriverOptions options;
  options.antialias_level = 2;
  enginetest::EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(std::vector<uint8_t>(demo.begin(), demo.end())));
  driver.Step();
  std::vector<uint16_t> first = driver.pixels();
  std::vector<bool> still(first.size(), true);
  for (int frame = 1; frame < 40; ++frame) {
    driver.Step();
    for (size_t i = 0; i < first.size(); ++i)
      if (driver.pixels()[i] != first[i]) still[i] = false;
  }
  int compared = 0, wrong = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (!still[i]) continue;
    ++compared;
    // fb2png's picture holds 8-bit channels; read back they are the
    // frame buffer's RGB565.
    if (shown[i] != first[i]) ++wrong;
  }
  EXPECT_GT(compared, 320 * 240 / 2) << "most of the demo stands still";
  EXPECT_EQ(wrong, 0) << "of " << compared << " still pixels";
}

// The README's first command: the desktop runner lays out its own root,
// plays the demo, stops the player and writes the picture.
TEST_F(PlayProgram, TheDesktopRunnerPlaysTheDemoAndWritesItsPicture) {
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/demo.swf", ReadWholeFile(dv::DemoMovie())));
  const std::string png = root_.root() + "/runner.png";
  const std::string runner_root = root_.root() + "/runner_root";
  std::string out, err;
  EXPECT_EQ(RunProgramCaptured({dv::RunDesktopScript(), "-b", dv::BinaryDir(), "-r", runner_root, "-s", "1",
                                dv::DemoMovie(), png, "--", "--HeapDestructionBypass=0"},
                               {"DORVIK_ROOT"}, &out, &err),
            0)
      << err;
  std::vector<uint16_t> shown;
  int32_t width = 0, height = 0;
  EXPECT_TRUE(ReadPngAsRgb565(png, &shown, &width, &height)) << err;
  EXPECT_EQ(width, 320);
  struct stat st;
  ASSERT_EQ(stat((runner_root + "/dev/fb0").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 153600);
  ASSERT_EQ(stat((runner_root + "/dev/ts").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(err.find("run-desktop: the screen after 1 s is in " + png), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/runner_root/var/run/dorvikvorlaplayer.pid"));
}

}  // namespace
