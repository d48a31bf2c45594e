// Movies whose mask or clip layer moves, changes, goes or comes between two
// frames, over a green fill on a white stage: the screen must then show
// what a frame drawn afresh from the same state shows. The engine's tests
// and the program's play them.
//
// Frame 1 sets the scene, frame 2 makes the change, frame 3 traces
// "shown" and stops (nothing changes from then on). The mask or layer is a
// 40-pixel box at (10,10)-(50,50) before the change; after it the pixel
// (30,30) shows what the case names.
#ifndef TESTS_SUPPORT_MASK_CHANGE_MOVIES_H_
#define TESTS_SUPPORT_MASK_CHANGE_MOVIES_H_

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

enum class MaskChange {
  kScriptMaskMoved,     // a.setMask(m); then m._x = 90
  kLayerChildMoves,     // a clip-depth sprite whose child moves on its own timeline
  kLayerPlacedMove,     // a clip-depth sprite moved by PlaceObject2
  kScriptMaskCleared,   // m.clear() and a box drawn at (100,10)-(140,50)
  kScriptMaskShrunk,    // m._xscale = 25
  kLayerRemoved,        // the clip-depth sprite removed: all green
  kLayerAdded,          // a clip-depth sprite placed over the green drawn before
};

struct MaskChangeCase {
  const char* name;
  MaskChange change;
  // After the change: points that show green and points that show white.
  std::vector<std::pair<int, int>> green;
  std::vector<std::pair<int, int>> white;
  // The screen area the change touches (pixels, xmin xmax ymin ymax): a
  // frame that paints beyond it (grown by a few pixels) repaints more than
  // the change uncovered. Empty (all zero): the whole stage.
  int32_t touched[4];
};

const std::vector<MaskChangeCase>& MaskChangeCases();
inline void PrintTo(const MaskChangeCase& c, std::ostream* out) { *out << c.name; }

// The movie of a case (SWF 7, 320 x 240, 24 fps). With redraw_on_press, a
// mouse press has the movie ask the host for a full repaint
// (fscommand("screenMode", "overlay"): the mode it starts in) and three
// frames later trace "redrawn".
Bytes MaskChangeMovie(MaskChange change, bool redraw_on_press = false);

}  // namespace swftest

#endif  // TESTS_SUPPORT_MASK_CHANGE_MOVIES_H_
