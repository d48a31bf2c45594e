// The script collector under the engine driver: movies whose scripts build
// cycles of objects, timers that hold their arguments, and a movie that
// makes garbage every frame for a hundred frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/interval_table.h"
#include "player/script/as_object.h"
#include "player/script/object_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using Strings = std::vector<std::string>;

// name = {}
void NewObject(Actions& a, const char* name) {
  a.Push(name, 0).InitObject().SetVariable();
}
// target.member = value-variable
void Link(Actions& a, const char* target, const char* member, const char* value) {
  a.Push(target).GetVariable().Push(member).Push(value).GetVariable().SetMember();
}

// These tests count on the collector's own schedule: nothing collects
// until a script demands it.
enginetest::DriverOptions Scheduled() {
  enginetest::DriverOptions options;
  options.collector_schedule = true;
  return options;
}

AsObject* RootMember(EngineDriver& driver, const char* name) {
  AsValue* value = driver.player()->level_zero()->script_object.GetPropertyValue(name);
  return value ? value->GetObject() : nullptr;
}

bool Listed(EngineDriver& driver, AsObject* object) {
  return driver.player()->GetObjectList()->Contains(object);
}

// Frame 1 builds x <-> y, an argument object only the timer holds, and the
// timer tracing its tag; frame 2 lets go of all three names and stops.
swftest::Bytes CollectedCycleMovie() {
  swftest::Movie movie(7);
  movie.SetFrameRate(10);
  Actions& a = movie.DoAction();
  NewObject(a, "x");
  NewObject(a, "y");
  Link(a, "x", "peer", "y");
  Link(a, "y", "peer", "x");
  NewObject(a, "arg");
  a.Push("arg").GetVariable().Push("tag", "kept").SetMember();
  Link(a, "arg", "self", "arg");
  a.Push("id").Push("arg").GetVariable().Push(50);
  a.DefineFunction("", {"o"}, [](Actions& b) { b.Push("o").GetVariable().Push("tag").GetMember().Trace(); });
  a.Push(3, "setInterval").CallFunction().SetVariable();
  movie.ShowFrame();
  Actions& b = movie.DoAction();
  for (const char* name : {"x", "y", "arg"}) b.Push(name).Delete2().Pop();
  b.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ScriptCollection, ACycleGoesAndATimersArgumentStays) {
  EngineDriver driver(Scheduled());
  ASSERT_TRUE(driver.Load(CollectedCycleMovie()));
  driver.Step();
  AsObject* x = RootMember(driver, "x");
  AsObject* y = RootMember(driver, "y");
  AsObject* arg = RootMember(driver, "arg");
  ASSERT_TRUE(x && y && arg);
  driver.Step();
  ASSERT_EQ(nullptr, RootMember(driver, "x"));
  // Counting alone frees neither: each still holds the other.
  EXPECT_TRUE(Listed(driver, x));
  EXPECT_TRUE(Listed(driver, y));
  driver.player()->collector().set_demanded(true);
  driver.Step();
  EXPECT_FALSE(driver.player()->collector().in_progress());
  EXPECT_FALSE(Listed(driver, x));
  EXPECT_FALSE(Listed(driver, y));
  EXPECT_TRUE(Listed(driver, arg));
  driver.TakeTraces();
  driver.Run(3);
  const Strings traces = driver.TakeTraces();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ("kept", traces.back());
  EXPECT_TRUE(driver.host().errors.empty());
}

// Records, when an object of the cycle is freed, whether its partner (if
// not freed before it) had already lost its properties.
struct FreeOrder {
  AsObject* objects[2] = {};
  std::vector<bool> partner_cleared;
};
FreeOrder* g_order = nullptr;

void RecordFree(AsObject* object, uintptr_t) {
  for (int i = 0; i < 2; ++i) {
    if (g_order->objects[i] != object) continue;
    g_order->objects[i] = nullptr;
    if (AsObject* partner = g_order->objects[1 - i]) {
      g_order->partner_cleared.push_back(partner->first_property() == nullptr);
    }
  }
}

TEST(ScriptCollection, EveryUnreachedObjectIsClearedBeforeTheFirstIsFreed) {
  EngineDriver driver(Scheduled());
  ASSERT_TRUE(driver.Load(CollectedCycleMovie()));
  driver.Step();
  FreeOrder order;
  order.objects[0] = RootMember(driver, "x");
  order.objects[1] = RootMember(driver, "y");
  ASSERT_TRUE(order.objects[0] && order.objects[1]);
  g_order = &order;
  for (AsObject* o : order.objects) o->SetNativeFinalizer(&RecordFree);
  driver.Step();
  driver.player()->collector().set_demanded(true);
  driver.Step();
  g_order = nullptr;
  EXPECT_EQ(nullptr, order.objects[0]);
  EXPECT_EQ(nullptr, order.objects[1]);
  EXPECT_EQ(std::vector<bool>{true}, order.partner_cleared);
}

TEST(ScriptCollection, TheNextThresholdIsAQuarterAboveTheLiveCount) {
  EngineDriver driver(Scheduled());
  ASSERT_TRUE(driver.Load(CollectedCycleMovie()));
  driver.Run(2);
  driver.player()->collector().set_demanded(true);
  driver.Step();
  const int32_t live = driver.player()->GetObjectList()->count();
  EXPECT_EQ((live * 5) >> 2, driver.player()->collector().object_threshold());
}

// Every frame makes 1,000 pairs of objects that name each other and
// nothing else, while a timer traces; the collector keeps the number of
// live objects bounded and the timer goes on firing.
// for (i = 0; i < 1000; i++) { p = {}; q = {}; p.q = q; q.p = p; }
void MakeGarbage(Actions& b) {
  b.Push("i", 0).SetVariable();
  swftest::Label top = b.Here();
  swftest::Label done = b.NewLabel();
  b.Push("i").GetVariable().Push(1000).Less2().Not().If(done);
  NewObject(b, "p");
  NewObject(b, "q");
  Link(b, "p", "q", "q");
  Link(b, "q", "p", "p");
  b.Push("i").Push("i").GetVariable().Increment().SetVariable();
  b.Jump(top);
  b.Bind(done);
  b.Push("p").Delete2().Pop().Push("q").Delete2().Pop();
}

swftest::Bytes GarbageMovie() {
  swftest::Movie movie(7);
  movie.SetFrameRate(10);
  Actions& a = movie.DoAction();
  a.Push("ticks", 0).SetVariable();
  a.Push("timer", 100);
  a.DefineFunction("", {}, [](Actions& b) {
    b.Push("ticks").Push("ticks").GetVariable().Increment().SetVariable();
    b.Push("tick").Trace();
  });
  a.Push(2, "setInterval").CallFunction().SetVariable();
  movie.ShowFrame();
  MakeGarbage(movie.DoAction());
  movie.ShowFrame();
  Actions& c = movie.DoAction();
  MakeGarbage(c);
  c.GotoFrame(1).Play();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ScriptCollection, GarbageEveryFrameStaysBoundedWhileATimerFires) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(GarbageMovie()));
  driver.Run(3);
  const int32_t start = driver.player()->GetObjectList()->count();
  int32_t most = 0;
  for (int frame = 0; frame < 100; ++frame) {
    driver.Step();
    most = std::max(most, driver.player()->GetObjectList()->count());
  }
  // Without the collector 2,000 objects a frame would stay.
  EXPECT_LT(most, start + 12000);
  const Strings traces = driver.TakeTraces();
  EXPECT_GE(std::count(traces.begin(), traces.end(), "tick"), 90);
  // Each frame's loop ran to its end.
  AsValue* i = driver.player()->level_zero()->script_object.GetPropertyValue("i");
  ASSERT_NE(nullptr, i);
  EXPECT_EQ(1000, i->GetInt());
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace

namespace {

// The garbage movie plays on until a new movie replaces level 0: the
// player resets (its timer goes) and the new movie plays.
TEST(ScriptCollection, ANewLevelZeroMovieStopsTheOldOneAndPlays) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(GarbageMovie()));
  driver.Run(20);
  ASSERT_FALSE(driver.TakeTraces().empty());
  swftest::Movie next(7);
  next.SetFrameRate(10);
  next.DoAction().Push("new movie").Trace();
  next.ShowFrame();
  next.DoAction().Push("second frame").Trace().Stop();
  next.ShowFrame();
  CorePlayer* player = driver.player();
  ASSERT_EQ(player->level_zero(), player->LoadLevel(0));
  EXPECT_EQ(0u, player->interval_table()->count());
  const swftest::Bytes bytes = next.Finish();
  ASSERT_TRUE(driver.OpenStream(bytes, static_cast<int32_t>(bytes.size())));
  ASSERT_TRUE(driver.DeliverStream(static_cast<int32_t>(bytes.size())));
  // The driver's stream is the host's own movie stream, not a load request:
  // the level-0 load's completion is noted as a request's would note it.
  player->net().load_queue().set_load_state(kLoadComplete);
  driver.Run(5);
  const Strings traces = driver.TakeTraces();
  EXPECT_EQ((Strings{"new movie", "second frame"}), traces);
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace

namespace {

// The wheel over the stage: Mouse's listeners hear "onMouseWheel" with the
// delta and the clip under the point from SWF 6 on (their handlers run by
// the next step); nothing while paused.
TEST(MouseWheel, MouseListenersHearItFromSwf6) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    NewObject(a, "listener");
    a.Push("listener").GetVariable().Push("onMouseWheel");
    a.DefineFunction("", {"delta", "clip"}, [](Actions& b) {
      b.Push("wheel ").Push("delta").GetVariable().Add2().Push(" ").Add2();
      b.Push("clip").GetVariable().Add2().Trace();
    });
    a.SetMember();
    a.Push("listener").GetVariable().Push(1, "Mouse").GetVariable().Push("addListener");
    a.CallMethod().Pop();
    a.Stop();
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(2);
    driver.TakeTraces();
    CorePlayer* player = driver.player();
    EXPECT_EQ(version >= 6 ? 1 : 0, player->OfferMouseWheel(3, 10, 10));
    driver.Step();
    // No clip under the point: undefined, which SWF 6 adds as "".
    EXPECT_EQ(version >= 6 ? Strings{"wheel 3 "} : Strings{}, driver.TakeTraces());
    player->Pause();
    EXPECT_EQ(0, player->OfferMouseWheel(3, 10, 10));
    driver.Step();
    EXPECT_TRUE(driver.TakeTraces().empty());
  }
}

}  // namespace
