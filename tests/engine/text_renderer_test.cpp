// The text renderer over movies played by the engine driver: fonts of
// DefineFont2 and DefineFont3 found by name, mapped, measured and drawn
// into the player's raster context; device font names resolved in a font
// movie the host hands over; device mode through the test host's fake
// device-font table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/level_list.h"
#include "player/core/movies/movie.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/host_text.h"
#include "player/script/engine_context.h"
#include "player/text/char_format.h"
#include "player/text/device_text_renderer.h"
#include "player/text/font_tables.h"
#include "tests/engine/text_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::Bytes;
using swftest::FontDefinition;
using texttest::BoundRenderer;
using texttest::Cells;
using texttest::FontMovie;
using texttest::kNoMapping;
using texttest::kRed;
using texttest::kRedText;
using texttest::kWhite;
using texttest::TestFont;

// Plays small font movies through the engine driver and checks how their glyphs are found,
// measured and drawn. A test loads a movie, steps it and binds a renderer to its level-0 movie,
// which therefore has to be loaded first. Drawn outlines gather in the bound renderer's edge and
// fill lists and reach the pixels only when they are painted; device-mode runs go to the surface
// or the test host at once, and their tests read the host's records instead. The creation flags
// decide which of these ways a field takes, and the white initial pixel makes untouched places
// recognisable.
DriverOptions WithFlags(uint32_t flags) {
  DriverOptions o;
  o.creation_flags = flags;
  o.initial_pixel = kWhite;
  return o;
}

TEST(TextRenderer, DefineFont2AndDefineFont3DrawA48PixelH) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  // Both fonts hold the same shapes, the second in units 20 times finer, so one set of pixel
  // checks serves for both.
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false), TestFont("Blocky3", true)})));
  driver.Step();
  for (const char* name : {"Blocky", "Blocky3"}) {
    SCOPED_TRACE(name);
    BoundRenderer bound(&driver, true, 8);
    // A negative size is a height in twips: 960 / 20 = 48 pixels.
    auto format = bound.Format(name, -960, kRedText, 8);  // 48 pixels
    // Origin (20, 60) pixels: stems at x 24..34 and 53..62, bar at y 39..43.
    bound.Draw(format.get(), 400, 1200, u"H");
    // The edge count separates a glyph that was never built from one that was built but painted in
    // the wrong place.
    ASSERT_GT(bound.EdgeCount(), 0);
    ASSERT_TRUE(bound.Paint());
    EXPECT_EQ(driver.Pixel(28, 40), kRed) << "left stem";
    EXPECT_EQ(driver.Pixel(58, 40), kRed) << "right stem";
    EXPECT_EQ(driver.Pixel(43, 41), kRed) << "bar";
    // The bar covers rows 39 to 43, so rows 30 and 50 between the stems show that the H is not
    // filled as one solid block.
    EXPECT_EQ(driver.Pixel(43, 30), kWhite) << "gap above the bar";
    EXPECT_EQ(driver.Pixel(43, 50), kWhite) << "gap below the bar";
    EXPECT_EQ(driver.Pixel(28, 18), kWhite) << "above the glyph";
    EXPECT_EQ(driver.Pixel(28, 62), kWhite) << "below the baseline";
    EXPECT_TRUE(driver.host().errors.empty());
    // Clean the picture for the next font.
    bound.FreeLists();
    // Painting goes over whatever the surface shows. Without a full redraw the second font would
    // find the red pixels of the first and pass without drawing anything.
    driver.display_list()->InvalidateAll();
    driver.Step();
  }
}

TEST(TextRenderer, MetricsLookupAndSnapping) {
  EngineDriver driver(WithFlags(kNoMapping));
  FontDefinition small = TestFont("Small", false);
  small.small_text = true;
  FontDefinition layoutless = TestFont("Bare", false);
  layoutless.has_layout = false;
  FontDefinition narrow = TestFont("Narrow", false);
  narrow.wide_codes = false;
  // The five fonts differ in one property each, so a lookup or width that deviates points to that
  // property.
  ASSERT_TRUE(driver.Load(FontMovie(
      7, {TestFont("Blocky", false), TestFont("Blocky3", true), small, layoutless, narrow})));
  driver.Step();
  BoundRenderer bound(&driver, true, 7);
  TextRenderer& r = bound.renderer;
  // A null surface is enough for measuring and looking up; no drawing happens before the matching
  // EndDraw.
  r.BeginDraw(nullptr);
  ASSERT_EQ(r.mode(), TextRenderer::kModeOutlines);
  const std::vector<uint8_t> h = Cells(u"H");
  int32_t unselected = -1;
  // The width starts at -1 to show that measuring without a format writes a zero and does not
  // merely leave the variable alone.
  r.MeasureText(h.data(), 1, &unselected);
  EXPECT_EQ(unselected, 0) << "no format selected yet";
  EXPECT_TRUE(driver.host().errors.empty());

  struct Metric {
    const char* font;
    int32_t ascent, descent;
  };
  // At 240 twips to the em, 1024 units of ascent give 240 and 256 of descent give 60. The finer
  // font divides by its own larger em and must arrive at the same numbers.
  for (const Metric& m : {Metric{"Blocky", 240, 60}, Metric{"Blocky3", 240, 60}}) {
    SCOPED_TRACE(m.font);
    auto f = bound.Format(m.font, -240, kRedText, 7);
    f->EnsureMetrics(&r, bound.Field());
    EXPECT_EQ(f->ascent, m.ascent);
    EXPECT_EQ(f->descent, m.descent);
    // The line metric is half the line: (240 + 60) >> 1 = 150.
    EXPECT_EQ(f->line_metric, (m.ascent + m.descent) >> 1);
    EXPECT_NE(f->style_flags & kStyleMetricsCached, 0u);
    // Setting an unchanged size must not drop the cached metrics.
    f->SetSize(-240);
    EXPECT_EQ(f->ascent, m.ascent) << "the same size keeps the metrics";
  }

  // Each lookup uses a fresh format, so a glyph source cached by an earlier name cannot answer for
  // a later one.
  auto lookup = [&](const char* font, uint16_t code) {
    auto f = bound.Format(font, -240, kRedText, 7);
    return r.LookupGlyph(f.get(), code);
  };
  // Glyph indexes follow the order in the font: B is 0, H is 1 and X is 2. Since 0 is a real
  // glyph, a miss needs the separate value kNoGlyph.
  EXPECT_EQ(lookup("Blocky", 'H'), 1);
  EXPECT_EQ(lookup("blocky", 'X'), 2) << "names in any case";
  EXPECT_EQ(lookup("Narrow", 'Q'), kNoGlyph);
  EXPECT_EQ(lookup("Bare", 'H'), kNoGlyph) << "no has-layout flag: no glyph source";
  EXPECT_EQ(lookup("Nowhere", 'H'), kNoGlyph);

  // With the small-text flag in SWF 7, advances round up to whole pixels.
  const std::vector<uint8_t> x = Cells(u"XX");
  for (const char* font : {"Blocky", "Small"}) {
    auto f = bound.Format(font, -240, kRedText, 7);
    f->Select(&r, 7);
    int32_t width = 0;
    r.MeasureText(x.data(), 2, &width);
    // X advances 517 * 240 / 1024, about 121 twips, so two make 242. Rounded up to whole pixels
    // each takes 7 * 20 = 140, and two make 280.
    EXPECT_EQ(width, std::string(font) == "Small" ? 280 : 242) << font;
  }
  EXPECT_TRUE(driver.host().errors.empty());

  // A format without a name takes the device font (none here): no glyph,
  // and no report of corrupt data.
  auto nameless = bound.Format("", -240, kRedText, 7);
  EXPECT_EQ(r.LookupGlyph(nameless.get(), 'H'), kNoGlyph);
  EXPECT_TRUE(driver.system_host().errors.empty());
  r.EndDraw();
}

TEST(TextRenderer, SnappedOriginsMoveToWholePixels) {
  EngineDriver driver(WithFlags(kNoMapping));
  FontDefinition small = TestFont("Small", false);
  small.small_text = true;
  ASSERT_TRUE(driver.Load(FontMovie(7, {small})));
  driver.Step();
  // Each pair is the origin given and the origin expected. With 20 units to a pixel, 29 lies
  // nearer to 20, while 30 is exactly halfway and goes up to 40.
  for (auto c : {std::pair<int32_t, int32_t>{29, 20}, {30, 40}, {0, 0}}) {
    SCOPED_TRACE(c.first);
    BoundRenderer bound(&driver, true, 7);
    bound.matrix.SetIdentity();  // twips are device units here
    // A size of 1024 under the identity matrix makes one font unit one device unit, so no scaling
    // blurs the result.
    auto f = bound.Format("Small", -1024, kRedText, 7);
    bound.Draw(f.get(), c.first, 2000, u"B");
    // The outline of "B" begins at x 0 of the glyph, so the leftmost edge is the snapped origin
    // itself.
    EXPECT_EQ(bound.LeftmostEdge(), c.second);
  }
}

TEST(TextRenderer, ColourFillsArePremultipliedAndShared) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  driver.Step();
  BoundRenderer bound(&driver, true, 8);
  TextRenderer& r = bound.renderer;
  // The colour is in 0xAABBGGRR order: alpha 0x80 and red 0xFF. Premultiplied, the red becomes
  // 128, equal to the alpha.
  RasterFill* half = r.GetColourFill(0x800000FF, &bound.glyph_fills);  // red at alpha 128
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->color.red, 128);
  EXPECT_EQ(half->color.green, 0);
  EXPECT_EQ(half->color.alpha, 128);
  EXPECT_EQ(half->transparent, 1);
  EXPECT_EQ(r.GetColourFill(0x800000FF, &bound.glyph_fills), half) << "reused";
  RasterFill* opaque = r.GetColourFill(kRedText, &bound.glyph_fills);
  ASSERT_NE(opaque, half);
  EXPECT_EQ(opaque->color.red, 255);
  EXPECT_EQ(opaque->transparent, 0);
  // The low 16 bits of the order count up with each new fill, although the list itself holds the
  // newest first.
  EXPECT_EQ(opaque->order & 0xFFFF, (half->order & 0xFFFF) + 1);
  EXPECT_EQ(bound.glyph_fills, opaque) << "new fills go in front";

  // Two runs of one colour draw with one fill.
  auto f = bound.Format("Blocky", -240, 0x800000FF, 8);
  bound.Draw(f.get(), 0, 400, u"HB");
  bound.Draw(f.get(), 0, 800, u"BH");
  int fills = 0;
  for (RasterFill* x = bound.glyph_fills; x; x = x->next_in_shape) ++fills;
  // The runs use the half-transparent red requested earlier, so they find that fill again and the
  // list keeps just that one and the opaque one.
  EXPECT_EQ(fills, 2);
}

TEST(TextRenderer, ModeFollowsTheDeviceNameMapping) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool outlines;
    uint8_t mode;
  };
  const Case cases[] = {
      {"port flags, device field", kPortCreationFlags, false, TextRenderer::kModeOutlines},
      {"port flags, outline field", kPortCreationFlags, true, TextRenderer::kModeOutlines},
      {"no mapping, device field", kNoMapping, false, TextRenderer::kModeDevice},
      {"no mapping, outline field", kNoMapping, true, TextRenderer::kModeOutlines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDriver driver(WithFlags(c.flags));
    ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
    BoundRenderer bound(&driver, c.outlines, 8);
    // Drawing levels nest. Only the EndDraw that closes the outermost BeginDraw returns true and
    // resets the mode.
    bound.renderer.BeginDraw(nullptr);
    bound.renderer.BeginDraw(nullptr);
    // With the port's flags a device field also draws outlines, because its font names are mapped
    // to vector fonts. Device mode needs both a device field and no mapping.
    EXPECT_EQ(bound.renderer.mode(), c.mode);
    EXPECT_FALSE(bound.renderer.EndDraw()) << "the inner level";
    EXPECT_TRUE(bound.renderer.EndDraw());
    EXPECT_EQ(bound.renderer.mode(), TextRenderer::kModeNone);
  }
}

TEST(TextRenderer, AnOffsetBeyondTheFontEndsTheRunWithOneReport) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  FontDefinition bad = TestFont("Broken", false);
  // The entry is the glyph index, so only the offset of "H" is damaged and "B" and "X" stay
  // readable.
  bad.patch_offset_entry = 1;  // the "H"
  bad.patch_offset_value = 0xF000;
  ASSERT_TRUE(driver.Load(FontMovie(8, {bad})));
  driver.Step();
  // A run of the intact "B" alone gives the edge count of one block to compare against. It also
  // shows that the font reports nothing until the damaged entry is used.
  BoundRenderer only_b(&driver, true, 8);
  auto g = only_b.Format("Broken", -240, kRedText, 8);
  only_b.Draw(g.get(), 0, 400, u"B");
  ASSERT_GT(only_b.EdgeCount(), 0);
  EXPECT_TRUE(driver.system_host().errors.empty());
  BoundRenderer bound(&driver, true, 8);
  auto f = bound.Format("Broken", -240, kRedText, 8);
  bound.Draw(f.get(), 0, 400, u"BHHB");
  // The run holds two damaged glyphs but stops at the first, hence a single report. The last "B"
  // would double the edge count if drawing went on.
  EXPECT_EQ(driver.system_host().errors, (std::vector<int32_t>{3}));
  EXPECT_EQ(bound.EdgeCount(), only_b.EdgeCount()) << "the first B, nothing after the bad entry";
}

// Each byte of the font's tables and outlines set to 0xFF in turn: the
// renderer measures and draws without reading outside the font (the
// sanitizer build checks), and at most reports corrupt data.
TEST(TextRenderer, DamagedFontsAreReadInsideTheirData) {
  const Bytes clean = FontMovie(8, {TestFont("Blocky", false)});
  const std::string name = "Blocky";
  const auto at = std::search(clean.begin(), clean.end(), name.begin(), name.end());
  ASSERT_NE(at, clean.end());
  // In DefineFont2 the two bytes after the name hold the glyph count, so the damage starts at the
  // offset table behind them.
  const size_t first = static_cast<size_t>(at - clean.begin()) + name.size() + 2;
  // Every third byte is tried, each in a fresh copy with its own driver, and the last four bytes
  // of the movie stay as they are.
  for (size_t i = first; i + 4 < clean.size(); i += 3) {
    SCOPED_TRACE(i);
    Bytes damaged = clean;
    damaged[i] = 0xFF;
    EngineDriver driver(WithFlags(kPortCreationFlags));
    // A movie the player refuses to load is an acceptable outcome, and there is nothing to draw
    // from it.
    if (!driver.Load(damaged)) continue;
    driver.Step();
    BoundRenderer bound(&driver, true, 8);
    auto f = bound.Format("Blocky", -240, kRedText, 8);
    bound.Draw(f.get(), 0, 400, u"HBXH");
    const std::vector<uint8_t> cells = Cells(u"HBXH");
    // Measuring takes its own pass after the drawing, because a damaged advance can matter there
    // even if the outline was never reached.
    bound.renderer.BeginDraw(nullptr);
    f->Select(&bound.renderer, 8);
    int32_t width = 0;
    bound.renderer.MeasureText(cells.data(), 4, &width);
    bound.renderer.EndDraw();
    // Code 3 is the one report accepted; an empty list is fine as well.
    for (int32_t code : driver.system_host().errors) EXPECT_EQ(code, 3);
  }
}

TEST(TextRenderer, ANameOnlyInAnotherLoadedMovieIsFoundThere) {
  EngineDriver driver(WithFlags(kNoMapping));
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  // A second movie with its own font, moved into the level list.
  const Bytes other = FontMovie(7, {TestFont("Elsewhere", true)});
  CorePlayer* player = driver.player();
  ASSERT_TRUE(player->AddFontMovie(other.data(), static_cast<int32_t>(other.size())));
  LevelList& levels = player->movies().level_list();
  // The new movie is the head of the font movie list. It is unlinked there before being linked in
  // behind level 0, because next_movie serves both lists and a movie can be in only one.
  Movie* level1 = levels.font_movies();
  levels.set_font_movies(level1->next_movie);
  level1->next_movie = levels.level_zero()->next_movie;
  levels.level_zero()->next_movie = level1;

  BoundRenderer bound(&driver, true, 8);
  auto f = bound.Format("Elsewhere", -240, kRedText, 8);
  int32_t offset = 0;
  // The search starts from the level-0 movie, which has no font of this name, and has to go on to
  // the movie behind it.
  CharacterEntry* font = bound.renderer.FindGlyphSource(f.get(), &offset);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->owner, level1);
  EXPECT_EQ(f->glyph_source, font) << "cached in the format";
  EXPECT_EQ(bound.renderer.LookupGlyph(f.get(), 'H'), 1);

  // The moves are undone in reverse, so the driver shuts down with its lists as it built them.
  levels.level_zero()->next_movie = level1->next_movie;
  level1->next_movie = levels.font_movies();
  levels.set_font_movies(level1);
}

// The port's way: flag 0x800000, a font movie and the device font names
// handed over before the root movie starts.
TEST(TextRenderer, DeviceNamesResolveInTheHandedOverFontMovie) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  const Bytes fonts = FontMovie(7, {TestFont("Vera Sans", false), TestFont("Vera Mono", true)});
  const EI_FontFunctions* entry = driver.entry_points()->font;
  // The fonts are handed over after loading but before the first step, so they are in place when
  // the root movie starts.
  ASSERT_EQ(1, entry->SetVectorFontData(driver.handle(), fonts.data(),
                                        static_cast<uint32_t>(fonts.size())));
  // The port's host speaks UTF-16.
  const std::u16string sans = u"Vera Sans";
  const std::u16string mono = u"Vera Mono";
  // The length counts UTF-16 units without the terminator; both names have nine.
  const EI_Text sans_text{sans.c_str(), kTextUTF16, 9};
  const EI_Text mono_text{mono.c_str(), kTextUTF16, 9};
  // The names go in as sans, serif and typewriter. The null leaves serif without a font, which is
  // why "_serif" comes back unchanged below.
  entry->SetDeviceFontNames(driver.handle(), &sans_text, nullptr, &mono_text);
  driver.Step();

  BoundRenderer bound(&driver, false, 8);
  DeviceTextRenderer& r = bound.renderer;
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"_sans", "Vera Sans"},
      {"_SANS", "Vera Sans"},
      {"_serif", "_serif"},  // no serif configured
      {"_typewriter", "Vera Mono"},
      {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", "Vera Sans"},
      {"\x5F\x93\x99\x95\x9D", "Vera Mono"},
      {"\x5F\x96\xBE\x92\xA9", "\x5F\x96\xBE\x92\xA9"},
      {"Blocky", "Blocky"},
  };
  // A name without a mapping is returned as it came, so an ordinary font name passes through
  // untouched.
  for (const Case& c : cases) EXPECT_STREQ(r.MapDeviceFontName(c.in), c.out) << c.in;

  // A device field names "_sans": it draws from the font movie even though
  // the root movie has fonts, with whole-pixel advances.
  auto f = bound.Format("_sans", -960, kRedText, 8);
  int32_t offset = 0;
  CharacterEntry* font = r.FindGlyphSource(f.get(), &offset);
  ASSERT_NE(font, nullptr);
  // The font has to come from the handed-over movie, not from the root movie with its own font
  // "Blocky".
  EXPECT_EQ(font->owner, driver.player()->movies().level_list().font_movies());
  bound.Draw(f.get(), 400, 1200, u"H");
  // Drawing closed its own level, so the renderer is back in no mode at all.
  EXPECT_EQ(r.mode(), TextRenderer::kModeNone);
  ASSERT_GT(bound.EdgeCount(), 0);
  ASSERT_TRUE(bound.Paint());
  // Size and origin are those of the 48-pixel H test, so the same pixels lie in the left stem and
  // in the gap above the bar.
  EXPECT_EQ(driver.Pixel(28, 40), kRed);
  EXPECT_EQ(driver.Pixel(43, 30), kWhite);
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(TextRenderer, BoxesRectanglesAndLinesDrawThroughTheRasterizer) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  driver.Step();
  BoundRenderer bound(&driver, true, 8);
  // The offset is in pixels, since the matrix turns twips into pixels before adding it.
  bound.matrix.tx = 10;  // the field stands at (10, 10) pixels
  bound.matrix.ty = 10;
  TextRenderer& r = bound.renderer;
  r.BeginDraw(driver.display_list()->surface());
  // A 100 x 50 pixel box, green inside a black border; a red highlight and
  // a red underline.
  r.DrawBox(0, 0, 2000, 1000, 0xFF000000, 0xFF00FF00, true, true);
  // It starts at 200 / 20 + 10 = 20 pixels in both directions, so pixel (25, 25) lies inside.
  r.FillRect(200, 200, 400, 400, kRedText);
  r.DrawLine(600, 800, 1600, 800, kRedText, false);
  r.EndDraw();
  ASSERT_NE(bound.box_edges, nullptr);
  ASSERT_TRUE(bound.Paint());
  EXPECT_EQ(driver.Pixel(60, 30), 0x07E0) << "background";
  EXPECT_EQ(driver.Pixel(25, 25), kRed) << "highlight";
  // The line is at 800 / 20 + 10 = 50 pixels, right on a pixel boundary, so the row on either side
  // of it may take the colour. The border checks allow the same.
  EXPECT_TRUE(driver.Pixel(60, 49) == kRed || driver.Pixel(60, 50) == kRed) << "underline";
  EXPECT_EQ(driver.Pixel(60, 45), 0x07E0);
  EXPECT_TRUE(driver.Pixel(60, 9) == 0 || driver.Pixel(60, 10) == 0) << "top border";
  EXPECT_TRUE(driver.Pixel(9, 30) == 0 || driver.Pixel(10, 30) == 0) << "left border";
  EXPECT_EQ(driver.Pixel(60, 70), kWhite) << "outside";
  int fills = 0;
  for (RasterFill* f = bound.box_fills; f; f = f->next_in_shape) ++fills;
  // The red of the highlight and the underline is not among the box fills; painting adds both
  // pairs of lists, so it still shows.
  EXPECT_EQ(fills, 2) << "background and border colours";
}

TEST(TextRenderer, GlyphsOutsideTheClipAreSkippedAndOriginsAlignAtFactorTwo) {
  // Level 1 gives an antialias factor of 2, so a whole pixel is two device units wide.
  DriverOptions options = WithFlags(kPortCreationFlags);
  options.antialias_level = 1;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  driver.Step();
  ASSERT_EQ(driver.display_list()->AntialiasFactor(), 2);
  auto draw = [&](const IntRect* clip, int32_t x, int* edges, int32_t* left) {
    // Each drawing has its own renderer, so its edge lists start empty and are freed when the
    // lambda returns.
    BoundRenderer bound(&driver, true, 8);
    bound.matrix.SetIdentity();  // twips are device sub-pixels here
    bound.view.clip = clip;
    // The view was already handed over on construction, so it is passed again after the clip has
    // been set.
    bound.renderer.SetField(bound.Field(), bound.view);
    auto f = bound.Format("Blocky", -1024, kRedText, 8);  // blocks 600 wide, 640 apart
    bound.Draw(f.get(), x, 2000, u"BBBBBBBBBB");
    *edges = bound.EdgeCount();
    *left = bound.LeftmostEdge();
  };
  int all = 0, clipped = 0;
  int32_t left = 0;
  draw(nullptr, 31, &all, &left);
  EXPECT_EQ(left, 31) << "no clip test, no snapping: the origin stays";
  // Blocks 2 to 4 (origins 1311, 1951, 2591) reach into it; block 1 and
  // its advance end at 1311.
  const IntRect clip{1320, 2600, 0, 4000};
  draw(&clip, 31, &clipped, &left);
  // The blocks are identical and have equal edge counts, so three of ten can be compared by
  // cross-multiplying, without a division that might round.
  EXPECT_EQ(clipped * 10, all * 3) << "three of the ten blocks";
  // With a clip the origin 31 moves to the even unit 32. The first two blocks are skipped but
  // their advances still count: 32 + 2 * 640 = 1312.
  EXPECT_EQ(left, 32 + 640 * 2) << "aligned to a whole pixel";
}

TEST(TextRenderer, OldMoviesMapDeviceFontCodesThroughTheHostsCodePage) {
  EngineDriver driver(WithFlags(kPortCreationFlags));
  ASSERT_TRUE(driver.Load(FontMovie(5, {TestFont("Blocky", false)})));
  const Bytes fonts = FontMovie(7, {TestFont("Vera Sans", false)});
  const EI_FontFunctions* entry = driver.entry_points()->font;
  ASSERT_EQ(1, entry->SetVectorFontData(driver.handle(), fonts.data(),
                                        static_cast<uint32_t>(fonts.size())));
  driver.Step();
  BoundRenderer bound(&driver, false, 5);
  auto f = bound.Format("_sans", -240, kRedText, 5);
  EXPECT_STREQ(f->font_name.c_str(), "_sans");
  bound.renderer.BeginDraw(nullptr);
  f->Select(&bound.renderer, 5);
  // The count is taken after the format was selected, so conversions made during the set-up do not
  // enter the comparison.
  const int before = driver.system_host().Count("ConvertCStringToUTF16String");
  const std::vector<uint8_t> cells = Cells(u"HBQ");
  uint16_t* glyphs = bound.renderer.MapToGlyphs(cells.data(), 3);
  ASSERT_NE(glyphs, nullptr);
  // "H" is glyph 1 and "B" glyph 0 in the handed-over font, and "Q" is not in it.
  EXPECT_EQ(glyphs[0], 1);
  EXPECT_EQ(glyphs[1], 0);
  EXPECT_EQ(glyphs[2], kNoGlyph);
  // The caller owns the returned array and frees it with operator delete.
  operator delete(glyphs);
  // The three codes are converted in one call for the whole run, not one by one.
  EXPECT_EQ(driver.system_host().Count("ConvertCStringToUTF16String"), before + 1);
  // From here on the host converts nothing. The mapping then fails as a whole with a null result,
  // instead of an array of missing glyphs.
  driver.system_host().convert_result = 0;
  driver.system_host().deliver_texts = false;
  EXPECT_EQ(bound.renderer.MapToGlyphs(cells.data(), 3), nullptr) << "no conversion, no glyphs";
  bound.renderer.EndDraw();
}

TEST(DeviceTextRenderer, WithoutFlagTwoTheHostDrawsTheRun) {
  DriverOptions options = WithFlags(kNoMapping);
  options.prepare_host = [](RecordingHost* host) { host->UseDeviceFontFunctions(); };
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  driver.Step();
  BoundRenderer bound(&driver, false, 8);
  DeviceTextRenderer& r = bound.renderer;
  PixelSurface* surface = driver.display_list()->surface();
  r.BeginDraw(surface);
  EXPECT_EQ(driver.system_host().Count("BeginDeviceText"), 1);
  auto f = bound.Format("Device", -240, kRedText, 8);
  f->EnsureMetrics(&r, bound.Field());
  // The ascent and descent are those of the host's fake device font, not those of the "Blocky"
  // font in the movie.
  EXPECT_EQ(f->ascent, 9);
  EXPECT_EQ(f->descent, 3);
  const std::vector<uint8_t> cells = Cells(u"HB");
  r.DrawGlyphRun(12, 34, surface, cells.data(), 2, kRedText, nullptr, 0);
  EXPECT_EQ(driver.system_host().drawn_texts, (std::vector<std::string>{"HB"}));
  // The position reaches the host as it was given; the field's twips-to-pixels matrix is not
  // applied to a device run.
  EXPECT_EQ(driver.system_host().drawn_positions[0], (std::pair<int32_t, int32_t>{12, 34}));
  // Boxes and lines go straight to the surface, inside the clip.
  r.SetClip(IntRect{0, 60, 0, 240});
  r.DrawBox(40, 100, 80, 120, 0xFF000000, 0xFF00FF00, true, true);
  EXPECT_EQ(driver.Pixel(50, 110), 0x07E0);
  EXPECT_EQ(driver.Pixel(50, 100), 0x0000) << "top line";
  EXPECT_EQ(driver.Pixel(40, 110), 0x0000) << "left line";
  EXPECT_EQ(driver.Pixel(70, 110), kWhite) << "right of the clip";
  EXPECT_EQ(driver.Pixel(70, 100), kWhite);
  TextRenderer::HostGlyphLayout layout{0, 100, 1, nullptr, 0, nullptr, 0};
  EXPECT_TRUE(r.MeasureHostGlyphs(cells.data(), 2, &layout));
  // Both arrays of the layout belong to the caller once measured; operator delete also accepts one
  // that stayed null.
  operator delete(layout.glyph_codes);
  operator delete(layout.line_lengths);
  EXPECT_TRUE(r.EndDraw());
  EXPECT_EQ(driver.system_host().Count("EndDeviceText"), 1);
  // The surface is held only while a drawing level is open.
  EXPECT_EQ(r.target(), nullptr);
}

TEST(DeviceTextRenderer, WithoutDeviceFontFunctionsDeviceRunsMeasureNothing) {
  DriverOptions options = WithFlags(kNoMapping);
  options.prepare_host = [](RecordingHost* host) {
    // Clearing the slots of the device font table leaves the host without any function to create,
    // measure or draw such a font.
    for (int slot = 0; slot < 13; ++slot) host->ClearSlot(kSiDeviceFont, slot);
  };
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  BoundRenderer bound(&driver, false, 8);
  DeviceTextRenderer& r = bound.renderer;
  r.BeginDraw(nullptr);
  ASSERT_EQ(r.mode(), TextRenderer::kModeDevice);
  auto f = bound.Format("Arial,Helvetica", -240, kRedText, 8);
  f->Select(&r, 8);
  EXPECT_STREQ(f->font_name_utf8.c_str(), "Arial,Helvetica") << "no font: the list stays";
  EXPECT_EQ(f->device_font, nullptr);
  const std::vector<uint8_t> cells = Cells(u"HB");
  // The starting values of -1 here and below show that zeros are written even without a font.
  int32_t width = -1;
  r.MeasureText(cells.data(), 2, &width);
  EXPECT_EQ(width, 0);
  int32_t ascent = -1, descent = -1, line = -1;
  r.GetMetrics(&ascent, &descent, &line);
  EXPECT_EQ(ascent, 0);
  EXPECT_TRUE(r.EndDraw());
}

TEST(DeviceTextRenderer, AFontListGivesTheFirstNameTheHostTakes) {
  EngineDriver driver(WithFlags(kNoMapping));
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  BoundRenderer bound(&driver, false, 8);
  DeviceTextRenderer& r = bound.renderer;
  r.BeginDraw(nullptr);
  auto f = bound.Format("Arial,Helvetica", -240, kRedText, 8);
  f->Select(&r, 8);
  // The list is tried from the left and the host takes the first name, so "Helvetica" is never
  // asked for and the format keeps only "Arial".
  EXPECT_EQ(driver.system_host().created_fonts, (std::vector<std::string>{"Arial"}));
  EXPECT_STREQ(f->font_name_utf8.c_str(), "Arial");
  ASSERT_NE(f->device_font, nullptr);
  // The renderer's current format points to the same font object as the selected one, so the font
  // has more than one user.
  EXPECT_EQ(r.current_format().device_font, f->device_font) << "shared";
  EXPECT_EQ(driver.system_host().selected_fonts.size(), 1u);
  // A run format of the field gets its own font; drawing's end releases
  // the fonts of the default format and of every run format.
  auto run = bound.Format("Courier", -240, kRedText, 8);
  run->Select(&r, 8);
  ASSERT_NE(run->device_font, nullptr);
  // The view takes addresses, not copies: the table, the pointer to it and the count all have to
  // live until EndDraw has gone through them.
  TextCharFormat* table[] = {run.get()};
  TextCharFormat** runs = table;
  const int32_t count = 1;
  bound.view.default_format = f.get();
  bound.view.run_formats = &runs;
  bound.view.run_format_count = &count;
  r.SetField(bound.Field(), bound.view);
  r.EndDraw();
  EXPECT_EQ(r.current_format().device_font, nullptr);
  EXPECT_EQ(f->device_font, nullptr);
  // All three users let go, the current format, the default format and the run format. The host
  // gets a font back only when its last user has dropped it, so two releases stand for two fonts.
  EXPECT_EQ(run->device_font, nullptr);
  // Their last user gone, both fonts went back to the host.
  EXPECT_EQ(driver.system_host().released_fonts.size(), 2u);
}

class EngineDrawnDeviceText : public ::testing::Test {
 protected:
  void SetUp() override {
    // With kCreateDeviceText the engine fetches glyph bitmaps from the host and paints them
    // itself, though the field still counts as being in device mode.
    DriverOptions options = WithFlags(kNoMapping | kCreateDeviceText);
    options.prepare_host = [](RecordingHost* host) { host->UseDeviceFontFunctions(); };
    driver = std::make_unique<EngineDriver>(options);
    ASSERT_TRUE(driver->Load(FontMovie(8, {TestFont("Blocky", false)})));
    driver->Step();
    bound = std::make_unique<BoundRenderer>(driver.get(), false, 8);
  }
  void TearDown() override {
    // The bound renderer goes first, because its destructor frees its lists through the driver's
    // display list.
    bound.reset();
    driver.reset();
  }
  void DrawAt(int32_t x, int32_t y, const std::u16string& text, const IntRect& clip,
              int32_t angle = 0) {
    DeviceTextRenderer& r = bound->renderer;
    PixelSurface* surface = driver->display_list()->surface();
    r.BeginDraw(surface);
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(r.mode(), TextRenderer::kModeDevice);
    r.SetClip(clip);
    auto f = bound->Format("Device", -240, kRedText, 8);
    f->Select(&r, 8);
    const std::vector<uint8_t> cells = Cells(text);
    r.DrawGlyphRun(x, y, surface, cells.data(), static_cast<int32_t>(text.size()), kRedText,
                   nullptr, angle);
    r.EndDraw();
  }
  // The right and bottom limits are exclusive, so two neighbouring areas count no pixel twice.
  int RedIn(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int n = 0;
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) n += driver->Pixel(x, y) == kRed;
    }
    return n;
  }
  std::unique_ptr<EngineDriver> driver;
  std::unique_ptr<BoundRenderer> bound;
};

TEST_F(EngineDrawnDeviceText, OneBitGlyphsPaintOnlyTheirSetBits) {
  // Bits 0xA8: columns 0, 2 and 4 of each of the 8 rows.
  DrawAt(10, 30, u"H", IntRect{0, 320, 0, 240});
  // Starting at x 10, the set columns 0, 2 and 4 fall on 10, 12 and 14, the even ones; the odd
  // columns must stay white.
  for (int32_t x = 10; x < 16; ++x) {
    EXPECT_EQ(driver->Pixel(x, 25) == kRed, x % 2 == 0) << x;
  }
  // The total over the whole picture shows that nothing was painted outside the glyph either.
  EXPECT_EQ(RedIn(0, 320, 0, 240), 3 * 8);
  EXPECT_TRUE(driver->system_host().drawn_texts.empty()) << "the engine drew, not the host";
}

TEST_F(EngineDrawnDeviceText, GlyphsStopAtTheClipsRightEdge) {
  // Glyphs 8 pixels apart from x 10; the clip ends at x 29, inside the
  // third glyph.
  DrawAt(10, 30, u"HHHHHH", IntRect{0, 29, 0, 240});
  // Two whole glyphs give 2 * 24 = 48 pixels. The third starts at x 26, and its column at 30 is
  // cut off, leaving 2 * 8 = 16.
  EXPECT_EQ(RedIn(0, 320, 0, 240), 3 * 8 * 2 + 2 * 8) << "two glyphs, then columns 26 and 28";
  EXPECT_EQ(RedIn(29, 320, 0, 240), 0) << "nothing right of the clip";
  // The run ends at the glyph that crosses the edge, so no bitmaps are fetched for the three
  // behind it.
  EXPECT_EQ(driver->system_host().Count("GetGlyphBitmap"), 3);
}

TEST_F(EngineDrawnDeviceText, RotatedRunsGoAlongTheirAngle) {
  // The angle is in degrees as 16.16 fixed point, hence the shift by 16.
  DrawAt(100, 100, u"HH", IntRect{0, 320, 0, 240}, 90 << 16);
  // Turning neither drops nor doubles pixels: both glyphs keep their 24.
  EXPECT_EQ(RedIn(0, 320, 0, 240), 2 * 3 * 8);
  // The limits start inside out, so the first red pixel sets all four.
  int32_t xmin = 320, xmax = -1, ymin = 240, ymax = -1;
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      if (driver->Pixel(x, y) != kRed) continue;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  }
  EXPECT_LE(xmax - xmin, 8) << "glyph rows turned into columns";
  // The second glyph starts 8 pixels along the turned pen and its last set column is 4 further, a
  // span of 12 that would lie along x without the rotation.
  EXPECT_GE(ymax - ymin, 12) << "the second glyph follows along the turned pen";
}

TEST_F(EngineDrawnDeviceText, SixteenBitGlyphsSkipTheirKey) {
  driver->system_host().fake_glyph.depth = 16;
  DrawAt(100, 100, u"B", IntRect{0, 320, 0, 240});
  EXPECT_EQ(driver->Pixel(100, 95), kRed);
  // The neighbouring column holds the key colour, so the white below shows through. With three
  // columns painted in each of eight rows the total is again 24.
  EXPECT_EQ(driver->Pixel(101, 95), kWhite);
  EXPECT_EQ(RedIn(0, 320, 0, 240), 3 * 8);
}

TEST_F(EngineDrawnDeviceText, MeasuresWithGlyphAdvancesWhenTheHostCannot) {
  DeviceTextRenderer& r = bound->renderer;
  r.BeginDraw(nullptr);
  auto f = bound->Format("Device", -240, kRedText, 8);
  f->Select(&r, 8);
  const std::vector<uint8_t> cells = Cells(u"HH\nH H");
  int32_t width = 0;
  r.MeasureText(cells.data(), 6, &width);
  // The line feed adds a fixed 4 and takes no glyph advance, so the width is 5 * 8 + 4 = 44.
  EXPECT_EQ(width, 8 * 5 + 4) << "five glyph advances (the host's space too) and a line feed";
  driver->system_host().text_width_result = 50;
  r.MeasureText(cells.data(), 6, &width);
  // The pieces before and after the line feed are measured by the host separately. It answers 50
  // for either, whatever the length: 50 + 4 + 50 = 104.
  EXPECT_EQ(width, 50 + 4 + 50);
  r.EndDraw();
}

TEST(DeviceTextRenderer, RenderTextLayerHookStandsAsideUnderBothFlags) {
  for (uint32_t flags : {kPortCreationFlags, kPortCreationFlags | 0x20000000u}) {
    EngineDriver driver(WithFlags(flags));
    ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
    // The record starts zeroed, so a set has_rect can only come from the hook.
    TextLayerRecord record{};
    const IntRect rect{1, 2, 3, 4};
    EXPECT_TRUE(RenderTextLayerHook(driver.player(), &record, &rect));
    // The hook returns true in both cases; the rectangle is recorded only when the extra flag is
    // absent.
    EXPECT_EQ(record.has_rect, (flags & 0x20000000u) == 0) << flags;
  }
}

}  // namespace

namespace {

// A format without a font name (a script can make one) draws its glyphs
// from the device font instead of stopping the player as corrupt data.
TEST(TextRenderer, AFormatWithoutAFontNameDrawsInTheDeviceFont) {
  // The two strings are script source pasted into the assignment: an empty string literal and the
  // null value.
  for (const char* font : {"\"\"", "null"}) {
    SCOPED_TRACE(font);
    EngineDriver driver(WithFlags(kPortCreationFlags));
    swftest::Movie movie(8);
    movie.SetFrameSize(swftest::PixelRect(320, 240));
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), std::string(R"(
      createTextField("f", 1, 0, 0, 300, 60);
      f.embedFonts = true;
      var t = new TextFormat();
      t.font = )") + font + R"(;
      t.size = 24;
      f.setNewTextFormat(t);
      f.text = "HHH";
    )", &error)) << error;
    // The frame end puts the trace into the second frame, after the text has been set and the
    // first frame shown.
    movie.ShowFrame();
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
      trace("alive " + (f.textWidth > 60));
      stop();
    )", &error)) << error;
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    const Bytes fonts = FontMovie(7, {TestFont("Vera Sans", false)});
    const EI_FontFunctions* entry = driver.entry_points()->font;
    // The font is handed over between loading and running, because the first frame's script
    // already sets the text that needs it.
    ASSERT_EQ(1, entry->SetVectorFontData(driver.handle(), fonts.data(),
                                          static_cast<uint32_t>(fonts.size())));
    const std::u16string sans = u"Vera Sans";
    const EI_Text sans_text{sans.c_str(), kTextUTF16, 9};
    entry->SetDeviceFontNames(driver.handle(), &sans_text, nullptr, nullptr);
    driver.Run(3);
    // An "H" advances 1000 / 1024 of 24 pixels, about 23.4, so three take about 70 and pass the
    // limit of 60. The stop in the second frame keeps the movie from looping and tracing again,
    // hence exactly one line.
    EXPECT_EQ(driver.TakeTraces(), std::vector<std::string>{"alive true"});
    EXPECT_TRUE(driver.system_host().errors.empty());
  }
}

}  // namespace
