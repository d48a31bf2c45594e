// vorla.display.BitmapData as movies use it: the class library binds table
// 1100, and SWF 8 movies played by the engine driver make bitmaps, read and
// write their pixels, copy, blend, fill and hit-test them, draw clips and
// bitmaps into them, and show them through attachBitmap and
// beginBitmapFill.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Short names for the classes in every script.
constexpr const char* kPrelude = R"(
  B = vorla.display.BitmapData;
  R = vorla.geom.Rectangle;
  P = vorla.geom.Point;
  CT = vorla.geom.ColorTransform;
  M = vorla.geom.Matrix;
)";

// Turns a script into a one-off SWF 8 movie, plays it and hands back its trace lines, so each test
// compares a list of strings. Numbers trace as signed 32-bit values: opaque white, 0xFFFFFFFF,
// appears as -1, which is also what many calls return for bad arguments.
class BitmapDataScripts : public ::testing::Test {
 protected:
  Strings Play(const std::string& script, int frames = 1, void (*place)(swftest::Movie&) = nullptr) {
    swftest::Movie movie(8);
    // Library characters go in before the scripts are added, so that loadBitmap can find them.
    if (place) place(movie);
    return enginetest::PlayScripts(&driver_, &movie, {std::string(kPrelude) + script}, frames);
  }
  // A member, not a local of Play, so the driver lives until the fixture is destroyed.
  std::unique_ptr<EngineDriver> driver_;
};

// A missing height, a side of 0 or a side above 2880 makes the constructor yield undefined. The
// defaults are transparent and filled with opaque white; getPixel leaves out the alpha, hence
// 16777215 where getPixel32 gives -1.
TEST_F(BitmapDataScripts, ConstructionAndProperties) {
  EXPECT_EQ(Play(R"(
    trace(typeof new B(10));
    trace(typeof new B(2881, 10));
    trace(typeof new B(0, 10));
    b = new B(10, 10);
    trace(b.width + "," + b.height + "," + b.transparent);
    trace(b.getPixel32(0, 0));
    o = new B(4, 3, false);
    trace(o.transparent + "," + o.getPixel32(3, 2) + "," + o.getPixel(0, 0));
    r = b.rectangle;
    trace(r.x + "," + r.y + "," + r.width + "," + r.height);
    big = new B(2880, 2880);
    trace(big.width);
    big.dispose();
  )"),
            (Strings{"undefined", "undefined", "undefined", "10,10,true", "-1", "false,-1,16777215",
                     "0,0,10,10", "2880"}));
}

// Opaque bitmaps keep 5, 6 and 5 bits of red, green and blue: 0x123456 reads back as 0xFF103452,
// which is -15715246. Transparent ones lose their colour at alpha 0, so 0x00FFFFFF reads back as
// 0. setPixel keeps the alpha already there: green written over alpha 0x80 gives 0x8000FF00. A
// write outside returns 0, one with a missing argument -1, and a read outside -1.
TEST_F(BitmapDataScripts, PixelsReadAndWritten) {
  EXPECT_EQ(Play(R"(
    b = new B(4, 4, true, 0x80FF0000);
    trace(b.getPixel32(1, 1) + "," + b.getPixel(1, 1));
    trace(b.getPixel(-1, 0) + "," + b.getPixel(4, 0) + "," + b.getPixel(0, 4) + "," + b.getPixel(0));
    o = new B(4, 4, false, 0x123456);
    trace(o.getPixel32(0, 0));
    trace(b.setPixel32(0, 0, 0x00FFFFFF) + "," + b.getPixel32(0, 0));
    b.setPixel(1, 0, 0x00FF00);
    trace(b.getPixel32(1, 0));
    t = new B(2, 2, true, 0);
    t.setPixel(0, 0, 0xFFFFFF);
    trace(t.getPixel32(0, 0));
    trace(b.setPixel(9, 9, 0) + "," + b.setPixel(1, 1));
    o.setPixel32(1, 1, 0x00FF0000);
    trace(o.getPixel32(1, 1));
  )"),
            (Strings{"-2130771968,16711680", "-1,-1,-1,-1", "-15715246", "0,0", "-2147418368", "0",
                     "0,-1", "-65536"}));
}

// fillRect without a colour returns -1 and changes nothing. copyPixels blends: red at alpha 0x80
// over white leaves 127 in green and blue, stored in 6 and 5 bits as 125 and 123, so 0xFFFF7D7B or
// -33413. A clear source pixel leaves the white alone. The error codes differ: -2 for a source
// that is no bitmap, -3 for a disposed one, -4 for a bad rectangle, -1 for missing arguments. The
// clone keeps its pixels after the original is disposed.
TEST_F(BitmapDataScripts, FillsAndCopies) {
  EXPECT_EQ(Play(R"(
    b = new B(4, 4, true, 0);
    trace(b.fillRect(new R(1, 1, 2, 2)) + "," + b.getPixel32(1, 1));
    trace(b.fillRect(new R(1, 1, 2, 2), 0xFF0000FF) + "," + b.getPixel32(2, 2) + "," + b.getPixel32(3, 3));
    trace(b.fillRect(5, 1));
    o = new B(2, 1, false, 0xFFFFFF);
    h = new B(2, 1, true, 0x80FF0000);
    h.setPixel32(1, 0, 0);
    trace(o.copyPixels(h, h.rectangle, new P(0, 0)));
    trace(o.getPixel32(0, 0) + "," + o.getPixel32(1, 0));
    trace(o.copyPixels(5, h.rectangle, new P(0, 0)) + "," + o.copyPixels(h, 5, new P(0, 0)) + "," + o.copyPixels(h));
    d = h.clone();
    h.dispose();
    trace(o.copyPixels(h, d.rectangle, new P(0, 0)));
    trace(d.getPixel32(0, 0) + "," + d.transparent + "," + (d.__proto__ == B.prototype));
  )"),
            (Strings{"-1,0", "0,-16776961,0", "-1", "0", "-33413,-1", "-2,-4,-1", "-3",
                     "-2130771968,true,true"}));
}

// A picture with a different value in every pixel, copied onto itself one
// pixel down and right, equals the copy made through a second bitmap.
TEST_F(BitmapDataScripts, CopyOntoItselfShifted) {
  // Copying down and right in plain top-left order would read pixels it had just overwritten, and
  // the third case goes up and left to catch the opposite order. The second runs past the right
  // and bottom edges and must be clipped. Red steps by 40 per column and green by 50 per row, so
  // values stay distinct even in an opaque bitmap's fewer bits. differ returns the first unequal
  // pixel as x:y, which names the failing spot.
  EXPECT_EQ(Play(R"(
    paint = function (p, x, y) {
      if (y < 5) {
        if (x < 6) {
          p.setPixel32(x, y, 0xFF000000 + x * 2621440 + y * 12800 + 7);
          paint(p, x + 1, y);
        } else paint(p, 0, y + 1);
      }
    };
    picture = function (transparent) {
      var p = new B(6, 5, transparent, 0);
      paint(p, 0, 0);
      return p;
    };
    differ = function (a, c, x, y) {
      if (y > 4) return "same";
      if (x > 5) return differ(a, c, 0, y + 1);
      if (a.getPixel32(x, y) != c.getPixel32(x, y)) return x + ":" + y;
      return differ(a, c, x + 1, y);
    };
    same = function (a, c) { return differ(a, c, 0, 0); };
    a = picture(true);
    a.copyPixels(a, new R(0, 0, 4, 4), new P(1, 1));
    src = picture(true);
    c = picture(true);
    c.copyPixels(src, new R(0, 0, 4, 4), new P(1, 1));
    trace(same(a, c));
    a = picture(false);
    a.copyPixels(a, new R(1, 1, 5, 4), new P(2, 2));
    src = picture(false);
    c = picture(false);
    c.copyPixels(src, new R(1, 1, 5, 4), new P(2, 2));
    trace(same(a, c));
    a = picture(true);
    a.copyPixels(a, new R(1, 1, 4, 4), new P(0, 0));
    src = picture(true);
    c = picture(true);
    c.copyPixels(src, new R(1, 1, 4, 4), new P(0, 0));
    trace(same(a, c));
  )"),
            (Strings{"same", "same", "same"}));
}

// colorTransform, merge and copyChannel return -1 even when they work, so the pixel read
// afterwards is the real check. Halving red 128 and adding 10 gives 74, and alpha 255 becomes 127:
// 0x7F4A4020, or 2135572512. Merge weights are out of 256, so red 128 gives 127 while blue 0 keeps
// the old 0. floodFill returns 0 when the colour is already there. Passing false to
// getColorBoundsRect bounds the pixels that do not match.
TEST_F(BitmapDataScripts, PixelOperations) {
  EXPECT_EQ(Play(R"(
    b = new B(5, 5, true, 0xFFFFFFFF);
    trace(b.floodFill(0, 0, 0xFFFFFFFF) + "," + b.floodFill(0, 0, 0xFF00FF00) + "," + b.getPixel32(4, 4));
    trace(b.floodFill(9, 9, 0) + "," + b.floodFill(1, 1));
    t = new B(4, 4, true, 0);
    trace(t.getColorBoundsRect(0xFFFFFFFF, 0xFF00FF00).width);
    t.setPixel32(0, 0, 0xFF00FF00);
    r = t.getColorBoundsRect(0xFFFFFFFF, 0xFF00FF00);
    trace(r.x + "," + r.y + "," + r.width + "," + r.height);
    t.setPixel32(3, 2, 0xFF00FF00);
    t.setPixel32(1, 3, 0xFF00FF00);
    r = t.getColorBoundsRect(0xFFFFFFFF, 0xFF00FF00);
    trace(r.x + "," + r.y + "," + r.width + "," + r.height);
    r = t.getColorBoundsRect(0xFFFFFFFF, 0, false);
    trace(r.x + "," + r.y + "," + r.width + "," + r.height);
    trace(typeof t.getColorBoundsRect(0xFFFFFFFF));
    c = new B(2, 1, true, 0xFF804020);
    trace(c.colorTransform(c.rectangle, new CT(0.5, 1, 1, 0.5, 10, 0, 0, 0)) + "," + c.getPixel32(0, 0));
    trace(c.colorTransform(5, new CT()) + "," + c.colorTransform(c.rectangle, 5) + "," + c.colorTransform(c.rectangle));
    m = new B(1, 1, true, 0xFF000000);
    s = new B(1, 1, true, 0xFFFFFFFF);
    trace(m.merge(s, s.rectangle, new P(0, 0), 128, 256, 0, 256) + "," + m.getPixel32(0, 0));
    trace(m.copyChannel(s, s.rectangle, new P(0, 0), 4, 4) + "," + m.getPixel32(0, 0));
    m.copyChannel(s, s.rectangle, new P(0, 0), 3, 4);
    m.copyChannel(s, s.rectangle, new P(0, 0), 4, 16);
    trace(m.getPixel32(0, 0));
    trace(m.applyFilter() + "," + m.noise(1) + "," + m.scroll(1, 1) + "," + m.threshold() + "," + m.paletteMap());
  )"),
            (Strings{"0,1,-16711936", "0,-1", "0", "0,0,1,1", "0,0,4,4", "0,0,4,4", "number",
                     "-1,2135572512", "-2,-3,-1", "-1,-8388864", "-1,-8388609", "-8388609",
                     "-1,-1,-1,-1,-1"}));
}

// An opaque bitmap counts its far edge as a hit, so (10, 5) touches a 10 by 10 one; a transparent
// bitmap does not. There a pixel hits when its alpha is at least the threshold: 0x40 passes 0x40
// but fails 0x41.
TEST_F(BitmapDataScripts, HitTests) {
  EXPECT_EQ(Play(R"(
    o = new B(10, 10, false);
    t = new B(10, 10, true, 0xFFFFFFFF);
    trace(o.hitTest(new P(0, 0), 0, new P(10, 5)) + "," + t.hitTest(new P(0, 0), 0, new P(10, 5)));
    trace(t.hitTest(new P(0, 0), 255, new P(9, 9)) + "," + t.hitTest(new P(0, 0), 0, new R(-5, -5, 5, 5)));
    t.fillRect(t.rectangle, 0x40000000);
    trace(t.hitTest(new P(0, 0), 0x41, new P(3, 3)) + "," + t.hitTest(new P(0, 0), 0x40, new P(3, 3)));
    o2 = new B(5, 5, false);
    trace(o.hitTest(new P(0, 0), 0, o2, new P(10, 10)) + "," + o.hitTest(new P(0, 0), 0, o2, new P(11, 10)));
    trace(o.hitTest(new P(0, 0), 0, {a: 1}) + "," + o.hitTest(5, 0, o2) + "," + o.hitTest(new P(0, 0), 0, o2, 5));
    trace(o.hitTest(new P(0, 0), 0));
  )"),
            (Strings{"true,false", "true,false", "false,true", "true,false", "-3,-2,-4", "-1"}));
}

// The properties of a disposed bitmap also read as -1, so its rectangle is a number rather than an
// object.
TEST_F(BitmapDataScripts, DisposedBitmapsAnswerMinusOne) {
  EXPECT_EQ(Play(R"(
    b = new B(3, 3);
    b.dispose();
    trace(b.width + "," + b.height + "," + b.transparent + "," + b.getPixel(0, 0));
    trace(b.fillRect(new R(0, 0, 1, 1), 0) + "," + typeof b.rectangle + "," + b.clone() + "," + b.dispose());
    trace(typeof B.loadBitmap("nothing"));
  )"),
            (Strings{"-1,-1,-1,-1", "-1,number,-1,-1", "undefined"}));
}

// Values far outside the bitmaps never reach memory outside them.
TEST_F(BitmapDataScripts, HostileArgumentsStayInside) {
  // huge starts at -2147483647 and is 2147483647 wide, so it ends at 0 and covers no pixel. far
  // starts near the top of the 32-bit range, where adding its width of 50 would overflow a signed
  // int. Pixel (7, 7) staying green shows neither fill touched the bitmap.
  EXPECT_EQ(Play(R"(
    big = 2147483647;
    t = new B(8, 8, true, 0xFF00FF00);
    o = new B(8, 8, false, 0xFF);
    huge = new R(0 - big, 0 - big, big, big);
    far = new R(big - 2, big - 2, 50, 50);
    trace(t.fillRect(huge, 0) + "," + t.fillRect(far, 0) + "," + t.getPixel32(7, 7));
    t.fillRect(t.rectangle, 0xFF00FF00);
    trace(t.copyPixels(o, huge, new P(big, big)) + "," + t.copyPixels(t, new R(0, 0, 100000, 2), new P(1, 1)));
    trace(t.copyPixels(t, far, new P(0 - big, 3)) + "," + o.copyPixels(t, huge, new P(0 - big, 0 - big)));
    trace(t.merge(o, huge, new P(big, 0), 999, -5, 3, 1000) + "," + t.copyChannel(o, huge, new P(-3, -3), 1, 8));
    trace(t.floodFill(big, big, 0) + "," + t.getColorBoundsRect(big, big).width);
    trace(t.hitTest(new P(big, big), 500, new R(0 - big, 0 - big, big, big)) + "," + t.hitTest(new P(big, big), -9, o, new P(0 - big, 0)));
    trace(t.colorTransform(huge, new CT(1000, -1000, 3, 1, 255, 0, -255, 0)) + "," + t.setPixel(big, big, 0));
    trace(t.draw(o, new M(1000, 0, 0, 1000, big, big), undefined, undefined, huge) + "," + t.draw(o, new M(0, 0, 0, 0, 0, 0)));
    trace(o.draw(t, new M(-5, 2, 3, -7, -100, 50), undefined, undefined, far, true));
    trace("done");
  )"),
            (Strings{"0,0,-16711936", "0,0", "0,0", "-1,-1", "0,0", "false,false", "-1,0", "0,0", "0", "done"}));
}

// Bitmaps of the library: a 32-bit one with alpha, and one of a colour
// table without alpha, copied into script bitmaps by linkage name.
void ExportBitmaps(swftest::Movie& movie) {
  // Rows of ARGB bytes, premultiplied: opaque red, half red, clear, blue.
  movie.DefineBitsLossless2(1, 5, 2, 2, {}, {255, 255, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255});
  // Indexes 0 and 1, each row padded to 4 bytes.
  movie.DefineBitsLossless(2, 3, 3, 1, {swftest::RGBA{0, 255, 0, 255}, swftest::RGBA{255, 255, 255, 255}},
                           {1, 0, 1, 0});
  // Ties character ids 1 and 2 to the names that loadBitmap looks up.
  movie.ExportAssets({{1, "argb"}, {2, "table"}});
}

// The premultiplied half red (128, 128, 0, 0) reads back as 0x80FF0000, full red again. Clearing a
// pixel of one loaded bitmap and loading the name anew still gives red, so each load makes its own
// copy.
TEST_F(BitmapDataScripts, LoadBitmapCopiesLibraryBitmaps) {
  EXPECT_EQ(Play(R"(
    a = B.loadBitmap("argb");
    trace(a.width + "," + a.height + "," + a.transparent + "," + (a.__proto__ == B.prototype));
    trace(a.getPixel32(0, 0) + "," + a.getPixel32(1, 0) + "," + a.getPixel32(0, 1) + "," + a.getPixel32(1, 1));
    t = B.loadBitmap("table");
    trace(t.width + "," + t.transparent + "," + t.getPixel(0, 0) + "," + t.getPixel(1, 0));
    a.setPixel32(0, 0, 0);
    trace(B.loadBitmap("argb").getPixel32(0, 0));
    trace(typeof B.loadBitmap() + "," + typeof B.loadBitmap("none"));
  )", 1, &ExportBitmaps),
            (Strings{"2,2,true,true", "-65536,-2130771968,0,-16776961", "3,false,16777215,65280",
                     "-65536", "undefined,undefined"}));
}

}  // namespace
