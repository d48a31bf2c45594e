// Test pieces for gradient and bitmap fills and the edge builder: fills with
// their records made the way the shape code makes them, inverse matrices
// from a plain description, and an edge pool for builders.
#ifndef TESTS_DISPLAY_FILL_TEST_SUPPORT_H_
#define TESTS_DISPLAY_FILL_TEST_SUPPORT_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "tests/display/fill_place_access.h"
#include "player/display/bitmap_fill.h"
#include "player/display/edge_builder.h"
#include "player/display/gradient_fill.h"
#include "tests/display/raster_test_support.h"
#include "tests/support/build_paths.h"

namespace filltest {

using rastertest::Environment;

// A gradient colour word: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

struct Stop {
  uint8_t ratio;
  uint32_t color;
};

inline int32_t Fix(double v) { return static_cast<int32_t>(std::lround(v)); }

// Device (x * 256, y * 256) to gradient space for a gradient centred at
// (cx, cy) pixels whose square reaches r pixels from the centre, turned by
// angle degrees.
inline FixedMatrix GradientInverse(double cx, double cy, double r, double angle = 0) {
  const double t = angle * M_PI / 180;
  const double s = 1073741824.0 / r;  // 2^30 / r: 2^22 units per r pixels, points in 1/256 pixel
  FixedMatrix m;
  m.a = Fix(s * std::cos(t));
  m.c = Fix(s * std::sin(t));
  m.b = Fix(-s * std::sin(t));
  m.d = Fix(s * std::cos(t));
  m.tx = Fix(-(s * std::cos(t) * cx + s * std::sin(t) * cy) * 256 / 65536);
  m.ty = Fix(-(-s * std::sin(t) * cx + s * std::cos(t) * cy) * 256 / 65536);
  return m;
}

// Device (x << 16, y << 16) to bitmap (u, v) in 16.16 for a bitmap whose
// origin lies at (ox, oy) pixels, scaled by `scale` and turned by angle
// degrees.
inline FixedMatrix BitmapInverse(double ox, double oy, double scale, double angle = 0) {
  const double t = angle * M_PI / 180;
  const double k = 65536.0 / scale;
  FixedMatrix m;
  m.a = Fix(k * std::cos(t));
  m.c = Fix(k * std::sin(t));
  m.b = Fix(-k * std::sin(t));
  m.d = Fix(k * std::cos(t));
  m.tx = Fix(-(k * std::cos(t) * ox + k * std::sin(t) * oy));
  m.ty = Fix(-(-k * std::sin(t) * ox + k * std::cos(t) * oy));
  return m;
}

inline FixedMatrix Translation(int32_t tx, int32_t ty) {
  FixedMatrix m;
  m.SetIdentity();
  m.tx = tx;
  m.ty = ty;
  return m;
}

// Fills with records, released with the kit.
class FillKit {
 public:
  FillKit(Environment* env, RasterContext* ctx) : env_(env), ctx_(ctx) {}
  ~FillKit() {
    for (RasterFill& f : fills_) f.Release();
  }

  RasterFill* Gradient(int32_t type, uint8_t spread, const std::vector<Stop>& stops,
                       const FixedMatrix& inverse, int16_t focal = 0, bool transparent = false,
                       uint32_t order = 1, bool prepare = true) {
    GradientFillRecord* rec = ctx_->NewGradientFill();
    if (!rec) return nullptr;
    *rec = GradientFillRecord{};
    rec->fill_type = type;
    rec->flags = spread;
    rec->focal_ratio = focal;
    rec->matrix.SetIdentity();
    FillPlaceTestAccess::SetInverse(&rec->place, inverse);
    rec->gradient.stop_count = static_cast<uint8_t>(stops.size());
    for (size_t i = 0; i < stops.size() && i < 16; ++i) {
      rec->gradient.ratios[i] = stops[i].ratio;
      rec->gradient.colors[i] = stops[i].color;
    }
    RasterFill* f = NewFill(kFillGradient, transparent, order);
    f->data.record = rec;
    if (prepare) f->Prepare();
    return f;
  }

  RasterFill* Bitmap(RasterBitmap* bitmap, uint16_t fill_type, const FixedMatrix& inverse,
                     const CxForm* cx = nullptr, bool transparent = false, uint32_t order = 1) {
    BitmapFillRecord* rec =
        static_cast<BitmapFillRecord*>(env_->allocator.Alloc(sizeof(BitmapFillRecord)));
    if (!rec) return nullptr;
    *rec = BitmapFillRecord{};
    rec->bitmap = bitmap;
    rec->fill_type = fill_type;
    rec->matrix.SetIdentity();
    FillPlaceTestAccess::SetInverse(&rec->place, inverse);
    if (cx) {
      rec->cxform = *cx;
    } else {
      rec->cxform.SetIdentity();
    }
    RasterFill* f = NewFill(kFillBitmap, transparent, order);
    f->color = MakeRasterColor(255, 0, 255, 255);  // shows where no sample was taken
    f->data.record = rec;
    f->Prepare();
    return f;
  }

  RasterFill* Solid(uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t order = 1) {
    RasterFill* f = NewFill(kFillSolid, a < 255, order);
    f->color = MakeRasterColor(r, g, b, a);
    f->Prepare();
    return f;
  }

 private:
  RasterFill* NewFill(uint8_t kind, bool transparent, uint32_t order) {
    fills_.emplace_back();
    RasterFill* f = &fills_.back();
    f->Init(ctx_);
    f->kind = kind;
    f->owns_data = kind != kFillSolid;
    f->transparent = transparent ? 1 : 0;
    f->order = order;
    f->color = RasterColor{0, 0, 0, 255};
    return f;
  }

  Environment* env_;
  RasterContext* ctx_;
  std::deque<RasterFill> fills_;
};

// The display list's edge pool for builders under test; refuses edges past
// a limit when one is set.
class TestEdgeSupply final : public EdgeSupply {
 public:
  explicit TestEdgeSupply(int factor) : factor_(factor) {}
  RasterEdge* NewEdge() override {
    if (limit_ >= 0 && static_cast<int>(edges_.size()) >= limit_) return nullptr;
    edges_.emplace_back();
    return &edges_.back();
  }
  int AntialiasFactor() override { return factor_; }
  void set_limit(int limit) { limit_ = limit; }
  size_t count() const { return edges_.size(); }

 private:
  int factor_;
  int limit_ = -1;
  std::deque<RasterEdge> edges_;
};

// Edges of a list in list order.
inline std::vector<const RasterEdge*> EdgeVector(const RasterEdge* list) {
  std::vector<const RasterEdge*> out;
  for (; list; list = list->next) out.push_back(list);
  return out;
}

// Golden frames: little-endian RGB565 rows under tests/display/golden/.
// DV_UPDATE_GOLDEN=1 writes them anew; a mismatch leaves the frame drawn
// under <build>/golden_actual/.
inline std::string GoldenPath(const std::string& name) {
  return std::string(dv::SourceDir()) + "/tests/display/golden/" + name + ".rgb565";
}

inline bool ReadFrame(const std::string& path, size_t pixels, std::vector<uint16_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(pixels * 2);
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  if (got != bytes.size()) return false;
  out->clear();
  for (size_t i = 0; i < bytes.size(); i += 2) out->push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return true;
}

inline bool WriteFrame(const std::string& path, const std::vector<uint16_t>& px) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  for (uint16_t p : px) {
    const uint8_t b[2] = {static_cast<uint8_t>(p & 0xFF), static_cast<uint8_t>(p >> 8)};
    fwrite(b, 1, 2, f);
  }
  fclose(f);
  return true;
}

}  // namespace filltest

#endif  // TESTS_DISPLAY_FILL_TEST_SUPPORT_H_
