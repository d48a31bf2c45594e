// Key navigation arithmetic. Centres, widths and squared distances are taken
// in 64 bits: bounds are raster units of any size a movie gives, and a
// score that does not fit is never chosen rather than wrapped.
#include "player/display/navigation_geometry.h"

#include <cstdlib>

namespace {

// One below kDirectionNever, so a candidate with that score passes neither the less-than nor the
// equality test in FindInDirection.
constexpr int32_t kBestScoreStart = 0x7FFFFFFE;
constexpr int32_t kBestExtentStart = -2147483647;

// Widened before adding, since two 32-bit edges can overflow. The shift rounds down, not towards
// zero: edges -3 and 0 centre at -2.
int64_t CentreX(const IntRect& r) { return (int64_t{r.xmin} + r.xmax) >> 1; }
int64_t CentreY(const IntRect& r) { return (int64_t{r.ymin} + r.ymax) >> 1; }
int64_t Width(const IntRect& r) { return int64_t{r.xmax} - r.xmin; }
int64_t Height(const IntRect& r) { return int64_t{r.ymax} - r.ymin; }

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -INT32_MAX) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// An empty b is turned away before RectsOverlap is asked; a is not tested for emptiness here.
bool Overlaps(const IntRect& a, const IntRect& b) {
  return !b.IsEmpty() && RectsOverlap(&a, &b);
}

}  // namespace

// The literals equal kNavKeyLeft, kNavKeyRight, kNavKeyUp and kNavKeyDown of key_input_rules.h and
// must stay in step with them.
int NavDirectionOfKey(int32_t key) {
  switch (key) {
    case 1: return kNavLeft;
    case 2: return kNavRight;
    case 14: return kNavUp;
    case 15: return kNavDown;
    default: return -1;
  }
}

int32_t DirectionScore(int32_t along, int32_t across, bool aligned) {
  const int64_t a = std::llabs(int64_t{along});
  const int64_t b = std::llabs(int64_t{across});
  const int64_t d = a * a + b * b;
  int64_t score;
  // With along 10: across 5 gives d = 125 and scores 250, across 10 scores 3 * 200 = 600, across
  // 80 scores 4 * 6500 = 26000, and across 81 is never chosen. Aligned, the first would score a
  // plain 125. With along 0, an unaligned candidate with any sideways offset is never chosen.
  if (aligned) {
    score = d;
  } else if (a >= 2 * b) {
    score = 2 * d;
  } else if (a >= b) {
    score = 3 * d;
  } else if (b <= 8 * a) {
    score = 4 * d;
  } else {
    return kDirectionNever;
  }
  // Limited before narrowing: along 40000, across 0, unaligned, gives 3200000000, which does not
  // fit in 32 bits and becomes kDirectionNever.
  return score >= kDirectionNever ? kDirectionNever : static_cast<int32_t>(score);
}

bool IsZeroRect(const IntRect& r) {
  return r.xmin == 0 && r.xmax == 0 && r.ymin == 0 && r.ymax == 0;
}

bool RectsEqual(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

int FindInDirection(const NavCandidate* list, int count, NavDirection direction,
                    const IntRect& reference, const IntRect& region) {
  int result = -1;
  // In this branch direction plays no part.
  if (IsZeroRect(reference)) {
    // Nothing focused: the topmost entry, ties by the leftmost.
    int64_t best_x = int64_t{region.xmax} + 1;
    // Starting one past the region's bottom edge means that an entry overlapping the region, but
    // centred lower than this, is not picked.
    int64_t best_y = int64_t{region.ymax} + 1;
    for (int i = 0; i < count; ++i) {
      const NavCandidate& c = list[i];
      // Unlike the arrow search below, this one does not ask for active. As reference is the zero
      // rectangle here, the last test drops entries whose bounds are still all zero.
      if (!c.shown || c.is_current || RectsEqual(c.bounds, reference)) continue;
      if (!Overlaps(region, c.bounds)) continue;
      const int64_t cx = CentreX(c.bounds);
      const int64_t cy = CentreY(c.bounds);
      if (cy < best_y || (cy == best_y && cx < best_x)) {
        best_x = cx;
        best_y = cy;
        result = i;
      }
    }
    return result;
  }

  const int64_t big_w = Width(reference);
  const int64_t big_h = Height(reference);
  const int64_t cx = CentreX(reference);
  const int64_t cy = CentreY(reference);
  // Extents carry a sign: width or height going right or down, its negative going left or up. A
  // larger extent is then the better one in every direction.
  int64_t extent_limit = 0;
  switch (direction) {
    case kNavLeft: extent_limit = -big_w; break;
    case kNavRight: extent_limit = big_w; break;
    case kNavUp: extent_limit = -big_h; break;
    case kNavDown: extent_limit = big_h; break;
  }
  int32_t best_score = kBestScoreStart;
  int64_t best_extent = kBestExtentStart;
  for (int i = 0; i < count; ++i) {
    const NavCandidate& c = list[i];
    const IntRect& b = c.bounds;
    if (!c.active || !c.shown || c.is_current || RectsEqual(b, reference)) continue;
    if (!Overlaps(region, b)) continue;
    const int64_t dx = CentreX(b) - cx;
    const int64_t dy = CentreY(b) - cy;
    const int64_t w = Width(b);
    const int64_t h = Height(b);
    int64_t along = 0;
    int64_t across = 0;
    int64_t extent = 0;
    bool aligned = false;
    switch (direction) {
      case kNavLeft:
        // Entries level with the reference's centre are split by size, so that opposite arrows do
        // not both reach the same one: left and up accept only larger ones, right and down only
        // smaller ones. With reference width 100 and just widths 60, 80 and 140 on the same
        // centre, right picks 80 and left picks 140.
        if (dx > 0 || (dx == 0 && big_w >= w)) continue;
        along = dx;
        across = dy;
        // Aligned means the candidate reaches the reference's near edge or beyond and its centre
        // is off by less than a quarter of the reference's height. For height 40 the limit is 10,
        // so an offset of 9 is aligned and 10 is not.
        aligned = b.xmax >= reference.xmin && std::llabs(dy) < (big_h >> 2);
        extent = -w;
        break;
      case kNavRight:
        if (dx < 0 || (dx == 0 && w >= big_w)) continue;
        along = dx;
        across = dy;
        aligned = b.xmin <= reference.xmax && std::llabs(dy) < (big_h >> 2);
        extent = w;
        break;
      case kNavUp:
        if (dy > 0 || (dy == 0 && big_h >= h)) continue;
        along = dy;
        across = dx;
        // Vertical moves allow more sideways drift than horizontal ones: half the reference's
        // width instead of a quarter of its height.
        aligned = b.ymax >= reference.ymin && std::llabs(dx) < (big_w >> 1);
        extent = -h;
        break;
      case kNavDown:
        if (dy < 0 || (dy == 0 && h >= big_h)) continue;
        along = dy;
        across = dx;
        aligned = b.ymin <= reference.ymax && std::llabs(dx) < (big_w >> 1);
        extent = h;
        break;
    }
    // The difference of two 32-bit centres can need 33 bits, so it is pinned to the 32-bit range
    // instead of wrapping to the other side.
    const int32_t score = DirectionScore(Clamp32(along), Clamp32(across), aligned);
    bool take = false;
    if (score < best_score) {
      // Score 0 is a candidate centred on the reference: only one nested
      // between the best so far and the reference's own extent.
      take = score != 0 || (best_extent < extent && extent < extent_limit);
    } else if (score == best_score) {
      // On equal scores the signed extent decides: the larger object going right or down, the
      // smaller going left or up. If that ties too, the earlier list entry stays.
      take = extent > best_extent;
    }
    if (take) {
      best_score = score;
      best_extent = extent;
      result = i;
    }
  }
  return result;
}

// Bounds x 10..30, y 100..140 give c0 120, c1 20, half 20 in row order and c0 20, c1 120, half 10
// in column order. Swapping the axes here lets the sorting and grouping code serve both orders
// unchanged.
void MakeNavEntry(const IntRect& bounds, bool row_order, NavEntry* out) {
  if (row_order) {
    out->c0 = static_cast<int32_t>(CentreY(bounds));
    out->c1 = static_cast<int32_t>(CentreX(bounds));
    out->half = static_cast<int32_t>(Height(bounds) >> 1);
  } else {
    out->c0 = static_cast<int32_t>(CentreX(bounds));
    out->c1 = static_cast<int32_t>(CentreY(bounds));
    out->half = static_cast<int32_t>(Width(bounds) >> 1);
  }
  out->kept = 0;
}

// Position along the line comes first because this orders entries within one line, where c0
// differs only slightly. Comparing instead of subtracting avoids overflow.
int CompareNavEntries(const NavEntry& a, const NavEntry& b) {
  if (a.c1 != b.c1) return a.c1 < b.c1 ? -1 : 1;
  if (a.c0 != b.c0) return a.c0 < b.c0 ? -1 : 1;
  if (a.half != b.half) return a.half < b.half ? -1 : 1;
  if (a.kept != b.kept) return a.kept < b.kept ? -1 : 1;
  return 0;
}

namespace {

// Heap sorts, made stable by ordering equal keys by their position in the
// list: the lists are a movie's focusable objects, and a movie may have
// thousands of them.
template <typename Less>
void SiftDown(int* order, int start, int end, Less less) {
  // Expects the subtrees below start to be heaps already, with the greatest key on top; moves the
  // root down until neither child is greater.
  int root = start;
  for (;;) {
    int child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && less(order[child], order[child + 1])) ++child;
    if (!less(order[root], order[child])) return;
    const int t = order[root];
    order[root] = order[child];
    order[child] = t;
    root = child;
  }
}

template <typename Less>
void StableSort(int* order, int count, Less key_less) {
  // Ties compare the indices stored in order, not their current slots. Distinct indices are
  // therefore never equal, and the swaps of the heap sort cannot disturb the result.
  auto less = [key_less](int a, int b) {
    if (key_less(a, b)) return true;
    if (key_less(b, a)) return false;
    return a < b;
  };
  // Builds the heap from the last parent upwards; with fewer than two elements neither loop runs.
  for (int start = count / 2 - 1; start >= 0; --start) SiftDown(order, start, count, less);
  for (int end = count - 1; end > 0; --end) {
    const int t = order[0];
    order[0] = order[end];
    order[end] = t;
    SiftDown(order, 0, end, less);
  }
}

}  // namespace

void SortNavByC0(const NavEntry* entries, int* order, int count) {
  StableSort(order, count, [entries](int a, int b) { return entries[a].c0 < entries[b].c0; });
}

int GroupIntoLines(const NavEntry* entries, int* order, int count, NavLine* lines) {
  int nlines = 0;
  int i = 0;
  while (i < count) {
    // A run of equal c0 counts as one entry with the smallest half.
    const int32_t c0 = entries[order[i]].c0;
    int64_t half = entries[order[i]].half;
    int run_end = i + 1;
    while (run_end < count && entries[order[run_end]].c0 == c0) {
      if (entries[order[run_end]].half < half) half = entries[order[run_end]].half;
      ++run_end;
    }
    NavLine* line = nlines ? &lines[nlines - 1] : nullptr;
    // Take c0 100, 104 and 109, each with half 4. The first opens the band 100..104. The second
    // joins, as 104 - 4 reaches lo and 104 is within hi. The third fails, as 109 is past 104, and
    // opens 109..113.
    const bool joins = line && c0 - half <= line->lo && c0 <= line->hi;
    if (joins) {
      line->last = static_cast<uint16_t>(run_end - 1);
      // The band's end only ever shrinks and lo stays at the first entry, so a chain of slightly
      // lower entries cannot stretch one line down the whole screen.
      if (c0 + half < line->hi) line->hi = Clamp32(c0 + half);
    } else {
      line = &lines[nlines++];
      line->first = static_cast<uint16_t>(i);
      line->last = static_cast<uint16_t>(run_end - 1);
      line->lo = c0;
      line->hi = Clamp32(c0 + half);
    }
    i = run_end;
  }
  // Sorting within lines has to wait until grouping is over, because grouping relies on the c0
  // order that this step breaks up. Afterwards order as a whole is the reading order.
  for (int l = 0; l < nlines; ++l) {
    StableSort(order + lines[l].first, lines[l].last - lines[l].first + 1,
                  [entries](int a, int b) { return CompareNavEntries(entries[a], entries[b]) < 0; });
  }
  return nlines;
}

namespace {

// Another object with exactly the reference's bounds is passed over as well, not just the
// reference itself.
bool Selectable(const NavCandidate& c, const IntRect& reference) {
  return c.active && !c.is_reference && !RectsEqual(c.bounds, reference);
}

// Needs at least one candidate with tab_index 0 or more, which the caller checks; otherwise v
// would reach count. For indices -1, 5, 2 the sorted list positions are 0, 2, 1 and v is 1, so
// forward from position 2 gives 1, and from 1 it wraps to 2.
int ChooseByTabIndex(const NavCandidate* list, int* order, int count, const IntRect& reference,
                     bool backward) {
  StableSort(order, count,
             [list](int a, int b) { return list[a].tab_index < list[b].tab_index; });
  int v = 0;
  while (v < count && list[order[v]].tab_index < 0) ++v;
  auto is_reference = [&](int pos) {
    const NavCandidate& c = list[order[pos]];
    return c.is_reference && RectsEqual(c.bounds, reference);
  };
  if (!backward) {
    for (int p = v; p < count; ++p) {
      if (is_reference(p)) return order[p + 1 < count ? p + 1 : v];
    }
    // The starting object is not among the indexed entries, so forward begins at the lowest index
    // and backward at the highest.
    return order[v];
  }
  for (int p = count - 1; p >= v; --p) {
    if (is_reference(p)) return order[p - 1 >= v ? p - 1 : count - 1];
  }
  return order[count - 1];
}

}  // namespace

int ChooseTabOrder(const NavCandidate* list, int count, const IntRect& reference, bool backward,
                   bool use_tab_index, bool row_order, TabOrderWork work) {
  if (count <= 0) return -1;
  bool any_index = false;
  for (int i = 0; i < count; ++i) {
    work.order[i] = i;
    MakeNavEntry(list[i].bounds, row_order, &work.entries[i]);
    if (list[i].tab_index >= 0) any_index = true;
  }
  // A single candidate with a tabIndex switches the whole move to index order, and those without
  // one are then not chosen.
  if (use_tab_index && any_index) {
    return ChooseByTabIndex(list, work.order, count, reference, backward);
  }

  SortNavByC0(work.entries, work.order, count);
  const int nlines = GroupIntoLines(work.entries, work.order, count, work.lines);
  NavEntry ref;
  MakeNavEntry(reference, row_order, &ref);
  const NavLine* remembered = nullptr;
  const NavLine* taken = nullptr;
  // Finds the reference's place among the lines. Bands may overlap, so the search goes on after a
  // match and the last line containing ref.c0 wins; taken, the first line starting beyond it,
  // counts only when no line contains it.
  for (int l = 0; l < nlines; ++l) {
    const NavLine& line = work.lines[l];
    if (line.hi < ref.c0) continue;
    if (line.lo <= ref.c0) {
      remembered = &line;
      continue;
    }
    taken = &line;
    break;
  }
  // j is where the reference would be inserted: the first entry after it. In a single line centred
  // at x 10, 50 and 90 with the reference at 50, j is 2. If the reference lies past all lines, j
  // stays 0, so forward restarts at the top and backward wraps to the end.
  int j = 0;
  if (remembered) {
    j = remembered->first;
    for (int p = remembered->first; p <= remembered->last; ++p) {
      if (CompareNavEntries(work.entries[work.order[p]], ref) <= 0) j = p + 1;
    }
  } else if (taken) {
    j = taken->first;
  }

  if (!backward) {
    for (int p = j; p < count; ++p) {
      if (Selectable(list[work.order[p]], reference)) return work.order[p];
    }
    for (int p = 0; p < j && p < count; ++p) {
      if (Selectable(list[work.order[p]], reference)) return work.order[p];
    }
    // Nothing was selectable; a position is still returned, so a list holding just the reference
    // gives the reference back.
    return work.order[j < count ? j : 0];
  }
  for (int p = j - 1; p >= 0; --p) {
    if (p < count && Selectable(list[work.order[p]], reference)) return work.order[p];
  }
  // The wrapped part stops above j, since j itself is the fallback returned below.
  for (int p = count - 1; p > j; --p) {
    if (Selectable(list[work.order[p]], reference)) return work.order[p];
  }
  return work.order[j < count ? j : count - 1];
}

int FindNearestEntry(const NavCandidate* list, int count, const IntRect& rect,
                     const IntRect& display, const IntRect& stage, bool only_in_view) {
  int64_t rx = 0;
  int64_t ry = 0;
  if (!rect.IsEmpty() && Overlaps(display, rect)) {
    rx = CentreX(rect);
    ry = CentreY(rect);
  }
  int result = -1;
  // Unsigned: weight times a squared distance of two 32-bit points fits.
  uint64_t best = UINT64_MAX;
  for (int i = 0; i < count; ++i) {
    const NavCandidate& c = list[i];
    const IntRect& p = c.bounds;
    if (!c.shown || !Overlaps(stage, p)) continue;
    if (only_in_view && !Overlaps(display, p)) continue;
    // An exact match ends the search even if an earlier entry already had a score, but it must
    // first pass the view filters above.
    if (RectsEqual(p, rect)) return i;
    // Wholly in view weighs 2, cut off at the right or bottom 3, at the left or top 4, outside 8.
    // So an entry in view at squared distance 300 scores 600 and beats one outside at 100, which
    // scores 800.
    uint64_t weight = 2;
    if (!Overlaps(display, p)) {
      weight = 8;
    } else if (p.xmin < display.xmin || p.ymin < display.ymin) {
      weight = 4;
    } else if (p.xmax > display.xmax || p.ymax > display.ymax) {
      weight = 3;
    }
    const int64_t dx = CentreX(p) - rx;
    const int64_t dy = CentreY(p) - ry;
    const uint64_t distance = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    // 8 is the largest weight, so any distance above an eighth of the range is saturated before
    // multiplying.
    const uint64_t score = distance > UINT64_MAX / 8 ? UINT64_MAX : weight * distance;
    // The test on result lets the first entry in even with a saturated score; on ties the earlier
    // one stays.
    if (result < 0 || score < best) {
      best = score;
      result = i;
    }
  }
  return result;
}

namespace {

// One axis of ScrollDelta: lo..hi the object, dlo..dhi the display, size
// the display's extent.
int64_t ScrollAxis(int64_t lo, int64_t hi, int64_t dlo, int64_t dhi, int64_t size) {
  const int64_t margin = size >> 3;
  const int64_t extent = hi - lo;
  int64_t d = 0;
  // With a display of 0..800 the margin is 100. An object at 900..1000 is small and pans by 300,
  // landing at 600..700; one at 500..1200 pans by 450 and is centred at 50..750. One larger than
  // the display shows its start instead.
  if (hi > dhi) {
    if (extent <= 6 * margin) {
      d = hi + margin - size;
    } else if (size > extent) {
      d = lo - ((size - extent) >> 1);
    } else {
      d = lo - margin;
    }
    // Overrunning the far edge must not pan backwards: an object at 20..850 in that display gives
    // 20 - 100 = -80, which becomes 0.
    if (d < 0) d = 0;
  }
  // Runs second and overrides the result above, so an object sticking out at both ends is placed
  // by its start.
  if (lo < dlo) {
    if (extent > 6 * margin && size > extent) {
      d = lo - ((size - extent) >> 1);
    } else {
      d = lo - margin;
    }
  }
  return d;
}

}  // namespace

void ScrollDelta(const IntRect& p, const IntRect& d, int32_t* dx, int32_t* dy) {
  *dx = Clamp32(ScrollAxis(p.xmin, p.xmax, d.xmin, d.xmax, Width(d)));
  *dy = Clamp32(ScrollAxis(p.ymin, p.ymax, d.ymin, d.ymax, Height(d)));
}

namespace {

// smin bounds a negative pan and room a positive one. With smin -50, a pan of -80 becomes -50;
// with smin 0 or more it is cancelled. With room 200, a pan of 300 becomes 200.
int32_t ClampPanAxis(int32_t v, int32_t smin, int64_t room) {
  if (v < 0 && v < smin) return smin < 0 ? smin : 0;
  if (v > 0 && v > room) return room > 0 ? Clamp32(room) : 0;
  return v;
}

}  // namespace

bool ClampPan(const IntRect& s, const IntRect& d, int32_t* dx, int32_t* dy) {
  *dx = ClampPanAxis(*dx, s.xmin, int64_t{s.xmax} - d.xmax);
  *dy = ClampPanAxis(*dy, s.ymin, int64_t{s.ymax} - d.ymax);
  return *dx != 0 || *dy != 0;
}
