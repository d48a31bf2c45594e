// The pixel operations of script bitmaps that read and write pixel by
// pixel: colour transform, merge, channel copy, colour bounds, flood fill
// and the hit tests. Each reads straight-alpha words (ReadPixel) and writes
// through SurfaceSetPixel, so a pixel is premultiplied once per write.
#include <cstring>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/core_player.h"
#include "player/display/pixel_surface.h"
#include "player/runtime/allocator.h"

namespace {

inline uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Gives the word as stored, colours still premultiplied where the surface has alpha, which
// suffices for the hit tests since they only judge the top byte. The row is widened before the
// multiplication so that a large offset does not overflow 32 bits. Nothing is checked here:
// callers must pass a position inside a 32-bit surface.
inline uint32_t Stored32(const PixelSurface* s, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(s->pixels() + static_cast<intptr_t>(y) * s->bytes_per_row())[x];
}
inline uint16_t Stored16(const PixelSurface* s, int32_t x, int32_t y) {
  return reinterpret_cast<const uint16_t*>(s->pixels() + static_cast<intptr_t>(y) * s->bytes_per_row())[x];
}

// Takes a straight-alpha word with alpha in the top byte, then red, green and blue.
inline void StoreWord(PixelSurface* s, int32_t x, int32_t y, bool transparent, uint32_t c) {
  SurfaceSetPixel(s, x, y, transparent, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
}

// The target rectangle at the point with the source rectangle's size, both
// clipped; false when nothing is left.
bool CopyRects(const BitmapData* source, const BitmapData* target, const IntRect& rect,
               const IntPoint& point, IntRect* src, IntRect* dst) {
  if (!source->surface || !target->surface || rect.IsEmpty() || rect.xmax <= rect.xmin ||
      rect.ymax <= rect.ymin) {
    return false;
  }
  *src = rect;
  const int64_t w = int64_t{rect.xmax} - rect.xmin, h = int64_t{rect.ymax} - rect.ymin;
  // The sums are made in 64 bits because a far point would overflow: x 2147483640 with width 100
  // gives 2147483740, which is capped at INT32_MAX.
  const int64_t x1 = point.x + w, y1 = point.y + h;
  *dst = IntRect{point.x, static_cast<int32_t>(x1 > INT32_MAX ? INT32_MAX : x1), point.y,
                 static_cast<int32_t>(y1 > INT32_MAX ? INT32_MAX : y1)};
  // Merge and CopyChannel take their loop extent from dst and add the same x and y to the corner
  // of src, so they rely on both rectangles having one size after this clip.
  return ClipCopyRects(source->surface, target->surface, src, dst);
}

inline int32_t Intersect(const IntRect& a, const IntRect& b, IntRect* out) {
  RectIntersect(&a, &b, out);
  return !out->IsEmpty() && out->xmax > out->xmin && out->ymax > out->ymin;
}

// Channel shifts of the codes 1 red, 2 green, 4 blue, 8 alpha; -1 else.
int ChannelShift(int32_t code) {
  switch (code) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
    // Combined codes such as 3 also end here, and CopyChannel then leaves the target as it was.
    default: return -1;
  }
}

// The rectangle a bitmap covers when its corner is at p (kept in 32 bits).
IntRect BoundsAt(const IntPoint& p, int32_t w, int32_t h) {
  const int64_t x1 = int64_t{p.x} + w, y1 = int64_t{p.y} + h;
  return IntRect{p.x, static_cast<int32_t>(x1 > INT32_MAX ? INT32_MAX : x1), p.y,
                 static_cast<int32_t>(y1 > INT32_MAX ? INT32_MAX : y1)};
}

// A filled run whose neighbouring row is still to be searched: columns left to right, both
// included, and the row to look at is row + direction, with direction 1 or -1.
struct FloodSegment {
  int32_t row, left, right, direction;
};

}  // namespace

void BitmapData::ApplyColorTransform(const IntRect& rect, const CxForm& cx) {
  if (cx.flags == 0 || !HasPixels()) return;
  IntRect r;
  if (!Intersect(rect, Bounds(), &r)) return;
  const bool t = transparent != 0;
  for (int32_t y = r.ymin; y < r.ymax; ++y) {
    for (int32_t x = r.xmin; x < r.xmax; ++x) {
      const uint32_t c = ReadPixel(surface, x, y, t);
      auto channel = [](uint32_t v, int32_t mult, int32_t add) {
        // Multipliers are fixed point with 256 as one. A value of 200 with multiplier 128 and
        // offset 10 gives 25600 >> 8 = 100, then 110; with multiplier 512 it gives 410, clamped to
        // 255.
        return Clamp255(add + ((mult * static_cast<int32_t>(v)) >> 8));
      };
      const uint32_t a = channel(c >> 24, cx.alpha_multiplier, cx.alpha_offset);
      const uint32_t rd = channel((c >> 16) & 0xFF, cx.red_multiplier, cx.red_offset);
      const uint32_t g = channel((c >> 8) & 0xFF, cx.green_multiplier, cx.green_offset);
      const uint32_t b = channel(c & 0xFF, cx.blue_multiplier, cx.blue_offset);
      SurfaceSetPixel(surface, x, y, t, rd, g, b, a);
    }
  }
}

void BitmapData::Merge(BitmapData* source, const IntRect& rect, const IntPoint& point, int32_t mr,
                       int32_t mg, int32_t mb, int32_t ma) {
  if (!source) return;
  IntRect src, dst;
  if (!CopyRects(source, this, rect, point, &src, &dst)) return;
  if (!source->HasPixels() || !HasPixels()) return;
  const bool st = source->transparent != 0, tt = transparent != 0;
  const int32_t shifts[4] = {24, 16, 8, 0};
  const int32_t mults[4] = {ma, mr, mg, mb};
  for (int32_t y = 0; y < dst.ymax - dst.ymin; ++y) {
    for (int32_t x = 0; x < dst.xmax - dst.xmin; ++x) {
      const uint32_t s = ReadPixel(source->surface, src.xmin + x, src.ymin + y, st);
      const uint32_t d = ReadPixel(surface, dst.xmin + x, dst.ymin + y, tt);
      uint32_t out = 0;
      for (int i = 0; i < 4; ++i) {
        const int32_t m = mults[i];
        const int32_t sv = static_cast<int32_t>((s >> shifts[i]) & 0xFF);
        const int32_t dv = static_cast<int32_t>((d >> shifts[i]) & 0xFF);
        // Each channel is a weighted mean in 256ths: m 64, source 200 and target 100 give (12800 +
        // 19200) >> 8 = 125. At 256 the source replaces the target, at 0 the target stays; weights
        // outside that range can leave 0 to 255, hence the clamp.
        out |= Clamp255((m * sv + (256 - m) * dv) >> 8) << shifts[i];
      }
      StoreWord(surface, dst.xmin + x, dst.ymin + y, tt, out);
    }
  }
}

void BitmapData::CopyChannel(BitmapData* source, const IntRect& rect, const IntPoint& point,
                             int32_t source_channel, int32_t target_channel) {
  if (!source) return;
  IntRect src, dst;
  if (!CopyRects(source, this, rect, point, &src, &dst)) return;
  const int to = ChannelShift(target_channel);
  if (to < 0) return;
  const int from = ChannelShift(source_channel);
  if (from < 0) return;
  if (!source->HasPixels() || !HasPixels()) return;
  const bool st = source->transparent != 0, tt = transparent != 0;
  for (int32_t y = 0; y < dst.ymax - dst.ymin; ++y) {
    for (int32_t x = 0; x < dst.xmax - dst.xmin; ++x) {
      const uint32_t s = ReadPixel(source->surface, src.xmin + x, src.ymin + y, st);
      uint32_t d = ReadPixel(surface, dst.xmin + x, dst.ymin + y, tt);
      // Clears the target's byte and puts the source's byte there. Copying red to green (from 16,
      // to 8) with s 0xFF336699 and d 0xFF000000 gives 0xFF003300.
      d = (d & ~(0xFFu << to)) | ((s >> from) & 0xFF) << to;
      StoreWord(surface, dst.xmin + x, dst.ymin + y, tt, d);
    }
  }
}

// Bounds the pixels that match the masked colour, or with find false those that do not. One scan
// from the top and one from the bottom fix the rows, then columns are tried from the outside
// inwards. False means there are no pixels to read; finding nothing is still true, with a zero
// rectangle.
bool BitmapData::GetColorBounds(uint32_t mask, uint32_t color, IntRect* out, bool find) {
  if (!HasPixels()) return false;
  const int32_t w = width(), h = height();
  const bool t = transparent != 0;
  const bool has565 = surface->format() == 0 && surface->bytes_per_row() > 0;
  // Opaque pixels are compared in their stored 16-bit form, so mask and colour are packed alike,
  // and colours that pack to the same value count as equal.
  const uint16_t mask565 = PackRgb565(mask), color565 = PackRgb565(color);
  auto matches = [&](int32_t x, int32_t y) {
    bool test;
    if (t) {
      test = (ReadPixel(surface, x, y, true) & mask) == color;
    } else if (has565) {
      test = (Stored16(surface, x, y) & mask565) == color565;
    } else {
      // Returned before the comparison with find, so such a surface yields no hit for either value
      // of find.
      return false;
    }
    return test == find;
  };
  int32_t top = -1, left = 0;
  for (int32_t y = 0; y < h && top < 0; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (matches(x, y)) {
        top = y;
        left = x;
        break;
      }
    }
  }
  if (top < 0) {
    *out = IntRect{0, 0, 0, 0};
    return true;
  }
  int32_t bottom = top, right = left;
  bool found = false;
  // This scan cannot come back empty, as the pixel found at the top matches again at the latest.
  for (int32_t y = h - 1; y >= top && !found; --y) {
    for (int32_t x = w - 1; x >= 0; --x) {
      if (matches(x, y)) {
        bottom = y;
        right = x;
        found = true;
        break;
      }
    }
  }
  // The two columns come from different rows and may be reversed: a top hit at 8 and a bottom hit
  // at 3 become left 3 and right 8. They are only a first guess that the column scans widen.
  if (right < left) {
    const int32_t swap = right;
    right = left;
    left = swap;
  }
  // With a single row, the scans from its two ends have already given the outermost columns.
  if (top != bottom) {
    // Columns left of the left bound, then right of the right bound.
    bool hit = false;
    for (int32_t x = 0; x < left && !hit; ++x) {
      for (int32_t y = top; y <= bottom; ++y) {
        if (matches(x, y)) {
          left = x;
          hit = true;
          break;
        }
      }
    }
    hit = false;
    for (int32_t x = w - 1; x > right && !hit; --x) {
      for (int32_t y = top; y <= bottom; ++y) {
        if (matches(x, y)) {
          right = x;
          hit = true;
          break;
        }
      }
    }
  }
  *out = IntRect{left, right + 1, top, bottom + 1};
  return true;
}

// A scanline fill with its own stack in place of recursion. A popped segment makes its
// neighbouring row be searched, and runs found there are written and pushed in turn. The changed
// rectangle is only added to, never reset here.
bool BitmapData::FloodFill(int32_t x, int32_t y, uint32_t color, IntRect* changed) {
  flood_stack_size = kFloodStackSize;
  // An opaque surface cannot hold every colour, so the fill colour is first rounded to one it can;
  // otherwise match would compare pixels with a value they never read back as.
  if (!transparent) color = UnpackRgb565(PackRgb565(color));
  if (!HasPixels() || x < 0 || y < 0 || x >= width() || y >= height()) return false;
  const bool t = transparent != 0;
  const int32_t w = width(), h = height();
  const uint32_t seed = ReadPixel(surface, x, y, t);
  auto match = [&](int32_t u, int32_t v) {
    // Being false outside the surface, this ends the walks to the left and right at the edges and
    // keeps ReadPixel within bounds.
    if (u < 0 || u >= w || v < 0 || v >= h) return false;
    const uint32_t p = ReadPixel(surface, u, v, t);
    // There is no map of visited pixels: a filled pixel is known only by its changed value. A
    // start pixel that already has the colour fails here, so nothing is filled.
    return p == seed && p != color;
  };
  if (!match(x, y)) return false;
  Allocator* heap = player->HeapAllocator();
  auto* stack = static_cast<FloodSegment*>(heap->Alloc(sizeof(FloodSegment) * flood_stack_size));
  if (!stack) return false;
  const int32_t limit = flood_stack_size - 1;
  int32_t pending = 0;
  bool overflow = false;
  bool wrote = false;
  auto push = [&](int32_t row, int32_t l, int32_t r, int32_t d) {
    if (pending >= limit) {
      // The segment is dropped and the main loop ends, so the fill stays partial; the pixels
      // written so far remain and still count in the result.
      overflow = true;
      return;
    }
    stack[pending++] = FloodSegment{row, l, r, d};
  };
  auto write = [&](int32_t u, int32_t v) {
    StoreWord(surface, u, v, t, color);
    RectAddPoint(IntPoint{u, v}, changed);
    wrote = true;
  };
  auto is_row = [h](int32_t v) { return v >= 0 && v < h; };
  // Starts one row above with direction 1, so the first segment popped searches row y itself. Row
  // -1 is fine here, since only row + direction is read.
  push(y - 1, x, x, 1);
  while (pending > 0 && !overflow) {
    const FloodSegment s = stack[--pending];
    const int32_t r = s.row + s.direction, d = s.direction;
    int32_t u = s.left, l = 0;
    while (match(u, r)) {
      write(u, r);
      --u;
    }
    bool run;
    if (u < s.left) {
      l = u + 1;
      // Looks back towards the row the segment came from. The range includes s.left, so the first
      // segment also sends the search upwards when the run does not extend to the left.
      if (is_row(r - d)) push(r, l, s.left, -d);
      u = s.left + 1;
      run = true;
    } else {
      // The pixel at s.left does not match, so no run is open and the loop below first looks for
      // one further right.
      u = s.left;
      run = false;
    }
    for (;;) {
      if (run) {
        while (match(u, r)) {
          write(u, r);
          ++u;
        }
        if (is_row(r + d)) push(r, l, u - 1, d);
        // Only the part beyond the parent's right end needs looking back at. For a parent 10 to 14
        // and a run 8 to 17, 8 to 10 was pushed back above, 8 to 17 goes onward and 15 to 17 goes
        // back here.
        if (u > s.right + 1 && is_row(r - d)) push(r, s.right + 1, u - 1, -d);
      }
      // The pixel at u is already known not to match, so the search for the next run under the
      // parent starts after it.
      ++u;
      while (u <= s.right && !match(u, r)) ++u;
      if (u > s.right) break;
      l = u;
      run = true;
    }
  }
  heap->Free(stack);
  return wrote;
}

bool BitmapData::HitTestPoint(int32_t threshold, const IntPoint& f, const IntPoint& p) {
  if (!surface) return false;
  const IntRect bounds = BoundsAt(f, width(), height());
  if (!RectContainsPoint(&bounds, p)) return false;
  // An opaque bitmap is hit anywhere in its rectangle, whatever the threshold.
  if (!transparent) return true;
  if (!HasPixels()) return false;
  const int64_t dx = int64_t{p.x} - f.x, dy = int64_t{p.y} - f.y;
  // Keeps the read below inside the surface: with the corner at 5 and width 10, a point at 15
  // gives dx 10, one past the last column.
  if (dx < 0 || dy < 0 || dx >= width() || dy >= height()) return false;
  return static_cast<int32_t>(Stored32(surface, static_cast<int32_t>(dx), static_cast<int32_t>(dy)) >> 24) >=
         threshold;
}

bool BitmapData::HitTestRect(int32_t threshold, const IntPoint& f, const IntRect& rect) {
  if (!surface) return false;
  const IntRect bounds = BoundsAt(f, width(), height());
  IntRect in;
  if (!Intersect(bounds, rect, &in)) return false;
  if (!transparent) return true;
  if (!HasPixels()) return false;
  // With the threshold in the alpha byte, whole words can be compared, as the colour bits below
  // cannot change the outcome: for 128 the limit is 0x80000000, which 0x7FFFFFFF fails. This holds
  // for thresholds 0 to 255.
  const uint32_t limit = static_cast<uint32_t>(threshold) << 24;
  for (int32_t y = in.ymin; y < in.ymax; ++y) {
    for (int32_t x = in.xmin; x < in.xmax; ++x) {
      if (Stored32(surface, static_cast<int32_t>(int64_t{x} - f.x),
                   static_cast<int32_t>(int64_t{y} - f.y)) >= limit) {
        return true;
      }
    }
  }
  return false;
}

// Two transparent bitmaps hit where one shared position passes both thresholds. If only one is
// transparent, the other counts as its full rectangle and its threshold is ignored; two opaque
// ones compare rectangles alone.
bool BitmapData::HitTestBitmap(BitmapData* b1, int32_t t1, const IntPoint& p1, BitmapData* b2,
                               int32_t t2, const IntPoint& p2) {
  if (!b1 || !b2 || !b1->surface || !b2->surface) return false;
  const IntRect r1 = BoundsAt(p1, b1->width(), b1->height());
  const IntRect r2 = BoundsAt(p2, b2->width(), b2->height());
  if (b1->transparent && b2->transparent) {
    IntRect in;
    if (!Intersect(r1, r2, &in)) return false;
    if (!b1->HasPixels() || !b2->HasPixels()) return false;
    const uint32_t l1 = static_cast<uint32_t>(t1) << 24, l2 = static_cast<uint32_t>(t2) << 24;
    for (int32_t y = in.ymin; y < in.ymax; ++y) {
      for (int32_t x = in.xmin; x < in.xmax; ++x) {
        // Both bitmaps are read at the same outer position, each after taking off its own corner.
        if (Stored32(b1->surface, static_cast<int32_t>(int64_t{x} - p1.x),
                     static_cast<int32_t>(int64_t{y} - p1.y)) >= l1 &&
            Stored32(b2->surface, static_cast<int32_t>(int64_t{x} - p2.x),
                     static_cast<int32_t>(int64_t{y} - p2.y)) >= l2) {
          return true;
        }
      }
    }
    return false;
  }
  if (b1->transparent) return b1->HitTestRect(t1, p1, r2);
  if (b2->transparent) return b2->HitTestRect(t2, p2, r1);
  // Edges included: bitmaps that only touch hit.
  return RectsOverlap(&r1, &r2);
}
