// Gradient, bitmap and stroke pictures compared pixel for pixel with
// checked-in RGB565 frames (64 x 48, little-endian rows, fill_*.rgb565 under
// tests/display/golden/). Run with DV_UPDATE_GOLDEN=1 to write them anew and
// look at them with fb2png before checking them in; a mismatch leaves the
// frame drawn under <build>/golden_actual/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "player/display/bitmap_smoothing.h"
#include "tests/display/fill_test_support.h"
#include "tests/support/build_paths.h"

using namespace filltest;
using rastertest::Scene;
using rastertest::TestSurface;

namespace {

// Pictures returns a table of names, antialias factors and drawing functions, and the test runs
// each entry with its own environment, surface, context and caches. A drawing function gets a
// Canvas, which turns pixel coordinates into sub-pixels, makes fills through the kit and hands
// edges to the context. Nothing is painted until PaintRows runs after the drawing function has
// returned, so fills, edges and bitmaps must live until then. The frame is then either written as
// the new reference or compared with the stored one.
constexpr int kWidth = 64, kHeight = 48;

// Borrowed pointers to the pieces of one picture; the test owns them. The factor k has to match
// the one given to SetTarget and to the edge supply, or shapes come out at the wrong size.
struct Canvas {
  Environment* env;
  RasterContext* ctx;
  FillKit* kit;
  Scene* scene;
  BitmapCache* cache;
  // Held by pointer so that a bitmap keeps its address when the vector grows; fills store that
  // address.
  std::vector<std::unique_ptr<RasterBitmap>>* bitmaps;
  TestEdgeSupply* supply;
  int k;  // antialias factor

  // Pixels to the nearest sub-pixel: at k = 4, 3.5 becomes 14 and 32.0128 becomes 128.
  int S(double v) const { return static_cast<int>(std::lround(v * k)); }
  void Polygon(std::vector<std::pair<double, double>> pts, RasterFill* f) {
    std::vector<std::pair<int, int>> sub;
    for (auto& p : pts) sub.push_back({S(p.first), S(p.second)});
    ctx->AddEdges(scene->Polygon(sub, f, kRuleNonZero), f, nullptr);
  }
  void Rect(double x0, double y0, double x1, double y1, RasterFill* f) {
    Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, f);
  }
  // An 8 x 8 picture: a checker of warm and cool squares with a diagonal.
  RasterBitmap* Picture(int format) {
    bitmaps->emplace_back(new RasterBitmap);
    RasterBitmap* bm = bitmaps->back().get();
    bm->cache = cache;
    bm->Create(0, &env->allocator, format, 8, 8, nullptr);
    bm->LockData();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Squares are 2 x 2 texels: x = 2, y = 0 gives 1 + 0, which is odd and so warm.
        const bool warm = ((x >> 1) + (y >> 1)) & 1;
        uint32_t r = warm ? 230 : 30, g = 40 + 25 * y, b = warm ? 20 : 200;
        if (x == y) r = g = b = 255;
        if (format == kBitmap565) {
          reinterpret_cast<uint16_t*>(bm->data_view + y * bm->row_bytes)[x] = PackRGB565(r, g, b);
        } else {
          // The clear diagonal is tested first, so it also cuts through the half-transparent
          // columns 0 to 2. It never meets the white diagonal, because x == y and x == 7 - y have
          // no common whole number.
          const uint32_t a = x == 7 - y ? 0 : (x < 3 ? 128 : 255);
          // Colours are stored premultiplied with alpha + 1: 230 at alpha 128 becomes 230 * 129 >>
          // 8 = 115, alpha 255 leaves a colour unchanged and alpha 0 clears it.
          reinterpret_cast<uint32_t*>(bm->data_view + y * bm->row_bytes)[x] =
              a << 24 | (r * (a + 1) >> 8) << 16 | (g * (a + 1) >> 8) << 8 | (b * (a + 1) >> 8);
        }
      }
    }
    bm->Unlock();
    return bm;
  }
  // Strokes a path of pixel points with a builder.
  void Stroke(double width, const std::vector<std::vector<std::pair<double, double>>>& segments, RasterFill* f) {
    // The builder gets the address of this pointer, so the list is read only after EndStroke.
    RasterEdge* list = nullptr;
    EdgeBuilder b;
    b.Init(supply, &list);
    b.BeginStroke(S(width), f);
    for (const auto& s : segments) {
      // Two points make a line. Any other count is read as three points, so a segment must not
      // have fewer than two.
      CurveSegment c;
      if (s.size() == 2) {
        CurveFromLine(IntPoint{S(s[0].first), S(s[0].second)}, IntPoint{S(s[1].first), S(s[1].second)}, &c);
      } else {
        CurveFromPoints(IntPoint{S(s[0].first), S(s[0].second)}, IntPoint{S(s[1].first), S(s[1].second)},
                        IntPoint{S(s[2].first), S(s[2].second)}, &c);
      }
      b.StrokeSegment(c);
    }
    b.EndStroke();
    ctx->AddEdges(list, f, nullptr);
  }
};

// Gradient matrices are for device pixels; at factor k the sub-pixel grid
// does not change them (fills sample in pixels).
const std::vector<Stop> kRainbow = {{0, Rgba(200, 20, 20)}, {90, Rgba(250, 220, 30)}, {170, Rgba(30, 160, 60)},
                                    {255, Rgba(40, 60, 220)}};

// The name is also the file name of the stored frame, so renaming a picture means renaming or
// rewriting its frame.
struct Picture {
  std::string name;
  int factor;
  std::function<void(Canvas&)> draw;
};

// The gradient reaches only 12 pixels from its centre while the corner (3, 3) lies about 33 away,
// or 2.75 radii, so much of the polygon shows the spread mode.
void GradientPicture(Canvas& c, int32_t type, uint8_t spread, int16_t focal) {
  RasterFill* f = c.kit->Gradient(type, spread, kRainbow, GradientInverse(30, 22, 12, 30), focal);
  c.Polygon({{3, 3}, {61, 6}, {58, 45}, {5, 42}}, f);
}

std::vector<Picture> Pictures() {
  std::vector<Picture> p;
  const struct {
    const char* name;
    uint8_t spread;
  } spreads[] = {{"pad", 0}, {"reflect", kSpreadReflect}, {"repeat", kSpreadRepeat}};
  const struct {
    const char* name;
    int32_t type;
    int16_t focal;
  } kinds[] = {{"linear", kGradientLinear, 0}, {"radial", kGradientRadial, 0}, {"focal", kGradientFocal, -150}};
  for (const auto& k : kinds) {
    for (const auto& s : spreads) {
      const int32_t type = k.type;
      const uint8_t spread = s.spread;
      const int16_t focal = k.focal;
      // Captures are copies, since the function runs after Pictures has returned and its local
      // tables are gone.
      p.push_back({std::string("fill_gradient_") + k.name + "_" + s.name, 4,
                   [=](Canvas& c) { GradientPicture(c, type, spread, focal); }});
    }
  }
  // Alpha falls from 255 at the centre to 0 at 20 pixels. The dark band spans only rows 10 to 37,
  // so the gradient is also drawn over the bare surface above and below it.
  p.push_back({"fill_gradient_translucent", 2, [](Canvas& c) {
                 RasterFill* back = c.kit->Solid(20, 20, 20, 255, 1);
                 c.Rect(0, 10, 64, 38, back);
                 RasterFill* f = c.kit->Gradient(kGradientRadial, 0,
                                                 {{0, Rgba(255, 255, 255, 255)}, {255, Rgba(255, 120, 0, 0)}},
                                                 GradientInverse(32, 24, 20), 0, true, 2);
                 c.Rect(8, 2, 56, 46, f);
               }});
  // The flag is set just before each fill is made, and both halves are painted after it is back at
  // 0. They can differ only through what a fill takes from the flag when it is prepared. The 8
  // texels cover 28 pixels, less than either rectangle, so texels past the picture's border are
  // sampled too.
  p.push_back({"fill_bitmap_scaled", 4, [](Canvas& c) {
                 SetBitmapSmoothing(0);
                 RasterFill* near = c.kit->Bitmap(c.Picture(kBitmap565), 0x40, BitmapInverse(2, 3, 3.5));
                 c.Rect(1, 1, 31, 47, near);
                 SetBitmapSmoothing(1);
                 RasterFill* smooth = c.kit->Bitmap(c.Picture(kBitmap565), 0x40, BitmapInverse(34, 3, 3.5), nullptr,
                                                    false, 2);
                 c.Rect(33, 1, 63, 47, smooth);
                 SetBitmapSmoothing(0);
               }});
  p.push_back({"fill_bitmap_rotated", 4, [](Canvas& c) {
                 RasterFill* back = c.kit->Solid(240, 240, 240, 255, 1);
                 c.Rect(0, 0, 64, 48, back);
                 SetBitmapSmoothing(0);
                 RasterFill* near = c.kit->Bitmap(c.Picture(kBitmap32), 0x41, BitmapInverse(14, 4, 2.6, 30), nullptr,
                                                  true, 2);
                 // The corners are the picture's own outline: a side of 8 * 2.6 = 20.8 pixels
                 // turned by 30 degrees, with cosine 0.866, sine 0.5, and their difference and sum
                 // for the far corner.
                 c.Polygon({{14, 4}, {14 + 20.8 * 0.866, 4 + 20.8 * 0.5}, {14 + 20.8 * 0.366, 4 + 20.8 * 1.366},
                            {14 - 20.8 * 0.5, 4 + 20.8 * 0.866}},
                           near);
                 SetBitmapSmoothing(1);
                 RasterFill* smooth = c.kit->Bitmap(c.Picture(kBitmap565), 0x40, BitmapInverse(44, 10, 2.2, -25),
                                                    nullptr, false, 3);
                 c.Polygon({{34, 20}, {62, 12}, {60, 46}, {38, 44}}, smooth);
                 SetBitmapSmoothing(0);
               }});
  p.push_back({"fill_strokes_wide", 4, [](Canvas& c) {
                 // At factor 4 these are 0, 6, 12 and 24 sub-pixels, so the first row strokes with
                 // width zero.
                 const double widths[] = {0, 1.5, 3, 6};
                 for (int i = 0; i < 4; ++i) {
                   RasterFill* f = c.kit->Solid(30 + 60 * i, 40, 200 - 50 * i, 255, 1 + i);
                   const double y = 6 + 11 * i;
                   c.Stroke(widths[i], {{{4, y}, {20, y}}, {{20, y}, {28, y + 6}, {36, y}}, {{36, y}, {46, y + 4}}},
                            f);
                 }
                 RasterFill* frame = c.kit->Solid(0, 0, 0, 160, 9);
                 c.Stroke(4, {{{50, 6}, {60, 6}}, {{60, 6}, {60, 40}}, {{60, 40}, {50, 40}}, {{50, 40}, {50, 6}}},
                          frame);
                 RasterFill* dot = c.kit->Solid(220, 0, 120, 255, 10);
                 RasterEdge* list = nullptr;
                 EdgeBuilder b;
                 b.Init(c.supply, &list);
                 // Uses the builder directly because Canvas::Stroke has no way to set a pen
                 // without a segment: this stroke is a single point.
                 b.BeginStroke(c.S(5), dot);
                 b.SetPen(IntPoint{c.S(55), c.S(23)});
                 b.EndStroke();
                 c.ctx->AddEdges(list, dot, nullptr);
               }});
  p.push_back({"fill_strokes_thin", 1, [](Canvas& c) {
                 for (int w = 1; w <= 3; ++w) {
                   RasterFill* f = c.kit->Solid(20 + 80 * w, 20, 120, 255, w);
                   const double y = 4 + 14 * (w - 1);
                   c.Stroke(w, {{{3, y}, {25, y + 9}}, {{25, y + 9}, {40, y - 2}, {55, y + 10}}, {{55, y + 10}, {60, y}}},
                            f);
                 }
               }});
  return p;
}

TEST(FillsGolden, PicturesMatchTheirReferences) {
  // Only the presence of the variable counts; even the value 0 rewrites the frames.
  const bool update = getenv("DV_UPDATE_GOLDEN") != nullptr;
  for (const Picture& pic : Pictures()) {
    SCOPED_TRACE(pic.name);
    Environment env;
    TestSurface surface(kWidth, kHeight);
    RasterContext ctx(&env.env);
    BitmapCache cache;
    std::vector<std::unique_ptr<RasterBitmap>> bitmaps;
    TestEdgeSupply supply(pic.factor);
    std::vector<uint16_t> actual;
    {
      // The inner scope ends the kit and the scene before the bitmaps are purged below.
      FillKit kit(&env, &ctx);
      Scene scene(&ctx);
      ctx.SetTarget(surface.surface(), nullptr, pic.factor);
      ctx.Reset();
      ctx.MarkDestinationValid();
      Canvas canvas{&env, &ctx, &kit, &scene, &cache, &bitmaps, &supply, pic.factor};
      pic.draw(canvas);
      ctx.PaintRows();
      EXPECT_TRUE(surface.GuardsIntact());
      EXPECT_TRUE(env.player.errors.empty());
      actual = surface.Pixels();
    }
    for (auto& b : bitmaps) b->Purge();
    if (update) {
      EXPECT_TRUE(WriteFrame(GoldenPath(pic.name), actual));
      continue;
    }
    std::vector<uint16_t> want;
    // A missing or short file ends the whole test here, while a picture that merely differs is
    // reported and the loop goes on.
    ASSERT_TRUE(ReadFrame(GoldenPath(pic.name), actual.size(), &want)) << "missing " << GoldenPath(pic.name);
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += want[i] != actual[i];
    EXPECT_EQ(differing, 0);
    if (differing) {
      const std::string dir = std::string(dv::BinaryDir()) + "/golden_actual";
      // The result is not read, since the directory may exist from an earlier mismatch.
      mkdir(dir.c_str(), 0755);
      WriteFrame(dir + "/" + pic.name + ".rgb565", actual);
    }
  }
}

}  // namespace
