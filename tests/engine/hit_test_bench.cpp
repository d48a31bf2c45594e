// The pointer's target over a movie of 250 shapes and 250 buttons (each
// with its up art and a smaller hit square) scattered over a 320 x 240
// stage, through the display list's query as the router and EI_HitTest ask
// it. One iteration is one query; the points walk a grid over the stage.
//
// And a game's collision test: every frame a script moves each of 100
// triangle clips and shape-tests it at once (hitTest(x, y, true)), among
// 300 shapes that stay put. One iteration is one frame, rendered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kEach = 250;
using swftest::kTw;

std::vector<uint8_t> ShapesAndButtons() {
  swftest::Movie movie(8);
  movie.DefineShape3(1, swftest::Shape::FilledRect(0, 0, 24 * kTw, 24 * kTw, swftest::RGBA(200, 40, 40)));
  movie.DefineShape3(2, swftest::Shape::FilledRect(0, 0, 18 * kTw, 18 * kTw, swftest::RGBA(40, 200, 40)));
  movie.DefineShape3(3, swftest::Shape::FilledRect(4 * kTw, 4 * kTw, 14 * kTw, 14 * kTw, swftest::RGBA(0, 0, 0)));
  movie.DefineButton2(4)
      .Record(swftest::kButtonUp, 2, 1)
      .Record(swftest::kButtonOver, 1, 1)
      .Record(swftest::kButtonHit, 3, 2);
  for (int i = 0; i < 2 * kEach; ++i) {
    const int32_t x = (i * 613) % 6000;
    const int32_t y = (i * 397) % 4400;
    movie.PlaceObject2(i % 2 ? 4 : 1, static_cast<uint16_t>(2 * i + 1)).At(x, y);
  }
  movie.ShowFrame();
  return movie.Finish();
}

void BM_FindMouseTargetOverShapesAndButtons(benchmark::State& state) {
  enginetest::DriverOptions options;
  options.antialias_level = static_cast<int>(state.range(0));
  enginetest::EngineDriver driver(options);
  if (!driver.ok() || !driver.Load(ShapesAndButtons())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  DisplayList* list = driver.display_list();
  // The hit square of the second button.
  if (!list->FindMouseTarget(40, 29)) {
    state.SkipWithError("the button's hit square was missed");
    return;
  }
  int32_t x = 0;
  int32_t y = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    CharacterInstance* found = list->FindMouseTarget(x, y);
    benchmark::DoNotOptimize(found);
    hits += found != nullptr;
    x += 7;
    if (x >= 320) {
      x -= 320;
      y = (y + 5) % 240;
    }
  }
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["hit share"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

BENCHMARK(BM_FindMouseTargetOverShapesAndButtons)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

constexpr int kMovers = 100;
constexpr int kStill = 300;

std::vector<uint8_t> MovedAndTested() {
  swftest::Movie movie(7);
  swftest::Shape triangle;
  triangle.SetFill1(triangle.AddFill(swftest::RGBA(200, 40, 40)));
  triangle.MoveTo(0, 0).LineTo(20 * kTw, 0).LineTo(0, 20 * kTw).LineTo(0, 0);
  movie.DefineShape(1, triangle);
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 8 * kTw, 8 * kTw, swftest::RGBA(40, 40, 200)));
  swftest::Sprite& clip = movie.DefineSprite(3);
  clip.PlaceObject2(1, 1);
  clip.ShowFrame();
  for (int i = 0; i < kStill; ++i) {
    movie.PlaceObject2(2, static_cast<uint16_t>(i + 1)).At((i * 613) % 6000, (i * 397) % 4400);
  }
  for (int i = 0; i < kMovers; ++i) {
    movie.PlaceObject2(3, static_cast<uint16_t>(kStill + i + 1))
        .SetName("c" + std::to_string(i))
        .At((i * 211) % 5800, (i * 137) % 4300);
  }
  std::string error;
  swftest::Actions& a = movie.DoAction();
  if (!swftest::WriteScript(&a, R"(
    _root.onEnterFrame = function () {
      hits = 0;
      var i = 0;
      while (i < 100) {
        var c = _root["c" + i];
        c._x = (c._x + 3) % 300;
        if (c.hitTest(c._x + 4, c._y + 4, true)) hits = hits + 1;
        i = i + 1;
      }
    };
  )",
                            &error)) {
    return {};
  }
  a.Stop();
  movie.ShowFrame();
  return movie.Finish();
}

void BM_ScriptShapeTestsOfMovedClips(benchmark::State& state) {
  enginetest::DriverOptions options;
  options.antialias_level = static_cast<int>(state.range(0));
  enginetest::EngineDriver driver(options);
  const std::vector<uint8_t> movie = MovedAndTested();
  if (movie.empty() || !driver.ok() || !driver.Load(movie)) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScriptShapeTestsOfMovedClips)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
