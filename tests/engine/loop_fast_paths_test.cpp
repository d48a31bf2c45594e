// The interpreter's loops run member reads and writes of plain objects and
// register arithmetic without the general routines; these movies run the
// same loops where those shortcuts must give way (accessors, watches,
// prototypes, __resolve, clips, letter case by version, numbers leaving the
// integer range, strings) and check what the scripts see. Their names are
// pushed inline, or from a constant pool as compilers write them: decoded
// as the entry's string where the pool in effect is the one the code took
// its entries from, and the general way where another one is.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/first_frame.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::PlayFirstFrame;
using swftest::Actions;
using swftest::Const;
using swftest::Label;
using swftest::Reg;
using Strings = std::vector<std::string>;

// for (r1 = 0; r1 < rounds; ++r1) body; inside a try block when asked
// (the loop then looks at its state before every action, so nothing runs
// fused).
template <typename F>
void CountedLoop(Actions& a, int rounds, bool in_try, F body) {
  auto loop_code = [rounds, body](Actions& b) { b.CountedLoop(1, rounds, body); };
  if (in_try) {
    a.TryFinally(loop_code, [](Actions&) {});
  } else {
    loop_code(a);
  }
}

// How the loop body o[name] += r1 is written: one Push of o, name, o,
// name; the second pair pushed apart and read at once; or the name of the
// read pushed alone.
enum class Body { kOnePush, kPairPushedApart, kNameAlone };

void Script(Actions& a, const std::string& text) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, text, &error)) << error;
}

// Where the loop's name comes from: inline; entry 1 of the pool in effect;
// or entry 1 of a pool other than the one the block's first constant came
// from (the loop's Pushes then run the general way).
enum class Name { kInline, kPool, kOtherPool };

// setup (a script that leaves the object in o); r2 = o; rounds of
// r2[name] += r1 with the name a pushed constant; then the script after.
Strings PlayMemberLoop(int version, const std::string& setup, const char* name, int rounds,
                       const std::string& after, Body body, bool in_try,
                       Name from = Name::kInline) {
  swftest::Movie movie(version);
  Actions& a = movie.DoAction();
  if (from != Name::kInline) {
    a.ConstantPool({"o", name});
    if (from == Name::kOtherPool) {
      // The block's code takes its entries from this pool first.
      a.Push(Const{0}).Pop();
      a.ConstantPool({"o", name, "another pool"});
    }
  }
  Script(a, setup);
  a.Push("o").GetVariable().StoreRegister(2).Pop();
  const swftest::PushValue n =
      from == Name::kInline ? swftest::PushValue(name) : swftest::PushValue(Const{1});
  CountedLoop(a, rounds, in_try, [n, body](Actions& b) {
    switch (body) {
      case Body::kOnePush:
        b.Push(Reg{2}, n, Reg{2}, n);
        break;
      case Body::kPairPushedApart:
        b.Push(Reg{2}, n).Push(Reg{2}, n);
        break;
      case Body::kNameAlone:
        b.Push(Reg{2}, n, Reg{2}).Push(n);
        break;
    }
    b.GetMember().Push(Reg{1}).Add2().SetMember();
  });
  Script(a, after);
  return PlayFirstFrame(&movie, &a);
}

struct MemberCase {
  const char* label;
  int version;
  const char* setup;
  const char* name;
  int rounds;
  const char* after;
  Strings traces;
};

TEST(LoopFastPaths, MemberReadsAndWritesGiveWayWhereScriptOrRulesDecide) {
  const MemberCase cases[] = {
      {"integers", 7, "o = {x: 0};", "x", 5, "trace(o.x);", {"10"}},
      {"past the inline integers", 7, "o = {x: 268435450};", "x", 10, "trace(o.x);",
       {"268435495"}},
      {"a negative number back into the integers", 7, "o = {x: -10};", "x", 10,
       "trace(o.x); trace(o.x === 35);", {"35", "true"}},
      {"a fraction", 7, "o = {x: 0.25};", "x", 4, "trace(o.x);", {"6.25"}},
      {"a string", 7, "o = {x: \"a\"};", "x", 4, "trace(o.x);", {"a0123"}},
      {"a string in the middle", 7, "o = {x: 1};", "x", 1,
       "o.x = o.x + \"b\"; trace(o.x);", {"1b"}},
      {"getter and setter", 7,
       "o = {v: 0, reads: 0}; o.addProperty(\"x\", function () { o.reads = o.reads + 1; "
       "return o.v; }, function (n) { o.v = n * 2; });",
       "x", 4, "trace(o.v); trace(o.reads);", {"22", "4"}},
      {"a watch", 7,
       "o = {x: 0, calls: 0}; o.watch(\"x\", function (p, old, v) { o.calls = o.calls + 1; "
       "return v + 100; });",
       "x", 3, "trace(o.x); trace(o.calls);", {"303", "3"}},
      {"the prototype's member", 7,
       "P = function () {}; P.prototype.x = 5; o = new P();", "x", 3,
       "trace(o.x); trace(P.prototype.x);", {"8", "5"}},
      {"__resolve", 7,
       "o = {}; o.__resolve = function (n) { return 10; };", "x", 3, "trace(o.x);", {"13"}},
      {"a clip's property", 7, "o = _root;", "_x", 3, "trace(_root._x);", {"3"}},
      {"a clip's variable", 7, "o = _root; x = 1;", "x", 4, "trace(x);", {"7"}},
      {"other case, SWF 6", 6, "o = {x: 1};", "X", 3, "trace(o.x);", {"4"}},
      {"other case, SWF 7", 7, "o = {x: 1};", "X", 3, "trace(o.x); trace(o.X);",
       {"1", "NaN"}},
      {"an array's length", 7, "o = [];", "length", 4, "trace(o.length);", {"6"}},
      {"a read-only member", 7, "o = {x: 5}; ASSetPropFlags(o, \"x\", 4);", "x", 3,
       "trace(o.x);", {"5"}},
  };
  for (const MemberCase& c : cases) {
    for (Body body : {Body::kOnePush, Body::kPairPushedApart, Body::kNameAlone}) {
      for (bool in_try : {false, true}) {
        for (Name from : {Name::kInline, Name::kPool, Name::kOtherPool}) {
          EXPECT_EQ(
              PlayMemberLoop(c.version, c.setup, c.name, c.rounds, c.after, body, in_try, from),
              c.traces)
              << c.label << ", body " << static_cast<int>(body)
              << (in_try ? ", in a try block" : "") << ", name " << static_cast<int>(from);
        }
      }
    }
  }
}

// r0 = start (from the script, in s); rounds of r0 = r0 + r1 and
// r3 = r3 + 1 (r3 from t); traces r0 and r3.
Strings PlayRegisterLoop(const std::string& setup, int rounds, bool in_try) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Script(a, setup);
  a.Push("s").GetVariable().StoreRegister(0).Pop();
  a.Push("t").GetVariable().StoreRegister(3).Pop();
  CountedLoop(a, rounds, in_try, [](Actions& b) {
    b.Push(Reg{0}, Reg{1}).Add2().StoreRegister(0).Pop();
    b.Push(Reg{3}).Increment().StoreRegister(3).Pop();
  });
  a.Push(Reg{0}).Trace();
  a.Push(Reg{3}).Trace();
  return PlayFirstFrame(&movie, &a);
}

TEST(LoopFastPaths, RegisterArithmeticLeavesAndReentersTheIntegers) {
  struct Case {
    const char* setup;
    int rounds;
    Strings traces;
  };
  const Case cases[] = {
      {"s = 0; t = 0;", 1000, {"499500", "1000"}},
      {"s = 268435450; t = 268435450;", 10, {"268435495", "268435460"}},
      {"s = -10; t = -5.5;", 10, {"35", "4.5"}},
      {"s = 0.25; t = 0.75;", 3, {"3.25", "3.75"}},
      {"s = \"a\"; t = \"1\";", 3, {"a012", "4"}},
      {"s = 140737488355300; t = 0;", 10, {"Infinity", "10"}},
      {"s = 0 - 1000000; t = 0 - 1000000.5;", 10, {"-999955", "-999990.5"}},
      {"s = 0 - 140737488355300; t = 0;", 10, {"-1.407374883552e+14", "10"}},
  };
  for (const Case& c : cases) {
    for (bool in_try : {false, true}) {
      EXPECT_EQ(PlayRegisterLoop(c.setup, c.rounds, in_try), c.traces)
          << c.setup << (in_try ? ", in a try block" : "");
    }
  }
}

// Code that runs under a pool redefined while it runs: r2 = {x: 0, y: 0};
// ConstantPool ["x", "y"]; three passes of 5 rounds of r2[entry 0] += r1,
// each traced (o.x o.y); before the second pass another record makes the
// pool ["y", "x"], before the third the first record runs again. With
// names taken from the pool of the first pass in the second, y would stay 0.
Strings PlayRedefinedPool(bool in_try) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Script(a, "o = {x: 0, y: 0};");
  a.Push("o").GetVariable().StoreRegister(2).Pop();
  a.Push(0).StoreRegister(0).Pop();
  Label first_pool = a.Here();
  a.ConstantPool({"x", "y"});
  Label loop = a.Here();
  Label done = a.NewLabel();
  Label again = a.NewLabel();
  CountedLoop(a, 5, in_try, [](Actions& b) {
    b.Push(Reg{2}, Const{0}, Reg{2}, Const{0}).GetMember().Push(Reg{1}).Add2().SetMember();
  });
  a.Push(Reg{2}, "x").GetMember().Push(" ").Add2().Push(Reg{2}, "y").GetMember().Add2().Trace();
  a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
  a.Push(Reg{0}, 3).Equals2().If(done);
  a.Push(Reg{0}, 2).Equals2().If(again);
  a.ConstantPool({"y", "x"});
  a.Jump(loop);
  a.Bind(again);
  a.Jump(first_pool);
  a.Bind(done);
  return PlayFirstFrame(&movie, &a);
}

TEST(LoopFastPaths, APoolRedefinedMidBlockTakesOverTheDecodedPushes) {
  for (bool in_try : {false, true}) {
    EXPECT_EQ(PlayRedefinedPool(in_try), (Strings{"10 0", "10 10", "20 10"}))
        << (in_try ? "in a try block" : "");
  }
}

// Functions push from the pool in effect where they were defined, until
// their own ConstantPool runs: f (defined under ["x", "y"]) adds to o.x
// whatever pool its caller has; g (defined under ["y", "x"]) traces its
// entry 0 (y), sets its own pool ["x", "y"] and adds to o.x. Each runs
// twice (the second call starts under the pool its code did not take its
// entries from), and a third function with the same body as f is defined
// under ["y", "x"] and adds to o.y; k runs one loop under either pool.
Strings PlayFunctionPools(bool in_try) {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  Script(a, "o = {x: 0, y: 0};");
  swftest::Function2Def def;
  def.params = {{3, "p"}};
  def.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  def.register_count = 5;
  // p[entry 0] += r1, five rounds.
  auto add_loop = [in_try](Actions& b) {
    CountedLoop(b, 5, in_try, [](Actions& c) {
      c.Push(Reg{3}, Const{0}, Reg{3}, Const{0}).GetMember().Push(Reg{1}).Add2().SetMember();
    });
  };
  a.ConstantPool({"x", "y"});
  def.name = "f";
  a.DefineFunction2(def, add_loop);
  a.ConstantPool({"y", "x"});
  def.name = "h";
  a.DefineFunction2(def, add_loop);
  def.name = "g";
  a.DefineFunction2(def, [&](Actions& b) {
    b.Push(Reg{3}, Const{0}).GetMember().Trace();
    b.ConstantPool({"x", "y"});
    add_loop(b);
    b.Push(Reg{3}, Const{0}).GetMember().Trace();
  });
  // k, defined under ["y", "x"], sets the pool ["x", "y"] first when
  // p.flip is set: the same loop runs under either pool.
  def.name = "k";
  a.DefineFunction2(def, [&](Actions& b) {
    Label loop = b.NewLabel();
    b.Push(Reg{3}, "flip").GetMember().Not().If(loop);
    b.ConstantPool({"x", "y"});
    b.Bind(loop);
    add_loop(b);
  });
  auto calls = [](Actions& b) {
    for (const char* fn : {"f", "f", "g", "g", "h", "k", "flip", "k", "k"}) {
      if (std::string(fn) == "flip") {
        Script(b, "o.flip = true;");
        continue;
      }
      b.Push("o").GetVariable().Push(1, fn).CallFunction().Pop();
      b.Push("o").GetVariable().Push("x").GetMember().Push(" ").Add2();
      b.Push("o").GetVariable().Push("y").GetMember().Add2().Trace();
    }
  };
  if (in_try) {
    a.TryFinally(calls, [](Actions&) {});
  } else {
    calls(a);
  }
  return PlayFirstFrame(&movie, &a);
}

TEST(LoopFastPaths, FunctionsPushFromThePoolOfTheirDefinition) {
  for (bool in_try : {false, true}) {
    EXPECT_EQ(PlayFunctionPools(in_try), (Strings{"10 0", "20 0", "0", "30", "30 0", "0", "40",
                                                  "40 0", "40 10", "40 20", "50 20", "60 20"}))
        << (in_try ? "in a try block" : "");
  }
}

}  // namespace

// for (k in o) over the setup's object o, body first in each round, then
// s = s + k + "=" + o[name] + ";"; s is traced after the loop, then the
// script after. The name read is k as the enumeration pushed it, or a new
// string of the same text ("#" + k).substr(1), which knows no name yet and
// takes the general conversion.
Strings PlayForIn(int version, const std::string& setup, const std::string& body,
                  const std::string& after, bool fresh_name) {
  swftest::Movie movie(version);
  Actions& a = movie.DoAction();
  const std::string read = fresh_name ? "(\"#\" + k).substr(1)" : "k";
  Script(a, setup + " s = \"\"; for (k in o) { " + body + " s = s + k + \"=\" + o[" + read +
                "] + \";\"; } trace(s); " + after);
  return PlayFirstFrame(&movie, &a);
}

// SWF 6 compares names by their lower-case twins and so checks every name
// against the names pushed before; SWF 7 pushes the object's own names
// without that check. Both must list the same names in the same order, and
// reads by the pushed name and by a new string of its text must agree.
TEST(LoopFastPaths, ForInListsTheSameNamesAsTheGeneralPath) {
  struct Case {
    const char* label;
    std::vector<int> versions;
    std::string setup;
    const char* body;
    const char* after;
    Strings traces;
  };
  const std::string kProto = "P = function () {}; P.prototype.p = 5; P.prototype.a = 6; ";
  const Case cases[] = {
      // Names are pushed in member order and popped from the top (a literal
      // stores its last pair first).
      {"own members", {5, 6, 7, 8}, "o = {a: 1, b: 2, c: 3};", "", "", {"a=1;b=2;c=3;"}},
      {"deleted and made again: last", {5, 6, 7, 8},
       "o = {a: 1, b: 2, c: 3}; delete o.a; o.a = 4;", "", "", {"a=4;b=2;c=3;"}},
      {"a hidden member", {5, 6, 7, 8},
       "o = {a: 1, b: 2, c: 3}; ASSetPropFlags(o, \"b\", 1);", "", "", {"a=1;c=3;"}},
      {"prototype members after own ones, shadowed ones once", {5, 6, 7, 8},
       (kProto + "o = new P(); o.a = 1; o.b = 2;"), "", "",
       {"p=5;b=2;a=1;"}},
      {"a hidden own member leaves the prototype's name", {5, 6, 7, 8},
       (kProto + "o = new P(); o.a = 1; o.b = 2; ASSetPropFlags(o, \"a\", 1);"),
       "", "", {"a=1;p=5;b=2;"}},
      {"two prototypes", {5, 6, 7, 8},
       (kProto + "R = {r: 8, p: 9}; P.prototype.__proto__ = R; o = new P(); o.b = 2;"),
       "", "", {"r=8;a=6;p=5;b=2;"}},
      {"array elements", {5, 6, 7, 8}, "o = [10, 20, 30]; o.x = 4;", "", "",
       {"x=4;2=30;1=20;0=10;"}},
      {"members added in the loop are not listed", {5, 6, 7, 8}, "o = {a: 1, b: 2};",
       "o[\"n\" + k] = 0;", "trace(o.na + o.nb);", {"a=1;b=2;", "0"}},
      {"nested loops over one object", {6, 7, 8}, "o = {a: 1, b: 2, c: 3}; n = 0;",
       "for (j in o) { n = n + o[j]; }", "trace(n);", {"a=1;b=2;c=3;", "18"}},
      // Names deleted in the loop are still listed; their reads are undefined.
      {"members deleted in the loop", {7, 8}, "o = {a: 1, b: 2, c: 3};", "delete o.b;", "",
       {"a=1;b=undefined;c=3;"}},
      {"members deleted in the loop, SWF 6", {6}, "o = {a: 1, b: 2, c: 3};", "delete o.b;", "",
       {"a=1;b=;c=3;"}},
      {"a name that is not ASCII", {6, 7, 8}, "o = {b: 2}; o[\"\xC3\xA9t\xC3\xA9\"] = 1;", "", "",
       {"\xC3\xA9t\xC3\xA9=1;b=2;"}},
      {"a clip: children, then members", {6, 7, 8},
       "_root.createEmptyMovieClip(\"m\", 1); m.createEmptyMovieClip(\"c\", 2); m.v = 3; o = m;",
       "", "", {"v=3;c=_level0.m.c;"}},
      // Names differing in case are one name below SWF 7.
      {"letter case, SWF 6", {6},
       (kProto + "P.prototype.foo = 7; o = new P(); o.Foo = 1; o.B = 2; o.b = 3;"),
       "", "", {"a=6;p=5;B=3;Foo=1;"}},
      {"letter case, SWF 7", {7, 8},
       (kProto + "P.prototype.foo = 7; o = new P(); o.Foo = 1; o.B = 2; o.b = 3;"),
       "", "", {"foo=7;a=6;p=5;b=3;B=2;Foo=1;"}},
  };
  for (const Case& c : cases) {
    for (int version : c.versions) {
      for (bool fresh : {false, true}) {
        EXPECT_EQ(PlayForIn(version, c.setup, c.body, c.after, fresh), c.traces)
            << c.label << ", SWF " << version << (fresh ? ", names made again" : "");
      }
    }
  }
}

// A for..in loop's end test compares a string with null; strings, null and
// undefined compare without conversions, anything else as before.
TEST(LoopFastPaths, LooseEqualityOfEmptyValuesAndStrings) {
  const std::string script =
      "n = 0; o = {valueOf: function () { n = n + 1; return null; }};"
      "trace((\"\" == null) + \" \" + (\"a\" == undefined) + \" \" + (null == \"null\"));"
      "trace((null == undefined) + \" \" + (undefined == null) + \" \" + (null == null) + \" \" +"
      " (undefined == undefined));"
      "trace((\"a\" == \"a\") + \" \" + (0 == null) + \" \" + (false == undefined));"
      "trace((o == null) + \" \" + n);";
  for (int version : {5, 6, 7, 8}) {
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    Script(a, script);
    EXPECT_EQ(PlayFirstFrame(&movie, &a),
              (Strings{"false false false", "true true true true", "true false false", "true 1"}))
        << "SWF " << version;
  }
}

namespace {

// Variable reads and writes of a plain name keep what they found in the
// scope, and the scope a chain gave, and take them again while nothing that
// decides the lookup changed; a Push of a name and the GetVariable after it
// run as one. Each movie reads and writes its variable round after round,
// changes something the lookup depends on midway, and must trace what the
// full lookup gives: once as it is; once with a member made on a fresh
// object and a clip made in place of another before every statement (no
// kept read or scope outlives that); and once inside a try block, where the
// loop runs every action by itself. All with the names in a constant pool.
enum class KeptMode { kAsItIs, kNothingKept, kOneByOne };

struct KeptLookupCase {
  const char* label;
  int version;
  // The code; "@" marks where the second run makes its member.
  std::function<void(Actions&, const std::string&)> write;
  Strings traces;
};

Strings PlayKeptLookup(const KeptLookupCase& c, KeptMode mode) {
  swftest::Movie movie(c.version);
  Actions& a = movie.DoAction();
  a.PoolStrings();
  const std::string make =
      mode == KeptMode::kNothingKept
          ? "churn = {}; churn.k = 1; _root.createEmptyMovieClip(\"churn\", 9999);"
          : "";
  if (mode == KeptMode::kOneByOne) {
    a.TryFinally([&c, &make](Actions& b) { c.write(b, make); }, [](Actions&) {});
  } else {
    c.write(a, make);
  }
  return PlayFirstFrame(&movie, &a);
}

// The script with each "@" replaced by the member-making statements.
std::string WithChurn(std::string text, const std::string& make) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, make);
    at += make.size();
  }
  return text;
}

// Four rounds of "@ <step> @ s = s + <read> + ','" with <change> before
// the third.
std::function<void(Actions&, const std::string&)> Rounds(const std::string& setup,
                                                         const std::string& change,
                                                         const std::string& step,
                                                         const std::string& read,
                                                         const std::string& after) {
  return [=](Actions& a, const std::string& make) {
    Script(a, WithChurn(setup + " s = \"\"; i = 0; while (i < 4) { @ if (i == 2) { " + change +
                            " } @ " + step + " @ s = s + " + read + " + \",\"; @ i = i + 1; }" +
                            " trace(s); " + after,
                        make));
  };
}

TEST(LoopFastPaths, KeptVariableLookupsGiveWayToWhatDecidesThem) {
  const KeptLookupCase cases[] = {
      {"a member added on an inner scope object", 7,
       Rounds("_global.v = \"g\";", "_root.v = \"r\";", "", "v", ""), {"g,g,r,r,"}},
      {"a member deleted", 7,
       Rounds("_global.v = \"g\"; _root.v = \"r\";", "delete _root.v;", "", "v", ""), {"r,r,g,g,"}},
      {"a local of the frame's activation", 7,
       Rounds("v = \"r\";", "var v = \"l\";", "", "v", "trace(_root.v);"), {"r,r,l,l,", "l"}},
      {"a getter put in the member's place", 7,
       Rounds("v = \"r\";",
              "_root.addProperty(\"v\", function () { return \"G\"; }, function (n) {});",
              "", "v", ""),
       {"r,r,G,G,"}},
      {"a setter put in the member's place", 7,
       Rounds("v = \"r\"; w = \"\";",
              "_root.addProperty(\"v\", function () { return \"G\"; }, "
              "function (n) { w = w + n; });",
              "v = \"x\" + i;", "v", "trace(w);"),
       {"x0,x1,G,G,", "x2x3"}},
      {"a watch on the member", 7,
       Rounds("v = \"a\";",
              "_root.watch(\"v\", function (p, o, n) { return n + \"w\"; });",
              "v = v + i;", "v", "trace(v);"),
       {"a0,a01,a012w,a012w3w,", "a012w3w"}},
      {"__resolve after the member goes", 7,
       Rounds("v = \"r\";",
              "_root.__resolve = function (n) { return \"R\" + n; }; delete _root.v;", "",
              "v", ""),
       {"r,r,Rv,Rv,"}},
      {"a prototype that gains the member", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("P = function () {}; o = new P(); v = \"r\"; s = \"\";", make));
         for (int round = 0; round < 4; ++round) {
           if (round == 2) Script(a, "P.prototype.v = \"p\";");
           a.Push("o").GetVariable().BeginWith();
           Script(a, WithChurn("@ s = s + v + \",\"; @", make));
           a.EndWith();
         }
         Script(a, "trace(s); trace(v);");
       },
       {"r,r,p,p,", "r"}},
      {"a with block in and out", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; o = {v: \"o\"}; s = \"\";", make));
         for (int round = 0; round < 2; ++round) {
           Script(a, WithChurn("@ s = s + v + \",\"; @", make));
           a.Push("o").GetVariable().BeginWith();
           Script(a, WithChurn("@ s = s + v + \",\"; @ v = v + \"w\"; @", make));
           a.EndWith();
         }
         Script(a, "trace(s); trace(v); trace(o.v);");
       },
       {"r,o,r,ow,", "r", "oww"}},
      {"a tellTarget of a plain object's clip", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; s = \"\"; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c\";",
                             make));
         for (int round = 0; round < 2; ++round) {
           Script(a, WithChurn("@ s = s + v + \",\"; @", make));
           a.SetTarget("c");
           Script(a, WithChurn("@ _root.s = _root.s + v + \",\"; @ v = v + \"t\"; @", make));
           a.SetTarget("");
         }
         Script(a, "trace(s); trace(v); trace(c.v);");
       },
       {"r,c,r,ct,", "r", "ctt"}},
      {"a with block on a clip in and out", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; s = \"\"; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c\";",
                             make));
         for (int round = 0; round < 3; ++round) {
           Script(a, WithChurn("@ s = s + v + \",\"; @", make));
           a.Push("c").GetVariable().BeginWith();
           Script(a, WithChurn("@ s = s + v + \",\"; @ v = v + \"w\"; @", make));
           a.EndWith();
         }
         Script(a, "trace(s); trace(v); trace(c.v);");
       },
       {"r,c,r,cw,r,cww,", "r", "cwww"}},
      {"functions whose frames keep other scopes", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; o = {v: \"o\"}; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c\"; s = \"\";",
                             make));
         a.Push("o").GetVariable().BeginWith();
         Script(a, "g = function () { return v; };");
         a.EndWith();
         a.Push("c").GetVariable().BeginWith();
         Script(a, "k = function () { return v; };");
         a.EndWith();
         Script(a, WithChurn("h = function () { return v; }; i = 0;"
                             " while (i < 3) { @ s = s + g() + h() + k() + h() + \",\"; @"
                             " i = i + 1; } trace(s);",
                             make));
       },
       {"orcr,orcr,orcr,"}},
      {"frames without an activation, of functions kept in other scopes", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; o = {v: \"o\"}; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c\"; s = \"\";",
                             make));
         // Each reads v from its own frame, which keeps no activation; the
         // with block's object does not take the function.
         swftest::Function2Def f;
         f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
         auto define = [&a, &f](const char* name, const char* with) {
           if (with) a.Push(with).GetVariable().BeginWith();
           a.Push(name);
           a.DefineFunction2(f, [](Actions& b) { b.Push("v").GetVariable().Return(); });
           a.SetVariable();
           if (with) a.EndWith();
         };
         define("g", "o");
         define("k", "c");
         define("h", nullptr);
         Script(a, WithChurn("i = 0; while (i < 3) { @ s = s + g() + h() + k() + h() + \",\"; @"
                             " i = i + 1; } trace(s);",
                             make));
         // Called from registers, one frame after the other with no lookup
         // of the caller's between them.
         Script(a, "t = \"\";");
         a.Push("g").GetVariable().StoreRegister(1).Pop();
         a.Push("h").GetVariable().StoreRegister(2).Pop();
         a.Push("k").GetVariable().StoreRegister(3).Pop();
         a.Push("t", "t").GetVariable();
         for (uint8_t reg : {1, 2, 3, 2, 1, 3}) {
           a.Push(0, Reg{reg}, swftest::Undefined{}).CallMethod().Add2();
         }
         a.SetVariable();
         Script(a, WithChurn("@ trace(t);", make));
       },
       {"orcr,orcr,orcr,", "orcroc"}},
      {"a clip replaced at the same depth, read through tellTarget", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; s = \"\"; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c1\";",
                             make));
         for (int round = 0; round < 4; ++round) {
           if (round == 2) {
             Script(a, "c.removeMovieClip(); _root.createEmptyMovieClip(\"c\", 1); c.v = \"c2\";");
           }
           a.SetTarget("c");
           Script(a, WithChurn("@ _root.s = _root.s + v + \",\"; @", make));
           a.SetTarget("");
           Script(a, WithChurn("@ s = s + v + \";\"; @", make));
         }
         Script(a, "trace(s);");
       },
       {"c1,r;c1,r;c2,r;c2,r;"}},
      {"a clip removed under a with block", 7,
       [](Actions& a, const std::string& make) {
         Script(a, WithChurn("v = \"r\"; s = \"\"; _root.createEmptyMovieClip(\"c\", 1);"
                             " c.v = \"c\";",
                             make));
         a.Push("c").GetVariable().BeginWith();
         for (int round = 0; round < 4; ++round) {
           if (round == 2) Script(a, "_root.c.removeMovieClip();");
           Script(a, WithChurn("@ s = s + v + \",\"; @", make));
         }
         a.EndWith();
         Script(a, "trace(s);");
       },
       {"c,c,r,r,"}},
      {"the other letter case, SWF 6", 6,
       Rounds("v = \"r\";", "V = \"R\";", "", "V", "trace(v);"), {"r,r,R,R,", "R"}},
      {"the other letter case, SWF 7", 7,
       Rounds("v = \"r\";", "V = \"R\";", "", "V + v", "trace(v);"), {"undefinedr,undefinedr,Rr,Rr,", "r"}},
  };
  for (const KeptLookupCase& c : cases) {
    const Strings kept = PlayKeptLookup(c, KeptMode::kAsItIs);
    EXPECT_EQ(kept, c.traces) << c.label;
    EXPECT_EQ(PlayKeptLookup(c, KeptMode::kNothingKept), kept) << c.label << ", nothing kept";
    EXPECT_EQ(PlayKeptLookup(c, KeptMode::kOneByOne), kept) << c.label << ", one by one";
  }
}

}  // namespace

namespace {

// Movies from two domains in one level, one after the other, beside the
// root: each reads the same names in its own frames and across the levels.
// Read as they are, and with a clip made in place of another before every
// statement (no kept scope or read outlives that).
Strings PlayLevelsWithTheSameNames(bool churn) {
  const std::string make =
      churn ? "churn = {}; churn.k = 1; createEmptyMovieClip(\"churn\", 9999);" : "";
  auto movie_of = [&make](const std::vector<std::string>& frames) {
    swftest::Movie movie(8);
    for (size_t i = 0; i < frames.size(); ++i) {
      Actions& a = movie.DoAction();
      a.PoolStrings();
      Script(a, WithChurn(frames[i], make));
      if (i + 1 == frames.size()) a.Stop();
      movie.ShowFrame();
    }
    return movie.Finish();
  };
  const std::vector<std::string> child = {
      "@ v = _url; @ n = 0;",
      "@ n = n + 1; @ trace(v + \" \" + n + \" sees \" + _level0.v); @",
      "@ n = n + 1; @ v = v + \"!\"; @ trace(v + \" \" + n + \" sees \" + _level0.v); @",
  };
  std::map<std::string, std::vector<uint8_t>> bodies = {
      {"http://a.example/same.swf", movie_of(child)},
      {"http://b.example/other.swf", movie_of(child)},
  };
  const std::string root_reads =
      "@ trace(\"root: \" + v + \" \" + _level1.v); @ v = v + \".\"; @";
  swftest::Movie root(8);
  const std::vector<std::string> root_frames = {
      "@ v = \"root\"; @", root_reads, root_reads, root_reads, root_reads, root_reads,
      root_reads, root_reads, root_reads,
  };
  for (size_t i = 0; i < root_frames.size(); ++i) {
    Actions& a = root.DoAction();
    a.PoolStrings();
    Script(a, WithChurn(root_frames[i], make));
    // getURL into a level: what loadMovieNum compiles to.
    if (i == 0) a.GetURL("http://a.example/same.swf", "_level1");
    if (i == 4) a.GetURL("http://b.example/other.swf", "_level1");
    if (i + 1 == root_frames.size()) a.Stop();
    root.ShowFrame();
  }
  enginetest::DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  enginetest::EngineDriver driver(options);
  EXPECT_TRUE(driver.Load(root.Finish()));
  for (size_t i = 0; i < root_frames.size() + 2; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
  }
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

}  // namespace

// A movie of another domain loaded into a level in place of one of the
// root's: the same names are read in each movie's own scope, under its own
// context, and across the levels only where the domains agree.
TEST(LoopFastPaths, KeptScopesGiveWayToALoadedMovieAndTheContextSwitch) {
  const Strings kept = PlayLevelsWithTheSameNames(false);
  EXPECT_EQ(kept, (Strings{
                      "root: root undefined",
                      "root: root. http://a.example/same.swf",
                      "http://a.example/same.swf 1 sees root..",
                      "root: root.. http://a.example/same.swf",
                      "http://a.example/same.swf! 2 sees root...",
                      "root: root... http://a.example/same.swf!",
                      // The other domain's movie in its place: neither reads
                      // the other's v, and each reads its own.
                      "root: root.... undefined",
                      "root: root..... undefined",
                      "http://b.example/other.swf 1 sees undefined",
                      "root: root...... undefined",
                      "http://b.example/other.swf! 2 sees undefined",
                      "root: root....... undefined",
                  }));
  EXPECT_EQ(PlayLevelsWithTheSameNames(true), kept) << "nothing kept";
}
