/*
 * Builds each three-frame movie by writing its tags in order, and holds the table of points to
 * check on its screen. The same shapes and sprites are defined whatever the change. One switch
 * then writes frame 1's scene and a second writes frame 2's change, so a new MaskChange needs a
 * case in both and a row in the table. The table's pixels follow from the box's coordinates used
 * here and must change with them.
 */
#include "tests/support/mask_change_movies.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// Character ids share one dictionary, so they must differ. The script scenes place none of these
// characters.
constexpr uint16_t kGreenShape = 1;
constexpr uint16_t kBoxShape = 2;
constexpr uint16_t kBoxSprite = 3;
constexpr uint16_t kMovingSprite = 4;

// A drawn rectangle on a clip, in pixels.
std::string DrawBox(const std::string& clip, int color, int x0, int y0, int x1, int y1) {
  auto to = [&](const char* op, int x, int y) {
    return clip + "." + op + "(" + std::to_string(x) + ", " + std::to_string(y) + ");\n";
  };
  return clip + ".beginFill(" + std::to_string(color) + ", 100);\n" + to("moveTo", x0, y0) +
         to("lineTo", x1, y0) + to("lineTo", x1, y1) + to("lineTo", x0, y1) + to("lineTo", x0, y0) +
         clip + ".endFill();\n";
}

// a: green over the whole stage; m: the 40-pixel box, a's mask.
std::string ScriptMaskScene() {
  // Both clips must exist before setMask joins them. The colours are decimal: 65280 is 0x00FF00
  // and 16711680 is 0xFF0000.
  return "createEmptyMovieClip(\"a\", 1);\n" + DrawBox("a", 65280, 0, 0, 320, 240) +
         "createEmptyMovieClip(\"m\", 2);\n" + DrawBox("m", 16711680, 10, 10, 50, 50) +
         "a.setMask(m);\n";
}

// Writes text as a DoAction tag of list. A script that cannot be written fails the test with its
// error, but the movie is still built.
void Script(TagList* list, const std::string& text) {
  std::string error;
  EXPECT_TRUE(WriteScript(&list->DoAction(), text, &error)) << error;
}

}  // namespace

const std::vector<MaskChangeCase>& MaskChangeCases() {
  // A moved box goes from x 10..50 to 100..140, so (110,30) turns green, (30,30) turns white and
  // the touched area spans 10..140. Shrinking scales about the clip's origin: 10..50 becomes
  // 2.5..12.5, so (8,30) turns green.
  static const std::vector<MaskChangeCase> cases = {
      {"script mask moved", MaskChange::kScriptMaskMoved, {{110, 30}}, {{30, 30}, {200, 200}},
       {10, 140, 10, 50}},
      {"clip layer's child moved by its timeline", MaskChange::kLayerChildMoves, {{110, 30}},
       {{30, 30}, {200, 200}}, {10, 140, 10, 50}},
      {"clip layer moved by PlaceObject2", MaskChange::kLayerPlacedMove, {{110, 30}},
       {{30, 30}, {200, 200}}, {10, 140, 10, 50}},
      {"script mask cleared and redrawn", MaskChange::kScriptMaskCleared, {{110, 30}},
       {{30, 30}, {200, 200}}, {10, 140, 10, 50}},
      {"script mask shrunk by _xscale", MaskChange::kScriptMaskShrunk, {{8, 30}},
       {{30, 30}, {200, 200}}, {0, 50, 10, 50}},
      {"clip layer removed", MaskChange::kLayerRemoved, {{30, 30}, {200, 200}}, {}, {0, 0, 0, 0}},
      {"clip layer added", MaskChange::kLayerAdded, {{30, 30}}, {{200, 200}}, {0, 0, 0, 0}},
  };
  return cases;
}

Bytes MaskChangeMovie(MaskChange change, bool redraw_on_press) {
  Movie movie(7);
  movie.SetFrameSize(PixelRect(320, 240));
  movie.SetFrameRate(24);
  movie.Background({255, 255, 255});
  movie.DefineShape(kGreenShape, Shape::FilledRect(0, 0, 320 * kTw, 240 * kTw, RGBA(0, 255, 0)));
  movie.DefineShape(kBoxShape, Shape::FilledRect(10 * kTw, 10 * kTw, 50 * kTw, 50 * kTw, RGBA(255, 0, 0)));
  Sprite& box = movie.DefineSprite(kBoxSprite);
  box.PlaceObject2(kBoxShape, 1);
  box.ShowFrame();
  // Its box moves 90 pixels right on its second frame, where it stops.
  Sprite& moving = movie.DefineSprite(kMovingSprite);
  moving.PlaceObject2(kBoxShape, 1);
  moving.ShowFrame();
  moving.MoveObject2(1).SetMatrix(Matrix::Translate(90 * kTw, 0));
  // Without this stop the sprite would loop and put its box back while the root rests on frame 3.
  moving.DoAction().Stop();
  moving.ShowFrame();

  if (redraw_on_press) {
    Actions& a = movie.DoAction();
    a.DefineFunction("redraw", {}, [](Actions& body) {
      body.Push("FSCommand:screenMode", "overlay").GetURL2(0);
    });
    // pressed is undefined until a press sets it to 0. Each frame then adds 1, so the trace comes
    // once, at 3, and another press starts the count again.
    Script(&movie, R"(
      Mouse.addListener({onMouseDown: function () { redraw(); pressed = 0; }});
      _root.onEnterFrame = function () {
        if (pressed != undefined) {
          pressed = pressed + 1;
          if (pressed == 3) trace("redrawn");
        }
      };
    )");
  }

  // Frame 1: the scene.
  switch (change) {
    case MaskChange::kScriptMaskMoved:
    case MaskChange::kScriptMaskCleared:
    case MaskChange::kScriptMaskShrunk:
      Script(&movie, ScriptMaskScene());
      break;
    case MaskChange::kLayerChildMoves:
      // Clip depth 2 on a layer at depth 1 masks depth 2 alone, where the green lies.
      movie.PlaceObject2(kMovingSprite, 1).SetClipDepth(2);
      movie.PlaceObject2(kGreenShape, 2);
      break;
    case MaskChange::kLayerPlacedMove:
    case MaskChange::kLayerRemoved:
      movie.PlaceObject2(kBoxSprite, 1).SetClipDepth(2);
      movie.PlaceObject2(kGreenShape, 2);
      break;
    case MaskChange::kLayerAdded:
      // Depth 1 stays free for the layer that frame 2 places.
      movie.PlaceObject2(kGreenShape, 2);
      break;
  }
  movie.ShowFrame();

  // Frame 2: the change.
  switch (change) {
    case MaskChange::kScriptMaskMoved:
      Script(&movie, "m._x = 90;\n");
      break;
    case MaskChange::kScriptMaskCleared:
      Script(&movie, "m.clear();\n" + DrawBox("m", 16711680, 100, 10, 140, 50));
      break;
    case MaskChange::kScriptMaskShrunk:
      Script(&movie, "m._xscale = 25;\n");
      break;
    case MaskChange::kLayerChildMoves:
      // The root adds no tag: the sprite, placed in frame 1, reaches its own second frame as the
      // root reaches frame 2.
      break;
    case MaskChange::kLayerPlacedMove:
      // A move with only a matrix keeps the character and the clip depth placed in frame 1.
      movie.MoveObject2(1).SetMatrix(Matrix::Translate(90 * kTw, 0));
      break;
    case MaskChange::kLayerRemoved:
      movie.RemoveObject2(1);
      break;
    case MaskChange::kLayerAdded:
      movie.PlaceObject2(kBoxSprite, 1).SetClipDepth(2);
      break;
  }
  movie.ShowFrame();

  // Frame 3: nothing changes any more.
  Script(&movie, "trace(\"shown\");\n");
  // Without the stop the root would loop to frame 1 and the change would run again.
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace swftest
