// The entry guard over every entry point, and the destruction of a player,
// also from inside a host callback. The guard's table has a row for every
// entry point of the tables a player hands out (a test walks them), so a
// new entry point fails until its guard is stated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "player/display/display_list.h"
#include "player/core/entry_records.h"
#include "player/host/entry_guard.h"
#include "player/runtime/arena_heap.h"
#include "tests/host/host_fixture.h"
#include "tests/support/engine_error_access.h"

namespace {

// The states a call can meet.
enum State : uint32_t {
  // Each state is a bit of its own, so a row can name all the states that refuse it in one mask,
  // which the test checks with refused_in & state.
  kNull = 1,         // a null handle
  kNested = 2,       // inside a host call of another entry point
  kShutting = 4,     // the player shuts down after a fatal error
  kNotStarted = 8,   // the root movie has not shown its first frame
  kSuspended = 16,   // paused by the host
  kStopped = 32,     // stopped by the host
  // Only the rows that include kStarted are refused in this state. For the others it is the state
  // in which the call has to do its work.
  kIdle = 64,        // started and between steps
};
// The usual mask, 1 | 2 | 4 = 7: no player, a call from inside another entry point, or a player
// shutting down. Rows that may run nested spell out kNull | kShutting instead.
constexpr uint32_t kFull = kNull | kNested | kShutting;
// Added for entry points that carry user input: a paused or stopped movie takes no keys, mouse or
// extended events.
constexpr uint32_t kInput = kSuspended | kStopped;
// Entry points for players that have not started yet.
constexpr uint32_t kStarted = kNested | kSuspended | kStopped | kIdle;

using Call = std::function<int64_t(ZQ_Object*, PlatformPlayer*)>;
using Effect = std::function<int64_t(PlatformPlayer*)>;

// An entry point by name and address, the address as the tables hold it.
struct Fn {
  const char* name;
  // The tables test compares this with the contents of the slots, so it must be the entry point
  // itself and not a wrapper around it.
  const void* address;
};
// Builds the name and the address from one token, so the name in a failure message always belongs
// to the function that was called.
#define EI(name) \
  Fn { #name, reinterpret_cast<const void*>(&EI_##name) }
// Gives a further row on the same function a text of its own. The address is the same, so for the
// tables test both rows stand for the same slot.
#define EI_AS(name, text) \
  Fn { text, reinterpret_cast<const void*>(&EI_##name) }

struct Row {
  // Without an allowed result the idle state expects the neutral one again. The effect is then
  // what tells a call that worked from a refused one, so give a row an effect or an allowed result
  // whenever the call offers either.
  Row(Fn f, uint32_t refused, int64_t neutral_result, Call c, Effect e = nullptr,
      bool has_allowed_result = false, int64_t allowed_result = 0)
      : name(f.name),
        address(f.address),
        refused_in(refused),
        neutral(neutral_result),
        call(std::move(c)),
        effect(std::move(e)),
        has_allowed(has_allowed_result),
        allowed(allowed_result) {}
  const char* name;
  const void* address;
  // The states that refuse the call.
  uint32_t refused_in;
  // What the entry point has to answer when it refuses. It is 0 for most rows, but HitTest answers
  // 1 and GetClipCurrentFrame -1, so it must be stated for each row.
  int64_t neutral;
  Call call;
  // What the call changes in the player, when it changes something.
  Effect effect;
  // The result in the idle state, when it differs from the neutral one.
  bool has_allowed;
  // Read only when has_allowed is set, because 0 is itself a result some rows expect: AdvanceFrame
  // is refused with 1 and allowed with 0.
  int64_t allowed;
};

// Wraps a call that has a result and widens it to 64 bits, so entry points with different return
// types fit one table. The callable is captured by value because the row outlives the expression
// that built it.
template <typename F>
std::function<int64_t(ZQ_Object*, PlatformPlayer*)> Returns(F f) {
  return [f](ZQ_Object* h, PlatformPlayer* p) { return static_cast<int64_t>(f(h, p)); };
}
// Wraps a call without a result. It always yields 0, so the neutral result of such a row has to be
// 0, and only its effect can show whether the call was refused.
template <typename F>
std::function<int64_t(ZQ_Object*, PlatformPlayer*)> Void(F f) {
  return [f](ZQ_Object* h, PlatformPlayer* p) {
    f(h, p);
    return int64_t{0};
  };
}

const EI_Rect kRect = {10, 100, 20, 200};
// Static storage, because the row hands its address to a player that lives on after the row's
// lambda has returned.
uint16_t g_buffer[16 * 16];

// Texts the scripting entry points hand back land here.
char g_text[256];
// Gives out the same buffer each time, so a later text overwrites an earlier one. A request for
// more than the 256 bytes gets null instead of room that is too small.
void* TextRoom(void*, uint32_t size, int32_t, int32_t, int32_t) {
  return size <= sizeof g_text ? g_text : nullptr;
}
EI_HostTextOut g_text_out = {nullptr, &TextRoom};

// A host text as the port's players take them (UTF-16, creation flag
// 0x400), kept for the test's run.
EI_Text Text(const char* text) {
  // A deque leaves its elements in place when it grows at the end, so the data pointers in texts
  // returned earlier stay valid. Nothing is removed; each call adds one entry.
  static std::deque<std::vector<uint16_t>> kept;
  // Each char becomes one 16-bit unit, which is right for the plain ASCII used here. The
  // terminator is stored but not counted in the length: "40" keeps three units and reports 2.
  kept.emplace_back(text, text + strlen(text) + 1);
  return EI_Text{kept.back().data(), kTextUTF16, static_cast<uint32_t>(strlen(text))};
}

// The text of a root variable, or "" when it has none.
std::string RootVariable(PlatformPlayer* p, const char* name) {
  // There may be no root movie to ask; the caller then sees the same empty string as for a
  // variable that is not set.
  if (!p->movies().level_zero()) return std::string();
  char* value = p->GetVariableAsText(p->movies().level_zero(), name);
  std::string out = value ? value : "";
  // The text belongs to the script allocator, so it is copied into out first and then given back
  // to that same allocator.
  if (value) p->ScriptAllocator()->Free(value);
  return out;
}

// A one-rectangle list in the render table's form.
const IntRect kPixels = {2, 12, 3, 13};
const EI_UpdateInfo kOneRect = {1, 0, &kPixels, kPixels};

// Builds the rows in the order entry point, refusing states, neutral result, call, and then
// optionally the effect and the idle result. The test samples the effect right before and after
// the call: a refused call must leave it equal, an idle call must change it. An effect therefore
// has to read something that the call alters from the state MakeState leaves behind, or the idle
// check fails.
std::vector<Row> GuardTable() {
  std::vector<Row> rows = {
      {EI(SetDisplayRect), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetDisplayRect(h, &kRect); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().display_rect().xmin}; }, true, 1},
      {EI(SetSWFBuffer), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text url = {"a.swf", kTextCodePage, 5};
         const uint8_t data[1] = {0};
         return EI_SetSWFBuffer(h, &url, data, 1, 0, 0, 1);
       })},
      {EI(InvalidateRect), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_InvalidateRect(h, &kRect, 0); }),
       nullptr, true, 1},
      {EI(SetClipRect), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetClipRect(h, &kRect); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().clip_rect_set()}; }, true, 1},
      {EI(SetDisplayBuffer), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // MakeState has already given the player a buffer. The effect compares the address of the
         // owned surface, so the idle call must end up with a different surface, not just keep the
         // first one.
         return EI_SetDisplayBuffer(h, reinterpret_cast<uint8_t*>(g_buffer), 16, 16, 32);
       }),
       [](PlatformPlayer* p) { return reinterpret_cast<int64_t>(p->owned_surface()); }, true, 1},
      {EI(GetUpdateRect), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_Rect r;
         return EI_GetUpdateRect(h, &r);
       }),
       nullptr, true, 1},
      {EI(GetUpdateRectCount), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetUpdateRectCount(h); }), nullptr,
       true, 1},
      {EI(GetUpdateRectAt), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_Rect r;
         return EI_GetUpdateRectAt(h, 0, &r);
       }),
       nullptr, true, 1},
      {EI(GetMovieSize), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int16_t w, hh;
         return EI_GetMovieSize(h, &w, &hh);
       }),
       nullptr, true, 1},
      {EI(GetQuality), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetQuality(h); }), nullptr, true, 1},
      {EI(GetCurrentFrame), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetCurrentFrame(h); }), nullptr, true,
       1},
      {EI(GetFrameCount), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetFrameCount(h); }), nullptr, true,
       3},
      {EI(GetSystemInterruptFlag), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetSystemInterruptFlag(h) ? 1 : 0; }),
       nullptr, true, 1},
      {EI(CanZoom), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_CanZoom(h); }), nullptr, true, 1},
      {EI(PlayAndUpdate), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_PlayAndUpdate(h, 1); }),
       [](PlatformPlayer* p) { return int64_t{p->movies().level_zero()->current_frame}; }},
      {EI(SetLoop), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         // Asks for the opposite of the flag's present value, so the idle call changes it whatever
         // the movie started with. A fixed value could match the present one and look like a
         // refused call.
         EI_SetLoop(h, !p->movies().level_zero()->TestFlag(kTimelineLoop));
       }),
       [](PlatformPlayer* p) {
         return int64_t{p->movies().level_zero()->TestFlag(kTimelineLoop)};
       }},
      {EI(SetBackgroundColor), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBackgroundColor(h, 1, 2, 3); }),
       [](PlatformPlayer* p) { return int64_t{p->display_list()->background_color()}; }},
      {EI(SetBackgroundAlpha), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBackgroundAlpha(h, 7, 0); }),
       [](PlatformPlayer* p) { return int64_t{p->display_list()->background_alpha()}; }},
      {EI(SetQuality), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         // Picks a quality other than the present one for the same reason: 0 when it is 2,
         // otherwise 2.
         EI_SetQuality(h, p->render_view().quality() == 2 ? 0 : 2);
       }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().quality()}; }},
      {EI(Pause), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Pause(h); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().paused()}; }},
      {EI(Resume), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Resume(h); })},
      {EI(SetTextEncoding), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetTextEncoding(h, 5); }),
       [](PlatformPlayer* p) { return int64_t{p->PlatformCodePage()}; }},
      {EI(SetDeviceSoundTypes), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetDeviceSoundTypes(h, 0, nullptr, 0); })},
      {EI(ResetStreamSound), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_ResetStreamSound(h); })},
      {EI(SetDeviceFontNames), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         EI_SetDeviceFontNames(h, nullptr, nullptr, nullptr);
       })},
      {EI(SetBaseURL), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetBaseURL(h, nullptr); })},
      {EI(SetScriptAccess), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetScriptAccess(h, 1); })},
      {EI(SetScriptCaller), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetScriptCaller(h, nullptr); })},
      {EI(Stop), kFull | kNotStarted, 0, Void([](ZQ_Object* h, PlatformPlayer*) { EI_Stop(h); }),
       [](PlatformPlayer* p) { return int64_t{p->movies().level_list().restart_pending()}; }},
      {EI(ResetView), kFull | kNotStarted, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_ResetView(h); })},
      {EI(Rotate), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Rotate(h, 1, 0, 0); }), nullptr, true,
       1},
      {EI(Pan), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Pan(h, 1, 1); }), nullptr, true, 1},
      {EI(Scale), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_Scale(h, 0x10000, 0, 0); }), nullptr,
       true, 1},
      {EI(ScreenToMovie), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int32_t x, y;
         return EI_ScreenToMovie(h, 1, 1, &x, &y);
       }),
       nullptr, true, 1},
      {EI(MovieToScreen), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         int32_t x, y;
         return EI_MovieToScreen(h, 1, 1, &x, &y);
       }),
       nullptr, true, 1},
      {EI(IsPlaying), kNull | kSuspended, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_IsPlaying(h); }), nullptr, true, 1},
      {EI(SetPreInstalledASClass), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint8_t data[1] = {0};
         return EI_SetPreInstalledASClass(h, data, 1);
       })},
      {EI(KeyEvent), kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_KeyEvent(h, nullptr, 16); })},
      // Handled once it passes the guard.
      {EI(MouseEvent), kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_MouseEvent(h, 1, 1, 32); }), nullptr,
       true, 1},
      {EI(OfferMouseWheel), kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_OfferMouseWheel(h, 1, 1, 1); })},
      {EI(PostExtendedEvent), kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_PostExtendedEvent(h, 0, nullptr); })},
      {EI(HitTest), kFull | kNotStarted, 1,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_HitTest(h, 1, 1); })},
      {EI(EndKeyInput), kNull | kShutting | kNotStarted, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text text = {"x", kTextCodePage, 1};
         EI_EndKeyInput(h, &text);
       })},
      {EI(CancelKeyInput), kNull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_CancelKeyInput(h); })},
      // A query of the format is answered without entering, also nested.
      {EI_AS(SetStreamSoundFormat, "SetStreamSoundFormat query"), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetStreamSoundFormat(h, nullptr, nullptr);
       }),
       nullptr, true, 0xFFFF},
      {EI(SetStreamSoundFormat), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // With a format given, the same function is a change and no longer a query, so this row
         // also refuses nested calls. The four zero bytes are answered with 0 even in the idle
         // state.
         const uint8_t format[4] = {};
         return EI_SetStreamSoundFormat(h, format, nullptr);
       })},
      {EI(SoundBufferCompleted), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SoundBufferCompleted(h); })},
      {EI(NotifyDeviceSoundStatus), kNull | kShutting, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_NotifyDeviceSoundStatus(h, 1); })},
      {EI(NotifyPersistentData), kNull | kShutting, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_NotifyPersistentData(h, 1, 1, 0); })},
      {EI(GetImageBuffer), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_GetImageBuffer(h, 1, reinterpret_cast<const EI_ImageRequest*>(&kRect)) ? 1 : 0;
       })},
      {EI(ImageComplete), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_ImageComplete(h, 1, 0); })},
      {EI(SocketRecv), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // Starts out as its own address, which is not null, so the row can tell whether the call
         // cleared it. If it is not cleared the row yields 99, which is not an expected result in
         // any state.
         void* out = &out;
         const int16_t result = EI_SocketRecv(h, 1, nullptr, &out);
         return out == nullptr ? result : 99;
       })},
      {EI(SocketStatus), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SocketStatus(h, 1, 1); })},
      {EI(SetSocketAddress), kFull | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetSocketAddress(h, 1, nullptr); })},
      {EI(SetURLStreamHeaders), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The 7 has to be overwritten with 0 and the returned pointer has to be null, in the
         // refused states as well. Otherwise the row yields 99, so a refusal that leaves the
         // output untouched fails.
         int16_t ok = 7;
         return EI_SetURLStreamHeaders(h, 1, nullptr, &ok) == nullptr && ok == 0 ? 0 : 99;
       })},
      {EI(WriteURLStreamData), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_WriteURLStreamData(h, 1, nullptr) ? 99 : 0;
       })},
      {EI(CloseURLStream), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_CloseURLStream(h, 1, 1, 200); })},
      {EI(SetVectorFontData), kFull | kStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // kFull | kStarted covers every state but one: 7 | 114 = 119, and of all the bits, 127,
         // only kNotStarted = 8 is left over. Fonts can be given between opening the movie and its
         // first step.
         const uint8_t data[1] = {0};
         return EI_SetVectorFontData(h, data, 1);
       })},
      {EI(AddFontFile), kFull | kStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_AddFontFile(h, nullptr); })},
      // An allowed completion is posted (1).
      {EI(NotifyFileDownload), kNull | kShutting | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_NotifyFileDownload(h, 1, 1, 1, 1); }),
       nullptr, true, 1},
      {EI(SetImageMimeTypes), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetImageMimeTypes(h, 0, nullptr); })},
      {EI(SetVideoMimeTypes), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_SetVideoMimeTypes(h, 0, nullptr); })},
      {EI(SetURLVariables), kNull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetURLVariables(h, "a=1", 1); })},
      {EI(GetClipCurrentFrame), kFull | kNotStarted, -1, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_GetClipCurrentFrame(h, nullptr, nullptr);
       })},
      // ---- The rest of the player, memory and utility tables ----
      // These need no player: any handle gets their answer.
      {EI(GetPlayerVersion), 0, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The mask of 0 means no state refuses the call, so it also runs with a null handle. It
         // has to return a real string even then, because a std::string is built from it.
         return std::string(EI_GetPlayerVersion(h)) == kEiPlayerVersion ? 1 : 0;
       }),
       nullptr, true, 1},
      {EI(GetInterfaceVersion), 0, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetInterfaceVersion(h); }), nullptr,
       true, kEiInterfaceVersion},
      {EI(PlayerReserved41), 0, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_PlayerReserved41(h); })},
      {EI(MemoryReserved2), 0, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_MemoryReserved2(h); })},
      {EI(GetDateTimeFields), 0, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint32_t time[2] = {0, 0};
         uint8_t fields[64] = {};
         return EI_GetDateTimeFields(h, time, fields);
       }),
       nullptr, true, 1},
      {EI(GetPoolMemoryUsed), kNull | kShutting, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetPoolMemoryUsed(h) > 0 ? 1 : 0; }),
       nullptr, true, 1},
      {EI(GetHostMemoryUsed), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer* p) {
         // A block this large comes from the host.
         void* large = p->HeapAllocator()->Alloc(1u << 20);
         // Read while the large block is still out, and only then is the block freed. p is the
         // live player even when h is null, so the block can be taken and given back in the
         // refused states too.
         const uint32_t used = EI_GetHostMemoryUsed(h);
         if (large) p->HeapAllocator()->Free(large);
         return large && used > 0 ? 1 : 0;
       }),
       nullptr, true, 1},
      {EI(SetURLStreamLocation), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text url = Text("http://a.example/b.swf");
         return EI_SetURLStreamLocation(h, 1, &url, 0);
       })},
      {EI(KeyPressEvent), kFull | kInput | kNotStarted, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_KeyPressEvent(h, nullptr); })},
      // ---- Scripting table ----
      {EI(GetScriptAccess), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetScriptAccess(h); }), nullptr, true,
       3},
      {EI(GetClipFrameLabel), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text path = Text("_level0");
         return EI_GetClipFrameLabel(h, &path, nullptr, &g_text_out);
       })},
      {EI(GetClipProperty), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_ClipPropertyRef x = {Text("_level0"), 0};
         return EI_GetClipProperty(h, &x, nullptr, &g_text_out);
       }),
       nullptr, true, 1},
      {EI(SetClipProperty), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // Writes the same property 0 of the root clip that the effect below reads back, so the
         // two have to be changed together.
         const EI_ClipPropertyRef x = {Text("_level0"), 0};
         const EI_Text forty = Text("40");
         return EI_SetClipProperty(h, &x, nullptr, &forty);
       }),
       [](PlatformPlayer* p) {
         // The text comes from the script allocator and is freed there after it is turned into a
         // number. Having no movie or no text gives -1, so that differs from a property that
         // really is 0.
         char* x = p->movies().level_zero() ? p->GetClipPropertyText(p->movies().level_zero(), 0)
                                            : nullptr;
         const int64_t value = x ? atoi(x) : -1;
         if (x) p->ScriptAllocator()->Free(x);
         return value;
       },
       true, 1},
      {EI(GetBackgroundColor), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         uint8_t rgba[4];
         return EI_GetBackgroundColor(h, rgba);
       }),
       nullptr, true, 1},
      {EI(IsScriptCallerAllowed), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_IsScriptCallerAllowed(h, nullptr, 0);
       }),
       nullptr, true, 1},
      {EI(LoadMovie), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text url = Text("b.swf");
         return EI_LoadMovie(h, &url, 1, nullptr);
       }),
       nullptr, true, 1},
      // It may run a setter's script, so it does not nest either.
      {EI(SetVariable), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The effect is whether the variable reads "7". MakeState creates a player for each row,
         // so the variable starts unset and the effect goes from 0 to 1 in the idle state. The
         // SetVariableAt row can use the same name for that reason.
         const EI_Text name = Text("guarded");
         const EI_Text value = Text("7");
         return EI_SetVariable(h, &name, &value, nullptr);
       }),
       [](PlatformPlayer* p) { return int64_t{RootVariable(p, "guarded") == "7"}; }, true, 1},
      {EI(GetVariable), kFull | kNotStarted, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const EI_Text name = Text("$version");
         return EI_GetVariable(h, &name, nullptr, &g_text_out);
       }),
       nullptr, true, 1},
      {EI(GetScaleMode), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetScaleMode(h); })},
      {EI(SetScaleMode), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetScaleMode(h, 3); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().scale_and_align() & 0xF}; }},
      {EI(GetStageAlign), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetStageAlign(h); })},
      {EI(SetStageAlign), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetStageAlign(h, 5); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().scale_and_align() >> 4}; }},
      // ---- Allocator table ----
      {EI(AllocMemory), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer* p) {
         // A refused call gives null, so there is nothing to free. The block is freed through the
         // player's allocator and not through h, and its address is reduced to 1 because it
         // differs from run to run.
         void* block = EI_AllocMemory(h, 16);
         if (block) p->HeapAllocator()->Free(block);
         return block ? 1 : 0;
       }),
       nullptr, true, 1},
      {EI(GetAllocator), kNull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetAllocator(h) ? 1 : 0; }), nullptr,
       true, 1},
      {EI(FreeMemory), kNull | kShutting, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         // A refused free leaves the block to the pool's teardown.
         EI_FreeMemory(h, p->HeapAllocator()->Alloc(16));
       })},
      // ---- Render table ----
      {EI(InvalidateRectsEx), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_UpdateInfo out = {};
         // The count of pending rectangles; refused, the list is copied.
         const int32_t count = EI_InvalidateRectsEx(h, &kOneRect, &out);
         // A refused call hands back the caller's own list, so the pointers are equal and the row
         // yields 0. In the idle state the rectangles must be in another list, with a count above
         // zero.
         return int64_t{count > 0 && out.rects != kOneRect.rects ? 1 : 0};
       }),
       nullptr, true, 1},
      {EI(GetUpdateInfo), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The level starts as 7, a value the call has to overwrite in every checked state,
         // refused or not. If 7 is still there the row yields 99 and fails.
         EI_UpdateInfo out = {7, 7, nullptr, {}};
         EI_GetUpdateInfo(h, &out);
         return int64_t{out.level == 7 ? 99 : 0};
       })},
      // Refused with 1 without a player or while shutting down, with 0 when
      // nested.
      {EI(AdvanceFrame), kNull | kShutting, 1,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_AdvanceFrame(h); }), nullptr, true, 0},
      {EI_AS(AdvanceFrame, "AdvanceFrame nested"), kNested, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_AdvanceFrame(h); })},
      {EI(GetPlayerStatus), kNull | kShutting, 1,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetPlayerStatus(h); }), nullptr, true,
       0},
      {EI_AS(GetPlayerStatus, "GetPlayerStatus nested"), kNested, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GetPlayerStatus(h); })},
      {EI(FlushDirtyRegion), kNull | kShutting, 1,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_FlushDirtyRegion(h); }), nullptr, true,
       0},
      {EI_AS(FlushDirtyRegion, "FlushDirtyRegion nested"), kNested, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_FlushDirtyRegion(h); })},
      {EI(SetDisplayBufferAt), kFull, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetDisplayBufferAt(h, 32, 32, 0, 64, 0);
       }),
       nullptr, true, 1},
      {EI(ClearBackground), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_ClearBackground(h); }),
       [](PlatformPlayer* p) { return int64_t{p->display_list()->background_alpha()}; }},
      {EI(InvalidateRects), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_InvalidateRects(h, &kOneRect); }),
       nullptr, true, 1},
      {EI(SetDisplayOffset), kFull, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetDisplayOffset(h, 5); }),
       [](PlatformPlayer* p) { return int64_t{p->render_view().display_rect().xmin}; }},
      {EI(RenderRect), kFull, 0, Void([](ZQ_Object* h, PlatformPlayer*) {
         const int32_t rect[4] = {0, 8, 0, 8};
         EI_RenderRect(h, rect);
       })},
      // ---- Buffer-stream table (no guard entered) ----
      {EI(OpenBufferStream), kNull | kShutting, -1, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The number of the new stream is not fixed, so any positive one is reduced to 1. Zero
         // and negative answers pass through, which keeps the -1 of a refusal visible.
         const int32_t stream = EI_OpenBufferStream(h, nullptr, 0);
         return stream > 0 ? 1 : stream;
       }),
       nullptr, true, 1},
      {EI(SetRequestFlag), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         // The call's answer is the flag it writes. It starts as 0 here and as 1 in the
         // ClearRequestFlag row, the opposite of what the call writes, so a refused call shows as
         // the starting value.
         EI_RequestFlagRecord record = {0, 0};
         EI_SetRequestFlag(h, &record);
         return record.flag;
       }),
       nullptr, true, 1},
      {EI(ClearRequestFlag), kNull | kShutting, 1, Returns([](ZQ_Object* h, PlatformPlayer*) {
         EI_RequestFlagRecord record = {0, 1};
         EI_ClearRequestFlag(h, &record);
         return record.flag;
       }),
       nullptr, true, 0},
      {EI(SetStreamValues), kNull | kShutting, 0,
       Void([](ZQ_Object* h, PlatformPlayer*) { EI_SetStreamValues(h, nullptr, 1, 2); })},
      {EI(WriteBufferStream), kNull | kShutting, -1, Returns([](ZQ_Object* h, PlatformPlayer*) {
         const uint8_t data[1] = {0};
         // No stream 99 was opened, so the call that gets through fails with -2. That differs from
         // the -1 of a refusal, which is enough to tell the two apart without a real stream.
         return EI_WriteBufferStream(h, 99, data, 1);
       }),
       nullptr, true, -2},
      // ---- Frame table ----
      {EI(FrameExists), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_FrameExists(h, "2"); }), nullptr, true,
       1},
      {EI(GetVariableAt), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer* p) {
         char* value = EI_GetVariableAt(h, nullptr, "$version");
         // This text comes from the heap allocator, unlike the one in RootVariable, and has to go
         // back there.
         if (value) p->HeapAllocator()->Free(value);
         return value ? 1 : 0;
       }),
       nullptr, true, 1},
      {EI(GotoFrame), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GotoFrame(h, 2, 0); }),
       [](PlatformPlayer* p) { return int64_t{p->movies().level_zero()->current_frame}; }, true, 1},
      {EI(GotoClipFrame), kFull, 0,
       Returns([](ZQ_Object* h, PlatformPlayer*) { return EI_GotoClipFrame(h, "3", 0); }),
       [](PlatformPlayer* p) { return int64_t{p->movies().level_zero()->current_frame}; }, true, 1},
      {EI(FreeString), kNull | kShutting, 0, Void([](ZQ_Object* h, PlatformPlayer* p) {
         EI_FreeString(h, static_cast<char*>(p->HeapAllocator()->Alloc(4)));
       })},
      {EI(SetVariableAt), kNull | kShutting, 0, Returns([](ZQ_Object* h, PlatformPlayer*) {
         return EI_SetVariableAt(h, nullptr, "guarded", "7", 0);
       }),
       [](PlatformPlayer* p) { return int64_t{RootVariable(p, "guarded") == "7"}; }, true, 1},
  };
  return rows;
}

// Entry points that are no rows, each with its reason: they take no
// handle, or their rules are the destruction tests'.
const Fn kNoRow[] = {EI(CreatePlayer), EI(ValidateSWF), EI(GetSWFMetadata), EI(GetSWFInfo),
                     EI(DestroyPlayer)};
// Entry points the port calls by name, outside the tables.
const Fn kOutsideTables[] = {EI(OfferMouseWheel)};

// Each call of MakeState creates a new player, so what one row does to its player, such as Stop or
// Pause, does not reach the next row. The ASSERT lines return from MakeState only; the calling
// test goes on after a failure.
class EntryGuardTest : public HostTest {
 protected:
  // A player in the given state (nested: not yet started; the call is made
  // from inside its first step).
  void MakeState(State state) {
    // With every table: the port's flags and the extended records.
    ASSERT_NE(nullptr, Create(kPortCreationFlags | kCreateExtendedRecords, 2u << 20));
    ASSERT_EQ(1, GiveDisplayBuffer(32, 32));
    ASSERT_TRUE(OpenEmpty(3));
    // Both states need a movie that is open but has not taken a step. The nested case then uses
    // that first step to get into a host callback.
    if (state == kNotStarted || state == kNested) return;
    EI_PlayAndUpdate(handle, 1);
    // Makes sure that the step really showed the first frame. Otherwise the states below would be
    // refused for not having started, and the wrong rule would be tested.
    ASSERT_EQ(1, EI_GetCurrentFrame(handle));
    // The error comes after the first step, so a refusal in this state is due to the shutdown and
    // not to a player that has not started.
    if (state == kShutting) player()->ReportError(EngineErrorTestAccess::CorruptData());
    if (state == kSuspended) EI_Pause(handle);
    if (state == kStopped) EI_Stop(handle);
  }
};

// Runs each row once in each state, always on a new player. A refused call must give the neutral
// result and leave the effect as it was; an idle call must give the allowed result and change the
// effect.
TEST_F(EntryGuardTest, EveryEntryPointInEveryState) {
  const std::vector<Row> rows = GuardTable();
  for (State state : {kNull, kNested, kShutting, kNotStarted, kSuspended, kStopped, kIdle}) {
    int refusals = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in state " + std::to_string(state));
      // A null handle needs no state of its own. An idle player is made all the same, so that the
      // effect has something to read and the call would have had work to do.
      MakeState(state == kNull ? kIdle : state);
      PlatformPlayer* p = player();
      const bool refused = (row.refused_in & state) != 0;
      // No row expects this number, so a call that never ran cannot pass as a neutral result.
      int64_t result = -12345;
      int64_t before = 0;
      int64_t after = 0;
      // Takes both samples of the effect next to the call itself. In the nested case this matters:
      // the surrounding step changes the player too, for example its current frame, and that must
      // not count as the row's doing.
      auto run = [&](ZQ_Object* h) {
        if (row.effect) before = row.effect(p);
        result = row.call(h, p);
        if (row.effect) after = row.effect(p);
      };
      if (state == kNested) {
        bool ran = false;
        host.on_call = [&](const std::string& name, ZQ_Object* h) {
          // Only the first such host call is used. The flag is set before run, because the row's
          // own call may reach the host again and would otherwise start the row a second time from
          // inside itself.
          if (name != "RegisterForEvent" || ran) return;
          ran = true;
          run(h);
        };
        EI_PlayAndUpdate(handle, 1);
        // The callback holds references to ran and run, which end with this round, so it has to be
        // removed before the next player is made.
        host.on_call = nullptr;
        ASSERT_TRUE(ran) << "the first step called the host";
        // Every entry has to be matched by a leave, also for a call that was refused halfway into
        // a step. A depth left above zero would make later calls look nested.
        EXPECT_EQ(0, p->entry().depth()) << "the guard left";
      } else {
        run(state == kNull ? nullptr : handle);
      }
      if (refused) {
        ++refusals;
        EXPECT_EQ(row.neutral, result) << "the neutral result";
        EXPECT_EQ(before, after) << "a refused call changes nothing";
      } else if (state == kIdle) {
        // Results of calls that are let through are checked in the idle state only. In the other
        // states the answer may depend on the state, so a row that is not refused there is run but
        // not judged.
        EXPECT_EQ(row.has_allowed ? row.allowed : row.neutral, result);
        if (row.effect) {
          EXPECT_NE(before, after) << "the call did its work";
        }
      }
    }
    // Each state except idle must be refused by at least one row. Without this, a state that no
    // mask names any more would pass without having checked a single refusal.
    if (state != kIdle) {
      EXPECT_GT(refusals, 0) << "state " << state << " refused something";
    }
  }
}

// The rows above are checked against the tables the player hands out: an
// entry point a table gains is a failure here until it has its row.
TEST_F(EntryGuardTest, EveryEntryPointOfTheTablesHasItsRow) {
  MakeState(kIdle);
  const EI_Interface* record = handle->interface;
  ASSERT_NE(record, nullptr);
  // The size tells that the record is the extended one, so the members of the later tables exist
  // before the list below reads them.
  ASSERT_EQ(record->size, kEiInterfaceExtendedSize);
  // A table seen as a bare run of pointers, so one loop can walk tables of different types.
  struct Table {
    const char* name;
    const void* slots;
    size_t count;
  };
// Counts the slots from the size of the table's type, so a table that gains a member is walked to
// its new end: 40 bytes with 8-byte pointers are 5 slots. This holds as long as a table consists
// of pointer-sized members only. The operand of sizeof is not evaluated, so a null table is not
// read here.
#define DV_TABLE(member) \
  Table { #member, record->member, sizeof(*record->member) / sizeof(void*) }
  const Table tables[] = {
      DV_TABLE(player),      DV_TABLE(url_stream), DV_TABLE(persistent_data), DV_TABLE(key),
      DV_TABLE(mouse),       DV_TABLE(sound),      DV_TABLE(memory),          DV_TABLE(font),
      DV_TABLE(mime_type),   DV_TABLE(event),      DV_TABLE(socket),          DV_TABLE(image),
      DV_TABLE(scripting),   DV_TABLE(variable),   DV_TABLE(utility),         DV_TABLE(allocator),
      DV_TABLE(render),      DV_TABLE(buffer_stream), DV_TABLE(frame)};
#undef DV_TABLE
  const std::vector<Row> rows = GuardTable();
  std::vector<const void*> in_tables;
  for (const Table& t : tables) {
    // A missing table has to stop the test here, since the loop below would read through the null
    // pointer.
    ASSERT_NE(t.slots, nullptr) << t.name;
    for (size_t i = 0; i < t.count; ++i) {
      const void* address = nullptr;
      // Copies the bytes of the slot instead of reading it through a cast pointer, since the slot
      // really holds a function pointer of some other type.
      memcpy(&address, static_cast<const char*>(t.slots) + i * sizeof(void*), sizeof address);
      // An empty slot is no entry point and needs no row.
      if (!address) continue;
      in_tables.push_back(address);
      bool found = false;
      // Compares addresses and not names, so one row is enough for a function that stands in
      // several tables.
      for (const Row& row : rows) found = found || row.address == address;
      for (const Fn& f : kNoRow) found = found || f.address == address;
      EXPECT_TRUE(found) << "the " << t.name << " table's slot " << i << " has no row";
    }
  }
  // Guards the walk itself: if the tables came out empty or short, the loop above would find
  // nothing to complain about. Entries are counted per slot, so a function in two tables counts
  // twice.
  EXPECT_GE(in_tables.size(), 110u);
  // And every row is an entry point of the tables.
  for (const Row& row : rows) {
    // The other direction: a row for a function that no table holds any more fails, unless the
    // function is listed as called by name.
    bool listed = false;
    for (const void* address : in_tables) listed = listed || row.address == address;
    for (const Fn& f : kOutsideTables) listed = listed || row.address == f.address;
    EXPECT_TRUE(listed) << row.name;
  }
}

// ---- Destruction ----

using Destruction = HostTest;

// Destroys the player from inside its own step. The step still has code to run on that player
// after the callback returns, so the teardown has to wait until the step leaves the guard.
TEST_F(Destruction, FromAHostCallbackInsideAPlayStep) {
  ASSERT_NE(nullptr, Create());
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  // The handle belongs to the host and stays readable after the player is gone; the checks below
  // look at its cleared fields.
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
  // These are the same neutral results as in the guard table: 0 for a step, 1 for a hit test.
  EXPECT_EQ(0, EI_PlayAndUpdate(h, 1));
  EXPECT_EQ(1, EI_HitTest(h, 0, 0));
  handle = nullptr;
}

// Checks that the teardown hangs on the outermost leave and not just on the next one after the
// request.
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
    // The notification may run nested, as its row in the guard table states, so it really enters
    // and leaves here with the request already pending. The step below it on the stack still needs
    // the player.
    EI_NotifyDeviceSoundStatus(called, 1);
    alive_after_inner = called->player != nullptr;
  };
  EI_PlayAndUpdate(h, 1);
  EXPECT_TRUE(alive_after_inner);
  EXPECT_EQ(nullptr, h->player);
  handle = nullptr;
}

// Runs the teardown from several starting points: with and without a step, after a fatal error,
// and with different creation flags. Each must give back all memory that came from the host.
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
    // 24 blocks of 65536 bytes are 1572864 bytes, more than the 1048576 given to Create, so the
    // host had to supply some. Without host memory in use, the zero count after the destroy would
    // prove nothing.
    ASSERT_GT(host.units_taken, 0);
    if (c.played) EI_PlayAndUpdate(handle, 1);
    // The player then begins to shut down before the destroy arrives, which must not keep the
    // destroy from returning the blocks.
    if (c.fatal) player()->ReportError(EI_StackLimitReachedError);
    // Kept apart from the fixture's member because the fields are read after Destroy.
    ZQ_Object* h = handle;
    Destroy();
    EXPECT_EQ(nullptr, h->player);
    EXPECT_EQ(nullptr, h->interface);
    EXPECT_EQ(0u, h->si_ready) << "the table area was torn down";
    EXPECT_EQ(0u, host.blocks_out());
    // The handle has no player left, so a second destroy must find nothing to do. It runs before
    // the next case creates its player.
    EI_DestroyPlayer(h);
  }
}

// The counterpart of the test above: here the pool stays within its first block, so the pool's own
// chains can show whether each block went back exactly once.
TEST_F(Destruction, TheTeardownFreesEachCopyOnce) {
  for (uint32_t flags : {uint32_t{kCreateExtendedServices},
                         uint32_t{kCreateExtendedServices | kCreateExtendedRecords}}) {
    SCOPED_TRACE(flags);
    // Called before Create, so that the player can find the extension while it builds its records.
    host.UseExtension();
    ASSERT_NE(nullptr, Create(flags, 1u << 20));
    // The two flag sets differ in one bit, so both outcomes are covered: a copy with the extended
    // records and null without them.
    EXPECT_EQ((flags & kCreateExtendedRecords) != 0, handle->extension != nullptr)
        << "the extension copy with flag 0x20000000 only";
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(2));
    EI_PlayAndUpdate(handle, 1);
    // Fetched while the player still exists. The pool is read again after Destroy, so this relies
    // on the context outliving the player.
    HostContext* ctx = context();
    // Counted just before the destroy, so that frees from creation and play do not count against
    // the teardown.
    const int frees = host.Count("FreeMemory");
    Destroy();
    // The pool never grew: its chains stay consistent after every table,
    // copy, the shared zero table and the player went back.
    EXPECT_TRUE(ctx->pool()->Validate());
    EXPECT_EQ(frees, host.Count("FreeMemory")) << "no host memory was freed";
    // Confirms the premise: had the pool taken units from the host, the unchanged count of frees
    // would mean something else.
    EXPECT_EQ(0, host.units_taken);
  }
}

// A null handle is answered before any player is looked up, with the same neutral results as in
// the guard table.
TEST_F(Destruction, NullHandleAndHitTest) {
  EI_DestroyPlayer(nullptr);
  EXPECT_EQ(1, EI_HitTest(nullptr, 5, 5));
  EXPECT_EQ(0, EI_PlayAndUpdate(nullptr, 1));
}

}  // namespace
