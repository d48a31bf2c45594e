// Strips far wider than the 16 bits a drawn edge holds at high quality
// (9,000 by 60 pixels, one solid, one in a gradient), each in a sprite
// moved by its _x: right by 4 pixels a frame from x = -100, then left by
// 100 pixels a frame until only their right ends show. A moved strip must
// draw as the strip drawn from scratch where it is. The engine's tests and
// the program's play them.
#ifndef TESTS_SUPPORT_WIDE_STRIP_MOVIE_H_
#define TESTS_SUPPORT_WIDE_STRIP_MOVIE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

// The strips' _x (pixels) in each frame: -100, 60 moves right by 4, then
// 90 moves left by 100 (their right ends at x = 140 at last).
std::vector<int32_t> WideStripPath();

// Frame i shows both strips at x = path[i] (pixels), the solid one's top at
// y = 40, the gradient's at y = 140; the frame after the last traces
// "shown" and stops. With at_once, the first frame already shows them at
// the path's last x (placed at the first and moved by _x in that frame,
// drawn from scratch there), and the third traces "shown" and stops (a
// program that turns its screen after the first frame draws the turned
// screen in the second).
// Each frame named in holds stops the movie once its strips are placed: a
// whole frame tick after that frame was drawn, it traces "held <i>", and a
// press of the mouse or touch screen plays on. The stage is
// 320 by 240 pixels of kMovedFillsBackground; the movie runs at 60 frames
// a second.
Bytes WideStripMovie(const std::vector<int32_t>& path, bool at_once, const std::vector<size_t>& holds = {});

}  // namespace swftest

#endif  // TESTS_SUPPORT_WIDE_STRIP_MOVIE_H_
