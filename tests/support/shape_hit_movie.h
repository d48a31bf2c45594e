// A movie that asks hitTest(x, y, true) about points inside and outside its
// shapes and traces each answer: a triangle drawn on _root and a rectangle
// placed on _root from the timeline, a fill over the whole stage, a drawn
// square with a hole (even-odd) and a timeline shape with a hole, and a
// square in a clip that its parent moves and scales; and the bounds form
// beside the shape form. The engine's tests and the program's play it.
#ifndef TESTS_SUPPORT_SHAPE_HIT_MOVIE_H_
#define TESTS_SUPPORT_SHAPE_HIT_MOVIE_H_

#include <string>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

// The movie (a 320 x 240 stage); its second frame traces "<probe> true" or
// "<probe> false" for each probe, then "probed".
Bytes ShapeHitMovie(int version);
// The traces it should print, in order.
std::vector<std::string> ShapeHitAnswers();

}  // namespace swftest

#endif  // TESTS_SUPPORT_SHAPE_HIT_MOVIE_H_
