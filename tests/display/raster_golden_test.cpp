// Shapes rendered at each antialias factor, compared pixel for pixel with
// checked-in RGB565 frames (little-endian rows, 48 x 48). Run with
// DV_UPDATE_GOLDEN=1 to write the references anew (look at them with fb2png
// before checking them in); a mismatch leaves the frame drawn under
// <build>/golden_actual/ for comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tests/display/raster_test_support.h"
#include "tests/support/build_paths.h"

using namespace rastertest;

namespace {

constexpr int kSize = 48;

struct Builder {
  Scene* scene;
  int k;  // factor
  // Rounds to the nearest sub-pixel, so the same shape lands on different coordinates at each
  // factor: 6.3 becomes 6, 13 and 25 at factors 1, 2 and 4. This is why each factor has its own
  // references.
  int S(double v) const { return static_cast<int>(std::lround(v * k)); }
  RasterEdge* Polygon(std::vector<std::pair<double, double>> pts, RasterFill* f, uint32_t rule) {
    std::vector<std::pair<int, int>> sub;
    for (auto& p : pts) sub.push_back({S(p.first), S(p.second)});
    return scene->Polygon(sub, f, rule);
  }
  // A circle from four quarter arcs, each monotonic in y.
  RasterEdge* Circle(double cx, double cy, double r, RasterFill* f) {
    RasterEdge* list = nullptr;
    const uint32_t i = f->table_index;
    // Each arc is a quadratic with its control point at the corner of the bounding square. Its
    // midpoint lies at 0.75 r on both axes, about 1.06 r from the centre, so the outline bulges
    // slightly past a true circle. Neighbouring arcs use the same end points, so rounding opens no
    // gap between them.
    const double q[4][6] = {{cx + r, cy, cx + r, cy + r, cx, cy + r},
                            {cx, cy + r, cx - r, cy + r, cx - r, cy},
                            {cx - r, cy, cx - r, cy - r, cx, cy - r},
                            {cx, cy - r, cx + r, cy - r, cx + r, cy}};
    for (auto& c : q) {
      scene->Curve(&list, S(c[0]), S(c[1]), S(c[2]), S(c[3]), S(c[4]), S(c[5]), i, 0, kRuleNonZero);
    }
    return list;
  }
};

// Visiting the five points in steps of 144 degrees makes the outline cross itself. The inner
// pentagon is wound twice, so the non-zero rule fills it and even-odd leaves it open. The first
// point is the top one, (24, 4).
void Star(Builder& b, RasterContext* ctx, uint32_t rule) {
  std::vector<std::pair<double, double>> pts;
  for (int n = 0; n < 5; ++n) {
    const double a = -M_PI / 2 + n * 4 * M_PI / 5;
    pts.push_back({24 + 21 * std::cos(a), 25 + 21 * std::sin(a)});
  }
  RasterFill* f = b.scene->Solid(30, 60, 200, 255);
  ctx->AddEdges(b.Polygon(pts, f, rule), f, nullptr);
}

struct Shape {
  const char* name;
  void (*draw)(Builder& b, RasterContext* ctx);
};

const Shape kShapes[] = {
    {"rect",
     [](Builder& b, RasterContext* ctx) {
       RasterFill* red = b.scene->Solid(220, 30, 30, 255);
       ctx->AddEdges(b.Polygon({{6.3, 8.6}, {36.7, 8.6}, {36.7, 30.2}, {6.3, 30.2}}, red, kRuleEvenOdd),
                     red, nullptr);
       // Half transparent and filed after red, so the overlap tests blending over red as well as
       // over the white background.
       RasterFill* blue = b.scene->Solid(0, 80, 255, 128);
       ctx->AddEdges(b.Polygon({{18, 20}, {44.5, 20}, {44.5, 41.25}, {18, 41.25}}, blue, kRuleEvenOdd),
                     blue, nullptr);
     }},
    {"triangle",
     [](Builder& b, RasterContext* ctx) {
       RasterFill* green = b.scene->Solid(20, 160, 40, 255);
       ctx->AddEdges(b.Polygon({{4, 44}, {23.5, 3.2}, {45, 37.7}}, green, kRuleEvenOdd), green, nullptr);
     }},
    {"star_nonzero", [](Builder& b, RasterContext* ctx) { Star(b, ctx, kRuleNonZero); }},
    {"star_evenodd", [](Builder& b, RasterContext* ctx) { Star(b, ctx, kRuleEvenOdd); }},
    {"sliver",
     [](Builder& b, RasterContext* ctx) {
       // Thinner than a pixel: the top runs from 3 to 3.4. At factor 1 both ends round to 3 and
       // the triangle has no area left; at factor 4 they become 12 and 14.
       RasterFill* black = b.scene->Solid(0, 0, 0, 255);
       ctx->AddEdges(b.Polygon({{3, 2}, {3.4, 2}, {44, 45}}, black, kRuleEvenOdd), black, nullptr);
       RasterFill* red = b.scene->Solid(255, 0, 0, 255);
       ctx->AddEdges(b.Polygon({{40, 3}, {44, 3}, {44, 3.3}, {40, 3.3}}, red, kRuleEvenOdd), red, nullptr);
     }},
    {"offscreen",
     [](Builder& b, RasterContext* ctx) {
       // Centre (40, 6) with radius 20 crosses the top and right borders, so the arcs need
       // clipping on both. The polygon below leaves the surface at the left, right and bottom.
       RasterFill* orange = b.scene->Solid(255, 140, 0, 255);
       ctx->AddEdges(b.Circle(40, 6, 20, orange), orange, nullptr);
       RasterFill* purple = b.scene->Solid(120, 0, 160, 160);
       ctx->AddEdges(b.Polygon({{-20, 30}, {30, 24}, {70, 60}, {-5, 70}}, purple, kRuleEvenOdd),
                     purple, nullptr);
     }},
};

std::string GoldenPath(const std::string& name) {
  return std::string(dv::SourceDir()) + "/tests/display/golden/" + name + ".rgb565";
}

bool ReadFrame(const std::string& path, std::vector<uint16_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(kSize * kSize * 2);
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // A short file counts as missing, so a truncated reference is not compared. The loop below may
  // then rely on complete byte pairs, low byte first: 0x10, 0xFC gives 0xFC10.
  if (got != bytes.size()) return false;
  out->clear();
  for (size_t i = 0; i < bytes.size(); i += 2) out->push_back(bytes[i] | bytes[i + 1] << 8);
  return true;
}

void WriteFrame(const std::string& path, const std::vector<uint16_t>& px) {
  FILE* f = fopen(path.c_str(), "wb");
  // A fatal assertion returns from this function alone, and needs it to return void. The caller
  // carries on with the next shape, with the failure recorded.
  ASSERT_NE(f, nullptr) << path;
  for (uint16_t p : px) {
    const uint8_t b[2] = {static_cast<uint8_t>(p & 0xFF), static_cast<uint8_t>(p >> 8)};
    fwrite(b, 1, 2, f);
  }
  fclose(f);
}

class Golden : public testing::TestWithParam<int> {};

TEST_P(Golden, ShapesMatchTheirReferences) {
  const int factor = GetParam();
  // The variable just has to be set; its value is not looked at. In that mode nothing is compared
  // with the references, but the guard and error checks above still apply.
  const bool update = getenv("DV_UPDATE_GOLDEN") != nullptr;
  for (const Shape& shape : kShapes) {
    const std::string name = std::string(shape.name) + "_f" + std::to_string(factor);
    SCOPED_TRACE(name);
    Environment env;
    TestSurface surface(kSize, kSize);
    RasterContext ctx(&env.env);
    Scene scene(&ctx);
    ctx.SetTarget(surface.surface(), nullptr, factor);
    ctx.Reset();
    ctx.MarkDestinationValid();
    Builder b{&scene, factor};
    shape.draw(b, &ctx);
    ctx.PaintRows();
    EXPECT_TRUE(surface.GuardsIntact());
    EXPECT_TRUE(env.player.errors.empty());
    const std::vector<uint16_t> actual = surface.Pixels();
    if (update) {
      WriteFrame(GoldenPath(name), actual);
      continue;
    }
    std::vector<uint16_t> want;
    // A missing reference ends the test for this factor, so later shapes are not compared. A
    // mismatch is recorded without stopping, and one run can report several.
    ASSERT_TRUE(ReadFrame(GoldenPath(name), &want)) << "missing reference " << GoldenPath(name);
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += want[i] != actual[i];
    EXPECT_EQ(differing, 0);
    if (differing) {
      const std::string dir = std::string(dv::BinaryDir()) + "/golden_actual";
      // The result is ignored because the directory may exist from an earlier mismatch. If it
      // could not be made, WriteFrame fails when it opens the file.
      mkdir(dir.c_str(), 0755);
      WriteFrame(dir + "/" + name + ".rgb565", actual);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, Golden, testing::Values(1, 2, 4));

}  // namespace
