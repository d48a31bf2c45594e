// The arithmetic of key navigation, apart from the objects it moves between:
// the score of a candidate in an arrow's direction, the automatic reading
// order (lines of entries by centre), the tab order by tabIndex, the object
// nearest a rectangle, and how far the view must pan to show a rectangle.
// The key tracker fills plain candidate records from the focusable list and
// asks these functions for a list position; nothing here touches a player.
//
// Rectangles are IntRect {xmin, xmax, ymin, ymax}; the zero rectangle
// {0, 0, 0, 0} is the starting position while nothing has the focus.
#ifndef PLAYER_DISPLAY_NAVIGATION_GEOMETRY_H_
#define PLAYER_DISPLAY_NAVIGATION_GEOMETRY_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

// Never chosen: a candidate far off to the side of the arrow's direction.
constexpr int32_t kDirectionNever = 0x7FFFFFFF;

enum NavDirection : int { kNavLeft = 0, kNavRight = 1, kNavUp = 2, kNavDown = 3 };

// Host key ids of the arrows; -1 for any other key.
int NavDirectionOfKey(int32_t key);

// The score of a candidate whose centre lies along and across the arrow's
// direction from the reference centre: the squared distance, doubled or more
// the further it lies to the side; kDirectionNever beyond eight times.
// Computed in 64 bits; a distance too large for a score is never chosen.
int32_t DirectionScore(int32_t along, int32_t across, bool aligned);

bool IsZeroRect(const IntRect& r);
bool RectsEqual(const IntRect& a, const IntRect& b);

// One entry of the focusable list as the searches see it.
struct NavCandidate {
  IntRect bounds;     // raster units (the tab and direction searches)
  int32_t tab_index;  // -1 unset
  bool active;
  bool shown;
  bool is_current;    // the router's current object
  bool is_reference;  // the object the move starts from
};

// The arrow search: the list position of the best candidate in the
// direction from reference, inside region; -1 when none. With the zero
// reference the topmost shown entry, ties by the leftmost.
int FindInDirection(const NavCandidate* list, int count, NavDirection direction,
                    const IntRect& reference, const IntRect& region);

// An entry of the automatic order: c0 the line axis (centre y in row order,
// centre x in column order), c1 the axis along a line, half the half extent
// on the c0 axis.
struct NavEntry {
  int32_t c0;
  int32_t c1;
  int32_t half;
  int32_t kept;  // always 0; the last key of the order
};

void MakeNavEntry(const IntRect& bounds, bool row_order, NavEntry* out);
// By c1, then c0, then half, then kept: negative, 0 or positive.
int CompareNavEntries(const NavEntry& a, const NavEntry& b);

// A group of entries on one c0 band: positions first..last of the sorted
// order, the band lo..hi.
struct NavLine {
  uint16_t first;
  uint16_t last;
  int32_t lo;
  int32_t hi;
};

// Sorts order[0..count) (indices into entries) by c0; stable, in place.
void SortNavByC0(const NavEntry* entries, int* order, int count);
// Groups the c0-sorted order into lines (lines needs room for count),
// returning their number; then sorts each line by CompareNavEntries.
int GroupIntoLines(const NavEntry* entries, int* order, int count, NavLine* lines);

// The tab order's choice among candidates (all active, all within the
// display). order and lines are working arrays of count elements, entries
// one NavEntry per candidate. Returns the chosen position in the list, or -1
// when there are no candidates.
struct TabOrderWork {
  int* order;
  NavEntry* entries;
  NavLine* lines;
};
int ChooseTabOrder(const NavCandidate* list, int count, const IntRect& reference, bool backward,
                   bool use_tab_index, bool row_order, TabOrderWork work);

// The nearest entry to a rectangle (pixels): an entry equal to it at once,
// else the smallest weighted squared distance from the rectangle's centre (the
// origin when the rectangle is empty or outside the display), entries
// outside the display weighing more. Only shown entries overlapping the
// stage (and, with only_in_view, the display) count. bounds are pixels here.
int FindNearestEntry(const NavCandidate* list, int count, const IntRect& rect,
                     const IntRect& display, const IntRect& stage, bool only_in_view);

// How far to pan (pixels) so that pixel bounds p show in display d: small
// objects an eighth inside the edge, large ones centred.
void ScrollDelta(const IntRect& p, const IntRect& d, int32_t* dx, int32_t* dy);

// Limits a pan so the view never goes past the stage s (pixels) in display
// d. False when nothing is left to pan.
bool ClampPan(const IntRect& s, const IntRect& d, int32_t* dx, int32_t* dy);

#endif  // PLAYER_DISPLAY_NAVIGATION_GEOMETRY_H_
