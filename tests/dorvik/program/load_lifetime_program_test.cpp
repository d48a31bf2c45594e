// The player program (the master) loads movies into a level and a clip and
// unloads them again, and loads over http and from files: an unload with
// its empty URL empties the level and the clip in SWF 6, 7 and 8 (where the
// URLs of loads are made absolute against the base) and opens no stream,
// a load that ran to its end leaves no error line in the log, and a
// duplicate of a clip holding a loaded movie plays and draws as the
// original does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// Error lines and script traces only.
constexpr const char kErrorsAndTraces[] = "33";

class LoadLifetimeProgram : public ProgramTest {
 protected:
  // A movie of the version whose first frame sets mark and stops.
  bool WriteChild(const std::string& path, int version) {
    swftest::Movie movie(version);
    swftest::Actions& a = movie.DoAction();
    if (!swftest::WriteScript(&a, "mark = \"child\";\n")) return false;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    return root_.WriteFile(path, bytes.data(), bytes.size());
  }

  // Plays the movie until its script traces the text, then ends the
  // player; its log.
  std::string PlayMovieUntil(const std::string& path, const std::string& text) {
    ChildProgram child;
    EXPECT_TRUE(PlayUntil(&child, {"-l", kErrorsAndTraces, "-i", path}, text)) << "no \"" << text << "\" in the log";
    EXPECT_EQ(child.status(), 0);
    return child.Err();
  }

  httptest::LocalHttpServer server_;
};

// What the program logs at its end when asked to stop (its error ring
// among it): not part of any load.
bool IsExitReport(const std::string& text) {
  for (const char* start : {"dorvikSignalHandler(15) SIGTERM", "err[", "Exiting ", "Start time", "End time",
                            "Elapsed", "main() - ", "dorvikvorlaplayer main() - "}) {
    if (text.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The lines logged from the first script trace on that are neither traces
// nor the exit report (the start-up's complaints about the bare device root
// come before).
std::string LinesAfterFirstTrace(const std::string& log) {
  std::istringstream in(log);
  std::string line, found;
  bool tracing = false;
  while (std::getline(in, line)) {
    std::string text = line;
    // "YYYY-MM-DD HH:MM:SS " before each line.
    if (text.size() >= 20 && text[4] == '-' && text[13] == ':' && text[19] == ' ') text = text.substr(20);
    if (text.rfind("TRACE: ", 0) == 0) {
      tracing = true;
      continue;
    }
    if (tracing && !text.empty() && !IsExitReport(text)) found += line + "\n";
  }
  return found;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class UnloadProgram : public LoadLifetimeProgram, public ::testing::WithParamInterface<int> {};

// unloadMovieNum(1) and unloadMovie("_level0.holder") as the authoring tool
// writes them: GetURL and GetURL2 with an empty URL.
TEST_P(UnloadProgram, AnEmptyURLUnloadsTheLevelAndTheClip) {
  const int version = GetParam();
  ASSERT_TRUE(WriteChild("/usr/widgets/child.swf", version));
  swftest::Movie movie(version);
  movie.SetFrameRate(30);
  swftest::Actions& a = movie.DoAction();
  a.DefineFunction("load", {}, [](swftest::Actions& f) {
    f.GetURL("child.swf", "_level1");
    f.Push("child.swf", "_level0.holder").GetURL2(swftest::kLoadIntoTarget);
  });
  a.DefineFunction("unload", {}, [](swftest::Actions& f) {
    f.GetURL("", "_level1");
    f.Push("", "_level0.holder").GetURL2(swftest::kLoadIntoTarget);
  });
  const std::string script =
      "_root.createEmptyMovieClip(\"holder\", 1);\n"
      "load();\n"
      "phase = 0;\n"
      "n = 0;\n"
      "onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  if (phase == 0) {\n"
      "    if (_level1.mark == \"child\") { if (holder.mark == \"child\") {\n"
      "      phase = 1; n = 0; trace(\"loaded\"); unload();\n"
      "    } }\n"
      "  } else if (phase == 1) {\n"
      "    if (typeof _level1 == \"undefined\") { if (typeof holder.mark == \"undefined\") {\n"
      "      phase = 2; trace(\"end: unloaded, holder \" + typeof holder);\n"
      "    } }\n"
      "    if (phase == 1) { if (n > 90) {\n"
      "      phase = 2; trace(\"end: still loaded: \" + typeof _level1 + \" \" + holder.mark);\n"
      "    } }\n"
      "  }\n"
      "};\n";
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/unload.swf", bytes.data(), bytes.size()));

  const std::string log = PlayMovieUntil("/usr/widgets/unload.swf", "TRACE: end: ");
  EXPECT_NE(log.find("TRACE: loaded\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE: end: unloaded, holder movieclip\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("still loaded"), std::string::npos) << log;
  // Nothing but the two loads opened a stream, and nothing failed.
  EXPECT_EQ(LinesAfterFirstTrace(log), "") << log;
}

INSTANTIATE_TEST_SUITE_P(Versions, UnloadProgram, ::testing::Values(6, 7, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Swf" + std::to_string(info.param);
                         });

// A movie into a level from a file and variables over http: both loads
// finish, the player runs on, and the log holds the traces only.
TEST_F(LoadLifetimeProgram, AFinishedLoadLogsNoErrorLine) {
  ASSERT_TRUE(server_.Start());
  server_.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "v=over%20http"));
  ASSERT_TRUE(WriteChild("/usr/widgets/child.swf", 8));
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  swftest::Actions& a = movie.DoAction();
  a.DefineFunction("load", {}, [](swftest::Actions& f) { f.GetURL("child.swf", "_level1"); });
  const std::string script =
      "load();\n"
      "got = \"\";\n"
      "n = -1;\n"
      "h = new LoadVars();\n"
      "h.onLoad = function (ok) { got = this.v; trace(\"vars \" + ok + \" \" + this.v); };\n"
      "h.load(\"" + server_.Url("/v.txt") + "\");\n"
      "onEnterFrame = function () {\n"
      "  if (n < 0) { if (_level1.mark == \"child\") { if (got == \"over http\") { n = 0; trace(\"both\"); } } }\n"
      "  if (n > -1) { n = n + 1; if (n == 15) { trace(\"end\"); } }\n"
      "};\n";
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/loads.swf", bytes.data(), bytes.size()));

  const std::string log = PlayMovieUntil("/usr/widgets/loads.swf", "TRACE: end\n");
  EXPECT_NE(log.find("TRACE: vars true over http\n"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "TRACE: both\n"), 1u) << log;
  EXPECT_EQ(LinesAfterFirstTrace(log), "") << log;
  ASSERT_EQ(server_.Requests().size(), 1u);
}

// A clip holding a movie loaded from a file, plain or compressed, is
// duplicated 160 pixels to the right: the copy plays to the loaded movie's
// second frame and its script runs, and both halves of the screen show the
// same pixels.
class DuplicateLoadedProgram : public LoadLifetimeProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(DuplicateLoadedProgram, TheDuplicateDrawsWhatTheOriginalDraws) {
  constexpr uint16_t kRed = 0xF800, kBlue = 0x001F;
  swftest::Movie child(8);
  child.Compressed(GetParam());
  child.Background({255, 255, 255});
  child.DefineShape(1, swftest::Shape::FilledRect(0, 0, 1200, 800, {255, 0, 0}));
  child.DefineShape(2, swftest::Shape::FilledRect(0, 800, 600, 1600, {0, 0, 255}));
  child.PlaceObject2(1, 1);
  child.ShowFrame();
  // The blue part only shows once the movie played on to its second frame.
  child.PlaceObject2(2, 2);
  swftest::Actions& second = child.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&second, "mark = \"child\";\n"));
  second.Stop();
  child.ShowFrame();
  const swftest::Bytes child_bytes = child.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/child.swf", child_bytes.data(), child_bytes.size()));

  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  movie.Background({255, 255, 255});
  swftest::Actions& a = movie.DoAction();
  const std::string script =
      "createEmptyMovieClip(\"holder\", 1);\n"
      "holder.loadMovie(\"child.swf\");\n"
      "done = false;\n"
      "seen = false;\n"
      "n = 0;\n"
      "onEnterFrame = function () {\n"
      "  if (done) {\n"
      "    if (seen) { n = n + 1; if (n == 5) { trace(\"end\"); } }\n"
      "    if (!seen) { if (copy.mark == \"child\") { seen = true; trace(\"copy plays\"); } }\n"
      "  } else { if (holder.mark == \"child\") {\n"
      "    done = true;\n"
      "    holder.duplicateMovieClip(\"copy\", 2);\n"
      "    copy._x = 160;\n"
      "    trace(\"duplicated\");\n"
      "  } }\n"
      "};\n";
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/dup.swf", bytes.data(), bytes.size()));

  // The left and right halves of the top 120 rows, pixel by pixel.
  auto halves_match = [](const std::vector<uint16_t>& shown, int* red, int* blue, int* differ) {
    *red = *blue = *differ = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const uint16_t left = shown[static_cast<size_t>(y) * 320 + x];
        *red += left == kRed;
        *blue += left == kBlue;
        *differ += left != shown[static_cast<size_t>(y) * 320 + x + 160];
      }
    }
  };
  // Five frames after the copy's script ran, the screen shows both.
  const std::string log = PlayMovieUntil("/usr/widgets/dup.swf", "TRACE: end\n");
  std::vector<uint16_t> pixels;
  ASSERT_TRUE(ReadScreen("dup.png", &pixels));
  int red = 0, blue = 0, differ = 0;
  halves_match(pixels, &red, &blue, &differ);
  // The loaded movie's 60 x 40 red and 30 x 40 blue rectangles.
  EXPECT_EQ(red, 60 * 40);
  EXPECT_EQ(blue, 30 * 40);
  EXPECT_EQ(differ, 0);
  EXPECT_NE(log.find("TRACE: duplicated\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE: copy plays\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Files, DuplicateLoadedProgram, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Compressed") : std::string("Plain");
                         });

}  // namespace
