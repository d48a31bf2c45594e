// The text engine's text field as the rest of the engine reaches it. Only
// the operations other parts call are declared here; the text engine fills
// the class when it is built.
#ifndef PLAYER_TEXT_EDIT_TEXT_H_
#define PLAYER_TEXT_EDIT_TEXT_H_

#include <cstdint>

class EditText {
 public:
  // Sets the vertical scroll line (0-based), clamped to 0..the field's
  // maximum scroll.
  void SetScroll(int32_t line);
};

#endif  // PLAYER_TEXT_EDIT_TEXT_H_
