// Variable, object and function actions run by a real player over movies
// built by the SWF builder: literals, enumeration, calls and their limits,
// scopes, class relations and the frames of bytecode functions. What the
// script sees is read back from its trace lines; what it made is checked
// on the level-0 clip's object.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "player/data/security_context_scope.h"
#include "player/display/character_entry.h"
#include "player/script/as_function_object.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/swf_actions.h"

namespace {

using movietest::Strings;
using swftest::Actions;
using swftest::Function2Def;
using swftest::Label;
using swftest::Null;
using swftest::Reg;
using swftest::Undefined;

class Calls : public movietest::MoviePlayerTest {
 protected:
  // A fresh player for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  // Plays the movie's first frame; its traces.
  Strings Run(const swftest::Movie& movie) {
    Open(movie);
    Step();
    return Traces();
  }
  // A variable of level 0's clip, or null when it is not an object.
  AsObject* Variable(const char* name) {
    const AsValue* v = level0().script_object.GetPropertyValue(name);
    return v ? v->GetObject() : nullptr;
  }
  AsObject* Member(AsObject* object, const char* name) {
    const AsValue* v = object ? object->GetPropertyValue(name) : nullptr;
    return v ? v->GetObject() : nullptr;
  }
  // An object of the player held by level 0's clip under name.
  AsObject* MakeVariable(const char* name) {
    AsObject* object = AsObject::New(&player(), false);
    AsValue v{reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject};
    level0().script_object.SetPropertyByName(name, &v, 0, 0, true);
    return object;
  }
  static void SetText(AsObject* object, const char* name, uint16_t flags) {
    AsValue v = AsValue::Undefined();
    v.SetCString(object->player()->ScriptAllocator(), name, 7, 1);
    object->SetPropertyByName(name, &v, 0, flags, true);
  }
};

// After Enumerate: pops names up to the null marker, tracing each.
void TraceEnumerated(Actions& a) {
  Label loop = a.Here();
  Label done = a.NewLabel();
  a.StoreRegister(0).Push(Null()).Equals2().If(done);
  a.Push(Reg{0}).Trace().Jump(loop);
  a.Bind(done);
}

// o = {}; o[name] = the function the body defines.
void MakeObjectWithMethod(Actions& a, const char* object, const char* method,
                          void (*body)(Actions&)) {
  a.Push(object, 0).InitObject().SetVariable();
  a.Push(object).GetVariable().Push(method);
  a.DefineFunction("", {}, body);
  a.SetMember();
}

// name = function() {} with the body.
void DefineClass(Actions& a, const char* name, void (*body)(Actions&)) {
  a.Push(name);
  a.DefineFunction("", {}, body);
  a.SetVariable();
}

void Nothing(Actions&) {}

// super(): the undefined name calls the super object itself (below SWF 7
// it reads as the empty name, which does the same).
void CallSuper(Actions& b) {
  b.Push(0).Push("super").GetVariable().Push(Undefined()).CallMethod().Pop();
}

// ---- Literals ----

TEST_F(Calls, InitArrayMakesTheLastValuePushedElementZero) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("a", 1, 2, 3, 3).InitArray().SetVariable();
  for (int i = 0; i < 3; ++i) a.Push("a").GetVariable().Push(i).GetMember().Trace();
  a.Push("a").GetVariable().Push("length").GetMember().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"3", "2", "1", "3"}));
}

TEST_F(Calls, LiteralCountsOutOfRangeMakeNothingAndLeaveTheStack) {
  struct Case {
    const char* name;
    bool array;
    int32_t count;
  } cases[] = {
      {"array of 65536", true, 65536},
      {"array of -1", true, -1},
      {"object of 65536", false, 65536},
      {"object of -1", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("below", "x", c.count);
    if (c.array) {
      a.InitArray();
    } else {
      a.InitObject();
    }
    a.Trace().Trace().Trace();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), (Strings{"undefined", "x", "below"}));
  }
}

TEST_F(Calls, InitObjectStoresPairsValueFirst) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("o", "a", 1, "b", "two", 2).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("a").GetMember().Trace();
  a.Push("o").GetVariable().Push("b").GetMember().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"1", "two"}));
}

TEST_F(Calls, InitArrayWithoutACountIsCorrupt) {
  for (bool null_count : {false, true}) {
    SCOPED_TRACE(null_count ? "null" : "undefined");
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    if (null_count) {
      a.Push(Null());
    } else {
      a.Push(Undefined());
    }
    a.InitArray().Push("not reached").Trace();
    movie.ShowFrame();
    EXPECT_TRUE(Run(movie).empty());
    EXPECT_EQ(player().errors, (std::vector<int>{EI_CorruptSWFDataError}));
    EXPECT_EQ(player().stopping(), 1);
  }
}

// ---- Enumeration ----

TEST_F(Calls, EnumerationSkipsHiddenMembersAndNamesEachNameOnce) {
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "Enumerate" : "Enumerate2");
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("o");
    if (by_name) {
      a.Enumerate();
    } else {
      a.GetVariable().Enumerate2();
    }
    TraceEnumerated(a);
    a.Push("done").Trace();
    movie.ShowFrame();
    Load(movie);
    player().movies().MarkMovieSet();
    AsObject* o = MakeVariable("o");
    AsObject* proto = AsObject::New(&player(), false);
    // The movie's own objects, as its code would have made them: another
    // movie's would list nothing.
    SecurityContext* own = level0().script_object.security_context();
    ASSERT_NE(own, nullptr);
    o->SetSecurityContext(own);
    proto->SetSecurityContext(own);
    SetText(o, "shared", 0);
    SetText(o, "secret", kPropDontEnum);
    SetText(proto, "shared", 0);
    SetText(proto, "inherited", 0);
    SetText(proto, "hiddenToo", kPropDontEnum);
    AsValue p{reinterpret_cast<uintptr_t>(proto) | AsValue::kTagObject};
    o->SetPrototype(&p, 0);
    p.Release(player().ScriptAllocator());
    Step();
    // Names come off the stack last pushed first: the prototype's after
    // the object's own.
    EXPECT_EQ(Traces(), (Strings{"inherited", "shared", "done"}));
  }
}

TEST_F(Calls, EnumeratingNothingPushesOnlyTheMarker) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("below", "nowhere").Enumerate().Trace().Trace();
  a.Push(5).Enumerate2().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"null", "below", "null"}));
}

// ---- Calls ----

TEST_F(Calls, NegativeArgumentCountsAreCorrupt) {
  struct Case {
    const char* name;
    bool method;
    bool construct;
  } cases[] = {
      {"CallMethod", true, false},
      {"NewMethod", true, true},
      {"CallFunction", false, false},
      {"NewObject", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("o", 0).InitObject().SetVariable();
    if (c.method) {
      a.Push(-1).Push("o").GetVariable().Push("m");
      if (c.construct) {
        a.NewMethod();
      } else {
        a.CallMethod();
      }
    } else {
      a.Push(-1, "f");
      if (c.construct) {
        a.NewObject();
      } else {
        a.CallFunction();
      }
    }
    a.Push("not reached").Trace();
    movie.ShowFrame();
    EXPECT_TRUE(Run(movie).empty());
    EXPECT_EQ(player().errors, (std::vector<int>{EI_CorruptSWFDataError}));
  }
}

TEST_F(Calls, CallsOfNothingDropTheirArgumentsAndPushUndefined) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  // No object.
  a.Push("below", "arg1", "arg2", 2, Undefined(), "m").CallMethod().Trace().Trace();
  // An object without the method, and a function that does not exist.
  a.Push("o", 0).InitObject().SetVariable();
  a.Push("below", "arg", 1).Push("o").GetVariable().Push("missing").CallMethod().Trace().Trace();
  a.Push("below", "arg", 1, "missing").CallFunction().Trace().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"undefined", "below", "undefined", "below", "undefined",
                                 "below"}));
}

TEST_F(Calls, AnUndefinedMethodNameCallsTheObjectItself) {
  struct Case {
    const char* name;
    int version;
    bool null_name;
    Strings want;
  } cases[] = {
      {"SWF 7", 7, false, {"called with arg", "5"}},
      // Older code reads undefined as the empty text: the same call.
      {"SWF 6", 6, false, {"called with arg", "5"}},
      // A null name is the member "null", which the function lacks.
      {"null name", 7, true, {"undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(c.version);
    Actions& a = movie.DoAction();
    a.Push("arg", 1);
    a.DefineFunction("", {"p"}, [](Actions& b) {
      b.Push("called with ").Push("p").GetVariable().Add2().Trace();
      b.Push(5).Return();
    });
    if (c.null_name) {
      a.Push(Null());
    } else {
      a.Push(Undefined());
    }
    a.CallMethod().Trace();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), c.want);
  }
}

TEST_F(Calls, ALateTopLevelCallOnANonFunctionWaitsForTheNextFrame) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  MakeObjectWithMethod(a, "o", "m", [](Actions& b) { b.Push("in m").Trace(); });
  a.Push("before").Trace();
  // Each quality toggle moves the test clock on by 10 ms: 3100 ms.
  for (int i = 0; i < 310; ++i) a.ToggleQuality();
  a.Push(0).Push("o").GetVariable().Push("m").CallMethod().Pop();
  a.Push("after").Trace();
  movie.ShowFrame();
  movie.ShowFrame();
  Open(movie);
  Step();
  EXPECT_EQ(Traces(), (Strings{"before"}));
  EXPECT_EQ(player().scriptSuspended, 1);
  // The three operands are back: the count, the object, the name on top.
  ASSERT_EQ(player().operandStack.count(), 3);
  AsValue top = AsValue::Undefined();
  player().PeekValue(&top);
  char* name = player().ValueToString(&top);
  EXPECT_STREQ(name, "m");
  player().ScriptAllocator()->Free(name);
  top.Release(player().ScriptAllocator());
  Step();
  EXPECT_EQ(Traces(), (Strings{"in m", "after"}));
  EXPECT_TRUE(player().errors.empty());
}

TEST_F(Calls, ANestedCallAfter13SecondsStopsAllScript) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  MakeObjectWithMethod(a, "o", "m", [](Actions& b) { b.Push("in m").Trace(); });
  // valueOf runs nested, from the number conversion below.
  a.Push("o").GetVariable().Push("valueOf");
  a.DefineFunction("", {}, [](Actions& b) {
    for (int i = 0; i < 1310; ++i) b.ToggleQuality();
    b.Push(0).Push("o").GetVariable().Push("m").CallMethod().Pop();
    b.Push("not reached").Trace();
  });
  a.SetMember();
  a.Push("o").GetVariable().ToNumber().Pop();
  a.Push("not reached either").Trace();
  movie.ShowFrame();
  EXPECT_TRUE(Run(movie).empty());
  EXPECT_EQ(player().errors, (std::vector<int>{EI_ActionScriptStuckError}));
  EXPECT_EQ(player().abortScript(), 1);
}

// A call whose body runs past the frame's time is suspended inside the
// callee and resumed next frame; the caller then goes on with the
// registers it had when it made the call.
TEST_F(Calls, ACallerKeepsItsRegistersWhenTheCalleeIsSuspended) {
  struct Case {
    const char* name;
    bool v2;           // the callee has registers of its own
    bool nested;       // the caller is itself a function
    bool writes;       // the callee stores into register 0 before the long part
  } cases[] = {
      {"top level calls DefineFunction", false, false, false},
      {"top level calls DefineFunction2", true, false, false},
      {"function calls function", false, true, false},
      {"callee writes the registers it shares", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    const bool writes = c.writes;
    auto slow = [writes](Actions& b) {
      if (writes) b.Push("callee's").StoreRegister(0).Pop();
      // 13 s of the test clock: the first time check past 10 s suspends.
      for (int i = 0; i < 1300; ++i) b.ToggleQuality();
      b.Push("slow done").Trace();
    };
    if (c.v2) {
      Function2Def f;
      f.name = "slow";
      f.register_count = 4;
      a.DefineFunction2(f, slow);
    } else {
      a.DefineFunction("slow", {}, slow);
    }
    auto caller = [](Actions& b) {
      b.Push("kept").StoreRegister(0).Pop();
      b.Push(7).StoreRegister(3).Pop();
      b.Push(0, "slow").CallFunction().Pop();
      b.Push(Reg{0}).Trace();
      b.Push(Reg{3}).Trace();
    };
    if (c.nested) {
      a.DefineFunction("outer", {}, caller);
      a.Push(0, "outer").CallFunction().Pop();
    } else {
      caller(a);
    }
    movie.ShowFrame();
    movie.ShowFrame();
    Open(movie);
    Step();
    EXPECT_EQ(Traces(), Strings{});
    ASSERT_EQ(player().scriptSuspended, 1);
    Step();
    EXPECT_EQ(Traces(), (Strings{"slow done", "kept", "7"}));
    EXPECT_EQ(player().scriptSuspended, 0);
    EXPECT_TRUE(player().errors.empty());
  }
}

TEST_F(Calls, RecursionStopsAtTheMoviesLimit) {
  struct Case {
    const char* name;
    int depth;
    Strings want;
    std::vector<int> errors;
  } cases[] = {
      {"below the limit", 15, {"15"}, {}},
      {"past the limit", 25, {}, {EI_StackLimitReachedError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    movie.ScriptLimits(20, 15);
    Actions& a = movie.DoAction();
    // f(n): n < depth ? f(n + 1) : trace(n)
    a.Push("depth", c.depth).SetVariable();
    a.DefineFunction("f", {"n"}, [](Actions& b) {
      Label deeper = b.NewLabel();
      b.Push("n").GetVariable().Push("depth").GetVariable().Less2().If(deeper);
      b.Push("n").GetVariable().Trace().Push(Undefined()).Return();
      b.Bind(deeper);
      b.Push("n").GetVariable().Push(1).Add2().Push(1, "f").CallFunction().Pop();
    });
    a.Push(1, 1, "f").CallFunction().Pop();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), c.want);
    EXPECT_EQ(player().errors, c.errors);
  }
}

// ---- Scopes ----

TEST_F(Calls, DefineLocalInAFunctionLeavesTheTimelineVariableAlone) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    Restart();
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    a.Push("x", "timeline").SetVariable();
    a.DefineFunction("f", {}, [](Actions& b) {
      b.Push("x", "local").DefineLocal();
      b.Push("x").GetVariable().Trace();
    });
    a.Push(0, "f").CallFunction().Pop();
    a.Push("x").GetVariable().Trace();
    // At the top level it is a timeline variable.
    a.Push("y", "top").DefineLocal();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), (Strings{"local", "timeline"}));
    const AsValue* y = level0().script_object.GetPropertyValue("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetType(), AsValue::kTypeString);
  }
}

TEST_F(Calls, DefineLocal2DeclaresOnlyWhatIsMissing) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("x", "kept").SetVariable();
  a.Push("x").DefineLocal2();
  a.Push("x").GetVariable().Trace();
  a.DefineFunction("f", {}, [](Actions& b) {
    b.Push("a", "local").DefineLocal();
    b.Push("a").DefineLocal2();
    b.Push("a").GetVariable().Trace();
    b.Push("fresh").DefineLocal2();
    b.Push("fresh").GetVariable().Trace();
  });
  a.Push(0, "f").CallFunction().Pop();
  a.Push("fresh").GetVariable().TypeOf().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"kept", "local", "undefined", "undefined"}));
  EXPECT_EQ(level0().script_object.GetPropertyValue("fresh"), nullptr);
}

TEST_F(Calls, DeleteAnswersWhetherSomethingWent) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("nowhere").Delete2().Trace();
  a.Push("v", 1).SetVariable();
  a.Push("v").Delete2().Trace();
  a.Push("v").GetVariable().Trace();
  a.Push("o", "m", 1, 1).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("m").Delete().Trace();
  a.Push("o").GetVariable().Push("m").Delete().Trace();
  // Without an object nothing is deleted from SWF 7 on.
  a.Push("w", 2).SetVariable();
  a.Push(Undefined(), "w").Delete().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"false", "true", "undefined", "true", "false", "false"}));
}

TEST_F(Calls, WithRunsItsBodyOnlyForAnObject) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("o", "v", "from o", 1).InitObject().SetVariable();
  a.Push("v", "from the timeline").SetVariable();
  a.Push("o").GetVariable().With([](Actions& b) { b.Push("v").GetVariable().Trace(); });
  a.Push("v").GetVariable().Trace();
  a.Push(Undefined()).With([](Actions& b) { b.Push("not run").Trace(); });
  a.Push("after").Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"from o", "from the timeline", "after"}));
}

// A closure made inside a with body sees the with's object all through its
// own body, wherever it is called from and wherever its code is kept: in
// the movie's data, or in a copy of its own (a movie that asks for
// copies). Functions of SWF 5 capture no scope.
TEST_F(Calls, AClosureMadeInAWithBodyKeepsTheWithObject) {
  struct Case {
    const char* name;
    int version;
    bool copies;
    Strings want;
  } cases[] = {
      {"code in the movie", 7, false, {"from o", "from o", "from o"}},
      {"code copied", 7, true, {"from o", "from o", "from o"}},
      {"SWF 6", 6, false, {"from o", "from o", "from o"}},
      {"SWF 5", 5, false, {"timeline", "timeline", "timeline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(c.version);
    Actions& a = movie.DoAction();
    a.Push("o", "v", "from o", 1).InitObject().SetVariable();
    a.Push("v", "timeline").SetVariable();
    a.Push("o").GetVariable().With([](Actions& b) {
      b.Push("f");
      // Several actions deep, so that a range test would have dropped it.
      b.DefineFunction("", {}, [](Actions& d) {
        d.Push("w", 1).SetVariable();
        d.Push("v").GetVariable().Trace();
        d.Push("v").GetVariable().Return();
      });
      b.SetVariable();
      b.Push(0, "f").CallFunction().Pop();
    });
    a.Push(0, "f").CallFunction().Pop();
    a.Push(0, "f").CallFunction().Pop();
    movie.ShowFrame();
    Load(movie);
    if (c.copies) level0().SetMovieFlag(kMoviePreinstalledClass, true);
    player().movies().MarkMovieSet();
    Step();
    EXPECT_EQ(Traces(), c.want);
  }
}

TEST_F(Calls, ANamedFunctionInsideAFunctionIsALocalFromSwf6) {
  struct Case {
    int version;
    const char* inner_type;
  } cases[] = {{6, "undefined"}, {7, "undefined"}, {5, "function"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Restart();
    swftest::Movie movie(c.version);
    Actions& a = movie.DoAction();
    a.DefineFunction("outer", {}, [](Actions& b) {
      b.DefineFunction("inner", {}, [](Actions& d) { d.Push("inner ran").Trace(); });
      b.Push(0, "inner").CallFunction().Pop();
    });
    a.Push(0, "outer").CallFunction().Pop();
    a.Push("inner").GetVariable().TypeOf().Trace();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), (Strings{"inner ran", c.inner_type}));
  }
}

// ---- Classes ----

TEST_F(Calls, ExtendsChainsPrototypesWithAHiddenConstructor) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  DefineClass(a, "A", Nothing);
  DefineClass(a, "B", Nothing);
  a.Push("B").GetVariable().Push("A").GetVariable().Extends();
  movie.ShowFrame();
  Run(movie);
  AsObject* base = Variable("A");
  AsObject* derived = Variable("B");
  ASSERT_TRUE(base && derived);
  AsObject* prototype = Member(derived, "prototype");
  ASSERT_NE(prototype, nullptr);
  EXPECT_EQ(prototype->GetPrototype(7), Member(base, "prototype"));
  AsProperty* constructor = prototype->FindPropertyByName("__constructor__");
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(constructor->value.GetObject(), base);
  EXPECT_EQ(constructor->flags, kPropDontEnum | kPropHiddenSwf5);
  EXPECT_EQ(derived->FindPropertyByName("prototype")->flags, kPropDontEnum | kPropDontDelete);
}

TEST_F(Calls, ImplementsWithoutAConstructorObjectDropsTheInterfaces) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("below", "i1", "i2", 2, Undefined()).ImplementsOp().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"below"}));
}

TEST_F(Calls, InstanceOfFollowsPrototypesAndInterfaces) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  DefineClass(a, "A", Nothing);
  DefineClass(a, "I", Nothing);
  DefineClass(a, "J", Nothing);
  DefineClass(a, "Other", Nothing);
  // J extends I as interfaces do: J's prototype lists I; A implements J.
  a.Push("I").GetVariable().Push(1).Push("J").GetVariable().ImplementsOp();
  a.Push("J").GetVariable().Push(1).Push("A").GetVariable().ImplementsOp();
  a.Push("a", 0, "A").NewObject().SetVariable();
  for (const char* klass : {"A", "J", "I", "Other"}) {
    a.Push("a").GetVariable().Push(klass).GetVariable().InstanceOf().Trace();
  }
  a.Push(5).Push("A").GetVariable().InstanceOf().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"true", "true", "true", "false", "false"}));
}

TEST_F(Calls, InstanceOfAroundAPrototypeLoopAbortsTheScript) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  DefineClass(a, "F", Nothing);
  a.Push("o1", 0).InitObject().SetVariable();
  a.Push("o2", 0).InitObject().SetVariable();
  a.Push("o1").GetVariable().Push("__proto__").Push("o2").GetVariable().SetMember();
  a.Push("o2").GetVariable().Push("__proto__").Push("o1").GetVariable().SetMember();
  a.Push("looped").Trace();
  a.Push("o1").GetVariable().Push("F").GetVariable().InstanceOf().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"looped"}));
  EXPECT_EQ(player().abortScript(), 1);
}

// The operator itself: 257 links are followed, the 258th gives false and
// aborts the script, whether the chain loops or is merely long.
TEST_F(Calls, InstanceOfGivesUpPast257Links) {
  struct Case {
    const char* name;
    int chain;         // prototypes above the object
    bool loop;         // the last one leads back to the first
    bool want;
    int abort;
  } cases[] = {
      {"the class at link 257", 257, false, true, 0},
      {"the class at link 300", 300, false, false, 1},
      {"a loop of two", 2, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    movie.ShowFrame();
    Run(movie);
    Allocator* cells = player().ScriptAllocator();
    AsObject* object = AsObject::New(&player(), false);
    std::vector<AsObject*> chain;
    for (int i = 0; i < c.chain; ++i) chain.push_back(AsObject::New(&player(), false));
    auto value_of = [cells](AsObject* o) {
      AsValue v = AsValue::Undefined();
      v.InitObject(cells, o, nullptr);
      return v;
    };
    AsObject* below = object;
    for (AsObject* p : chain) {
      AsValue v = value_of(p);
      below->SetPrototype(&v, 0);
      v.Release(cells);
      below = p;
    }
    if (c.loop) {
      AsValue v = value_of(chain.front());
      chain.back()->SetPrototype(&v, 0);
      v.Release(cells);
    }
    // The class whose prototype is the last of the chain (or, for the
    // loop, an object outside it).
    AsObject* klass = AsObject::New(&player(), false);
    AsObject* outside = AsObject::New(&player(), false);
    AsValue p = value_of(c.loop ? outside : chain.back());
    klass->SetPropertyByName("prototype", &p, 0, 0, true);
    p.Release(cells);
    AsValue o = value_of(object);
    AsValue k = value_of(klass);
    EXPECT_EQ(player().InstanceOf(&o, &k), c.want);
    EXPECT_EQ(player().abortScript(), c.abort);
    o.Release(cells);
    k.Release(cells);
    // Cycles among the objects go with their properties.
    for (AsObject* q : chain) q->ClearProperties();
    for (AsObject* q : chain) q->Release(cells);
    for (AsObject* q : {object, klass, outside}) q->Release(cells);
  }
}

TEST_F(Calls, NewOnABytecodeClassYieldsTheNewObject) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  DefineClass(a, "C", [](Actions& b) {
    b.Push("this").GetVariable().Push("x", "made").SetMember();
    b.Push(5).Return();
  });
  a.Push("o", 0, "C").NewObject().SetVariable();
  a.Push("o").GetVariable().Push("x").GetMember().Trace();
  a.Push("o").GetVariable().TypeOf().Trace();
  a.Push("o").GetVariable().Push("C").GetVariable().InstanceOf().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"made", "object", "true"}));
}

TEST_F(Calls, ConstructorMembersOfNewObjectsFollowTheVersion) {
  struct Case {
    int version;
    bool constructor;
  } cases[] = {{6, true}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Restart();
    swftest::Movie movie(c.version);
    Actions& a = movie.DoAction();
    DefineClass(a, "C", Nothing);
    // Not "o": the class library leaves that name on _global, where the
    // store would go.
    a.Push("made", 0, "C").NewObject().SetVariable();
    movie.ShowFrame();
    Run(movie);
    AsObject* o = Variable("made");
    ASSERT_NE(o, nullptr);
    AsProperty* constructor = o->FindPropertyByName("constructor");
    if (c.constructor) {
      ASSERT_NE(constructor, nullptr);
      EXPECT_EQ(constructor->flags, kPropDontEnum | kPropHiddenSwf6Up);
      EXPECT_EQ(constructor->value.GetObject(), Variable("C"));
    } else {
      EXPECT_EQ(constructor, nullptr);
    }
    AsProperty* class_constructor = o->FindPropertyByName("__constructor__");
    ASSERT_NE(class_constructor, nullptr);
    EXPECT_EQ(class_constructor->flags, kPropDontEnum | kPropHiddenSwf5);
  }
}

TEST_F(Calls, InstanceOfPopsTheConstructorFirstAndCastOpTheObject) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  DefineClass(a, "C", Nothing);
  a.Push("o", 0, "C").NewObject().SetVariable();
  a.Push("p", 0).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("C").GetVariable().InstanceOf().Trace();
  a.Push("C").GetVariable().Push("o").GetVariable().CastOp();
  a.Push("o").GetVariable().StrictEquals().Trace();
  a.Push("C").GetVariable().Push("p").GetVariable().CastOp().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"true", "true", "null"}));
}

TEST_F(Calls, SuperReachesTheClassAboveTheOneThatHoldsTheMethod) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    Restart();
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    DefineClass(a, "A", [](Actions& b) { b.Push("A made").Trace(); });
    DefineClass(a, "B", [](Actions& b) {
      CallSuper(b);
      b.Push("B made").Trace();
    });
    DefineClass(a, "C", CallSuper);
    a.Push("B").GetVariable().Push("A").GetVariable().Extends();
    a.Push("C").GetVariable().Push("B").GetVariable().Extends();
    // X.prototype.who = function() { trace("X.who"); super.who(); }
    const char* classes[] = {"A", "B", "C"};
    for (const char* klass : classes) {
      a.Push(klass).GetVariable().Push("prototype").GetMember().Push("who");
      std::string text = std::string(klass) + ".who";
      const bool base = klass[0] == 'A';
      a.DefineFunction("", {}, [text, base](Actions& b) {
        b.Push(text).Trace();
        if (!base) b.Push(0).Push("super").GetVariable().Push("who").CallMethod().Pop();
      });
      a.SetMember();
    }
    a.Push("c", 0, "C").NewObject().SetVariable();
    a.Push(0).Push("c").GetVariable().Push("who").CallMethod().Pop();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), (Strings{"A made", "B made", "C.who", "B.who", "A.who"}));
    EXPECT_EQ(player().errors, std::vector<int>{});
  }
}

// A superclass whose "prototype" is no object leaves nothing above the
// subclass's prototype: super() still runs the superclass.
TEST_F(Calls, SuperRunsASuperclassWhosePrototypeIsNoObject) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    Restart();
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    DefineClass(a, "A", [](Actions& b) { b.Push("A made").Trace(); });
    a.Push("A").GetVariable().Push("prototype", 5).SetMember();
    DefineClass(a, "B", CallSuper);
    a.Push("B").GetVariable().Push("A").GetVariable().Extends();
    a.Push("b", 0, "B").NewObject().SetVariable();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), Strings{"A made"});
  }
}

// A clip of an exported symbol becomes an instance of the class registered
// for the symbol's name (as the version of the code's context, its movie's,
// compares names), and the class's constructor runs on it before the
// frame's own actions.
TEST_F(Calls, ClipsOfARegisteredSymbolAreInstancesOfItsClass) {
  struct Case {
    const char* name;
    int version;
    const char* export_name;
    Strings want;
  } cases[] = {
      {"the registered name", 7, "ball", {"made b", "ball", "true"}},
      {"SWF 7 tells Ball from ball", 7, "Ball", {"undefined", "false"}},
      {"SWF 6 does not", 6, "Ball", {"made b", "ball", "true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The player gives a movie's context the movie's version.
    security->SetSwfVersion(c.version);
    swftest::Movie movie(c.version);
    movie.DefineSprite(1).ShowFrame();
    Actions& a = movie.DoAction();
    DefineClass(a, "Ball", [](Actions& b) {
      b.Push("made ").Push("this").GetVariable().Push("_name").GetMember().Add2().Trace();
    });
    a.Push("Ball").GetVariable().Push("prototype").GetMember().Push("kind", "ball").SetMember();
    movie.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("b");
    Actions& b = movie.DoAction();
    b.Push("b").GetVariable().Push("kind").GetMember().Trace();
    b.Push("b").GetVariable().Push("Ball").GetVariable().InstanceOf().Trace();
    movie.ShowFrame();
    Open(movie);
    Step();
    ASSERT_EQ(Traces(), Strings{});
    CharacterEntry* symbol = level0().FindCharacter(1);
    ASSERT_NE(symbol, nullptr);
    symbol->export_name = c.export_name;
    AsObject* ball = Variable("Ball");
    ASSERT_NE(ball, nullptr);
    {
      // As the movie's own registerClass call would run.
      SecurityContextScope scope(&player());
      scope.Enter(security);
      ASSERT_TRUE(player().RegisterClassForName("ball", ball));
    }
    Step();
    EXPECT_EQ(Traces(), c.want);
  }
}

// ---- Frames of bytecode functions ----

TEST_F(Calls, PreloadedValuesFillTheRegistersInTheirOrder) {
  struct Case {
    const char* name;
    uint16_t flags;
    Strings want;  // typeof r1, r2, r3
  } cases[] = {
      {"this and _root", swftest::kPreloadThis | swftest::kPreloadRoot,
       {"object", "movieclip", "undefined"}},
      {"arguments and _root", swftest::kPreloadArguments | swftest::kPreloadRoot,
       {"object", "movieclip", "undefined"}},
      {"super and _root", swftest::kPreloadSuper | swftest::kPreloadRoot,
       {"object", "movieclip", "undefined"}},
      {"_root, _parent", swftest::kPreloadRoot | swftest::kPreloadParent,
       {"movieclip", "undefined", "undefined"}},
      {"this, _root and the suppressed arguments", swftest::kPreloadThis |
           swftest::kSuppressArguments | swftest::kPreloadRoot,
       {"object", "movieclip", "undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("o", 0).InitObject().SetVariable();
    a.Push("o").GetVariable().Push("f");
    Function2Def f;
    f.flags = c.flags;
    f.register_count = 4;
    a.DefineFunction2(f, [](Actions& b) {
      for (uint8_t r = 1; r <= 3; ++r) b.Push(Reg{r}).TypeOf().Trace();
    });
    a.SetMember();
    a.Push(0).Push("o").GetVariable().Push("f").CallMethod().Pop();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), c.want);
  }
}

TEST_F(Calls, PreloadedThisAndRootAreTheCallsObjectAndTheRoot) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.Push("o", 0).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("f");
  Function2Def f;
  f.flags = swftest::kPreloadThis | swftest::kPreloadRoot;
  a.DefineFunction2(f, [](Actions& b) {
    b.Push(Reg{1}).Push("o").GetVariable().StrictEquals().Trace();
    b.Push(Reg{2}).Push("_root").GetVariable().StrictEquals().Trace();
  });
  a.SetMember();
  a.Push(0).Push("o").GetVariable().Push("f").CallMethod().Pop();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"true", "true"}));
}

TEST_F(Calls, MissingArgumentsAreUndefinedAndExtraOnesOnlyInArguments) {
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "DefineFunction2" : "DefineFunction");
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    auto body = [](Actions& b) {
      b.Push("a").GetVariable().Trace();
      b.Push("b").GetVariable().Trace();
      b.Push("arguments").GetVariable().Push("length").GetMember().Trace();
      b.Push("arguments").GetVariable().Push(2).GetMember().Trace();
    };
    if (v2) {
      Function2Def f;
      f.name = "f";
      f.params = {{0, "a"}, {0, "b"}};
      a.DefineFunction2(f, body);
    } else {
      a.DefineFunction("f", {"a", "b"}, body);
    }
    a.Push("one", 1, "f").CallFunction().Pop();
    a.Push("three", "two", "one", 3, "f").CallFunction().Pop();
    movie.ShowFrame();
    EXPECT_EQ(Run(movie), (Strings{"one", "undefined", "1", "undefined", "one", "two", "3",
                                   "three"}));
  }
}

TEST_F(Calls, RegisterParametersAndTheTopLevelRegistersSurviveCalls) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Function2Def f;
  f.name = "f";
  f.params = {{1, "x"}, {2, "y"}};
  f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(f, [](Actions& b) {
    b.Push(Reg{1}).Push(Reg{2}).Add2().Return();
  });
  a.Push("kept").StoreRegister(0).Pop();
  a.Push(4, 3, 2, "f").CallFunction().Trace();
  a.Push(Reg{0}).Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"7", "kept"}));
}

// A call parses its function's header once and keeps it with the code. A
// name defined twice in one block gives two functions with their own
// headers; each is right on later calls, for parameters named or in
// registers, in both kinds of function, and after the function copies its
// code out of the movie's data (whose old bytes are then overwritten).
TEST_F(Calls, AKeptHeaderHoldsForEachDefinitionAndAfterTheCodeIsCopied) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Function2Def named;
  named.name = "f";
  named.params = {{0, "a"}, {0, "b"}};
  a.DefineFunction2(named, [](Actions& b) {
    b.Push("a").GetVariable().Push("b").GetVariable().Subtract().Trace();
  });
  a.Push("g", "f").GetVariable().SetVariable();
  Function2Def in_registers;
  in_registers.name = "f";
  in_registers.params = {{2, "b"}, {1, "a"}, {0, "c"}};
  in_registers.flags = swftest::kSuppressThis | swftest::kSuppressArguments;
  a.DefineFunction2(in_registers, [](Actions& b) {
    b.Push(Reg{1}, Reg{2}).Subtract().Push("c").GetVariable().Add2().Trace();
  });
  a.DefineFunction("h", {"x", "y"}, [](Actions& b) {
    b.Push("x").GetVariable().Push("y").GetVariable().Multiply().Trace();
  });
  // Two parameters in one register: the later one is what it holds.
  Function2Def shared;
  shared.name = "k";
  shared.params = {{1, "a"}, {1, "b"}};
  shared.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(shared, [](Actions& b) { b.Push(Reg{1}).Trace(); });
  auto calls = [](Actions& c) {
    for (int round = 0; round < 2; ++round) {
      c.Push(100, 3, 10, 3, "f").CallFunction().Pop();
      c.Push(3, 10, 2, "g").CallFunction().Pop();
      c.Push(3, 10, 2, "h").CallFunction().Pop();
      c.Push("second", "first", 2, "k").CallFunction().Pop();
    }
  };
  calls(a);
  movie.ShowFrame();
  calls(movie.DoAction());
  movie.ShowFrame();
  const Strings want{"93", "7", "30", "second", "93", "7", "30", "second"};
  Open(movie);
  Step();
  EXPECT_EQ(Traces(), want);
  for (const char* name : {"f", "g", "h", "k"}) {
    SCOPED_TRACE(name);
    auto* function = static_cast<AsFunctionObject*>(Variable(name));
    ASSERT_NE(function, nullptr);
    ASSERT_NE(function->header(), nullptr);
    const uint8_t* old_code = function->code();
    const int32_t length = function->code_length();
    ASSERT_GT(length, 0);
    ASSERT_TRUE(function->TakePrivateCopy());
    ASSERT_NE(function->code(), old_code);
    // The movie runs none of these bytes again.
    memset(const_cast<uint8_t*>(old_code), 0xFF, static_cast<size_t>(length));
  }
  Step();
  EXPECT_EQ(Traces(), want);
  EXPECT_TRUE(player().errors.empty());
}

TEST_F(Calls, ClosuresKeepTheScopeTheyWereMadeIn) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.DefineFunction("counter", {}, [](Actions& b) {
    b.Push("n", 0).DefineLocal();
    b.DefineFunction("", {}, [](Actions& d) {
      d.Push("n").Push("n").GetVariable().Push(1).Add2().SetVariable();
      d.Push("n").GetVariable().Return();
    });
    b.Return();
  });
  a.Push("next", 0, "counter").CallFunction().SetVariable();
  for (int i = 0; i < 3; ++i) a.Push(0, "next").CallFunction().Trace();
  a.Push("n").GetVariable().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"1", "2", "3", "undefined"}));
}

TEST_F(Calls, ArgumentsKnowTheirCalleeAndCallerAndCanBeReplaced) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.DefineFunction("f", {}, [](Actions& b) {
    b.Push("arguments").GetVariable().Push("callee").GetMember();
    b.Push("f").GetVariable().StrictEquals().Trace();
    b.Push("arguments").GetVariable().Push("caller").GetMember();
    b.Push("g").GetVariable().StrictEquals().Trace();
    // The same object every time it is read.
    b.Push("arguments").GetVariable().Push("arguments").GetVariable().StrictEquals().Trace();
    // An object stored there replaces it; any other value leaves it.
    b.Push("o", 0).InitObject().SetVariable();
    b.Push("arguments").Push("o").GetVariable().SetVariable();
    b.Push("arguments", "replaced").SetVariable();
    b.Push("arguments").GetVariable().Push("o").GetVariable().StrictEquals().Trace();
  });
  a.DefineFunction("g", {}, [](Actions& b) { b.Push(0, "f").CallFunction().Pop(); });
  a.Push(0, "g").CallFunction().Pop();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"true", "true", "true", "true"}));
}

// SharedObject bookkeeping stands in as records of what was asked.
class TrackingPlayer : public movietest::ClockPlayer {
 public:
  using ClockPlayer::ClockPlayer;
  bool DeleteTrackedMember(AsObject* object, AsName* name) override {
    deleted.push_back(name->text());
    return object->DeleteProperty(name, nullptr);
  }
  bool TrackSharedObjectChange(AsObject*, AsName* name) override {
    changed.push_back(name->text());
    return true;
  }
  void RemoveParentLink(void**, AsObject*) override { ++unlinked; }
  Strings deleted;
  Strings changed;
  int unlinked = 0;
};

TEST_F(Calls, MembersOfSharedObjectDataRecordWhatChanged) {
  auto* p = UsePlayer<TrackingPlayer>();
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  auto set = [&a](const char* member, auto value) {
    a.Push("so").GetVariable().Push(member, value).SetMember();
  };
  set("a", 1);
  set("a", 1);  // the same value: no change
  set("a", 2);
  set("s", "x");
  set("s", "x");
  set("n", Null());
  set("n", Null());
  // Members of an object linked into the SharedObject are tracked too; a
  // linked object replaced by a new one leaves the SharedObject.
  a.Push("so").GetVariable().Push("o").GetMember().Push("x", 5).SetMember();
  a.Push("so").GetVariable().Push("o", 0).InitObject().SetMember();
  a.Push("so").GetVariable().Push("a").Delete().Trace();
  movie.ShowFrame();
  Load(movie);
  p->movies().MarkMovieSet();
  // Both belong to the movie's scripts, which may then store into them.
  AsObject* data = MakeVariable("so");
  data->set_kind(AsObject::kKindSharedObjectData);
  data->SetSecurityContext(security);
  AsObject* linked = AsObject::New(p, false);
  linked->SetSecurityContext(security);
  void** links = linked->GetParentLinks();
  ASSERT_NE(links, nullptr);
  *links = data;  // a stand-in link the records above never follow
  AsValue v{reinterpret_cast<uintptr_t>(linked) | AsValue::kTagObject};
  data->SetPropertyByName("o", &v, 0, 0, true);
  Step();
  EXPECT_EQ(Traces(), (Strings{"true"}));
  EXPECT_EQ(p->changed, (Strings{"a", "a", "s", "n", "x", "o"}));
  EXPECT_EQ(p->deleted, (Strings{"a"}));
  EXPECT_EQ(p->unlinked, 1);
}

// The body of f(n), n in register 1: n < depth ? f(n + 1) : n, calling
// itself by name.
void RecurseToDepth(Actions& b) {
  Label deeper = b.NewLabel();
  b.Push(Reg{1}).Push("depth").GetVariable().Less2().If(deeper);
  b.Push(Reg{1}).Return();
  b.Bind(deeper);
  b.Push(Reg{1}).Push(1).Add2().Push(1, "f").CallFunction().Return();
}

TEST_F(Calls, CallFramesAreKeptForTheNextCallsUpToABound) {
  struct Case {
    const char* name;
    int depth;
    int kept;
  } cases[] = {
      {"one call", 1, 1},
      {"eight deep", 8, 8},
      {"forty deep", 40, ScriptFrameStack::kMaxSpareBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("depth", c.depth).SetVariable();
    Function2Def f;
    f.name = "f";
    f.params = {{1, "n"}};
    f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
    a.DefineFunction2(f, RecurseToDepth);
    // The second round runs in the frames the first one left.
    a.Push(1, 1, "f").CallFunction().Trace();
    a.Push(1, 1, "f").CallFunction().Trace();
    movie.ShowFrame();
    const std::string depth = std::to_string(c.depth);
    EXPECT_EQ(Run(movie), (Strings{depth, depth}));
    ScriptFrameStack* frames = player().display_list()->script_frames();
    EXPECT_EQ(frames->depth(), 0);
    // The class library's own calls may have left some too.
    EXPECT_GE(frames->spare_blocks(), c.kept);
    EXPECT_LE(frames->spare_blocks(), ScriptFrameStack::kMaxSpareBlocks);
  }
}

// ---- Calls without an activation object ----

// A DefineFunction2 function that never stores on its activation object is
// called without one. Each shape runs twice: as written, and with a
// DefineLocal that the body jumps over, which keeps the object; both must
// trace the same and raise the same errors, and only the shapes that
// qualify go without the object.
TEST_F(Calls, CallsWithoutAnActivationObjectMatchTheGeneralPath) {
  constexpr uint16_t kSuppressAll =
      swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  constexpr uint16_t kSuppressThisAndSuper = swftest::kSuppressThis | swftest::kSuppressSuper;
  struct Case {
    const char* name;
    uint16_t flags;
    std::vector<swftest::Param2> params;
    void (*body)(Actions&);
    bool recursive;   // called as f(1) by name, else as o.f(3, 4)
    int depth;        // how deep a recursive f goes
    bool short_way;   // whether the call goes without the object
    Strings want;     // empty: as the general path only
    std::vector<int> errors;
  } cases[] = {
      {"registers only", kSuppressAll, {{1, "a"}, {2, "b"}},
       [](Actions& b) { b.Push(Reg{1}, Reg{2}).Add2().Return(); }, false, 0, true, {"7"}, {}},
      {"reads a timeline variable", kSuppressAll, {{1, "a"}},
       [](Actions& b) { b.Push("g").GetVariable().Push(Reg{1}).Add2().Return(); }, false, 0,
       true, {"13"}, {}},
      {"reads this by name while it is suppressed", kSuppressAll, {{1, "a"}},
       [](Actions& b) { b.Push("this").GetVariable().Push("tag").GetMember().Return(); }, false,
       0, true, {}, {}},
      {"preloaded this", swftest::kPreloadThis | swftest::kSuppressArguments |
           swftest::kSuppressSuper, {{2, "a"}},
       [](Actions& b) { b.Push(Reg{1}, "tag").GetMember().Push(Reg{2}).Add2().Return(); }, false,
       0, true, {"o3"}, {}},
      {"this by name", swftest::kSuppressArguments | swftest::kSuppressSuper, {{1, "a"}},
       [](Actions& b) { b.Push("this").GetVariable().Push("tag").GetMember().Return(); }, false,
       0, false, {"o"}, {}},
      {"preloaded arguments", swftest::kPreloadArguments | kSuppressThisAndSuper, {{2, "a"}},
       [](Actions& b) {
         b.Push(Reg{1}, "length").GetMember().Push(Reg{1}, 1).GetMember().Add2().Return();
       },
       false, 0, true, {"6"}, {}},
      {"arguments by name", kSuppressThisAndSuper, {{1, "a"}},
       [](Actions& b) {
         b.Push("arguments").GetVariable().Push("length").GetMember().Return();
       },
       false, 0, false, {"2"}, {}},
      {"preloaded super, _root and _global",
       swftest::kPreloadSuper | swftest::kPreloadRoot | swftest::kPreloadGlobal |
           swftest::kSuppressThis | swftest::kSuppressArguments,
       {},
       [](Actions& b) {
         b.Push(Reg{1}).TypeOf().Push(Reg{2}).TypeOf().Add2();
         b.Push(Reg{3}, "g").GetMember().Add2().Return();
       },
       false, 0, true, {"objectmovieclipundefined"}, {}},
      {"a parameter by name", kSuppressAll, {{0, "a"}, {2, "b"}},
       [](Actions& b) { b.Push("a").GetVariable().Push(Reg{2}).Multiply().Return(); }, false, 0,
       false, {"12"}, {}},
      {"stores a timeline variable", kSuppressAll, {{1, "a"}},
       [](Actions& b) { b.Push("g", Reg{1}).SetVariable().Push("g").GetVariable().Return(); },
       false, 0, false, {"3"}, {}},
      {"defines a closure", kSuppressAll, {{1, "a"}},
       [](Actions& b) {
         Function2Def inner;
         inner.flags = kSuppressAll;
         b.DefineFunction2(inner, [](Actions& d) { d.Push("g").GetVariable().Return(); });
         b.StoreRegister(2).Pop();
         b.Push(0, Reg{2}, Undefined()).CallMethod().Push(Reg{1}).Add2().Return();
       },
       false, 0, false, {"13"}, {}},
      {"recursion below the limit", kSuppressAll, {{1, "n"}}, nullptr, true, 15, true, {"15"},
       {}},
      {"recursion at the limit", kSuppressAll, {{1, "n"}}, nullptr, true, 19, true, {}, {}},
      {"recursion one past the limit", kSuppressAll, {{1, "n"}}, nullptr, true, 20, true, {},
       {}},
      {"recursion past the limit", kSuppressAll, {{1, "n"}}, nullptr, true, 25, true, {},
       {EI_StackLimitReachedError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings general_traces;
    std::vector<int> general_errors;
    for (bool general : {true, false}) {
      SCOPED_TRACE(general ? "general path" : "as written");
      Restart();
      swftest::Movie movie(7);
      movie.ScriptLimits(20, 15);
      Actions& a = movie.DoAction();
      a.Push("g", 10).SetVariable().Push("depth", c.depth).SetVariable();
      a.Push("o", "tag", "o", 1).InitObject().SetVariable();
      Function2Def f;
      f.name = "f";
      f.flags = c.flags;
      f.params = c.params;
      f.register_count = 4;
      void (*body)(Actions&) = c.body ? c.body : RecurseToDepth;
      a.DefineFunction2(f, [body, general](Actions& b) {
        body(b);
        if (!general) return;
        Label skip = b.NewLabel();
        b.Jump(skip).Push("unused").DefineLocal().Bind(skip);
      });
      if (c.recursive) {
        a.Push(1, 1, "f").CallFunction().Trace();
      } else {
        a.Push("o").GetVariable().Push("f").Push("f").GetVariable().SetMember();
        a.Push(4, 3, 2).Push("o").GetVariable().Push("f").CallMethod().Trace();
      }
      movie.ShowFrame();
      const Strings traces = Run(movie);
      auto* function = static_cast<AsFunctionObject*>(Variable("f"));
      ASSERT_NE(function, nullptr);
      const bool short_way =
          function->activation_use() == AsFunctionObject::kActivationNotNeeded;
      EXPECT_EQ(short_way, !general && c.short_way);
      if (general) {
        general_traces = traces;
        general_errors = player().errors;
        continue;
      }
      EXPECT_EQ(traces, general_traces);
      EXPECT_EQ(player().errors, general_errors);
      if (!c.want.empty()) {
        EXPECT_EQ(traces, c.want);
      }
      if (!c.errors.empty()) {
        EXPECT_EQ(player().errors, c.errors);
      }
    }
  }
}

TEST_F(Calls, AJumpIntoARecordKeepsTheActivationObject) {
  // The body jumps into its last Push, whose integer's bytes run as
  // DefineLocal and Return: the local it defines stays inside the call.
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Function2Def f;
  f.name = "f";
  f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(f, [](Actions& b) {
    // The Push record: opcode, length (2 bytes), type, then 3C 3E 00 00.
    constexpr int32_t kDefineLocalThenReturn = 0x3E3C;
    b.Push("loc", 5).JumpOffset(4).Push(kDefineLocalThenReturn);
  });
  a.Push(0, "f").CallFunction().Pop();
  a.Push("loc").GetVariable().Trace();
  movie.ShowFrame();
  EXPECT_EQ(Run(movie), (Strings{"undefined"}));
  auto* function = static_cast<AsFunctionObject*>(Variable("f"));
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->activation_use(), AsFunctionObject::kActivationNeeded);
}


// ---- Calls run from the calling loop ----

// What a movie did: each step's traces, the errors and the flags the run
// left.
struct CallOutcome {
  std::vector<Strings> traces;
  std::vector<int> errors;
  int abort_script = 0;
  std::vector<int> suspended;
  int deepest = 0;  // the timeline variable of that name
};

constexpr uint16_t kNoObjects =
    swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;

// A DefineFunction2 function of register parameters r1, r2, ... with four
// registers and this, arguments and super suppressed.
Function2Def RegisterFunction(const char* name, int params) {
  Function2Def f;
  f.name = name;
  f.register_count = 4;
  f.flags = kNoObjects;
  for (int i = 1; i <= params; ++i) f.params.push_back({static_cast<uint8_t>(i), "p"});
  return f;
}

// Registers 0-3 and registers of their own stay each code's: a
// DefineFunction body shares the run's registers, and its caller gets its
// own back when it returns.
void RegistersMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("own", 1), [](Actions& b) {
    for (uint8_t r = 1; r <= 3; ++r) b.Push("own").StoreRegister(r).Pop();
    b.Push(Reg{1}).Return();
  });
  a.DefineFunction("shared", {}, [](Actions& b) {
    b.Push(Reg{0}).Trace();
    for (uint8_t r = 0; r <= 3; ++r) b.Push("shared").StoreRegister(r).Pop();
  });
  a.DefineFunction2(RegisterFunction("g", 1), [](Actions& b) {
    b.Push("g2").StoreRegister(2).Pop();
    b.Push(Reg{1}, 1, "own").CallFunction().Trace();
    b.Push(0, "shared").CallFunction().Pop();
    for (uint8_t r = 1; r <= 3; ++r) b.Push(Reg{r}).Trace();
    b.Push(Reg{1}).Return();
  });
  for (uint8_t r = 0; r <= 3; ++r) a.Push("t" + std::to_string(r)).StoreRegister(r).Pop();
  a.Push(5, 1, "g").CallFunction().Trace();
  a.Push(0, "shared").CallFunction().Pop();
  for (uint8_t r = 0; r <= 3; ++r) a.Push(Reg{r}).Trace();
  movie.ShowFrame();
}

// Throws from a callee reach the caller's catch, pass callers without one,
// and an uncaught one ends only its block; a Return inside try runs the
// finally block first.
void ThrowsMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("thrower", 1), [](Actions& b) {
    Label fine = b.NewLabel();
    b.Push(Reg{1}, 2).Greater().Not().If(fine);
    b.Push("boom").Throw();
    b.Bind(fine);
    b.Push(Reg{1}).Return();
  });
  a.DefineFunction2(RegisterFunction("middle", 1), [](Actions& b) {
    b.Push(Reg{1}, 1, "thrower").CallFunction().Trace();
    b.Push("middle after").Trace();
  });
  a.DefineFunction2(RegisterFunction("fin", 0), [](Actions& b) {
    b.TryFinally([](Actions& t) { t.Push("returned").Return(); },
                 [](Actions& f) { f.Push("finally").Trace(); });
  });
  a.TryCatch(
      "e",
      [](Actions& t) {
        t.Push(1, 1, "middle").CallFunction().Pop();
        t.Push(3, 1, "middle").CallFunction().Pop();
        t.Push("not reached").Trace();
      },
      [](Actions& c) { c.Push("caught ").Push("e").GetVariable().Add2().Trace(); });
  a.Push(0, "fin").CallFunction().Trace();
  a.Push(7, 1, "middle").CallFunction().Pop();
  a.Push("not reached either").Trace();
  movie.ShowFrame();
  movie.DoAction().Push("next frame").Trace();
  movie.ShowFrame();
}

// A callee calls natives that run script: sort with a compare function and
// a number conversion through valueOf, each calling further functions.
void NativesMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("less", 2), [](Actions& b) {
    b.Push(Reg{1}, Reg{2}).Subtract().Return();
  });
  a.DefineFunction2(RegisterFunction("inc", 1), [](Actions& b) {
    b.Push(Reg{1}).Increment().Return();
  });
  a.Push("o", 0).InitObject().SetVariable();
  a.Push("o").GetVariable().Push("valueOf");
  Function2Def value_of = RegisterFunction("", 0);
  a.DefineFunction2(value_of, [](Actions& b) { b.Push(40, 1, "inc").CallFunction().Return(); });
  a.SetMember();
  a.DefineFunction2(RegisterFunction("sorter", 0), [](Actions& b) {
    b.Push(2, 1, 3, 3).InitArray().StoreRegister(1).Pop();
    b.Push("less").GetVariable().Push(1, Reg{1}, "sort").CallMethod().Pop();
    b.Push(Reg{1}).Trace();
    b.Push("o").GetVariable().ToNumber().Push(1).Add2().Return();
  });
  a.Push(0, "sorter").CallFunction().Trace();
  movie.ShowFrame();
}

// new on a function of registers: this preloaded, the constructor's
// result dropped, the object made is the value.
void ConstructMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  Function2Def point;
  point.name = "Point";
  point.register_count = 3;
  point.flags = swftest::kPreloadThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  point.params = {{2, "x"}};
  a.DefineFunction2(point, [](Actions& b) {
    b.Push(Reg{1}, "x", Reg{2}).SetMember();
    b.Push("dropped").Return();
  });
  a.DefineFunction2(RegisterFunction("make", 1), [](Actions& b) {
    b.Push(Reg{1}, 1, "Point").NewObject().Push("x").GetMember().Return();
  });
  a.Push(7, 1, "make").CallFunction().Trace();
  movie.ShowFrame();
}

// f(n) records how deep it went and calls f(n + 1) until the movie's
// recursion limit stops it; the next frame tells the depth.
void RecursionMovie(swftest::Movie& movie, uint16_t limit) {
  movie.ScriptLimits(limit, 15);
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("f", 1), [](Actions& b) {
    b.Push("deepest", Reg{1}).SetVariable();
    b.Push(Reg{1}).Push(1).Add2().Push(1, "f").CallFunction().Return();
  });
  a.Push(1, 1, "f").CallFunction().Pop();
  a.Push("not reached").Trace();
  movie.ShowFrame();
  movie.DoAction().Push("deepest").GetVariable().Trace();
  movie.ShowFrame();
}

// sum(n) = n + sum(n - 1), deeper than calls run nested.
void DeepSumMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("sum", 1), [](Actions& b) {
    Label more = b.NewLabel();
    b.Push(Reg{1}, 0).Equals2().Not().If(more);
    b.Push(0).Return();
    b.Bind(more);
    b.Push(Reg{1}).Push(Reg{1}).Decrement().Push(1, "sum").CallFunction().Add2().Return();
  });
  a.Push(60, 1, "sum").CallFunction().Trace();
  movie.ShowFrame();
}

// A callee two calls deep runs past the frame's time: the run suspends in
// it and goes on next frame, through both callers.
void SuspendedMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction2(RegisterFunction("slow", 1), [](Actions& b) {
    b.Push("slow's").StoreRegister(2).Pop();
    for (int i = 0; i < 1300; ++i) b.ToggleQuality();
    b.Push(Reg{1}, Reg{2}).Add2().Return();
  });
  a.DefineFunction2(RegisterFunction("outer", 1), [](Actions& b) {
    b.Push("outer's").StoreRegister(2).Pop();
    b.Push(Reg{1}, 1, "slow").CallFunction().Push(Reg{2}).Add2().Return();
  });
  a.Push("kept").StoreRegister(1).Pop();
  a.Push("x", 1, "outer").CallFunction().Trace();
  a.Push(Reg{1}).Trace();
  movie.ShowFrame();
  movie.ShowFrame();
}

// A function of registers of its own calls one that shares the run's
// registers, writes them and runs past the frame's time: after the
// suspension each code still has its own registers.
void SuspendedSharingMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  a.DefineFunction("sharing", {}, [](Actions& b) {
    b.Push(Reg{0}).Trace();
    b.Push("sharing's").StoreRegister(0).Pop();
    for (int i = 0; i < 1300; ++i) b.ToggleQuality();
    b.Push(Reg{0}).Trace();
  });
  a.DefineFunction2(RegisterFunction("own", 1), [](Actions& b) {
    b.Push("own's").StoreRegister(2).Pop();
    b.Push(0, "sharing").CallFunction().Pop();
    b.Push(Reg{1}, Reg{2}).Add2().Return();
  });
  a.Push("top's").StoreRegister(0).Pop();
  a.Push("x", 1, "own").CallFunction().Trace();
  a.Push(Reg{0}).Trace();
  a.Push(0, "sharing").CallFunction().Pop();
  a.Push(Reg{0}).Trace();
  movie.ShowFrame();
  movie.ShowFrame();
  movie.ShowFrame();
}

// A function of a duplicated clip's timeline removes the clip: the call's
// block loses its data there and ends, and the caller goes on with
// undefined.
void RemovingMovie(swftest::Movie& movie) {
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.DoAction().DefineFunction2(RegisterFunction("kill", 0), [](Actions& b) {
    b.Push("in kill").Trace();
    b.Push("_root.d").RemoveSprite();
    b.Push("after removal").Trace();
    b.Push("returned").Return();
  });
  sprite.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("c");
  movie.DoAction().Push("c", "d", 16385).CloneSprite();
  movie.ShowFrame();
  Actions& a = movie.DoAction();
  a.Push(0).Push("d").GetVariable().Push("kill").CallMethod().Trace();
  a.Push("back").Trace();
  movie.ShowFrame();
}

// Calls that need more than registers: arguments, this and super on the
// activation object, a DefineFunction callee with a named parameter, a
// with block in the body, and a function defined inside that reads its
// definer's local after the definer returned it; a throw passes through
// such a call to the caller's catch.
void ActivationMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  Function2Def open;
  open.name = "count";
  open.register_count = 2;
  open.params = {{0, "x"}, {1, "y"}};
  a.DefineFunction2(open, [](Actions& b) {
    b.Push("arguments").GetVariable().Push("length").GetMember().Trace();
    b.Push("x").GetVariable().Push(Reg{1}).Add2().Trace();
    b.Push("this").GetVariable().Push("tag").GetMember().Trace();
    b.Push("x").GetVariable().Return();
  });
  a.Push("t", "tag", "the tag", "count").Push("count").GetVariable().Push(2).InitObject();
  a.SetVariable();
  a.Push(2, 1, 2).Push("t").GetVariable().Push("count").CallMethod().Trace();
  a.DefineFunction("plain", {"v"}, [](Actions& b) {
    b.Push("v").GetVariable().Push(" plain").Add2().Return();
  });
  a.Push("w", 0).InitObject().SetVariable();
  a.Push("w").GetVariable().Push("inside", "in with").SetMember();
  a.DefineFunction2(RegisterFunction("withs", 1), [](Actions& b) {
    b.Push("w").GetVariable();
    b.With([](Actions& c) { c.Push("inside").GetVariable().Trace(); });
    b.Push(Reg{1}, 1, "plain").CallFunction().Return();
  });
  a.Push("v", 1, "withs").CallFunction().Trace();
  Function2Def maker = RegisterFunction("maker", 1);
  maker.flags = 0;
  a.DefineFunction2(maker, [](Actions& b) {
    b.Push("k", Reg{1}).DefineLocal();
    b.DefineFunction("inner", {}, [](Actions& c) {
      c.Push("k").GetVariable().Push(1).Add2().Return();
    });
    b.Push("inner").GetVariable().Return();
  });
  a.Push(0).Push(41, 1, "maker").CallFunction().Push(Undefined()).CallMethod().Trace();
  DefineClass(a, "Base", Nothing);
  a.Push("Base").GetVariable().Push("prototype").GetMember().Push("m");
  a.DefineFunction("", {}, [](Actions& b) { b.Push("base m").Return(); });
  a.SetMember();
  DefineClass(a, "Derived", Nothing);
  a.Push("Derived").GetVariable().Push("prototype", 0, "Base").NewObject().SetMember();
  a.Push("Derived").GetVariable().Push("prototype").GetMember().Push("m");
  a.DefineFunction("", {}, [](Actions& b) {
    b.Push(0).Push("super").GetVariable().Push("m").CallMethod().Push(" derived").Add2().Return();
  });
  a.SetMember();
  a.Push("d", 0, "Derived").NewObject().SetVariable();
  a.Push(0).Push("d").GetVariable().Push("m").CallMethod().Trace();
  a.DefineFunction("throws", {"e"}, [](Actions& b) { b.Push("e").GetVariable().Throw(); });
  a.TryCatch(
      "e",
      [](Actions& t) {
        t.Push("thrown", 1, "throws").CallFunction().Pop();
        t.Push("not reached").Trace();
      },
      [](Actions& c) { c.Push("caught ").Push("e").GetVariable().Add2().Trace(); });
  movie.ShowFrame();
}

// A value of every kind comes back from a call: numbers inline and boxed,
// strings, booleans, null, undefined, an object, a clip, a function, a body
// without Return, a Return that a finally block replaces, and one that
// passes a finally block, and a call that ends in a throw caught by its
// caller.
void ReturnKindsMovie(swftest::Movie& movie) {
  Actions& a = movie.DoAction();
  const std::vector<std::pair<const char*, std::function<void(Actions&)>>> bodies = {
      {"int", [](Actions& b) { b.Push(Reg{1}).Return(); }},
      {"boxed", [](Actions& b) { b.Push(268435455).Increment().Return(); }},
      {"number", [](Actions& b) { b.Push(2.5).Return(); }},
      {"string", [](Actions& b) { b.Push("text").Return(); }},
      {"boolean", [](Actions& b) { b.Push(true).Return(); }},
      {"null", [](Actions& b) { b.Push(Null{}).Return(); }},
      {"undefined", [](Actions& b) { b.Push(Undefined{}).Return(); }},
      {"object", [](Actions& b) { b.Push("k", Reg{1}, 1).InitObject().Return(); }},
      {"clip", [](Actions& b) { b.Push("_root").GetVariable().Return(); }},
      {"function", [](Actions& b) { b.Push("int").GetVariable().Return(); }},
      {"none", [](Actions& b) { b.Push(Reg{1}).StoreRegister(2).Pop(); }},
      {"replaced",
       [](Actions& b) {
         b.TryFinally([](Actions& t) { t.Push("from try").Return(); },
                      [](Actions& f) { f.Push("from finally").Return(); });
       }},
      {"passing",
       [](Actions& b) {
         b.TryFinally([](Actions& t) { t.Push(Reg{1}).Return(); },
                      [](Actions& f) { f.Push("finally ran").Trace(); });
       }},
  };
  for (const auto& body : bodies) a.DefineFunction2(RegisterFunction(body.first, 1), body.second);
  for (const auto& body : bodies) {
    a.Push(7, 1, body.first).CallFunction().StoreRegister(1).TypeOf();
    a.Push(" ").Add2().Push(Reg{1}).Add2().Trace();
  }
  a.Push(0, "int").CallFunction().Push("k").GetMember().Trace();
  a.Push(5, 1, "object").CallFunction().Push("k").GetMember().Trace();
  // A function defined in a with block reads the with object's member
  // through the chain it captured, on every call.
  a.Push("holder", "k", "from with", 1).InitObject().SetVariable();
  a.Push("holder").GetVariable();
  a.With([](Actions& w) {
    w.DefineFunction2(RegisterFunction("inwith", 1), [](Actions& b) {
      b.Push("k").GetVariable().Push(Reg{1}).Add2().Return();
    });
  });
  a.Push(" 1", 1, "inwith").CallFunction().Trace();
  a.Push(" 2", 1, "inwith").CallFunction().Trace();
  a.DefineFunction2(RegisterFunction("throws", 1), [](Actions& b) { b.Push(Reg{1}).Throw(); });
  a.TryCatch(
      "e",
      [](Actions& t) {
        t.Push("thrown", 1, "throws").CallFunction().Trace();
        t.Push("not reached").Trace();
      },
      [](Actions& c) { c.Push("e").GetVariable().Push(" caught").Add2().Trace(); });
  movie.ShowFrame();
}

// How a movie's calls run: each nested in its caller's loop, entered
// quickly where it can be (RunCallBody); nested but always through the
// callee's queue; or every one through the main loop.
enum class CallRoute { kQuick, kNestedQueue, kMainLoop };

void Route(ScriptMachine& m, CallRoute route) {
  m.nestedCallLimit = route == CallRoute::kMainLoop ? 0 : ScriptMachine::kMaxNestedCalls;
  m.quickCalls = route == CallRoute::kQuick;
}

// Each movie runs with calls nested in their callers' loops (quickly
// entered, and through the callee's queue) and with every call through the
// main loop: all three must trace the same, raise the same errors and
// leave the same flags; the first two must have nested and only the first
// entered calls quickly.
TEST_F(Calls, CallsRunFromTheCallingLoopMatchTheMainLoop) {
  struct Case {
    const char* name;
    void (*build)(swftest::Movie&);
    std::vector<Strings> want;  // each step's traces
    int deepest;
  } cases[] = {
      {"registers", RegistersMovie,
       {{"own", "t0", "5", "g2", "undefined", "5", "t0", "t0", "t1", "t2", "t3"}}, 0},
      {"throws", ThrowsMovie,
       {{"1", "middle after", "caught boom", "finally", "returned"}, {"next frame"}}, 0},
      {"natives running script", NativesMovie, {{"1,2,3", "42"}}, 0},
      {"constructor", ConstructMovie, {{"7"}}, 0},
      {"activation objects, with, inner functions", ActivationMovie,
       {{"2", "3", "the tag", "1", "in with", "v plain", "42", "base m derived",
         "caught thrown"}},
       0},
      // The level's frame is the first of the limit's frames.
      {"recursion limit 20", [](swftest::Movie& m) { RecursionMovie(m, 20); }, {{}, {}}, 19},
      {"recursion limit 60", [](swftest::Movie& m) { RecursionMovie(m, 60); }, {{}, {}}, 59},
      {"deeper than nested calls go", DeepSumMovie, {{"1830"}}, 0},
      {"suspended two calls deep", SuspendedMovie, {{}, {"xslow'souter's", "kept"}}, 0},
      {"a callee removes its clip", RemovingMovie, {{}, {"in kill", "undefined", "back"}}, 0},
      {"suspended sharing the run's registers", SuspendedSharingMovie,
       {{"top's"}, {"sharing's", "xown's", "top's", "top's"}, {"sharing's", "top's"}}, 0},
      {"results of every kind", ReturnKindsMovie,
       {{"number 7", "number 268435456", "number 2.5", "string text", "boolean true",
         "null null", "undefined undefined", "object [object Object]", "movieclip _level0",
         "function [type Function]", "undefined undefined", "string from finally",
         "finally ran", "number 7", "undefined", "5", "from with 1", "from with 2",
         "thrown caught"}},
       0},
  };
  const CallRoute routes[] = {CallRoute::kMainLoop, CallRoute::kQuick, CallRoute::kNestedQueue};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallOutcome outcomes[3];
    for (int r = 0; r < 3; ++r) {
      const CallRoute route = routes[r];
      const bool nested = route != CallRoute::kMainLoop;
      SCOPED_TRACE(r);
      Restart();
      Route(player(), route);
      swftest::Movie movie(7);
      c.build(movie);
      Open(movie);
      CallOutcome& o = outcomes[r];
      for (size_t step = 0; step < c.want.size(); ++step) {
        Step();
        o.traces.push_back(Traces());
        o.suspended.push_back(player().scriptSuspended);
      }
      o.errors = player().errors;
      o.abort_script = player().abortScript();
      if (const AsValue* v = level0().script_object.GetPropertyValue("deepest")) {
        o.deepest = v->GetInt();
      }
      if (nested) {
        EXPECT_GT(player().nestedCallCount, 0u);
      } else {
        EXPECT_EQ(player().nestedCallCount, 0u);
      }
      if (route == CallRoute::kQuick) {
        EXPECT_GT(player().quickCallCount, 0u);
      } else {
        EXPECT_EQ(player().quickCallCount, 0u);
      }
    }
    for (int r = 1; r < 3; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(outcomes[r].traces, outcomes[0].traces);
      EXPECT_EQ(outcomes[r].errors, outcomes[0].errors);
      EXPECT_EQ(outcomes[r].abort_script, outcomes[0].abort_script);
      EXPECT_EQ(outcomes[r].suspended, outcomes[0].suspended);
      EXPECT_EQ(outcomes[r].deepest, outcomes[0].deepest);
    }
    EXPECT_EQ(outcomes[1].traces, c.want);
    EXPECT_EQ(outcomes[1].deepest, c.deepest);
    // Only the recursion runs into an error: the limit.
    EXPECT_EQ(outcomes[1].errors,
              c.deepest ? std::vector<int>{EI_StackLimitReachedError} : std::vector<int>{});
  }
}


// Calls whose Return falls on every place of the slice of actions between
// time checks, with no action, one or two in front of it: every route
// counts the same actions (the same part of the slice is left after the
// loop) and the callers get the same sums. A route that ended a body
// without counting its Return, or passed the slice's end there, would leave
// another figure.
TEST_F(Calls, ReturnsOnEveryPlaceOfTheSliceCountAsInTheMainLoop) {
  for (int padding = 0; padding < 3; ++padding) {
    SCOPED_TRACE(padding);
    const CallRoute routes[] = {CallRoute::kMainLoop, CallRoute::kQuick,
                                CallRoute::kNestedQueue};
    int slice[3];
    Strings traces[3];
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      Restart();
      Route(player(), routes[r]);
      swftest::Movie movie(7);
      Actions& a = movie.DoAction();
      a.DefineFunction2(RegisterFunction("sum", 2), [padding](Actions& b) {
        for (int i = 0; i < padding; ++i) b.Push(Reg{1}).Pop();
        b.Push(Reg{1}, Reg{2}).Add2().Return();
      });
      a.Push(0).StoreRegister(2).Pop();
      a.CountedLoop(1, 600, [](Actions& b) {
        b.Push(Reg{1}, Reg{2}, 2, "sum").CallFunction().StoreRegister(2).Pop();
      });
      a.Push(Reg{2}).Trace();
      movie.ShowFrame();
      Open(movie);
      Step();
      traces[r] = Traces();
      slice[r] = player().actionSlice;
      EXPECT_EQ(player().quickCallCount > 0, routes[r] == CallRoute::kQuick);
    }
    EXPECT_EQ(traces[0], Strings{"179700"});
    for (int r = 1; r < 3; ++r) {
      EXPECT_EQ(traces[r], traces[0]) << r;
      EXPECT_EQ(slice[r], slice[0]) << r;
    }
  }
}

// A function of another movie's context runs under that context, called
// from the calling loop as through the main loop, and its caller's context
// is back when it returns.
TEST_F(Calls, ACallOfAnotherContextRunsUnderItAndReturnsToTheCallers) {
  SecurityDomain elsewhere{0};
  elsewhere.sandbox_type = kSandboxRemote;
  std::vector<Strings> traces[3];
  const CallRoute routes[] = {CallRoute::kMainLoop, CallRoute::kQuick, CallRoute::kNestedQueue};
  for (int nested = 0; nested < 3; ++nested) {
    SCOPED_TRACE(nested);
    Restart();
    Route(player(), routes[nested]);
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.Push("_global").GetVariable().Push("who", "mine").SetMember();
    a.DefineFunction2(RegisterFunction("theirs", 1), [](Actions& b) {
      b.Push("_global").GetVariable().Push("who").GetMember().Trace();
      b.Push(Reg{1}).Increment().Return();
    });
    a.DefineFunction2(RegisterFunction("mine", 1), [](Actions& b) {
      b.Push(Reg{1}, 1, "theirs").CallFunction().Trace();
      b.Push("_global").GetVariable().Push("who").GetMember().Trace();
    });
    movie.ShowFrame();
    Actions& c = movie.DoAction();
    c.Push(1, 1, "mine").CallFunction().Pop();
    c.Push("_global").GetVariable().Push("who").GetMember().Trace();
    movie.ShowFrame();
    Open(movie);
    Step();
    AsObject* theirs = Variable("theirs");
    ASSERT_NE(theirs, nullptr);
    SecurityContext* stranger = new SecurityContext(&elsewhere, &elsewhere, 7);
    theirs->SetSecurityContext(stranger);
    SecurityContext::Release(stranger);
    const uint32_t quick_before = player().quickCallCount;
    Step();
    traces[nested] = {Traces()};
    EXPECT_TRUE(player().errors.empty());
    EXPECT_EQ(player().nestedCallCount > 0, nested != 0);
    // Only mine is entered quickly: theirs needs the switch of context.
    EXPECT_EQ(player().quickCallCount - quick_before, nested == 1 ? 1u : 0u);
  }
  EXPECT_EQ(traces[1], traces[0]);
  EXPECT_EQ(traces[2], traces[0]);
  EXPECT_EQ(traces[1], std::vector<Strings>{(Strings{"undefined", "2", "mine", "mine"})});
}

}  // namespace
