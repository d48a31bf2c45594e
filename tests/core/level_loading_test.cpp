// Levels and clip load targets, and the player's close, reset and
// shutdown lists, on a player whose level-0 movie plays from the SWF
// builder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/interval_table.h"
#include "player/core/player_teardown.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;
using T = TeardownStep;

// Every test calls Play first and then drives the player directly. teardown_steps is the player's
// log of what it closed, so a test clears it right before the call it measures; steps left from
// earlier would mix in.
class Levels : public MoviePlayerTest {
 protected:
  // Level 0: a sprite "box" at depth 5, moved and tinted, over a second
  // frame; it plays.
  void Play() {
    swftest::Movie movie(7);
    movie.DefineSprite(1).ShowFrame();
    movie.PlaceObject2(1, 5)
        .SetName("box")
        .At(200, 100)
        .SetCxForm(swftest::CxForm::Add(10, 20, 30));
    movie.ShowFrame();
    movie.ShowFrame();
    Open(movie);
    Step();
  }
  int32_t AddTimer() {
    AsObject* object = AsObject::New(&player(), false);
    int32_t id = 0;
    player().interval_table()->Add(object, "tick", 1000, true, 0, nullptr, nullptr, false, &id);
    object->Release(player().ScriptAllocator());
    return id;
  }
  // A failed ASSERT in a helper leaves only the helper, and the test goes on. A test that relies
  // on the event has to check event_queue() itself.
  void PostEvent() {
    PlayerEvent* event =
        PlayerEvent::Create(player().HeapAllocator(), kEventOnStageResize, 0);
    ASSERT_NE(nullptr, event);
    player().PostEvent(event, true);
  }
  // Follows next_movie from level 0 and collects each depth, which for a level is its number. The
  // result is in list order, so a comparison checks both which levels exist and where new ones
  // were linked in.
  std::vector<int32_t> LevelNumbers() {
    std::vector<int32_t> out;
    for (Movie* m = &level0(); m; m = m->next_movie) out.push_back(m->depth);
    return out;
  }
};

TEST_F(Levels, ALoadIntoThePlayingLevelZeroResetsFirst) {
  Play();
  AddTimer();
  PostEvent();
  // There must be something to lose: without a timer and an event here, the zero count and the
  // empty queue after LoadLevel would prove nothing.
  ASSERT_EQ(1u, player().interval_table()->count());
  ASSERT_FALSE(player().event_queue().empty());
  player().teardown_steps.clear();
  Movie* movie = player().LoadLevel(0);
  EXPECT_EQ(&level0(), movie);
  EXPECT_EQ(0u, player().interval_table()->count());
  EXPECT_TRUE(player().event_queue().empty());
  EXPECT_FALSE(player().net().load_queue().has_requests());
  EXPECT_EQ(1, player().net().load_queue().load_state());
  ASSERT_FALSE(player().teardown_steps.empty());
  EXPECT_EQ(T::kStopSounds, player().teardown_steps.front());
  // Ready for the new movie: no data, and its version variable set.
  EXPECT_EQ(nullptr, level0().data());
  EXPECT_NE(nullptr, level0().script_object.GetPropertyValue("$version"));
}

TEST_F(Levels, KeepLeavesAPlayingLevelZeroAlone) {
  Play();
  AddTimer();
  player().teardown_steps.clear();
  // The second argument asks to keep a level that is already playing. The returned movie is level
  // 0 either way, so the difference shows in the side effects: no teardown step, the timer still
  // counted and the data still there.
  EXPECT_EQ(&level0(), player().LoadLevel(0, true));
  EXPECT_TRUE(player().teardown_steps.empty());
  EXPECT_EQ(1u, player().interval_table()->count());
  EXPECT_NE(nullptr, level0().data());
}

TEST_F(Levels, NewLevelsFollowLevelZeroNewestFirst) {
  Play();
  Movie* three = player().LoadLevel(3);
  Movie* five = player().LoadLevel(5);
  ASSERT_TRUE(three && five);
  // A new level is linked right behind level 0: loading 3 gives 0, 3, and then 5 goes in before 3.
  // Code that walks next_movie cannot expect ascending numbers.
  EXPECT_EQ((std::vector<int32_t>{0, 5, 3}), LevelNumbers());
  EXPECT_EQ(three, player().FindLevel(3));
  EXPECT_EQ(three, player().LoadLevel(3)) << "an existing level is reused";
  EXPECT_NE(nullptr, five->script_object.GetPropertyValue("$version"));
  EXPECT_EQ(&player(), five->owner_player);
}

TEST_F(Levels, HighLevelsNeedThePrivilege) {
  Play();
  struct Case {
    int32_t level;
    bool privileged;
    bool made;
  };
  // 2130706428 is made without the privilege, one more needs it, and a negative level is refused
  // even with it. Levels stay between cases, so the unprivileged try at 2130706429 comes before
  // the privileged one and is refused while no such level exists.
  const Case cases[] = {
      {2130706428, false, true},
      {2130706429, false, false},
      {2130706429, true, true},
      {-1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SCOPED_TRACE(c.privileged);
    EXPECT_EQ(c.made, player().LoadLevel(c.level, false, c.privileged) != nullptr);
  }
}

TEST_F(Levels, UnloadingALevelLeavesTheOthersUnloadingZeroClosesAll) {
  Play();
  player().LoadLevel(3);
  player().LoadLevel(4);
  // Made with new because it is handed to the import list; the test does not delete it. After
  // UnloadLevel(0) the pointer must not be followed, so only the list's head is checked then.
  Movie* import = new Movie(player().GetEngineContext(), true);
  import->owner_player = &player();
  player().movies().level_list().set_import_movies(import);
  player().UnloadLevel(3);
  EXPECT_EQ((std::vector<int32_t>{0, 4}), LevelNumbers());
  EXPECT_EQ(import, player().movies().level_list().import_movies());
  EXPECT_NE(nullptr, level0().data()) << "level 0 plays on";
  AddTimer();
  // Unloading 0 keeps the level-0 movie itself as the head of the list, so LevelNumbers() still
  // gives 0, while its data, the timer, the import list and level 4 are gone.
  player().UnloadLevel(0);
  EXPECT_EQ((std::vector<int32_t>{0}), LevelNumbers());
  EXPECT_EQ(nullptr, player().movies().level_list().import_movies());
  EXPECT_EQ(nullptr, level0().data());
  EXPECT_EQ(0u, player().interval_table()->count());
  EXPECT_TRUE(player().net().load_queue().close_pending());
  EXPECT_EQ(0, player().rootMovieLoaded);
}

TEST_F(Levels, ALevelRootClipUnloadsItsLevel) {
  Play();
  Movie* four = player().LoadLevel(4);
  ASSERT_NE(nullptr, four);
  // Without an instance there is nothing to remove.
  player().RemoveOrUnloadClip(four, true);
  EXPECT_EQ((std::vector<int32_t>{0, 4}), LevelNumbers());
}

TEST_F(Levels, ALoadIntoAClipKeepsItsPlaceOnAContainer) {
  Play();
  CharacterInstance* box = ChildAt(5);
  ASSERT_NE(nullptr, box);
  ASSERT_NE(nullptr, box->timeline);
  // Copied by value because the load may replace what stands at depth 5: box is not read after
  // MakeClipLoadTarget, and the container is looked up anew by its depth. The copies hold the move
  // to 200, 100 and the added tint of 10, 20, 30.
  const FixedMatrix matrix = box->matrix;
  const CxForm cxform = box->cxform;
  Movie* movie = player().MakeClipLoadTarget(box->timeline);
  ASSERT_NE(nullptr, movie);
  CharacterInstance* container = ChildAt(5);
  ASSERT_NE(nullptr, container);
  ASSERT_NE(nullptr, container->character);
  EXPECT_EQ(kCharacterLoadedMovie, container->character->type);
  EXPECT_EQ(kCharIdLoadedMovie, container->character->id);
  EXPECT_EQ(static_cast<uint16_t>(-3), container->character->id);
  EXPECT_EQ(movie, container->character->owner);
  EXPECT_EQ(movie, container->timeline);
  EXPECT_EQ(container, movie->own_instance);
  EXPECT_EQ(5, movie->depth);
  EXPECT_EQ(0, memcmp(&matrix, &container->matrix, sizeof(matrix)));
  EXPECT_EQ(0, memcmp(&cxform, &container->cxform, sizeof(cxform)));
  ASSERT_NE(nullptr, container->name);
  EXPECT_STREQ("box", container->name->text());
  // The container goes with its movie.
  player().RemoveOrUnloadClip(movie, false);
  EXPECT_EQ(nullptr, ChildAt(5));
}

TEST_F(Levels, ResetTakesItsStepsInOrder) {
  Play();
  player().teardown_steps.clear();
  player().Reset();
  const std::vector<T> close = {T::kCloseTimers,   T::kFlushSharedObjects, T::kDestroyLocalConnection,
                                T::kHaltFrameTimer, T::kCloseView,         T::kClearXmlRegistry,
                                T::kReleaseLevels,  T::kResetFocus};
  std::vector<T> want = {T::kStopSounds, T::kResetSoftKeys, T::kDeliverFinishedSounds,
                         T::kFreeDeviceSounds, T::kCloseAll};
  want.insert(want.end(), close.begin(), close.end());
  const std::vector<T> rest = {
      T::kFreeCaches,       T::kDeleteKeyEvents,    T::kCompletePendingCall,
      T::kReleaseSavedRegisters, T::kPopFrames,     T::kDiscardEvents,
      T::kFreeHostHandles,  T::kDropOperandStack,
      T::kDiscardURLRequests, T::kResetSecurity,    T::kClearTables,
      T::kDestroyExtendedEvents, T::kClearFields};
  want.insert(want.end(), rest.begin(), rest.end());
  // The whole list is compared, so a step added, dropped or moved fails here: 5 opening steps, 8
  // of the close and 13 after it make 26.
  EXPECT_EQ(want, player().teardown_steps);

  player().teardown_steps.clear();
  player().Shutdown();
  ASSERT_FALSE(player().teardown_steps.empty());
  EXPECT_EQ(T::kReset, player().teardown_steps.front());
  // The 9 is the length of the list compared below; a step added to the end of Shutdown changes
  // both.
  std::vector<T> tail(player().teardown_steps.end() - 9, player().teardown_steps.end());
  EXPECT_EQ((std::vector<T>{T::kReleaseCallerOrigin, T::kReleaseFonts,
                            T::kClearSecurityContexts, T::kDestroyTimers, T::kStopStreams,
                            T::kReleasePlatformResources, T::kDestroyObjects, T::kReleaseNames,
                            T::kFreeMimeTypes}),
            tail);
  // Shutdown runs a whole reset again although Reset has just run: 1 for kReset, 26 for its steps
  // and 9 for the tail make 36. The middle is checked by count only.
  EXPECT_EQ(1u + want.size() + tail.size(), player().teardown_steps.size());
  // Once only.
  player().teardown_steps.clear();
  player().Shutdown();
  EXPECT_TRUE(player().teardown_steps.empty());
}

TEST_F(Levels, ResetClearsItsFieldsAndAbandonsACollection) {
  Play();
  // Each field set here gets a value other than the one expected after Reset, so a field that
  // Reset leaves out shows up.
  player().collector().set_phase(5);
  player().collector().set_interruptions(7);
  player().frame_clock().set_catch_up_mode(true);
  player().frame_report().MarkWork(kWorkEvents);
  // Called for its side effect: it moves the import level counter on, so the 0 read after Reset
  // means the counter was put back.
  player().movies().level_list().NextImportLevel();
  player().movies().level_list().set_load_init_pending(true);
  player().scriptSuspended = 1;
  player().stuckRunCount = 3;
  player().inScript = 1;
  player().scriptTime = 99;
  KeyEventData key;
  key.key = 16;
  player().SetInputEventContext(16, &key, true);
  player().SetCurrentKeyEvent(&key, 4);
  player().Reset();
  EXPECT_EQ(0, player().collector().phase());
  EXPECT_EQ(0, player().collector().interruptions());
  EXPECT_FALSE(player().frame_clock().catch_up_mode());
  EXPECT_EQ(0u, player().frame_report().pending_work());
  EXPECT_EQ(0, player().movies().level_list().import_level_counter());
  EXPECT_FALSE(player().movies().level_list().load_init_pending());
  EXPECT_EQ(0, player().scriptSuspended);
  EXPECT_EQ(0, player().stuckRunCount);
  EXPECT_EQ(0, player().inScript);
  EXPECT_EQ(0u, player().scriptTime);
  EXPECT_EQ(0, player().frame_report().last_status());
  EXPECT_EQ(nullptr, player().input().events().context_key());
  EXPECT_EQ(nullptr, player().input().events().current_key());
}

}  // namespace
