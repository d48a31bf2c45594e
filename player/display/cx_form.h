// The colour transform that every placed object carries: a multiplier
// (8.8 fixed point, 256 = 1.0) and an offset per channel. The flag word says
// which parts differ from the identity: bit 0 some multiplier is not 256,
// bit 1 some offset is not 0. A channel value v becomes
// clamp((v * multiplier >> 8) + offset, 0, 255), computed in 32 bits.
// Transforms apply to straight colours; callers premultiply afterwards.
// Bitmap samples, which are premultiplied, go through a ColorTable instead.
#ifndef PLAYER_DISPLAY_CX_FORM_H_
#define PLAYER_DISPLAY_CX_FORM_H_

#include <cstdint>

#include "player/display/gradient_record.h"
#include "player/display/raster_color.h"

struct CxForm {
  uint32_t flags;
  int16_t alpha_multiplier;
  int16_t alpha_offset;
  int16_t red_multiplier;
  int16_t red_offset;
  int16_t green_multiplier;
  int16_t green_offset;
  int16_t blue_multiplier;
  int16_t blue_offset;

  enum : uint32_t { kHasMultipliers = 1, kHasOffsets = 2 };

  void SetIdentity() {
    flags = 0;
    alpha_multiplier = red_multiplier = green_multiplier = blue_multiplier = 256;
    alpha_offset = red_offset = green_offset = blue_offset = 0;
  }
  // Recomputes the flags from the eight values.
  void UpdateFlags() {
    flags = 0;
    if (alpha_multiplier != 256 || red_multiplier != 256 || green_multiplier != 256 || blue_multiplier != 256)
      flags |= kHasMultipliers;
    if (alpha_offset != 0 || red_offset != 0 || green_offset != 0 || blue_offset != 0) flags |= kHasOffsets;
  }
  bool Equals(const CxForm& other) const {
    return flags == other.flags && alpha_multiplier == other.alpha_multiplier &&
           alpha_offset == other.alpha_offset && red_multiplier == other.red_multiplier &&
           red_offset == other.red_offset && green_multiplier == other.green_multiplier &&
           green_offset == other.green_offset && blue_multiplier == other.blue_multiplier &&
           blue_offset == other.blue_offset;
  }
  bool IsIdentity() const { return flags == 0; }
  // Makes this the transform that applies |other| first and then this one.
  void Concat(const CxForm& other);
  // Transforms straight colours in place.
  void ApplyToColors(RasterColor* colors, int count) const;
  // Transforms the stops of a gradient; more than 16 stops are cut to 16.
  void ApplyToGradient(GradientRecord* gradient) const;
  // A colour word with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
  uint32_t ApplyToRGBA(uint32_t rgba) const;
};

static_assert(sizeof(CxForm) == 20, "a flag word and eight 16-bit values");

// The multiply-and-add formula on one 0..255 channel value.
inline uint32_t TransformChannel(int32_t value, int32_t multiplier, int32_t offset) {
  int32_t v = ((value * multiplier) >> 8) + offset;
  return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// entry i = clamp((offset * 256 + i * multiplier) >> 8, 0, 255).
void BuildChannelTable(int32_t multiplier, int32_t offset, uint8_t table[256]);

// A transform in lookup form for premultiplied bitmap samples.
struct ColorTable {
  enum Mode : uint8_t {
    kOpaque = 0,         // opaque source that stays opaque: four tables
    kAlpha = 1,          // source with alpha or alpha changed additively
    kOpaqueScaled = 2,   // opaque source, colour tables and a constant alpha
    kScaleOnly = 3,      // constant alpha factor only
  };

  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  uint8_t alpha[256];  // in modes 2 and 3 entry 0 is the constant alpha factor
  uint8_t mode;

  // Chooses the mode for a fill with this (non-identity) transform and builds
  // the tables.
  void Build(const CxForm& cx, bool transparent);
  RasterColor Apply(const RasterColor& color) const;
  void ApplyArray(RasterColor* colors, int count) const;
};

#endif  // PLAYER_DISPLAY_CX_FORM_H_
