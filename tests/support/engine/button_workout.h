// Everything input does to the buttons of a playing movie, without the
// input: a grid of hit tests, then each button taken through its states
// and events, asked for its sounds and its key-press actions, and a frame
// played. Tests and the fuzz target of button tags run corrupt buttons
// through it.
#ifndef TESTS_SUPPORT_ENGINE_BUTTON_WORKOUT_H_
#define TESTS_SUPPORT_ENGINE_BUTTON_WORKOUT_H_

namespace enginetest {

class EngineDriver;

// The number of buttons worked out.
int WorkOutButtons(EngineDriver* driver);

}  // namespace enginetest

#endif  // TESTS_SUPPORT_ENGINE_BUTTON_WORKOUT_H_
