// Movies whose scripts define functions and classes, keep closures, build
// objects and arrays, and reach clips through with blocks and paths,
// played by the engine driver through the real player; their trace lines
// tell what the scripts saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using swftest::Function2Def;
using swftest::Reg;
using Strings = std::vector<std::string>;

Strings Play(const swftest::Movie& movie, int frames) {
  EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie.Finish()));
  driver.Run(frames);
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

// this[name] = the value on top (inside a function or a constructor).
void SetThisMember(Actions& a, const char* member, const char* parameter) {
  a.Push("this").GetVariable().Push(member).Push(parameter).GetVariable().SetMember();
}

TEST(ScriptedObjects, FunctionsClosuresClassesAndLiterals) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  // function counter(start) { var n = start; return function() { n++; return n; }; }
  a.DefineFunction("counter", {"start"}, [](Actions& b) {
    b.Push("n").Push("start").GetVariable().DefineLocal();
    b.DefineFunction("", {}, [](Actions& d) {
      d.Push("n").Push("n").GetVariable().Increment().SetVariable();
      d.Push("n").GetVariable().Return();
    });
    b.Return();
  });
  a.Push("tens", 10, 1, "counter").CallFunction().SetVariable();
  a.Push("ones", 0, 1, "counter").CallFunction().SetVariable();
  a.Push(0, "tens").CallFunction().Trace();
  a.Push(0, "ones").CallFunction().Trace();
  a.Push(0, "tens").CallFunction().Trace();
  // function Point(x, y) { this.x = x; this.y = y; }
  // Point.prototype.sum = function() { return this.x + this.y; };
  a.DefineFunction("Point", {"x", "y"}, [](Actions& b) {
    SetThisMember(b, "x", "x");
    SetThisMember(b, "y", "y");
  });
  a.Push("Point").GetVariable().Push("prototype").GetMember().Push("sum");
  Function2Def sum;
  sum.flags = swftest::kPreloadThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(sum, [](Actions& b) {
    b.Push(Reg{1}).Push("x").GetMember().Push(Reg{1}).Push("y").GetMember().Add2().Return();
  });
  a.SetMember();
  a.Push("p", 4, 3, 2, "Point").NewObject().SetVariable();
  a.Push(0).Push("p").GetVariable().Push("sum").CallMethod().Trace();
  // [1, 2, 3] and { label: "point", at: p }
  a.Push("list", 3, 2, 1, 3).InitArray().SetVariable();
  a.Push("list").GetVariable().Push("length").GetMember().Trace();
  a.Push("list").GetVariable().Push(2).GetMember().Trace();
  a.Push("o", "label", "point", "at").Push("p").GetVariable().Push(2).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("at").GetMember().Push("x").GetMember().Trace();
  a.Push("o").GetVariable().Push("label").GetMember().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Play(movie, 1), (Strings{"11", "1", "12", "7", "3", "3", "3", "point"}));
}

TEST(ScriptedObjects, WithBlocksAndPathsReachAClip) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    movie.DefineSprite(2).ShowFrame();
    swftest::Sprite& clip = movie.DefineSprite(1);
    clip.PlaceObject2(2, 1).SetName("inner");
    // The clip's own function sees the clip's variables.
    clip.DoAction().DefineFunction("describe", {}, [](Actions& b) {
      b.Push("v is ").Push("v").GetVariable().Add2().Return();
    });
    clip.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("clip");
    movie.ShowFrame();
    Actions& a = movie.DoAction();
    a.Push("/clip:v", "set by a slash path").SetVariable();
    a.Push("clip").GetVariable().With([](Actions& b) { b.Push("v").GetVariable().Trace(); });
    a.Push("clip").GetVariable().TargetPath().Trace();
    a.Push(0).Push("clip").GetVariable().Push("describe").CallMethod().Trace();
    a.Push("_root.clip.v", "set by a dot path").SetVariable();
    a.Push(0).Push("_root").GetVariable().Push("clip").GetMember().Push("describe").CallMethod();
    a.Trace();
    // A clip property through a member, and the clip's children and members
    // by enumeration (they come off the stack last pushed first).
    a.Push("clip").GetVariable().Push("_x", 100).SetMember();
    a.Push("clip").GetVariable().Push("_x").GetMember().Trace();
    a.Push("clip").GetVariable().Enumerate2();
    swftest::Label loop = a.Here();
    swftest::Label done = a.NewLabel();
    a.StoreRegister(0).Push(swftest::Null()).Equals2().If(done);
    a.Push(Reg{0}).Trace().Jump(loop);
    a.Bind(done);
    a.Stop();
    movie.ShowFrame();
    EXPECT_EQ(Play(movie, 2),
              (Strings{"set by a slash path", "_level0.clip", "v is set by a slash path",
                       "v is set by a dot path", "100", "v", "describe", "inner"}));
  }
}

// A closure made inside a with block on a clip finds the clip's variables
// when it is called later from outside the block.
TEST(ScriptedObjects, AClosureMadeInAWithBlockKeepsTheClip) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    movie.DefineSprite(1).ShowFrame();
    movie.PlaceObject2(1, 1).SetName("clip");
    Actions& a = movie.DoAction();
    a.Push("v", "on the timeline").SetVariable();
    a.Push("clip").GetVariable().With([](Actions& b) {
      b.Push("f");
      b.DefineFunction("", {}, [](Actions& d) { d.Push("v").GetVariable().Return(); });
      b.SetVariable();
    });
    a.Push("clip").GetVariable().Push("v", "in the clip").SetMember();
    a.Push(0, "f").CallFunction().Trace();
    a.Push("v").GetVariable().Trace();
    a.Stop();
    movie.ShowFrame();
    EXPECT_EQ(Play(movie, 1), (Strings{"in the clip", "on the timeline"}));
  }
}

}  // namespace
