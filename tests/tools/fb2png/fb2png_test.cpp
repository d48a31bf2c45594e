// fb2png as a person runs it: a frame-buffer file in, a PNG out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_device_root.h"

namespace {

// The tool's exit status, -1 when it could not run or did not exit.
int RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{dv::Fb2pngTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// Little-endian 16-bit words, as the frame buffer holds them.
std::string FrameBytes(const std::vector<uint16_t>& pixels) {
  std::string bytes;
  for (uint16_t p : pixels) {
    bytes += static_cast<char>(p & 0xFF);
    bytes += static_cast<char>(p >> 8);
  }
  return bytes;
}

TEST(Fb2PngTool, TurnsAFrameBufferFileIntoThePng) {
  TempDeviceRoot dir;
  ASSERT_TRUE(dir.ok());
  // 4 by 3: the primaries, white, black and mixed values whose low bits show
  // whether each channel is widened and narrowed back exactly.
  const std::vector<uint16_t> frame = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x3333,
                                       0x4206, 0xFC10, 0x8410, 0x0821, 0xA5A5, 0x5A5A};
  ASSERT_TRUE(dir.WriteFile("/fb0", FrameBytes(frame)));
  ASSERT_EQ(RunTool({dir.Path("/fb0"), "4", "3", dir.Path("/frame.png")}), 0);
  std::vector<uint16_t> back;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(ReadPngAsRgb565(dir.Path("/frame.png"), &back, &width, &height));
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(back, frame);
}

TEST(Fb2PngTool, RefusesBadArgumentsAndShortFiles) {
  TempDeviceRoot dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(dir.WriteFile("/fb0", std::string(2 * 4 * 3 - 1, '\0')));  // one byte short
  const std::string in = dir.Path("/fb0"), out = dir.Path("/out.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {"no arguments", {}, 2},
      {"zero width", {in, "0", "3", out}, 2},
      {"width with junk", {in, "4px", "3", out}, 2},
      {"too tall", {in, "4", "8193", out}, 2},
      {"missing input", {dir.Path("/none"), "4", "3", out}, 1},
      {"short input", {in, "4", "3", out}, 1},
      {"output folder missing", {in, "2", "1", dir.Path("/no/such/out.png")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunTool(c.args), c.status);
  }
  EXPECT_FALSE(dir.Exists("/out.png"));
}

}  // namespace
