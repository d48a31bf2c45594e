// The call-out layer: the engine's copy of the host's tables, the neutral
// results of empty slots, timed calls, calls that let the host's frame
// buffer go, the device-font cache, and the player core's own host calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/display/pixel_surface.h"
#include "player/host/host_call.h"
#include "player/text/device_font_cache.h"
#include "tests/host/host_fixture.h"

namespace {

using HostCalls = HostTest;

using Strings = std::vector<std::string>;

TEST_F(HostCalls, AbsentTablesShareTheZeroTable) {
  host.DropTable(kSiDeviceFont);
  ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
  ASSERT_NE(nullptr, handle->zero_table);
  // Debug and persistent data the recording host never had; device fonts
  // it dropped.
  EXPECT_EQ(handle->zero_table, handle->tables[kSiDebug]);
  EXPECT_EQ(handle->zero_table, handle->tables[kSiPersistentData]);
  EXPECT_EQ(handle->zero_table, handle->tables[kSiDeviceFont]);
  EXPECT_NE(handle->zero_table, handle->tables[kSiSystem]);
  // Tables without a copy size stay null.
  for (int n : {11, 13, 15, 18, 19, 20, 21, 23, 25}) EXPECT_EQ(nullptr, handle->tables[n]) << n;
  // A device-text measurement finds nothing to call.
  const EI_Text text = {"abc", kTextCodePage, 3};
  EXPECT_EQ(0, CallSI_MeasureDeviceText(player(), &text, nullptr));
  EXPECT_EQ(0, host.Count("MeasureDeviceText"));
}

TEST_F(HostCalls, PresentTablesAreCopies) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
  const EI_Text text = {"abc", kTextCodePage, 3};
  EXPECT_EQ(7, CallSI_MeasureDeviceText(player(), &text, nullptr));
  EXPECT_EQ(1, host.Count("MeasureDeviceText"));
  // The host changing its own table afterwards changes nothing.
  host.ClearSlot(kSiSystem, 5);
  EXPECT_EQ(42, CallSI_GetBatteryLevel(player()));
}

TEST_F(HostCalls, EmptySlotsGiveTheirNeutralResults) {
  struct Case {
    const char* name;  // the host function
    int table;
    int slot;
    std::function<int64_t(CorePlayer*)> call;
    int64_t neutral;
    int64_t host_answer;
  } cases[] = {
      {"GetBatteryLevel", kSiSystem, 5, [](CorePlayer* p) { return CallSI_GetBatteryLevel(p); }, -1,
       42},
      {"OpenFile", kSiFile, 0,
       [](CorePlayer* p) {
         void* file = nullptr;
         return CallSI_OpenFile(p, "/a", 0, &file);
       },
       0, 1},
      {"GetDeviceCapabilities", kSiSystem, 7,
       [](CorePlayer* p) { return CallSI_GetDeviceCapabilities(p); }, 0, 152},
      {"FSCommand", kSiSystem, 2,
       [](CorePlayer* p) { return CallSI_FSCommand(p, nullptr, nullptr, nullptr); }, 0, 1},
      // The recording host without a unit limit says the most it can.
      {"GetFreeMemory", kSiCore, 1, [](CorePlayer* p) { return CallSI_GetFreeMemory(p); }, -1,
       INT32_MAX},
      // The cache's last reference goes: the host is asked, when it can be.
      {"ReleaseDeviceFont", kSiDeviceFont, 4,
       [](CorePlayer* p) {
         const DeviceFontDescriptor font = {{"Sans", kTextCodePage, 4}, 10, {0, 0}, 0};
         DeviceFontRecord* record = nullptr;
         CallSI_CreateDeviceFont(p, &font, &record);
         if (!record) return int64_t{-99};
         record->references = 1;
         return static_cast<int64_t>(CallSI_ReleaseDeviceFont(p, record));
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
    EXPECT_EQ(c.host_answer, c.call(player()));
    EXPECT_EQ(1, host.Count(c.name));
    const SI_Function saved = host.Table(c.table)[c.slot];
    host.ClearSlot(c.table, c.slot);
    ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
    EXPECT_EQ(c.neutral, c.call(player()));
    EXPECT_EQ(1, host.Count(c.name)) << "nothing was called";
    host.Table(c.table)[c.slot] = saved;
  }
  // A player without a host (those of the core's own tests) gets the same.
  EXPECT_EQ(-1, CallSI_GetBatteryLevel(nullptr));
}

TEST_F(HostCalls, TimedCallsAreNotChargedToTheFrameOrTheScript) {
  struct Case {
    const char* name;
    std::function<void(CorePlayer*)> call;
    bool timed;
  } cases[] = {
      {"FSCommand2Get",
       [](CorePlayer* p) { CallSI_FSCommand2Get(p, 0, nullptr, nullptr); }, true},
      {"GetBatteryLevel", [](CorePlayer* p) { CallSI_GetBatteryLevel(p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
    PlatformPlayer* p = player();
    host.slow_call = c.name;
    host.slow_call_ms = 20000;
    p->scriptStartTime = p->frameStartTime = CorePlayer::Now();
    c.call(p);
    EXPECT_EQ(1, host.Count(c.name));
    const uint32_t script_ms = (CorePlayer::Now() - p->scriptStartTime) & CorePlayer::kClockMask;
    const uint32_t frame_ms = (CorePlayer::Now() - p->frameStartTime) & CorePlayer::kClockMask;
    EXPECT_EQ(c.timed ? 0u : 20000u, script_ms);
    EXPECT_EQ(c.timed ? 0u : 20000u, frame_ms);
    EXPECT_EQ(!c.timed, p->IsFrameOverTime()) << "the frame's time limit";
    host.slow_call.clear();
  }
}

TEST_F(HostCalls, ADeviceFontIsMadeOnceAndGoesBackWhenItsLastUserGoes) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
  PlatformPlayer* p = player();
  char name[] = "Arial";
  const DeviceFontDescriptor font = {{name, kTextCodePage, 5}, 12, {1, 0}, 0};
  DeviceFontRecord* first = nullptr;
  DeviceFontRecord* second = nullptr;
  EXPECT_EQ(1, CallSI_CreateDeviceFont(p, &font, &first));
  // The caller's copy of the name may go; the cache keeps its own.
  std::memcpy(name, "Xxxxx", 5);
  const DeviceFontDescriptor again = {{"Arial", kTextCodePage, 5}, 12, {1, 0}, 0};
  EXPECT_EQ(1, CallSI_CreateDeviceFont(p, &again, &second));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Strings{"Arial"}, host.created_fonts);
  EXPECT_EQ(2, first->references) << "two users";
  // Another size is another font.
  const DeviceFontDescriptor bigger = {{"Arial", kTextCodePage, 5}, 14, {1, 0}, 0};
  DeviceFontRecord* third = nullptr;
  EXPECT_EQ(1, CallSI_CreateDeviceFont(p, &bigger, &third));
  EXPECT_NE(first, third);
  EXPECT_EQ(2u, host.created_fonts.size());

  EXPECT_EQ(1, CallSI_SelectDeviceFont(p, first, 12));
  EXPECT_EQ(std::vector<uintptr_t>{first->host_font}, host.selected_fonts);
  const uintptr_t first_font = first->host_font;
  const uintptr_t third_font = third->host_font;
  // One user of two lets go: the font stays.
  EXPECT_EQ(1, CallSI_ReleaseDeviceFont(p, first));
  EXPECT_TRUE(host.released_fonts.empty());
  // The last one: the font goes back to the host at once.
  EXPECT_EQ(1, CallSI_ReleaseDeviceFont(p, second));
  EXPECT_EQ(std::vector<uintptr_t>{first_font}, host.released_fonts);
  EXPECT_EQ(1, CallSI_ReleaseDeviceFont(p, nullptr));
  // Asked for again, it is made again.
  DeviceFontRecord* fourth = nullptr;
  EXPECT_EQ(1, CallSI_CreateDeviceFont(p, &again, &fourth));
  ASSERT_NE(nullptr, fourth);
  EXPECT_EQ(3u, host.created_fonts.size());
  const uintptr_t fourth_font = fourth->host_font;
  EXPECT_EQ(1, CallSI_ReleaseDeviceFont(p, third));
  EXPECT_EQ((std::vector<uintptr_t>{first_font, third_font}), host.released_fonts);
  // What is still held at shutdown goes back then, once.
  Destroy();
  EXPECT_EQ((std::vector<uintptr_t>{first_font, third_font, fourth_font}), host.released_fonts);
}

TEST_F(HostCalls, AHeldFrameBufferIsLetGoAroundCallsThatMayDraw) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
  PlatformPlayer* p = player();
  std::vector<uint16_t> screen(16 * 16), moved(16 * 16);
  host.locked_frame_buffer = reinterpret_cast<uint8_t*>(screen.data());
  // A screen surface borrows the host's buffer while locked.
  PixelSurface surface(p, nullptr, 0, 16, 16, 32);
  p->SetDisplaySurface(&surface);
  ASSERT_TRUE(surface.Lock());
  EXPECT_EQ(host.locked_frame_buffer, surface.pixels());
  host.calls.clear();
  host.on_call = [&](const std::string& name, ZQ_Object*) {
    if (name == "CreateDeviceFont") host.locked_frame_buffer = reinterpret_cast<uint8_t*>(moved.data());
  };
  const DeviceFontDescriptor font = {{"Sans", kTextCodePage, 4}, 10, {0, 0}, 0};
  DeviceFontRecord* record = nullptr;
  EXPECT_EQ(1, CallSI_CreateDeviceFont(p, &font, &record));
  EXPECT_EQ((Strings{"UnlockFrameBuffer", "CreateDeviceFont", "GetLockedFrameBuffer"}), host.calls);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(moved.data()), surface.pixels()) << "re-pointed";
  // Calls that do not draw leave the buffer alone.
  host.calls.clear();
  CallSI_GetBatteryLevel(p);
  EXPECT_EQ(Strings{"GetBatteryLevel"}, host.calls);
  host.on_call = nullptr;
  surface.Unlock();
  p->SetDisplaySurface(nullptr);
}

// ---- What the player core tells the host ----

TEST_F(HostCalls, TheLevelZeroIntervalGoesToTheHostOnce) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3, 12));
  EXPECT_EQ(std::vector<int32_t>{83}, host.frame_intervals) << "from the movie's header";
  EI_PlayAndUpdate(handle, 1);
  EI_PlayAndUpdate(handle, 1);
  // Starting the frame timer at the movie's own interval tells nothing more.
  EXPECT_EQ(std::vector<int32_t>{83}, host.frame_intervals);
  EXPECT_EQ(1, host.Count("RegisterForEvent")) << "a version 6 movie registers at its first frame";
}

TEST_F(HostCalls, PausingStopsAnActiveVibrationOnce) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  EI_PlayAndUpdate(handle, 1);
  player()->device_commands().set_vibrating(true);
  EI_Pause(handle);
  EXPECT_EQ(1, host.Count("StopVibrate"));
  EXPECT_FALSE(player()->device_commands().vibrating());
  EI_Resume(handle);
  EI_Pause(handle);
  EXPECT_EQ(1, host.Count("StopVibrate")) << "nothing vibrates any more";
}

TEST_F(HostCalls, CancelledStreamsAndClosedFilesReachTheHost) {
  ASSERT_NE(nullptr, Create());
  player()->host().CancelStream(7);
  player()->host().CloseFile(nullptr);
  EXPECT_EQ(std::vector<uint16_t>{7}, host.cancelled_streams);
  EXPECT_EQ(1, host.Count("CloseFile"));
}

}  // namespace
