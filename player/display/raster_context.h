// The scan-line rasterizer of one display (or of one BitmapData drawing).
//
// Objects are filed back to front (AddEdges): their edges go into buckets by
// start row and their fills get a layer in the high half of the order word, so
// stacking comes from the order words alone. PaintRows then scans the clip
// rectangle top to bottom once: per row an x-sorted list of active edges,
// per fill a toggle or winding count, and every span between two crossings is
// painted with the fills visible there, the active fill list kept nearest the
// viewer first. Coordinates are sub-pixels: device pixel * factor (1, 2 or 4);
// a sub-pixel value v lies in pixel v >> s with s = factor >> 1.
//
// Invariants: a fill's inside state is non-zero exactly while it is on the
// active fill list; the active edge list is sorted by current x; every
// element taken from the three pools during a paint is returned when it ends.
#ifndef PLAYER_DISPLAY_RASTER_CONTEXT_H_
#define PLAYER_DISPLAY_RASTER_CONTEXT_H_

#include <cstdint>

#include "player/display/clip_fill.h"
#include "player/display/coverage_run.h"
#include "player/display/pixel_routines.h"
#include "player/display/raster_edge.h"
#include "player/display/raster_environment.h"
#include "player/display/raster_pool.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class PixelSurface;
class GradientRampCache;
struct GradientFillRecord;
struct GradientRamp;

// One edge crossing the current row (pool element).
struct ActiveEdge {
  enum Kind : uint8_t {
    kVertical = 0,
    kLine = 1,
    kCurve = 2,              // stepped without interpolation
    kCurveInterpolated = 3,  // stepped to each row exactly (factor 1)
  };

  ActiveEdge* next;
  ActiveEdge* prev;
  // Stepping terms, 64-bit: wide curves overflow 32 bits.
  int64_t dx, dy, ddx, ddy;
  int64_t x, y;  // 16.16
  int32_t steps;
  RasterFill* fill_a;
  RasterFill* fill_b;
  int32_t current_x;  // rounded, sub-pixel
  int32_t end_row;    // y1
  int8_t direction;   // +1 or -1
  uint8_t rule;
  uint8_t kind;
  uint8_t pixel_aligned;
};

// Fill table limits.
constexpr int kFillTableInitial = 64;
constexpr int kFillTableGrowth = 128;
constexpr int kFillTableMax = 0x3FFF;
// Visible fills composited over one span at most.
constexpr int kMaxFillStack = 63;

class RasterContext {
 public:
  explicit RasterContext(RasterEnvironment* env);
  ~RasterContext();

  // Target surface (or none), clip in pixels (or the whole surface) and a new
  // antialias factor (0 keeps the current one).
  void SetTarget(PixelSurface* surface, const IntRect* clip, int factor);
  void SetPixelBase(PixelSurface* surface);
  // Pixels of a sub-pixel point.
  void PointToPixels(IntPoint* point) const;

  // Batch: Reset, AddEdges per object, PaintRows (or Flush).
  void Reset();
  void AddFill(RasterFill* fill);
  void ReleaseFillSlot(RasterFill* fill);
  void AddEdges(RasterEdge* edges, RasterFill* fills, RasterFill* clip);
  void BucketEdges(RasterEdge* edges);
  int PaintRows();
  int Flush();
  void FreeActiveEdges();
  void MarkDestinationValid() { destination_valid_ = 1; }
  // Antialiased batches of opaque solid fills alone resolve through
  // per-pixel sums (on by default); off, every batch goes through the
  // coverage runs. The count is of the batches painted the first way.
  void set_solid_rows_allowed(bool on) { solid_rows_allowed_ = on ? 1 : 0; }
  uint32_t solid_batches() const { return solid_batches_; }
  // A surface the painted instances must not show (a bitmap being drawn
  // into through a temporary surface); null by default.
  void set_excluded_surface(const PixelSurface* surface) { excluded_surface_ = surface; }
  const PixelSurface* excluded_surface() const { return excluded_surface_; }

  // Axis-aligned shapes painted without scan conversion: 1 when all was
  // painted, 0 when the caller must file the edges normally.
  int PaintRectangles(RasterEdge* edges, ClipFill* clip);
  int FillRect(const IntRect& rect, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
               bool transparent);
  int FillPixelRect(const IntRect& rect, uint32_t red, uint32_t green, uint32_t blue,
                    uint32_t alpha, bool transparent);
  void BlendPixel(int32_t x, const RasterColor* color) {
    routines_->blend_pixel[pixel_format_](this, x, color);
  }

  // Crossing handlers of the three fill rules.
  static void CrossTwoFills(RasterContext* ctx, ActiveEdge* edge);
  static void CrossEvenOdd(RasterContext* ctx, ActiveEdge* edge);
  static void CrossNonZero(RasterContext* ctx, ActiveEdge* edge);

  // Pieces of the scan, public for the routines.
  void ScanRow(int32_t row);
  void ScanWholePixelRow(int32_t limit);
  void ResolveRow();
  // Composites a stack (nearest first, count fills) over pixels [start, end)
  // of the current row.
  void CompositeSpan(RasterFill* const* stack, int count, int32_t start, int32_t end);

  // State read by the pixel routines and the fills.
  uint8_t* row_address() const { return row_address_; }
  int32_t pixel_row() const { return pixel_row_; }
  const RasterRoutines* routines() const { return routines_; }
  int pixel_format() const { return pixel_format_; }
  RasterEnvironment* environment() const { return env_; }
  PixelSurface* surface() const { return surface_; }
  uint8_t* pixel_base() const { return pixel_base_; }
  int factor() const { return factor_; }
  bool destination_valid() const { return destination_valid_ != 0; }
  bool swf_above_7() const { return swf_above_7_ != 0; }
  bool edges_pending() const { return edges_pending_ != 0; }
  uint32_t layer() const { return layer_; }
  const IntRect& device_clip() const { return device_clip_; }
  int32_t clip_xmin() const { return clip_xmin_; }
  int32_t clip_xmax() const { return clip_xmax_; }
  int32_t clip_ymin() const { return clip_ymin_; }
  int32_t clip_ymax() const { return clip_ymax_; }
  int32_t row_count() const { return row_count_; }
  int32_t bucket_capacity() const { return bucket_capacity_; }
  int fill_table_capacity() const { return fill_capacity_; }
  // Whether a full fill table ends the player (the default); off while a
  // movie other than level 0's own is built, whose fill then gets no slot
  // (and is not drawn), which TakeRefusedSlot tells once.
  bool fill_table_fatal() const { return fill_table_fatal_ != 0; }
  void set_fill_table_fatal(bool on) { fill_table_fatal_ = on ? 1 : 0; }
  bool TakeRefusedSlot() {
    const bool refused = refused_slot_ != 0;
    refused_slot_ = 0;
    return refused;
  }
  int fill_table_free() const { return fill_free_count_; }
  RasterFill* FillAt(uint32_t index) const;
  const RasterSquaresTable* squares() const { return env_->squares; }

  // Quality bytes the display list keeps here.
  uint8_t quality[2] = {0, 0};

  // Gradient ramps, shared by the fills of this context (gradient_fill.cpp).
  GradientFillRecord* NewGradientFill();
  // The cached ramp of the record's type and stops, one more reference; null
  // without memory.
  GradientRamp* GetGradientRamp(const GradientFillRecord* record);
  // Frees the ramps no fill refers to.
  void ClearGradientCache();
  GradientRampCache* gradient_cache() const { return gradient_cache_; }

 private:
  RasterContext(const RasterContext&) = delete;
  RasterContext& operator=(const RasterContext&) = delete;

  void FatalError(EngineError code);
  bool Interrupted() const { return env_->render_interrupt && *env_->render_interrupt; }
  bool GrowFillTable(int by);

  // Files edges into the row buckets.
  void FileEdges(RasterEdge* edges);
  void ActivateRow(int32_t row);
  void InitActiveEdge(ActiveEdge* a, const RasterEdge* e, int32_t row);
  // The one sorted insert into the active edge list: links the edge after
  // the nearest edge, from `from` backwards, that is not right of it (none:
  // first in the list).
  void LinkActiveEdge(ActiveEdge* a, ActiveEdge* from);
  void RemoveActiveEdge(ActiveEdge* a);
  // Whether the active edge list is linked both ways and sorted by x.
  bool ActiveEdgesSorted() const;
  void ReleaseActiveEdges();

  // The non-zero crossing, inlined into the scan.
  void CrossNonZeroEdge(ActiveEdge* edge);
  // Fill list changes at a crossing.
  void EnterFill(RasterFill* fill, int32_t x);
  void LeaveFill(RasterFill* fill, int32_t x);
  // The even-odd rules: the fill enters when outside, else leaves.
  void ToggleFill(RasterFill* fill, int32_t x);
  void PaintSpanTo(int32_t x);
  void PaintSpan(int32_t b, int32_t a);
  void RecordSpan(int32_t b, int32_t a);

  // Coverage runs.
  bool StartSubRow();
  CoverageRun* NewRun(int32_t start, int32_t end);
  bool SplitRun(CoverageRun* run, int32_t x);
  void AddStack(CoverageRun* run);
  void SampleFill(RasterFill* fill, int32_t x);
  void SampleSum(CoverageRun* run, int32_t x, uint32_t* s0, uint32_t* s1);
  void ResolveFull(CoverageRun* run, int32_t start, int32_t end);
  void AddEdgePixel(int32_t x, uint32_t s0, uint32_t s1, uint32_t times);
  void FlushEdgePixel();
  void ReleaseRuns();

  // Rows of a batch whose every fill is an opaque solid one outside any
  // clip: no fill stacks are ever recorded there, only colour sums, so the
  // sums go straight into one row of per-pixel sums (each sample's colour
  // added once) and a mark on every pixel a span starts or ends inside.
  // Resolving that row gives the pixels the coverage runs give.
  bool ReadySolidRows();
  void RecordSolidSpan(int32_t b, int32_t a);
  void ResolveSolidRow();

  // Current row.
  uint8_t* row_address_ = nullptr;
  int32_t pixel_row_ = 0;
  uint8_t factor_ = 1;
  uint8_t shift_ = 0;  // factor >> 1
  uint8_t destination_valid_ = 0;
  uint8_t swf_above_7_ = 0;
  uint8_t edges_pending_ = 0;
  uint8_t out_of_edges_ = 0;  // the active-edge pool ran out in this batch
  uint8_t fill_table_fatal_ = 1;
  uint8_t refused_slot_ = 0;
  uint32_t layer_ = 0;

  RasterEnvironment* env_;
  const RasterRoutines* routines_;
  PixelSurface* surface_ = nullptr;
  const PixelSurface* excluded_surface_ = nullptr;

  // Clip in sub-pixels, half-open, and in pixels.
  int32_t clip_xmin_ = 0, clip_xmax_ = 0, clip_ymin_ = 0, clip_ymax_ = 0;
  IntRect device_clip_;

  RasterFill* active_fills_ = nullptr;
  int32_t span_start_ = 0;

  ActiveEdge* active_edges_ = nullptr;
  ActiveEdge* last_inserted_ = nullptr;
  RasterEdge** buckets_ = nullptr;
  int32_t bucket_capacity_ = 0;
  int32_t row_count_ = 0;
  int32_t current_row_ = 0;
  int32_t lowest_start_ = 0x7FFFFFFF;
  int32_t highest_end_ = 0;

  CoverageRun* runs_ = nullptr;
  CoverageRun* run_cursor_ = nullptr;
  // The pixel collecting partial coverage while a row is resolved.
  int32_t edge_pixel_x_ = kNoEdgePixel;
  uint32_t edge_sum0_ = 0, edge_sum1_ = 0;
  static constexpr int32_t kNoEdgePixel = -43000;

  RasterPool edge_pool_;
  RasterPool run_pool_;
  RasterPool stack_pool_;

  uint8_t pixel_format_ = 0;
  uint8_t bytes_per_pixel_ = 0;
  uint8_t* pixel_base_ = nullptr;
  int32_t bytes_per_row_ = 0;
  int32_t surface_height_ = 0;
  ColorsRoutine read_destination_ = nullptr;

  // Fill table: a slot holds a fill, or (index << 1) | 1 while free.
  uintptr_t* fill_table_ = nullptr;
  uint16_t fill_capacity_ = 0;
  uint16_t fill_free_count_ = 0;
  uint16_t fill_first_free_ = 0;

  // Every fill filed since Reset is opaque, solid and unclipped.
  uint8_t solid_batch_ = 1;
  uint8_t solid_rows_allowed_ = 1;
  uint32_t solid_batches_ = 0;
  // PaintRows resolves through the per-pixel sums (ResolveSolidRow).
  uint8_t solid_rows_ = 0;
  // Per pixel of the clip's width: the two colour-word sums, and a mark:
  // covered, or cut (a span boundary lies inside it; covered too). All are
  // zero between rows.
  static constexpr uint8_t kSolidCovered = 1;
  static constexpr uint8_t kSolidCut = 3;
  uint32_t* solid_sums_ = nullptr;
  uint8_t* solid_cut_ = nullptr;
  int32_t solid_capacity_ = 0;

  int32_t unaligned_edges_ = 0;
  int32_t aligned_edges_ = 0;
  int32_t whole_pixel_shift_ = 0;

  GradientRampCache* gradient_cache_ = nullptr;
};

// A matrix yielding sub-pixels turned into one yielding pixels.
void ScaleMatrixForRasterLevel(const RasterContext* ctx, const FixedMatrix* matrix,
                               FixedMatrix* out);
// The same at an antialias factor (1, 2 or 4).
void ScaleMatrixForFactor(int factor, const FixedMatrix* matrix, FixedMatrix* out);

#endif  // PLAYER_DISPLAY_RASTER_CONTEXT_H_
