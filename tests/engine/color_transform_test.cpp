// Color, vorla.geom.ColorTransform and vorla.geom.Transform as movies see
// them: the class library binds the tables, and movies played by the
// engine driver tint a red square placed in a sprite, read the transforms
// back and build geometry objects from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;
// Pixels are read back as RGB565: red's five bits sit at the top, so full red alone is 0xF800 and
// white has all 16 bits set.
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kWhite565 = 0xFFFF;

// A sprite "mc" holding a red 60-px square at (100, 80).
void PlaceRedSquare(swftest::Movie& movie) {
  // FilledRect takes its corners in twips, hence the kTw factors: x runs from 100 to 160 and y
  // from 80 to 140 pixels.
  movie.DefineShape(1, swftest::Shape::FilledRect(100 * kTw, 80 * kTw, 160 * kTw, 140 * kTw,
                                                  {255, 0, 0}));
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("mc");
}

// A test plays one script through Play, compares the trace lines, then reads pixels from the same
// driver to see that the drawn frame agrees with what the script read back.
class ColorTransforms : public ::testing::Test {
 protected:
  // Plays the first frames of a movie whose first frame runs the script
  // and stops; the trace lines.
  Strings Play(int version, const std::string& script, int frames = 1,
               void (*place)(swftest::Movie&) = &PlaceRedSquare) {
    swftest::Movie movie(version);
    // A null place leaves the stage empty, for scripts that make their own clips.
    if (place) place(movie);
    return enginetest::PlayScripts(&driver_, &movie, {script}, frames);
  }
  // The middle of the square where PlaceRedSquare puts it; once a script moves or scales "mc" this
  // point need not lie on it.
  uint16_t Centre() const { return driver_->Pixel(130, 110); }

  // Null until Play hands its address to PlayScripts, so pixels can be read only after a Play. It
  // outlives that call so that the final frame can still be examined.
  std::unique_ptr<EngineDriver> driver_;
};

// setRGB zeroes the three colour multipliers and puts the bytes in the offsets (0x33 is 51, 0x66
// is 102, 0x99 is 153), while the alpha of 50 stays. The last call restores full alpha, since a
// half transparent square would blend with the background and miss the exact pixel value.
TEST_F(ColorTransforms, SetRGBTintsTheClipAndKeepsItsAlpha) {
  EXPECT_EQ(Play(6, R"(
    c = new Color(mc);
    c.setTransform({aa: 50});
    c.setRGB(0x336699);
    t = c.getTransform();
    trace(t.ra + "," + t.ga + "," + t.ba + "," + t.aa);
    trace(t.rb + "," + t.gb + "," + t.bb + "," + t.ab);
    trace(c.getRGB() == 0x336699);
    c.setTransform({aa: 100});
  )"),
            (Strings{"0,0,0,50", "51,102,153,0", "true"}));
  // 0x336699 in RGB565.
  EXPECT_EQ(Centre(), 0x3333);
  // Outside the square, so the tint must not have reached the background.
  EXPECT_EQ(driver_->Pixel(10, 10), kWhite565);
}

// Members left out keep their earlier values, so the script has to reset ab and bb itself. getRGB
// joins the offsets without masking them: a blue offset of -1 makes the whole result -1, and a red
// offset of 16 gives 16 * 65536 = 1048576.
TEST_F(ColorTransforms, SetTransformTakesOnlyTheMembersGiven) {
  EXPECT_EQ(Play(6, R"(
    c = new Color(mc);
    c.setTransform({ab: 40});
    t = c.getTransform();
    trace(t.ra + "," + t.rb + "," + t.aa + "," + t.ab);
    c.setTransform({ra: 50});
    trace(c.getTransform().ra);
    c.setTransform({ra: 33});
    trace(c.getTransform().ra);
    c.setTransform({ab: 0, ra: 100, bb: -1});
    trace(c.getRGB());
    c.setTransform({bb: 0, rb: 16});
    trace(c.getRGB());
  )"),
            // 33 percent is 84 in 8.8 (84.48 cut), which reads 32.8125.
            (Strings{"100,0,100,40", "50", "32.8125", "-1", "1048576"}));
  // The red offset of 16 is still set, but red is already at 255 and cannot go higher.
  EXPECT_EQ(Centre(), kRed565);
}

// The clip is looked up through the target member at the time of the call: the plain object e,
// with a borrowed getRGB, reads undefined until its target is mc, then 0 because nothing has
// tinted mc yet.
TEST_F(ColorTransforms, AColorWithoutAClipDoesNothing) {
  EXPECT_EQ(Play(6, R"(
    c = new Color(nowhere);
    c.setRGB(0xff);
    trace(typeof c.getRGB());
    trace(typeof c.getTransform());
    d = new Color();
    trace(typeof d.getRGB());
    e = {target: undefined};
    e.getRGB = Color.prototype.getRGB;
    trace(typeof e.getRGB());
    e.target = mc;
    trace(e.getRGB());
    f = new Color("mc");
    f.setRGB(0x00ff00);
    trace(f.getRGB());
  )"),
            (Strings{"undefined", "undefined", "undefined", "undefined", "0", "65280"}));
  EXPECT_EQ(Centre(), 0x07E0) << "the path text names the clip too";
}

// concat is expected to turn the red multiplier 0.5 into 0, which also swallows the red offset of
// 10, while green and alpha, with multipliers of 1, take 20 and 40. Setting rgb to 0xFF8000 fills
// the offsets with 255, 128 and 0 and zeroes the red multiplier but leaves alpha at 1. The copy
// keeps 255 after its source changes, and three arguments are too few, so that object keeps the
// default multiplier of 1.
TEST_F(ColorTransforms, ColorTransformObjects) {
  EXPECT_EQ(Play(8, R"(
    ct = new vorla.geom.ColorTransform(0.5, 1, 1, 1, 0, 0, 0, 0);
    trace(ct.redMultiplier);
    ct.concat(new vorla.geom.ColorTransform(1, 1, 1, 1, 10, 20, 30, 40));
    trace(ct.redMultiplier + "," + ct.redOffset + "," + ct.greenOffset + "," + ct.alphaOffset);
    id = new vorla.geom.ColorTransform();
    trace(id.redMultiplier + "," + id.alphaMultiplier + "," + id.blueOffset + "," + id.rgb);
    id.rgb = 0xFF8000;
    trace(id.redOffset + "," + id.greenOffset + "," + id.blueOffset + "," + id.redMultiplier);
    trace(id.rgb + "," + id.alphaMultiplier);
    copy = new vorla.geom.ColorTransform(id);
    id.redOffset = 1;
    trace(copy.redOffset);
    id.blueMultiplier = 0.25;
    id.alphaOffset = -12.5;
    trace(id.blueMultiplier + "," + id.alphaOffset);
    id.alphaOffset();
    few = new vorla.geom.ColorTransform(2, 2, 2);
    trace(few.redMultiplier);
  )"),
            (Strings{"0.5", "0,0,20,40", "1,1,0,0", "255,128,0,0", "16744448,1", "255",
                     "0.25,-12.5", "1"}));
}

// The constructor yields an object only for exactly one argument that is a clip. Reading
// colorTransform gives an alpha multiplier of 0 for an aa of 50, and assigning it replaces the
// whole transform, so the red offset of 20 is gone. The bounds follow the new matrix: 100 * 2 + 5
// = 205, 80 * 2 + 6 = 166, and sides of 60 * 2 = 120. A removed clip still gives an object, but
// its properties read undefined.
TEST_F(ColorTransforms, TransformsOfClips) {
  EXPECT_EQ(Play(8, R"(
    trace(typeof new vorla.geom.Transform());
    trace(typeof new vorla.geom.Transform(5));
    trace(typeof new vorla.geom.Transform(mc, mc));
    t = new vorla.geom.Transform(mc);
    trace(typeof t);
    mc._x = 10;
    m = t.matrix;
    trace(m.a + "," + m.b + "," + m.tx + "," + m.ty);
    t.matrix = new vorla.geom.Matrix(2, 0, 0, 2, 5, 6);
    trace(mc._xscale + "," + mc._x + "," + mc._y);
    new Color(mc).setTransform({aa: 50, rb: 20});
    ct = t.colorTransform;
    trace(ct.alphaMultiplier + "," + ct.redMultiplier + "," + ct.redOffset);
    t.colorTransform = new vorla.geom.ColorTransform(1, 1, 1, 1, 0, 0, 255, 0);
    g = new Color(mc).getTransform();
    trace(g.aa + "," + g.bb + "," + g.rb);
    // Under the clip's own matrix: scaled by 2 and moved by (5, 6).
    b = t.pixelBounds;
    trace(b.x + "," + b.y + "," + b.width + "," + b.height);
    e = createEmptyMovieClip("e", 3);
    eb = e.transform.pixelBounds;
    trace(eb.x + "," + eb.y + "," + eb.width + "," + eb.height);
    e.removeMovieClip();
    et = new vorla.geom.Transform(e);
    trace(typeof et);
    trace(typeof et.matrix);
    trace(typeof et.colorTransform);
    trace(typeof et.pixelBounds);
  )"),
            (Strings{"undefined", "undefined", "undefined", "object", "1,0,10,0", "200,5,6",
                     "0,1,20", "100,255,0", "205,166,120,120", "0,0,0,0", "object", "undefined",
                     "undefined", "undefined"}));
  // Blue offset 255 over red: magenta, where the scaled square lies now.
  EXPECT_EQ(driver_->Pixel(265, 200), 0xF81F);
  // Inside the square's first position, but it now starts at (205, 166), so the background shows
  // here.
  EXPECT_EQ(driver_->Pixel(150, 110), kWhite565);
}

// The numbers tell the two orders apart: applying outer first would give a tx of 100 + 5 = 105
// instead of 110, and a red offset of 10 * 0.5 + 100 = 105 instead of 110.
TEST_F(ColorTransforms, ConcatenatedTransformsTakeTheParents) {
  EXPECT_EQ(Play(8, R"(
    outer = createEmptyMovieClip("outer", 1);
    inner = outer.createEmptyMovieClip("inner", 1);
    outer.transform.matrix = new vorla.geom.Matrix(2, 0, 0, 2, 100, 0);
    inner._x = 5;
    m = inner.transform.concatenatedMatrix;
    trace(m.a + "," + m.tx);
    new Color(outer).setTransform({rb: 10});
    new Color(inner).setTransform({ra: 50, rb: 100});
    c = inner.transform.concatenatedColorTransform;
    trace(c.redOffset);
  )",
                 1, nullptr),
            // As the clip is drawn: inner's transforms first, then outer's.
            // Inner at 5 inside outer at 100 scaled by 2: 2 * 5 + 100; red
            // offsets 100 then 10 (outer's on top of inner's halved red).
            (Strings{"2,110", "110"}));
}

}  // namespace
