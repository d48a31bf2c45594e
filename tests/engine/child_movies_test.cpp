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

// Frames that run `first`, then count in `ticks` for ever (frames 2 and 3,
// each running `each` too).
void CountFrames(swftest::Movie* m, const std::string& first, const std::string& each = "") {
  Script(&m->DoAction(), "ticks = 0;\n" + first);
  m->ShowFrame();
  Script(&m->DoAction(), "ticks = ticks + 1;\n" + each);
  m->ShowFrame();
  swftest::Actions& loop = m->DoAction();
  Script(&loop, "ticks = ticks + 1;\n" + each);
  loop.GotoFrame(1).Play();
  m->ShowFrame();
}

// A master whose first frame runs `first`, then counts its frames.
Bytes CountingMaster(const std::string& first, const std::string& each = "") {
  swftest::Movie m(8);
  CountFrames(&m, first, each);
  return m.Finish();
}

// The policy file of a library's site, as a server sends it: the master's
// site may import from it.
const char kPolicy[] =
    "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"a.example\"/>"
    "</cross-domain-policy>";
const Bytes kPolicyBytes(kPolicy, kPolicy + sizeof kPolicy - 1);
const EngineDriver::StreamReply kPolicyReply = {true, true, "text/x-cross-domain-policy"};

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

// A child of another site whose first frame never ends (a loop after a try
// block and a with block) has its share of each frame; the master's frames
// go on meanwhile.
TEST(ChildMovies, AnEndlessLoopInsideTryAndWithLeavesTheMasterItsFrames) {
  swftest::Movie child(6);
  swftest::Actions& a = child.DoAction();
  a.TryCatch("e", [](swftest::Actions& b) { b.Push("boom").Throw(); },
             [](swftest::Actions& b) { b.Push("e").GetVariable().Trace(); });
  a.Push("clip").GetVariable().With([](swftest::Actions& b) { b.Push("_y", 10.0).SetVariable(); });
  // Each Date moves the test clock on (below), so the loop spends time.
  swftest::Label top = a.Here();
  a.Push(0.0, "Date").NewObject().Pop();
  a.Jump(top);
  child.ShowFrame();
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  driver.system_host().on_call = [&driver](const std::string& name, ZQ_Object*) {
    if (name == "GetCurrentTime") driver.AdvanceClock(1);
  };
  ASSERT_TRUE(driver.Load(CountingMaster("loadMovieNum(\"http://b.example/child.swf\", 1);\n")));
  const std::map<std::string, Bytes> bodies = {{"http://b.example/child.swf", child.Finish()}};
  for (int i = 0; i < 4; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
  }
  for (int i = 0; i < 6; ++i) {
    const std::string before = Ticks(driver);
    driver.Step();
    EXPECT_NE(Ticks(driver), before) << "frame " << i;
  }
}

// A placement tag of a child that neither places a character nor moves one
// is corrupt data of the child, which fails alone: the master plays on. It
// used to reach the display list, which ended the player.
TEST(ChildMovies, APlacementOfNothingInAClipsMovieFailsThatMovieAlone) {
  swftest::Movie child(8);
  child.DefineShape(1, swftest::Shape::FilledRect(0, 0, 400, 400, swftest::RGBA(0, 0, 255)));
  child.PlaceObject2(1, 1);
  Script(&child.DoAction(), "trace(\"child frame 1\");\n");
  child.ShowFrame();
  // PlaceObject2: no flags, depth 2.
  child.Tag(swftest::kTagPlaceObject2, Bytes{0, 2, 0});
  Script(&child.DoAction(), "trace(\"child frame 2\");\n");
  child.ShowFrame();
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(CountingMaster(
      "_root.createEmptyMovieClip(\"holder\", 5);\nholder.loadMovie(\"http://b.example/child.swf\");\n")));
  const std::map<std::string, Bytes> bodies = {{"http://b.example/child.swf", child.Finish()}};
  for (int i = 0; i < 6; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
  }
  EXPECT_EQ(driver.TakeTraces(), Strings{"child frame 1"}) << "the child stops at the corrupt tag";
  const std::string before = Ticks(driver);
  driver.Run(3);
  EXPECT_NE(Ticks(driver), before) << "the master plays on";
}

// How the host answers the library's stream.
struct LibraryAnswer {
  const char* name;
  Bytes body;
  bool close_ok;  // the host's close reports success
  bool binds;     // the import finds the symbol
  bool announced = true;  // the headers give the length
};

class FailedLibrary : public testing::TestWithParam<LibraryAnswer> {};

// A library that never arrives whole (the host's close fails, its bytes
// are no movie or stop in the middle of a tag, or the library's own import
// fails) ends the import of the movie that waits for it, binding nothing,
// as a corrupt library does; the importer plays on. Its first frame used to
// wait for the library for ever.
TEST_P(FailedLibrary, EndsTheImportAndTheImporterPlaysOn) {
  const LibraryAnswer& c = GetParam();
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  swftest::Movie master(8);
  master.ImportAssets2("http://b.example/lib.swf", {{1, "clip"}});
  master.PlaceObject2(1, 1).SetName("imported");
  CountFrames(&master, "trace(\"got \" + typeof(imported));\n");
  ASSERT_TRUE(driver.Load(master.Finish()));
  const std::map<std::string, Bytes> bodies = {{"http://b.example/lib.swf", c.body},
                                               {"http://b.example/crossdomain.xml", kPolicyBytes}};
  const std::map<std::string, EngineDriver::StreamReply> replies = {
      {"http://b.example/lib.swf", {c.close_ok, c.announced, nullptr}},
      {"http://b.example/crossdomain.xml", kPolicyReply}};
  for (int i = 0; i < 10; ++i) {
    driver.Step();
    driver.ServeStreams(bodies, replies);
  }
  EXPECT_EQ(driver.TakeTraces(), Strings{std::string("got ") + (c.binds ? "movieclip" : "undefined")});
  const std::string before = Ticks(driver);
  EXPECT_NE(before, "") << "the importer went past its first frame";
  driver.Run(3);
  EXPECT_NE(Ticks(driver), before) << "the importer plays on";
}

Bytes Library() {
  swftest::Movie m(8);
  m.DefineShape(2, swftest::Shape::FilledRect(0, 0, 600, 600, swftest::RGBA(0, 0, 255)));
  swftest::Sprite& s = m.DefineSprite(1);
  s.PlaceObject2(2, 1);
  s.ShowFrame();
  m.ExportAssets({{1, "clip"}});
  m.ShowFrame();
  m.ShowFrame();
  return m.Finish();
}

Bytes LibraryImportingFromA404() {
  swftest::Movie m(8);
  m.ImportAssets2("http://b.example/missing.swf", {{3, "other"}});
  m.DefineSprite(1).ShowFrame();
  m.ExportAssets({{1, "clip"}});
  m.ShowFrame();
  return m.Finish();
}

// The library with a tag whose length runs past the end of the file,
// before its sprite.
Bytes LibraryWithATagPastItsEnd() {
  swftest::Movie m(8);
  m.Tag(swftest::kTagDefineShape, Bytes(8, 0), true);
  m.DefineSprite(1).ShowFrame();
  m.ExportAssets({{1, "clip"}});
  m.ShowFrame();
  Bytes bytes = m.Finish();
  // The long header's length field, after the 8-byte header, the frame
  // rectangle (5 bits and four fields of 15 bits: 9 bytes), rate and count,
  // and the tag's code word.
  const size_t at = 8 + 9 + 4 + 2;
  bytes[at] = 0xF0;
  bytes[at + 1] = 0xFF;
  bytes[at + 2] = 0xFF;
  bytes[at + 3] = 0x0F;
  return bytes;
}

Bytes Cut(const Bytes& b) { return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2)); }

Bytes Page() {
  const std::string text = "<html><body>Please log in</body></html>";
  return Bytes(text.begin(), text.end());
}

const LibraryAnswer kLibraryAnswers[] = {
    {"Whole", Library(), true, true},
    {"CloseFails", Library(), false, false},
    {"CutShort", Cut(Library()), true, false},
    {"NoMovie", Page(), true, false},
    {"ItsOwnImportFails", LibraryImportingFromA404(), true, true},
    {"TagPastItsEnd", LibraryWithATagPastItsEnd(), true, false},
    {"TagPastItsEndUnannounced", LibraryWithATagPastItsEnd(), true, false, false},
};

// A library's init actions run on its importer's timeline with the
// library's rights: from another site their stop, goto and play leave the
// importer's timeline alone (a library of the importer's own site may move
// it). They used to stop the master for good.
TEST(ChildMovies, ALibrarysInitActionsOfAnotherSiteDoNotMoveTheImportersTimeline) {
  for (const bool other_site : {true, false}) {
    SCOPED_TRACE(other_site ? "another site" : "the master's site");
    const std::string site = other_site ? "http://b.example" : "http://a.example";
    swftest::Movie lib(8);
    lib.DefineSprite(1).ShowFrame();
    lib.ExportAssets({{1, "clip"}});
    lib.DoInitAction(1).Stop();
    lib.ShowFrame();
    DriverOptions options;
    options.movie_url = "http://a.example/root.swf";
    EngineDriver driver(options);
    swftest::Movie master(8);
    master.ImportAssets2(site + "/lib.swf", {{1, "clip"}});
    CountFrames(&master, "");
    ASSERT_TRUE(driver.Load(master.Finish()));
    const std::map<std::string, Bytes> bodies = {{site + "/lib.swf", lib.Finish()},
                                                 {site + "/crossdomain.xml", kPolicyBytes}};
    for (int i = 0; i < 8; ++i) {
      driver.Step();
      driver.ServeStreams(bodies, {{site + "/crossdomain.xml", kPolicyReply}});
    }
    const std::string before = Ticks(driver);
    driver.Run(3);
    if (other_site) {
      EXPECT_NE(before, "");
      EXPECT_NE(Ticks(driver), before) << "the importer plays on";
    } else {
      EXPECT_EQ(Ticks(driver), before) << "the library of the master's site stopped it";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedLibrary, testing::ValuesIn(kLibraryAnswers),
                         [](const testing::TestParamInfo<LibraryAnswer>& info) { return std::string(info.param.name); });

}  // namespace
