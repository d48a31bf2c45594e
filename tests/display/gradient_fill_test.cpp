/*
 * Tests gradients from the inside out: ramp building and index folding as plain functions, then
 * whole fills through the Gradients fixture. Its probe fills run from black to red, so the red of
 * a sample tells which ramp entry was read and positions can be checked as numbers. Spans and
 * single pixels go through separate samplers and are both checked, since they treat radial spreads
 * differently. The later tests cover how fills share ramps through the context's cache, what is
 * painted when a ramp cannot be allocated, and compositing over existing colours.
 */
#include "tests/display/fill_place_access.h"
#include "player/display/gradient_fill.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/display/fill_test_support.h"

using namespace filltest;
using rastertest::TestSurface;

namespace {

// Takes red first, but the members are initialised in the order blue, green, red, alpha.
RasterColor Color(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 255) { return RasterColor{b, g, r, a}; }

::testing::AssertionResult SameColor(const RasterColor& a, const RasterColor& b) {
  if (a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a.red << ", " << a.green << ", " << a.blue << ", " << a.alpha
                                       << ") vs (" << b.red << ", " << b.green << ", " << b.blue << ", "
                                       << b.alpha << ")";
}

// Does not limit the list, unlike FillKit::Gradient: more stops than the record's 16 entries would
// write past its arrays.
GradientRecord Record(const std::vector<Stop>& stops) {
  GradientRecord g = {};
  g.stop_count = static_cast<uint8_t>(stops.size());
  for (size_t i = 0; i < stops.size(); ++i) {
    g.ratios[i] = stops[i].ratio;
    g.colors[i] = stops[i].color;
  }
  return g;
}

TEST(GradientRamp, RedToBlue) {
  RasterColor ramp[kRampEntries];
  BuildGradientRamp(Record({{0, Rgba(255, 0, 0)}, {255, Rgba(0, 0, 255)}}), ramp);
  EXPECT_TRUE(SameColor(ramp[0], Color(255, 0, 0)));
  // Entry 128 is 128/255 of the way: red 255 - 128 = 127 and blue 128.
  EXPECT_TRUE(SameColor(ramp[128], Color(127, 0, 128)));
  EXPECT_TRUE(SameColor(ramp[255], Color(0, 0, 255)));
  // Entry 256 lies past the highest ratio, 255, yet padded positions reach it, so it has to be
  // filled as well.
  EXPECT_TRUE(SameColor(ramp[256], Color(0, 0, 255)));
}

TEST(GradientRamp, StopsShapeTheRamp) {
  struct Case {
    const char* name;
    std::vector<Stop> stops;
    std::vector<std::pair<int, RasterColor>> want;
  };
  const Case cases[] = {
      {"one stop is uniform",
       {{90, Rgba(10, 20, 30)}},
       {{0, Color(10, 20, 30)}, {90, Color(10, 20, 30)}, {200, Color(10, 20, 30)}, {256, Color(10, 20, 30)}}},
      {"equal ratios make a hard step",
       {{100, Rgba(255, 0, 0)}, {100, Rgba(0, 0, 255)}},
       {{0, Color(255, 0, 0)}, {100, Color(255, 0, 0)}, {101, Color(255, 0, 0)}, {102, Color(0, 0, 255)},
        {256, Color(0, 0, 255)}}},
      {"first and last colours hold beyond the stops",
       {{64, Rgba(0, 255, 0)}, {192, Rgba(0, 0, 0)}},
       {{0, Color(0, 255, 0)}, {64, Color(0, 255, 0)}, {128, Color(0, 128, 0)}, {192, Color(0, 0, 0)},
        {256, Color(0, 0, 0)}}},
      {"premultiplied with alpha + 1",
       {{0, Rgba(200, 100, 50, 128)}},
       {{0, Color(100, 50, 25, 128)}, {256, Color(100, 50, 25, 128)}}},
      {"alpha 0 clears the colour",
       {{0, Rgba(200, 100, 50, 0)}, {255, Rgba(200, 100, 50, 255)}},
       {{0, Color(0, 0, 0, 0)}, {255, Color(200, 100, 50, 255)}}},
      {"no stops give clear entries", {}, {{0, Color(0, 0, 0, 0)}, {256, Color(0, 0, 0, 0)}}},
  };
  // Two of the wants worked out: at alpha 128 the colour 200 becomes 200 * 129 >> 8 = 100, and
  // with both ratios at 100 the old colour lasts through entry 101, so the new one starts at 102.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterColor ramp[kRampEntries];
    BuildGradientRamp(Record(c.stops), ramp);
    for (const auto& w : c.want) {
      SCOPED_TRACE(w.first);
      EXPECT_TRUE(SameColor(ramp[w.first], w.second));
    }
  }
}

TEST(GradientRamp, StopsOutOfOrderStayInsideBytes) {
  // A corrupt movie: ratios running backwards and 16 stops at one ratio.
  RasterColor ramp[kRampEntries];
  BuildGradientRamp(Record({{200, Rgba(255, 255, 255)}, {50, Rgba(0, 0, 0)}, {10, Rgba(255, 0, 0)}}), ramp);
  for (const RasterColor& c : ramp) {
    // A premultiplied colour cannot exceed its alpha, so interpolation that runs out of range
    // shows up here even though no exact ramp is expected.
    EXPECT_LE(c.red, c.alpha);
    EXPECT_LE(c.alpha, 255);
  }
  GradientRecord many = Record({});
  many.stop_count = 200;  // more than the record holds: 16 are read
  BuildGradientRamp(many, ramp);
}

TEST(GradientRamp, SpreadModesFoldTheIndex) {
  struct Case {
    int64_t raw;
    uint8_t flags;
    int32_t want;
  };
  // One gradient width is 256 raw units. Padding clamps to 0..256, repeating keeps the low 8 bits,
  // and reflecting has a period of 512 whose second half runs backwards: 320 gives 511 - 320 =
  // 191. Negative values fold the same way, so -1 is 255 when repeated and 0 when reflected.
  const Case cases[] = {
      {-5, 0, 0},           {300, 0, 256},        {128, 0, 128},       {256, 0, 256},
      {384, kSpreadRepeat, 128},  // 1.5 widths
      {-1, kSpreadRepeat, 255},   {256, kSpreadRepeat, 0},
      {320, kSpreadReflect, 191},  // 1.25 widths
      {255, kSpreadReflect, 255},  {256, kSpreadReflect, 255},  {511, kSpreadReflect, 0},
      {512, kSpreadReflect, 0},    {-1, kSpreadReflect, 0},
      {300, kSpreadRepeat | kSpreadReflect, 256},  // any other value pads
  };
  for (const Case& c : cases) {
    // The flags are cast to int because a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << c.raw << " flags " << int(c.flags));
    EXPECT_EQ(SpreadIndex(c.raw, c.flags), c.want);
  }
}

// Fixture with a 64 x 16 target at factor 1, where a sub-pixel is a pixel. Fills made through its
// kit are prepared at once unless a test asks otherwise.
class Gradients : public testing::Test {
 protected:
  Gradients() : surface_(64, 16), ctx_(&env_.env), kit_(&env_, &ctx_) {
    ctx_.SetTarget(surface_.surface(), nullptr, 1);
  }
  // A ramp whose red channel is the index (entry 256 repeats 255).
  RasterFill* Probe(int32_t type, uint8_t spread, const FixedMatrix& inverse, int16_t focal = 0) {
    return kit_.Gradient(type, spread, {{0, Rgba(0, 0, 0)}, {255, Rgba(255, 0, 0)}}, inverse, focal);
  }
  static const RasterColor* RampOf(RasterFill* f) {
    // Needs a prepared gradient fill, as the ramp is attached to the record by Prepare.
    return static_cast<GradientFillRecord*>(f->data.record)->ramp->ramp;
  }
  // Samples pixels [0, n) of row 0 (the context's row before any painting).
  std::vector<RasterColor> Span(RasterFill* f, int n) {
    // Prefilled with a colour no test expects, so a pixel the sampler leaves unwritten is noticed.
    std::vector<RasterColor> out(n, RasterColor{1, 2, 3, 4});
    SampleGradientSpan(f, 0, n, out.data());
    return out;
  }

  // The order of the members matters: each is built from those above it, and the kit is destroyed
  // first, releasing its fills while the context and the allocator still exist.
  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
  FillKit kit_;
};

TEST_F(Gradients, LinearPositionsAndSpreads) {
  // Centre at x = 64, half width 32 pixels: pixel x has raw index 4x - 128.
  struct Case {
    int x;
    uint8_t spread;
    int index;
  };
  // Pixel 100 has raw index 4 * 100 - 128 = 272, which repeats to 272 - 256 = 16 and reflects to
  // 511 - 272 = 239.
  const Case cases[] = {
      {0, 0, 0},          {31, 0, 0},          {40, 0, 32},   {64, 0, 128},  {95, 0, 252},
      {96, 0, 256},       {120, 0, 256},       // pad: entry 0 or 256 beyond the square
      {128, kSpreadRepeat, 128},             // 1.5 widths: the middle
      {112, kSpreadReflect, 191},            // 1.25 widths
      {100, kSpreadRepeat, 16},   {100, kSpreadReflect, 239},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " spread " << int(c.spread));
    RasterFill* f = Probe(kGradientLinear, c.spread, GradientInverse(64, 0, 32));
    ASSERT_EQ(f->prepared, 1);
    // The span starts at pixel 0 and only its last entry is checked, so errors that build up while
    // stepping along the row would show. The single sample below must reach the same entry
    // directly.
    const std::vector<RasterColor> span = Span(f, c.x + 1);
    EXPECT_TRUE(SameColor(span[c.x], RampOf(f)[c.index]));
    RasterColor single;
    SampleGradientPixel(f, c.x, &single);
    EXPECT_TRUE(SameColor(single, RampOf(f)[c.index]));
  }
}

TEST_F(Gradients, LinearStepBelowOneUnitGivesOneColour) {
  // A gradient 2^23 pixels wide changes by less than 1/256 unit per pixel.
  RasterFill* f = Probe(kGradientLinear, 0, GradientInverse(-1000, 0, 8388608.0 * 2));
  // Confirms the setup: a reach of 2^24 pixels gives a = 2^30 / 2^24 = 64, and 64 >> 8 is 0.
  ASSERT_EQ(static_cast<GradientFillRecord*>(f->data.record)->place.inverse().a >> 8, 0);
  const std::vector<RasterColor> span = Span(f, 64);
  for (const RasterColor& c : span) EXPECT_TRUE(SameColor(c, span[0]));
}

// Entries 255 and 256 both read as 255 here.
int RedIndex(const RasterColor& c) { return c.red; }

// Pixels of a 48 x 48 area around a centre at (24, 24) with radius 16,
// sampled row by row by moving the gradient.
std::vector<int> Indices(Gradients* t, int32_t type, uint8_t spread, int16_t focal, bool single,
                         FillKit* kit) {
  // Results are stored row by row, so pixel (x, y) is at y * 48 + x.
  std::vector<int> out;
  for (int y = 0; y < 48; ++y) {
    // The samplers work on the context's current row, which stays at 0, so the centre moves up by
    // y instead. Each call makes 48 fills, which the kit keeps until the fixture ends.
    RasterFill* f = kit->Gradient(type, spread, {{0, Rgba(0, 0, 0)}, {255, Rgba(255, 0, 0)}},
                                  GradientInverse(24, 24 - y, 16), focal);
    std::vector<RasterColor> row(48);
    if (single) {
      for (int x = 0; x < 48; ++x) SampleGradientPixel(f, x, &row[x]);
    } else {
      SampleGradientSpan(f, 0, 48, row.data());
    }
    for (const RasterColor& c : row) out.push_back(RedIndex(c));
  }
  (void)t;
  return out;
}

TEST_F(Gradients, FocalZeroIsTheRadialGradient) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single pixels" : "spans");
    const std::vector<int> radial = Indices(this, kGradientRadial, 0, 0, single, &kit_);
    const std::vector<int> focal = Indices(this, kGradientFocal, 0, 0, single, &kit_);
    int equal = 0;
    for (size_t i = 0; i < radial.size(); ++i) {
      // The two kinds may round differently, by one entry at most, and more than nine tenths of
      // the 2304 pixels have to agree exactly.
      EXPECT_LE(std::abs(radial[i] - focal[i]), 1) << i;
      equal += radial[i] == focal[i];
    }
    EXPECT_GT(equal, static_cast<int>(radial.size()) * 9 / 10);
  }
  // The distance: a pixel 8 pixels right of the centre lies half way out.
  const std::vector<int> radial = Indices(this, kGradientRadial, 0, 0, false, &kit_);
  // Row 24, pixel 32: 8 of 16 pixels out gives 256 / 2 = 128.
  EXPECT_NEAR(radial[24 * 48 + 32], 128, 1);
  EXPECT_NEAR(radial[24 * 48 + 24], 0, 1);
  EXPECT_EQ(radial[24 * 48 + 45], 255);  // beyond the radius: the last entry
}

TEST_F(Gradients, RadialSpansPadButSinglePixelsSpread) {
  // 1.5 radii from the centre.
  RasterFill* f = Probe(kGradientRadial, kSpreadRepeat, GradientInverse(0, 0.5, 16));
  std::vector<RasterColor> span = Span(f, 25);
  // Pixel 24 at radius 16 has raw index 384. The span clamps it to 256, while the single sample
  // below repeats it to 384 - 256 = 128. Making the two samplers agree would break this test.
  EXPECT_TRUE(SameColor(span[24], RampOf(f)[256]));
  RasterColor single;
  SampleGradientPixel(f, 24, &single);
  EXPECT_NEAR(single.red, 128, 2);
}

TEST_F(Gradients, FocalPointMovesTheCentre) {
  // Focal ratio 0.75: index 0 three quarters of the way to the right edge.
  RasterFill* f = Probe(kGradientFocal, 0, GradientInverse(8, 0, 32), 192);
  const std::vector<RasterColor> span = Span(f, 48);
  int darkest = 0;
  for (int x = 1; x < 48; ++x) {
    if (span[x].red < span[darkest].red) darkest = x;
  }
  EXPECT_NEAR(darkest, 8 + 24, 1);
  EXPECT_LE(span[darkest].red, 2);
  // Along the axis the index is the share of the way from the focal point to
  // the circle: 4 of 8 pixels to the right, 32 of 56 to the left.
  EXPECT_NEAR(span[36].red, 128, 3);
  // 32 / 56 * 256 is about 146.
  EXPECT_NEAR(span[0].red, 146, 3);
  EXPECT_GE(span[40].red, 250);
}

TEST_F(Gradients, FarPixelsOfASmallGradientPad) {
  // A gradient of one pixel's radius seen up to 63 radii away: squared terms
  // beyond 32 bits must not wrap back into the ramp.
  for (int32_t type : {kGradientLinear, kGradientRadial, kGradientFocal}) {
    SCOPED_TRACE(type);
    // The focal kind gets a ratio other than zero, so that it does not reduce to the plain radial
    // case.
    RasterFill* f = Probe(type, 0, GradientInverse(0, 0.5, 1), type == kGradientFocal ? 100 : 0);
    const std::vector<RasterColor> span = Span(f, 64);
    // Starts at 2 because pixels 0 and 1 are not beyond the radius.
    for (int x = 2; x < 64; ++x) EXPECT_TRUE(SameColor(span[x], RampOf(f)[256])) << x;
    for (int x = 2; x < 64; x += 7) {
      RasterColor single;
      SampleGradientPixel(f, x, &single);
      EXPECT_TRUE(SameColor(single, RampOf(f)[256])) << x;
    }
  }
}

TEST_F(Gradients, RampsAreSharedByTypeAndStops) {
  const std::vector<Stop> stops = {{0, Rgba(1, 2, 3)}, {255, Rgba(4, 5, 6)}};
  // The spread and the matrix are no part of the key, so the first two fills share a ramp. The
  // third differs in type and the fourth in one ratio, which makes three ramps in all.
  RasterFill* pad = kit_.Gradient(kGradientLinear, 0, stops, GradientInverse(0, 0, 10));
  RasterFill* repeat = kit_.Gradient(kGradientLinear, kSpreadRepeat, stops, GradientInverse(5, 5, 99));
  RasterFill* radial = kit_.Gradient(kGradientRadial, 0, stops, GradientInverse(0, 0, 10));
  RasterFill* other = kit_.Gradient(kGradientLinear, 0, {{0, Rgba(1, 2, 3)}, {254, Rgba(4, 5, 6)}},
                                    GradientInverse(0, 0, 10));
  GradientRamp* shared = static_cast<GradientFillRecord*>(pad->data.record)->ramp;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(static_cast<GradientFillRecord*>(repeat->data.record)->ramp, shared);
  EXPECT_EQ(shared->references, 2);
  EXPECT_NE(static_cast<GradientFillRecord*>(radial->data.record)->ramp, shared);
  EXPECT_NE(static_cast<GradientFillRecord*>(other->data.record)->ramp, shared);
  EXPECT_EQ(ctx_.gradient_cache()->count(), 3u);

  // The kit releases every fill again when it is destroyed, so Release has to accept a second
  // call.
  pad->Release();
  EXPECT_EQ(shared->references, 1);
  ctx_.ClearGradientCache();
  // Clearing drops only ramps without references. The shared one still has the repeating fill, so
  // nothing goes yet.
  EXPECT_EQ(ctx_.gradient_cache()->count(), 3u);
  repeat->Release();
  radial->Release();
  // Now the shared and the radial ramp are unused and leave the cache, so the shared pointer must
  // not be read after this.
  ctx_.ClearGradientCache();
  EXPECT_EQ(ctx_.gradient_cache()->count(), 1u);  // the unequal one is still used
}

TEST_F(Gradients, NoMemoryForARampPaintsTheFillsColour) {
  // Made without preparing, because the record itself needs memory: the allocator may refuse only
  // once the fill exists.
  RasterFill* f =
      kit_.Gradient(kGradientLinear, 0, {{0, Rgba(1, 2, 3)}}, GradientInverse(0, 0, 10), 0, false, 1, false);
  ASSERT_NE(f, nullptr);
  env_.allocator.refuse = true;
  f->Prepare();
  env_.allocator.refuse = false;
  EXPECT_EQ(f->prepared, 0);
  EXPECT_EQ(f->painter, PainterSlot::kFillColor);
  EXPECT_EQ(f->blend_sampler, SamplerSlot::kSolidOver);
  EXPECT_EQ(ctx_.gradient_cache()->count(), 0u);
  // A later preparation with memory succeeds.
  f->Prepare();
  EXPECT_EQ(f->prepared, 1);
  EXPECT_EQ(f->painter, PainterSlot::kGradient);
}

// Under a translucent fill the gradient's samples replace the compositing
// buffer: without a ramp they must still be its own colour, not whatever the
// buffer held.
TEST_F(Gradients, WithoutARampItsSamplesAreTheFillsColour) {
  RasterFill* f =
      kit_.Gradient(kGradientLinear, 0, {{0, Rgba(1, 2, 3)}}, GradientInverse(0, 0, 10), 0, false, 1, false);
  ASSERT_NE(f, nullptr);
  // Blue differs from the stop colour, from the kit's default black and from the filler in Span,
  // so a match can come only from the fill's own colour.
  f->color = Color(0, 0, 255);
  env_.allocator.refuse = true;
  f->Prepare();
  env_.allocator.refuse = false;
  ASSERT_EQ(f->prepared, 0);
  for (const RasterColor& c : Span(f, 5)) EXPECT_TRUE(SameColor(c, Color(0, 0, 255)));

  // Order 2 puts the translucent red above the gradient, so the gradient's samples pass through
  // the compositing buffer.
  RasterFill* red = kit_.Solid(255, 0, 0, 128, 2);
  rastertest::Scene scene(&ctx_);
  ctx_.Reset();
  ctx_.MarkDestinationValid();
  ctx_.AddEdges(scene.Rect(0, 0, 8, 2, f), f, nullptr);
  ctx_.AddEdges(scene.Rect(0, 0, 8, 2, red), red, nullptr);
  ctx_.PaintRows();
  const uint16_t want = PackColor565(ColorOver(red->color, Color(0, 0, 255)));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(surface_.At(x, y), want) << x << "," << y;
}

TEST_F(Gradients, CacheKeyIsTypeCountAndStops) {
  GradientRampCache* cache = ctx_.gradient_cache();
  GradientFillRecord a = {};
  a.fill_type = kGradientRadial;
  a.gradient = Record({{0, Rgba(1, 2, 3)}, {128, Rgba(9, 9, 9)}, {255, Rgba(4, 5, 6)}});
  GradientFillRecord b = a;
  // Spread, focal ratio and matrix now differ, yet the two records must still count as the same
  // key.
  b.flags = kSpreadReflect;
  b.focal_ratio = 77;
  FillPlaceTestAccess::SetInverse(&b.place, GradientInverse(3, 3, 3));
  const uintptr_t ka = reinterpret_cast<uintptr_t>(&a), kb = reinterpret_cast<uintptr_t>(&b);
  EXPECT_TRUE(cache->Equal(ka, kb));
  uint32_t ha, hb;
  ASSERT_TRUE(cache->Hash(ka, 15, &ha));
  ASSERT_TRUE(cache->Hash(kb, 15, &hb));
  EXPECT_EQ(ha, hb);
  // ((count + type * 32) | ((last ^ first) & 0x3FFFFFFF)) % buckets
  const uint32_t ends = (Rgba(4, 5, 6) ^ Rgba(1, 2, 3)) & 0x3FFFFFFF;
  // Worked out: 3 + 0x12 * 32 = 0x243, the end colours differ by 0x50705, and the two combined
  // give 0x50747 = 329543, which lands in bucket 8 of 15.
  EXPECT_EQ(ha, ((3u + 0x12u * 32) | ends) % 15);
  // The hash covers only the count, the type and the end colours, so a change in the middle stop
  // lands in the same bucket and only Equal can tell the records apart.
  b.gradient.ratios[1] = 129;
  EXPECT_FALSE(cache->Equal(ka, kb));
  b = a;
  b.gradient.colors[1] = Rgba(9, 9, 8);
  EXPECT_FALSE(cache->Equal(ka, kb));
  b = a;
  b.fill_type = kGradientFocal;
  EXPECT_FALSE(cache->Equal(ka, kb));
}

TEST_F(Gradients, GradientOverColorsComposites) {
  RasterFill* f = kit_.Gradient(kGradientLinear, 0, {{0, Rgba(255, 0, 0, 128)}}, GradientInverse(0, 0, 10),
                                0, true);
  ASSERT_EQ(f->blend_sampler, SamplerSlot::kGradientOver);
  std::vector<RasterColor> colors(4, Color(0, 0, 255));
  // Composites in place: the array holds the colours beneath and receives the result. A single
  // stop makes the ramp uniform, so the position does not matter.
  GradientOverColors(f, 0, 4, colors.data());
  // (128, 0, 0, 128) over opaque blue: blue * 128 >> 8.
  for (const RasterColor& c : colors) EXPECT_TRUE(SameColor(c, Color(128, 0, 127, 255)));
}

}  // namespace
