// split fills its fresh array without a lookup per piece, and join reads a
// dense array's elements by one walk of its members. Every script here is
// played twice: as written, where those shortcuts apply, and with a prelude
// that sends each split and join the general way (a hidden accessor on
// Array.prototype makes every push a store by name; the separator given as
// an object makes join convert it and read each element by its name). Both
// must trace what is expected, including where the shortcuts must give way
// (holes, accessors and watches on elements, members and setters on
// Array.prototype, a subclass, a length set by script, objects that are no
// arrays, the separators and limits, and the SWF versions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/first_frame.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::PlayFirstFrame;
using Strings = std::vector<std::string>;

// J(o, s) and D(o): o.join(s) and o.join().
const char kAsWritten[] =
    "J = function (o, s) { return o.join(s); };"
    "D = function (o) { return o.join(); };";

// The same with the separator as an object (the default one too), and an
// accessor on Array.prototype that no enumeration shows.
const char kGeneral[] =
    "J = function (o, s) {"
    "  var t = {};"
    "  t.text = \"\" + s;"
    "  t.toString = function () { return this.text; };"
    "  return o.join(t);"
    "};"
    "D = function (o) { return J(o, \",\"); };"
    // SWF 5 code sees addProperty once it is no longer hidden from it.
    "ASSetPropFlags(Object.prototype, \"addProperty\", 0, 1152);"
    "Array.prototype.addProperty(\"unrelated\", function () { return 1; }, function (v) { });"
    "ASSetPropFlags(Array.prototype, \"unrelated\", 1);";

// traces holds what the script must trace under either prelude, so one expectation covers both the
// shortcut and the general way.
struct Case {
  const char* label;
  int version;
  const char* script;
  Strings traces;
};

// Prelude and script are joined into one action block, so J and D are defined before the script
// calls them. Each call builds a movie of its own.
Strings Play(int version, const char* prelude, const char* script) {
  swftest::Movie movie(version);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  // This cannot be an ASSERT, which returns without a value and so does not compile in a function
  // that returns Strings.
  EXPECT_TRUE(swftest::WriteScript(&a, std::string(prelude) + script, &error)) << error;
  return PlayFirstFrame(&movie, &a);
}

void PlayBothWays(const Case& c) {
  SCOPED_TRACE(c.label);
  for (const char* prelude : {kAsWritten, kGeneral}) {
    // This compares addresses, not text: the loop hands on the pointers of the two arrays
    // themselves, so the message tells which way failed.
    SCOPED_TRACE(prelude == kGeneral ? "the general way" : "as written");
    // A mismatch does not end the loop, so a failing case shows whether one way or both are wrong.
    EXPECT_EQ(Play(c.version, prelude, c.script), c.traces);
  }
}

// The general prelude's accessor is there in every version.
TEST(SplitJoinFastPaths, TheGeneralPreludeHoldsInEveryVersion) {
  // If the accessor were missing in some version, the general runs there could take the shortcut
  // and the comparison would prove nothing. Reading r.unrelated as 1 shows that the array inherits
  // it. SWF 5 matters most, since the prelude has to unhide addProperty for it first.
  for (int version : {5, 6, 7}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Play(version, kGeneral, "r = [\"a\"]; trace(r.unrelated); trace(J(r, \"-\"));"),
              Strings({"1", "a"}));
  }
}

// The limit cases fix the edges: 2 keeps the first two pieces, 0 and -1 both give an empty array,
// and 10 changes nothing for three pieces. An empty text split at a comma gives one empty piece,
// but split at an empty separator gives none. In SWF 5 a missing separator means a comma, while an
// empty or longer one leaves the text whole.
TEST(SplitJoinFastPaths, SplitTracesWhatTheGeneralPushesGive) {
  // In the case of the array afterwards, push makes the length 4 and delete leaves it there with a
  // hole at 1. The for..in runs from the newest member to the oldest: 3, 2, 0. Setting the length
  // to 2 drops the last two, and the hole joins as undefined. A setter for index 1 on
  // Array.prototype receives "b", and the result of split then reads as undefined; a plain member
  // or a watch there does not get in the way.
  const Case cases[] = {
      {"one-unit separator", 7,
       "r = \"a,b,c\".split(\",\"); trace(r.length); trace(J(r, \"|\")); trace(r[2]);",
       {"3", "a|b|c", "c"}},
      {"a separator of several units", 7,
       "r = \"a::b::::c\".split(\"::\"); trace(r.length); trace(J(r, \"|\"));", {"4", "a|b||c"}},
      {"an empty separator", 7, "r = \"abc\".split(\"\"); trace(r.length); trace(J(r, \"|\"));",
       {"3", "a|b|c"}},
      {"no separator", 7, "r = \"a,b\".split(); trace(r.length); trace(r[0]);", {"1", "a,b"}},
      {"separators at both ends", 7,
       "r = \",a,\".split(\",\"); trace(r.length); trace(J(r, \"|\"));",
       {"3", "|a|"}},
      {"no separator found", 7, "r = \"abc\".split(\"x\"); trace(r.length); trace(r[0]);",
       {"1", "abc"}},
      {"limits", 7,
       "trace(J(\"a,b,c,d\".split(\",\", 2), \"|\")); trace(\"a,b\".split(\",\", 0).length);"
       "trace(\"a,b\".split(\",\", -1).length); trace(J(\"a,b,c\".split(\",\", 10), \"|\"));"
       "trace(J(\"abcd\".split(\"\", 3), \"|\"));",
       {"a|b", "0", "0", "a|b|c", "a|b|c"}},
      {"empty texts", 7,
       "r = \"\".split(\",\"); trace(r.length); trace(r[0] === \"\");"
       "trace(\"\".split(\"\").length);",
       {"1", "true", "0"}},
      {"SWF 6 takes the newer rules", 6,
       "trace(\"a,b\".split().length); trace(J(\"a::b\".split(\"::\"), \"|\"));"
       "trace(J(\"abc\".split(\"\"), \"|\"));",
       {"1", "a|b", "a|b|c"}},
      {"SWF 5 splits at commas, never at a longer separator", 5,
       "trace(J(\"a,b\".split(), \"|\")); trace(J(\"a::b\".split(\"::\"), \"|\"));"
       "trace(J(\"abc\".split(\"\"), \"|\")); trace(J(\"a;b;c\".split(\";\", 2), \"|\"));",
       {"a|b", "a::b", "abc", "a|b"}},
      {"a number as this through call and apply", 7,
       "trace(J(String.prototype.split.call(12345, \"3\"), \"|\"));"
       "trace(J(String.prototype.split.apply(12345, [\"3\", 1]), \"|\"));",
       {"12|45", "12"}},
      {"the array afterwards: push, delete, length and for..in", 7,
       "r = \"x,y,z\".split(\",\"); r.push(\"w\"); delete r[1]; trace(r.length);"
       "trace(r[1] === undefined); for (k in r) trace(k + \"=\" + r[k]); r.length = 2;"
       "trace(J(r, \"|\")); r[5] = \"v\"; trace(r.length);",
       {"4", "true", "3=w", "2=z", "0=x", "x|undefined", "6"}},
      {"a setter of an index on Array.prototype is called", 7,
       "Array.prototype.addProperty(\"1\", function () { return \"got\"; },"
       "  function (v) { trace(\"set \" + v); });"
       "r = \"a,b,c\".split(\",\"); trace(typeof r); delete Array.prototype[1];"
       "r = \"a,b,c\".split(\",\"); trace(J(r, \"|\"));",
       {"set b", "undefined", "a|b|c"}},
      {"a setter made while the separator is read", 7,
       "sep = {}; sep.toString = function () {"
       "  Array.prototype.addProperty(\"1\", function () { return \"got\"; },"
       "    function (v) { trace(\"set \" + v); });"
       "  return \",\"; };"
       "r = \"a,b,c\".split(sep); trace(typeof r);",
       {"set b", "undefined"}},
      {"a watch and a member of an index on Array.prototype", 7,
       "Array.prototype.watch(\"1\", function (n, o, v) { trace(\"watched\"); return v; });"
       "Array.prototype[2] = \"proto\"; r = \"a,b,c\".split(\",\"); trace(J(r, \"|\"));"
       "delete r[2]; trace(r[2]); trace(J(r, \"|\"));",
       {"a|b|c", "proto", "a|b|undefined"}},
      {"split and join of many pieces", 7,
       "t = \"p0\"; i = 1; while (i < 300) { t = t + \",p\" + i; i = i + 1; }"
       "r = t.split(\",\"); trace(r.length); trace(r[299]); trace(J(r, \",\") == t);"
       "trace(r[150]);",
       {"300", "p299", "true", "p150"}},
  };
  // The label goes into each failure message, and a failing case does not keep the later ones from
  // running.
  for (const Case& c : cases) PlayBothWays(c);
}

// Join reads an array's own stored values. With "P" at index 1 of Array.prototype, a[1] reads "P"
// but the hole still joins as undefined; with an accessor on element 1, a[1] reads "G" but join
// gives the stored "b". An undefined element joins as "undefined" in SWF 7 and as an empty text in
// SWF 5 and 6.
TEST(SplitJoinFastPaths, JoinTracesWhatTheGeneralReadsGive) {
  // The case of a toString that changes the array fixes when elements are read: converting a[1]
  // sets a[2] to "C" and deletes a[3], and the result is a|T|C|undefined. Values gathered before
  // the conversion would give c and d instead. In the case of member order, b[0] is deleted and
  // stored again, which makes it the newest member, so a walk must place elements by index and not
  // by the order it meets them. An object that is no array joins by its length: 2 with only p[1]
  // set gives undefined+q, and none gives an empty text.
  const Case cases[] = {
      {"values of every kind", 7, "a = [\"x\", 1, 2.5, true, null, undefined, -3]; trace(D(a));",
       {"x,1,2.5,true,null,undefined,-3"}},
      {"values of every kind in SWF 6", 6, "a = [\"x\", 1, true, null, undefined]; trace(D(a));",
       {"x,1,true,null,"}},
      {"SWF 5 joins as text", 5, "a = [\"x\", 1, true, null, undefined]; trace(J(a, \"-\"));",
       {"x-1-true-null-"}},
      {"separators", 7,
       "a = [\"a\", \"b\", \"c\"]; trace(J(a, \"--\")); trace(J(a, \"\")); trace(J(a, 0));"
       "trace(J([], \"-\") === \"\"); trace(J([\"one\"], \"-\"));",
       {"a--b--c", "abc", "a0b0c", "true", "one"}},
      {"a hole among the elements", 7,
       "a = []; a[0] = \"a\"; a[2] = \"c\"; a[3] = \"d\"; trace(a.length); trace(J(a, \"|\"));",
       {"4", "a|undefined|c|d"}},
      {"a length set by script", 7,
       "a = [\"a\", \"b\"]; a.length = 3; trace(J(a, \"|\")); a.length = 6; trace(J(a, \"|\"));"
       "a.length = 1; trace(J(a, \"|\"));",
       {"a|b|undefined", "a|b|undefined|undefined|undefined|undefined", "a"}},
      {"an accessor on an element", 7,
       "a = [\"a\", \"b\", \"c\"]; a.addProperty(\"1\", function () { return \"G\"; },"
       "  function (v) { }); trace(a[1]); trace(J(a, \"|\"));",
       {"G", "a|b|c"}},
      {"a watch on an element", 7,
       "a = [\"a\", \"b\", \"c\"]; a.watch(\"1\", function (n, o, v) { trace(\"w\"); return v; });"
       "trace(J(a, \"|\")); a[1] = \"B\"; trace(J(a, \"|\"));",
       {"a|b|c", "w", "a|B|c"}},
      {"members of Array.prototype", 7,
       "Array.prototype[1] = \"P\"; a = []; a[0] = \"a\"; a[2] = \"c\"; trace(a[1]);"
       "trace(J(a, \"|\")); delete Array.prototype[1];",
       {"P", "a|undefined|c"}},
      {"elements that are objects", 7,
       "o = {}; o.toString = function () { return \"T\"; };"
       "a = [\"a\", o, \"c\", [\"d\", \"e\"], 5]; trace(J(a, \"|\"));",
       {"a|T|c|d,e|5"}},
      {"an element's toString that changes the array", 7,
       "a = [\"a\", \"b\", \"c\", \"d\"]; o = {};"
       "o.toString = function () { a[2] = \"C\"; delete a[3]; return \"T\"; }; a[1] = o;"
       "trace(J(a, \"|\"));",
       {"a|T|C|undefined"}},
      {"elements out of member order", 7,
       "a = [\"c\", \"a\", \"b\"]; a.sort(); trace(D(a)); b = [\"a\", \"b\", \"c\"];"
       "delete b[0]; b[0] = \"z\"; b.reverse(); trace(D(b));",
       {"a,b,c", "c,b,z"}},
      {"a subclass of Array", 7,
       "B = function () { }; B.prototype = new Array(); b = new B(); b.push(\"x\"); b.push(\"y\");"
       "trace(J(b, \"-\")); trace(b.join(\"+\"));",
       {"x-y", "x+y"}},
      {"objects that are no arrays", 7,
       "o = {length: 3}; o[0] = \"a\"; o[1] = \"b\"; o[2] = \"c\"; o.join = Array.prototype.join;"
       "trace(J(o, \"+\")); trace(Array.prototype.join.call(o, \"*\"));"
       "p = {length: 2}; p[1] = \"q\"; p.join = Array.prototype.join; trace(J(p, \"+\"));"
       "e = {}; e.join = Array.prototype.join; trace(J(e, \"+\") === \"\");",
       {"a+b+c", "a*b*c", "undefined+q", "true"}},
  };
  for (const Case& c : cases) PlayBothWays(c);
}

}  // namespace
