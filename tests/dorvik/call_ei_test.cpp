// The port's entry-point wrappers: neutral answers where there is nothing to
// call, the right slot where there is, and a real player reached through
// its own record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "player/host/entry_points.h"
#include "tests/support/recording_host.h"

namespace {

// Pairs a wrapper's name, used in failure traces, with a closure that calls it on a given handle
// and the answer expected when there is nothing to call. Integer and bool answers are all widened
// to long long so that one loop can compare them. The closures receive the handle only when
// called, so the same table runs against each kind of empty handle.
struct NeutralCase {
  const char* name;
  std::function<long long(ZQ_Object*)> call;
  long long neutral;
};

// Every wrapper that answers, with its neutral answer.
std::vector<NeutralCase> AnsweringWrappers() {
  // The lambdas that need the rectangle capture it by value, so &r inside them is the address of
  // the closure's own copy and stays valid after this function returns. A capture by reference
  // would dangle.
  EI_Rect r = {0, 10, 0, 10};
  // Zero is the neutral answer except for GetQuality and SocketRecv. For GetQuality 0 is a real
  // setting, as the real player below reads it back, so absence has to be told by -1.
  return {
      {"SetDisplayRect", [=](ZQ_Object* h) { return CallEI_SetDisplayRect(h, &r); }, 0},
      {"SetSWFBuffer",
       [](ZQ_Object* h) { return CallEI_SetSWFBuffer(h, nullptr, nullptr, 0, 0, 0, 0); }, 0},
      {"InvalidateRect", [=](ZQ_Object* h) { return CallEI_InvalidateRect(h, &r, 1); }, 0},
      {"SetClipRect", [=](ZQ_Object* h) { return CallEI_SetClipRect(h, &r); }, 0},
      {"SetDisplayBuffer",
       [](ZQ_Object* h) { return CallEI_SetDisplayBuffer(h, nullptr, 1, 1, 2); }, 0},
      {"GetUpdateRect",
       [](ZQ_Object* h) {
         // Gives the wrapper a valid place to write; only the returned value is compared, not what
         // is left in the rectangle.
         EI_Rect out = {};
         return CallEI_GetUpdateRect(h, &out);
       },
       0},
      {"PlayAndUpdate", [](ZQ_Object* h) { return CallEI_PlayAndUpdate(h, 1); }, 0},
      {"GetSystemInterruptFlag",
       [](ZQ_Object* h) { return CallEI_GetSystemInterruptFlag(h) ? 1LL : 0LL; }, 0},
      {"GetQuality", [](ZQ_Object* h) { return CallEI_GetQuality(h); }, -1},
      {"IsPlaying", [](ZQ_Object* h) { return CallEI_IsPlaying(h); }, 0},
      {"GetCurrentFrame", [](ZQ_Object* h) { return CallEI_GetCurrentFrame(h); }, 0},
      {"GetFrameCount", [](ZQ_Object* h) { return CallEI_GetFrameCount(h); }, 0},
      {"Rotate", [](ZQ_Object* h) { return CallEI_Rotate(h, 90, 0, 0); }, 0},
      {"Pan", [](ZQ_Object* h) { return CallEI_Pan(h, 1, 1); }, 0},
      {"Scale", [](ZQ_Object* h) { return CallEI_Scale(h, 2, 0, 0); }, 0},
      {"CanZoom", [](ZQ_Object* h) { return CallEI_CanZoom(h); }, 0},
      {"ScreenToMovie",
       [](ZQ_Object* h) {
         int32_t x = 0, y = 0;
         return CallEI_ScreenToMovie(h, 1, 1, &x, &y);
       },
       0},
      {"PlayerReserved35", [](ZQ_Object* h) { return CallEI_PlayerReserved35(h); }, 0},
      {"MovieToScreen",
       [](ZQ_Object* h) {
         int32_t x = 0, y = 0;
         return CallEI_MovieToScreen(h, 1, 1, &x, &y);
       },
       0},
      {"PlayerReserved37", [](ZQ_Object* h) { return CallEI_PlayerReserved37(h); }, 0},
      {"SetPreInstalledASClass",
       [](ZQ_Object* h) { return CallEI_SetPreInstalledASClass(h, nullptr, 0); }, 0},
      {"SetURLStreamHeaders",
       [](ZQ_Object* h) {
         int16_t ok = 0;
         return CallEI_SetURLStreamHeaders(h, 1, nullptr, &ok) ? 1LL : 0LL;
       },
       0},
      {"WriteURLStreamData",
       [](ZQ_Object* h) { return CallEI_WriteURLStreamData(h, 1, nullptr) ? 1LL : 0LL; }, 0},
      {"KeyEvent", [](ZQ_Object* h) { return CallEI_KeyEvent(h, nullptr, 16); }, 0},
      {"KeyPressEvent", [](ZQ_Object* h) { return CallEI_KeyPressEvent(h, nullptr); }, 0},
      {"MouseEvent", [](ZQ_Object* h) { return CallEI_MouseEvent(h, 1, 1, 32); }, 0},
      {"HitTest", [](ZQ_Object* h) { return CallEI_HitTest(h, 1, 1); }, 0},
      {"SetStreamSoundFormat",
       [](ZQ_Object* h) { return CallEI_SetStreamSoundFormat(h, nullptr, nullptr); }, 0},
      {"SetVectorFontData",
       [](ZQ_Object* h) { return CallEI_SetVectorFontData(h, nullptr, 0); }, 0},
      {"AddFontFile", [](ZQ_Object* h) { return CallEI_AddFontFile(h, nullptr); }, 0},
      {"SetImageMimeTypes",
       [](ZQ_Object* h) { return CallEI_SetImageMimeTypes(h, 0, nullptr); }, 0},
      {"SetVideoMimeTypes",
       [](ZQ_Object* h) { return CallEI_SetVideoMimeTypes(h, 0, nullptr); }, 0},
      {"PostExtendedEvent",
       [](ZQ_Object* h) { return CallEI_PostExtendedEvent(h, 0, nullptr); }, 0},
      {"NotifyFileDownload",
       [](ZQ_Object* h) { return CallEI_NotifyFileDownload(h, 1, 1, 1, 1); }, 0},
      {"SocketRecv",
       [](ZQ_Object* h) {
         void* out = nullptr;
         return CallEI_SocketRecv(h, 1, nullptr, &out);
       },
       -1},
      {"GetImageBuffer",
       [](ZQ_Object* h) { return CallEI_GetImageBuffer(h, 1, nullptr) ? 1LL : 0LL; }, 0},
  };
}

// The wrappers without an answer: they must simply return.
void CallSilentWrappers(ZQ_Object* h) {
  // Both start at zero so that a write by GetMovieSize would show in the check at the end.
  int16_t w = 0, ht = 0;
  // Destroying comes first on purpose to the rest of the list: with nothing to call it must leave
  // the handle as it was, because the calls below go on using it.
  CallEI_DestroyPlayer(h);
  CallEI_GetMovieSize(h, &w, &ht);
  CallEI_SetLoop(h, 1);
  CallEI_SetBackgroundColor(h, 1, 2, 3);
  CallEI_SetBackgroundAlpha(h, 255, 0);
  CallEI_SetQuality(h, 1);
  CallEI_Pause(h);
  CallEI_Resume(h);
  CallEI_Stop(h);
  CallEI_PlayerReserved25(h);
  CallEI_ResetView(h);
  CallEI_SetTextEncoding(h, 1);
  CallEI_SetURLStreamLocation(h, 1, nullptr, 0);
  CallEI_CloseURLStream(h, 1, 0, 200);
  CallEI_NotifyPersistentData(h, 1, 0, 0);
  CallEI_CancelKeyInput(h);
  CallEI_EndKeyInput(h, nullptr);
  CallEI_SetDeviceSoundTypes(h, 0, nullptr, 1);
  CallEI_SoundBufferCompleted(h);
  CallEI_ResetStreamSound(h);
  CallEI_NotifyDeviceSoundStatus(h, 0);
  CallEI_SetDeviceFontNames(h, nullptr, nullptr, nullptr);
  CallEI_SocketStatus(h, 1, 0);
  CallEI_ImageComplete(h, 1, 0);
  CallEI_OfferMouseWheel(h, 1, 1, 3);
  EXPECT_EQ(w, 0) << "nothing was written";
}

// A handle over a record the test fills: every table present and empty
// unless a test puts a function into it.
struct FakePlayer {
  // Lays out the path a wrapper follows: handle to record, record to table, table to slot. The
  // pointers lead into this same object, so a copy of a FakePlayer would still reach the tables of
  // the original; use each one in place.
  FakePlayer() {
    record.version = 1;
    record.size = kEiInterfaceSize;
    record.player = &player;
    record.url_stream = &url_stream;
    record.persistent_data = &persistent_data;
    record.key = &key;
    record.mouse = &mouse;
    record.sound = &sound;
    record.font = &font;
    record.mime_type = &mime_type;
    record.event = &event;
    record.socket = &socket;
    record.image = &image;
    handle.interface = &record;
  }
  // The empty braces zero the record and the tables before the constructor body links them, so a
  // slot is null until a test fills it.
  EI_Interface record = {};
  EI_PlayerFunctions player = {};
  EI_URLStreamFunctions url_stream = {};
  EI_PersistentDataFunctions persistent_data = {};
  EI_KeyFunctions key = {};
  EI_MouseFunctions mouse = {};
  EI_SoundFunctions sound = {};
  EI_FontFunctions font = {};
  EI_MimeTypeFunctions mime_type = {};
  EI_EventFunctions event = {};
  EI_SocketFunctions socket = {};
  EI_ImageFunctions image = {};
  ZQ_Object handle = {};
};

// Each of the four handles breaks the path one step later: no handle, a handle without a record, a
// record without tables, tables without functions. A wrapper that skips one of these checks would
// crash or answer wrongly under the trace naming that handle.
TEST(CallEI, NothingToCallGivesTheNeutralAnswer) {
  FakePlayer empty_slots;
  ZQ_Object no_record = {};
  FakePlayer no_tables;
  // The handle still points at this record, so clearing it keeps the record reachable while its
  // table pointers become null.
  no_tables.record = EI_Interface{};
  struct Handle {
    const char* name;
    ZQ_Object* handle;
  } handles[] = {{"null handle", nullptr},
                 {"null record", &no_record},
                 {"absent tables", &no_tables.handle},
                 {"empty slots", &empty_slots.handle}};
  for (const Handle& h : handles) {
    SCOPED_TRACE(h.name);
    for (const NeutralCase& c : AnsweringWrappers()) {
      SCOPED_TRACE(c.name);
      // A plain expectation, so one wrong answer does not hide those of the wrappers after it.
      EXPECT_EQ(c.call(h.handle), c.neutral);
    }
    CallSilentWrappers(h.handle);
  }
}

// What the fake entries saw.
struct Seen {
  // The table slots are plain function pointers and cannot capture anything, so the fakes report
  // through one global. A test that reads it assigns a fresh Seen first, or it would count calls
  // made by an earlier test.
  ZQ_Object* handle = nullptr;
  // long long holds both uint32_t and int32_t arguments without loss, so a wrong sign or a cut
  // value shows in the comparison.
  std::vector<long long> args;
  int calls = 0;
} g_seen;

void FakeSetBackgroundAlpha(ZQ_Object* h, uint32_t alpha, int32_t transparent) {
  g_seen.handle = h;
  g_seen.args = {alpha, transparent};
  ++g_seen.calls;
}

// Answers 7 because the neutral answer is 0: seeing 7 proves that the answer came from the slot.
int32_t FakePostExtendedEvent(ZQ_Object* h, int32_t count, const EI_Text*) {
  g_seen.handle = h;
  g_seen.args = {count};
  ++g_seen.calls;
  return 7;
}

// A value with a bit above the low 16, so that narrowing is visible: 0x10002 cut to 16 bits is 2.
int32_t FakeGetQuality(ZQ_Object*) { return 0x10002; }

int32_t FakeSetSWFBuffer(ZQ_Object*, const EI_Text*, const uint8_t*, uint32_t length,
                         uint32_t ignored, uint16_t copy_mode, int32_t kind) {
  g_seen.args = {length, ignored, copy_mode, kind};
  ++g_seen.calls;
  return 1;
}

int32_t g_reserved35 = 0;
// The counter makes the answer depend on the number of calls: the first gives 1 + 40 = 41, a
// second would give 42, so the expected 41 also shows that the wrapper called the slot once.
int32_t FakeReserved35(ZQ_Object*) { return ++g_reserved35 + 40; }

// The two background slots are checked independently. If the colour wrapper called the alpha slot,
// the first count would not be 0; if the alpha wrapper tested the colour slot, the second would
// not be 1.
TEST(CallEI, BackgroundAlphaReachesItsOwnSlotWhenTheColourSlotIsEmpty) {
  FakePlayer p;
  p.player.SetBackgroundAlpha = &FakeSetBackgroundAlpha;
  ASSERT_EQ(p.player.SetBackgroundColor, nullptr);
  g_seen = Seen();
  CallEI_SetBackgroundColor(&p.handle, 1, 2, 3);
  EXPECT_EQ(g_seen.calls, 0);
  CallEI_SetBackgroundAlpha(&p.handle, 128, 1);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.handle, &p.handle);
  EXPECT_EQ(g_seen.args, (std::vector<long long>{128, 1}));
}

TEST(CallEI, ExtendedEventsNeedTheEventTable) {
  FakePlayer p;
  p.event.PostExtendedEvent = &FakePostExtendedEvent;
  g_seen = Seen();
  EXPECT_EQ(CallEI_PostExtendedEvent(&p.handle, 3, nullptr), 7);
  EXPECT_EQ(g_seen.args, (std::vector<long long>{3}));
  // A player made without the extended services has no event table.
  p.record.event = nullptr;
  EXPECT_EQ(CallEI_PostExtendedEvent(&p.handle, 3, nullptr), 0);
  EXPECT_EQ(CallEI_NotifyFileDownload(&p.handle, 1, 1, 1, 1), 0);
  // Still the one call from before the table was taken away, so the 0 answers came from the
  // wrappers and not from the fake.
  EXPECT_EQ(g_seen.calls, 1);
}

TEST(CallEI, AnswersAreNarrowedAndArgumentsPassedAsTheTableSays) {
  FakePlayer p;
  p.player.GetQuality = &FakeGetQuality;
  p.player.SetSWFBuffer = &FakeSetSWFBuffer;
  // The slot has the type of a reserved entry, so the fake is cast to fit. The wrapper has to call
  // it with the fake's real signature, a handle in and an int32_t out.
  p.player.reserved35 = reinterpret_cast<EI_NullSlot>(&FakeReserved35);
  // 16 bits of the engine's answer.
  EXPECT_EQ(CallEI_GetQuality(&p.handle), 2);
  g_seen = Seen();
  // The values expose conversions: 70000 passed as 16 bits would arrive as 4464, and -1 passed as
  // unsigned would arrive as 4294967295.
  EXPECT_EQ(CallEI_SetSWFBuffer(&p.handle, nullptr, nullptr, 70000, 0xFFFF, 3, -1), 1);
  EXPECT_EQ(g_seen.args, (std::vector<long long>{70000, 0xFFFF, 3, -1}));
  // A reserved slot the engine would fill is called like any other.
  EXPECT_EQ(CallEI_PlayerReserved35(&p.handle), 41);
}

// A real player over a recording host.
class CallEIRealPlayer : public ::testing::Test {
 protected:
  // The player is built inside a block supplied here. aligned_alloc wants a size that is a
  // multiple of the alignment, which 4 MiB is of 64. The block is kept in a member so that
  // TearDown frees it even if creation fails.
  ZQ_Object* Create(uint32_t flags) {
    block_ = std::aligned_alloc(64, kBytes);
    return block_ ? EI_CreatePlayer(block_, kBytes, host_.context(), host_.root(), flags)
                  : nullptr;
  }
  // The player must be destroyed before its block is freed, since it lives there. A failed Create
  // leaves handle_ null and skips the first step; free accepts null.
  void TearDown() override {
    if (handle_) CallEI_DestroyPlayer(handle_);
    std::free(block_);
  }
  static constexpr uint32_t kBytes = 4u << 20;
  RecordingHost host_;
  void* block_ = nullptr;
  ZQ_Object* handle_ = nullptr;
};

TEST_F(CallEIRealPlayer, WithoutTheExtendedServicesThereAreNoExtendedEvents) {
  // Clears just the one bit, so the rest of the player is made as the port makes it.
  handle_ = Create(kPortCreationFlags & ~uint32_t{kCreateExtendedServices});
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(handle_->interface->event, nullptr);
  const char* text = "hello";
  // A well-formed text of 5 characters, so the answer 0 below cannot be blamed on the argument.
  EI_Text t = {text, kTextCodePage, 5};
  EXPECT_EQ(CallEI_PostExtendedEvent(handle_, 1, &t), 0);
  // The player itself answers the other wrappers.
  CallEI_SetQuality(handle_, 2);
  EXPECT_EQ(CallEI_GetQuality(handle_), 2);
  // Zero is read back as 0 and not as the wrapper's -1, which shows that the player answered.
  CallEI_SetQuality(handle_, 0);
  EXPECT_EQ(CallEI_GetQuality(handle_), 0);
}

TEST_F(CallEIRealPlayer, ThePortsFlagsGiveTheEventTable) {
  handle_ = Create(kPortCreationFlags);
  ASSERT_NE(handle_, nullptr);
  EXPECT_NE(handle_->interface->event, nullptr);
  EXPECT_EQ(CallEI_GetFrameCount(handle_), 0) << "no movie yet";
}

}  // namespace
