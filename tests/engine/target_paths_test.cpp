// Target paths end to end: movies whose scripts tell other clips what to do
// through SetTarget and frame references, played by the engine driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/script/as_name.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Traces = std::vector<std::string>;

// Clip "a" holds clip "b", which stops on its first of three frames; each
// of b's frames traces its number. Level 0's first frame runs the script.
using Script = std::function<void(swftest::Actions&)>;

std::vector<uint8_t> TellTargetMovie(int version, const Script& script) {
  swftest::Movie movie(version);
  swftest::Sprite& b = movie.DefineSprite(3);
  b.DoAction().Stop().Push("b1").Trace();
  b.ShowFrame();
  b.DoAction().Push("b2").Trace();
  b.ShowFrame();
  b.DoAction().Push("b3").Trace();
  b.ShowFrame();
  swftest::Sprite& a = movie.DefineSprite(2);
  a.PlaceObject2(3, 1).SetName("b");
  a.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("a");
  script(movie.DoAction());
  movie.ShowFrame();
  return movie.Finish();
}

// The current frame of the clip at a path of names below level 0, found by
// walking the display tree; -1 when there is none.
int FrameOf(CorePlayer* player, std::vector<std::string> names) {
  Timeline* t = player->movies().level_zero();
  for (const std::string& name : names) {
    Timeline* next = nullptr;
    for (CharacterInstance* c = t->own_instance ? t->own_instance->first_child : nullptr; c;
         c = c->next_sibling) {
      if (c->name && name == c->name->text() && c->timeline && c->timeline->own_instance == c) {
        next = c->timeline;
      }
    }
    if (!next) return -1;
    t = next;
  }
  return t->current_frame;
}

TEST(TargetPathsEndToEnd, ScriptsReachClipsByEveryKindOfPath) {
  struct Case {
    const char* name;
    int version;
    Script script;
    int b_frame;
    Traces traces;
  } cases[] = {
      {"slash path", 6,
       [](swftest::Actions& s) { s.SetTarget("/a/b").GotoFrame(2).SetTarget(""); }, 2,
       {"b1", "b3"}},
      {"dot path from _root", 6,
       [](swftest::Actions& s) { s.SetTarget("_root.a.b").GotoFrame(1).SetTarget(""); }, 1,
       {"b1", "b2"}},
      {"level path", 6,
       [](swftest::Actions& s) { s.SetTarget("_level0/a/b").GotoFrame(2).SetTarget(""); }, 2,
       {"b1", "b3"}},
      {"up and down again", 6,
       [](swftest::Actions& s) { s.SetTarget("a/../a/b").GotoFrame(1).SetTarget(""); }, 1,
       {"b1", "b2"}},
      {"frame reference with a path", 6,
       [](swftest::Actions& s) { s.Push("_level0.a.b:3").GotoFrame2(false); }, 2, {"b1", "b3"}},
      {"frame reference by label-less number", 6,
       [](swftest::Actions& s) { s.Push("/a/b:2").GotoFrame2(false); }, 1, {"b1", "b2"}},
      {"a path that names nothing", 6,
       [](swftest::Actions& s) {
         s.SetTarget("a/nothing").GotoFrame(2).SetTarget("").Push("x:2").GotoFrame2(false);
       },
       0, {"b1"}},
      {"SWF 4 reads a.b as one name", 4,
       [](swftest::Actions& s) { s.SetTarget("a.b").GotoFrame(2).SetTarget(""); }, 0, {"b1"}},
      {"SWF 4 slash path", 4,
       [](swftest::Actions& s) { s.SetTarget("a/b").GotoFrame(2).SetTarget(""); }, 2,
       {"b1", "b3"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(TellTargetMovie(k.version, k.script)));
    driver.Step();
    EXPECT_EQ(FrameOf(driver.player(), {"a", "b"}), k.b_frame);
    EXPECT_EQ(driver.TakeTraces(), k.traces);
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

}  // namespace
