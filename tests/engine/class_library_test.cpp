// The class library as movies see it, played by the engine driver through
// the real player: classes the resolver builds when first named, version
// flags, constants, timers, the geometry classes, AsBroadcaster, and an
// application movie that uses them together.
// The library methods run on the real natives they use: the Error family
// splits its list with String.prototype.split, Rectangle takes Math.min
// and Math.max.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Runs a script as a one-frame movie in a driver of its own and keeps that driver alive
// afterwards. A test can therefore check the trace lines first and then look at the C++ objects
// behind the same names, through Global and Member or the level's script object. Play must come
// first, since until then there is no driver to look into.
class ClassLibrary : public ::testing::Test {
 protected:
  // Plays one frame of a movie of the version running the script; its
  // trace lines. No host error may be reported.
  Strings Play(int version, const std::string& script,
               const std::function<void(EngineDriver&)>& before = nullptr) {
    swftest::Movie movie(version);
    std::string error;
    // A script that cannot be written is reported with its error text, but the play still goes on:
    // gtest's ASSERT macros return without a value, which a function returning the traces cannot
    // do.
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    // One driver at a time: the old one goes before the new one is made.
    driver_.reset();
    // The reset above cannot be folded into this one: the new driver is built as the argument,
    // before reset deletes the old one, so two would be alive at once.
    driver_.reset(new EngineDriver(options_));
    // The hook runs between construction and Load, so host settings such as the device
    // capabilities are in place before the movie is loaded or any script runs.
    if (before) before(*driver_);
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    EXPECT_TRUE(driver_->host().errors.empty());
    return driver_->TakeTraces();
  }
  // The _global of the movie that played, or null.
  AsObject* Global() const {
    // The pointer belongs to the player inside driver_, so the next Play, which destroys that
    // driver, leaves it dangling. Fetch it again after each Play.
    SecurityContext* context =
        driver_->player()->movies().level_zero()->script_object.security_context();
    return context ? context->GetGlobalObject() : nullptr;
  }
  // A null object or a missing property gives null instead of a crash, so a caller can pass on an
  // unchecked lookup and test only the final result.
  static AsObject* Member(AsObject* object, const char* name) {
    const AsValue* v = object ? object->GetPropertyValue(name) : nullptr;
    return v ? v->GetObject() : nullptr;
  }

  DriverOptions options_;
  // Kept after Play returns, because objects taken from the player are only usable while this
  // driver exists.
  std::unique_ptr<EngineDriver> driver_;
};

// The script must name TypeError before any other class of the family. The prototype check
// compares identity, so it holds only if TypeError was linked to the same Error that the script
// reaches by name later.
TEST_F(ClassLibrary, NamingTypeErrorFirstBuildsTheWholeErrorFamily) {
  EXPECT_EQ(Play(7, R"(
    trace(typeof TypeError);
    e = new TypeError("bad type");
    trace(e.message);
    trace(e.name);
    trace(typeof Error);
    trace(TypeError.prototype.__proto__ == Error.prototype);
    trace(typeof URIError);
    trace(new Error("plain").toString());
    trace(new Error().message);
  )"),
            (Strings{"function", "bad type", "TypeError", "function", "true", "function", "plain",
                     "Error"}));
}

// One script is played twice with only the device capabilities changed. Mouse itself exists either
// way; what depends on the pointer is whether it has addListener.
TEST_F(ClassLibrary, MouseBroadcastsOnlyWithAPointer) {
  const std::string script = "trace(typeof Mouse); trace(typeof Mouse.addListener);";
  EXPECT_EQ(Play(7, script, [](EngineDriver& d) { d.system_host().device_capabilities = 0; }),
            (Strings{"object", "undefined"}));
  EXPECT_EQ(Play(7, script,
                 [](EngineDriver& d) {
                   d.system_host().device_capabilities = CorePlayer::kDeviceMouse;
                 }),
            (Strings{"object", "function"}));
}

// The two plays differ only in movie version. toString and play act as controls: they show in
// both, so the undefined results for watch and getDepth come from those members and not from a
// broken object or clip.
TEST_F(ClassLibrary, MembersFlaggedForSwf6AreHiddenFromSwf5) {
  const std::string script = R"(
    p = new Object();
    trace(typeof p.watch);
    trace(typeof p.toString);
    trace(typeof _root.getDepth);
    trace(typeof _root.play);
  )";
  EXPECT_EQ(Play(5, script), (Strings{"undefined", "function", "undefined", "function"}));
  EXPECT_EQ(Play(6, script), (Strings{"function", "function", "function", "function"}));
}

TEST_F(ClassLibrary, TimersShareTheIntervalNatives) {
  EXPECT_EQ(Play(7, R"(
    trace(typeof clearTimeout);
    trace(typeof clearInterval);
    trace(typeof setTimeout);
    trace(typeof setInterval);
  )"),
            (Strings{"function", "function", "function", "function"}));
  AsObject* global = Global();
  ASSERT_NE(global, nullptr);
  // Index 1 appears twice on purpose: clearInterval and clearTimeout are the same native, while
  // the two setters have their own indexes, 0 and 2.
  struct Binding {
    const char* name;
    uintptr_t index;
  } bindings[] = {{"setInterval", 0}, {"clearInterval", 1}, {"setTimeout", 2}, {"clearTimeout", 1}};
  for (const Binding& b : bindings) {
    SCOPED_TRACE(b.name);
    AsObject* f = Member(global, b.name);
    ASSERT_NE(f, nullptr);
    // All four names lead to one native procedure, and native_data alone tells it which operation
    // to run. The typeof traces above would not notice a wrong index.
    EXPECT_EQ(f->extra()->native_function, &IntervalProc);
    EXPECT_EQ(f->extra()->native_data, b.index);
  }
}

// MAX_VALUE is compared again after the script assigns 1 to it; the second true shows that the
// write was ignored.
TEST_F(ClassLibrary, NumberAndKeyConstants) {
  EXPECT_EQ(Play(7, R"(
    trace(Number.MAX_VALUE == 140737488355300);
    trace(Number.MIN_VALUE == 0.0000000000001);
    trace(Number.MIN_VALUE);
    trace(Number.POSITIVE_INFINITY);
    trace(Number.NEGATIVE_INFINITY);
    trace(Number.NaN);
    Number.MAX_VALUE = 1;
    trace(Number.MAX_VALUE == 140737488355300);
    trace(Key.LEFT);
    trace(Key.SOFT1);
    trace(Key.SOFT12);
    trace(Key.DELETEKEY);
    trace(ExtendedKey == Key);
    trace(typeof Video);
    v = new Video();
    trace(typeof v);
  )"),
            (Strings{"true", "true", "0.0000000000001", "Infinity", "-Infinity", "NaN", "true",
                     "37", "soft1", "soft12", "46", "true", "undefined", "undefined"}));
}

// The matrix scales by 2 and its offset grows from (10, 20) to (15, 25), so the point (1, 1) lands
// on 2 + 15 = 17 and 2 + 25 = 27. The rectangles span 0 to 10 and 5 to 15 on both axes, which
// gives an overlap 5 wide and a union 15 wide.
TEST_F(ClassLibrary, GeometryClassesOfTheSecondMovie) {
  EXPECT_EQ(Play(8, R"(
    trace(new vorla.geom.Matrix().toString());
    m = new vorla.geom.Matrix(2, 0, 0, 2, 10, 20);
    m.translate(5, 5);
    trace(m.toString());
    trace(m.transformPoint(new vorla.geom.Point(1, 1)).toString());
    a = new vorla.geom.Rectangle(0, 0, 10, 10);
    b = new vorla.geom.Rectangle(5, 5, 10, 10);
    trace(a.intersection(b).toString());
    trace(a.intersects(new vorla.geom.Rectangle(20, 20, 1, 1)));
    trace(a.union(b).toString());
    trace(a.bottomRight.toString());
    trace(new vorla.geom.Point(0, -5).length);
    trace(new vorla.geom.Rectangle().isEmpty());
  )"),
            (Strings{"(a=1, b=0, c=0, d=1, tx=0, ty=0)", "(a=2, b=0, c=0, d=2, tx=15, ty=25)",
                     "(x=17, y=27)", "(x=5, y=5, w=5, h=5)", "false", "(x=0, y=0, w=15, h=15)",
                     "(x=10, y=10)", "-5", "true"}));
}

// The for-in loop adds nothing to the expected traces: b starts empty, so any name printed there
// would be a member that initialize left enumerable.
TEST_F(ClassLibrary, InitializeGivesTheBroadcasterMembersHiddenFlags) {
  EXPECT_EQ(Play(7, R"(
    b = {};
    AsBroadcaster.initialize(b);
    for (k in b) trace(k);
    trace(typeof b.addListener);
    trace(typeof b._listeners);
  )"),
            (Strings{"function", "object"}));
  // The script's b is a variable of the main timeline, so it is read from the level's script
  // object and not from _global.
  const AsValue* b = driver_->player()->movies().level_zero()->script_object.GetPropertyValue("b");
  AsObject* object = b ? b->GetObject() : nullptr;
  ASSERT_NE(object, nullptr);
  for (const char* name : {"broadcastMessage", "addListener", "removeListener", "_listeners"}) {
    AsProperty* p = object->FindPropertyByName(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->flags, 131) << name;
  }
  AsObject* broadcast = Member(object, "broadcastMessage");
  ASSERT_NE(broadcast, nullptr);
  EXPECT_EQ(broadcast->extra()->native_function, &ObjectProc);
  EXPECT_EQ(broadcast->extra()->native_data, 12u);
}

// Names the resolver builds are built on their first use, whether a
// variable read or a call by name comes first.
TEST_F(ClassLibrary, ANameIsBuiltOnItsFirstUseAsAVariableOrACall) {
  // escape is first met as a call, Key as a variable read, and parseInt as a read whose value is
  // called later through c.
  EXPECT_EQ(Play(7, R"(
    trace(escape("a b"));
    trace(Key.UP);
    c = parseInt;
    trace(c("12"));
  )"),
            (Strings{"a%20b", "38", "12"}));
}

// An application movie: a class of its own registered for a symbol,
// methods called through call and apply, classes built on first use, the
// global functions and the geometry classes.
TEST_F(ClassLibrary, AnApplicationMovieUsesTheLibraryTogether) {
  // The order of the steps matters. The overlap checks use box at its first place; the broadcast
  // then shifts its bounds by (3, 4), and the last matrix takes its offset from the shifted
  // bounds. The handler's "moved" line comes before "true" because broadcastMessage has to return
  // before its result can be traced. The number 57 is 32 from "0x20" plus 25 from "2.5e1".
  EXPECT_EQ(Play(8, R"(
    Shape = function (name, x, y, w, h) {
      this.name = name;
      this.bounds = new vorla.geom.Rectangle(x, y, w, h);
    };
    Shape.prototype.describe = function (prefix) {
      return prefix + this.name + " " + this.bounds.toString();
    };
    Shape.prototype.overlaps = function (other) {
      return this.bounds.intersects(other.bounds);
    };
    trace(Object.registerClass("shapeSymbol", Shape));
    box = new Shape("box", 0, 0, 10, 10);
    lid = new Shape("lid", 5, 5, 10, 10);
    far = new Shape("far", 50, 50, 1, 1);
    trace(box.describe("shape "));
    trace(Shape.prototype.describe.call(lid, "called "));
    trace(Shape.prototype.overlaps.apply(box, [lid]));
    trace(box.overlaps(far));
    trace(box.bounds.intersection(lid.bounds).toString());
    query = "name=" + escape(box.name + " & " + lid.name);
    trace(query);
    trace(unescape(query));
    trace(parseInt("0x20") + parseFloat("2.5e1"));
    trace(Key.SPACE);
    keys = {};
    AsBroadcaster.initialize(keys);
    keys._listeners[0] = box;
    box.onMove = function (dx, dy) {
      this.bounds.offset(dx, dy);
      trace("moved " + this.bounds.toString());
    };
    trace(keys.broadcastMessage("onMove", 3, 4));
    m = new vorla.geom.Matrix();
    m.translate(box.bounds.x, box.bounds.y);
    trace(m.toString());
  )"),
            (Strings{"true", "shape box (x=0, y=0, w=10, h=10)",
                     "called lid (x=5, y=5, w=10, h=10)", "true", "false",
                     "(x=5, y=5, w=5, h=5)", "name=box%20%26%20lid", "name=box & lid", "57", "32",
                     "moved (x=3, y=4, w=10, h=10)", "true", "(a=1, b=0, c=0, d=1, tx=3, ty=4)"}));
}

}  // namespace
