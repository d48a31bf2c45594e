// BitmapData.draw and the bitmaps clips show, played by the engine driver:
// clips and bitmaps drawn into bitmaps by the screen's rasterizer, the
// display state lent for a draw and given back, and bitmaps attached to
// clips and used as fills, repainted where they show when their pixels
// change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;

constexpr const char* kBitmapPrelude = R"(
  B = vorla.display.BitmapData;
  R = vorla.geom.Rectangle;
  P = vorla.geom.Point;
  M = vorla.geom.Matrix;
)";

// A sprite "mc" whose red square covers (10, 10)-(30, 30) of its own space,
// placed at (50, 40).
void PlaceRedSquare(swftest::Movie& movie) {
  movie.DefineShape(1, swftest::Shape::FilledRect(10 * kTw, 10 * kTw, 30 * kTw, 30 * kTw, {255, 0, 0}));
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("mc").SetMatrix(swftest::Matrix::Translate(50 * kTw, 40 * kTw));
}

class BitmapDrawing : public ::testing::Test {
 protected:
  // A movie with the red square whose first frame runs `first`, whose
  // second runs `second` and stops, loaded and played one step.
  void LoadTwoFrames(const std::string& first, const std::string& second) {
    swftest::Movie movie(8);
    PlaceRedSquare(movie);
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), std::string(kBitmapPrelude) + first, &error)) << error;
    movie.ShowFrame();
    swftest::Actions& next = movie.DoAction();
    ASSERT_TRUE(swftest::WriteScript(&next, second, &error)) << error;
    next.Stop();
    movie.ShowFrame();
    driver_.reset(new EngineDriver());
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    EXPECT_TRUE(driver_->host().errors.empty());
  }
  Strings Play(const std::string& script) {
    swftest::Movie movie(8);
    PlaceRedSquare(movie);
    return enginetest::PlayScripts(&driver_, &movie, {std::string(kBitmapPrelude) + script}, 1);
  }
  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(BitmapDrawing, AClipIsDrawnOpaqueIntoATransparentBitmap) {
  EXPECT_EQ(Play(R"(
    b = new B(40, 40, true, 0x40000000);
    trace(b.draw(mc));
    trace(b.getPixel32(20, 20) + "," + b.getPixel32(10, 10) + "," + b.getPixel32(29, 29));
    trace(b.getPixel32(5, 5) + "," + b.getPixel32(35, 35));
    trace(mc._x + "," + mc._y + "," + mc._visible);
  )"),
            (Strings{"0", "-65536,-65536,-65536", "1073741824,1073741824", "50,40,true"}));
}

TEST_F(BitmapDrawing, AHiddenClipIsPaintedAndStaysHidden) {
  EXPECT_EQ(Play(R"(
    mc._visible = false;
    b = new B(40, 40, false, 0xFFFFFF);
    trace(b.draw(mc, new M(1, 0, 0, 1, -10, -10)));
    trace(b.getPixel(0, 0) + "," + b.getPixel(19, 19) + "," + b.getPixel(20, 20));
    trace(mc._visible);
  )"),
            (Strings{"0", "16711680,16711680,16777215", "false"}));
  // Still hidden on screen.
  EXPECT_EQ(driver_->Pixel(70, 60), 0xFFFF);
}

TEST_F(BitmapDrawing, NothingOrNoClipLeavesTheBitmap) {
  EXPECT_EQ(Play(R"(
    e = createEmptyMovieClip("e", 5);
    b = new B(8, 8, true, 0x20000000);
    trace(b.draw(e) + "," + b.getPixel32(3, 3));
    trace(b.draw(nothing) + "," + b.draw("nowhere") + "," + b.draw(mc, 5) + "," + b.draw());
    d = b.clone();
    d.dispose();
    trace(b.draw(d) + "," + b.getPixel32(3, 3));
  )"),
            (Strings{"0,536870912", "-2,-2,-4,-1", "-3,536870912"}));
}

TEST_F(BitmapDrawing, AClipRectLimitsPaintingAndTheAreaMadeOpaque) {
  EXPECT_EQ(Play(R"(
    b = new B(40, 40, true, 0);
    trace(b.draw(mc, new M(), undefined, undefined, new R(0, 0, 20, 20)));
    trace(b.getPixel32(15, 15) + "," + b.getPixel32(20, 15) + "," + b.getPixel32(21, 15) + "," + b.getPixel32(25, 25));
  )"),
            (Strings{"0", "-65536,-1,0,0"}));
}

TEST_F(BitmapDrawing, AClipShowingTheBitmapDoesNotPaintItIntoItself) {
  // Half blue over white, once: 0xFF7F7FFF in RGB565.
  EXPECT_EQ(Play(R"(
    h = createEmptyMovieClip("h", 6);
    b = new B(4, 4, true, 0x800000FF);
    h.attachBitmap(b, 1);
    trace(b.draw(h) + "," + b.getPixel32(1, 1));
    o = new B(4, 4, false, 0xFFFFFF);
    k = createEmptyMovieClip("k", 7);
    k.attachBitmap(o, 1);
    o.fillRect(new R(0, 0, 1, 1), 0xFF0000);
    trace(o.draw(k, new M(1, 0, 0, 1, 1, 0)) + "," + o.getPixel(1, 0) + "," + o.getPixel(0, 0));
  )"),
            (Strings{"0,-8684033", "0,16777215,16711680"}));
}

TEST_F(BitmapDrawing, BitmapsDrawnIntoBitmaps) {
  EXPECT_EQ(Play(R"(
    o = new B(4, 4, false, 0xFFFFFF);
    t = new B(2, 2, true, 0x80FF0000);
    trace(o.draw(t) + "," + o.getPixel32(0, 0) + "," + o.getPixel32(1, 1) + "," + o.getPixel32(2, 2));
    s = new B(2, 2, false, 0x0000FF);
    trace(o.draw(s, new M(1, 0, 0, 1, 2, 2)) + "," + o.getPixel(3, 3) + "," + o.getPixel(2, 1));
    u = new B(4, 4, true, 0);
    trace(u.draw(s, new M(2, 0, 0, 2, 0, 0)) + "," + u.getPixel32(3, 3) + "," + u.getPixel32(3, 0));
  )"),
            (Strings{"0,-33413,-33413,-1", "0,255,16777215", "0,-16776961,-16776961"}));
}

// The display list's rasterizer, camera and dirty region, and the clip's
// parent, matrix, colour transform and visibility are as they were after
// a draw; the clip is drawn again on screen.
TEST_F(BitmapDrawing, TheDisplayStateComesBack) {
  LoadTwoFrames(R"(
    b = new B(40, 40, true, 0);
    c = new vorla.geom.ColorTransform(1, 1, 1, 0.5, 0, 0, 0, 0);
    new vorla.geom.Transform(mc).colorTransform = c;
  )", "trace(b.draw(mc, new M(2, 0, 0, 2, 0, 0)));");
  DisplayList* list = driver_->display_list();
  CorePlayer* player = driver_->player();
  Timeline* clip = player->FindTargetFrom(player->movies().level_zero(), "mc");
  ASSERT_TRUE(clip && clip->own_instance);
  CharacterInstance* mc = clip->own_instance;
  RasterContext* raster = list->raster();
  const FixedMatrix camera = list->camera();
  CharacterInstance* parent = mc->parent;
  const FixedMatrix matrix = mc->matrix;
  const CxForm cxform = mc->cxform;
  const uint16_t on_screen = driver_->Pixel(70, 60);
  driver_->Step();
  EXPECT_EQ(driver_->TakeTraces(), (Strings{"0"}));
  EXPECT_EQ(list->raster(), raster);
  EXPECT_EQ(memcmp(&list->camera(), &camera, sizeof(camera)), 0);
  EXPECT_EQ(mc->parent, parent);
  EXPECT_EQ(memcmp(&mc->matrix, &matrix, sizeof(matrix)), 0);
  EXPECT_TRUE(mc->cxform.Equals(cxform));
  EXPECT_FALSE(cxform.IsIdentity());
  EXPECT_TRUE(mc->flags & CharacterInstance::kVisible);
  EXPECT_EQ(driver_->Pixel(70, 60), on_screen);
  EXPECT_EQ(driver_->Pixel(20, 20), 0xFFFF);
}

// A clip drawn into a bitmap and moved in the same frame leaves no trace
// at its old place on screen.
TEST_F(BitmapDrawing, AClipMovedAfterADrawIsRepaintedOnScreen) {
  LoadTwoFrames("b = new B(40, 40, true, 0);", "b.draw(mc); mc._x = 150;");
  EXPECT_EQ(driver_->Pixel(70, 60), 0xF800);
  driver_->Step();
  EXPECT_EQ(driver_->Pixel(70, 60), 0xFFFF);
  EXPECT_EQ(driver_->Pixel(170, 60), 0xF800);
}

// End to end: a bitmap made by script, filled, drawn into, attached to a
// clip and used as a fill; a pixel changed in a later frame repaints the
// clip that shows it.
TEST_F(BitmapDrawing, ScriptBitmapsOnScreen) {
  LoadTwoFrames(R"(
    b = new B(40, 30, false, 0x0000FF);
    b.fillRect(new R(0, 0, 20, 30), 0x00FF00);
    b.draw(mc, new M(1, 0, 0, 1, 0, -10));
    h = createEmptyMovieClip("h", 10);
    h.attachBitmap(b, 1);
    h._x = 100;
    h._y = 100;
    f = createEmptyMovieClip("f", 11);
    f.beginBitmapFill(b);
    f.moveTo(200, 100);
    f.lineTo(280, 100);
    f.lineTo(280, 130);
    f.lineTo(200, 130);
    f.endFill();
  )", "b.setPixel(39, 29, 0xFFFF00);");
  constexpr uint16_t kGreen = 0x07E0, kBlue = 0x001F, kRed = 0xF800, kYellow = 0xFFE0;
  // The attached bitmap at (100, 100): green left half, blue right half,
  // the red square drawn at (10, 0)-(30, 20).
  EXPECT_EQ(driver_->Pixel(101, 125), kGreen);
  EXPECT_EQ(driver_->Pixel(135, 125), kBlue);
  EXPECT_EQ(driver_->Pixel(115, 105), kRed);
  EXPECT_EQ(driver_->Pixel(125, 119), kRed);
  EXPECT_EQ(driver_->Pixel(139, 129), kBlue);
  EXPECT_EQ(driver_->Pixel(141, 129), 0xFFFF);
  // The bitmap fill repeats from the clip's origin: (200, 100) is bitmap
  // pixel (0, 10), (240, 100) is (0, 10) again.
  EXPECT_EQ(driver_->Pixel(201, 101), kGreen);
  EXPECT_EQ(driver_->Pixel(225, 101), kRed);
  EXPECT_EQ(driver_->Pixel(235, 125), kBlue);
  EXPECT_EQ(driver_->Pixel(241, 101), kGreen);
  EXPECT_EQ(driver_->Pixel(281, 101), 0xFFFF);
  // The original clip still shows at (60, 50).
  EXPECT_EQ(driver_->Pixel(70, 60), kRed);
  driver_->Step();
  EXPECT_EQ(driver_->Pixel(139, 129), kYellow);
  const std::vector<IntRect>& painted = driver_->host().painted.back();
  ASSERT_FALSE(painted.empty());
  for (const IntRect& r : painted) {
    // Only around the attached clip and the filled shape.
    EXPECT_GE(r.ymin, 95);
    EXPECT_LE(r.ymax, 135);
  }
}

}  // namespace
