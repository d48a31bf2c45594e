/*
 * Gives a player its own off-screen buffer of 16-bit pixels and copies changed parts of it to a
 * frame buffer that several players may share. The constructor allocates the buffer, takes a frame
 * buffer reference and joins a process-wide list that ForPlayer searches. Update turns a rectangle
 * and a mode into copies, which end in CopyDirty or in a half-size copy. SwitchActiveDisplay
 * exchanges the frame buffer reference and then asks the client for a repaint, since the new
 * target does not yet hold this player's picture.
 */
#include "dorvik/device/display_object.h"

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/device_client.h"
#include "dorvik/device/instance_list.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

DisplayObject* g_instances = nullptr;

int16_t Max(int a, int b) { return static_cast<int16_t>(a > b ? a : b); }
int16_t Min(int a, int b) { return static_cast<int16_t>(a < b ? a : b); }

}  // namespace

// Null settings give the default size, screen updates on, frame buffer 0 and a stride of 0, which
// sends CopyDirty to the row-by-row copy.
DisplayObject::DisplayObject(ZQ_Object* player, const ClientSettings* settings,
                             DeviceClient* client)
    : next_(nullptr),
      player_(player),
      width_(settings ? settings->screenWidth : FrameBuffer::kDefaultWidth),
      height_(settings ? settings->screenHeight : FrameBuffer::kDefaultHeight),
      stride_(settings ? settings->screen_stride : 0),
      screen_update_(settings ? settings->screen_update : true),
      buffer_size_(0),
      display_buffer_(nullptr),
      frame_buffer_(nullptr),
      frame_buffer_index_(settings ? settings->frameBuffer : 0),
      client_(client) {
  // Two bytes a pixel: 320 x 240 needs 153600. A size that is not positive leaves 0, and the
  // allocation below then asks for one byte.
  if (width_ > 0 && height_ > 0) buffer_size_ = static_cast<unsigned long>(width_) * height_ * 2;
  // As unsigned, -1 becomes a huge number, so one comparison refuses negative indexes too.
  if (static_cast<unsigned>(frame_buffer_index_) > 1) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "DisplayObject::<constructor>() ERROR - disregarding out of range frame buffer %d\n",
        frame_buffer_index_);
    frame_buffer_index_ = 0;
  }
  DorvikDebug::Print("DisplayObject::<ctor>(this=%08lx) writing to /dev/fb%d for %luK\n",
                     Addr(this), frame_buffer_index_, buffer_size_ / 1024);
  // Cleared, so that nothing but black reaches the screen before the first
  // frame.
  display_buffer_ = static_cast<uint16_t*>(DV_CALLOC(buffer_size_ ? buffer_size_ : 1, 1));
  if (!display_buffer_) {
    // The engine then has nothing to render into and every update is a
    // logged no-op.
    DorvikDebug::PrintLevel(
        kDebugError, "DisplayObject::<ctor>(this=%08lx) no memory for a %lu byte display buffer\n",
        Addr(this), buffer_size_);
  }
  // Takes a reference that the destructor or SwitchActiveDisplay gives back. If the index is
  // already open, that instance keeps the size it was created with.
  frame_buffer_ = FrameBuffer::GetFrameBuffer(frame_buffer_index_, width_, height_);
  DorvikDebug::Print("DisplayObject::<ctor>(this=%08lx) got fb=%08lx for %dX%d idx=%d %lu bytes\n",
                     Addr(this), Addr(frame_buffer_), width_, height_, frame_buffer_index_,
                     buffer_size_);
  LinkInstance(&g_instances, this, &DisplayObject::next_);
}

DisplayObject::~DisplayObject() {
  DV_FREE(display_buffer_);
  display_buffer_ = nullptr;
  if (frame_buffer_) frame_buffer_->ReleaseFrameBuffer();
  frame_buffer_ = nullptr;
  UnlinkInstance(&g_instances, this, &DisplayObject::next_);
}

DisplayObject* DisplayObject::ForPlayer(ZQ_Object* player) {
  if (DisplayObject* d =
          FindInstance(g_instances, &DisplayObject::next_, &DisplayObject::player_, player))
    return d;
  DorvikDebug::Print("DisplayObject::ForPlayer() can't find player 0x%lx\n", Addr(player));
  return nullptr;
}

DisplayObject* DisplayObject::Instances() { return g_instances; }

// The edges go in the order xmin, xmax, ymin, ymax, with the upper ones exclusive.
ScreenRect DisplayObject::FullScreen() const {
  return ScreenRect{0, static_cast<int16_t>(width_), 0, static_cast<int16_t>(height_)};
}

// Needs a frame buffer, which Update has checked. One block write is possible only for the whole
// screen with unpadded rows; anything else goes row by row and is clipped.
void DisplayObject::CopyDirty(const ScreenRect& r) {
  const ScreenRect full = FullScreen();
  if (stride_ == width_ * 2 && r.xmin == full.xmin && r.xmax == full.xmax && r.ymin == full.ymin &&
      r.ymax == full.ymax) {
    frame_buffer_->write(display_buffer_, buffer_size_);
  } else {
    frame_buffer_->CopyRect(display_buffer_, width_, height_, r);
  }
}

// With a 320 x 240 span and two 20 x 20 changes in opposite corners, 76800 exceeds twice 800, so
// both pieces are returned. Overlaps count twice in the sum, which only favours copying
// everything.
int DisplayObject::ChoosePieces(const ScreenRect& all, const ScreenRect* painted, int count,
                                ScreenRect* out) {
  if (all.Empty() || !painted || count < 2 || count > kMaxPieces) return 0;
  auto area = [](const ScreenRect& r) {
    return static_cast<int64_t>(r.xmax - r.xmin) * (r.ymax - r.ymin);
  };
  ScreenRect bounds = painted[0];
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const ScreenRect& p = painted[i];
    if (p.Empty() || p.xmin < all.xmin || p.xmax > all.xmax || p.ymin < all.ymin ||
        p.ymax > all.ymax) {
      return 0;
    }
    bounds = ScreenRect{Min(bounds.xmin, p.xmin), Max(bounds.xmax, p.xmax),
                        Min(bounds.ymin, p.ymin), Max(bounds.ymax, p.ymax)};
    sum += area(p);
  }
  // If the pieces do not reach the edges of the span, some change is missing from the list and
  // would never be copied.
  if (bounds.xmin != all.xmin || bounds.xmax != all.xmax || bounds.ymin != all.ymin ||
      bounds.ymax != all.ymax) {
    return 0;
  }
  if (area(all) <= 2 * sum) return 0;
  for (int i = 0; i < count; ++i) out[i] = painted[i];
  return count;
}

// The composite modes call back with kModeDirty, so each part passes the empty test again and a
// part that misses the rectangle copies nothing.
int DisplayObject::Update(const ScreenRect& r, int mode) {
  if (r.Empty() || !screen_update_ || !frame_buffer_ || !display_buffer_) {
    DorvikDebug::Print(
        "DisplayObject::Update(r,%d) failing to update (%d,%d,%d,%d)fb = %08lx update=%d\n", mode,
        r.xmin, r.ymin, r.xmax, r.ymax, Addr(frame_buffer_), screen_update_ ? 1 : 0);
    return 1;
  }
  // For 320 x 240 the window runs from 80 to 240 across and from 60 to 180 down.
  const int w = width_, h = height_;
  // The centre window.
  const int left = w / 2 - w / 4, right = w / 2 + w / 4;
  const int top = h / 2 - h / 4, bottom = h / 2 + h / 4;
  switch (mode) {
    case kModeDirty:
    case kModeOverlay:
      CopyDirty(r);
      break;
    case kModeFullScreen:
      Update(FullScreen(), kModeDirty);
      break;
    case kModeCentre:
      Update(
          ScreenRect{Max(left, r.xmin), Min(right, r.xmax), Max(top, r.ymin), Min(bottom, r.ymax)},
          kModeDirty);
      break;
    // Ignores the rectangle. The horizontal offset is in bytes: at width 320 it is 160, which is
    // pixel 80, the window's left edge.
    case kModeHalfSize:
      frame_buffer_->CopyHalfSize(display_buffer_, w, h, w - w / 2, top, 2, 2);
      break;
    // The right band keeps the rectangle's full height, so it overlaps the top and bottom bands;
    // those corners are copied twice with the same pixels.
    case kModeRing:
      Update(ScreenRect{r.xmin, r.xmax, r.ymin, Min(top, r.ymax)}, kModeDirty);
      Update(ScreenRect{r.xmin, r.xmax, Max(bottom, r.ymin), r.ymax}, kModeDirty);
      // The left band spans the window's full height whatever the rectangle's.
      Update(ScreenRect{r.xmin, Min(left, r.xmax), static_cast<int16_t>(top),
                        static_cast<int16_t>(bottom)},
             kModeDirty);
      Update(ScreenRect{Max(right, r.xmin), r.xmax, r.ymin, r.ymax}, kModeDirty);
      break;
    default:
      break;
  }
  return 1;
}

// Copies nothing itself, and does nothing without a client.
void DisplayObject::Redraw() {
  if (client_) client_->InvalidateRect(FullScreen(), 1);
}

// Returns the index in use before the call, so a caller can switch back with it.
int DisplayObject::SwitchActiveDisplay(int index) {
  if (static_cast<unsigned>(index) > 1) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "DisplayObject::SwitchActiveDisplay(%d) ERROR - invalid argument is outside range 0..1\n",
        index);
    return -1;
  }
  const int previous = frame_buffer_index_;
  if (index == previous) {
    DorvikDebug::Print("DisplayObject::SwitchActiveDisplay(%d) - no change, forcing redraw%s\n",
                       index, index == 1 ? ", asserting active display" : "");
    // Only a repeated request for display 1 writes the driver's enable value; a real change of
    // index leaves it alone.
    if (index == 1) FrameBuffer::SetEnable(1);
  } else {
    frame_buffer_index_ = index;
    FrameBuffer* next = FrameBuffer::GetFrameBuffer(index, width_, height_);
    // May delete the old frame buffer if this was its last reference, so the pointer is replaced
    // straight after.
    if (frame_buffer_) frame_buffer_->ReleaseFrameBuffer();
    frame_buffer_ = next;
    DorvikDebug::Print("DisplayObject::SwitchActiveDisplay(%d) previous frame buffer was %d\n",
                       index, previous);
  }
  Redraw();
  return previous;
}
