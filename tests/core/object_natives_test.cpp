// The natives of table 101 as movies call them through the class library:
// Object.prototype's methods, the Object constructor, registerClass,
// Function.prototype's call and apply, and AsBroadcaster's broadcast.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/script_player_fixture.h"

namespace {

using movietest::ScriptPlayerTest;
using movietest::Strings;

// The script fixture is used as it is; the type only gives these tests a suite name. RunScript
// answers the trace lines in the order they were written, so lines traced inside a callback come
// before the line that traces the call's result.
class ObjectNatives : public ScriptPlayerTest {};

// Object is itself a function, so its text is that of f and not that of the objects it makes. The
// valueOf line compares by identity: a plain object is its own value.
TEST_F(ObjectNatives, ToStringAndValueOf) {
  EXPECT_EQ(RunScript(7, R"(
    p = new Object();
    trace(p.toString());
    trace(Object.toString());
    f = function () {};
    trace(f.toString());
    trace(p.valueOf() == p);
    trace(p.toLocaleString());
  )"),
            (Strings{"[object Object]", "[type Function]", "[type Function]", "true",
                     "[object Object]"}));
}

// Own means held by the object itself, so the inherited toString does not count. Once flag 256 is
// set on y, hasOwnProperty no longer finds it, and flag 1 takes x out of enumeration. The
// isPrototypeOf lines show that the search starts above its argument: no object is its own
// prototype, while Object.prototype is found above Function.prototype. A missing argument gives
// false in both methods.
TEST_F(ObjectNatives, OwnMembersAndPrototypes) {
  EXPECT_EQ(RunScript(7, R"(
    p = new Object();
    p.x = 1;
    p.y = 2;
    trace(p.hasOwnProperty("x"));
    trace(p.hasOwnProperty("toString"));
    trace(p.hasOwnProperty());
    ASSetPropFlags(p, "y", 256);
    trace(p.hasOwnProperty("y"));
    trace(p.isPropertyEnumerable("x"));
    ASSetPropFlags(p, "x", 1);
    trace(p.isPropertyEnumerable("x"));
    trace(p.isPropertyEnumerable("missing"));
    trace(p.isPrototypeOf(p));
    trace(Object.prototype.isPrototypeOf(new Object()));
    trace(Object.prototype.isPrototypeOf(Object.prototype));
    trace(Object.prototype.isPrototypeOf(p));
    trace(Function.prototype.isPrototypeOf(Object));
    trace(Object.prototype.isPrototypeOf(Function.prototype));
    trace(Object.prototype.isPrototypeOf());
  )"),
            (Strings{"true", "false", "false", "false", "true", "false", "false", "false", "true",
                     "false", "true", "true", "true", "false"}));
}

// What the watcher returns is what gets stored: assigning 5 traces the old and new values and
// leaves 50. After unwatch the assignment of 6 is stored unchanged, and a second unwatch is false
// because nothing is left to remove. Both watch and addProperty refuse a missing function or a
// number in its place.
TEST_F(ObjectNatives, WatchUnwatchAndAddProperty) {
  EXPECT_EQ(RunScript(7, R"(
    p = new Object();
    trace(p.watch("w", function (name, before, after, data) {
      trace(name + " " + before + " " + after + " " + data);
      return after * 10;
    }, "u"));
    p.w = 5;
    trace(p.w);
    trace(p.unwatch("w"));
    trace(p.unwatch("w"));
    p.w = 6;
    trace(p.w);
    trace(p.watch("w"));
    trace(p.watch("w", 5));
    trace(p.addProperty("z", function () { return "got"; }, null));
    trace(p.z);
    trace(p.addProperty("z", 1, null));
    trace(p.addProperty("z"));
    trace(p.addProperty("", function () { return 1; }, null));
  )"),
            (Strings{"true", "w undefined 5 u", "50", "true", "false", "6", "false", "false",
                     "true", "got", "false", "false", "false"}));
}

// Null, undefined and no argument all give a plain object, while a text or a Boolean is boxed in
// its own class. The prototype comparison tells which class was chosen. An object passed in comes
// back itself, so g and a are the same object and not copies.
TEST_F(ObjectNatives, TheObjectConstructorBoxesOrMakesAPlainObject) {
  EXPECT_EQ(RunScript(7, R"(
    a = Object();
    trace(typeof a);
    trace(a.__proto__ == Object.prototype);
    b = Object(null);
    trace(b.__proto__ == Object.prototype);
    c = new Object(undefined);
    trace(c.__proto__ == Object.prototype);
    d = Object("text");
    trace(d.__proto__ == String.prototype);
    e = new Object(true);
    trace(e.__proto__ == Boolean.prototype);
    g = new Object(a);
    trace(g == a);
  )"),
            (Strings{"object", "true", "true", "true", "true", "true", "true"}));
}

// Each call of f traces three lines before its result. With no this given, or null, the function
// runs on _global. Apply hands over all its elements: [3, 4, 5] gives a length of 3 although f
// names two parameters, and the sum is 3 + 4 = 7. The bare call adds two undefined values, hence
// NaN. The borrowed call on a plain object runs nothing and adds only its own undefined.
TEST_F(ObjectNatives, CallAndApplyChooseThisAndTheArguments) {
  EXPECT_EQ(RunScript(7, R"(
    f = function (a, b) {
      trace(this == _global);
      trace(this.tag);
      trace(arguments.length);
      return a + b;
    };
    trace(f.call({tag: "t"}, 1, 2));
    trace(f.apply(null, [1, 2]));
    trace(f.apply({tag: "u"}, [3, 4, 5]));
    trace(f.call());
    notAFunction = {};
    notAFunction.call = Function.prototype.call;
    trace(notAFunction.call());
  )"),
            (Strings{"false", "t", "2", "3", "true", "undefined", "2", "3", "false", "u", "3", "7",
                     "true", "undefined", "0", "NaN", "undefined"}));
}

// During the first broadcast, the first listener puts second in slot 0 and cuts the length to 1,
// yet second is still reached from the copy, and the number 5 is passed over. The next broadcast
// sees the changed list and reaches only second. An empty or missing listener list answers
// undefined, not false.
TEST_F(ObjectNatives, BroadcastOfASwf7MovieWorksOnACopyOfItsListeners) {
  EXPECT_EQ(RunScript(7, R"(
    b = {};
    AsBroadcaster.initialize(b);
    trace(b.broadcastMessage("e"));
    first = {};
    first.e = function (x, y) {
      trace("first " + x + y);
      b._listeners[0] = second;
      b._listeners.length = 1;
    };
    second = {};
    second.e = function (x, y) { trace("second " + x + y); };
    b._listeners[0] = first;
    b._listeners[1] = second;
    b._listeners[2] = 5;
    trace(b.broadcastMessage("e", "v", 1));
    trace(b.broadcastMessage("e", "w", 2));
    nothing = {};
    nothing.broadcastMessage = b.broadcastMessage;
    trace(nothing.broadcastMessage("e"));
  )"),
            (Strings{"undefined", "first v1", "second v1", "true", "second w2", "true",
                     "undefined"}));
}

// Below SWF 7 the live array is walked: a listener that removes itself
// makes the next one move into its place, which the walk has passed.
TEST_F(ObjectNatives, BroadcastOfASwf6MovieWalksTheLiveListeners) {
  // When first returns, second sits at index 0 and the length is 1, so the walk goes on to index 1
  // and finds the end. The answer is still true because one listener was reached.
  EXPECT_EQ(RunScript(6, R"(
    b = {};
    AsBroadcaster.initialize(b);
    first = {};
    first.e = function () {
      trace("first");
      b._listeners[0] = second;
      b._listeners.length = 1;
    };
    second = {};
    second.e = function () { trace("second"); };
    b._listeners[0] = first;
    b._listeners[1] = second;
    trace(b.broadcastMessage("e"));
  )"),
            (Strings{"first", "true"}));
}

// A length no script could have pushed is not taken as it is: apply
// passes at most 65536 arguments and a broadcast reaches at most 65536
// listeners, so a hostile length cannot stall the player.
TEST_F(ObjectNatives, HugeLengthsAreCutToWhatAScriptCouldPush) {
  // A negative length counts as 0. The listener at index 70000 lies beyond the cut at 65536, so
  // only the one at index 0 is heard. The broadcast is fetched directly from table 101, so hub can
  // have a made-up listener object in place of a real array.
  EXPECT_EQ(RunScript(7, R"(
    f = function () { return arguments.length; };
    trace(f.apply(null, {length: 1000000000}));
    trace(f.apply(null, {length: -5}));
    b = {};
    b.e = function () { trace("heard"); };
    hub = {};
    hub._listeners = {length: 1000000000};
    hub._listeners[0] = b;
    hub._listeners[70000] = b;
    hub.broadcastMessage = ASnative(101, 12);
    trace(hub.broadcastMessage("e"));
  )"),
            (Strings{"65536", "0", "heard", "true"}));
}

TEST_F(ObjectNatives, RegisterClassKeepsOneClassPerName) {
  // Registering D under "sym" replaces C, and null removes "other"; both count as success. A
  // number or a missing class is refused and leaves the entry of D standing.
  EXPECT_EQ(RunScript(7, R"(
    C = function () {};
    D = function () {};
    trace(Object.registerClass("sym", C));
    trace(Object.registerClass("sym", D));
    trace(Object.registerClass("other", C));
    trace(Object.registerClass("other", null));
    trace(Object.registerClass("sym", 5));
    trace(Object.registerClass("sym"));
  )"),
            (Strings{"true", "true", "true", "true", "false", "false"}));
  AsObject* c = Variable("C");
  AsObject* d = Variable("D");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  ClassRegistry& classes = player().clips().class_registry();
  EXPECT_EQ(classes.Find(&domain, "sym", true), d);
  // The last argument asks for an exact match of case, so "SYM" is missed here and found by the
  // next lookup.
  EXPECT_EQ(classes.Find(&domain, "SYM", true), nullptr);
  EXPECT_EQ(classes.Find(&domain, "SYM", false), d);
  EXPECT_EQ(classes.Find(&domain, "other", true), nullptr);
  EXPECT_EQ(classes.count(), 1);
  EXPECT_STREQ(d->extra()->registered_name, "sym");
  // The name is also kept on the class function. C lost "sym" to D and "other" to null, so no name
  // may remain on it.
  EXPECT_EQ(c->extra()->registered_name, nullptr);
}

TEST_F(ObjectNatives, NamesOfOldMoviesRegisterIgnoringCase) {
  // The code's context has its movie's version, as the player gives it.
  security->SetSwfVersion(6);
  RunScript(6, R"(
    C = function () {};
    D = function () {};
    Object.registerClass("Sym", C);
    Object.registerClass("sYM", D);
  )");
  // "Sym" and "sYM" differ only in case, so the second registration replaces the first. Two
  // entries here would mean that the context's version was not heeded.
  EXPECT_EQ(player().clips().class_registry().count(), 1);
  EXPECT_EQ(player().clips().class_registry().Find(&domain, "sym", false), Variable("D"));
}

}  // namespace
