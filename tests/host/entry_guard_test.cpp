// The entry guard over every entry point of the guard's table, and the
// destruction of a player, also from inside a host callback.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "player/display/display_list.h"
#include "player/host/entry_guard.h"
#include "player/runtime/arena_heap.h"
#include "tests/host/host_fixture.h"

namespace {

// The states a call can meet.
enum State : uint32_t {
  kNull = 1,         // a null handle
  kNested = 2,       // inside a host call of another entry point
  kShutting = 4,     // the player shuts down after a fatal error
  kNotStarted = 8,   // the root movie has not shown its first frame
  kSuspended = 16,   // paused by the host
  kStopped = 32,     // stopped by the host
  kIdle = 64,        // started and between steps
};
constexpr uint32_t kFull = kNull | kNested | kShutting;
constexpr uint32_t kInput = kSuspended | kStopped;
// Entry points for players that have not started yet.
constexpr uint32_t kStarted = kNested | kSuspended | kStopped | kIdle;

using Call = std::function<int64_t(ZQ_Object*, PlatformPlayer*)>;
using Effect = std::function<int64_t(PlatformPlayer*)>;

struct Row {
  Row(const char* n, uint32_t refused, int64_t neutral_result, Call c, Effect e = nullptr,
      bool has_allowed_result = false, int64_t allowed_result = 0)
      : name(n),
        refused_in(refused),
        neutral(neutral_result),
        call(std::move(c)),
        effect(std::move(e)),
        has_allowed(has_allowed_result),
        allowed(allowed_result) {}
  const char* name;
  // The states that refuse the call.
  uint32_t refused_in;
  int64_t neutral;
  Call call;
  // What the call changes in the player, when it changes something.
  Effect effect;
  // The result in the idle state, when it differs from the neutral one.
  bool has_allowed;
  int64_t allowed;
};

template <typename F>
std::function<int64_t(ZQ_Object*, PlatformPlayer*)> Returns(F f) {
  return [f](ZQ_Object* h, PlatformPlayer* p) { return static_cast<int64_t>(f(h, p)); };
}
template <typename F>
std::function<int64_t(ZQ_Object*, PlatformPlayer*)> Void(F f) {
  return [f](ZQ_Object* h, PlatformPlayer* p) {
    f(h, p);
    return int64_t{0};
  };
}

const EI_Rect kRect = {10, 100, 20, 200};
uint16_t g_buffer[16 * 16];

std::vector<Row> GuardTable() {
  std::vector<Row> rows = {
      {"SetDisplayRect", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetDisplayRect(h, &kRect);
       }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().display_rect().xmin}; }, true, 1},
      {"SetSWFBuffer", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text url = {"a.swf", kTextCodePage, 5};
         const uint8_t data[1] = {0};
         return EI_SetSWFBuffer(h, &url, data, 1, 0, 0, 1);
       })},
      {"InvalidateRect", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_InvalidateRect(h, &kRect, 0); }),
       nullptr, true, 1},
      {"SetClipRect", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetClipRect(h, &kRect); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().clip_rect_set()}; }, true, 1},
      {"SetDisplayBuffer", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetDisplayBuffer(h, reinterpret_cast<uint8_t*>(g_buffer), 16, 16, 32);
       }),
       [](PlatformPlayer* p) { return reinterpret_cast<int64_t>(p->owned_surface()); }, true, 1},
      {"GetUpdateRect", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_Rect r;
         return EI_GetUpdateRect(h, &r);
       }),
       nullptr, true, 1},
      {"GetUpdateRectCount", kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetUpdateRectCount(h); }), nullptr,
       true, 1},
      {"GetUpdateRectAt", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_Rect r;
         return EI_GetUpdateRectAt(h, 0, &r);
       }),
       nullptr, true, 1},
      {"GetMovieSize", kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int16_t w, hh;
         return EI_GetMovieSize(h, &w, &hh);
       }),
       nullptr, true, 1},
      {"GetQuality", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetQuality(h); }), nullptr, true, 1},
      {"GetCurrentFrame", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetCurrentFrame(h); }), nullptr, true,
       1},
      {"GetFrameCount", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetFrameCount(h); }), nullptr, true,
       3},
      {"GetSystemInterruptFlag", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetSystemInterruptFlag(h) ? 1 : 0; }),
       nullptr, true, 1},
      {"CanZoom", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_CanZoom(h); }), nullptr, true, 1},
      {"PlayAndUpdate", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_PlayAndUpdate(h, 1); }),
       [](PlatformPlayer* p) { return int64_t{p->level_zero()->current_frame}; }},
      {"SetLoop", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         EI_SetLoop(h, !p->level_zero()->TestFlag(kTimelineLoop));
       }),
       [](PlatformPlayer* p) { return int64_t{p->level_zero()->TestFlag(kTimelineLoop)}; }},
      {"SetBackgroundColor", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBackgroundColor(h, 1, 2, 3); }),
       [](PlatformPlayer* p) { return int64_t{p->display_list()->background_color()}; }},
      {"SetBackgroundAlpha", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBackgroundAlpha(h, 7, 0); }),
       [](PlatformPlayer* p) { return int64_t{p->display_list()->background_alpha()}; }},
      {"SetQuality", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         EI_SetQuality(h, p->render_view().quality() == 2 ? 0 : 2);
       }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().quality()}; }},
      {"Pause", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Pause(h); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().paused()}; }},
      {"Resume", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Resume(h); })},
      {"SetTextEncoding", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetTextEncoding(h, 5); }),
       [](PlatformPlayer* p) { return int64_t{p->PlatformCodePage()}; }},
      {"SetDeviceSoundTypes", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetDeviceSoundTypes(h, 0, nullptr, 0); })},
      {"ResetStreamSound", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         EI_ResetStreamSound(h);
       })},
      {"SetDeviceFontNames", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         EI_SetDeviceFontNames(h, nullptr, nullptr, nullptr);
       })},
      {"SetBaseURL", kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBaseURL(h, nullptr); })},
      {"SetScriptAccess", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetScriptAccess(h, 1); })},
      {"SetScriptCaller", kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetScriptCaller(h, nullptr); })},
      {"Stop", kFull | kNotStarted, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Stop(h); }),
       [](PlatformPlayer* p) { return int64_t{p->level_list().restart_pending()}; }},
      {"ResetView", kFull | kNotStarted, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_ResetView(h); })},
      {"Rotate", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Rotate(h, 1, 0, 0); }), nullptr, true, 1},
      {"Pan", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Pan(h, 1, 1); }), nullptr, true, 1},
      {"Scale", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Scale(h, 0x10000, 0, 0); }), nullptr,
       true, 1},
      {"ScreenToMovie", kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int32_t x, y;
         return EI_ScreenToMovie(h, 1, 1, &x, &y);
       }),
       nullptr, true, 1},
      {"MovieToScreen", kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int32_t x, y;
         return EI_MovieToScreen(h, 1, 1, &x, &y);
       }),
       nullptr, true, 1},
      {"IsPlaying", kNull | kSuspended, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_IsPlaying(h); }), nullptr, true, 1},
      {"SetPreInstalledASClass", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint8_t data[1] = {0};
         return EI_SetPreInstalledASClass(h, data, 1);
       })},
      {"KeyEvent", kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_KeyEvent(h, nullptr, 16); })},
      // Handled once it passes the guard.
      {"MouseEvent", kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_MouseEvent(h, 1, 1, 32); }), nullptr,
       true, 1},
      {"OfferMouseWheel", kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_OfferMouseWheel(h, 1, 1, 1); })},
      {"PostExtendedEvent", kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_PostExtendedEvent(h, 0, nullptr); })},
      {"HitTest", kFull | kNotStarted, 1,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_HitTest(h, 1, 1); })},
      {"EndKeyInput", kNull | kShutting | kNotStarted, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text text = {"x", kTextCodePage, 1};
         EI_EndKeyInput(h, &text);
       })},
      {"CancelKeyInput", kNull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_CancelKeyInput(h); })},
      // A query of the format is answered without entering, also nested.
      {"SetStreamSoundFormat query", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetStreamSoundFormat(h, nullptr, nullptr);
       }),
       nullptr, true, 0xFFFF},
      {"SetStreamSoundFormat", kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint8_t format[4] = {};
         return EI_SetStreamSoundFormat(h, format, nullptr);
       })},
      {"SoundBufferCompleted", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SoundBufferCompleted(h); })},
      {"NotifyDeviceSoundStatus", kNull | kShutting, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_NotifyDeviceSoundStatus(h, 1); })},
      {"NotifyPersistentData", kNull | kShutting, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_NotifyPersistentData(h, 1, 1, 0); })},
      {"GetImageBuffer", kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_GetImageBuffer(h, 1, reinterpret_cast<const EI_ImageRequest*>(&kRect)) ? 1 : 0;
       })},
      {"ImageComplete", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_ImageComplete(h, 1, 0); })},
      {"SocketRecv", kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         void* out = &out;
         const int16_t result = EI_SocketRecv(h, 1, nullptr, &out);
         return out == nullptr ? result : 99;
       })},
      {"SocketStatus", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SocketStatus(h, 1, 1); })},
      {"SetSocketAddress", kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetSocketAddress(h, 1, nullptr); })},
      {"SetURLStreamHeaders", kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int16_t ok = 7;
         return EI_SetURLStreamHeaders(h, 1, nullptr, &ok) == nullptr && ok == 0 ? 0 : 99;
       })},
      {"WriteURLStreamData", kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_WriteURLStreamData(h, 1, nullptr) ? 99 : 0;
       })},
      {"CloseURLStream", kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_CloseURLStream(h, 1, 1, 200); })},
      {"SetVectorFontData", kFull | kStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint8_t data[1] = {0};
         return EI_SetVectorFontData(h, data, 1);
       })},
      {"AddFontFile", kFull | kStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_AddFontFile(h, nullptr); })},
      // An allowed completion is posted (1).
      {"NotifyFileDownload", kNull | kShutting | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_NotifyFileDownload(h, 1, 1, 1, 1);
       }),
       nullptr, true, 1},
      {"SetImageMimeTypes", kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetImageMimeTypes(h, 0, nullptr); })},
      {"SetVideoMimeTypes", kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetVideoMimeTypes(h, 0, nullptr); })},
      {"SetURLVariables", kNull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetURLVariables(h, "a=1", 1); })},
      {"GetClipCurrentFrame", kFull | kNotStarted, -1, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_GetClipCurrentFrame(h, nullptr, nullptr);
       })},
  };
  return rows;
}

class EntryGuardTest : public HostTest {
 protected:
  // A player in the given state (nested: not yet started; the call is made
  // from inside its first step).
  void MakeState(State state) {
    ASSERT_NE(nullptr, Create(kPortCreationFlags, 2u << 20));
    ASSERT_EQ(1, GiveDisplayBuffer(32, 32));
    ASSERT_TRUE(OpenEmpty(3));
    if (state == kNotStarted || state == kNested) return;
    EI_PlayAndUpdate(handle, 1);
    ASSERT_EQ(1, EI_GetCurrentFrame(handle));
    if (state == kShutting) player()->ReportError(EI_CorruptSWFDataError);
    if (state == kSuspended) EI_Pause(handle);
    if (state == kStopped) EI_Stop(handle);
  }
};

TEST_F(EntryGuardTest, EveryEntryPointInEveryState) {
  const std::vector<Row> rows = GuardTable();
  int refusals = 0;
  for (State state : {kNull, kNested, kShutting, kNotStarted, kSuspended, kStopped, kIdle}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in state " + std::to_string(state));
      MakeState(state == kNull ? kIdle : state);
      PlatformPlayer* p = player();
      const bool refused = (row.refused_in & state) != 0;
      int64_t result = -12345;
      int64_t before = 0;
      int64_t after = 0;
      auto run = [&](ZQ_Object* h) {
        if (row.effect) before = row.effect(p);
        result = row.call(h, p);
        if (row.effect) after = row.effect(p);
      };
      if (state == kNested) {
        bool ran = false;
        host.on_call = [&](const std::string& name, ZQ_Object* h) {
          if (name != "RegisterForEvent" || ran) return;
          ran = true;
          run(h);
        };
        EI_PlayAndUpdate(handle, 1);
        host.on_call = nullptr;
        ASSERT_TRUE(ran) << "the first step called the host";
        EXPECT_EQ(0, p->entry().depth()) << "the guard left";
      } else {
        run(state == kNull ? nullptr : handle);
      }
      if (refused) {
        ++refusals;
        EXPECT_EQ(row.neutral, result) << "the neutral result";
        EXPECT_EQ(before, after) << "a refused call changes nothing";
      } else if (state == kIdle) {
        EXPECT_EQ(row.has_allowed ? row.allowed : row.neutral, result);
        if (row.effect) {
          EXPECT_NE(before, after) << "the call did its work";
        }
      }
    }
  }
  EXPECT_GT(refusals, static_cast<int>(rows.size()) * 3) << "every state refused something";
}

// ---- Destruction ----

using Destruction = HostTest;

TEST_F(Destruction, FromAHostCallbackInsideAPlayStep) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  ZQ_Object* h = handle;
  bool still_there = false;
  host.on_call = [&](const std::string& name, ZQ_Object* called) {
    if (name != "RegisterForEvent") return;
    EI_DestroyPlayer(called);
    // The request waits for the outermost entry point.
    still_there = called->player != nullptr && called->interface != nullptr;
  };
  const uint16_t status = EI_PlayAndUpdate(h, 1);
  host.on_call = nullptr;
  EXPECT_TRUE(still_there);
  EXPECT_EQ(EI_FrameBufferUpdated, status & 0xF) << "the step still returns its status";
  EXPECT_EQ(nullptr, h->player) << "gone once the step returned";
  EXPECT_EQ(nullptr, h->interface);
  EXPECT_EQ(0u, host.blocks_out()) << "host memory came back";
  // A second destroy finds no player; the entry points answer neutrally.
  EI_DestroyPlayer(h);
  EXPECT_EQ(0, EI_PlayAndUpdate(h, 1));
  EXPECT_EQ(1, EI_HitTest(h, 0, 0));
  handle = nullptr;
}

TEST_F(Destruction, NestedEntryPointsDeferTheDestroyToTheOutermost) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  ZQ_Object* h = handle;
  // Inside the step, a notification (entered without the depth check)
  // carries the destroy request; its own leave must not destroy.
  bool alive_after_inner = false;
  host.on_call = [&](const std::string& name, ZQ_Object* called) {
    if (name != "RegisterForEvent") return;
    EI_DestroyPlayer(called);
    EI_NotifyDeviceSoundStatus(called, 1);
    alive_after_inner = called->player != nullptr;
  };
  EI_PlayAndUpdate(h, 1);
  EXPECT_TRUE(alive_after_inner);
  EXPECT_EQ(nullptr, h->player);
  handle = nullptr;
}

TEST_F(Destruction, ReturnsEveryHostBlock) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool played;
    bool fatal;
  } cases[] = {
      {"port flags, never played", kPortCreationFlags, false, false},
      {"port flags, played", kPortCreationFlags, true, false},
      {"already shutting down", kPortCreationFlags, true, true},
      {"no extended services", kCreateHostMemory, true, false},
      {"extended records", kPortCreationFlags | kCreateExtendedRecords, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Create(c.flags, 1u << 20));
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(2));
    // The pool grows beyond its block into host memory, still in use at
    // the destroy.
    for (int i = 0; i < 24; ++i) ASSERT_NE(nullptr, player()->HeapAllocator()->Alloc(65536));
    ASSERT_GT(host.units_taken, 0);
    if (c.played) EI_PlayAndUpdate(handle, 1);
    if (c.fatal) player()->ReportError(EI_StackLimitReachedError);
    ZQ_Object* h = handle;
    Destroy();
    EXPECT_EQ(nullptr, h->player);
    EXPECT_EQ(nullptr, h->interface);
    EXPECT_EQ(0u, h->si_ready) << "the table area was torn down";
    EXPECT_EQ(0u, host.blocks_out());
    EI_DestroyPlayer(h);
  }
}

TEST_F(Destruction, TheTeardownFreesEachCopyOnce) {
  for (uint32_t flags : {uint32_t{kCreateExtendedServices},
                         uint32_t{kCreateExtendedServices | kCreateExtendedRecords}}) {
    SCOPED_TRACE(flags);
    host.UseExtension();
    ASSERT_NE(nullptr, Create(flags, 1u << 20));
    EXPECT_EQ((flags & kCreateExtendedRecords) != 0, handle->extension != nullptr)
        << "the extension copy with flag 0x20000000 only";
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(2));
    EI_PlayAndUpdate(handle, 1);
    HostContext* ctx = context();
    const int frees = host.Count("FreeMemory");
    Destroy();
    // The pool never grew: its chains stay consistent after every table,
    // copy, the shared zero table and the player went back.
    EXPECT_TRUE(ctx->pool()->Validate());
    EXPECT_EQ(frees, host.Count("FreeMemory")) << "no host memory was freed";
    EXPECT_EQ(0, host.units_taken);
  }
}

TEST_F(Destruction, NullHandleAndHitTest) {
  EI_DestroyPlayer(nullptr);
  EXPECT_EQ(1, EI_HitTest(nullptr, 5, 5));
  EXPECT_EQ(0, EI_PlayAndUpdate(nullptr, 1));
}

}  // namespace
