// When the script collector starts, how far a step goes, and where an
// interrupted collection resumes, on a player whose level-0 movie comes
// from the SWF builder and whose objects the test makes itself.
#include <gtest/gtest.h>

#include <string>

#include "player/core/core_player.h"
#include "player/script/action_queue.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

// Checks the collector's schedule with pairs of objects that only reference each other, which
// reference counts alone cannot free. A test makes such a pair, sets off a trigger through the
// clock, the object count, a demand or the memory counters, runs Collect, and asks the player's
// object list whether the pair is still there. SetUp plays one frame of a movie with six clips and
// rebases the schedule, so a test begins with nothing due. The schedule lives in the player, so
// its baseline, passes and demand carry over from one Collect to the next unless a test resets
// them.
class Collection : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    // These tests look at the schedule itself, which the stress mode
    // replaces.
    schedule().set_stress(false);
    swftest::Movie movie(7);
    movie.DefineSprite(1).ShowFrame();
    for (uint16_t depth = 1; depth <= 6; ++depth) movie.PlaceObject2(1, depth);
    movie.ShowFrame();
    Open(movie);
    Step();
    // No collection is due by time or growth unless a test makes it so.
    Rebase();
  }
  ObjectList& objects() { return *player().GetObjectList(); }
  CollectorSchedule& schedule() { return player().collector(); }
  void Rebase() {
    Quiet();
    schedule().StartFrame();
  }
  // Two objects that name each other and nothing else; *second gets the
  // other one.
  AsObject* MakeCycle(AsObject** second = nullptr) {
    // New hands back an object with a reference of the caller's. Once that reference and the two
    // local values are released below, only the peer properties hold the pair. The returned
    // pointer is therefore not owned and may dangle after a collection; from then on the tests
    // only pass it to Listed.
    AsObject* a = AsObject::New(&player(), false);
    AsObject* b = AsObject::New(&player(), false);
    Allocator* cells = player().ScriptAllocator();
    AsValue va = AsValue::Undefined();
    AsValue vb = AsValue::Undefined();
    va.InitObject(cells, a, &player());
    vb.InitObject(cells, b, &player());
    a->SetPropertyByName("peer", &vb, 0, 0, false);
    b->SetPropertyByName("peer", &va, 0, 0, false);
    va.Release(cells);
    vb.Release(cells);
    a->Release(cells);
    b->Release(cells);
    if (second) *second = b;
    return a;
  }
  bool Listed(AsObject* o) { return objects().Contains(o); }
  // At the end of a frame that began now.
  void Collect() {
    // Moving the frame's start to now keeps clock time that a test has skipped from looking like
    // time spent in this frame.
    player().frameStartTime = ClockMillis31();
    player().ScriptGarbageCollection();
  }
  // No growth trigger for the next thousand objects.
  void Quiet() { schedule().SetBaseline(CorePlayer::Now(), objects().count() + 1000); }
};

TEST_F(Collection, ACycleWaitsForATrigger) {
  AsObject* cycle = MakeCycle();
  Collect();
  EXPECT_TRUE(Listed(cycle)) << "neither time nor growth nor demand";
  clock->Advance(60000);
  Collect();
  EXPECT_TRUE(Listed(cycle)) << "60,000 ms is not yet too long";
  // The time trigger needs strictly more than 60,000 ms since the baseline that SetUp took, so
  // this one extra millisecond makes the collection due.
  clock->Advance(1);
  Collect();
  EXPECT_FALSE(Listed(cycle));
  EXPECT_FALSE(schedule().in_progress());
  EXPECT_EQ(CorePlayer::Now(), schedule().last_time());
  // A finished collection sets the next growth limit a quarter above the survivors: 40 objects
  // would give 200 >> 2 = 50.
  EXPECT_EQ((objects().count() * 5) >> 2, schedule().object_threshold());
}

TEST_F(Collection, GrowthByAQuarterStartsOne) {
  // Eighty extra objects make a quarter of the count at least 20, so the first pair made after the
  // baseline cannot cross the threshold by itself.
  for (int i = 0; i < 40; ++i) MakeCycle();
  schedule().SetBaseline(CorePlayer::Now(), objects().count());
  const int32_t threshold = schedule().object_threshold();
  // A pair adds two objects, so the loop below ends at the threshold or one short of it. From a
  // count of 80 the threshold is 100: filling up to 100 starts nothing, and the next pair makes
  // 102 and does.
  AsObject* first = MakeCycle();
  while (objects().count() + 2 <= threshold) MakeCycle();
  Collect();
  EXPECT_TRUE(Listed(first)) << "at the threshold";
  MakeCycle();
  Collect();
  EXPECT_FALSE(Listed(first));
}

TEST_F(Collection, ADemandNeedsTheCreationFlagsWithinAMinute) {
  EngineContext* context = player().GetEngineContext();
  const uint32_t both = CorePlayer::kCreateGcOnDemand | CorePlayer::kCreateExtendedClient;
  struct Case {
    const char* name;
    uint32_t flags;
    bool collected;
  };
  const Case cases[] = {
      {"no flags", 0, false},
      {"extended client only", CorePlayer::kCreateExtendedClient, false},
      {"on demand only", CorePlayer::kCreateGcOnDemand, false},
      {"both", both, true},
  };
  DorvikDebug::SetDisplayMask(kDebugScriptTrace | 0xFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock stands still and growth is rebased for each case, so the demand is the one trigger
    // that can start a collection here.
    Rebase();
    context->set_creation_flags(c.flags);
    AsObject* cycle = MakeCycle();
    schedule().set_demanded(true);
    Log();
    Collect();
    EXPECT_EQ(!c.collected, Listed(cycle));
    // A demand that could not be served stays set, while a collection that starts because of it
    // uses it up.
    EXPECT_EQ(!c.collected, schedule().demanded());
    const std::string log = Log();
    EXPECT_EQ(c.collected,
              log.find("CorePlayer::ScriptGarbageCollection() (player/core/splayer:") !=
                  std::string::npos)
        << log;
    if (c.collected) {
      EXPECT_NE(std::string::npos, log.find(" demanded gc")) << log;
    }
    // Cases that did not collect leave their demand behind, and it must not reach the next case.
    schedule().set_demanded(false);
  }
}

TEST_F(Collection, AtMostThreeStartsAFrame) {
  player().GetEngineContext()->set_creation_flags(CorePlayer::kCreateGcOnDemand |
                                                  CorePlayer::kCreateExtendedClient);
  for (int i = 0; i < 3; ++i) {
    AsObject* cycle = MakeCycle();
    schedule().set_demanded(true);
    Collect();
    EXPECT_FALSE(Listed(cycle)) << i;
  }
  AsObject* fourth = MakeCycle();
  schedule().set_demanded(true);
  // The fourth demand is refused by the count of starts but not lost: after StartFrame the next
  // Collect serves it without the test setting it again.
  Collect();
  EXPECT_TRUE(Listed(fourth));
  schedule().StartFrame();
  Collect();
  EXPECT_FALSE(Listed(fourth));
}

TEST_F(Collection, LowMemoryStartsTwoInARowThenOnlyTheMode) {
  // Free memory times 64 below the memory in use.
  player().host_free_bytes = 64 * 1024;
  player().memory_counter_bytes = 0xFFFFFFFFu;
  for (int i = 0; i < 2; ++i) {
    schedule().StartFrame();
    // The collection of the round before has set a tight growth limit, so it is moved away again
    // to leave low memory as the one trigger.
    Quiet();
    AsObject* cycle = MakeCycle();
    Collect();
    EXPECT_FALSE(Listed(cycle)) << i;
    EXPECT_EQ(i + 1, schedule().deferrals());
    EXPECT_TRUE(player().InLowMemoryMode());
  }
  schedule().StartFrame();
  Quiet();
  AsObject* third = MakeCycle();
  Collect();
  // Memory is as low as before, yet after two starts in a row the third frame collects nothing and
  // just stays in the mode.
  EXPECT_TRUE(Listed(third));
  EXPECT_TRUE(player().InLowMemoryMode());
  // Memory is plentiful again: the mode counts its rounds down.
  player().memory_counter_bytes = 0;
  for (int i = 0; i < 19; ++i) {
    schedule().StartFrame();
    Collect();
  }
  EXPECT_TRUE(player().InLowMemoryMode());
  // The mode outlives 19 good rounds and is gone after 21; which of the last two rounds ends it is
  // left open.
  for (int i = 0; i < 2; ++i) {
    schedule().StartFrame();
    Collect();
  }
  EXPECT_FALSE(player().InLowMemoryMode());
  EXPECT_TRUE(Listed(third));
}

TEST_F(Collection, NothingRunsWhileAScriptFrameIsActive) {
  auto* frame = static_cast<ScriptFrame*>(player().HeapAllocator()->Alloc(sizeof(ScriptFrame)));
  ASSERT_NE(nullptr, frame);
  frame->Init(&player());
  player().display_list()->script_frames()->PushFrame(frame);
  AsObject* cycle = MakeCycle();
  clock->Advance(60001);
  Collect();
  EXPECT_TRUE(Listed(cycle));
  // The time trigger is due, but the active frame blocks the pass before it is counted. After the
  // pop the same trigger still holds, so no further clock advance is needed.
  EXPECT_EQ(0, schedule().passes_this_frame());
  player().display_list()->script_frames()->PopFrame();
  Collect();
  EXPECT_FALSE(Listed(cycle));
}

TEST_F(Collection, AnInterruptedDisplayWalkStartsAgainAndTheFrameReportsIt) {
  AsObject* cycle = MakeCycle();
  clock->Advance(60001);
  // With the frame over its time, each step gives up early. The first two calls still move on a
  // phase each, while the display walk in phase 3 gets no further.
  player().frame_over_time = true;
  Collect();
  EXPECT_EQ(2, schedule().phase());
  Collect();
  EXPECT_EQ(3, schedule().phase());
  // Six clips: the walk stops at its fourth and starts again each time.
  for (int i = 0; i < 3; ++i) {
    schedule().StartFrame();
    Collect();
    EXPECT_EQ(3, schedule().phase()) << i;
  }
  // Two calls to reach phase 3 and three repeated walks make five interruptions.
  EXPECT_EQ(5, schedule().interruptions());
  EXPECT_TRUE(Listed(cycle));
  clock->Advance(100);
  EXPECT_EQ(EI_ActionScriptInterruptedByTimeout, player().PlayAndUpdate(0, 0));
  EXPECT_EQ(3, schedule().phase());
  player().frame_over_time = false;
  schedule().StartFrame();
  // With time available again, one call resumes at phase 3 and runs to the end, which also clears
  // the interruption count.
  Collect();
  EXPECT_FALSE(schedule().in_progress());
  EXPECT_EQ(0, schedule().interruptions());
  EXPECT_FALSE(Listed(cycle));
  // The clips' objects were walked, not freed.
  for (const CharacterInstance* c = level0().own_instance->first_child; c; c = c->next_sibling) {
    ASSERT_NE(nullptr, c->timeline);
    EXPECT_FALSE(c->timeline->script_object.HasFlag(AsObject::kFlagUnreached));
  }
  EXPECT_EQ(6u, Children().size());
}

TEST_F(Collection, AnObjectOnTheOperandStackStays) {
  AsObject* second = nullptr;
  AsObject* cycle = MakeCycle(&second);
  AsValue value = AsValue::Undefined();
  value.InitObject(player().ScriptAllocator(), cycle, &player());
  player().PushValue(&value);
  clock->Advance(60001);
  Collect();
  EXPECT_TRUE(Listed(cycle));
  // The stack names only the first object. The second survives because marking follows the peer
  // property from it.
  EXPECT_TRUE(Listed(second));
  player().DropValue();
}

}  // namespace
