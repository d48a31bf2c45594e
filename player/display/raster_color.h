// The rasterizer's colour: blue, green, red and alpha as 16-bit values 0..255,
// premultiplied by alpha (every colour channel is at most alpha).
//
// Hot code handles a colour as two 32-bit words, w0 = blue | green << 16 and
// w1 = red | alpha << 16, so that one multiply scales two channels; every
// result word is masked with 0x00FF00FF. RGB565 pixels widen to 8 bits by
// replicating their high bits and narrow by truncation, without dithering.
#ifndef PLAYER_DISPLAY_RASTER_COLOR_H_
#define PLAYER_DISPLAY_RASTER_COLOR_H_

#include <cstdint>

struct RasterColor {
  uint16_t blue;
  uint16_t green;
  uint16_t red;
  uint16_t alpha;
};
static_assert(sizeof(RasterColor) == 8, "RasterColor is four 16-bit channels");

// Two colour channels per word.
constexpr uint32_t kLaneMask = 0x00FF00FFu;

// Straight colour bytes to the premultiplied form used everywhere inside the
// rasterizer: c * (alpha + 1) >> 8.
inline uint16_t Premultiply(uint32_t channel, uint32_t alpha) {
  return static_cast<uint16_t>((channel * (alpha + 1)) >> 8);
}

inline RasterColor MakeRasterColor(uint32_t red, uint32_t green, uint32_t blue,
                                   uint32_t alpha) {
  RasterColor c;
  c.blue = Premultiply(blue & 0xFF, alpha & 0xFF);
  c.green = Premultiply(green & 0xFF, alpha & 0xFF);
  c.red = Premultiply(red & 0xFF, alpha & 0xFF);
  c.alpha = static_cast<uint16_t>(alpha & 0xFF);
  return c;
}

inline uint32_t ColorWord0(const RasterColor& c) {
  return c.blue | static_cast<uint32_t>(c.green) << 16;
}
inline uint32_t ColorWord1(const RasterColor& c) {
  return c.red | static_cast<uint32_t>(c.alpha) << 16;
}
inline RasterColor ColorFromWords(uint32_t w0, uint32_t w1) {
  RasterColor c;
  c.blue = static_cast<uint16_t>(w0 & 0xFFFF);
  c.green = static_cast<uint16_t>(w0 >> 16);
  c.red = static_cast<uint16_t>(w1 & 0xFFFF);
  c.alpha = static_cast<uint16_t>(w1 >> 16);
  return c;
}

// RGB565 widening: the high bits are replicated into the low ones, so 0 stays
// 0 and full intensity stays 255.
inline uint32_t Expand5(uint32_t v5) { return (v5 << 3) | (v5 >> 2); }
inline uint32_t Expand6(uint32_t v6) { return (v6 << 2) | (v6 >> 4); }

// A pixel as the two channel-pair words of an opaque colour.
inline void ExpandPixel565(uint32_t pixel, uint32_t* w0, uint32_t* w1) {
  *w0 = Expand5(pixel & 0x1F) | Expand6((pixel >> 5) & 0x3F) << 16;
  *w1 = Expand5(pixel >> 11) | 0xFFu << 16;
}

inline RasterColor ExpandPixel565(uint32_t pixel) {
  uint32_t w0, w1;
  ExpandPixel565(pixel, &w0, &w1);
  return ColorFromWords(w0, w1);
}

// Narrowing truncates each channel; alpha is dropped.
inline uint16_t PackRGB565(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | ((blue & 0xFF) >> 3));
}
inline uint16_t PackWords565(uint32_t w0, uint32_t w1) {
  return PackRGB565(w1 & 0xFF, (w0 >> 16) & 0xFF, w0 & 0xFF);
}
inline uint16_t PackColor565(const RasterColor& c) {
  return PackRGB565(c.red, c.green, c.blue);
}

// S over D for one channel pair: S + (D * (256 - a) >> 8) in each lane.
// k = 256 - a. The inner mask drops the bits the upper lane's product pushes
// into the lower lane before the sum, so each lane is exact on its own.
inline uint32_t BlendLanes(uint32_t src, uint32_t dst, uint32_t k) {
  return (src + (((dst * k) >> 8) & kLaneMask)) & kLaneMask;
}

// A colour's channel-pair words over a 565 pixel; k = 256 - alpha.
inline uint16_t BlendPixelWords(uint16_t pixel, uint32_t s0, uint32_t s1, uint32_t k) {
  uint32_t d0, d1;
  ExpandPixel565(pixel, &d0, &d1);
  return PackWords565(BlendLanes(s0, d0, k), BlendLanes(s1, d1, k));
}

// One colour over another (alpha included: a + (alpha_D * (256 - a) >> 8)).
inline RasterColor ColorOver(const RasterColor& src, const RasterColor& dst) {
  const uint32_t k = 256u - src.alpha;
  return ColorFromWords(BlendLanes(ColorWord0(src), ColorWord0(dst), k),
                        BlendLanes(ColorWord1(src), ColorWord1(dst), k));
}

#endif  // PLAYER_DISPLAY_RASTER_COLOR_H_
