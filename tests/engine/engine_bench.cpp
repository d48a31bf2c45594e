// Stepping and rendering a movie of 100 shapes that its timeline moves every
// frame, through the whole player: the frame entry, the tag dispatcher's
// PlaceObject2 moves, the refresh of the moved instances (cached edges
// shifted), the render entry with the dirty region and the rasterizer, into
// a 320 x 240 display buffer. One iteration is one frame (the movie loops
// every 60); the clock is the test's and moves one frame interval per step.
//
// And the same shapes standing still in a clip that a 60-pixel square
// mask shows, the mask moved by script every frame: what it uncovers and
// what it covers is repainted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kShapes = 100;
constexpr int kFrames = 60;
using swftest::kTw;

std::vector<uint8_t> HundredShapes() {
  swftest::Movie movie(8);
  movie.Background({20, 30, 40});
  for (int k = 0; k < 3; ++k) {
    swftest::Shape s;
    s.SetFill1(s.AddFill(swftest::RGBA(static_cast<uint8_t>(80 * k), 160,
                                       static_cast<uint8_t>(220 - 70 * k),
                                       static_cast<uint8_t>(k == 2 ? 160 : 255))));
    if (k == 0) {
      s.Rectangle(0, 0, 20 * kTw, 20 * kTw);
    } else if (k == 1) {
      s.MoveTo(0, 0).LineTo(25 * kTw, 5 * kTw).LineTo(5 * kTw, 25 * kTw).LineTo(0, 0);
    } else {
      s.MoveTo(5 * kTw, 0).LineTo(15 * kTw, 0).CurveTo(20 * kTw, 0, 20 * kTw, 5 * kTw)
          .LineTo(20 * kTw, 15 * kTw).CurveTo(20 * kTw, 20 * kTw, 15 * kTw, 20 * kTw)
          .LineTo(5 * kTw, 20 * kTw).CurveTo(0, 20 * kTw, 0, 15 * kTw)
          .LineTo(0, 5 * kTw).CurveTo(0, 0, 5 * kTw, 0);
    }
    movie.DefineShape3(static_cast<uint16_t>(k + 1), s);
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int i = 0; i < kShapes; ++i) {
      const int32_t x = (i * 613 + frame * (20 + (i % 7) * 20)) % 6000;
      const int32_t y = (i * 397 + frame * (20 + (i % 5) * 20)) % 4300;
      const uint16_t depth = static_cast<uint16_t>(i + 1);
      if (frame == 0) {
        movie.PlaceObject2(static_cast<uint16_t>(i % 3 + 1), depth).At(x, y);
      } else {
        movie.MoveObject2(depth).At(x, y);
      }
    }
    movie.ShowFrame();
  }
  return movie.Finish();
}

void BM_StepAndRenderHundredMovingShapes(benchmark::State& state) {
  enginetest::DriverOptions options;
  options.antialias_level = static_cast<int>(state.range(0));
  enginetest::EngineDriver driver(options);
  if (!driver.ok() || !driver.Load(HundredShapes())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  int placed = 0;
  const CharacterInstance* level = driver.player()->movies().level_zero()->own_instance;
  for (const CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) {
    ++placed;
  }
  if (placed != kShapes) {
    state.SkipWithError("the shapes were not placed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StepAndRenderHundredMovingShapes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> ShapesUnderAMovingMask() {
  swftest::Movie movie(8);
  movie.Background({20, 30, 40});
  movie.DefineShape3(1, swftest::Shape::FilledRect(0, 0, 20 * kTw, 20 * kTw, swftest::RGBA(0, 160, 220)));
  movie.DefineShape3(2, swftest::Shape::FilledRect(0, 0, 60 * kTw, 60 * kTw, swftest::RGBA(255, 0, 0)));
  swftest::Sprite& picture = movie.DefineSprite(3);
  for (int i = 0; i < kShapes; ++i) {
    picture.PlaceObject2(1, static_cast<uint16_t>(i + 1)).At((i * 613) % 6000, (i * 397) % 4300);
  }
  picture.ShowFrame();
  swftest::Sprite& square = movie.DefineSprite(4);
  square.PlaceObject2(2, 1);
  square.ShowFrame();
  movie.PlaceObject2(3, 1).SetName("picture");
  movie.PlaceObject2(4, 2).SetName("mask");
  std::string error;
  swftest::Actions& a = movie.DoAction();
  if (!swftest::WriteScript(&a, R"(
    picture.setMask(mask);
    _root.onEnterFrame = function () {
      mask._x = (mask._x + 7) % 260;
      mask._y = (mask._y + 5) % 180;
    };
  )",
                            &error)) {
    return {};
  }
  a.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

void BM_StepAndRenderMovingMask(benchmark::State& state) {
  enginetest::DriverOptions options;
  options.antialias_level = static_cast<int>(state.range(0));
  enginetest::EngineDriver driver(options);
  const std::vector<uint8_t> movie = ShapesUnderAMovingMask();
  if (movie.empty() || !driver.ok() || !driver.Load(movie)) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  int64_t painted = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Step());
    for (const IntRect& r : driver.host().painted.back()) {
      painted += static_cast<int64_t>(r.xmax - r.xmin) * (r.ymax - r.ymin);
    }
  }
  driver.ForgetHistory();
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Pixels painted a frame: the mask's old and new squares.
  state.counters["painted"] =
      static_cast<double>(painted) / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

BENCHMARK(BM_StepAndRenderMovingMask)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
