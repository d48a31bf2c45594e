// The colour transform that every placed object carries: a multiplier
// (8.8 fixed point, 256 = 1.0) and an offset per channel. The flag word says
// which parts differ from the identity: bit 0 some multiplier is not 256,
// bit 1 some offset is not 0.
#ifndef PLAYER_DISPLAY_CX_FORM_H_
#define PLAYER_DISPLAY_CX_FORM_H_

#include <cstdint>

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
};

static_assert(sizeof(CxForm) == 20, "a flag word and eight 16-bit values");

#endif  // PLAYER_DISPLAY_CX_FORM_H_
