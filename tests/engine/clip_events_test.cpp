// Scripted clips played end to end through the engine driver: a sprite's
// init actions, the onClipEvent blocks of placed and duplicated clips (the
// construct block first, before the class exists), size and rotation
// writes, and a copy's init object (its hidden members stay behind; an
// undefined value traces as "" in SWF 6). The trace lines tell what the
// player ran, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/first_frame.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using enginetest::PlayFirstFrame;
using swftest::Actions;
using Strings = std::vector<std::string>;

constexpr uint32_t kLoad = 0x1;
constexpr uint32_t kEnterFrame = 0x2;
constexpr uint16_t kSprite = 1;

// trace(word + " " + this._name)
void TraceWithName(Actions& a, const char* word) {
  a.Push(word).Push(" ").StringAdd().Push("_name").GetVariable().StringAdd().Trace();
}

// A SWF 6 movie: sprite 1 (two frames) exported as "item", whose init
// actions trace "init"; clip "a" placed with load and enterFrame blocks
// that trace, and the first frame's script duplicates it as "b" and stops
// the main timeline (the clips play on).
std::vector<uint8_t> ScriptedClips() {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(kSprite);
  sprite.ShowFrame();
  sprite.ShowFrame();
  movie.ExportAssets({{kSprite, "item"}});
  movie.DoInitAction(kSprite).Push("init").Trace();
  swftest::Placement& place = movie.PlaceObject2(kSprite, 1).SetName("a");
  TraceWithName(place.OnClipEvent(kLoad), "load");
  TraceWithName(place.OnClipEvent(kEnterFrame), "enterFrame");
  // a.duplicateMovieClip("b", 5)
  movie.DoAction()
      .Push(5, "b", 2, "a")
      .GetVariable()
      .Push("duplicateMovieClip")
      .CallMethod()
      .Pop()
      .Push("frame")
      .Trace()
      .Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ClipEvents, InitActionsFirstThenEachClipsLoadOnceAndEnterFrameOncePerFrame) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(ScriptedClips()));
  driver.Run(1);
  const Strings first = driver.TakeTraces();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "init");
  EXPECT_EQ(std::count(first.begin(), first.end(), "init"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "load a"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "load b"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "frame"), 1);

  driver.Run(3);
  const Strings later = driver.TakeTraces();

  EXPECT_EQ(std::count(later.begin(), later.end(), "enterFrame a"), 3);
  EXPECT_EQ(std::count(later.begin(), later.end(), "enterFrame b"), 3);
  for (const std::string& line : later) {
    EXPECT_NE(line.rfind("load", 0), 0u) << "load fired again: " << line;
    EXPECT_NE(line, "init");
  }
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(ClipEvents, EnterFrameRunsOncePerStepForEachClip) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(ScriptedClips()));
  driver.Run(1);
  driver.TakeTraces();
  for (int step = 0; step < 3; ++step) {
    driver.Run(1);
    const Strings lines = driver.TakeTraces();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "enterFrame a"), 1) << "step " << step;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "enterFrame b"), 1) << "step " << step;
  }
}

// trace(target.property)
void TraceProperty(Actions& a, const char* target, const char* property) {
  a.Push(target).GetVariable().Push(property).GetMember().Trace();
}

TEST(ClipGeometry, WidthWritesScaleFromTheUnscaledSizeAndKeepTheHeight) {
  swftest::Movie movie(6);
  // Sprite 1 shows a 200 x 40 pixel rectangle; "a" is placed at 50%.
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 200 * 20, 40 * 20, {0, 0, 255}));
  swftest::Sprite& sprite = movie.DefineSprite(kSprite);
  sprite.PlaceObject2(2, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(kSprite, 1).SetName("a").SetMatrix(swftest::Matrix::Scale(0.5, 0.5));
  Actions& a = movie.DoAction();
  TraceProperty(a, "a", "_width");
  TraceProperty(a, "a", "_height");
  a.Push("a").GetVariable().Push("_width", 200).SetMember();
  TraceProperty(a, "a", "_xscale");
  TraceProperty(a, "a", "_yscale");
  TraceProperty(a, "a", "_width");
  TraceProperty(a, "a", "_height");
  a.Push("a").GetVariable().Push("_rotation", 90).SetMember();
  TraceProperty(a, "a", "_rotation");
  TraceProperty(a, "a", "_width");
  EXPECT_EQ(PlayFirstFrame(&movie, &a),
            (Strings{"100", "20", "100", "50", "200", "20", "90", "20"}));
}

TEST(ClipGeometry, AnInitObjectSetsPropertiesAndMembersButNotHiddenOnes) {
  swftest::Movie movie(6);
  movie.DefineSprite(kSprite).ShowFrame();
  movie.PlaceObject2(kSprite, 1).SetName("a");
  Actions& a = movie.DoAction();
  // o = {_x: 40, custom: 7, hidden: 1}; ASSetPropFlags(o, "hidden", 1);
  a.Push("o").Push("_x", 40, "custom", 7, "hidden", 1, 3).InitObject().SetVariable();
  a.Push(1, "hidden", "o").GetVariable().Push(3, "ASSetPropFlags").CallFunction().Pop();
  // a.duplicateMovieClip("b", 1, o)
  a.Push("o").GetVariable().Push(1, "b", 3, "a").GetVariable();
  a.Push("duplicateMovieClip").CallMethod().Pop();
  TraceProperty(a, "b", "_x");
  TraceProperty(a, "b", "custom");
  TraceProperty(a, "b", "hidden");
  EXPECT_EQ(PlayFirstFrame(&movie, &a), (Strings{"40", "7", ""}));
}

constexpr uint32_t kInitializeEvent = 0x200;
constexpr uint32_t kConstructEvent = 0x40000;

void WriteClipScript(Actions& a, const std::string& text) {
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, text, &error)) << error;
}

// Sprite 1 exported as "item"; with a class, its init actions register C
// for it, whose constructor traces the label it finds.
void ItemSprite(swftest::Movie* movie, bool with_class) {
  movie->DefineSprite(kSprite).ShowFrame();
  movie->ExportAssets({{kSprite, "item"}});
  if (with_class) {
    WriteClipScript(movie->DoInitAction(kSprite),
                    "C = function() { trace(\"ctor \" + this._name + \" \" + this.label); };"
                    "C.prototype.__proto__ = MovieClip.prototype;"
                    "Object.registerClass(\"item\", C);");
  }
}

// The construct, initialize and load blocks of a placement: construct sets
// the label, as the authoring tool sets a component's parameters.
void AddConstructBlocks(swftest::Placement* place) {
  WriteClipScript(place->OnClipEvent(kConstructEvent),
                  "label = \"Finished\"; trace(\"construct \" + _name);");
  WriteClipScript(place->OnClipEvent(kInitializeEvent), "trace(\"initialize \" + label);");
  WriteClipScript(place->OnClipEvent(kLoad), "trace(\"load \" + label);");
}

TEST(ConstructEvent, RunsFirstAndItsValuesReachTheConstructor) {
  struct Case {
    int version;
    bool with_class;
    Strings want;
  };
  const Strings plain = {"construct a", "initialize Finished", "load Finished"};
  const Strings classed = {"construct a", "initialize Finished", "ctor a Finished",
                           "load Finished"};
  for (const Case& c : {Case{6, false, plain}, Case{6, true, classed}, Case{7, false, plain},
                        Case{7, true, classed}, Case{8, false, plain}, Case{8, true, classed}}) {
    SCOPED_TRACE(testing::Message() << "SWF " << c.version << (c.with_class ? " class" : ""));
    swftest::Movie movie(c.version);
    ItemSprite(&movie, c.with_class);
    AddConstructBlocks(&movie.PlaceObject2(kSprite, 1).SetName("a"));
    movie.DoAction().Stop();
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(3);
    EXPECT_EQ(driver.TakeTraces(), c.want);
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

TEST(ConstructEvent, SetsOwnValuesBeforeTheClassAndItsSettersExist) {
  // The class declares "label" as a property with a setter, as a
  // component does: the construct block's value is the clip's own, and
  // the setter is not called for it.
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    movie.DefineSprite(kSprite).ShowFrame();
    movie.ExportAssets({{kSprite, "item"}});
    WriteClipScript(movie.DoInitAction(kSprite),
                    "C = function() { trace(\"ctor \" + this.hasOwnProperty(\"label\") + \" \" "
                    "+ this.label); };"
                    "C.prototype.__proto__ = MovieClip.prototype;"
                    "C.prototype.addProperty(\"label\", function() { return \"getter\"; },"
                    " function(v) { trace(\"setter \" + v); });"
                    "Object.registerClass(\"item\", C);");
    AddConstructBlocks(&movie.PlaceObject2(kSprite, 1).SetName("a"));
    movie.DoAction().Stop();
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    EXPECT_EQ(driver.TakeTraces(), (Strings{"construct a", "initialize Finished",
                                            "ctor true Finished", "load Finished"}));
  }
}

TEST(ConstructEvent, RunsAtOnceForAClipConstructedAtPlacement) {
  // Frame 2 places the clip with the script-made ratio while a script runs
  // (the goto of frame 1): it is constructed at placement, construct block
  // and constructor inside the goto, the initialize block after the script.
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    ItemSprite(&movie, true);
    WriteClipScript(movie.DoAction(), "gotoAndStop(2); trace(\"after goto\");");
    movie.ShowFrame();
    AddConstructBlocks(&movie.PlaceObject2(kSprite, 1).SetName("b").SetRatio(0xFFFF));
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    EXPECT_EQ(driver.TakeTraces(), (Strings{"construct b", "ctor b Finished", "after goto",
                                            "initialize Finished", "load Finished"}));
  }
}

TEST(ConstructEvent, ACopyRunsItsConstructBlockAgain) {
  swftest::Movie movie(7);
  ItemSprite(&movie, true);
  AddConstructBlocks(&movie.PlaceObject2(kSprite, 1).SetName("a"));
  swftest::Actions& script = movie.DoAction();
  WriteClipScript(script, "a.duplicateMovieClip(\"b\", 5); trace(\"copied\");");
  script.Stop();
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  EXPECT_EQ(driver.TakeTraces(),
            (Strings{"construct a", "initialize Finished", "ctor a Finished", "load Finished",
                     "copied", "construct b", "initialize Finished", "ctor b Finished",
                     "load Finished"}));
}

}  // namespace
