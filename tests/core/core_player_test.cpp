// The frame entry through the parts of the player that exist: the clock is
// the test's, the level-0 movie is built by the SWF builder, and drawing,
// the frame timer and errors are recorded by the test's platform player.
#include "player/core/core_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/core/player_host.h"
#include "player/runtime/host_records.h"
#include "player/script/as_object.h"
#include "player/script/shared_string.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_clock.h"

namespace {

// Drives the player's frame entry, PlayAndUpdate, one call at a time under a clock that moves only
// when a test moves it, and compares the returned status with the counters the platform player and
// the frame clock keep. Most tests call StartMovie, then spend one Step on the first frame, which
// prepares level 0 without moving its timeline, and only then set up the state under test and step
// again. The later tests call the player's timeout checks and host calls directly. Errors, renders
// and timer intervals pile up in the player, so a test needing a blank record replaces env.
class FrameEntry : public ::testing::Test {
 protected:
  FrameEntry() : clock(root, 100000) {}

  // Level 0 loaded and started, as the first-frame code leaves it.
  void StartMovie(double fps = 10) {
    swftest::Movie b(7);
    // The second ShowFrame gives the timeline a frame to move to after the first. The default rate
    // of 10 makes one period 1000 / 10 = 100 ms, which is why many tests advance the clock by 100.
    b.SetFrameRate(fps).Background({1, 2, 3}).ShowFrame().ShowFrame();
    bytes = b.Finish();
    // ASSERT macros return from the function they stand in, so this helper has to return void.
    ASSERT_TRUE(player().level_zero()->LoadFromMemory(bytes.data(),
                                                      static_cast<int32_t>(bytes.size()),
                                                      Movie::kLoadCopy));
    player().MarkMovieSet();
    player().rootMovieLoaded = 1;
  }
  TestPlatformPlayer& player() { return env->player; }
  // With check_timing set, a call that comes before the next frame is due is skipped; with 0 each
  // call may advance. advance_only lets the frame advance but leaves out the drawing.
  uint16_t Step(int check_timing = 0, int advance_only = 0) {
    return player().PlayAndUpdate(check_timing, advance_only);
  }

  // The declaration order matters: the clock is built from root, and env's player is made after
  // the clock, so it is also destroyed before it. The movie bytes are declared last and die before
  // the player does.
  TempDeviceRoot root;
  TestClock clock;
  std::unique_ptr<PlayerEnv> env{new PlayerEnv};
  swftest::Bytes bytes;
};

TEST_F(FrameEntry, NoMovieReturnsTheLastStatus) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(EI_FrameBufferNotUpdated, Step());
    // A whole period passes each round, so it is the missing movie and not the time that keeps
    // played_frames at 0.
    clock.Advance(100);
  }
  EXPECT_EQ(0, player().renders);
  EXPECT_EQ(0, player().frame_clock().played_frames());
  EXPECT_EQ(1, player().first_frame_pending());
  // A different status is planted so that the next call can match only by returning the stored
  // value, not a fixed "not updated".
  player().frame_report().set_last_status(EI_FrameBufferUpdated);
  EXPECT_EQ(EI_FrameBufferUpdated, Step());
}

TEST_F(FrameEntry, VersionVariableOfLevelZero) {
  Step();
  AsValue* version = player().level_zero()->script_object.GetPropertyValue("$version");
  ASSERT_NE(nullptr, version);
  ASSERT_EQ(AsValue::kTypeString, version->GetType());
  // DupString hands over a copy taken from the script allocator, so the test must free it to that
  // same allocator.
  char* text = version->DupString(player().ScriptAllocator());
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("QVL 9,1,122,0", text);
  player().ScriptAllocator()->Free(text);
}

TEST_F(FrameEntry, SystemInterrupt) {
  StartMovie();
  player().SetSystemInterrupt(1);
  EXPECT_EQ(EI_SystemError, Step());
  EXPECT_EQ(EI_SystemError, player().frame_report().last_status());
  // The error mark is still there on the next call because an interrupted call returns before the
  // point where a new frame forgets earlier errors. That turns the plain system error into the
  // status with an error.
  player().frame_report().MarkError();
  EXPECT_EQ(EI_SystemInterruptWithError, Step());
  EXPECT_EQ(0, player().renders);
  EXPECT_EQ(1, player().first_frame_pending());  // nothing else ran
}

TEST_F(FrameEntry, PausedWithAnUnchangedViewReturnsAtOnce) {
  StartMovie();
  Step();  // first frame
  ASSERT_EQ(1, player().renders);
  player().render_view().set_paused(true);
  player().render_view().set_view_changed(false);
  player().render_view().set_redraw_requested(true);  // a host repaint request changes nothing
  const int played = player().frame_clock().played_frames();
  const uint16_t last = player().frame_report().last_status();
  // Ten periods go by, so a frame is overdue and only the pause can be holding it back.
  clock.Advance(1000);
  EXPECT_EQ(last, Step());
  EXPECT_EQ(1, player().renders);
  EXPECT_EQ(played, player().frame_clock().played_frames());
  // A changed view repaints without advancing.
  player().render_view().set_view_changed(true);
  EXPECT_EQ(EI_FrameBufferUpdated, Step());
  EXPECT_EQ(2, player().renders);
}

TEST_F(FrameEntry, FirstFramePreparesLevelZeroAndRepaints) {
  StartMovie();
  // The first frame is counted as played and drawn although the timeline stays at -1, so
  // played_frames and current_frame differ from here on.
  EXPECT_EQ(EI_FrameBufferUpdated, Step());
  EXPECT_EQ(0, player().first_frame_pending());
  EXPECT_EQ(0, player().render_view().redraw_requested());
  EXPECT_EQ(1, player().renders);
  EXPECT_EQ(1, player().frame_clock().played_frames());
  EXPECT_EQ(1, player().advance_enabled());
  // No timeline moved, and the frame clock starts now.
  EXPECT_EQ(-1, player().level_zero()->current_frame);
  // The frame clock keeps its times under kClockMask, so the test's time needs the same mask
  // before the two are compared.
  const uint32_t now = clock.now() & CorePlayer::kClockMask;
  EXPECT_EQ(now, player().frame_clock().last_frame_time());
  // At 10 frames a second the next frame is due 1000 / 10 = 100 ms after this one.
  EXPECT_EQ(now + 100, player().frame_clock().next_frame_due());
  // With drawing turned off in the platform player the same kind of call reports no update: the
  // status follows the drawing, not the advancing.
  player().draws = false;
  EXPECT_EQ(EI_FrameBufferNotUpdated, Step());
}

TEST_F(FrameEntry, TwoCallsWithinOnePeriodAdvanceOnce) {
  StartMovie(10);  // 100 ms a frame
  Step();
  clock.Advance(100);
  EXPECT_EQ(EI_FrameBufferUpdated, Step(1));
  EXPECT_EQ(0, player().frame_clock().frame_skipped());
  const int played = player().frame_clock().played_frames();
  const int renders = player().renders;
  const uint32_t last = player().frame_clock().last_frame_time();
  // Only 30 ms of the next 100 ms period have passed, so the timed call comes too early. It must
  // leave the count, the drawing and the last frame time alone and only raise frame_skipped.
  clock.Advance(30);
  EXPECT_EQ(EI_FrameBufferNotUpdated, Step(1));
  EXPECT_EQ(1, player().frame_clock().frame_skipped());
  EXPECT_EQ(played, player().frame_clock().played_frames());
  EXPECT_EQ(renders, player().renders);
  EXPECT_EQ(last, player().frame_clock().last_frame_time());
  // Without timing checks the host paces the frames.
  EXPECT_EQ(EI_FrameBufferUpdated, Step(0));
  EXPECT_EQ(0, player().frame_clock().frame_skipped());
  EXPECT_EQ(played + 1, player().frame_clock().played_frames());
}

TEST_F(FrameEntry, LongLagIsForgotten) {
  StartMovie(10);
  Step();
  // The waits are one period, ten, fifty, less than one, and two and a half. Step() does not check
  // timing, so the 30 ms round plays a frame early instead of skipping it.
  for (uint32_t late : {100u, 1000u, 5000u, 30u, 250u}) {
    SCOPED_TRACE(late);
    clock.Advance(late);
    Step();
    const uint32_t now = clock.now() & CorePlayer::kClockMask;
    // The lag may reach two periods either way, -200 to 200 ms. Even after 5000 ms, fifty periods,
    // the rest is dropped rather than made up by a burst of frames.
    EXPECT_LE(player().frame_clock().frame_lag(), 200);
    EXPECT_GE(player().frame_clock().frame_lag(), -100 - 100);
    // The difference is masked like the times themselves, so it stays right when the clock wraps
    // between now and the due time.
    EXPECT_GE((player().frame_clock().next_frame_due() - now) & CorePlayer::kClockMask, 87u);
  }
  clock.Advance(1000);
  Step();
  // Being late still leaves its mark in the pending work, even though the lag itself is cut down.
  EXPECT_TRUE(player().frame_report().pending_work() & kWorkLate);
}

TEST_F(FrameEntry, InterruptedCollection) {
  StartMovie();
  Step();
  player().frame_over_time = true;
  player().collector().set_phase(3);
  // Round i plants a count of i - 1, so this step is interruption number i. Each number below
  // kMaxGcInterruptions gives the plain timeout status and leaves the script running.
  for (int i = 1; i < CorePlayer::kMaxGcInterruptions; ++i) {
    // The collector counts its interrupted steps, this one included.
    player().collector().set_interruptions(i - 1);
    ASSERT_EQ(EI_ActionScriptInterruptedByTimeout, Step()) << i;
  }
  EXPECT_EQ(0, player().abortScript());
  // One less than the limit is planted, so this step reaches it: the status gains an error, the
  // script is aborted and the stuck error is reported.
  player().collector().set_interruptions(CorePlayer::kMaxGcInterruptions - 1);
  EXPECT_EQ(EI_ActionScriptInterruptedByTimeoutWithError, Step());
  EXPECT_EQ(1, player().abortScript());
  ASSERT_FALSE(player().errors.empty());
  EXPECT_EQ(EI_ActionScriptStuckError, player().errors.back());
}

TEST_F(FrameEntry, CloseChecksTheLevelZeroLoad) {
  struct Case {
    const char* name;
    uint16_t state;
    int32_t current_frame;
    uint16_t want;
    bool stops;
  } cases[] = {
      {"nothing loading", kLoadNone, 0, EI_FrameBufferNotUpdatedWithError, true},
      {"load failed", kLoadFailed, 0, EI_FrameBufferNotUpdatedWithError, true},
      {"complete without a frame", kLoadComplete, -1, EI_FrameBufferNotUpdatedWithError, true},
      {"complete", kLoadComplete, 0, EI_FrameBufferUpdated, false},
      {"stream opened", kLoadStreamOpened, 0, EI_FrameBufferUpdated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new player, because a stopping case leaves the old one stopped with its
    // errors recorded. The old player is gone before StartMovie replaces the bytes.
    env.reset(new PlayerEnv);
    StartMovie();
    Step();
    player().net().load_queue().set_close_pending(true);
    player().net().load_queue().set_load_state(c.state);
    // The first Step leaves the timeline at -1, so a case that stands for a movie with a frame has
    // to set 0 by hand.
    player().level_zero()->current_frame = c.current_frame;
    player().render_view().set_redraw_requested(true);
    EXPECT_EQ(c.want, Step());
    EXPECT_EQ(c.stops, player().stopping() != 0);
    if (c.stops) {
      EXPECT_EQ(EI_RootMovieUnloadedError, player().errors.back());
    }
  }
}

TEST_F(FrameEntry, StoppedPlayerDoesNothing) {
  StartMovie();
  Step();
  player().SetStopping(1);
  const int renders = player().renders;
  // A stopped player hands back the status stored by the last call and draws nothing.
  EXPECT_EQ(player().frame_report().last_status(), Step());
  EXPECT_EQ(renders, player().renders);
}

TEST_F(FrameEntry, ErrorsChangeTheEndStatus) {
  struct Case {
    const char* name;
    int error;
    bool repaint;
    uint16_t want;
  } cases[] = {
      {"error while advancing", EI_BadImageDataError, false, EI_FrameBufferUpdatedWithError},
      {"out of memory while advancing", EI_OutOfMemoryError, false,
       EI_FrameBufferNotUpdatedWithError},
      {"error while repainting", EI_BadImageDataError, true, EI_FrameBufferUpdatedWithError},
      // The repaint path does not look at the out-of-memory stop.
      {"out of memory while repainting", EI_OutOfMemoryError, true,
       EI_FrameBufferUpdatedWithError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.reset(new PlayerEnv);
    StartMovie();
    Step();
    // An error of an earlier frame is forgotten when the next one starts.
    player().frame_report().MarkError();
    clock.Advance(100);
    player().render_error = c.error;
    // The redraw request picks the path: with it the step repaints, without it the step advances
    // the movie.
    player().render_view().set_redraw_requested(c.repaint);
    EXPECT_EQ(c.want, Step());
    player().render_error = 0;
  }
}

TEST_F(FrameEntry, AdvanceOnlyDoesNotDraw) {
  StartMovie();
  Step();
  const int renders = player().renders;
  // A full period passes, so a frame is due and the missing drawing comes from advance_only alone.
  clock.Advance(100);
  EXPECT_EQ(EI_FrameBufferNotUpdated, Step(0, 1));
  EXPECT_EQ(renders, player().renders);
}

TEST_F(FrameEntry, FrameTimerStartsOnce) {
  StartMovie(20);
  player().EnsureFrameTimer();
  player().EnsureFrameTimer();
  // One interval of 1000 / 20 = 50 ms is recorded for two calls, so the second found the timer
  // running.
  EXPECT_EQ(std::vector<int32_t>({50}), player().timer_intervals);
  // The first frame is due at once, not one period after the timer starts.
  EXPECT_EQ(clock.now() & CorePlayer::kClockMask, player().frame_clock().next_frame_due());
}

TEST_F(FrameEntry, CallTimeouts) {
  StartMovie();
  // No Step has run here, so the start of the frame is set by hand; the timeouts below are
  // measured from it.
  player().frameStartTime = CorePlayer::Now();
  player().runDepth = 1;
  EXPECT_EQ(0, player().CheckCallTimeout(nullptr));
  // At run depth 1, 3001 ms is past the limit. noSuspend holds the timeout back, and so does run
  // depth 2 at the same elapsed time.
  clock.Advance(3001);
  EXPECT_EQ(1, player().CheckCallTimeout(nullptr));
  player().noSuspend = 1;
  EXPECT_EQ(0, player().CheckCallTimeout(nullptr));
  player().noSuspend = 0;
  player().runDepth = 2;
  EXPECT_EQ(0, player().CheckCallTimeout(nullptr));
  // The total is now 13001 ms, which is too long at depth 2 as well; this time the script is
  // aborted and reported as stuck.
  clock.Advance(10000);
  EXPECT_EQ(1, player().CheckCallTimeout(nullptr));
  EXPECT_EQ(1, player().abortScript());
  EXPECT_EQ(EI_ActionScriptStuckError, player().errors.back());
  // Turning the checks off silences both questions although the time is long past; turning them on
  // again shows the frame is still over its time.
  player().timeChecksOff = 1;
  EXPECT_EQ(0, player().CheckCallTimeout(nullptr));
  EXPECT_FALSE(player().IsFrameOverTime());
  player().timeChecksOff = 0;
  EXPECT_TRUE(player().IsFrameOverTime());
}

TEST_F(FrameEntry, HostTimeIsNotCountedAgainstScripts) {
  StartMovie();
  player().frameStartTime = CorePlayer::Now();
  player().scriptStartTime = player().frameStartTime;
  // The clock moves 2500 ms inside the call, yet the elapsed time below is 0: TimedHostCall takes
  // the host's time out of the script's account and passes the callback's result through.
  const int answer = player().TimedHostCall([this] {
    clock.Advance(2500);
    return 42;
  });
  EXPECT_EQ(42, answer);
  EXPECT_EQ(0u, player().FrameElapsedMs());
}

// Without an installed host each call gives a quiet host's answer; the
// platform's answers come from the platform player whatever the host.
TEST_F(FrameEntry, HostCallsWithoutAHostGiveQuietAnswers) {
  struct HostAway {
    // The initializer runs before the constructor's body, so the installed host is saved before it
    // is taken away. The destructor puts it back even when an ASSERT ends the test early.
    PlayerHost* saved = InstalledPlayerHost();
    HostAway() { InstallPlayerHost(nullptr); }
    ~HostAway() { InstallPlayerHost(saved); }
  } away;
  ASSERT_NE(nullptr, away.saved) << "the test player installs the host's calls";
  HostCalls& host = player().host();

  // The handle starts non-null, so the null found afterwards shows that a failed open clears it.
  void* file = &host;
  EXPECT_FALSE(host.OpenFile("fonts/a.swf", &file));
  EXPECT_EQ(nullptr, file);
  char buffer[4] = {};
  EXPECT_EQ(0, host.FileSize(buffer));
  EXPECT_EQ(0, host.ReadFile(buffer, buffer, sizeof buffer));
  EXPECT_FALSE(host.SeekFile(buffer, 1));
  EXPECT_EQ(0, host.RegisterForEvent("Battery"));
  EXPECT_FALSE(host.IsListedDataRequest(nullptr));
  EXPECT_EQ(-1, host.SendDataRequest(0, nullptr, nullptr));
  EXPECT_EQ(-1, host.SendDataRequestValues(0, nullptr, nullptr));
  const EI_Text key{"k", 0, 1};
  // The 7 must survive the failed read: without an answer the caller's size is left as it was.
  uint32_t size = 7;
  EXPECT_EQ(-1, host.ReadPersistentBlock(&key, &size, nullptr));
  EXPECT_EQ(7u, size);
  EXPECT_EQ(nullptr, host.EngineText(player().ScriptAllocator(), key));
  EXPECT_EQ(nullptr, host.FormatDateTime(FixedNumber(1000), 0, true));
  EXPECT_TRUE(host.CurrentTime().IsZero());
  EXPECT_TRUE(host.CurrentLocalTime().IsZero());
  FixedNumber nan;
  // The second argument is the high word of the double, and these two words make a quiet NaN. The
  // conversions below pass NaN through, while a finite time such as 1000 comes back as zero.
  nan.FromDouble(0, 0x7FF80000u);
  ASSERT_TRUE(nan.IsNaN());
  EXPECT_TRUE(host.UTCToLocalTime(nan).IsNaN());
  EXPECT_TRUE(host.LocalToUTCTime(nan).IsNaN());
  EXPECT_TRUE(host.UTCToLocalTime(FixedNumber(1000)).IsZero());
  EXPECT_TRUE(host.LocalToUTCTime(FixedNumber(1000)).IsZero());
  // Calls without an answer are dropped.
  host.SetFrameInterval(50);
  host.CancelStream(3);
  host.CloseFile(buffer);
  host.RegisterForAllEvents();
  host.UnregisterForEvent("Battery");
  host.StopVibrationIfActive();
  host.NotifyTransparentRect(0, 10, 0, 10);
  host.FreeHostHandles();

  player().media_capabilities = 0x8010;
  player().device_capabilities = 0x90;
  player().mime_types = {{"image/png", 1}};
  EXPECT_EQ(0x8010u, host.MediaCapabilities());
  EXPECT_EQ(0x90u, host.DeviceCapabilities());
  int32_t kind = 0;
  ASSERT_NE(nullptr, host.MimeTypeAt(0, &kind));
  EXPECT_STREQ("image/png", host.MimeTypeAt(0, &kind));
  EXPECT_EQ(1, kind);
  // The list has one entry, so index 1 is past its end and gives null.
  EXPECT_EQ(nullptr, host.MimeTypeAt(1, &kind));
  EXPECT_EQ(0, host.RunFSCommand("quit", "", nullptr, nullptr));
}

}  // namespace
