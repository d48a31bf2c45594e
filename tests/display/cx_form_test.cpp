/*
 * Exercises colour transforms, where each channel is scaled by a multiplier in 256ths and then
 * shifted by an offset, and the lookup tables built from them. The first tests work on a transform
 * directly: its flags, its clamping, its concatenation and its use on colours, RGBA words and
 * gradients. The later ones build a table from a transform plus a hint whether the source has
 * transparency, check the mode that gives, and compare the samples it returns with hand-worked
 * premultiplied values.
 */
#include "player/display/cx_form.h"

#include <gtest/gtest.h>

namespace {

// Arguments run alpha, red, green, blue, each as multiplier then offset. The flags are derived
// from the fields, so UpdateFlags has to come after the last assignment; tests read them straight
// from the result.
CxForm Make(int16_t am, int16_t ao, int16_t rm, int16_t ro, int16_t gm, int16_t go, int16_t bm,
            int16_t bo) {
  CxForm cx;
  cx.alpha_multiplier = am;
  cx.alpha_offset = ao;
  cx.red_multiplier = rm;
  cx.red_offset = ro;
  cx.green_multiplier = gm;
  cx.green_offset = go;
  cx.blue_multiplier = bm;
  cx.blue_offset = bo;
  cx.UpdateFlags();
  return cx;
}

TEST(CxForm, IdentityAndFlags) {
  CxForm cx;
  cx.SetIdentity();
  EXPECT_EQ(cx.flags, 0u);
  EXPECT_TRUE(cx.Equals(Make(256, 0, 256, 0, 256, 0, 256, 0)));
  EXPECT_EQ(Make(256, 0, 255, 0, 256, 0, 256, 0).flags, CxForm::kHasMultipliers);
  EXPECT_EQ(Make(256, 0, 256, 0, 256, -1, 256, 0).flags, CxForm::kHasOffsets);
  EXPECT_FALSE(cx.Equals(Make(256, 1, 256, 0, 256, 0, 256, 0)));

  // The identity leaves colours, gradients and RGBA words alone.
  RasterColor c = {300, 2, 3, 4};
  // A blue of 300 would come back as 255 from the clamping path, so its survival shows that the
  // identity skips the arithmetic. The stop count of 20 below works the same way: a real transform
  // cuts it to 16.
  cx.ApplyToColors(&c, 1);
  EXPECT_EQ(c.blue, 300);
  EXPECT_EQ(cx.ApplyToRGBA(0x80402010u), 0x80402010u);
  GradientRecord g = {};
  g.stop_count = 20;
  cx.ApplyToGradient(&g);
  EXPECT_EQ(g.stop_count, 20);
}

TEST(CxForm, ChannelsClampOverTheWholeIntermediateRange) {
  // The wanted value is (value * mul >> 8) + add, clamped to 0..255 only at the end: 100 * -256 >>
  // 8 is -100, and adding 300 gives 200, where an earlier clamp would give 300 and then 255.
  struct Case { const char* name; int value, mul, add, want; } cases[] = {
      {"255 x 512 clamps high", 255, 512, 0, 255},
      {"offset -300 clamps low", 200, 256, -300, 0},
      {"half", 200, 128, 0, 100},
      {"negative multiplier", 100, -256, 0, 0},
      {"negative multiplier with offset", 100, -256, 300, 200},
      {"large offset", 0, 256, 32767, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransformChannel(c.value, c.mul, c.add), static_cast<uint32_t>(c.want));
    // The case goes into red, which is the third member of RasterColor and the low byte of an RGBA
    // word, hence the mask with 0xFF below.
    CxForm cx = Make(256, 0, static_cast<int16_t>(c.mul), static_cast<int16_t>(c.add), 256, 0, 256, 0);
    RasterColor col = {0, 0, static_cast<uint16_t>(c.value), 255};
    cx.ApplyToColors(&col, 1);
    EXPECT_EQ(col.red, c.want);
    EXPECT_EQ(cx.ApplyToRGBA(static_cast<uint32_t>(c.value)) & 0xFF, static_cast<uint32_t>(c.want));
  }
}

TEST(CxForm, ConcatAppliesTheOtherFirst) {
  CxForm a = Make(128, 10, 256, 0, 256, 0, 256, 0);
  CxForm self = a;
  self.Concat(a);
  EXPECT_EQ(self.alpha_multiplier, 64);
  // The other transform's offset is scaled by this multiplier before this offset is added: 10 *
  // 128 >> 8 is 5, so the sum is 15.
  EXPECT_EQ(self.alpha_offset, 10 + (10 * 128 >> 8));
  EXPECT_EQ(self.red_multiplier, 256);

  // Applying the concatenation equals applying b, then a.
  CxForm b = Make(256, 0, 200, -20, 300, 5, 100, 50);
  CxForm ab = a;
  ab.Concat(b);
  for (int v = 0; v < 256; v += 15) {
    SCOPED_TRACE(v);
    const uint32_t via_b = TransformChannel(v, b.alpha_multiplier, b.alpha_offset);
    const uint32_t twice = TransformChannel(static_cast<int32_t>(via_b), a.alpha_multiplier, a.alpha_offset);
    const uint32_t once = TransformChannel(v, ab.alpha_multiplier, ab.alpha_offset);
    // Both values are unsigned, so the smaller is taken from the larger to keep the difference
    // from wrapping. One step of slack allows for the extra rounding of two passes.
    EXPECT_LE(twice > once ? twice - once : once - twice, 1u);
  }

  CxForm id;
  id.SetIdentity();
  CxForm c = id;
  c.Concat(b);
  EXPECT_TRUE(c.Equals(b));
  c = b;
  c.Concat(id);
  EXPECT_TRUE(c.Equals(b));
  // Results wrap as 16-bit fields.
  CxForm big = Make(256, 0, 32767, 0, 256, 0, 256, 0);
  CxForm sq = big;
  sq.Concat(big);
  // 32767 * 32767 >> 8 is 4194048, whose low 16 bits read as -256.
  EXPECT_EQ(sq.red_multiplier, static_cast<int16_t>((32767 * 32767) >> 8));
}

TEST(CxForm, GradientStopsAreTransformedAndCutTo16) {
  // An offset of -255 takes full red to 0 and leaves the opaque alpha byte alone, so 0xFF0000FF
  // becomes 0xFF000000.
  CxForm cx = Make(256, 0, 256, -255, 256, 0, 256, 0);
  GradientRecord g = {};
  g.stop_count = 20;
  for (int i = 0; i < kMaxGradientStops; ++i) g.colors[i] = 0xFF0000FFu;  // opaque red
  cx.ApplyToGradient(&g);
  EXPECT_EQ(g.stop_count, 16);
  for (int i = 0; i < kMaxGradientStops; ++i) EXPECT_EQ(g.colors[i], 0xFF000000u);
  GradientRecord empty = {};
  cx.ApplyToGradient(&empty);
  EXPECT_EQ(empty.stop_count, 0);
}

TEST(ChannelTable, EntriesFollowTheFormula) {
  uint8_t t[256];
  BuildChannelTable(128, -10, t);
  for (int i = 0; i < 256; ++i) {
    // The offset is raised to 256ths and added before the shift. Entry 22 is (-2560 + 2816) >> 8 =
    // 1, and entries below 20 go negative and clamp to 0.
    int want = (-10 * 256 + i * 128) >> 8;
    want = want < 0 ? 0 : (want > 255 ? 255 : want);
    EXPECT_EQ(t[i], want) << i;
  }
}

TEST(ColorTable, ModeChoice) {
  // An opaque source stays opaque when the alpha multiplier is at least 256 and the offset is not
  // negative. A lone alpha multiplier needs only scaling, while an alpha offset that can leave a
  // sample translucent needs the full alpha path.
  struct Case { const char* name; CxForm cx; bool transparent; uint8_t mode; } cases[] = {
      {"alpha up, opaque", Make(300, 0, 200, 0, 256, 0, 256, 0), false, ColorTable::kOpaque},
      {"alpha up, transparent", Make(300, 0, 200, 0, 256, 0, 256, 0), true, ColorTable::kAlpha},
      {"alpha up, negative offset", Make(300, -5, 256, 0, 256, 0, 256, 0), false, ColorTable::kAlpha},
      {"alpha offset", Make(200, 10, 256, 0, 256, 0, 256, 0), false, ColorTable::kAlpha},
      {"alpha up, positive offset, opaque", Make(256, 10, 256, 0, 256, 0, 256, 0), false,
       ColorTable::kOpaque},
      {"alpha factor only", Make(128, 0, 256, 0, 256, 0, 256, 0), false, ColorTable::kScaleOnly},
      {"colour and alpha factor, opaque", Make(128, 0, 256, 9, 256, 0, 256, 0), false,
       ColorTable::kOpaqueScaled},
      {"colour and alpha factor, transparent", Make(128, 0, 256, 9, 256, 0, 256, 0), true,
       ColorTable::kAlpha},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorTable table;
    table.Build(c.cx, c.transparent);
    EXPECT_EQ(table.mode, c.mode);
  }
}

TEST(ColorTable, HalfTransparentPixelUnderHalfAlphaStaysPremultiplied) {
  ColorTable table;
  table.Build(Make(128, 0, 256, 0, 256, 0, 256, 0), true);
  ASSERT_EQ(table.mode, ColorTable::kScaleOnly);
  RasterColor px[3] = {{64, 64, 64, 128}, {64, 64, 64, 128}, {64, 64, 64, 128}};
  // Apply returns its result and leaves px[0] as it was; otherwise ApplyArray would halve that
  // alpha a second time, to 32.
  EXPECT_EQ(table.Apply(px[0]).alpha, 64);
  table.ApplyArray(px, 3);
  for (const RasterColor& c : px) {
    EXPECT_EQ(c.alpha, 64);
    EXPECT_EQ(c.red, 32);
    EXPECT_EQ(c.blue, 32);
  }
}

TEST(ColorTable, TransparentSampleStaysTransparentUnderPositiveAlphaOffset) {
  ColorTable table;
  table.Build(Make(256, 100, 256, 0, 256, 0, 256, 0), true);
  ASSERT_EQ(table.mode, ColorTable::kAlpha);
  // The plain formula would give 100 here; entry 0 is held at 0 so that empty areas don't become
  // visible.
  EXPECT_EQ(table.alpha[0], 0);
  const RasterColor out = table.Apply(RasterColor{0, 0, 0, 0});
  EXPECT_EQ(out.alpha, 0);
  EXPECT_EQ(out.red, 0);
  // A visible sample gains the offset and is premultiplied again.
  const RasterColor half = table.Apply(RasterColor{0, 0, 100, 100});
  EXPECT_EQ(half.alpha, 200);
  // Un-premultiplied through floor(65280 / 100) = 652: 100 * 652 >> 8 = 254.
  EXPECT_EQ(half.red, (201 * 254) >> 8);
}

TEST(ColorTable, ModesOpaqueAndScaled) {
  ColorTable opaque;
  opaque.Build(Make(300, 0, 128, 0, 256, 0, 256, 0), false);
  const RasterColor o = opaque.Apply(RasterColor{10, 20, 200, 255});
  EXPECT_EQ(o.red, 100);
  EXPECT_EQ(o.green, 20);
  EXPECT_EQ(o.alpha, 255);

  ColorTable scaled;
  scaled.Build(Make(128, 0, 256, 20, 256, 0, 256, 0), false);
  ASSERT_EQ(scaled.mode, ColorTable::kOpaqueScaled);
  const RasterColor s = scaled.Apply(RasterColor{10, 20, 200, 255});
  // Colour goes first, 200 + 20 = 220, and is then scaled by the alpha multiplier to 110, which
  // keeps it premultiplied under the alpha of 127.
  EXPECT_EQ(s.red, (220 * 128) >> 8);
  EXPECT_EQ(s.alpha, (255 * 128) >> 8);

  // A negative alpha multiplier hides the sample instead of wrapping to opaque.
  ColorTable hidden;
  // For an opaque sample 255 * -1 >> 8 is -1, which would read as 255 in a byte.
  hidden.Build(Make(-1, 0, 256, 20, 256, 0, 256, 0), false);
  EXPECT_EQ(hidden.Apply(RasterColor{10, 20, 200, 255}).alpha, 0);
}

TEST(ColorTable, ChannelsAboveTheirAlphaStayInsideTheTables) {
  ColorTable table;
  table.Build(Make(256, 1, 256, 0, 256, 0, 256, 0), true);
  // Un-premultiplying 255 over alpha 1 gives 255 * 65280 >> 8 = 65025, far past a 256-entry table,
  // so the index has to be limited before the lookup.
  const RasterColor out = table.Apply(RasterColor{255, 255, 255, 1});
  EXPECT_LE(out.red, out.alpha);
}

}  // namespace
