// The script text writer: each construct writes the actions a test would
// write by hand, and bad texts are refused with a reason.
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace swftest {
namespace {

// Pairs a script with a function that writes the same actions by hand. The two are compared only
// once assembled, so the labels a case makes are its own affair.
struct Case {
  const char* source;
  std::function<void(Actions&)> expected;
};

TEST(ScriptText, WritesWhatATestWouldWriteByHand) {
  const std::vector<Case> cases = {
      {"trace(\"a\" + 1);", [](Actions& a) { a.Push("a").Push(1).Add2().Trace(); }},
      {"trace(\"\\t\\r\\n\\\"\\\\\")", [](Actions& a) { a.Push("\t\r\n\"\\").Trace(); }},
      {"x = 2.5; trace(x); trace(1234567890)",
       [](Actions& a) {
         // The name goes on the stack before the value, because SetVariable takes the value from
         // the top and the name from below it.
         a.Push("x").Push(2.5).SetVariable().Push("x").GetVariable().Trace();
         // Ten digits make the literal a double, so an integer push of the same number would not
         // match.
         a.Push(1234567890.0).Trace();
       }},
      {"a.b.c = null",
       [](Actions& a) {
         // Only the last step of the path is written to: a and b are read, which leaves the object
         // under "c" and null for SetMember.
         a.Push("a").GetVariable().Push("b").GetMember().Push("c").Push(Null()).SetMember();
       }},
      {"o[k] = undefined",
       [](Actions& a) {
         // The index is an expression, so k is read as a variable. Pushing just the text "k" would
         // set the member of that name instead.
         a.Push("o").GetVariable().Push("k").GetVariable().Push(Undefined()).SetMember();
       }},
      {"trace(o.f(1, \"two\"))",
       [](Actions& a) {
         // Arguments go on last first, which leaves the first one on top of them. Their count, the
         // object and the method name follow in that order.
         a.Push("two").Push(1).Push(2).Push("o").GetVariable().Push("f").CallMethod().Trace();
       }},
      {"f()", [](Actions& a) { a.Push(0).Push("f").CallFunction().Pop(); }},
      {"trace(\"t \" + getTimer())", [](Actions& a) { a.Push("t ").GetTime().Add2().Trace(); }},
      {"trace(new vorla.geom.Point(1, 2).x)",
       [](Actions& a) {
         // The path before the last name is read as an object, while Point stays a name for
         // NewMethod. The member x is then read from the new object, since the argument list
         // belongs to new.
         a.Push(2).Push(1).Push(2).Push("vorla").GetVariable().Push("geom").GetMember();
         a.Push("Point").NewMethod().Push("x").GetMember().Trace();
       }},
      {"p = new Object()", [](Actions& a) { a.Push("p").Push(0).Push("Object").NewObject().SetVariable(); }},
      {"trace(typeof !x == -1)",
       [](Actions& a) {
         // The minus is not folded into the literal: -1 becomes 0 minus 1. The unary operators
         // apply from the inside out, and before the ==.
         a.Push("x").GetVariable().Not().TypeOf().Push(0).Push(1).Subtract().Equals2().Trace();
       }},
      {"trace(1 + 2 * 3 > 4 === true)",
       [](Actions& a) {
         // Grouped as ((1 + (2 * 3)) > 4) === true, so 7 > 4 gives true and the trace prints true.
         a.Push(1).Push(2).Push(3).Multiply().Add2().Push(4).Greater().Push(true).StrictEquals();
         a.Trace();
       }},
      {"var v = 1; delete v; delete o.m; return v",
       [](Actions& a) {
         // Both deletes leave a result that the statement must pop to keep the stack level.
         // Delete2 takes a bare name, Delete an object and a name.
         a.Push("v").Push(1).DefineLocal().Push("v").Delete2().Pop();
         a.Push("o").GetVariable().Push("m").Delete().Pop().Push("v").GetVariable().Return();
       }},
      {"f = function (a, b) { return a - b; }",
       [](Actions& a) {
         // The function itself is nameless. Its value lands above the pushed "f", where the
         // SetVariable after the body finds both.
         a.Push("f").DefineFunction("", {"a", "b"}, [](Actions& b) {
           b.Push("a").GetVariable().Push("b").GetVariable().Subtract().Return();
         });
         a.SetVariable();
       }},
      {"g(1)(2)",
       [](Actions& a) {
         // The outer call's argument and count are pushed before the inner call runs. What g
         // returns then stands where the object goes, with undefined as the method name.
         a.Push(2).Push(1).Push(1).Push(1).Push("g").CallFunction().Push(Undefined()).CallMethod();
         a.Pop();
       }},
      {"a = [1, \"b\"]; o = {x: 1, y: a}",
       [](Actions& a) {
         // Array items are pushed last first, so item 0 is on top, right under the count.
         a.Push("a").Push("b").Push(1).Push(2).InitArray().SetVariable();
         // Pairs keep their source order here, unlike array items, and the count is of pairs: 2
         // for the four values pushed.
         a.Push("o").Push("x").Push(1).Push("y").Push("a").GetVariable().Push(2).InitObject();
         a.SetVariable();
       }},
      {"if (x) trace(1) else { trace(2) }",
       [](Actions& a) {
         // The test is negated so that a false condition jumps to the else branch. Without the
         // jump to the end, a true one would run both branches.
         Label otherwise = a.NewLabel();
         Label done = a.NewLabel();
         a.Push("x").GetVariable().Not().If(otherwise).Push(1).Trace().Jump(done);
         a.Bind(otherwise).Push(2).Trace().Bind(done);
       }},
      {"for (var k in o) trace(k)",
       [](Actions& a) {
         // Enumerate2 leaves a null beneath the names, and meeting it ends the loop. Equals2 uses
         // up the value it tests, so register 0 keeps the name for the assignment. Even with var,
         // that assignment is a SetVariable and not a DefineLocal.
         Label top = a.NewLabel();
         Label done = a.NewLabel();
         a.Push("o").GetVariable().Enumerate2().Bind(top);
         a.StoreRegister(0).Push(Null()).Equals2().If(done);
         a.Push("k").Push(Reg{0}).SetVariable().Push("k").GetVariable().Trace();
         a.Jump(top).Bind(done);
       }},
      {"while (i < 3) i = i + 1",
       [](Actions& a) {
         Label top = a.NewLabel();
         Label done = a.NewLabel();
         a.Bind(top).Push("i").GetVariable().Push(3).Less2().Not().If(done);
         a.Push("i").Push("i").GetVariable().Push(1).Add2().SetVariable();
         a.Jump(top).Bind(done);
       }},
      {"do { f() } while (x);",
       [](Actions& a) {
         // The body comes before the first test, and the condition is not negated: true jumps
         // back, false falls through.
         Label top = a.NewLabel();
         a.Bind(top).Push(0).Push("f").CallFunction().Pop();
         a.Push("x").GetVariable().If(top);
       }},
      {"trace(7 % 3 * 2 + 1 / 2)",
       [](Actions& a) {
         // Grouped as ((7 % 3) * 2) + (1 / 2), which is 1 * 2 + 0.5 = 2.5.
         a.Push(7).Push(3).Modulo().Push(2).Multiply().Push(1).Push(2).Divide().Add2().Trace();
       }},
      {"trace(a >= 1 == b <= 2 !== c)",
       [](Actions& a) {
         // Grouped as ((a >= 1) == (b <= 2)) !== c: the comparisons bind tighter, and the two
         // equality operators go left to right.
         a.Push("a").GetVariable().Push(1).Less2().Not();
         a.Push("b").GetVariable().Equals2().Push(2).Greater().Not();
         a.Push("c").GetVariable().StrictEquals().Not().Trace();
       }},
      // The level actions, as the authoring tool writes them.
      {"loadMovieNum(\"b.swf\", 0); unloadMovieNum(3)",
       [](Actions& a) { a.GetURL("b.swf", "_level0").GetURL("", "_level3"); }},
      {"loadMovieNum(u, 05)", [](Actions& a) { a.Push("u").GetVariable().Push("_level5").GetURL2(0); }},
      {"loadMovieNum(\"b.swf\", n, \"POST\")",
       [](Actions& a) { a.Push("b.swf").Push("_level").Push("n").GetVariable().StringAdd().GetURL2(kSendPost); }},
      {"loadVariablesNum(\"v.txt\", 6)",
       [](Actions& a) { a.Push("v.txt").Push("_level6").GetURL2(kLoadVariables); }},
      {"loadVariablesNum(u, 1 + 1, \"GET\")",
       [](Actions& a) {
         // The sum is left for run time, so the target is not the constant "_level2". The text
         // "_level" waits under the sum until StringAdd joins them.
         a.Push("u").GetVariable().Push("_level").Push(1).Push(1).Add2().StringAdd();
         a.GetURL2(kLoadVariables | kSendGet);
       }},
      {"unloadMovieNum(n)", [](Actions& a) { a.Push("").Push("_level").Push("n").GetVariable().StringAdd().GetURL2(0); }},
      {"trace(a || b && c != 1)",
       [](Actions& a) {
         // If uses up the duplicate and the original remains as the result when the jump is taken.
         // Otherwise Pop drops it before the right side is worked out, so one value is left on
         // either path.
         Label or_done = a.NewLabel();
         Label and_done = a.NewLabel();
         a.Push("a").GetVariable().PushDuplicate().If(or_done).Pop();
         a.Push("b").GetVariable().PushDuplicate().Not().If(and_done).Pop();
         a.Push("c").GetVariable().Push(1).Equals2().Not().Bind(and_done);
         a.Bind(or_done).Trace();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Actions written;
    std::string error;
    // A refused script ends the whole test here, while a mismatch below lets the remaining cases
    // run.
    ASSERT_TRUE(WriteScript(&written, c.source, &error)) << error;
    Actions expected;
    c.expected(expected);
    EXPECT_EQ(written.Assemble(), expected.Assemble());
  }
}

// The texts cover input that ends too early, targets that cannot be assigned or deleted, missing
// braces or keywords, and operators without an operand. For example, "x = 1 + + 2" fails because
// the language has no unary plus.
TEST(ScriptText, BadTextsAreRefusedWithAReason) {
  for (const char* source : {"trace(", "x = ", "1 = 2", "\"open", "a.", "for (k of o) f()",
                             "delete f()", "f = function () trace(1)", "{ f()", "#",
                             "while (x) {", "do f()", "do { f() } (x)", "x = 1 + + 2",
                             "x = 1 * / 2"}) {
    SCOPED_TRACE(source);
    // Each text gets new actions, as a refused script may leave part of its code behind.
    Actions a;
    std::string error;
    EXPECT_FALSE(WriteScript(&a, source, &error));
    EXPECT_FALSE(error.empty());
  }
}

// What the writer does not take is refused by name, never written as
// something else: switch (x) { ... } read as a call and a block, or
// i++ as i followed by a stray plus.
TEST(ScriptText, ConstructsItDoesNotWriteAreRefusedByName) {
  const struct {
    // The script to refuse, followed by a piece of text that its error must contain.
    const char* source;
    const char* named;
  } cases[] = {
      {"switch (x) { f() }", "'switch'"},
      {"with (o) { f() }", "'with'"},
      {"try { f() }", "'try'"},
      {"throw e", "'throw'"},
      {"while (x) { break; }", "'break'"},
      {"while (x) { continue }", "'continue'"},
      {"trace(a instanceof B)", "'instanceof'"},
      {"trace(void 0)", "'void'"},
      {"if (x) f(); else g(); else h()", "'else'"},
      {"i++", "'++'"},
      {"i--", "'--'"},
      {"x += 1", "'+='"},
      {"y = a ? b : c", "'?'"},
      {"y = a & b", "'&'"},
      {"y = a << 2", "'<<'"},
      {"for (i = 0; i < 3; i = i + 1) f()", "for-in"},
      // The level actions have no value and take what the tool takes.
      {"x = loadMovieNum(\"b.swf\", 0)", "'loadMovieNum' is an action"},
      {"trace(unloadMovieNum(1))", "'unloadMovieNum' is an action"},
      {"f = loadVariablesNum", "'loadVariablesNum' is an action"},
      {"loadMovieNum(\"b.swf\", 0).x = 1", "'loadMovieNum' is an action"},
      {"loadMovieNum(\"b.swf\")", "'loadMovieNum' takes"},
      {"unloadMovieNum(1, 2)", "'unloadMovieNum' takes"},
      {"loadVariablesNum(\"v\", 1, \"PUT\")", "\"GET\" or \"POST\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Actions a;
    std::string error;
    EXPECT_FALSE(WriteScript(&a, c.source, &error));
    // Only a part of the message is matched, so its wording may change as long as the construct is
    // still named. The error is printed when the match fails.
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace swftest
