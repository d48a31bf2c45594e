#include "player/display/drawing_command_list.h"

#include <cstring>
#include <new>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/allocator.h"

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t SaturateToInt32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// Grows [lo, hi] to the extreme of one coordinate of the quadratic through
// p0, c, p1 when that extreme lies strictly inside the curve.
void AddCurveExtreme(int64_t p0, int64_t c, int64_t p1, int64_t* lo, int64_t* hi) {
  const int64_t denom = p0 - 2 * c + p1;
  const int64_t num = p0 - c;
  if (denom == 0) return;
  const bool inside = denom > 0 ? (num > 0 && num < denom) : (num < 0 && num > denom);
  if (!inside) return;
  const int64_t v = (p0 * p1 - c * c) / denom;
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

}  // namespace

DrawingCommandList* DrawingCommandList::Create(CharacterInstance* owner) {
  if (!owner || !owner->display_list) return nullptr;
  void* mem = AllocatorNew(sizeof(DrawingCommandList), owner->display_list->allocator(), 1);
  return mem ? new (mem) DrawingCommandList(owner) : nullptr;
}

void DrawingCommandList::Destroy(DrawingCommandList* list) {
  if (!list) return;
  list->~DrawingCommandList();
  operator delete(list);
}

DrawingCommandList::DrawingCommandList(CharacterInstance* owner) : owner_(owner) {
  bounds_.SetEmpty();
  Clear();
}

void* DrawingCommandList::AllocBytes(size_t n) const {
  Allocator* a = owner_ && owner_->display_list ? owner_->display_list->allocator() : nullptr;
  return a ? a->Alloc(n) : nullptr;
}

void DrawingCommandList::FreeBytes(void* p) const {
  if (!p) return;
  Allocator* a = owner_ && owner_->display_list ? owner_->display_list->allocator() : nullptr;
  if (a) a->Free(p);
}

bool DrawingCommandList::Append(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
  if (count_ >= capacity_) {
    const int32_t grown = capacity_ + kGrowth;
    DrawingCommand* bigger =
        static_cast<DrawingCommand*>(AllocBytes(sizeof(DrawingCommand) * static_cast<size_t>(grown)));
    // Out of memory: the commands so far stay; only this one is lost.
    if (!bigger) return false;
    if (count_) memcpy(static_cast<void*>(bigger), commands_, sizeof(DrawingCommand) * static_cast<size_t>(count_));
    FreeBytes(commands_);
    commands_ = bigger;
    capacity_ = grown;
  }
  UpdateBounds(code, a1, a2, a3, a4);
  DrawingCommand& c = commands_[count_++];
  c.code = code;
  c.args[0] = a1;
  c.args[1] = a2;
  c.args[2] = a3;
  c.args[3] = a4;
  if (invalidate_on_append_ && owner_) {
    owner_->Invalidate();
    owner_->FreeCachedEdges();
  }
  return true;
}

void DrawingCommandList::AddBox(IntRect box) {
  RectOutset(line_width_, &box);
  RectUnion(&bounds_, &box, &bounds_);
}

void DrawingCommandList::UpdateBounds(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3,
                                      intptr_t a4) {
  switch (code) {
    case kDrawMoveTo:
      pen_x_ = static_cast<int32_t>(a1);
      pen_y_ = static_cast<int32_t>(a2);
      break;
    case kDrawLineTo: {
      const int32_t x = static_cast<int32_t>(a1), y = static_cast<int32_t>(a2);
      IntRect box;
      RectFromCorners(pen_x_, pen_y_, x, y, &box);
      AddBox(box);
      pen_x_ = x;
      pen_y_ = y;
      break;
    }
    case kDrawCurveTo: {
      const int64_t cx = static_cast<int32_t>(a1), cy = static_cast<int32_t>(a2);
      const int64_t ax = static_cast<int32_t>(a3), ay = static_cast<int32_t>(a4);
      int64_t xlo = pen_x_ < ax ? pen_x_ : ax, xhi = pen_x_ < ax ? ax : pen_x_;
      int64_t ylo = pen_y_ < ay ? pen_y_ : ay, yhi = pen_y_ < ay ? ay : pen_y_;
      AddCurveExtreme(pen_x_, cx, ax, &xlo, &xhi);
      AddCurveExtreme(pen_y_, cy, ay, &ylo, &yhi);
      IntRect box = {SaturateToInt32(xlo), SaturateToInt32(xhi), SaturateToInt32(ylo),
                     SaturateToInt32(yhi)};
      AddBox(box);
      pen_x_ = static_cast<int32_t>(ax);
      pen_y_ = static_cast<int32_t>(ay);
      break;
    }
    case kDrawLineStyle:
      line_width_ = static_cast<int32_t>(a1);
      break;
    default:
      break;
  }
}

void DrawingCommandList::BeginFill(uint32_t color, int32_t alpha, bool no_fill) {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawBeginFill, no_fill ? 1 : 0, static_cast<intptr_t>(color & 0xFFFFFF),
         Clamp(alpha, 0, 100), 0);
}

void DrawingCommandList::BeginGradientFill(int32_t type, int32_t count, const uint32_t* colors,
                                           int32_t* alphas, const int32_t* ratios,
                                           const int32_t matrix[6], bool no_fill) {
  if (count < 0) count = 0;
  if (count > kMaxGradientStops) count = kMaxGradientStops;
  for (int32_t i = 0; i < count; ++i) alphas[i] = Clamp(alphas[i], 0, 100);
  for (int32_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(ratios[i]) > 255) return;
  }
  FixedMatrix* m = static_cast<FixedMatrix*>(AllocBytes(sizeof(FixedMatrix)));
  if (!m) return;
  m->a = matrix[0];
  m->b = matrix[1];
  m->c = matrix[2];
  m->d = matrix[3];
  m->tx = matrix[4];
  m->ty = matrix[5];
  DrawingGradient* g = static_cast<DrawingGradient*>(AllocBytes(sizeof(DrawingGradient)));
  if (!g) {
    FreeBytes(m);
    return;
  }
  memset(g, 0, sizeof(*g));
  g->count = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    g->ratios[i] = static_cast<uint8_t>(ratios[i]);
    g->stops[i][0] = static_cast<uint8_t>(colors[i] >> 16);
    g->stops[i][1] = static_cast<uint8_t>(colors[i] >> 8);
    g->stops[i][2] = static_cast<uint8_t>(colors[i]);
    g->stops[i][3] = static_cast<uint8_t>(alphas[i] * 255 / 100);
  }
  Append(kDrawClosePath, 0, 0, 0, 0);
  if (!Append(kDrawBeginGradientFill, no_fill ? 1 : 0, reinterpret_cast<intptr_t>(m),
              type == 1 ? 1 : 0, reinterpret_cast<intptr_t>(g))) {
    FreeBytes(m);
    FreeBytes(g);
  }
}

void DrawingCommandList::LineStyle(int32_t thickness, uint32_t color, int32_t alpha, bool no_line) {
  Append(kDrawLineStyle, Clamp(thickness, 0, 255) * 20, static_cast<intptr_t>(color & 0xFFFFFF),
         Clamp(alpha, 0, 100), no_line ? 1 : 0);
}

void DrawingCommandList::MoveTo(int32_t x, int32_t y) {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawMoveTo, x, y, 0, 0);
}

void DrawingCommandList::LineTo(int32_t x, int32_t y, bool move_pen) {
  Append(kDrawLineTo, x, y, move_pen ? 1 : 0, 0);
}

void DrawingCommandList::CurveTo(int32_t control_x, int32_t control_y, int32_t anchor_x,
                                 int32_t anchor_y) {
  Append(kDrawCurveTo, control_x, control_y, anchor_x, anchor_y);
}

void DrawingCommandList::EndFill() {
  Append(kDrawClosePath, 0, 0, 0, 0);
  Append(kDrawEndFill, 0, 0, 0, 0);
}

void DrawingCommandList::FreeOwned(DrawingCommand* command) {
  if (command->code == kDrawBeginGradientFill) {
    FreeBytes(reinterpret_cast<void*>(command->args[1]));
    FreeBytes(reinterpret_cast<void*>(command->args[3]));
  } else if (command->code == kDrawBeginBitmapFill) {
    FreeBytes(reinterpret_cast<void*>(command->args[0]));
  }
  command->code = kDrawClosePath;
}

void DrawingCommandList::Clear() {
  for (int32_t i = 0; i < count_; ++i) FreeOwned(&commands_[i]);
  FreeBytes(commands_);
  commands_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  bounds_.SetEmpty();
  if (owner_) {
    owner_->Invalidate();
    owner_->FreeCachedEdges();
  }
  pen_x_ = pen_y_ = 0;
  line_width_ = 0;
}

DrawingCommandList* DrawingCommandList::CopyFor(CharacterInstance* new_owner) const {
  DrawingCommandList* copy = Create(new_owner);
  if (!copy) return nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    const DrawingCommand& c = commands_[i];
    if (c.code == kDrawBeginGradientFill) {
      FixedMatrix* m = static_cast<FixedMatrix*>(copy->AllocBytes(sizeof(FixedMatrix)));
      DrawingGradient* g = static_cast<DrawingGradient*>(copy->AllocBytes(sizeof(DrawingGradient)));
      if (!m || !g) {
        copy->FreeBytes(m);
        copy->FreeBytes(g);
        continue;
      }
      *m = *reinterpret_cast<const FixedMatrix*>(c.args[1]);
      *g = *reinterpret_cast<const DrawingGradient*>(c.args[3]);
      if (!copy->Append(c.code, c.args[0], reinterpret_cast<intptr_t>(m), c.args[2],
                        reinterpret_cast<intptr_t>(g))) {
        copy->FreeBytes(m);
        copy->FreeBytes(g);
      }
    } else if (c.code == kDrawBeginBitmapFill) {
      // Bitmap fills need their own reference to the bitmap; none is made
      // here yet, so the command is left out.
      continue;
    } else {
      copy->Append(c.code, c.args[0], c.args[1], c.args[2], c.args[3]);
    }
  }
  return copy;
}
