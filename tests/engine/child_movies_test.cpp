// Movies a master loads as its children (into a clip, a level, or as the
// library it imports from) that the player must refuse or stop: whatever
// the child brings, the master's own frames go on. Each case was a finding
// of the fuzz target fuzz_loaded_movie (its inputs are kept under
// fuzz/regressions/fuzz_loaded_movie/). The host answers the streams
// through the player's URL-stream entry points, in the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "player/host/root_variables.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

constexpr uint16_t kTagDoABC = 82;
constexpr int kActionScript3Error = 15;

void Script(swftest::Actions* actions, const std::string& text) {
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(actions, text, &error)) << error;
}

// The master's counter as the port reads a root variable ("" when unset).
std::string Ticks(EngineDriver& driver) {
  std::string text;
  ReadRootVariable(
      driver.handle(), "ticks",
      [](void* context, const char* value) { *static_cast<std::string*>(context) = value; }, &text);
  return text;
}

// A master whose first frame runs `first`, then counts its frames in
// `ticks` for ever (frames 2 and 3, each running `each` too).
Bytes CountingMaster(const std::string& first, const std::string& each = "") {
  swftest::Movie m(8);
  Script(&m.DoAction(), "ticks = 0;\n" + first);
  m.ShowFrame();
  Script(&m.DoAction(), "ticks = ticks + 1;\n" + each);
  m.ShowFrame();
  swftest::Actions& loop = m.DoAction();
  Script(&loop, "ticks = ticks + 1;\n" + each);
  loop.GotoFrame(1).Play();
  m.ShowFrame();
  return m.Finish();
}

// A movie loaded into a clip that meets code of the other script machine
// (a DoABC tag) in its second frame is reset, and the built-in movie takes
// its place in the same container: what the movie placed goes, the clip
// keeps its name, and the master plays on. The reset used to remove the
// container itself, which destroyed the movie in the middle of its own
// reset (the sanitizer saw the reset read the freed movie).
TEST(ChildMovies, CodeOfTheOtherScriptMachineInAClipsMovieEmptiesItsContainer) {
  swftest::Movie child(8);
  child.DefineShape(1, swftest::Shape::FilledRect(0, 0, 4000, 4000, swftest::RGBA(255, 0, 0)));
  swftest::Sprite& box = child.DefineSprite(2);
  box.PlaceObject2(1, 1);
  box.ShowFrame();
  child.PlaceObject2(2, 1).SetName("box");
  Script(&child.DoAction(), "trace(\"child frame 1\");\n");
  child.ShowFrame();
  child.Tag(kTagDoABC, Bytes{1, 0, 0, 0, 'm', 0, 0x10, 0, 0x2e, 0, 0, 0});
  child.ShowFrame();
  child.ShowFrame();

  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(CountingMaster(
      "_root.createEmptyMovieClip(\"holder\", 5);\nholder.loadMovie(\"http://a.example/child.swf\");\n",
      "trace(holder._name + \" \" + typeof(holder.box));\n")));
  const std::map<std::string, Bytes> bodies = {{"http://a.example/child.swf", child.Finish()}};
  constexpr uint16_t kRed = 0xF800;
  bool red = false;
  for (int i = 0; i < 8; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
    red = red || driver.Pixel(100, 100) == kRed;
  }
  const Strings traces = driver.TakeTraces();
  ASSERT_FALSE(traces.empty());
  EXPECT_NE(std::find(traces.begin(), traces.end(), "holder movieclip"), traces.end())
      << "the child's sprite showed in the clip first";
  EXPECT_EQ(traces.back(), "holder undefined") << "the reset emptied the container";
  const std::vector<int>& errors = driver.host().errors;
  EXPECT_NE(std::find(errors.begin(), errors.end(), kActionScript3Error), errors.end());
  const std::string before = Ticks(driver);
  driver.Run(3);
  EXPECT_NE(Ticks(driver), before) << "the master plays on";
  EXPECT_TRUE(red) << "the child's box showed";
  EXPECT_NE(driver.Pixel(100, 100), kRed) << "the child's box is gone";
}

}  // namespace
