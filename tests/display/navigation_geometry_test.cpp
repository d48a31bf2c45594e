/*
 * Checks the geometry that picks the next focus and brings it into view. Candidates are plain
 * rectangles with flags, and a search answers with a position in the list, or -1 when nothing
 * qualifies. The arrow search ranks candidates by a weighted squared distance, the tab order sorts
 * them into lines and steps along those, and the nearest search weighs the distance by how far a
 * candidate leaves the display. The last tests cover the scroll that shows a rectangle and the
 * limit that the stage sets on a pan. Y grows downward throughout.
 */
#include "player/display/navigation_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The order is both x limits and then both y limits, not a corner and a size.
IntRect Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  return IntRect{xmin, xmax, ymin, ymax};
}

// A box of the given size centred on (cx, cy).
IntRect Box(int32_t cx, int32_t cy, int32_t w, int32_t h) {
  // Each half is an integer division, so an odd size would come out one smaller: a width of 5
  // gives cx - 2 to cx + 2. The tests use even sizes to keep centres and edges exact.
  return Rect(cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2);
}

// Value initialisation leaves is_current and is_reference false, so a test marks the focused entry
// itself. A tab_index of -1 means unnumbered.
NavCandidate Entry(const IntRect& bounds, int32_t tab_index = -1) {
  NavCandidate c{};
  c.bounds = bounds;
  c.tab_index = tab_index;
  c.active = true;
  c.shown = true;
  return c;
}

// Wide enough to hold every candidate given with it, so it filters nothing; the region rule is
// tested with a narrower rectangle.
const IntRect kRegion = Rect(-1000, 1000, -1000, 1000);

// The score is the squared distance times a factor that grows with the side offset, and the lowest
// score wins. For 10 along and 6 across, 12 exceeds 10, so the factor is 3: 3 x (100 + 36) = 408.
// An aligned candidate has no factor. For 100000 along, 2 x 10^10 does not fit in 32 bits, so the
// answer is kDirectionNever.
TEST(DirectionScoreTest, WeighsTheSideOffset) {
  struct Case {
    const char* name;
    int32_t along, across;
    bool aligned;
    int32_t want;
  } cases[] = {
      {"straight ahead doubles", 100, 0, false, 2 * 10000},
      {"along twice across doubles", 10, 5, false, 2 * 125},
      {"along at least across triples", 10, 6, false, 3 * 136},
      {"along equal across triples", 7, 7, false, 3 * 98},
      {"across above along quadruples", 50, 60, false, 4 * 6100},
      {"across eight times along quadruples", 10, 80, false, 4 * 6500},
      {"across beyond eight times is never", 10, 81, false, kDirectionNever},
      {"nothing along is never", 0, 1, false, kDirectionNever},
      {"aligned is the plain distance", 30, -40, true, 2500},
      {"negative along counts by size", -100, 0, false, 20000},
      {"too far for a score is never", 100000, 0, false, kDirectionNever},
      {"same centre scores 0", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DirectionScore(c.along, c.across, c.aligned), c.want);
  }
}

TEST(FindInDirectionTest, StraightBeatsNearerButSideways) {
  const IntRect r = Box(10, 10, 20, 20);
  // Listed first so that order alone cannot decide.
  std::vector<NavCandidate> list = {Entry(Box(60, 70, 10, 10)), Entry(Box(110, 10, 10, 10))};
  // Putting the focused entry in front shifts the others by one: the sideways box is now 1 and the
  // straight one 2.
  list.insert(list.begin(), Entry(r));
  list[0].is_current = true;
  // The straight box scores 2 x 100² = 20000. The sideways one is nearer, at 50 along and 60
  // across, but scores 4 x 6100 = 24400.
  EXPECT_EQ(FindInDirection(list.data(), 3, kNavRight, r, kRegion), 2);
  // Remove the straight one: the sideways one is still a candidate.
  list[2].active = false;
  EXPECT_EQ(FindInDirection(list.data(), 3, kNavRight, r, kRegion), 1);
}

TEST(FindInDirectionTest, AlignedScoresThePlainDistance) {
  const IntRect r = Box(10, 10, 20, 20);
  // Both 15 to the right: the one touching r's edge is aligned (225), the
  // one apart is not (2 x 225).
  const NavCandidate list[] = {Entry(Box(25, 10, 6, 6)), Entry(Rect(20, 30, 0, 20))};
  // The second box starts at x = 20, just where r ends, while the first starts at 22 and leaves a
  // gap. Both centres are at 25, so only the alignment separates them.
  EXPECT_EQ(FindInDirection(list, 2, kNavRight, r, kRegion), 1);
  const NavCandidate apart[] = {Entry(Box(25, 10, 6, 6)), Entry(Box(30, 10, 8, 8))};
  // Neither overlaps: 2 × 15² = 450 against 2 × 20² = 800.
  EXPECT_EQ(FindInDirection(apart, 2, kNavRight, r, kRegion), 0);
}

TEST(FindInDirectionTest, FarToTheSideIsNeverChosen) {
  const IntRect r = Box(0, 0, 20, 20);
  // Both lie 10 along; 90 and 81 across are more than eight times that, on either side.
  const NavCandidate list[] = {Entry(Box(10, 90, 4, 4)), Entry(Box(10, -81, 4, 4))};
  EXPECT_EQ(FindInDirection(list, 2, kNavRight, r, kRegion), -1);
  const NavCandidate within[] = {Entry(Box(10, 80, 4, 4))};
  // Exactly eight times, 80 against 10, is still allowed and scores 4 x 6500.
  EXPECT_EQ(FindInDirection(within, 1, kNavRight, r, kRegion), 0);
}

TEST(FindInDirectionTest, EachArrowLooksItsOwnWay) {
  const IntRect r = Box(0, 0, 20, 20);
  // Listed as left, right, up, down, so the expected positions below run from 0 to 3.
  const NavCandidate list[] = {Entry(Box(-100, 0, 10, 10)), Entry(Box(100, 0, 10, 10)),
                               Entry(Box(0, -100, 10, 10)), Entry(Box(0, 100, 10, 10))};
  EXPECT_EQ(FindInDirection(list, 4, kNavLeft, r, kRegion), 0);
  EXPECT_EQ(FindInDirection(list, 4, kNavRight, r, kRegion), 1);
  EXPECT_EQ(FindInDirection(list, 4, kNavUp, r, kRegion), 2);
  EXPECT_EQ(FindInDirection(list, 4, kNavDown, r, kRegion), 3);
  // Outside the region counts for nothing; so do hidden and inactive ones.
  EXPECT_EQ(FindInDirection(list, 4, kNavLeft, r, Rect(-50, 1000, -1000, 1000)), -1);
  NavCandidate hidden[] = {Entry(Box(100, 0, 10, 10)), Entry(Box(200, 0, 10, 10))};
  hidden[0].shown = false;
  // The nearer box is hidden, so the farther one must win instead of the search giving up.
  EXPECT_EQ(FindInDirection(hidden, 2, kNavRight, r, kRegion), 1);
  hidden[1].active = false;
  EXPECT_EQ(FindInDirection(hidden, 2, kNavRight, r, kRegion), -1);
}

// With a shared centre the offset is 0 and cannot tell one direction from another, so size stands
// in for it: right leads inward to the smaller box, left and up lead outward to the larger. The
// opposite moves find nothing, which keeps the focus from bouncing between the two on one key.
TEST(FindInDirectionTest, NestedObjectsWithOneCentre) {
  const IntRect outer = Box(0, 0, 100, 100);
  const IntRect inner = Box(0, 0, 50, 50);
  NavCandidate list[] = {Entry(outer), Entry(inner)};
  list[0].is_current = true;
  EXPECT_EQ(FindInDirection(list, 2, kNavRight, outer, kRegion), 1);
  EXPECT_EQ(FindInDirection(list, 2, kNavLeft, outer, kRegion), -1);
  list[0].is_current = false;
  list[1].is_current = true;
  EXPECT_EQ(FindInDirection(list, 2, kNavLeft, inner, kRegion), 0);
  EXPECT_EQ(FindInDirection(list, 2, kNavRight, inner, kRegion), -1);
  // Up from the inner reaches the outer as left does.
  EXPECT_EQ(FindInDirection(list, 2, kNavUp, inner, kRegion), 0);
}

// An all-zero reference means nothing is focused, and then the arrow's direction does not matter.
// Entries 1 and 2 share the top centre at y = 20 and x = 10 beats 30. Entry 3 is farther left
// still but lower, which shows that height is compared first.
TEST(FindInDirectionTest, NothingFocusedTakesTopmostThenLeftmost) {
  const IntRect zero = Rect(0, 0, 0, 0);
  const NavCandidate list[] = {Entry(Box(50, 40, 10, 10)), Entry(Box(30, 20, 10, 10)),
                               Entry(Box(10, 20, 10, 10)), Entry(Box(0, 60, 10, 10))};
  for (NavDirection d : {kNavLeft, kNavRight, kNavUp, kNavDown}) {
    EXPECT_EQ(FindInDirection(list, 4, d, zero, kRegion), 2);
  }
  NavCandidate hidden[] = {Entry(Box(10, 20, 10, 10)), Entry(Box(30, 20, 10, 10))};
  hidden[0].shown = false;
  EXPECT_EQ(FindInDirection(hidden, 2, kNavDown, zero, kRegion), 1);
}

// ---- The automatic and tab orders ----

// Walks a tab order from nothing focused: the list positions visited.
std::vector<int> Walk(std::vector<NavCandidate> list, int steps, bool backward,
                      bool use_tab_index, bool row_order, int start = -1) {
  const int n = static_cast<int>(list.size());
  // ChooseTabOrder works in arrays the caller lends it. Each has room for n elements, enough even
  // if every candidate ends up on a line of its own.
  std::vector<int> order(n);
  std::vector<NavEntry> entries(n);
  std::vector<NavLine> lines(n);
  std::vector<int> seen;
  int at = start;
  for (int s = 0; s < steps; ++s) {
    IntRect reference = Rect(0, 0, 0, 0);
    // The last choice becomes the reference for the next step, so flag and rectangle must name the
    // same entry. At -1 no entry is flagged and the rectangle stays zero, which starts the order
    // from its beginning. The list is a copy, so the caller's flags are untouched.
    for (int i = 0; i < n; ++i) list[i].is_reference = i == at;
    if (at >= 0) reference = list[at].bounds;
    at = ChooseTabOrder(list.data(), n, reference, backward, use_tab_index, row_order,
                        TabOrderWork{order.data(), entries.data(), lines.data()});
    seen.push_back(at);
  }
  return seen;
}

// Two rows of three, listed out of place.
std::vector<NavCandidate> Grid() {
  // By position, the rows read 1, 5, 3 and 4, 2, 0, and the columns 1, 4 then 5, 2 then 3, 0.
  return {Entry(Box(300, 200, 40, 40)), Entry(Box(100, 50, 40, 40)), Entry(Box(200, 200, 40, 40)),
          Entry(Box(300, 50, 40, 40)),  Entry(Box(100, 200, 40, 40)), Entry(Box(200, 50, 40, 40))};
}

TEST(TabOrderTest, RowsAndColumnsOfAGrid) {
  // Right: top row left to right, bottom row, then around.
  EXPECT_EQ(Walk(Grid(), 7, false, false, true), (std::vector<int>{1, 5, 3, 4, 2, 0, 1}));
  // Left goes back the same way.
  EXPECT_EQ(Walk(Grid(), 7, true, false, true, 1), (std::vector<int>{0, 2, 4, 3, 5, 1, 0}));
  // Down: columns top to bottom.
  EXPECT_EQ(Walk(Grid(), 7, false, false, false), (std::vector<int>{1, 4, 5, 2, 3, 0, 1}));
  // Going back from the very first entry wraps to the end of the last column.
  EXPECT_EQ(Walk(Grid(), 3, true, false, false, 1), (std::vector<int>{0, 3, 2}));
}

TEST(TabOrderTest, TabIndexOrderSkipsUnnumbered) {
  const std::vector<NavCandidate> list = {Entry(Box(10, 10, 10, 10), 3),
                                          Entry(Box(30, 10, 10, 10), 1),
                                          Entry(Box(50, 10, 10, 10), 2),
                                          Entry(Box(5, 5, 10, 10))};
  // Indices 1, 2, 3 sit at positions 1, 2, 0. Position 3 has no index and is never visited, even
  // when the order wraps.
  EXPECT_EQ(Walk(list, 4, false, true, true), (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(Walk(list, 4, true, true, true, 1), (std::vector<int>{0, 2, 1, 0}));
  // Without the tab order the unnumbered one takes its place in the rows.
  EXPECT_EQ(Walk(list, 1, false, false, true)[0], 3);
}

TEST(TabOrderTest, EqualCentresShareALineWithTheSmallestHalf) {
  // c0 50 twice (halves 40 and 5), then c0 60 half 30: with the smaller half
  // the band ends at 55, so the third starts a line of its own.
  const NavEntry entries[] = {{50, 200, 40, 0}, {50, 100, 5, 0}, {60, 0, 30, 0}};
  // The sort rearranges this array of positions and leaves the entries where they are.
  int order[] = {0, 1, 2};
  NavLine lines[3];
  SortNavByC0(entries, order, 3);
  ASSERT_EQ(GroupIntoLines(entries, order, 3, lines), 2);
  // Within the line the second value decides: 100 comes before 200, so entry 1 leads entry 0. Had
  // the half of 40 set the band, it would have reached 90 and taken in the entry at 60.
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(order[2], 2);
  EXPECT_EQ(lines[0].lo, 50);
  EXPECT_EQ(lines[0].hi, 55);
  EXPECT_EQ(lines[1].first, 2);
  // A near neighbour within the band joins and narrows it.
  const NavEntry joined[] = {{50, 0, 20, 0}, {55, 10, 5, 0}, {62, 20, 10, 0}};
  // Given in reverse so that the sort has work to do.
  int order2[] = {2, 1, 0};
  SortNavByC0(joined, order2, 3);
  ASSERT_EQ(GroupIntoLines(joined, order2, 3, lines), 2);
  // The first entry opens a band up to 50 + 20 = 70; the one at 55 joins and cuts it to 55 + 5 =
  // 60, which leaves 62 outside. Both first and last index the sorted order, and last is
  // inclusive.
  EXPECT_EQ(lines[0].hi, 60);
  EXPECT_EQ(lines[0].last, 1);
}

// The second value is compared first, then the first, then the half; only when all three agree is
// the result 0.
TEST(TabOrderTest, CompareByAlongThenAcross) {
  EXPECT_LT(CompareNavEntries({5, 1, 0, 0}, {0, 2, 0, 0}), 0);
  EXPECT_LT(CompareNavEntries({0, 2, 0, 0}, {5, 2, 0, 0}), 0);
  EXPECT_LT(CompareNavEntries({5, 2, 1, 0}, {5, 2, 3, 0}), 0);
  EXPECT_EQ(CompareNavEntries({5, 2, 3, 0}, {5, 2, 3, 0}), 0);
}

// ---- Nearest ----

TEST(FindNearestTest, WeighsWhatLiesOutsideTheDisplay) {
  // The squared distance between centres counts twice inside the display, three times past its
  // right edge, four times before its left edge and eight times wholly outside it. Each pair of
  // rows puts a rival just on either side of the break-even point.
  const IntRect display = Rect(0, 100, 0, 100);
  const IntRect stage = Rect(-200, 300, -200, 300);
  const IntRect mid = Box(50, 50, 10, 10);
  const IntRect low = Box(50, 95, 10, 10);
  // Past the right: {39, 101}, 20 from mid. Before the left: {-1, 61}, 20
  // from mid. Below the display: 15 from low.
  const IntRect right = Box(70, 50, 62, 10);
  const IntRect left = Box(30, 50, 62, 10);
  const IntRect below = Box(50, 110, 10, 6);
  struct Case {
    const char* name;
    IntRect from, a, b;
    int want;
  } cases[] = {
      {"past the right: 3 x 400 beats 2 x 625", mid, Box(50, 25, 10, 10), right, 1},
      {"past the right: 3 x 400 loses to 2 x 484", mid, Box(50, 28, 10, 10), right, 0},
      {"before the left: 4 x 400 beats 2 x 841", mid, Box(50, 21, 10, 10), left, 1},
      {"before the left: 4 x 400 loses to 2 x 784", mid, Box(50, 22, 10, 10), left, 0},
      {"off the display: 8 x 225 beats 2 x 961", low, Box(50, 64, 10, 10), below, 1},
      {"off the display: 8 x 225 loses to 2 x 841", low, Box(50, 66, 10, 10), below, 0},
      {"an equal rectangle at once", mid, Box(50, 45, 10, 10), mid, 1},
      {"ties keep the first", mid, Box(40, 50, 10, 10), Box(60, 50, 10, 10), 0},
      {"off the stage never", mid, Box(50, 290, 10, 40), Box(400, 400, 10, 10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NavCandidate list[] = {Entry(c.a), Entry(c.b)};
    EXPECT_EQ(FindNearestEntry(list, 2, c.from, display, stage, false), c.want);
  }
  // Measured from the rectangle itself, entry 0 would win with 8 x 30² = 7200 against 2 x 140² =
  // 39200. From the origin, entry 1 wins with 2 x 2900 = 5800 against 8 x 19400.
  NavCandidate list[] = {Entry(Box(50, 130, 10, 10)), Entry(Box(50, 20, 10, 10))};
  EXPECT_EQ(FindNearestEntry(list, 2, Box(50, 160, 10, 10), display, stage, false), 1)
      << "a rectangle outside the display measures from the origin";
  // With the last argument true, an entry outside the display is refused outright; the final check
  // accepts the same entry when it is false.
  EXPECT_EQ(FindNearestEntry(list, 1, mid, display, stage, true), -1);
  list[1].shown = false;
  EXPECT_EQ(FindNearestEntry(list, 2, mid, display, stage, false), 0);
}

// ---- Scrolling and panning ----

TEST(ScrollDeltaTest, SmallInsideByAnEighthLargeCentred) {
  // A small rectangle moves by its overshoot plus an eighth: 340 - 320 + 40 = 60. For 100 to 400
  // that would be 120 and push the left edge out to -20, so it is centred: 250 - 160 = 90. One
  // wider than the display has its left edge put at 40, whichever edges it crosses.
  const IntRect d = Rect(0, 320, 0, 240);  // an eighth: 40 across, 30 down
  struct Case {
    const char* name;
    IntRect p;
    int32_t dx, dy;
  } cases[] = {
      {"inside stays", Rect(10, 50, 10, 50), 0, 0},
      {"small past the right", Rect(300, 340, 10, 50), 60, 0},
      {"small before the left", Rect(-20, 20, 10, 50), -60, 0},
      {"small below", Rect(10, 50, 230, 250), 0, 40},
      {"small above", Rect(10, 50, -5, 15), 0, -35},
      {"large past the right is centred", Rect(100, 400, 10, 50), 90, 0},
      {"large before the left is centred", Rect(-100, 200, 10, 50), -110, 0},
      {"wider than the display keeps an eighth", Rect(100, 500, 10, 50), 60, 0},
      {"over both edges goes by the left", Rect(-50, 450, 10, 50), -90, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 7 shows that both outputs are written even when the answer is 0.
    int32_t dx = 7, dy = 7;
    ScrollDelta(c.p, d, &dx, &dy);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
  }
}

TEST(ClampPanTest, NeverPastTheStage) {
  // The room for a pan is the stage edge minus the display edge: -50 to the left, 500 - 320 = 180
  // to the right and none up or down.
  const IntRect s = Rect(-50, 500, 0, 240);
  const IntRect d = Rect(0, 320, 0, 240);
  struct Case {
    const char* name;
    int32_t dx, dy;
    bool moved;
    int32_t want_dx, want_dy;
  } cases[] = {
      {"within both ways", -20, 0, true, -20, 0},
      {"left stops at the stage", -100, 0, true, -50, 0},
      {"right stops at the stage", 300, 0, true, 180, 0},
      {"no room down or up", 0, 25, false, 0, 0},
      {"up past a stage at the top", 0, -10, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The deltas are both input and output, and the result is false when nothing remains of
    // either.
    int32_t dx = c.dx, dy = c.dy;
    EXPECT_EQ(ClampPan(s, d, &dx, &dy), c.moved);
    EXPECT_EQ(dx, c.want_dx);
    EXPECT_EQ(dy, c.want_dy);
  }
  // A stage inside the display on the right: no room to the right at all.
  int32_t dx = 10, dy = 0;
  // The difference on the right is 200 - 320 = -120; it has to count as no room, not turn a pan to
  // the right into one to the left.
  EXPECT_FALSE(ClampPan(Rect(0, 200, 0, 240), d, &dx, &dy));
}

}  // namespace
