// The entry points that run the player frame by frame and manage what it
// draws into: the play step, the display buffer and rectangles, the update
// rectangles the host copies to its screen, and the run state (loop,
// background, quality, pause, resume, stop, is-playing, frame counters).
//
// The play step's status word: the core's frame code in bits 0 to 3, 0x10
// when the core has URL requests or events waiting, 0x20 when its frame
// clock is behind.
#include <new>

#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/net/stream_thread.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"

namespace {

// Both flags lie above the four bits of the core's frame code, so they can be added without
// changing it.
constexpr uint16_t kStatusWorkPending = 0x10;
constexpr uint16_t kStatusBehind = 0x20;
// The core's work bits the status reports as pending work (bit 2 is never
// set by the core, but counts).
constexpr uint32_t kPendingWorkMask = kWorkURLRequests | 0x2 | kWorkEvents;
constexpr int kResumeSoundStatus = 3;

// The two flags are independent. Code 4 with an event waiting and the clock behind gives 4 | 0x10
// | 0x20 = 0x34.
uint16_t StatusWord(uint16_t code, uint32_t work) {
  uint32_t status = code;
  if (work & kPendingWorkMask) status |= kStatusWorkPending;
  if (work & kWorkLate) status |= kStatusBehind;
  return static_cast<uint16_t>(status);
}

// Null counts as empty, so callers may dereference the rectangle once this is false. Equal edges
// are empty too: xmin 5 and xmax 5 cover nothing.
bool IsEmpty(const EI_Rect* r) { return !r || r->xmin >= r->xmax || r->ymin >= r->ymax; }

IntRect ToIntRect(const EI_Rect& r) { return IntRect{r.xmin, r.xmax, r.ymin, r.ymax}; }

// The host's rectangles have 16-bit fields: coordinates must lie between -32768 and 32767 to
// survive the cast.
EI_Rect ToEIRect(const IntRect& r) {
  return EI_Rect{static_cast<int16_t>(r.xmin), static_cast<int16_t>(r.xmax),
                 static_cast<int16_t>(r.ymin), static_cast<int16_t>(r.ymax)};
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Passes the display list its own screen rectangle, so the whole screen is marked for repainting.
void InvalidateScreen(DisplayList* list) { list->InvalidateRect(&list->dirty().screen(), false); }

// A status code of a step cut short: interrupt, drawing or script timeout.
bool IsInterruptedCode(uint16_t code) {
  // Only the low four bits count, so a full status word such as 0x34 is judged like the bare code
  // 4. Codes 0 and 2 are not interruptions.
  switch (code & 0xF) {
    case 4: case 6: case 8: case 10: case 12: case 14:
      return true;
    default:
      return false;
  }
}

// What besides the timelines keeps the player busy.
bool CoreHasWork(PlatformPlayer* p) {
  // Ordered as a chain of early exits: one source of work is enough, and the active loads are
  // counted only when nothing else was found.
  if (p->frame_report().pending_work() != 0) return true;
  if (!p->event_queue().empty() || p->net().load_queue().first_request()) return true;
  if (p->SoundMixerActive()) return true;
  // A SharedObject waiting for the host needs the frames that deliver it.
  if (p->shared_objects().HasPendingRequest()) return true;
  StreamThreadList* streams = p->StreamThreads();
  // The player may have no stream thread list; that counts as no active loads.
  return streams && streams->CountActiveLoads() > 0;
}

bool NeedsFrames(PlatformPlayer* p) {
  // The movie test must stay ahead of the use of level zero below. A paused or stopping player
  // needs no frames, whatever work is waiting.
  if (p->stopping() || !p->movie_set() || p->play_state().paused()) return false;
  // A step that was cut short needs another frame, even when the timeline stands still.
  if (IsInterruptedCode(p->frame_report().last_status())) return true;
  Movie* root = p->level_zero();
  const bool plays = root->TestFlag(kTimelinePlaying);
  const bool loops = root->TestFlag(kTimelineLoop);
  // Frames count from 0. With 10 frames and no loop, a playing timeline needs frames at 0 to 8,
  // but not for its own sake at 9.
  if (plays && (loops || root->current_frame < root->frame_count - 1)) return true;
  if (CoreHasWork(p)) return true;
  // With further levels loaded, the answer depends on whether one of them plays; level zero has
  // already had its say above.
  if (root->next_movie) {
    for (Movie* level = root->next_movie; level; level = level->next_movie) {
      if (level->TestFlag(kTimelinePlaying)) return true;
    }
    return false;
  }
  // Reached only when level zero is alone and the core has no work. A single-frame movie counts as
  // going only away from frame 0. A playing 10-frame movie at frame 9 without loop gives 9 + 1 =
  // 10, so false.
  const bool going = root->frame_count == 1 ? root->current_frame != 0 : plays;
  return going && (loops || root->current_frame + 1 != root->frame_count);
}

}  // namespace

// ---- The play step ----

uint16_t EI_PlayAndUpdate(ZQ_Object* handle, uint32_t host_paces) {
  EntryGuard guard(handle, kReadGuard);
  if (!guard.ok()) return 0;
  PlatformPlayer* player = guard.player();
  uint16_t code = 0;
  // Without a movie no step runs and the code stays 0, but the returned word still reports the
  // core's waiting work.
  if (player->movie_set()) {
    guard.Enter();
    PlayState& play = player->play_state();
    // A step ends the paused state that EI_Pause or EI_Stop left, since NeedsFrames would
    // otherwise keep answering false.
    play.set_paused(false);
    const uint32_t start = CorePlayer::Now();
    // The argument is inverted: the step gets 1 when the host does not pace the frames itself.
    code = player->RunPlayStep(host_paces == 0 ? 1 : 0);
    // The figures are closed only by a step that updated the frame buffer. Script and image times
    // of other steps stay in their sums and count towards the next such step.
    if (code == EI_FrameBufferUpdated) {
      FrameStatistics& s = play.statistics();
      // The mask keeps the difference within the clock's range when the clock wraps between the
      // two readings.
      s.last_frame_ms = (CorePlayer::Now() - start) & CorePlayer::kClockMask;
      s.last_script_ms = s.script_ms;
      s.last_image_ms = s.image_ms;
      // A running total, so the frame's share is the growth since the last mark: a total of 130
      // with the mark at 100 gives 30, and the mark moves to 130.
      const uint32_t rendering = player->render_view().rendering_time_ms();
      s.last_render_ms = rendering - s.render_mark;
      s.render_mark = rendering;
      s.script_ms = 0;
      s.image_ms = 0;
    }
    // EI_IsPlaying keeps its answer between steps; a real step makes it compute anew, a skipped
    // frame leaves the old answer valid.
    if (!player->frame_clock().frame_skipped()) play.InvalidateAnswer();
  }
  // Read before the guard is left: a destroy requested meanwhile runs then.
  return StatusWord(code, player->frame_report().pending_work());
}

// ---- Display buffer and rectangles ----

int32_t EI_SetDisplayRect(ZQ_Object* handle, const EI_Rect* rect) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return 0;
  // The host can tell the failures apart: -1 for an empty or null rectangle, 0 when the guard
  // refuses the call.
  if (IsEmpty(rect)) return -1;
  PlatformPlayer* player = guard.player();
  // The 1 marks the rectangle as set by the host. EI_SetDisplayBuffer passes 0 for its own and
  // leaves one marked 1 in place.
  player->SetDisplayRect(ToIntRect(*rect), 1, false);
  player->display_list()->InvalidateFocusRect();
  // Repainted even while the player is suspended.
  player->render_view().set_view_changed(true);
  return 1;
}

int32_t EI_InvalidateRect(ZQ_Object* handle, const EI_Rect* rect, int32_t full_redraw) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok() || IsEmpty(rect)) return 0;
  PlatformPlayer* player = guard.player();
  player->InvalidateRect(ToIntRect(*rect));
  // Asked for in addition to the rectangle, which is marked as changed in either case.
  if (full_redraw) player->render_view().set_redraw_requested(true);
  return 1;
}

int32_t EI_SetClipRect(ZQ_Object* handle, const EI_Rect* rect) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok() || IsEmpty(rect)) return 0;
  PlatformPlayer* player = guard.player();
  player->SetClipRect(ToIntRect(*rect));
  // The new clip area is marked for repainting as well, because changing the clip alone is not
  // relied on to repaint it.
  player->InvalidateRect(ToIntRect(*rect));
  return 1;
}

int32_t EI_SetDisplayBuffer(ZQ_Object* handle, uint8_t* pixels, uint16_t width, uint16_t height,
                            uint16_t bytes_per_row) {
  EntryGuard guard(handle, kReadGuard);
  if (!guard.ok()) return 0;
  // Rows of 16-bit pixels.
  if (width == 0 || height == 0 || bytes_per_row == 0 || bytes_per_row < uint32_t{width} * 2) {
    // A width of 100 needs rows of at least 200 bytes. Longer rows are accepted, as the row length
    // is handed to the surface separately.
    return -1;
  }
  // Entered only after the arguments have passed, so a rejected call leaves the player as it was.
  guard.Enter();
  PlatformPlayer* player = guard.player();
  void* memory = AllocatorNew(sizeof(PixelSurface), player->HeapAllocator(), 1);
  // Nothing has been replaced yet: on failure the player keeps its previous surface.
  if (!memory) return 0;
  PixelSurface* surface = ::new (memory) PixelSurface(player, pixels, 0, width, height,
                                                      bytes_per_row);
  RenderView& view = player->render_view();
  // Must be read before the replacement, after which the player has a surface in any case. The
  // first buffer therefore asks for no full redraw here.
  const bool had_surface = player->owned_surface() != nullptr;
  player->ReplaceOwnedSurface(surface);
  if (had_surface && !view.paused()) view.set_redraw_requested(true);
  // A rectangle the host set stays.
  if (view.display_rect_extra() != 1) {
    player->SetDisplayRect(IntRect{0, width, 0, height}, 0, false);
  }
  return 1;
}

int32_t EI_GetUpdateRect(ZQ_Object* handle, EI_Rect* out) {
  EntryGuard guard(handle, kReadGuard);
  IntRect r;
  if (!guard.ok() || !guard.player()->GetUpdateRect(&r)) {
    // A caller that ignores the result gets an empty rectangle. EI_GetUpdateRectAt differs: on
    // failure it leaves the output untouched.
    if (out) *out = EI_Rect{0, 0, 0, 0};
    return 0;
  }
  if (out) *out = ToEIRect(r);
  return 1;
}

uint16_t EI_GetUpdateRectCount(ZQ_Object* handle) {
  EntryGuard guard(handle, kReadGuard);
  if (!guard.ok()) return 0;
  return static_cast<uint16_t>(guard.player()->GetUpdateRectCount());
}

int32_t EI_GetUpdateRectAt(ZQ_Object* handle, int32_t index, EI_Rect* out) {
  EntryGuard guard(handle, kReadGuard);
  IntRect r;
  if (!guard.ok() || !guard.player()->GetUpdateRectAt(index, &r)) return 0;
  if (out) *out = ToEIRect(r);
  return 1;
}

int32_t EI_GetMovieSize(ZQ_Object* handle, int16_t* width, int16_t* height) {
  EntryGuard guard(handle, kCheckShuttingDown);
  int32_t w = 0;
  int32_t h = 0;
  // The guard is tested first, so level zero is not touched after a refused call. Either output
  // pointer may be null.
  const bool known = guard.ok() && guard.player()->level_zero()->GetFrameSizePixels(&w, &h);
  if (!known) w = h = 0;
  if (width) *width = static_cast<int16_t>(w);
  if (height) *height = static_cast<int16_t>(h);
  return known ? 1 : 0;
}

int16_t* EI_GetSystemInterruptFlag(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  // The host receives the address of the flag, not its value, and must expect null when the guard
  // refuses the call.
  return guard.ok() ? guard.player()->system_interrupt_address() : nullptr;
}

// ---- Run state ----

void EI_SetLoop(ZQ_Object* handle, int32_t loop) {
  EntryGuard guard(handle, kFullGuard);
  if (guard.ok()) guard.player()->level_zero()->SetFlag(kTimelineLoop, loop != 0);
}

void EI_SetBackgroundColor(ZQ_Object* handle, int32_t red, int32_t green, int32_t blue) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return;
  // Red sits in the lowest byte and alpha is always full: 255, 128, 0 gives 0xFF0080FF. Clamping
  // comes first so that 300 or -1 cannot spill into a neighbouring byte.
  const uint32_t color = static_cast<uint32_t>(Clamp(red, 0, 255)) |
                         static_cast<uint32_t>(Clamp(green, 0, 255)) << 8 |
                         static_cast<uint32_t>(Clamp(blue, 0, 255)) << 16 | 0xFF000000u;
  // The host's priority: applied at once.
  guard.player()->display_list()->SetBackgroundColor(color, -999);
}

void EI_SetBackgroundAlpha(ZQ_Object* handle, uint32_t alpha, int32_t transparent) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return;
  DisplayList* list = guard.player()->display_list();
  // Limited before the cast, which would turn 256 into 0 and make an opaque background invisible.
  const uint8_t new_alpha = static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
  // One setter stores both values, so each step passes the current value of the other. A value
  // that does not change causes no repaint.
  if (new_alpha != list->background_alpha()) {
    list->SetBackgroundAlpha(new_alpha, list->transparent_background());
    InvalidateScreen(list);
  }
  const bool new_transparent = transparent != 0;
  if (new_transparent != list->transparent_background()) {
    // Reads the alpha back from the list, so a new alpha stored by the step above is kept.
    list->SetBackgroundAlpha(list->background_alpha(), new_transparent);
    InvalidateScreen(list);
  }
}

int32_t EI_GetQuality(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok()) return 0;
  const int32_t quality = guard.player()->render_view().quality();
  // Any stored quality other than 0 and 2 is reported as 1, so the host sees only 0, 1 or 2.
  return quality == 0 ? 0 : quality == 2 ? 2 : 1;
}

void EI_SetQuality(ZQ_Object* handle, int32_t quality) {
  EntryGuard guard(handle, kFullGuard);
  if (guard.ok()) guard.player()->SetQuality(Clamp(quality, 0, 2));
}

void EI_Pause(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return;
  PlatformPlayer* player = guard.player();
  player->Pause();
  // The flag NeedsFrames looks at. An answer still cached from before remains in use until a step
  // invalidates it.
  player->play_state().set_paused(true);
  player->FreeCaches();
}

void EI_Resume(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return;
  PlatformPlayer* player = guard.player();
  // With the view not paused there is nothing to undo; the call then just sets level zero playing
  // again.
  if (!player->render_view().paused()) {
    player->level_zero()->SetFlag(kTimelinePlaying, true);
    return;
  }
  EngineContext* context = player->GetEngineContext();
  // The context may be missing; the notification then goes out with a null mixer.
  PlatformSound::NotifyDeviceSoundStatus(context ? context->sound_mixer() : nullptr, player,
                                         kResumeSoundStatus);
  player->Resume();
  // Stores the answer directly, so EI_IsPlaying says 1 right after a resume instead of computing
  // from a state no step has refreshed yet.
  player->play_state().SetAnswer(true);
  player->play_state().set_paused(false);
}

void EI_Stop(ZQ_Object* handle) {
  // Has one condition more than EI_Pause: the guard also checks that the player was started.
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return;
  PlatformPlayer* player = guard.player();
  player->StopPlayback();
  player->play_state().set_paused(true);
  player->FreeCaches();
}

int32_t EI_IsPlaying(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckSuspended);
  if (!guard.ok()) return 0;
  PlatformPlayer* player = guard.player();
  PlayState& play = player->play_state();
  // Repeated questions between two steps get the same answer and do not use up the one computation
  // of delay below.
  if (play.answer_valid()) return play.answer() ? 1 : 0;
  const bool needs = NeedsFrames(player);
  // A player stays playing for one computation after it stopped needing
  // frames.
  const bool answer = needs || play.previous_needs();
  // Stores the bare need, not the answer, so the delay does not feed itself. Needs of true, false,
  // false give answers 1, 1, 0.
  play.set_previous_needs(needs);
  play.SetAnswer(answer);
  return answer ? 1 : 0;
}

uint16_t EI_GetCurrentFrame(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok()) return 0;
  // The host counts frames from 1: index 0 is reported as 1, and the last frame's number equals
  // EI_GetFrameCount.
  return static_cast<uint16_t>(guard.player()->level_zero()->current_frame + 1);
}

uint16_t EI_GetFrameCount(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok()) return 0;
  return static_cast<uint16_t>(guard.player()->level_zero()->frame_count);
}

// ---- Text encoding of host strings ----

void EI_SetTextEncoding(ZQ_Object* handle, int32_t encoding) {
  EntryGuard guard(handle, kFullGuard);
  // The code page has 16 bits; only the low half of the host's number is passed on.
  if (guard.ok()) guard.player()->SetHostCodePage(static_cast<uint16_t>(encoding));
}
