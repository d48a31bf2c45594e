// Math, Number, Boolean and Array as movies use them: scripts call the
// class library's classes by name, which reach the native tables, played by
// the engine driver through the real player. Hostile arrays (a length of
// 2^31 - 1 over a few elements) cost what they hold and report nothing to
// the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

class NumbersAndArrays : public ::testing::Test {
 protected:
  // Plays one frame of a movie of the version running the script; its
  // trace lines. No host error may be reported.
  Strings Play(const std::string& script, int version = 7) {
    swftest::Movie movie(version);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    driver_.reset();
    driver_.reset(new EngineDriver());
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    EXPECT_TRUE(driver_->host().errors.empty());
    return driver_->TakeTraces();
  }

  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(NumbersAndArrays, MathAndTheGlobalTests) {
  EXPECT_EQ(Play(R"(
    trace(Math.max());
    trace(Math.max(5));
    trace(Math.min(3, -2));
    trace(Math.round(2.5));
    trace(Math.round(-1.5));
    trace(Math.floor(-2.5));
    trace(Math.abs(-4) + Math.sqrt(16));
    trace(Math.pow(2, 10));
    trace(Math.atan2(1, 0) > 1.5);
    trace(Math.atan2(0, 1));
    r = Math.random();
    trace(r < 1);
    trace(isNaN());
    trace(isNaN("x"));
    trace(isFinite(Infinity));
    trace(isFinite(12));
  )"),
            (Strings{"-Infinity", "NaN", "-2", "3", "-1", "-3", "8", "1024", "true", "0", "true",
                     "true", "true", "false", "true"}));
}

TEST_F(NumbersAndArrays, NumberAndBooleanWrappers) {
  EXPECT_EQ(Play(R"(
    n = 255;
    trace(n.toString(16));
    n = -255;
    trace(n.toString(16));
    n = 2.75;
    trace(n.toString(2));
    n = -2.5;
    trace(n.toString(2));
    n = 10;
    trace(n.toString(37));
    w = new Number(12);
    trace(typeof w);
    trace(w.valueOf() + 1);
    trace(w);
    trace(Number("3") + 1);
    trace(Number());
    trace(typeof Boolean());
    trace(Boolean(0));
    b = new Boolean();
    trace(typeof b);
    trace(b.valueOf());
    trace(b.toString());
  )"),
            (Strings{"ff", "-ff", "10", "-11", "10", "object", "13", "12", "4", "0", "undefined",
                     "false", "object", "false", "false"}));
}

TEST_F(NumbersAndArrays, SortingByName) {
  EXPECT_EQ(Play(R"(
    a = new Array(100, 25, 3);
    trace(a.sort());
    trace(a.sort(Array.NUMERIC));
    c = ["b", "A", "a"];
    c.sort(Array.CASEINSENSITIVE);
    trace(c[2]);
    u = ["x", "y", "x"];
    trace(u.sort(Array.UNIQUESORT));
    trace(u);
    r = [20, 10, 30];
    trace(r.sort(Array.RETURNINDEXEDARRAY + Array.NUMERIC));
    trace(r);
    trace(typeof r.sort("x"));
    q = [3, 1, 2];
    q.sort(function (x, y) { return y - x; });
    trace(q);
    trace([1, 2].sort(function (x, y) { return 0.5; }, Array.UNIQUESORT));
    trace([1, 2].sort(function (x, y) { return 0 - 0.5; }, Array.UNIQUESORT));
    p = [{age: 30, id: "a"}, {age: 5, id: "b"}, {id: "c"}];
    p.sortOn("age", Array.NUMERIC);
    trace(p[0].id + p[1].id + p[2].id);
    p.sortOn("age", Array.NUMERIC + Array.DESCENDING);
    trace(p[0].id + p[1].id + p[2].id);
  )"),
            (Strings{"100,25,3", "3,25,100", "b", "0", "x,y,x", "1,0,2", "20,10,30", "undefined",
                     "3,2,1", "0", "1,2", "bac", "cab"}));
}

TEST_F(NumbersAndArrays, ArrayMethodsByName) {
  EXPECT_EQ(Play(R"(
    s = ["a", "b", "c"];
    t = s.splice(1);
    trace(s);
    trace(t);
    s = ["a", "b", "c"];
    s.splice(0 - 1, 1, "x", "y");
    trace(s);
    trace(s.slice(2, 1).length);
    trace(s.slice(0 - 2));
    z = new Array("3");
    trace(z.length);
    trace(z[0]);
    trace(new Array(3).length);
    trace(s.push("end"));
    trace(s.pop());
    trace(s.shift());
    trace(s.unshift("first"));
    trace(s.concat(["more"], "last").join("-"));
    trace(s.reverse());
    trace(s.toString());
  )"),
            (Strings{"a", "b,c", "a,b,x,y", "0", "x,y", "1", "3", "3", "5", "end", "a", "4",
                     "first-b-x-y-more-last", "y,x,b,first", "y,x,b,first"}));
}

TEST_F(NumbersAndArrays, AHugeSparseArrayCostsWhatItHolds) {
  EXPECT_EQ(Play(R"(
    h = [];
    h[2147483646] = "z";
    h[0] = "a";
    trace(h.length);
    trace(h.slice(1).length);
    trace(h.concat(["b"]).length);
    h.reverse();
    trace(h[0]);
    trace(h[2147483646]);
    trace(h.shift());
    trace(h.length);
    trace(typeof h.join());
    trace(typeof h.sort());
    trace(typeof h.sortOn("k"));
    trace(h.unshift("first"));
    trace(h[0]);
  )"),
            (Strings{"2147483647", "2147483646", "2147483647", "z", "a", "z", "2147483646",
                     "undefined", "undefined", "undefined", "2147483647", "first"}));
}

// push stores after the last element and counts it: at the greatest length
// it neither stores nor grows, and an element whose store is refused (a
// read-only slot) ends the push with the length as it was.
TEST_F(NumbersAndArrays, PushStopsWhereNothingCanBeStored) {
  EXPECT_EQ(Play(R"(
    a = [];
    a[2147483646] = "last";
    trace(a.push("x", "y"));
    trace(a[2147483647]);
    trace(a.length);
    trace(a[2147483646]);
    o = new Object();
    o.push = Array.prototype.push;
    o[0] = "kept";
    ASSetPropFlags(o, "0", 4, 0);
    o.length = 0;
    trace(o.push("new", "more"));
    trace(o.length);
    trace(o[0]);
    trace(o[1]);
    b = [];
    trace(b.push("p", "q"));
    trace(b.join());
  )"),
            (Strings{"2147483647", "undefined", "2147483647", "last", "0", "0", "kept", "undefined",
                     "2", "p,q"}));
}

// The script writer's loops and operators run as the player runs them:
// what a test's script says is what it computes.
TEST(ScriptTextLoops, LoopsAndOperatorsComputeWhatTheTextSays) {
  swftest::Movie movie(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    i = 0; s = 0;
    while (i < 5) { s = s + i; i = i + 1; }
    trace(s + " " + i);
    do { i = i - 1; } while (i > 2);
    trace(i);
    n = 0;
    do n = n + 1 while (false);
    trace(n);
    while (false) trace("never");
    trace(7 % 3);
    trace(-7 % 3);
    trace((3 >= 3) + " " + (2 >= 3) + " " + (3 <= 3) + " " + (4 <= 3));
    trace((0 || "b") + " " + (1 && 0) + " " + ("a" !== "a") + " " + (1 !== "1"));
    f = function () { calls = calls + 1; return true; };
    calls = 0;
    x = false && f();
    y = true || f();
    trace(calls + " " + x + " " + y);
    trace(9 / 2 + 1 % 2 * 3);
  )", &error)) << error;
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(1);
  EXPECT_EQ(driver.TakeTraces(),
            (Strings{"10 5", "2", "1", "1", "-1", "true false true false", "b 0 false true",
                     "0 false true", "7.5"}));
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
