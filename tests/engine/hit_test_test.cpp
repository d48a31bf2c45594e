// The object under the pointer in movies played by the real player: clips
// with button handlers and their hit areas, buttons by their hit-test
// records, depth order, masks and clip groups, and the screen's edges; as
// the display list finds it and as the host's EI_HitTest reports it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/script/as_name.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/shape_hit_movie.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::RGBA;

using swftest::kTw;
// The answers expected from the host's HitTest entry: 1 where no mouse target lies under the
// point, 2 where one does.
constexpr int32_t kNothing = 1;
constexpr int32_t kObject = 2;

// Corners are given in pixels and scaled by kTw, so shapes and probe points are written in the
// same numbers.
swftest::Shape Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, RGBA color) {
  return swftest::Shape::FilledRect(x0 * kTw, y0 * kTw, x1 * kTw, y1 * kTw, color);
}

// A sprite showing one shape.
void ShapeClip(swftest::Movie* movie, uint16_t sprite, uint16_t shape) {
  // The sprite has a single frame with the shape at depth 1 of its own display list, so a probe
  // should find the named sprite instance around the shape.
  swftest::Sprite& s = movie->DefineSprite(sprite);
  s.PlaceObject2(shape, 1);
  s.ShowFrame();
}

// A fatal assertion leaves only this helper: when the script can't be written, the failure is
// recorded and the calling test runs on.
void Script(swftest::Movie* movie, const std::string& text) {
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie->DoAction(), text, &error)) << error;
}

// An instance without a name gives "(unnamed)" and not "(nothing)", so hitting an unexpected,
// nameless object can't pass for a miss.
std::string NameOf(const CharacterInstance* instance) {
  if (!instance) return "(nothing)";
  return instance->name ? instance->name->text() : "(unnamed)";
}

// Goes through the entry-point table with the driver's handle, as a host does, and not straight to
// the display list.
int32_t HostHitTest(const EngineDriver& driver, int32_t x, int32_t y) {
  return driver.entry_points()->mouse->HitTest(driver.handle(), x, y);
}

// The same x and y go to the display list and to the host's entry, so probes suit movies for which
// both count the same pixels.
struct Probe {
  int32_t x, y;
  const char* target;  // name of the instance found, or "(nothing)"
};

// Checks each point twice: the display list must find the named instance, and the host's entry
// must agree on whether there is one. The checks are not fatal, so one wrong point doesn't hide
// the rest.
void ExpectTargets(EngineDriver& driver, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
    CharacterInstance* found = driver.display_list()->FindMouseTarget(p.x, p.y);
    EXPECT_EQ(p.target, NameOf(found));
    // Compared as a std::string because target is a plain char pointer; comparing it with the
    // literal directly would compare addresses.
    const bool hit = std::string(p.target) != "(nothing)";
    EXPECT_EQ(hit ? kObject : kNothing, HostHitTest(driver, p.x, p.y));
  }
}

// hitTest(x, y, true) answers for the stage point it is given, whatever the
// quality and however the stage is scaled and turned onto the display:
// inside and outside drawn and placed shapes, in holes, and in a clip its
// parent moves and scales.
TEST(HitTest, TheShapeFormTestsThePointItIsGiven) {
  struct Display {
    int32_t width, height;
  };
  // Two versions, three qualities, three displays and two directions make 36 runs. The displays
  // show the 320 by 240 stage at full, double and half size, and all runs must give the same
  // answers.
  for (int version : {6, 8}) {
    for (int quality : {0, 1, 2}) {
      for (Display display : {Display{320, 240}, Display{640, 480}, Display{160, 120}}) {
        for (bool turned : {false, true}) {
          SCOPED_TRACE(testing::Message() << "SWF " << version << ", quality " << quality << ", "
                                          << display.width << "x" << display.height
                                          << (turned ? ", turned half a turn" : ""));
          enginetest::DriverOptions options;
          options.antialias_level = quality;
          options.width = display.width;
          options.height = display.height;
          // A new driver for each combination keeps the traces and the turn of one run out of the
          // next.
          EngineDriver driver(options);
          ASSERT_TRUE(driver.Load(swftest::ShapeHitMovie(version)));
          driver.Run(1);
          // A shift by 15 halves the size and puts it in 16.16 at once: 320 << 15 is 160 * 65536,
          // the middle of a display 320 pixels wide.
          if (turned) {
            // The host turns the view about the display's centre (16.16).
            ASSERT_EQ(1, EI_Rotate(driver.handle(), 180 << 16, display.width << 15,
                                   display.height << 15));
          }
          driver.Run(1);
          EXPECT_EQ(driver.TakeTraces(), swftest::ShapeHitAnswers());
          // The drawn ring, at stage (210, 130), is shown where the view puts
          // it.
          const int32_t x = turned ? 320 - 210 : 210, y = turned ? 240 - 130 : 130;
          // Turned, stage point (210, 130) shows at (110, 110), which on the 640x480 display is
          // pixel (220, 220). 0x07E0 is full green in RGB565.
          EXPECT_EQ(driver.Pixel(x * display.width / 320, y * display.height / 240), 0x07E0);
        }
      }
    }
  }
}

// The clip btn covers 20 to 80 both ways, the clip area 200 to 240 by 100 to 140. Once area is the
// hit area, btn's own shape no longer counts, and a hit in area is reported as btn, whether area
// is visible or not.
TEST(HitTest, AClipWithPressIsHitOverItsShapesOrOnlyOverItsHitArea) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<Probe> probes;
  } cases[] = {
      {"no handler", "", {{50, 50, "(nothing)"}, {220, 120, "(nothing)"}}},
      {"onPress", "btn.onPress = function () {};",
       {{50, 50, "btn"}, {21, 21, "btn"}, {90, 50, "(nothing)"}, {220, 120, "(nothing)"}}},
      {"onPress with an invisible hit area",
       "btn.onPress = function () {}; btn.hitArea = area; area._visible = false;",
       {{50, 50, "(nothing)"}, {220, 120, "btn"}, {250, 120, "(nothing)"}}},
      {"onRollOver with a hit area that is shown",
       "btn.onRollOver = function () {}; btn.hitArea = area;",
       {{50, 50, "(nothing)"}, {220, 120, "btn"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.DefineShape(1, Box(20, 20, 80, 80, RGBA(255, 0, 0)));
    movie.DefineShape(2, Box(200, 100, 240, 140, RGBA(0, 0, 255)));
    ShapeClip(&movie, 10, 1);
    ShapeClip(&movie, 11, 2);
    movie.PlaceObject2(10, 1).SetName("btn");
    movie.PlaceObject2(11, 2).SetName("area");
    // The script refers to the clips by name, so both are placed under their names in the same
    // frame.
    Script(&movie, c.script);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    // The probes need the first frame's clips on the display list and its script's handlers set,
    // so the movie is stepped first.
    driver.Step();
    ExpectTargets(driver, c.probes);
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

// The art covers 20 to 160 and the hit square 100 to 130, so (99, 110) lies on the art one pixel
// left of the square. A record counts for the pointer through its hit state alone, and one record
// may carry both the up and the hit state.
TEST(HitTest, AButtonIsATargetOnlyThroughItsHitTestRecords) {
  struct Case {
    const char* name;
    uint8_t art_states;
    bool hit_square;
    std::vector<Probe> probes;
  } cases[] = {
      {"up art only", swftest::kButtonUp, false, {{50, 50, "(nothing)"}}},
      {"up art and a hit square", swftest::kButtonUp, true,
       {{50, 50, "(nothing)"}, {110, 110, "btn"}, {99, 110, "(nothing)"}}},
      {"art that is its own hit area", swftest::kButtonUp | swftest::kButtonHit, false,
       {{50, 50, "btn"}, {150, 150, "btn"}, {170, 150, "(nothing)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.DefineShape(1, Box(20, 20, 160, 160, RGBA(255, 0, 0)));
    movie.DefineShape(2, Box(100, 100, 130, 130, RGBA(0, 0, 0)));
    swftest::Button& b = movie.DefineButton2(5).Record(c.art_states, 1, 1);
    if (c.hit_square) b.Record(swftest::kButtonHit, 2, 2);
    movie.PlaceObject2(5, 1).SetName("btn");
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    // 0xF800 is full red in RGB565. The hit square is black, so if it were drawn, (110, 110) would
    // not be red.
    EXPECT_EQ(0xF800, driver.Pixel(50, 50)) << "the up art is drawn";
    EXPECT_EQ(0xF800, driver.Pixel(110, 110)) << "the hit square is not";
    ExpectTargets(driver, c.probes);
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

// The shape reaches 20 pixels past each edge of the 320 by 240 stage, so a miss can come only from
// the screen's limit and not from the shape. The far edges count as inside: x 320 and y 240 hit,
// 321 and 241 do not.
TEST(HitTest, NothingIsHitOutsideTheScreenWhoseEdgesAreInside) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Box(-20, -20, 340, 260, RGBA(0, 255, 0)));
  ShapeClip(&movie, 10, 1);
  movie.PlaceObject2(10, 1).SetName("all");
  Script(&movie, "all.onRelease = function () {};");
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  DisplayList* list = driver.display_list();
  const struct {
    int32_t x, y;
    bool hit;
  } points[] = {{0, 0, true},     {320, 240, true}, {320, 0, true},  {160, 120, true},
                {321, 100, false}, {100, 241, false}, {-1, 100, false}, {100, -1, false}};
  for (const auto& p : points) {
    EXPECT_EQ(p.hit, list->FindMouseTarget(p.x, p.y) != nullptr) << p.x << "," << p.y;
  }
  // The edge points above are asked of the display list alone; the host's entry gets one point
  // well outside.
  EXPECT_EQ(kNothing, HostHitTest(driver, 400, 100)) << "outside the host's display";
}

// The clips share the strip from x 100 to 150. At 120 both lie under the pointer and depth 7 beats
// depth 3; 70 and 180 each lie in one clip only.
TEST(HitTest, OfTwoOverlappingSiblingsTheHigherDepthWins) {
  for (bool higher_first : {false, true}) {
    SCOPED_TRACE(higher_first ? "the higher depth placed first" : "in depth order");
    swftest::Movie movie(6);
    movie.DefineShape(1, Box(50, 50, 150, 150, RGBA(255, 0, 0)));
    movie.DefineShape(2, Box(100, 50, 200, 150, RGBA(0, 0, 255)));
    ShapeClip(&movie, 10, 1);
    ShapeClip(&movie, 11, 2);
    // Both branches give the same depths and differ only in the order of placing, which must not
    // change the answer.
    if (higher_first) {
      movie.PlaceObject2(11, 7).SetName("high");
      movie.PlaceObject2(10, 3).SetName("low");
    } else {
      movie.PlaceObject2(10, 3).SetName("low");
      movie.PlaceObject2(11, 7).SetName("high");
    }
    Script(&movie, "low.onPress = function () {}; high.onPress = function () {};");
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    ExpectTargets(driver, {{70, 100, "low"}, {120, 100, "high"}, {180, 100, "high"}});
  }
}

// The clip is 200 pixels square and its mask covers the top left 100, so (150, 50) and (150, 150)
// are on the clip but outside the mask.
TEST(HitTest, AMaskedClipIsHitOnlyInsideItsMask) {
  struct Case {
    const char* name;
    bool clip_depth;  // a timeline clip layer instead of setMask
  } cases[] = {{"setMask", false}, {"clip depth", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.DefineShape(1, Box(0, 0, 200, 200, RGBA(255, 0, 0)));
    movie.DefineShape(2, Box(0, 0, 100, 100, RGBA(0, 0, 255)));
    movie.DefineShape(3, Box(0, 200, 200, 230, RGBA(0, 255, 0)));
    ShapeClip(&movie, 10, 1);
    ShapeClip(&movie, 11, 2);
    ShapeClip(&movie, 12, 3);
    // The mask at depth 1 with clip depth 3 takes in the masked clip at depth 2 but not the free
    // one at 4.
    if (c.clip_depth) {
      movie.PlaceObject2(11, 1).SetName("mask").SetClipDepth(3);
    } else {
      movie.PlaceObject2(11, 1).SetName("mask");
    }
    movie.PlaceObject2(10, 2).SetName("masked");
    // Beyond the clip depth: not clipped.
    movie.PlaceObject2(12, 4).SetName("free");
    Script(&movie, std::string("masked.onPress = function () {}; free.onPress = function () {};") +
                       (c.clip_depth ? "" : "masked.setMask(mask);"));
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    ExpectTargets(driver,
                  {{50, 50, "masked"}, {150, 150, "(nothing)"}, {150, 50, "(nothing)"},
                   {150, 210, "free"}});
    // White shows here in place of the clip's red, so drawing and hit testing agree about the
    // mask.
    EXPECT_EQ(0xFFFF, driver.Pixel(150, 150)) << "the mask hides the clip there too";
  }
}

}  // namespace
