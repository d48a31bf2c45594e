/*
 * Applies per-channel multiply-and-add colour transforms, directly to straight colours and through
 * lookup tables to premultiplied samples. CxForm chains transforms with Concat and applies them to
 * arrays, packed words or gradient stops; each of these trusts the flag word and returns early
 * when it is 0, so code that writes the fields must keep the flags in step. ColorTable::Build must
 * run before Apply or ApplyArray, because it picks the mode and fills only the entries that mode
 * reads.
 */
#include "player/display/cx_form.h"

#include <array>

namespace {

// R[a] = floor(65280 / a): multiplying a premultiplied channel by it and
// shifting by 8 recovers the straight value. R[0] = 0.
constexpr std::array<uint16_t, 256> MakeReciprocals() {
  std::array<uint16_t, 256> r{};
  // The floor can lose one step: for a = 7 the entry is 9325, and 7 * 9325 >> 8 gives 254, not
  // 255. For a = 255 the entry is 256 and the value comes back exactly.
  for (int a = 1; a < 256; ++a) r[a] = static_cast<uint16_t>(65280 / a);
  return r;
}
constexpr std::array<uint16_t, 256> kReciprocal = MakeReciprocals();

// Stores a 32-bit result in an int16 field, wrapping as the field does.
int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Un-premultiplies c (alpha a), looks the straight value up and premultiplies
// it with the new alpha. A channel above its alpha (never made by the engine,
// but possible in pixels a movie supplies) is treated as full intensity rather
// than indexing past the table.
uint16_t Remap(uint32_t c, uint32_t a, uint32_t new_alpha_plus_1, const uint8_t* table) {
  uint32_t v = (c * kReciprocal[a]) >> 8;
  if (v > 255) v = 255;
  // The plus one makes full alpha exact: 256 * t >> 8 is t. With c = 64, a = 128 and new alpha 64,
  // v is 64 * 510 >> 8 = 127; if the table keeps 127, the result is 65 * 127 >> 8 = 32.
  return static_cast<uint16_t>((new_alpha_plus_1 * table[v]) >> 8);
}

}  // namespace

void CxForm::Concat(const CxForm& other) {
  if (other.flags == 0) return;
  if (flags == 0) {
    *this = other;
    return;
  }
  // The offset is taken through this multiplier before the multiplier itself
  // changes.
  auto channel = [](int16_t& mul, int16_t& add, int16_t other_mul, int16_t other_add) {
    // Example: multiplier 128 and offset 10 here, 512 and 20 in the other. The offset becomes 10 +
    // (20 * 128 >> 8) = 20 and the multiplier 128 * 512 >> 8 = 256.
    add = Wrap16(add + ((other_add * mul) >> 8));
    mul = Wrap16((mul * other_mul) >> 8);
  };
  channel(alpha_multiplier, alpha_offset, other.alpha_multiplier, other.alpha_offset);
  channel(red_multiplier, red_offset, other.red_multiplier, other.red_offset);
  channel(green_multiplier, green_offset, other.green_multiplier, other.green_offset);
  channel(blue_multiplier, blue_offset, other.blue_multiplier, other.blue_offset);
  // Two multipliers can cancel out to 256, and offsets to 0, so the flags are recomputed rather
  // than or-ed together.
  UpdateFlags();
}

void CxForm::ApplyToColors(RasterColor* colors, int count) const {
  if (flags == 0 || !colors) return;
  if (flags & kHasMultipliers) {
    for (int i = 0; i < count; ++i) {
      RasterColor& c = colors[i];
      c.blue = static_cast<uint16_t>(TransformChannel(c.blue, blue_multiplier, blue_offset));
      c.green = static_cast<uint16_t>(TransformChannel(c.green, green_multiplier, green_offset));
      c.red = static_cast<uint16_t>(TransformChannel(c.red, red_multiplier, red_offset));
      c.alpha = static_cast<uint16_t>(TransformChannel(c.alpha, alpha_multiplier, alpha_offset));
    }
  } else {
    // With all multipliers at 256 the product shifted by 8 is the value itself, so adding the
    // offset and clamping gives the same result as TransformChannel.
    for (int i = 0; i < count; ++i) {
      RasterColor& c = colors[i];
      c.blue = static_cast<uint16_t>(Clamp255(c.blue + blue_offset));
      c.green = static_cast<uint16_t>(Clamp255(c.green + green_offset));
      c.red = static_cast<uint16_t>(Clamp255(c.red + red_offset));
      c.alpha = static_cast<uint16_t>(Clamp255(c.alpha + alpha_offset));
    }
  }
}

uint32_t CxForm::ApplyToRGBA(uint32_t rgba) const {
  if (flags == 0) return rgba;
  uint32_t r = TransformChannel(rgba & 0xFF, red_multiplier, red_offset);
  uint32_t g = TransformChannel((rgba >> 8) & 0xFF, green_multiplier, green_offset);
  uint32_t b = TransformChannel((rgba >> 16) & 0xFF, blue_multiplier, blue_offset);
  uint32_t a = TransformChannel(rgba >> 24, alpha_multiplier, alpha_offset);
  // Each channel is already clamped to 0..255, so the shifted parts cannot run into one another.
  return r | g << 8 | b << 16 | a << 24;
}

void CxForm::ApplyToGradient(GradientRecord* gradient) const {
  if (flags == 0 || !gradient || gradient->stop_count == 0) return;
  // The cut count is stored in the caller's record and stays after the call; it also bounds the
  // loop below.
  if (gradient->stop_count > kMaxGradientStops) gradient->stop_count = kMaxGradientStops;
  for (int i = 0; i < gradient->stop_count; ++i) {
    gradient->colors[i] = ApplyToRGBA(gradient->colors[i]);
  }
}

void BuildChannelTable(int32_t multiplier, int32_t offset, uint8_t table[256]) {
  // offset * 256 rather than a shift: the offset may be negative.
  const int32_t base = offset * 256;
  for (int32_t i = 0; i < 256; ++i) {
    // Multiplier 128 and offset 10 give entry 200 = (2560 + 25600) >> 8 = 110. The base is a
    // multiple of 256, so the shift rounds just as TransformChannel does and both agree on every
    // entry.
    table[i] = static_cast<uint8_t>(Clamp255((base + i * multiplier) >> 8));
  }
}

void ColorTable::Build(const CxForm& cx, bool transparent) {
  const int32_t ma = cx.alpha_multiplier, oa = cx.alpha_offset;
  // A multiplier of 256 or more with no negative offset keeps alpha 255 at 255, so an opaque
  // source stays opaque and its samples need no un-premultiplying.
  if (ma > 255) {
    mode = (oa < 0 || transparent) ? kAlpha : kOpaque;
  } else if (oa != 0) {
    mode = kAlpha;
  } else if (cx.red_multiplier == 256 && cx.green_multiplier == 256 && cx.blue_multiplier == 256 &&
             cx.red_offset == 0 && cx.green_offset == 0 && cx.blue_offset == 0 && ma >= 0) {
    mode = kScaleOnly;
    // ma is 0..255 here, as larger values took the first branch, so it fits the byte. The colour
    // tables are left unwritten, and this mode must not read them.
    alpha[0] = static_cast<uint8_t>(ma);
    return;
  } else {
    mode = transparent ? kAlpha : kOpaqueScaled;
  }
  BuildChannelTable(cx.red_multiplier, cx.red_offset, red);
  BuildChannelTable(cx.green_multiplier, cx.green_offset, green);
  BuildChannelTable(cx.blue_multiplier, cx.blue_offset, blue);
  if (mode == kOpaqueScaled) {
    // A negative multiplier leaves nothing visible.
    alpha[0] = static_cast<uint8_t>(ma < 0 ? 0 : ma);
  } else {
    BuildChannelTable(ma, oa, alpha);
    // A fully transparent sample stays transparent whatever the offset.
    alpha[0] = 0;
  }
}

// Maps one premultiplied sample. In the two opaque modes the channels index the tables directly,
// since at alpha 255 premultiplied and straight values are the same.
RasterColor ColorTable::Apply(const RasterColor& c) const {
  RasterColor out;
  switch (mode) {
    case kOpaque:
      out.blue = blue[c.blue & 0xFF];
      out.green = green[c.green & 0xFF];
      out.red = red[c.red & 0xFF];
      out.alpha = alpha[c.alpha & 0xFF];
      return out;
    case kAlpha: {
      const uint32_t a = c.alpha & 0xFF;
      const uint32_t na = alpha[a];
      // Build sets alpha[0] to 0, so a sample with alpha 0 leaves here and the zero reciprocal is
      // not used.
      if (na == 0) return RasterColor{0, 0, 0, 0};
      out.blue = Remap(c.blue, a, na + 1, blue);
      out.green = Remap(c.green, a, na + 1, green);
      out.red = Remap(c.red, a, na + 1, red);
      out.alpha = static_cast<uint16_t>(na);
      return out;
    }
    case kOpaqueScaled: {
      // Scaling by the constant alpha premultiplies the looked-up colour again: a table value of
      // 200 with k = 128 gives 100.
      const uint32_t k = alpha[0];
      out.blue = static_cast<uint16_t>((blue[c.blue & 0xFF] * k) >> 8);
      out.green = static_cast<uint16_t>((green[c.green & 0xFF] * k) >> 8);
      out.red = static_cast<uint16_t>((red[c.red & 0xFF] * k) >> 8);
      out.alpha = static_cast<uint16_t>(((c.alpha & 0xFF) * k) >> 8);
      return out;
    }
    default: {
      const uint32_t k = alpha[0];
      // One multiply scales both channels held in a word. With channels and k at most 255 a
      // product is at most 65025, which fits 16 bits and does not carry into the neighbouring
      // channel; the mask then drops the bits shifted in from it.
      return ColorFromWords(((ColorWord0(c) * k) >> 8) & kLaneMask,
                            ((ColorWord1(c) * k) >> 8) & kLaneMask);
    }
  }
}

void ColorTable::ApplyArray(RasterColor* colors, int count) const {
  if (mode == kScaleOnly) {
    // Two colours (four channel pairs) per pass.
    const uint32_t k = alpha[0];
    int i = 0;
    for (; i + 1 < count; i += 2) {
      uint32_t a0 = ColorWord0(colors[i]), a1 = ColorWord1(colors[i]);
      uint32_t b0 = ColorWord0(colors[i + 1]), b1 = ColorWord1(colors[i + 1]);
      colors[i] = ColorFromWords(((a0 * k) >> 8) & kLaneMask, ((a1 * k) >> 8) & kLaneMask);
      colors[i + 1] = ColorFromWords(((b0 * k) >> 8) & kLaneMask, ((b1 * k) >> 8) & kLaneMask);
    }
    // An odd count leaves one colour over, and Apply takes the same scale-only path for it.
    if (i < count) colors[i] = Apply(colors[i]);
    return;
  }
  for (int i = 0; i < count; ++i) colors[i] = Apply(colors[i]);
}
