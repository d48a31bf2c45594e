// Gradient fills: linear, radial and focal radial gradients painted from a
// ramp of 257 premultiplied colours built from the gradient's stops.
//
// Per pixel the fill's inverse matrix maps the device position into gradient
// space, where the gradient square spans -0x400000..0x400000 (16.16) on both
// axes; the position along x (linear) or the distance from the centre
// (radial, focal) gives the ramp index, and the spread mode folds indices
// outside 0..256. Ramps are shared: each RasterContext caches them by type
// and stops, and fills hold references.
#ifndef PLAYER_DISPLAY_GRADIENT_FILL_H_
#define PLAYER_DISPLAY_GRADIENT_FILL_H_

#include <cstdint>

#include "player/display/fill_placement.h"
#include "player/display/gradient_record.h"
#include "player/display/raster_color.h"
#include "player/runtime/allocator.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/hash_table.h"

struct RasterFill;
struct RasterRoutines;
struct GradientRamp;

// Fill types (anything else is painted as linear).
constexpr int32_t kGradientLinear = 0x10;
constexpr int32_t kGradientRadial = 0x12;
constexpr int32_t kGradientFocal = 0x13;

// Spread mode: bits 2-3 of the record's flags.
constexpr uint8_t kSpreadMask = 0x0C;
constexpr uint8_t kSpreadReflect = 4;
constexpr uint8_t kSpreadRepeat = 8;

// Entries 0..255 span the gradient; entry 256 repeats the colour at its end.
constexpr int kRampEntries = 257;
// The gradient square's half width in 16.16 gradient units.
constexpr int32_t kGradientHalfSize = 0x400000;

struct GradientFillRecord {
  int16_t focal_ratio;  // 8.8, -1.0..1.0 (focal radial only)
  uint8_t flags;        // spread mode in bits 2-3
  int32_t fill_type;
  FixedMatrix matrix;   // kept for the creator
  // The inverse maps a device point in 1/256 pixel (x * 256, y * 256) to
  // the gradient coordinate in 16.16.
  FillPlace place;
  GradientRecord gradient;
  GradientRamp* ramp;   // null until the fill is prepared
};

struct GradientRamp {
  RasterColor ramp[kRampEntries];  // premultiplied
  GradientFillRecord key;          // the record it was built from; key.ramp = this
  int32_t references;

  void Release() { --references; }
};

// Builds the ramp of a gradient's stops.
void BuildGradientRamp(const GradientRecord& gradient, RasterColor ramp[kRampEntries]);

// Ramp index of a raw index under a spread mode.
inline int32_t SpreadIndex(int64_t raw, uint8_t flags) {
  switch (flags & kSpreadMask) {
    case kSpreadRepeat: return static_cast<int32_t>(raw & 255);
    case kSpreadReflect: return static_cast<int32_t>(((raw & 256) ? raw ^ 255 : raw) & 255);
    default: return raw < 0 ? 0 : (raw > 256 ? 256 : static_cast<int32_t>(raw));
  }
}

// The ramp cache of a RasterContext: gradient fill records as keys (type and
// stops only), GradientRamps as values. Memory comes from the engine
// allocator.
class GradientRampCacheOwner : public HashTableOwner {
 public:
  explicit GradientRampCacheOwner(Allocator* allocator) : allocator_(allocator) {}
  Allocator* HeapAllocator() override { return allocator_; }
  Allocator* SmallObjectAllocator() override { return allocator_; }
  void* AllocHashEntry() override;
  void FreeHashEntry(void* entry) override;

 protected:
  ~GradientRampCacheOwner() {}
  Allocator* allocator_;
};

class GradientRampCache : private GradientRampCacheOwner, public HashTable {
 public:
  static constexpr uint32_t kBuckets = 15;

  // From the allocator; null when it fails.
  static GradientRampCache* Create(Allocator* allocator);
  // Frees every entry, whatever its references, and the cache.
  static void Destroy(GradientRampCache* cache);

  // The cached ramp equal to the record (one more reference), or a new one
  // entered with one reference; null when memory runs out.
  GradientRamp* GetRamp(const GradientFillRecord& record);
  // Frees every entry no fill refers to.
  void ClearUnused();

  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override;
  bool Equal(uintptr_t a, uintptr_t b) override;
  void OnRemove(uintptr_t key, uintptr_t value) override;

 private:
  explicit GradientRampCache(Allocator* allocator);
  ~GradientRampCache() override;
};

// Routines of the gradient fill kind.
void SampleGradientSpan(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);
void GradientOverColors(RasterFill* fill, int32_t start, int32_t end, RasterColor* colors);
void PaintGradientSpan(RasterFill* fill, int32_t start, int32_t end);
void SampleGradientPixel(RasterFill* fill, int32_t x, RasterColor* color);

// Puts the gradient painter, samplers and fill operations into the table.
void InstallGradientFillRoutines(RasterRoutines* table);

#endif  // PLAYER_DISPLAY_GRADIENT_FILL_H_
