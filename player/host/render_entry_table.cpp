// The render table, for hosts that advance frames and render on request:
// rectangles to invalidate (possibly at a coarser resolution), the update
// information, one frame without rendering, a display buffer straight in
// the host's frame buffer, and rendering a rectangle now.
#include <new>

#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/host_call.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"

namespace {

// The player renders at full resolution.
constexpr int16_t kPlayerLevel = 0;
// The smallest int32_t, -2147483648. SetEmptyBounds writes it to all four sides, so a host tells
// "nothing to update" from a real rectangle at 0,0.
constexpr int32_t kEmptySide = static_cast<int32_t>(0x80000000u);

// A rectangle of the input level brought to the player's.
IntRect Adjust(const IntRect& r, int16_t level) {
  // Positive levels are coarser input and shrink, negative ones grow. Levels 1 and 2 both halve
  // and 3 quarters: an edge at 100 becomes 50 at level 1 or 2, 25 at level 3, 200 at -1 and 400 at
  // -3. A level outside -3 to 3 leaves the edge as it is.
  const int d = level - kPlayerLevel;
  auto scale = [d](int32_t v) -> int32_t {
    switch (d) {
      case 1:
      case 2:
        return v >> 1;
      case 3:
        return v >> 2;
      case -1:
      case -2:
        // Shifted as unsigned, so that a negative or very large edge wraps instead of overflowing
        // a signed value.
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 1);
      case -3:
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 2);
      default:
        return v;
    }
  };
  // IntRect takes both x sides first, then both y sides; every braced IntRect here relies on that
  // order.
  return IntRect{scale(r.xmin), scale(r.xmax), scale(r.ymin), scale(r.ymax)};
}

void SetEmptyBounds(EI_UpdateInfo* out) {
  out->bounds = IntRect{kEmptySide, kEmptySide, kEmptySide, kEmptySide};
}

// Invalidates the list's rectangles (each adjusted), remembering them.
void InvalidateList(PlatformPlayer* player, const EI_UpdateInfo* list) {
  if (!list || !list->rects) return;
  for (int i = 0; i < list->count; ++i) {
    const IntRect r = Adjust(list->rects[i], list->level);
    // Tested after the scaling, since a narrow rectangle can shrink to nothing: 10 to 11 at level
    // 1 becomes 5 to 5 and is skipped.
    if (r.IsEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax) continue;
    player->InvalidateRect(r);
    player->host_rects().Add(r);
  }
}

}  // namespace

// Adds to the rectangles remembered from earlier calls, where EI_InvalidateRects clears them
// first. The returned count therefore covers the whole remembered list, not just this call's.
int32_t EI_InvalidateRectsEx(ZQ_Object* handle, const void* rects, void* info) {
  EntryGuard guard(handle, kFullGuard);
  const EI_UpdateInfo* list = static_cast<const EI_UpdateInfo*>(rects);
  EI_UpdateInfo* out = static_cast<EI_UpdateInfo*>(info);
  PlatformPlayer* player = guard.player();
  if (!player) {
    // Without a player the host gets its own list back, unscaled and at its own level.
    if (out && list) *out = *list;
    return 0;
  }
  InvalidateList(player, list);
  if (!out) return player->host_rects().count();
  DisplayList* display = player->display_list();
  const DirtyRegion& dirty = display->dirty();
  out->count = static_cast<int16_t>(player->host_rects().count());
  out->level = kPlayerLevel;
  // No copy is made here: the host receives the pointer that host_rects() hands out, and the
  // player keeps the list.
  out->rects = player->host_rects().rects();
  if (dirty.dirty_union().IsEmpty()) {
    SetEmptyBounds(out);
  } else {
    out->bounds = dirty.RectToPixels(dirty.dirty_union(), 0);
  }
  return out->count;
}

// Brings the display list's matrices up to date even when the host passes no record. Unlike
// EI_InvalidateRectsEx it never reports a dirty union: the bounds are always the empty marker, and
// the rectangles alone carry the information.
int32_t EI_GetUpdateInfo(ZQ_Object* handle, void* info) {
  EntryGuard guard(handle, kFullGuard);
  EI_UpdateInfo* out = static_cast<EI_UpdateInfo*>(info);
  PlatformPlayer* player = guard.player();
  if (!player) {
    if (out) *out = EI_UpdateInfo{0, 0, nullptr, IntRect{0, 0, 0, 0}};
    return 0;
  }
  player->display_list()->UpdateMatrices();
  if (!out) return player->host_rects().count();
  out->count = static_cast<int16_t>(player->host_rects().count());
  out->level = kPlayerLevel;
  out->rects = player->host_rects().rects();
  SetEmptyBounds(out);
  return out->count;
}

// Two different refusals: 1 when the shutdown check fails, before any guard is entered, and 0 when
// the guard yields no player. Otherwise the run state is read after the step, so it includes what
// the frame's scripts did.
int32_t EI_AdvanceFrame(ZQ_Object* handle) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  // A frame like the play entry's: its scripts and callbacks run.
  if (player->movies().movie_set()) player->RunPlayStep(1, 1);
  return player->GetRunState();
}

int32_t EI_GetPlayerStatus(ZQ_Object* handle) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  return guard.player() ? guard.player()->GetRunState() : 0;
}

int32_t EI_SetDisplayBufferAt(ZQ_Object* handle, uint16_t width, uint16_t height,
                              uint32_t /*ignored*/, uint16_t bytes_per_row, uint16_t x_offset) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  const IntRect& display = player->render_view().display_rect();
  // The buffer must hold the current display rectangle: a display 550 wide is refused for a width
  // of 320. An empty display rectangle sets no lower limit.
  if (!display.IsEmpty() &&
      (display.xmax - display.xmin > width || display.ymax - display.ymin > height)) {
    CallSI_NotifyError(player, EI_DisplayBufferError);
    return 0;
  }
  // Read before the old surface is replaced, since the new one takes over its format; 0 stands in
  // when there is none.
  const int format = player->owned_surface() ? player->owned_surface()->format() : 0;
  void* memory = AllocatorNew(sizeof(PixelSurface), player->HeapAllocator(), 1);
  // On failure the old surface and display rectangle are still in place, as nothing has been
  // changed yet.
  if (!memory) {
    CallSI_NotifyError(player, EI_DisplayBufferError);
    return 0;
  }
  // No pixels of its own: it draws into the host's frame buffer, locked
  // around each drawing.
  PixelSurface* surface =
      ::new (memory) PixelSurface(player, nullptr, format, width, height, bytes_per_row);
  player->ReplaceOwnedSurface(surface);
  // The offset moves the picture sideways only: offset 10 and width 320 give 10 to 330, with y
  // running from 0 to the height.
  player->SetDisplayRect(IntRect{x_offset, x_offset + width, 0, height}, 0, false);
  return 1;
}

void EI_ClearBackground(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.player()) return;
  DisplayList* list = guard.player()->display_list();
  // Copied to a local first, so the pointer passed to InvalidateRect below doesn't depend on the
  // region that the calls in between may change.
  const IntRect screen = list->dirty().screen();
  list->SetBackgroundColor(0, -999);
  list->SetBackgroundAlpha(0, true);
  list->InvalidateRect(&screen, false);
}

// Starts a new list: the remembered rectangles go first, so a null list simply forgets them and
// marks nothing.
int32_t EI_InvalidateRects(ZQ_Object* handle, const void* rects) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  player->host_rects().Clear();
  InvalidateList(player, static_cast<const EI_UpdateInfo*>(rects));
  return player->host_rects().count();
}

void EI_SetDisplayOffset(ZQ_Object* handle, int32_t x) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return;
  const IntRect display = player->render_view().display_rect();
  const int32_t width = display.IsEmpty() ? 0 : display.xmax - display.xmin;
  // Keeps width, height and the y sides: a display from 0 to 320 moved to 40 becomes 40 to 360. An
  // empty rectangle stays empty instead of gaining an x position.
  const IntRect moved = display.IsEmpty() ? display : IntRect{x, x + width, display.ymin, display.ymax};
  player->SetDisplayRect(moved, player->render_view().display_rect_extra(), false);
}

int32_t EI_FlushDirtyRegion(ZQ_Object* handle) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  // Draws what is already marked without running a frame step; EI_AdvanceFrame is the counterpart
  // that steps without asking for a drawing.
  player->DrawDisplay(false);
  return player->GetRunState();
}

void EI_RenderRect(ZQ_Object* handle, const int32_t* rect) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !rect) return;
  // The host passes four values in IntRect's order: left, right, top, bottom, not left, top,
  // right, bottom.
  const IntRect pixels{rect[0], rect[1], rect[2], rect[3]};
  if (pixels.xmin >= pixels.xmax || pixels.ymin >= pixels.ymax) return;
  // DrawDisplay takes no rectangle, so the area reaches it only by being marked first. It is not
  // added to host_rects(), so the lists reported to the host stay as they were.
  player->InvalidateRect(pixels);
  player->DrawDisplay(false);
}
