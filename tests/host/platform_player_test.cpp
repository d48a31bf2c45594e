// The platform player: its error policy, the host's frame interval,
// fscommand, the device-sound bits, the host code page and what a script
// run starts with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/net/load_queue.h"
#include "tests/host/host_fixture.h"
#include "tests/support/engine_error_access.h"
#include "tests/support/swf_actions.h"

namespace {

using PlatformPlayerTest = HostTest;
using Strings = std::vector<std::string>;

// Each row sets the three things the policy looks at (deferral on, a network request running, the
// load state), reports one error and then a second. The rows show that the same out-of-memory
// error can be held back, told as 11 with play going on, or told as 1 with the player stopping,
// depending on that state.
TEST_F(PlatformPlayerTest, ErrorPolicy) {
  struct Case {
    const char* name;
    int code;
    bool defer;
    bool network;
    uint16_t load_state;
    // The codes the host is expected to hear, in order. An empty list means that the error is held
    // back and the host hears nothing about it.
    std::vector<int32_t> reported;
    bool stops;
    bool deferred;
  } cases[] = {
      {"out of memory, deferred", EI_OutOfMemoryError, true, false, kLoadNone, {}, false, true},
      {"out of memory during a request", EI_OutOfMemoryError, false, true, kLoadNone, {11}, false,
       false},
      {"out of memory during a request, level 0 loading", EI_OutOfMemoryError, false, true,
       kLoadReplacing, {1}, true, false},
      {"out of memory", EI_OutOfMemoryError, false, false, kLoadNone, {1}, true, false},
      {"stack limit", EI_StackLimitReachedError, false, false, kLoadNone, {2}, true, false},
      {"corrupt data", EI_CorruptSWFDataError, false, false, kLoadNone, {3}, true, false},
      {"root unloaded", EI_RootMovieUnloadedError, false, false, kLoadNone, {8}, true, false},
      {"script stuck", EI_ActionScriptStuckError, false, false, kLoadNone, {4}, false, false},
      {"bad sound", EI_BadSoundDataError, true, false, kLoadNone, {7}, false, false},
      {"image memory, deferred", EI_ImageDecodeMemoryError, true, false, kLoadNone, {}, false,
       true},
      {"image memory", EI_ImageDecodeMemoryError, false, false, kLoadNone, {9}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each row: a row that stops its player would otherwise silence all the rows
    // after it.
    ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
    PlatformPlayer* p = player();
    host.errors.clear();
    p->SetDeferOutOfMemory(c.defer);
    p->SetNetworkRequestActive(c.network);
    p->net().load_queue().set_load_state(c.load_state);
    p->ReportError(EngineErrorTestAccess::Of(c.code));
    EXPECT_EQ(c.reported, host.errors);
    EXPECT_EQ(c.stops, p->stopping() != 0);
    EXPECT_EQ(c.deferred, p->frame_report().out_of_memory_deferred());
    // The frame report marks the error in all rows, also in the deferred ones where the host was
    // told nothing.
    EXPECT_TRUE(p->frame_report().error_this_frame());
    // Once stopped, nothing more reaches the host.
    p->ReportError(EI_ActionScriptStuckError);
    // In the stack limit row the list stays {2} after the second error. In the script stuck row it
    // grows from one entry to two, and in a deferred row from none to one, since those players are
    // still running.
    if (c.stops) {
      EXPECT_EQ(c.reported, host.errors);
    } else {
      EXPECT_EQ(c.reported.size() + 1, host.errors.size());
    }
  }
}

// The creation flags leave out host memory, so a request of 2 MB cannot be met from the 1 MB
// block. The failed allocation itself raises the error; the test makes no call to ReportError.
TEST_F(PlatformPlayerTest, RunningOutOfPoolMemoryIsReportedAsCodeOne) {
  ASSERT_NE(nullptr, Create(kCreateExtendedServices, 1u << 20));
  EXPECT_EQ(nullptr, player()->HeapAllocator()->Alloc(2u << 20));
  EXPECT_EQ(std::vector<int32_t>{EI_OutOfMemoryError}, host.errors);
  EXPECT_TRUE(player()->stopping());
}

// The host wants a shorter interval than the movie's own. The player answers with a whole fraction
// of the movie's interval, so that a whole number of host ticks makes up about one movie frame.
TEST_F(PlatformPlayerTest, AdjustingTheFrameIntervalForStreamSound) {
  ASSERT_NE(nullptr, Create());
  ASSERT_TRUE(OpenEmpty(2, 12));
  PlatformPlayer* p = player();
  // 12 frames a second give 1000 / 12 = 83 in whole milliseconds. The quotients in the table below
  // rest on this value.
  ASSERT_EQ(83, p->movies().level_zero()->frame_interval);
  host.frame_intervals.clear();
  struct Case {
    int32_t wanted;
    bool pending;
    std::vector<int32_t> told;
  } cases[] = {
      {30, true, {27}},   // 83 / 3
      {100, true, {}},    // longer than the movie's own
      {83, true, {}},
      {41, true, {41}},   // 83 / 2
      {40, true, {27}},   // 83 / 2 is 41, too long
      {0, true, {}},      // no divisor reaches it
      {30, false, {}},    // nothing pending
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    host.frame_intervals.clear();
    // The pending flag is a request for one adjustment. Without it the call tells the host
    // nothing, even for a wanted interval that would otherwise give 27.
    p->settings().set_interval_adjustment_pending(c.pending);
    p->AdjustFrameInterval(c.wanted);
    EXPECT_EQ(c.told, host.frame_intervals);
    // The flag is cleared also when no interval was told, so a wanted value that leads nowhere
    // does not leave a request open for a later call.
    EXPECT_FALSE(p->settings().interval_adjustment_pending()) << "used up";
  }
  // The divisor is the smallest from 2 that brings the interval down to the
  // wanted one, for every pair.
  for (int32_t interval : {2, 3, 83, 100, 1000}) {
    // The movie's interval is overwritten in place, which lets one open movie stand for several
    // frame rates.
    p->movies().level_zero()->frame_interval = interval;
    // Values from the interval upwards are left out because no division is due for them, as the
    // rows for 100 and 83 show.
    for (int32_t wanted = 1; wanted < interval; ++wanted) {
      // With interval 1000 and wanted 300 the quotients are 500, 333 and 250, so the divisor ends
      // at 4 and the host must be told 250. With 3 and wanted 1, the first divisor already gives
      // 1.
      int32_t d = 2;
      while (interval / d > wanted) ++d;
      host.frame_intervals.clear();
      p->settings().set_interval_adjustment_pending(true);
      p->AdjustFrameInterval(wanted);
      // An assertion and not an expectation, so the first wrong pair ends the test and is named
      // with both its numbers.
      ASSERT_EQ(std::vector<int32_t>{interval / d}, host.frame_intervals)
          << interval << " wanted " << wanted;
    }
  }
}

// 83 is the interval of the movie just opened, so starting the timer with it sends the host
// nothing. 50 differs from it and is told once.
TEST_F(PlatformPlayerTest, TheFrameTimerTellsOnlyOtherIntervals) {
  ASSERT_NE(nullptr, Create());
  ASSERT_TRUE(OpenEmpty(2, 12));
  host.frame_intervals.clear();
  player()->StartFrameTimer(83, 400);
  EXPECT_TRUE(host.frame_intervals.empty());
  player()->StartFrameTimer(50, 400);
  EXPECT_EQ(std::vector<int32_t>{50}, host.frame_intervals);
  player()->StopFrameTimer();
  // Still the one record from the start with 50: stopping the timer sends no interval of its own.
  EXPECT_EQ(1u, host.frame_intervals.size());
}

// The command word and the "embedded:" prefix are matched in either letter case, and the prefix is
// cut off before the rest is split at its commas. Empty items are kept, so "," gives two of them,
// while a list with nothing left in it launches nothing.
TEST_F(PlatformPlayerTest, LaunchSplitsItsListForTheHost) {
  struct Case {
    const char* command;
    const char* arguments;
    bool launched;
    Strings items;
    int32_t embedded;
  } cases[] = {
      {"launch", "embedded:app,a,,b", true, {"app", "a", "", "b"}, 1},
      {"LAUNCH", "app,x", true, {"app", "x"}, 0},
      {"Launch", "EMBEDDED:one", true, {"one"}, 1},
      {"launch", "single", true, {"single"}, 0},
      {"launch", ",", true, {"", ""}, 0},
      {"launch", "", false, {}, 0},
      {"launch", "embedded:", false, {}, 0},
  };
  ASSERT_NE(nullptr, Create());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    host.launches.clear();
    host.fscommands.clear();
    // The result is 0 whether or not something was launched, so a caller cannot tell the two apart
    // by it.
    EXPECT_EQ(0, player()->HandleFSCommand(c.command, c.arguments, nullptr, nullptr));
    EXPECT_TRUE(host.fscommands.empty()) << "launch is not an fscommand for the host";
    ASSERT_EQ(c.launched ? 1u : 0u, host.launches.size());
    // Rows without a launch end here, because there is no first record to look at.
    if (!c.launched) continue;
    EXPECT_EQ(c.items, host.launches[0].items);
    EXPECT_EQ(c.embedded, host.launches[0].embedded);
  }
}

// The host's plain callback is asked first. Its extended form follows when three things hold: the
// plain one answered 0, the player was made with extended records, and the root carries the
// extension. The rows take these away one at a time.
TEST_F(PlatformPlayerTest, OtherCommandsGoToTheHostsFSCommand) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool extension;
    int32_t answer;
    const char* extra;
    size_t ex_calls;
  } cases[] = {
      {"answered", kPortCreationFlags, true, 1, "x", 0},
      {"not answered, extended records", kPortCreationFlags | kCreateExtendedRecords, true, 0,
       "more", 1},
      {"not answered, no extra", kPortCreationFlags | kCreateExtendedRecords, true, 0, nullptr, 1},
      {"not answered, port flags", kPortCreationFlags, true, 0, "more", 0},
      {"not answered, root without the extension", kPortCreationFlags | kCreateExtendedRecords,
       false, 0, "more", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extension goes into the root before Create, since the player is handed the root there.
    if (c.extension) host.UseExtension();
    ASSERT_NE(nullptr, Create(c.flags));
    host.fscommands.clear();
    host.fscommands_ex.clear();
    host.fscommand_result = c.answer;
    EXPECT_EQ(0, player()->HandleFSCommand("quit", "now", c.extra, nullptr));
    ASSERT_EQ(1u, host.fscommands.size());
    EXPECT_EQ("quit", host.fscommands[0].command);
    EXPECT_EQ("now", host.fscommands[0].arguments);
    ASSERT_EQ(c.ex_calls, host.fscommands_ex.size());
    if (c.ex_calls) {
      EXPECT_EQ("quit", host.fscommands_ex[0].command);
      // A missing extra text does not hold back the extended call. The host is told of it as
      // missing, which the record keeps apart from an empty text.
      EXPECT_EQ(c.extra != nullptr, host.fscommands_ex[0].has_extra);
      if (c.extra) {
        EXPECT_EQ(c.extra, host.fscommands_ex[0].extra);
      }
    }
    // The root belongs to the fixture and lives on from row to row. Without this reset the last
    // row, which needs a root without the extension, would still find the one set up before it.
    host.root()->size = kSiRootMinimumSize;
    host.root()->extension = nullptr;
  }
  // A missing command or argument text: nothing.
  host.fscommands.clear();
  // The result is 0 here too, as for a command that was passed on; the empty record is what shows
  // that the host was not called.
  EXPECT_EQ(0, player()->HandleFSCommand(nullptr, "a", nullptr, nullptr));
  EXPECT_EQ(0, player()->HandleFSCommand("quit", nullptr, nullptr, nullptr));
  EXPECT_TRUE(host.fscommands.empty());
}

// The call accepts exactly one known bit at a time and answers 1. For anything else it answers 0
// and leaves the stored bits as they were.
TEST_F(PlatformPlayerTest, DeviceSoundBits) {
  ASSERT_NE(nullptr, Create());
  PlatformPlayer* p = player();
  uint16_t bits = 0;
  for (uint32_t bit : {1u, 2u, 4u, 8u, 16u, 0x8000u}) {
    EXPECT_EQ(1, p->SetDeviceSoundFlag(bit, true)) << bit;
    // The bits add up to 0x801F by the end of the loop, which shows that setting one keeps those
    // set before it.
    bits = static_cast<uint16_t>(bits | bit);
    EXPECT_EQ(bits, p->settings().device_sound_bits());
  }
  // The refused values are of different kinds: 32 and 0x4000 are single bits that are not
  // accepted, 3 is two accepted bits at once, 0 is no bit, and 0x10000 lies outside the 16-bit
  // field.
  for (uint32_t bit : {32u, 3u, 0u, 0x4000u, 0x10000u}) {
    EXPECT_EQ(0, p->SetDeviceSoundFlag(bit, false)) << bit;
    EXPECT_EQ(bits, p->settings().device_sound_bits()) << "unchanged";
  }
  EXPECT_EQ(1, p->SetDeviceSoundFlag(4, false));
  // 0x801F without bit 4 leaves 0x801B, so clearing touches no neighbouring bit.
  EXPECT_EQ(bits & ~4, p->settings().device_sound_bits());
}

// Code page 0 stands for unknown and can be replaced once. After that both ways of setting it, the
// entry point and the player's own method, leave the first value in place.
TEST_F(PlatformPlayerTest, TheFirstHostCodePageStays) {
  ASSERT_NE(nullptr, Create());
  EXPECT_EQ(0, player()->PlatformCodePage()) << "unknown until the host says";
  EI_SetTextEncoding(handle, 1);
  EXPECT_EQ(1, player()->PlatformCodePage());
  EI_SetTextEncoding(handle, 2);
  // This setter says by its 0 that the page was not taken.
  EXPECT_EQ(0, player()->SetHostCodePage(932));
  EXPECT_EQ(1, player()->PlatformCodePage());
}

TEST_F(PlatformPlayerTest, EachScriptRunStartsWithFreshDeviceCommandFlags) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  swftest::Movie movie(6);
  // The script pushes a value and pops it again. It gives the frame something to run without
  // touching the flags itself.
  movie.DoAction().Push(1).Pop();
  movie.ShowFrame();
  ASSERT_TRUE(Open(movie));
  DeviceCommandState& commands = player()->device_commands();
  // The flags are set after the movie is opened, so it must be the play call below that clears
  // them.
  commands.set_vibration_requested(true);
  commands.set_time_cache_valid(true);
  commands.set_date_cache_valid(true);
  EI_PlayAndUpdate(handle, 1);
  EXPECT_FALSE(commands.vibration_requested());
  EXPECT_FALSE(commands.time_cache_valid());
  EXPECT_FALSE(commands.date_cache_valid());
}

TEST_F(PlatformPlayerTest, BaseURLDisplayRectAndWindowRequests) {
  ASSERT_NE(nullptr, Create());
  PlatformPlayer* p = player();
  EXPECT_STREQ(".", p->net().load_queue().base_url_override()) << "the movie's own URL";
  IntRect r;
  p->GetDisplayRect(&r, 0);
  EXPECT_TRUE(r.IsEmpty()) << "no display rectangle before the host gives one";
  ASSERT_EQ(1, GiveDisplayBuffer(100, 50));
  p->GetDisplayRect(&r, 0);
  // The edges come as left, right, top, bottom: a buffer of 100 by 50 gives 0, 100, 0, 50.
  EXPECT_EQ((std::vector<int32_t>{0, 100, 0, 50}), Edges(r));
  EXPECT_EQ(1, p->NavigateToURL("http://a/", "_blank"));
  EXPECT_EQ(1, host.Count("GetURL"));
  // The host's URL callback is taken out before the second player is made. That player has nothing
  // to call and answers 0, and the count stays at the one call the first player made.
  host.ClearSlot(kSiURLStream, 0);
  ASSERT_NE(nullptr, Create());
  EXPECT_EQ(0, player()->NavigateToURL("http://a/", "_blank"));
  EXPECT_EQ(1, host.Count("GetURL"));
}

TEST_F(PlatformPlayerTest, SoftKeysAndCachedDeviceSoundsAreGivenBack) {
  ASSERT_NE(nullptr, Create());
  PlatformPlayer* p = player();
  p->ResetSoftKeysIfSet();
  EXPECT_EQ(0, host.Count("ResetSoftKeys"));
  // The flag decides whether the host is called. The first of the two calls below uses it up, so
  // the second finds nothing to reset and the count stays at 1.
  p->device_commands().set_soft_keys_set(true);
  p->ResetSoftKeysIfSet();
  p->ResetSoftKeysIfSet();
  EXPECT_EQ(1, host.Count("ResetSoftKeys"));
  p->settings().set_device_sounds_cached(true);
  p->FreeCachedDeviceSounds();
  // The flag goes down even though there was no cached sound to hand back to the host.
  EXPECT_FALSE(p->settings().device_sounds_cached());
  EXPECT_EQ(0, host.Count("FreeCachedSound")) << "no sound holds a host copy";
}

}  // namespace
