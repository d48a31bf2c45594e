// The records the rasterizer is fed with: edges in sub-pixel units that name
// fills by their index in the context's fill table, and the fills themselves.
// Both belong to their creators (normally the display list's pools) and must
// outlive the batch that files them.
#ifndef PLAYER_DISPLAY_RASTER_EDGE_H_
#define PLAYER_DISPLAY_RASTER_EDGE_H_

#include <cstdint>

#include "player/display/raster_color.h"
#include "player/runtime/dv_assert.h"

class RasterContext;

// Edge flag word.
constexpr uint32_t kEdgeFillMask = 0x3FFF;        // bits 0-13 fill A, 14-27 fill B
constexpr int kEdgeFillBShift = 14;
constexpr uint32_t kEdgeStraight = 1u << 28;      // the control point is ignored
constexpr uint32_t kEdgeDown = 1u << 29;          // runs downwards in its path: +1
constexpr int kEdgeRuleShift = 30;                // bits 30-31: fill rule 0, 1 or 2

enum RasterFillRule : uint32_t {
  kRuleTwoFills = 0,  // fill A and fill B each toggle (left and right fill styles)
  kRuleEvenOdd = 1,   // fill A toggles
  kRuleNonZero = 2,   // fill A by winding count
};

inline uint32_t MakeEdgeFlags(uint32_t fill_a, uint32_t fill_b, bool straight, bool down,
                              uint32_t rule) {
  return (fill_a & kEdgeFillMask) | (fill_b & kEdgeFillMask) << kEdgeFillBShift |
         (straight ? kEdgeStraight : 0) | (down ? kEdgeDown : 0) | (rule & 3) << kEdgeRuleShift;
}

// One straight or quadratic edge, y0 <= y1, monotonic in y. It covers the rows
// y0 <= row < y1.
struct RasterEdge {
  RasterEdge* next;            // the creator's list
  RasterEdge* next_in_bucket;  // written by the context while filed
  uint32_t flags;
  int16_t x0, y0, cx, cy, x1, y1;
};

enum RasterFillKind : uint8_t {
  kFillSolid = 0,
  kFillBitmap = 1,
  kFillGradient = 2,
  kFillClip = 3,  // a clip layer's shape: never painted, its inside state gates others
};

// The routine slots a prepared fill names in the context's routine table
// (RasterRoutines): the painter of a span where the fill alone shows, and
// the samplers that blend its colours over others or replace them.
enum class PainterSlot : uint8_t {
  kSolidPair,  // the solid fill's pixel pair
  kFillColor,  // the fill's own colour
  kBitmap,
  kGradient,
  kCount,
};
enum class SamplerSlot : uint8_t {
  kSolidOver,         // the solid colour over colours
  kBitmapOver,        // bitmap samples over colours
  kBitmapReplace,     // bitmap samples replacing colours
  kGradientOver,      // gradient samples over colours
  kGradientReplace,   // gradient samples replacing colours
  kCount,
};

// A table of routines indexed by its own kind of slot only: a slot of the
// other kind, or a bare number, does not compile.
template <typename Routine, typename Slot>
struct RoutineSlots {
  static constexpr int kCount = static_cast<int>(Slot::kCount);
  Routine routine[kCount];

  Routine& operator[](Slot slot) {
    DV_ASSERT(static_cast<int>(slot) < kCount);
    return routine[static_cast<int>(slot)];
  }
  Routine operator[](Slot slot) const {
    DV_ASSERT(static_cast<int>(slot) < kCount);
    return routine[static_cast<int>(slot)];
  }
};

struct RasterFill;
// A fill's clip chain holds null (not clipped), a clip fill, or this marker
// that ends the chain of a clip fill with no enclosing clip.
inline RasterFill* ClipChainEnd() {
  return reinterpret_cast<RasterFill*>(static_cast<uintptr_t>(1));
}
inline bool IsClipFillLink(const RasterFill* link) {
  return reinterpret_cast<uintptr_t>(link) > 1;
}

union RasterFillData {
  void* record;         // bitmap or gradient fill record, or data the fill owns
  uint32_t pixel_pair;  // solid: the RGB565 value in both halves (set by Prepare)
};

struct RasterFill {
  RasterColor color;      // premultiplied; bitmap and gradient fills: the last sample
  uint32_t sample_stamp;  // (pixel row << 16) | pixel x of the sample held in color
  RasterContext* context;
  RasterFill* next_active;    // the context's active fill list
  RasterFill* next_in_shape;  // the creator's list
  RasterFill* clip_chain;
  uint32_t order;  // layer (high 16 bits, set when filed) | index in its shape
  RasterFillData data;
  uint16_t table_index;  // 0 = not registered
  // Routine slots, set by Prepare.
  SamplerSlot replace_sampler;
  PainterSlot painter;
  SamplerSlot blend_sampler;
  // Toggle (even-odd rules) or winding count (non-zero rule); wide enough that
  // no number of overlapping edges can wrap it back to 0 while listed.
  int32_t inside;
  uint8_t kind;
  uint8_t transparent;  // can produce alpha below 255
  uint8_t prepared;
  uint8_t owns_data;

  // Clears the fill's state and, with a context, registers it there. Colour
  // and order are the creator's to set.
  void Init(RasterContext* ctx);
  // Readies the fill for painting; nothing without a target surface.
  void Prepare();
  // Frees what Prepare took and what the fill owns, and leaves the table.
  void Release();
};

constexpr uint32_t kNoSampleStamp = 0x80008000u;

// True when every clip fill on the fill's chain is inside.
inline bool ClipChainInside(const RasterFill* fill) {
  for (const RasterFill* c = fill->clip_chain; IsClipFillLink(c); c = c->clip_chain) {
    if (c->inside == 0) return false;
  }
  return true;
}

// The one walk over the fills that show at a span, topmost first: clip
// fills and fills outside their clips are passed over, and the first opaque
// fill is the last. A clipped fill whose chain names no clip means corrupt
// shape data: the walk ends there and says so.
class VisibleFills {
 public:
  explicit VisibleFills(RasterFill* top) : next_(top) {}
  RasterFill* Next() {
    for (RasterFill* f = next_; f; f = f->next_active) {
      if (f->kind == kFillClip) continue;
      if (f->clip_chain) {
        if (!IsClipFillLink(f->clip_chain)) {
          corrupt_ = true;
          break;
        }
        if (!ClipChainInside(f)) continue;
      }
      next_ = f->transparent ? f->next_active : nullptr;
      return f;
    }
    next_ = nullptr;
    return nullptr;
  }
  bool corrupt() const { return corrupt_; }

 private:
  RasterFill* next_;
  bool corrupt_ = false;
};

#endif  // PLAYER_DISPLAY_RASTER_EDGE_H_
