// Shared pieces of the rasterizer tests: an engine environment made of test
// doubles, a small RGB565 surface with guard pixels around it, and helpers
// that turn polygons and curves into edges the way the edge builder does.
#ifndef TESTS_DISPLAY_RASTER_TEST_SUPPORT_H_
#define TESTS_DISPLAY_RASTER_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "player/display/pixel_routines.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/runtime/allocator.h"
#include "player/runtime/buddy_heap.h"

namespace rastertest {

// malloc blocks with the owner word in front; can be told to refuse, and to
// hand out blocks filled with a byte (code that reads what it never wrote
// then shows).
class TestAllocator : public Allocator {
 public:
  void* Alloc(size_t n) override {
    if (refuse) return nullptr;
    char* raw = static_cast<char*>(malloc(n + kAllocWord));
    if (!raw) return nullptr;
    *reinterpret_cast<Allocator**>(raw) = this;
    if (fill >= 0) memset(raw + kAllocWord, fill, n);
    ++live;
    return raw + kAllocWord;
  }
  void Free(void* p) override {
    if (!p) return;
    --live;
    free(static_cast<char*>(p) - kAllocWord);
  }
  bool refuse = false;
  int fill = -1;
  int live = 0;
};

// The player side of the environment: records what the rasterizer reports.
struct PlayerDouble {
  std::vector<int32_t> errors;
  volatile uint8_t interrupt = 0;
  int32_t swf_version = 8;
  static void FatalError(void* p, EngineError code, int32_t) {
    static_cast<PlayerDouble*>(p)->errors.push_back(code);
  }
  static int32_t SwfVersion(void* p) { return static_cast<PlayerDouble*>(p)->swf_version; }
};

struct Environment {
  TestAllocator allocator;
  BuddyHeap heap;
  RasterRoutines routines;
  RasterSquaresTable squares = {};
  PlayerDouble player;
  RasterEnvironment env;

  Environment() {
    heap.Init(&allocator, nullptr);
    InitRasterRoutines(&routines);
    env.allocator = &allocator;
    env.pool_heap = &heap;
    env.routines = &routines;
    env.squares = &squares;
    env.bitmap_cache = nullptr;
    env.player = &player;
    env.fatal_error = PlayerDouble::FatalError;
    env.active_swf_version = PlayerDouble::SwfVersion;
    env.render_interrupt = &player.interrupt;
  }
  ~Environment() { heap.Destroy(); }
};

// An RGB565 surface of width x height whose rows have guard pixels on both
// sides (and a guard row above and below) that drawing must never touch.
constexpr uint16_t kGuard = 0x1234;
class TestSurface {
 public:
  TestSurface(int width, int height, uint16_t fill = 0xFFFF)
      : width_(width), height_(height), stride_(width + 4), store_((height + 2) * (width + 4), kGuard) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) At(x, y) = fill;
    surface_.reset(new PixelSurface(nullptr, reinterpret_cast<uint8_t*>(&At(0, 0)), 0, width,
                                    height, stride_ * 2));
  }
  uint16_t& At(int x, int y) { return store_[(y + 1) * stride_ + x + 2]; }
  PixelSurface* surface() { return surface_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  bool GuardsIntact() const {
    for (int y = -1; y <= height_; ++y)
      for (int x = -2; x < width_ + 2; ++x) {
        bool inside = y >= 0 && y < height_ && x >= 0 && x < width_;
        if (!inside && store_[(y + 1) * stride_ + x + 2] != kGuard) return false;
      }
    return true;
  }
  // The pixels row by row, without guards.
  std::vector<uint16_t> Pixels() {
    std::vector<uint16_t> out;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out.push_back(At(x, y));
    return out;
  }

 private:
  int width_, height_, stride_;
  std::vector<uint16_t> store_;
  std::unique_ptr<PixelSurface> surface_;
};

// Edges and fills of one test scene; they outlive every batch that files them.
class Scene {
 public:
  explicit Scene(RasterContext* ctx) : ctx_(ctx) {}
  ~Scene() {
    for (RasterFill& f : fills_) f.Release();
  }

  RasterFill* Solid(uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t order = 1) {
    fills_.emplace_back();
    RasterFill* f = &fills_.back();
    f->Init(ctx_);
    f->color = MakeRasterColor(r, g, b, a);
    f->transparent = a < 255;
    f->order = order;
    f->Prepare();
    return f;
  }
  RasterFill* ClipFill() {
    fills_.emplace_back();
    RasterFill* f = &fills_.back();
    f->Init(ctx_);
    f->kind = kFillClip;
    f->transparent = 1;
    f->Prepare();
    return f;
  }

  // A straight edge in sub-pixel units, named fills and rule; horizontal ones
  // are dropped as the edge builder drops them.
  void Line(RasterEdge** list, int x0, int y0, int x1, int y1, uint32_t fa, uint32_t fb,
            uint32_t rule) {
    if (y0 == y1) return;
    edges_.emplace_back();
    RasterEdge* e = &edges_.back();
    const bool down = y1 > y0;
    if (!down) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    e->x0 = static_cast<int16_t>(x0);
    e->y0 = static_cast<int16_t>(y0);
    e->x1 = static_cast<int16_t>(x1);
    e->y1 = static_cast<int16_t>(y1);
    e->cx = e->cy = 0;
    e->flags = MakeEdgeFlags(fa, fb, true, down, rule);
    e->next = *list;
    *list = e;
  }
  // A quadratic edge monotonic in y.
  void Curve(RasterEdge** list, int x0, int y0, int cx, int cy, int x1, int y1, uint32_t fa,
             uint32_t fb, uint32_t rule) {
    edges_.emplace_back();
    RasterEdge* e = &edges_.back();
    const bool down = y1 > y0;
    if (!down) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    e->x0 = static_cast<int16_t>(x0);
    e->y0 = static_cast<int16_t>(y0);
    e->cx = static_cast<int16_t>(cx);
    e->cy = static_cast<int16_t>(cy);
    e->x1 = static_cast<int16_t>(x1);
    e->y1 = static_cast<int16_t>(y1);
    e->flags = MakeEdgeFlags(fa, fb, false, down, rule);
    e->next = *list;
    *list = e;
  }
  // A closed polygon (sub-pixel points) filled by one fill under a rule.
  RasterEdge* Polygon(const std::vector<std::pair<int, int>>& pts, RasterFill* fill,
                      uint32_t rule) {
    RasterEdge* list = nullptr;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& p = pts[i];
      const auto& q = pts[(i + 1) % pts.size()];
      Line(&list, p.first, p.second, q.first, q.second, fill->table_index, 0, rule);
    }
    return list;
  }
  // A rectangle [x0, x1) x [y0, y1) in sub-pixels.
  RasterEdge* Rect(int x0, int y0, int x1, int y1, RasterFill* fill, uint32_t rule = kRuleEvenOdd) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, fill, rule);
  }

 private:
  RasterContext* ctx_;
  std::deque<RasterFill> fills_;
  std::deque<RasterEdge> edges_;
};

}  // namespace rastertest

#endif  // TESTS_DISPLAY_RASTER_TEST_SUPPORT_H_
