// What a web movie's drawing takes is charged to it: the player program
// plays a device file (/usr/master.swf) that counts its frames and shows a
// red square, and loads into _level1 a child from a server on 127.0.0.1
// whose placements ask for more of the display than a movie other than
// level 0's own may hold (fills past its part of the rasterizer's fill
// table, edges or gradients past its share of the heap), each case with a
// control one size smaller that plays whole.
// - A child past its share fails alone with one line naming its URL: its
//   level goes, the master counts on, its square still draws (moved once
//   the child is gone, the region it moved to shows what the region it left
//   showed before the child came), the memory layer writes a few lines at
//   most, the heap in use the master reads (GetTotalPlayerMemory less
//   GetFreePlayerMemory) is back within 256 KB of where it was before the
//   child within 5 s of the child's going, and SIGTERM ends the player with
//   status 0.
// - Level 0's own movie past the fill table still ends the player with
//   error 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace displayshareprogram {

using swftest::kTw;

// The master's square (pixels), and where it moves once the child is gone.
constexpr int kSquareLeft = 10, kSquareTop = 10, kSquareSide = 40, kMovedDown = 120;
// The frame of the child that places its shapes (it counts up to it first,
// so that the master sees the level before the placements).
constexpr int kPlacingFrame = 6;

std::string Text(const swftest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void Script(swftest::TagList* tags, const std::string& source) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&tags->DoAction(), source, &error)) << error << "\n" << source;
}

// A shape of `fills` solid fill styles showing the first in a small square
// at (left, top) pixels.
swftest::Shape ManyFills(int fills, int left, int top) {
  swftest::Shape s;
  for (int i = 0; i < fills; ++i) s.AddFill(swftest::RGBA(0, 0, 255 - i % 7));
  s.SetFill1(1).Rectangle(left * kTw, top * kTw, (left + 20) * kTw, (top + 20) * kTw);
  return s;
}

// A filled shape of `edges` short straight edges: rows of a saw, 100 px
// wide, each row 6 px below the last, from (left, top) pixels.
swftest::Shape ManyEdges(int edges, int left, int top) {
  swftest::Shape s;
  s.SetFill1(s.AddFill(swftest::RGBA(0, 160, 0)));
  constexpr int kRow = 1000;
  const int32_t x0 = left * kTw, y0 = top * kTw;
  s.MoveTo(x0, y0);
  int made = 0;
  int row = 0;
  while (made < edges - 2) {
    const int dir = row % 2 ? -1 : 1;
    for (int i = 0; i < kRow && made < edges - 2; ++i, ++made) s.LineBy(2 * dir, i % 2 ? -60 : 60);
    ++row;
    s.LineBy(0, 120);
    ++made;
  }
  s.LineTo(x0, y0);
  return s;
}

// A shape of `fills` gradient fill styles, each of its own colours, showing
// the first in a small square at (left, top) pixels.
swftest::Shape ManyGradients(int fills, int left, int top) {
  swftest::Shape s;
  for (int i = 0; i < fills; ++i) {
    const swftest::RGBA from(static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256), 200);
    s.AddGradientFill(0x10, swftest::Matrix::Scale(400.0 / 32768, 400.0 / 32768, left * kTw, top * kTw),
                      {{0, from}, {255, swftest::RGBA(0, 0, 255)}});
  }
  s.SetFill1(1).Rectangle(left * kTw, top * kTw, (left + 20) * kTw, (top + 20) * kTw);
  return s;
}

enum class Kind { kFillTags, kFillDuplicates, kOneFillShape, kEdgeTags, kGradientShape };

struct ShareCase {
  const char* name;
  Kind kind;
  int size;        // fills or edges of the shape
  int placements;  // instances of it
  bool fails;
};

const ShareCase kCases[] = {
    {"ThousandFillsPlacedTwentyTimes", Kind::kFillTags, 1000, 20, true},
    {"ThousandFillsPlacedTenTimes", Kind::kFillTags, 1000, 10, false},
    {"ThousandFillsDuplicatedTwentyTimes", Kind::kFillDuplicates, 1000, 20, true},
    {"ThousandFillsDuplicatedTenTimes", Kind::kFillDuplicates, 1000, 10, false},
    {"OneShapeOf17000Fills", Kind::kOneFillShape, 17000, 1, true},
    {"OneShapeOf10000Fills", Kind::kOneFillShape, 10000, 1, false},
    {"ThirtyThousandEdgesPlacedTenTimes", Kind::kEdgeTags, 30000, 10, true},
    {"ThirtyThousandEdgesPlacedTwice", Kind::kEdgeTags, 30000, 2, false},
    {"HundredThousandEdgesPlacedTenTimes", Kind::kEdgeTags, 100000, 10, true},
    {"HundredThousandEdgesPlacedOnce", Kind::kEdgeTags, 100000, 1, false},
    {"OneShapeOf4000Gradients", Kind::kGradientShape, 4000, 1, true},
    {"OneShapeOf1000Gradients", Kind::kGradientShape, 1000, 1, false},
};

std::string CaseName(const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; }

// The child: it counts to its placing frame, places, and says so the frame
// after (which it does not reach when it fails).
std::string ChildMovie(const ShareCase& c) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  const bool edges = c.kind == Kind::kEdgeTags;
  if (c.kind == Kind::kGradientShape) {
    movie.DefineShape3(1, ManyGradients(c.size, 120, 20));
  } else {
    movie.DefineShape2(1, edges ? ManyEdges(c.size, 120, 20) : ManyFills(c.size, 120, 20));
  }
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  Script(&movie, "trace(\"child up\");\n");
  movie.ShowFrame();
  for (int f = 2; f < kPlacingFrame; ++f) movie.ShowFrame();
  if (c.kind == Kind::kFillDuplicates) {
    movie.PlaceObject2(2, 1).SetName("s0");
    Script(&movie, "i = 1;\nwhile (i < " + std::to_string(c.placements) +
                       ") { s0.duplicateMovieClip(\"s\" + i, i + 1); i = i + 1; }\n"
                       "trace(\"child duplicated \" + typeof(s1));\n");
  } else {
    for (int d = 1; d <= c.placements; ++d) movie.PlaceObject2(1, static_cast<uint16_t>(d));
  }
  movie.ShowFrame();
  Script(&movie, "trace(\"child whole\");\n");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return Text(movie.Finish());
}

// The master: a red square; it counts its frames (a line every tenth) and
// reads the heap in use each frame; at frame 20 it says what it uses and
// loads the child; once the child's level has come and gone it moves its
// square down and says when the heap is back within 256 KB.
std::string MasterMovie(const std::string& child_url, swftest::Shape* own_shape = nullptr) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  movie.Background({255, 255, 255});
  movie.DefineShape(1, own_shape ? *own_shape
                                 : swftest::Shape::FilledRect(kSquareLeft * kTw, kSquareTop * kTw,
                                                              (kSquareLeft + kSquareSide) * kTw,
                                                              (kSquareTop + kSquareSide) * kTw, {255, 0, 0}));
  // In a sprite: a shape alone has no name to move it by.
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("square");
  Script(&movie,
         "n = 0;\nstate = 0;\n"
         "onEnterFrame = function () {\n"
         "  n = n + 1;\n"
         "  used = fscommand2(\"GetTotalPlayerMemory\") - fscommand2(\"GetFreePlayerMemory\");\n"
         "  if (n % 10 == 0) trace(\"master frame \" + n);\n"
         "  if (n == 20) {\n"
         "    before = used;\n"
         "    trace(\"master before \" + used);\n"
         "    loadMovieNum(\"" + child_url + "\", 1);\n"
         "  }\n"
         "  if (state == 0 && n > 20 && _level1 != undefined) state = 1;\n"
         "  if (state == 1 && _level1 == undefined) {\n"
         "    state = 2;\n    gone = getTimer();\n"
         "    square._y = " + std::to_string(kMovedDown) + ";\n"
         "    trace(\"master sees the child gone\");\n"
         "  }\n"
         "  if (state == 2) {\n"
         "    d = used - before;\n"
         "    if (d <= 256 && d >= -256) {\n"
         "      state = 3;\n"
         "      trace(\"master heap back \" + d + \" KB after \" + (getTimer() - gone) + \" ms\");\n"
         "    }\n"
         "  }\n"
         "};\n"
         "trace(\"master ready\");\n");
  movie.ShowFrame();
  return Text(movie.Finish());
}

httptest::Response MovieAnswer(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The pixels of the square of side kSquareSide at (left, top).
std::vector<uint16_t> Region(const std::vector<uint16_t>& screen, int left, int top) {
  std::vector<uint16_t> out;
  for (int y = top; y < top + kSquareSide; ++y)
    for (int x = left; x < left + kSquareSide; ++x) out.push_back(screen[static_cast<size_t>(y) * 320 + x]);
  return out;
}

// Waits until the master has counted three more tens of frames after the
// text; false when it did not within 60 s.
bool MasterCountsOnAfter(ChildProgram& player, const std::string& text) {
  for (int waited = 0; waited < 60000; waited += 20) {
    const std::string err = player.Err();
    const size_t at = err.find(text);
    if (at != std::string::npos && Count(err.substr(at), "TRACE: master frame ") >= 3) return true;
    usleep(20 * 1000);
  }
  return false;
}

class DisplayShareProgram : public ProgramTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(DisplayShareProgram, AChildPastItsShareFailsAloneAndTheMasterDrawsOn) {
  const ShareCase& c = GetParam();
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child_url = server.Url("/child.swf");
  server.SetResponse("/child.swf", MovieAnswer(ChildMovie(c)));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", MasterMovie(child_url)));

  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                            "/usr/master.swf"}));
  ASSERT_TRUE(player.WaitForOutput("TRACE: master frame 10\n", 30000, true)) << player.Err();
  std::vector<uint16_t> before;
  ASSERT_TRUE(ReadScreen(std::string(c.name) + "_before.png", &before));
  ASSERT_TRUE(player.WaitForOutput("TRACE: child up\n", 30000, true)) << player.Err();
  const std::string failed_line = "CorePlayer::FailMoviesOverDisplay() the display of " + child_url + " passed its share";
  const std::string awaited = c.fails ? "TRACE: master heap back " : "TRACE: child whole\n";
  EXPECT_TRUE(player.WaitForOutput(awaited, 60000, true)) << player.Err();
  EXPECT_TRUE(MasterCountsOnAfter(player, awaited)) << "the master stopped counting\n" << player.Err();
  std::vector<uint16_t> after;
  ASSERT_TRUE(ReadScreen(std::string(c.name) + "_after.png", &after));
  EXPECT_TRUE(player.running()) << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  server.Stop();
  const std::string err = player.Err();
  EXPECT_EQ(player.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("Terminating player"), std::string::npos) << err;
  EXPECT_EQ(LinesWith(err, "corrupt movie data"), 0u) << "the child is well-formed\n" << err;

  // The master's square before the child, where it stands after.
  const std::vector<uint16_t> was = Region(before, kSquareLeft, kSquareTop);
  EXPECT_EQ(was, std::vector<uint16_t>(was.size(), rgb565::kRed)) << "the square was not drawn before";
  const int top_after = c.fails ? kSquareTop + kMovedDown : kSquareTop;
  EXPECT_EQ(Region(after, kSquareLeft, top_after), was) << "the master's square is not drawn after";
  const size_t memory_lines = LinesWith(err, "MemoryObject::");
  std::printf("%s: %zu memory-layer lines\n", c.name, memory_lines);
  EXPECT_LE(memory_lines, 36u) << err;
  if (!c.fails) {
    if (c.kind == Kind::kFillDuplicates)
      EXPECT_NE(err.find("TRACE: child duplicated movieclip\n"), std::string::npos) << err;
    EXPECT_EQ(LinesWith(err, "FailMoviesOverDisplay"), 0u) << err;
    EXPECT_EQ(err.find("TRACE: master sees the child gone"), std::string::npos) << err;
    // The child's shapes show right of the master's square.
    EXPECT_NE(after[static_cast<size_t>(25) * 320 + 125], rgb565::kWhite) << "the child's shapes are not drawn";
    return;
  }
  EXPECT_EQ(LinesWith(err, failed_line), 1u) << err;
  EXPECT_EQ(LinesWith(err, "FailMoviesOverDisplay"), 1u) << err;
  EXPECT_EQ(err.find("TRACE: child whole"), std::string::npos) << err;
  // The heap came back within 5 s of the child's going.
  const size_t back_at = err.find("TRACE: master heap back ");
  ASSERT_NE(back_at, std::string::npos) << err;
  const size_t after_at = err.find(" KB after ", back_at);
  ASSERT_NE(after_at, std::string::npos) << err;
  const long back_kb = std::atol(err.c_str() + back_at + std::string("TRACE: master heap back ").size());
  const long back_ms = std::atol(err.c_str() + after_at + std::string(" KB after ").size());
  std::printf("%s: heap in use back within %ld KB of before, %ld ms after the child went\n", c.name, back_kb,
              back_ms);
  EXPECT_LE(back_ms, 5000) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayShareProgram, ::testing::ValuesIn(kCases), CaseName);

using LevelZeroFillTable = ProgramTest;

// Level 0's own movie past the fill table ends the player as before.
TEST_F(LevelZeroFillTable, TheMastersOwnShapePastTheFillTableEndsThePlayer) {
  swftest::Shape own = ManyFills(17000, kSquareLeft, kSquareTop);
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", MasterMovie("", &own)));
  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                            "/usr/master.swf"}));
  EXPECT_TRUE(player.WaitForOutput("Terminating player on error 1 (EI_OutOfMemoryError)", 30000, true))
      << player.Err();
  EXPECT_TRUE(player.Wait(20000)) << player.Err();
  EXPECT_FALSE(player.running());
  EXPECT_EQ(LinesWith(player.Err(), "FailMoviesOverDisplay"), 0u) << player.Err();
}

}  // namespace displayshareprogram
