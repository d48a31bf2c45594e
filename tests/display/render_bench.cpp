// One frame of a scene of 100 shapes that all move, as a script moving clips
// would: the moves are noted, the tree is refreshed (cached edges shifted,
// not rebuilt), and the dirty rectangles are painted into a 320 x 240 surface.
// Reported per frame, at each antialias level; the same with gradient-filled
// shapes, whose fills move with their edges, and with every cached edge and
// fill freed before each frame (what a move costs when shapes are built
// again), and built again under a bounded movie's display account (what its
// door costs a movie whose placements are counted).
#include <benchmark/benchmark.h>

#include <deque>

#include "player/display/camera.h"
#include "player/display/character_data_source.h"
#include "player/display/display_list.h"
#include "player/script/swf_data_owner.h"
#include "tests/display/display_test_support.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

constexpr int kRenderWidth = 320, kRenderHeight = 240, kShapes = 100;

class Source : public CharacterDataSource, public SwfDataOwner {
 public:
  bool DescribeCharacter(const CharacterEntry*, CharacterData* out) override {
    *out = CharacterData{this, 8, 0, nullptr, 0};
    return true;
  }
  CharacterEntry* FindCharacter(const CharacterEntry*, uint16_t) override { return nullptr; }
  RasterBitmap* DecodeBitmap(const CharacterEntry*, uint16_t) override { return nullptr; }
  void ReportCorruptData() override {}
  bool IsAwaitingData() const override { return false; }
};

// paint false: only the refresh and the building of what is missing (the
// part of a frame a kept move saves), nothing painted.
void MoveHundredShapes(benchmark::State& state, int level, bool gradients, bool rebuild, bool paint = true,
                       bool charged = false) {
  TempDeviceRoot root;
  TestClock clock(root);
  displaytest::DisplayFixture fx;
  Source source;
  rastertest::TestSurface surface(kRenderWidth, kRenderHeight);
  fx.list.set_character_source(&source);
  fx.list.SetSurface(surface.surface());
  fx.list.SetCamera(IntRect{0, kRenderWidth * 20, 0, kRenderHeight * 20}, IntRect{0, kRenderWidth, 0, kRenderHeight}, level,
                    kScaleExactFit);

  // Squares, triangles and round-cornered shapes in a few colours.
  std::deque<swftest::Bytes> bodies;
  CharacterEntry* kinds[3];
  for (int k = 0; k < 3; ++k) {
    swftest::Shape s;
    const swftest::RGBA colour = {static_cast<uint8_t>(80 * k), 120, static_cast<uint8_t>(200 - 60 * k),
                                  static_cast<uint8_t>(k == 2 ? 160 : 255)};
    const int fill = gradients ? s.AddGradientFill(k == 1 ? 0x10 : 0x12,
                                                   swftest::Matrix::Scale(400.0 / 32768, 400.0 / 32768, 200, 200),
                                                   {{0, colour}, {255, swftest::RGBA(250, 240, 20)}})
                               : s.AddFill(colour);
    s.SetFill1(fill);
    if (k == 0) {
      s.Rectangle(0, 0, 400, 400);
    } else if (k == 1) {
      s.MoveTo(0, 0).LineTo(500, 100).LineTo(100, 500).LineTo(0, 0);
    } else {
      s.MoveTo(100, 0).LineTo(300, 0).CurveTo(400, 0, 400, 100).LineTo(400, 300)
          .CurveTo(400, 400, 300, 400).LineTo(100, 400).CurveTo(0, 400, 0, 300)
          .LineTo(0, 100).CurveTo(0, 0, 100, 0);
    }
    bodies.push_back(s.EncodeStylesAndRecords(3));
    const swftest::Rect b = s.bounds();
    kinds[k] = fx.Character(kCharacterShape, b.xmin, b.xmax, b.ymin, b.ymax);
    kinds[k]->data = bodies.back().data();
    kinds[k]->data_length = static_cast<int32_t>(bodies.back().size());
    kinds[k]->tag_code = 32;
  }
  CharacterInstance* shapes[kShapes];
  for (int i = 0; i < kShapes; ++i) {
    shapes[i] = fx.Add(fx.list.root(), kinds[i % 3], i + 1);
    shapes[i]->matrix.tx = (i * 613) % (kRenderWidth * 20 - 500);
    shapes[i]->matrix.ty = (i * 397) % (kRenderHeight * 20 - 500);
  }
  // A movie's account, bounded far above what the shapes take.
  int movie_stand_in = 0;
  if (charged) {
    fx.list.accounts().SetByteShares(uint64_t{1} << 30, uint64_t{1} << 30);
    DisplayAccount* account = fx.list.accounts().For(reinterpret_cast<const Movie*>(&movie_stand_in), true);
    for (CharacterInstance* s : shapes) {
      s->account = account;
      fx.list.accounts().Hold(account);
    }
  }
  fx.list.UpdateScreen();

  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < kShapes; ++i) {
      CharacterInstance* s = shapes[i];
      const int32_t x = (s->matrix.tx + 20 + i % 7 * 20) % (kRenderWidth * 20 - 500);
      const int32_t y = (s->matrix.ty + 20 + i % 5 * 20) % (kRenderHeight * 20 - 500);
      s->NoteMoveTo(x, y);
      s->matrix.tx = x;
      s->matrix.ty = y;
    }
    fx.list.dirty().ClearPaintedUnion();
    if (rebuild) fx.list.FreeSubtreeEdges(fx.list.root());
    if (paint) {
      fx.list.UpdateScreen();
    } else {
      fx.list.UpdateMatrices();
      for (CharacterInstance* s : shapes) {
        TransformPair pair;
        s->GetParentTransform(&pair);
        MatrixConcat(s->matrix, pair.matrix, &pair.matrix);
        s->BuildEdges(pair, false);
      }
      fx.list.dirty().ClearDirty();
    }
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fx.FreeTree(fx.list.root());
}

void BM_HundredMovingShapes(benchmark::State& state) {
  MoveHundredShapes(state, static_cast<int>(state.range(0)), false, false);
}
// Arguments: the antialias level, then 1 to build every shape again.
void BM_HundredMovingGradients(benchmark::State& state) {
  MoveHundredShapes(state, static_cast<int>(state.range(0)), true, state.range(1) != 0);
}

// The same without painting: the refresh and the builds alone.
void BM_HundredMovingGradientsUnpainted(benchmark::State& state) {
  MoveHundredShapes(state, static_cast<int>(state.range(0)), true, state.range(1) != 0, false);
}

// The same, every shape built again under a bounded movie's account.
void BM_HundredMovingGradientsCharged(benchmark::State& state) {
  MoveHundredShapes(state, static_cast<int>(state.range(0)), true, true, state.range(1) != 0, true);
}

BENCHMARK(BM_HundredMovingShapes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredMovingGradientsUnpainted)
    ->Args({0, 0})->Args({0, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredMovingGradients)
    ->Args({0, 0})->Args({0, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);
// Arguments: the antialias level, then 1 to paint.
BENCHMARK(BM_HundredMovingGradientsCharged)
    ->Args({0, 0})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
