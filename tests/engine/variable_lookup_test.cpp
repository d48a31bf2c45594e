// Variables read and written by name end to end: movies built with the SWF
// writer, played by the engine driver. Each script runs its lookups in a
// loop, so that the records of the names are run again once their pushed
// strings carry their interned names and the scope has been walked before:
// what the first round finds through the general path, the later rounds
// must find alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using swftest::Label;
using swftest::Reg;
using Traces = std::vector<std::string>;

constexpr int kRounds = 3;

// Runs body kRounds times with register 1 counting the rounds from 0; the
// traces of a movie of the version whose first frame runs setup, then the
// loop.
template <typename Setup, typename Body>
Traces PlayRounds(int version, Setup setup, Body body) {
  swftest::Movie movie(version);
  Actions& a = movie.DoAction();
  setup(a);
  a.CountedLoop(1, kRounds, body);
  a.Stop();
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_TRUE(driver.ok());
  EXPECT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

// o = {w: "member", v: "inner"} on the timeline.
void MakeObject(Actions& a) {
  a.Push("o").Push("w", "member", "v", "inner", 2).InitObject().SetVariable();
}

Traces Repeat(const Traces& round) {
  Traces all;
  for (int i = 0; i < kRounds; ++i) all.insert(all.end(), round.begin(), round.end());
  return all;
}

// A name with a path part names a member or a timeline's variable from
// where its path leads; the same name without one is the variable itself.
// A fast path taking "o.w" or "/:v" for a plain name finds nothing there,
// and one taking "v" for a path finds nothing either.
TEST(VariableLookup, NamesWithPathsResolveTheirPathEveryRound) {
  const Traces traces = PlayRounds(
      7,
      [](Actions& a) {
        MakeObject(a);
        a.Push("v", "timeline").SetVariable();
      },
      [](Actions& a) {
        a.Push("v").GetVariable().Trace();
        a.Push("o.w").GetVariable().Trace();
        a.Push("/:v").GetVariable().Trace();
        a.Push("_root.v").GetVariable().Trace();
        a.Push("o:w").GetVariable().Trace();
      });
  EXPECT_EQ(traces, Repeat({"timeline", "member", "timeline", "timeline", "member"}));
}

// A store through a path goes to the object the path names, never to a
// timeline variable of the whole name.
TEST(VariableLookup, StoresThroughAPathReachTheNamedObject) {
  const Traces traces = PlayRounds(
      7, [](Actions& a) { MakeObject(a); },
      [](Actions& a) {
        a.Push("o.w", Reg{1}).SetVariable();
        a.Push("o").GetVariable().Push("w").GetMember().Trace();
        a.Push("w").GetVariable().Trace();
      });
  EXPECT_EQ(traces, Traces({"0", "undefined", "1", "undefined", "2", "undefined"}));
}

// Inside a with block the object comes first, and only there; the same
// records read the timeline's variable once the block is left.
TEST(VariableLookup, WithObjectsComeFirstOnlyInsideTheirBlock) {
  const Traces traces = PlayRounds(
      7,
      [](Actions& a) {
        MakeObject(a);
        a.Push("v", "timeline").SetVariable();
      },
      [](Actions& a) {
        a.Push("o").GetVariable().With([](Actions& b) {
          b.Push("v").GetVariable().Trace();
          // A store to a name the object has goes to the object.
          b.Push("v", "stored in o").SetVariable();
        });
        a.Push("v").GetVariable().Trace();
      });
  EXPECT_EQ(traces, Traces({"inner", "timeline", "stored in o", "timeline", "stored in o",
                            "timeline"}));
}

// A name defined after the lookups began is found where it now is: missing
// first, then on _global, then on the timeline, which comes before _global.
TEST(VariableLookup, VariablesDefinedLaterAreFoundInScopeOrder) {
  const Traces traces = PlayRounds(
      7, [](Actions&) {},
      [](Actions& a) {
        a.Push("g").GetVariable().Trace();
        Label global_done = a.NewLabel();
        Label timeline_done = a.NewLabel();
        // Round 0 sets _global.g, round 1 the timeline's g.
        a.Push(Reg{1}, 0).Equals2().Not().If(global_done);
        a.Push("_global").GetVariable().Push("g", "global").SetMember();
        a.Bind(global_done);
        a.Push(Reg{1}, 1).Equals2().Not().If(timeline_done);
        a.Push("_root").GetVariable().Push("g", "timeline").SetMember();
        a.Bind(timeline_done);
      });
  EXPECT_EQ(traces, Traces({"undefined", "global", "timeline"}));
}

// Names compare by letter case from SWF 7 on and regardless of it below:
// the rules are those of the running movie's version, every round.
TEST(VariableLookup, LetterCaseFollowsTheMovieVersionEveryRound) {
  const auto body = [](Actions& a) {
    a.Push("Abc", Reg{1}).SetVariable();
    a.Push("abc").GetVariable().Trace();
  };
  EXPECT_EQ(PlayRounds(6, [](Actions&) {}, body), Traces({"0", "1", "2"}));
  EXPECT_EQ(PlayRounds(7, [](Actions&) {}, body),
            Traces({"undefined", "undefined", "undefined"}));
}

// Stores to a variable the timeline already has, where the store is more
// than a copy: a read-only member keeps its value, a watcher sees (and
// changes) every new value, and a with-block array's length cuts the array.
// A shortcut for plain members must leave each to the general store.
TEST(VariableLookup, StoresThatAreMoreThanACopyTakeEffectEveryRound) {
  const Traces traces = PlayRounds(
      7,
      [](Actions& a) {
        a.Push("r", "fixed").SetVariable();
        a.Push(4, "r").Push("_root").GetVariable().Push(3, "ASSetPropFlags").CallFunction().Pop();
        a.Push("w", 0).SetVariable();
        // _root.watch("w", function (name, old, value) { return value + 100; })
        a.DefineFunction("", {"name", "old", "value"}, [](Actions& b) {
          b.Push("value").GetVariable().Push(100).Add2().Return();
        });
        a.Push("w", 2).Push("_root").GetVariable().Push("watch").CallMethod().Pop();
        a.Push("list", "x", "y", "z", 3).InitArray().SetVariable();
      },
      [](Actions& a) {
        a.Push("r", Reg{1}).SetVariable();
        a.Push("r").GetVariable().Trace();
        a.Push("w", Reg{1}).SetVariable();
        a.Push("w").GetVariable().Trace();
        a.Push("list").GetVariable().With([](Actions& b) {
          b.Push("length", 1).SetVariable();
          b.Push("length").GetVariable().Trace();
        });
        a.Push("list").GetVariable().Push(1).GetMember().Trace();
      });
  EXPECT_EQ(traces, Traces({"fixed", "100", "1", "undefined", "fixed", "101", "1", "undefined",
                            "fixed", "102", "1", "undefined"}));
}

// A store to an existing variable under another letter case goes to that
// variable below SWF 7 and makes a second one from SWF 7 on, every round.
TEST(VariableLookup, StoresUnderAnotherCaseFollowTheMovieVersion) {
  const auto setup = [](Actions& a) { a.Push("Abc", "first").SetVariable(); };
  const auto body = [](Actions& a) {
    a.Push("ABC", Reg{1}).SetVariable();
    a.Push("Abc").GetVariable().Trace();
    a.Push("ABC").GetVariable().Trace();
  };
  EXPECT_EQ(PlayRounds(6, setup, body), Traces({"0", "0", "1", "1", "2", "2"}));
  EXPECT_EQ(PlayRounds(7, setup, body),
            Traces({"first", "0", "first", "1", "first", "2"}));
}

// Objects of the scope whose members come from elsewhere: a with-object's
// prototype, and a timeline's resolver for a name found nowhere. A lookup
// reading only the objects' own members finds neither.
TEST(VariableLookup, MembersOfPrototypesAndResolversAreFoundEveryRound) {
  const Traces traces = PlayRounds(
      7,
      [](Actions& a) {
        MakeObject(a);
        a.Push("child", 0).InitObject().SetVariable();
        a.Push("child").GetVariable().Push("__proto__").Push("o").GetVariable().SetMember();
        a.Push("_root").GetVariable().Push("__resolve");
        a.DefineFunction("", {"missing"}, [](Actions& b) {
          b.Push("resolved ").Push("missing").GetVariable().Add2().Return();
        });
        a.SetMember();
      },
      [](Actions& a) {
        a.Push("child").GetVariable().With([](Actions& b) {
          b.Push("v").GetVariable().Trace();
        });
        a.Push("nowhere").GetVariable().Trace();
      });
  EXPECT_EQ(traces, Repeat({"inner", "resolved nowhere"}));
}

// An unqualified store goes to the first scope object that has the name,
// or else to the timeline: never to _global, even when _global has it.
// Each case's script runs once in the first frame and traces _global.g and
// the timeline's g; the reads before a store (the loop's) are kept reads
// that found _global.g.
TEST(VariableLookup, UnqualifiedStoresNeverGoToGlobal) {
  struct Case {
    const char* name;
    const char* script;
    bool with_block;  // the store "g = 2" inside with (o) {}, o without g
  };
  const Case cases[] = {
      {"timeline", "g = 2;", false},
      {"function", "f = function() { g = 2; }; f();", false},
      {"method of an object", "o = {}; o.m = function() { g = 2; }; o.m();", false},
      {"nested function", "f = function() { h = function() { g = 2; }; h(); }; f();", false},
      {"var outside a function", "var g = 2;", false},
      {"read first", "i = 0; while (i < 3) { trace(g); g = 2; i = i + 1; }", false},
      {"with block", "o = {};", true},
      {"timeline has it", "_root.g = 5; g = 2;", false},
  };
  for (int version : {6, 7, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "SWF " << version << ", " << c.name);
      swftest::Movie movie(version);
      Actions& a = movie.DoAction();
      std::string error;
      ASSERT_TRUE(swftest::WriteScript(&a, std::string("_global.g = 1;") + c.script, &error))
          << error;
      if (c.with_block) {
        a.Push("o").GetVariable().With([](Actions& b) { b.Push("g", 2).SetVariable(); });
      }
      ASSERT_TRUE(swftest::WriteScript(&a, "trace(_global.g + \" \" + _root.g);", &error))
          << error;
      a.Stop();
      movie.ShowFrame();
      EngineDriver driver;
      ASSERT_TRUE(driver.Load(movie.Finish()));
      driver.Step();
      Traces traces = driver.TakeTraces();
      ASSERT_FALSE(traces.empty());
      EXPECT_EQ(traces.back(), "1 2");
      if (std::string(c.name) == "read first") {
        EXPECT_EQ(traces, Traces({"1", "2", "2", "1 2"}));
      }
      EXPECT_TRUE(driver.host().errors.empty());
    }
  }
}

// Inside a clip's own frame script the store goes to that clip.
TEST(VariableLookup, AClipsUnqualifiedStoreStaysInTheClip) {
  for (int version : {6, 7, 8}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    swftest::Sprite& sprite = movie.DefineSprite(1);
    std::string error;
    Actions& inner = sprite.DoAction();
    ASSERT_TRUE(swftest::WriteScript(
        &inner,
        "_global.g = 1; g = 2; trace(_global.g + \" \" + g + \" \" + typeof _root.g);",
        &error))
        << error;
    inner.Stop();
    sprite.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("a");
    movie.DoAction().Stop();
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    EXPECT_EQ(driver.TakeTraces(), Traces({"1 2 undefined"}));
  }
}

}  // namespace
