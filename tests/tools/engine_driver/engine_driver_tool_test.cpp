// The engine driver program on a movie written by the SWF builder: its trace
// lines and frame reports on standard output, the last frame as a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/rgb565_png.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

std::string RunTool(const std::string& args, int* status) {
  const std::string command = std::string(DV_ENGINE_DRIVER) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(EngineDriverTool, PlaysAMovieFilePrintsTracesAndWritesTheLastFrame) {
  TempDeviceRoot root;
  swftest::Movie movie(6);
  movie.SetFrameSize(swftest::PixelRect(160, 120));
  movie.Background({0x33, 0x66, 0x99});
  movie.DoAction().Push("hello from frame 1").Trace();
  movie.ShowFrame().ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  const std::string swf = root.root() + "/movie.swf";
  const std::string png = root.root() + "/frame.png";
  std::ofstream(swf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  int status = -1;
  const std::string out = RunTool(swf + " 3 " + png + " --size 160x120", &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("TRACE: hello from frame 1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("FRAME 3 ")) << out;
  std::vector<uint16_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadPngAsRgb565(png, &pixels, &w, &h));
  EXPECT_EQ(160, w);
  EXPECT_EQ(120, h);
  for (uint16_t p : pixels) ASSERT_EQ(0x3333, p);
}

TEST(EngineDriverTool, RefusesWhatIsNoMovie) {
  TempDeviceRoot root;
  const std::string junk = root.root() + "/junk.swf";
  std::ofstream(junk) << "this is not a movie at all";
  int status = -1;
  RunTool(junk + " 2", &status);
  EXPECT_NE(0, status);
  RunTool("", &status);
  EXPECT_NE(0, status);
  RunTool(junk + " -4", &status);
  EXPECT_NE(0, status);
  RunTool(root.root() + "/missing.swf 1", &status);
  EXPECT_NE(0, status);
}

}  // namespace
