// hitTest(x, y, true) follows a clip where script has just put it: a
// triangle clip in a parent clip is shape-tested (its edges cached), then it
// or its parent is moved, scaled or turned, and tested again in the same
// frame and on the next. Where a point lies well inside the triangle, or
// well outside its bounds, the shape form must agree with the bounds form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::kTw;

constexpr uint16_t kTriangleShapeId = 1, kTriangleClipId = 2, kParentClipId = 3;

// probe(tag) traces, for four points of a given in its own coordinates
// (where they are now, and where they were before the change) and four
// points 15 pixels beyond a's bounds on each side:
// "<tag> <which> <in|out|edge> <shape> <bounds>". A point is "in" well
// inside the triangle, "out" well outside a's bounds.
const char kMoveProbes[] = R"(
  check = function (label, x, y) {
    var l = {x: x, y: y};
    a.globalToLocal(l);
    var b = a.getBounds(_root);
    var kind = "edge";
    if (l.x > 5 && l.y > 5 && l.x + l.y < 90) kind = "in";
    if (x < b.xMin - 5 || x > b.xMax + 5 || y < b.yMin - 5 || y > b.yMax + 5) kind = "out";
    trace(label + " " + kind + " " + a.hitTest(x, y, true) + " " + a.hitTest(x, y, false));
  };
  insidePoints = function () {
    var local = [[20, 20], [75, 8], [8, 75], [40, 40]];
    var points = [];
    var i = 0;
    while (i < 4) {
      var q = {x: local[i][0], y: local[i][1]};
      a.localToGlobal(q);
      points.push(q);
      i = i + 1;
    }
    return points;
  };
  probe = function (tag) {
    var now = insidePoints();
    var i = 0;
    while (i < 4) {
      check(tag + " inside" + i, now[i].x, now[i].y);
      check(tag + " old" + i, olds[i].x, olds[i].y);
      i = i + 1;
    }
    var b = a.getBounds(_root);
    var mx = (b.xMin + b.xMax) / 2;
    var my = (b.yMin + b.yMax) / 2;
    check(tag + " right", b.xMax + 15, my);
    check(tag + " below", mx, b.yMax + 15);
    check(tag + " left", b.xMin - 15, my);
    check(tag + " above", mx, b.yMin - 15);
  };
)";

swftest::Bytes TriangleMovie(bool drawn, const std::string& change) {
  swftest::Movie movie(7);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  swftest::Shape triangle;
  triangle.SetFill1(triangle.AddFill(swftest::RGBA(255, 0, 0)));
  triangle.MoveTo(0, 0).LineTo(100 * kTw, 0).LineTo(0, 100 * kTw).LineTo(0, 0);
  movie.DefineShape(kTriangleShapeId, triangle);
  swftest::Sprite& clip = movie.DefineSprite(kTriangleClipId);
  if (!drawn) clip.PlaceObject2(kTriangleShapeId, 1);
  clip.ShowFrame();
  swftest::Sprite& parent = movie.DefineSprite(kParentClipId);
  parent.PlaceObject2(kTriangleClipId, 1).SetName("a");
  parent.ShowFrame();
  movie.PlaceObject2(kParentClipId, 1).SetName("p").SetMatrix(swftest::Matrix::Translate(60 * kTw, 40 * kTw));
  std::string script = std::string(kMoveProbes) + "a = p.a;\n";
  if (drawn) {
    script +=
        "a.beginFill(16711680, 100); a.moveTo(0, 0); a.lineTo(100, 0); a.lineTo(0, 100);"
        " a.lineTo(0, 0); a.endFill();\n";
  }
  script +=
      "olds = insidePoints();\n"
      "probe(\"before\");\n" +
      change + "\nprobe(\"after\");\n";
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  movie.ShowFrame();
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), "probe(\"next\");\n", &error)) << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ShapeHitAfterMove, TheShapeFormFollowsTheClipAndItsParentAsScriptMovesThem) {
  const struct {
    const char* name;
    const char* change;
  } changes[] = {
      {"clip moved", "a._x = a._x + 100;"},
      {"clip scaled", "a._xscale = 150; a._yscale = 70;"},
      {"clip turned", "a._rotation = 30;"},
      {"parent moved", "p._x = p._x + 100; p._y = p._y + 20;"},
      {"parent scaled", "p._xscale = 60; p._yscale = 140;"},
      {"parent turned", "p._rotation = -20;"},
      {"both", "a._x = a._x + 30; a._rotation = 45; p._xscale = 80; p._y = p._y + 30;"},
  };
  for (bool drawn : {true, false}) {
    for (const auto& change : changes) {
      for (int quality : {0, 2}) {
        SCOPED_TRACE(testing::Message() << (drawn ? "drawn" : "placed") << " triangle, "
                                        << change.name << ", quality " << quality);
        DriverOptions options;
        options.antialias_level = quality;
        EngineDriver driver(options);
        ASSERT_TRUE(driver.Load(TriangleMovie(drawn, change.change)));
        driver.Run(2);
        EXPECT_TRUE(driver.host().errors.empty());
        const std::vector<std::string> lines = driver.TakeTraces();
        ASSERT_EQ(lines.size(), 36u);
        int judged = 0;
        for (const std::string& line : lines) {
          std::istringstream words(line);
          std::string tag, which, kind, shape, bounds;
          words >> tag >> which >> kind >> shape >> bounds;
          if (kind == "edge") continue;
          ++judged;
          const std::string want = kind == "in" ? "true" : "false";
          EXPECT_EQ(bounds, want) << line;
          EXPECT_EQ(shape, want) << line << " (the bounds form says " << bounds << ")";
        }
        // Each probe's inside and beyond points are always judged.
        EXPECT_GE(judged, 24);
      }
    }
  }
}

}  // namespace
