// A DefineButton2 played end to end: its up art drawn, EI_HitTest answering
// over its hit square only, and the pointer's inputs through the player's
// input router showing the over and down art and running the actions of
// each transition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_instance.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace {

using enginetest::EngineDriver;
using swftest::RGBA;

using swftest::kTw;
using rgb565::kRed;
using rgb565::kGreen;
using rgb565::kBlue;
using rgb565::kWhite;

// Takes corners in whole pixels and converts them to twips, so the coordinates in the tests can be
// compared with screen pixels directly.
swftest::Shape Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, RGBA color) {
  return swftest::Shape::FilledRect(x0 * kTw, y0 * kTw, x1 * kTw, y1 * kTw, color);
}

// The up, over and down art cover the same square in different colours, so one pixel reveals the
// button's state. The hit shape is smaller and black, which separates reacting to the pointer from
// being drawn. Each transition traces its own word.
std::vector<uint8_t> ButtonMovie() {
  swftest::Movie movie(6);
  movie.DefineShape(1, Box(20, 20, 120, 120, RGBA(255, 0, 0)));
  movie.DefineShape(2, Box(20, 20, 120, 120, RGBA(0, 255, 0)));
  movie.DefineShape(3, Box(20, 20, 120, 120, RGBA(0, 0, 255)));
  movie.DefineShape(4, Box(50, 50, 80, 80, RGBA(0, 0, 0)));
  swftest::Button& b = movie.DefineButton2(7);
  b.Record(swftest::kButtonUp, 1, 1)
      .Record(swftest::kButtonOver, 2, 1)
      .Record(swftest::kButtonDown, 3, 1)
      .Record(swftest::kButtonHit, 4, 2);
  b.OnCondition(swftest::kCondIdleToOverUp).Push("over").Trace();
  b.OnCondition(swftest::kCondOverUpToOverDown).Push("press").Trace();
  b.OnCondition(swftest::kCondOverDownToOverUp).Push("release").Trace();
  movie.PlaceObject2(7, 1).At(100 * kTw, 50 * kTw);
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ButtonEndToEnd, UpArtHitSquareAndThePointersInputsThroughTheRouter) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(ButtonMovie()));
  driver.Step();
  // The art lies at 120..220 x 70..170, the hit square at 150..180 x 100..130.
  EXPECT_EQ(kRed, driver.Pixel(130, 80)) << "the up art";
  // The hit shape is black, so red at its centre means that only the up art was painted.
  EXPECT_EQ(kRed, driver.Pixel(160, 110)) << "the hit square is not drawn";
  EXPECT_EQ(kWhite, driver.Pixel(110, 80));
  auto hit_test = [&](int32_t x, int32_t y) {
    return driver.entry_points()->mouse->HitTest(driver.handle(), x, y);
  };
  EXPECT_EQ(2, hit_test(160, 110)) << "over the hit square";
  // One pixel inside the corner at (150, 100), to pin down the edge of the active area.
  EXPECT_EQ(2, hit_test(151, 101));
  EXPECT_EQ(1, hit_test(130, 80)) << "over the up art outside the hit square";
  EXPECT_EQ(1, hit_test(60, 60)) << "over the stage";

  InputRouter* router = &driver.player()->input().router();
  // The same holder serves every search. A miss must leave its object null, as at (130, 80), which
  // is on the art but off the hit square.
  InstanceHolder target(router);
  router->FindMouseTarget(130, 80, &target);
  EXPECT_EQ(target.object, nullptr);
  router->FindMouseTarget(160, 110, &target);
  ASSERT_NE(target.object, nullptr);
  EXPECT_EQ(2, target.object->CharacterTypeOrNone());
  // Empties the trace list so that each step below compares only what it caused itself.
  driver.TakeTraces();
  // The order matters, since each input starts from the state the previous one left: up to over,
  // over to down, and down back to over.
  const struct {
    int input;
    uint16_t colour;
    const char* trace;
  } steps[] = {
      {InstanceHolder::kInputRollOver, kGreen, "over"},
      {InstanceHolder::kInputPress, kBlue, "press"},
      {InstanceHolder::kInputRelease, kGreen, "release"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.trace);
    EXPECT_EQ(1, target.Input(s.input, 160, 110));
    driver.Step();
    // Sampled on the art away from the pointer, at a spot the hit square does not cover, so the
    // colour depends on the state alone.
    EXPECT_EQ(s.colour, driver.Pixel(130, 80));
    EXPECT_EQ(std::vector<std::string>{s.trace}, driver.TakeTraces());
  }
  // The host's input clip rectangle leaves the button outside.
  driver.player()->SetClipRect(IntRect{0, 100, 0, 100});
  // The holder still has the button from the earlier search, so this also shows that a failed
  // search clears it.
  router->FindMouseTarget(160, 110, &target);
  EXPECT_EQ(target.object, nullptr) << "outside the host's clip rectangle";
  EXPECT_TRUE(driver.host().errors.empty());
}

// Sends the same transitions through the host's mouse entry point instead of calling the holder,
// so finding the target and working out each transition are left to the player.
TEST(ButtonEndToEnd, TheHostsPointerEventsThroughTheRouterAndItsTrackers) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(ButtonMovie()));
  driver.Step();
  driver.TakeTraces();
  // One continuous pointer path, not separate cases. The first row is a move that must change
  // nothing: it touches the art but misses the hit square, so the button stays red and traces
  // nothing.
  const struct {
    const char* name;
    int32_t type;
    int32_t x, y;
    uint16_t colour;
    std::vector<std::string> traces;
  } steps[] = {
      {"over the art outside the hit square", kHostMouseMove, 130, 80, kRed, {}},
      {"onto the hit square", kHostMouseMove, 160, 110, kGreen, {"over"}},
      {"down", kHostMouseDown, 160, 110, kBlue, {"press"}},
      {"up", kHostMouseUp, 160, 110, kGreen, {"release"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    driver.entry_points()->mouse->MouseEvent(driver.handle(), s.x, s.y, s.type);
    driver.Step();
    EXPECT_EQ(s.colour, driver.Pixel(130, 80));
    EXPECT_EQ(s.traces, driver.TakeTraces());
  }
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
