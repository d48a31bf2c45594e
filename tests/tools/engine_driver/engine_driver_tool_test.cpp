// The engine driver program on movie files written by the SWF builder: the
// trace lines on standard output, frame reports and errors on standard
// error, the last frame as a PNG.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/script_movie.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

// Multiplies pixel positions into the units the builder takes, so the tests can reason in pixels.
constexpr int32_t kTw = swftest::kTwips;

// An exit code of -1 means that the program could not be started or did not end by exiting. A real
// exit status is never negative, so it matches no expected value.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the driver through the shell, which splits args at spaces. The pipe carries standard output
// only, so standard error goes to a file in the test's folder, overwritten by each run. Output is
// drained to its end before pclose, so a full pipe cannot stall the program, and the error file is
// read only once the program has finished.
ToolRun RunTool(const TempDeviceRoot& root, const std::string& args) {
  const std::string err_path = root.root() + "/stderr.txt";
  const std::string command = std::string(dv::EngineDriverTool()) + " " + args + " 2>" + err_path;
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadAll(err_path);
  return run;
}

std::string WriteMovie(const TempDeviceRoot& root, const swftest::Movie& movie,
                       const std::string& name) {
  const std::string path = root.root() + "/" + name;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
  EXPECT_TRUE(movie.WriteTo(path));
  return path;
}

TEST(EngineDriverTool, PrintsTheTraceLinesAndWritesTheLastFrame) {
  TempDeviceRoot root;
  swftest::Movie movie(6);
  movie.SetFrameSize(swftest::PixelRect(160, 120));
  movie.Background({0x33, 0x66, 0x99});
  movie.DoAction().Push("hello from frame 1").Trace();
  movie.ShowFrame();
  // 6 and 7 are multiplied to 42, which is then joined to the text below it on the stack.
  movie.DoAction().Push("frame 2 says ").Push(6, 7).Multiply().Add2().Trace();
  movie.ShowFrame();
  // The run steps five times over three frames. Stopping here keeps the timeline from looping back
  // and tracing the lines again.
  movie.DoAction().Stop();
  movie.ShowFrame();
  const std::string swf = WriteMovie(root, movie, "movie.swf");
  const std::string png = root.root() + "/frame.png";
  const ToolRun run = RunTool(root, swf + " 5 " + png + " --size 160x120");
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("hello from frame 1\nframe 2 says 42\n", run.out);
  EXPECT_EQ(std::string::npos, run.err.find("engine error")) << run.err;
  std::vector<uint16_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadPngAsRgb565(png, &pixels, &w, &h));
  EXPECT_EQ(160, w);
  EXPECT_EQ(120, h);
  // The background 33 66 99 in RGB565 is red 6, green 25 and blue 19: 0x3000 + 0x0320 + 0x0013 =
  // 0x3333.
  for (uint16_t p : pixels) ASSERT_EQ(0x3333, p);
}

TEST(EngineDriverTool, TheFrameWrittenIsTheLastOneStepped) {
  // A red square that the timeline moves 10 pixels right in each frame.
  TempDeviceRoot root;
  swftest::Movie movie(6);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 20 * kTw, 20 * kTw,
                                                  swftest::RGBA(255, 0, 0)));
  movie.PlaceObject2(1, 1).At(10 * kTw, 50 * kTw);
  movie.ShowFrame();
  for (int frame = 1; frame < 4; ++frame) {
    // Puts the left edge at 20, 30 and 40 pixels in frames 2, 3 and 4.
    movie.MoveObject2(1).At((10 + 10 * frame) * kTw, 50 * kTw);
    movie.ShowFrame();
  }
  const std::string swf = WriteMovie(root, movie, "moving.swf");
  struct Case {
    int frames;
    int32_t left;
  } cases[] = {{1, 10}, {3, 30}};
  // Three steps must show the third frame, with its edge at 30, and not the fourth that the movie
  // also has.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const std::string png = root.root() + "/moving" + std::to_string(c.frames) + ".png";
    const ToolRun run = RunTool(root, swf + " " + std::to_string(c.frames) + " " + png +
                                          " --verbose");
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_EQ("", run.out) << "the movie traces nothing";
    EXPECT_NE(std::string::npos, run.err.find("frame " + std::to_string(c.frames) + ": status 1"))
        << run.err;
    std::vector<uint16_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPngAsRgb565(png, &pixels, &w, &h));
    ASSERT_EQ(320, w);
    ASSERT_EQ(240, h);
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * w + x]; };
    // The square covers 20 pixels from c.left across and from row 50 down. The samples take its
    // inside, its top left corner and the white pixels just beyond its left and right edges.
    EXPECT_EQ(0xF800, at(c.left + 10, 60));
    EXPECT_EQ(0xF800, at(c.left, 50));
    EXPECT_EQ(0xFFFF, at(c.left - 1, 60));
    EXPECT_EQ(0xFFFF, at(c.left + 20, 60));
  }
}

// The test host says what memory it has, so a movie's script grows the
// heap as far as it needs: a 1 MB text split whole.
TEST(EngineDriverTool, AScriptThatNeedsMoreThanTheFirstBlockRunsWhole) {
  TempDeviceRoot root;
  // "x," doubled 19 times is 2 * 524288 = 1048576 characters. It holds 524288 commas, so the split
  // gives 524289 pieces, the last one empty.
  const std::string swf = root.root() + "/split.swf";
  std::ofstream(swf, std::ios::binary)
      << swftest::ScriptMovie("s = \"x,\";\ni = 0;\nwhile (i < 19) { s = s + s; i = i + 1; }\n"
                              "trace(s.length + \" \" + s.split(\",\").length);\n")
             .Text();
  const ToolRun run = RunTool(root, swf + " 2");
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("1048576 524289\n", run.out) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("engine error")) << run.err;
}

TEST(EngineDriverTool, RefusesBadArgumentsAndWhatIsNoMovie) {
  TempDeviceRoot root;
  const std::string junk = root.root() + "/junk.swf";
  std::ofstream(junk) << "this is not a movie at all";
  swftest::Movie movie(6);
  movie.ShowFrame();
  const std::string swf = WriteMovie(root, movie, "empty.swf");
  // Code 1 means the arguments were fine but the movie was refused or the PNG could not be
  // written; code 2 is a usage error. A size of 0x10 fails because the width must be at least 1,
  // and b.png fails as a fourth positional argument.
  struct Case {
    std::string args;
    int exit_code;
  } cases[] = {
      {junk + " 2", 1},
      {root.root() + "/missing.swf 1", 1},
      {swf + " 1 " + root.root() + "/no/such/folder/out.png", 1},
      {"", 2},
      {swf, 2},
      {swf + " -4", 2},
      {swf + " many", 2},
      {swf + " 1 --aa 3", 2},
      {swf + " 1 --size 0x10", 2},
      {swf + " 1 --scale sideways", 2},
      {swf + " 1 --bogus", 2},
      {swf + " 1 a.png b.png", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = RunTool(root, c.args);
    EXPECT_EQ(c.exit_code, run.exit_code);
    // Standard output is kept for trace lines, so even the usage text goes to standard error when
    // the arguments are wrong. Only --help prints it on standard output.
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(run.err.empty());
  }
  const ToolRun help = RunTool(root, "--help");
  EXPECT_EQ(0, help.exit_code);
  EXPECT_NE(std::string::npos, help.out.find("usage: engine_driver"));
}

}  // namespace
