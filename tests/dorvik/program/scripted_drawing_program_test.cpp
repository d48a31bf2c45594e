// The player program plays a movie whose script draws, tints and dates:
// two squares drawn on empty clips with the drawing methods, one of them
// tinted blue through Color.setRGB, and a Date whose day overflows into
// the next month. What the program shows is read from the frame-buffer
// file through fb2png; what the script traced from its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace {

using rgb565::kWhite;
using rgb565::kRed;
using rgb565::kBlue;

struct Square {
  int x0, y0, x1, y1;
};
constexpr Square kRedSquare = {20, 40, 120, 140};
constexpr Square kBlueSquare = {180, 40, 280, 140};

std::string DrawSquare(const char* clip, int depth, const Square& s) {
  const std::string c = clip;
  auto point = [](int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ");\n"; };
  return c + " = createEmptyMovieClip(\"" + c + "\", " + std::to_string(depth) + ");\n" + c +
         ".beginFill(0xFF0000);\n" + c + ".moveTo" + point(s.x0, s.y0) + c + ".lineTo" +
         point(s.x1, s.y0) + c + ".lineTo" + point(s.x1, s.y1) + c + ".lineTo" + point(s.x0, s.y1) +
         c + ".lineTo" + point(s.x0, s.y0) + c + ".endFill();\n";
}

// The pixels of the picture inside s (two pixels in from its edges, where
// the antialiased border lies) that are not colour; the first few are
// reported.
int WrongInside(const std::vector<uint16_t>& shown, const Square& s, uint16_t colour) {
  int wrong = 0;
  for (int y = s.y0 + 2; y < s.y1 - 2; ++y) {
    for (int x = s.x0 + 2; x < s.x1 - 2; ++x) {
      const uint16_t got = shown[static_cast<size_t>(y) * 320 + x];
      if (got != colour && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got;
    }
  }
  return wrong;
}

using ScriptedDrawingProgram = ProgramTest;

TEST_F(ScriptedDrawingProgram, AMovieDrawsTintsAndDates) {
  swftest::Movie movie(8);
  movie.Background({255, 255, 255});
  swftest::Actions& a = movie.DoAction();
  const std::string script = DrawSquare("r", 1, kRedSquare) + DrawSquare("b", 2, kBlueSquare) +
                             "new Color(b).setRGB(0x0000FF);\n"
                             "trace(new Date(2024, 1, 30).getDate());\n";
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/drawing.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child, {"-i", "/usr/widgets/drawing.swf"}, "TRACE: 1\n")) << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_NE(err.find("TRACE: 1\n"), std::string::npos) << "30 February 2024 is 1 March\n" << err;

  std::vector<uint16_t> shown;
  ASSERT_TRUE(ReadScreen("drawing.png", &shown));
  EXPECT_EQ(WrongInside(shown, kRedSquare, kRed), 0) << "the drawn square";
  EXPECT_EQ(WrongInside(shown, kBlueSquare, kBlue), 0) << "the tinted square";
  // Around and between them, the background.
  for (const auto& p : {std::make_pair(10, 10), std::make_pair(150, 90), std::make_pair(300, 200),
                        std::make_pair(70, 150)}) {
    EXPECT_EQ(shown[static_cast<size_t>(p.second) * 320 + p.first], kWhite)
        << p.first << "," << p.second;
  }
}

}  // namespace
