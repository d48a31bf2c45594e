// Antialiasing records. With a factor of 2 or 4 each pixel row is scanned as
// that many sub-rows; their spans are not painted but recorded in a list of
// runs that partitions the clip's width, and the row is resolved into pixels
// once its last sub-row is scanned.
#ifndef PLAYER_DISPLAY_COVERAGE_RUN_H_
#define PLAYER_DISPLAY_COVERAGE_RUN_H_

#include <cstdint>

struct RasterFill;

constexpr int kMaxSubRows = 4;
constexpr int kFillStackLevels = 6;

// Six levels for each of four recorded sub-rows; level j of sub-row k is
// entry k + 4j, level 0 the topmost.
struct FillStack {
  RasterFill* entries[kMaxSubRows * kFillStackLevels];
};

struct CoverageRun {
  enum : uint32_t {
    kSampled = 1,      // a bitmap or gradient fill was recorded
    kTransparent = 2,  // a transparent fill was met
    kDiffers = 4,      // the recorded stacks differ between sub-rows
  };

  FillStack* stacks;            // null until needed
  uint8_t depth[kMaxSubRows];   // stack depth of each recorded sub-row
  int32_t start_x, end_x;       // sub-pixels, [start_x, end_x)
  CoverageRun* next;
  uint32_t flags;
  uint32_t counts;              // recorded sub-rows (low byte) | maximum depth << 16
  uint32_t sum0, sum1;          // colour sums of sub-rows showing one opaque solid fill

  int SubRowCount() const { return static_cast<int>(counts & 0xFF); }
  int MaxDepth() const { return static_cast<int>(counts >> 16); }
  RasterFill* Level(int sub_row, int level) const {
    return stacks->entries[sub_row + kMaxSubRows * level];
  }
};

#endif  // PLAYER_DISPLAY_COVERAGE_RUN_H_
