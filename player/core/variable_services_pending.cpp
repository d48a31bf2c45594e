// What target paths, variables and clip properties ask of parts of the
// player that are not built yet (clip geometry, the input router, text
// fields). Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// ---- Mouse tracking: no mouse ----

bool CorePlayer::GetMousePosition(int32_t* /*x*/, int32_t* /*y*/) { return false; }

// ---- Text fields ----

int32_t CorePlayer::TextFieldScroll(EditText* /*field*/, bool /*maximum*/) { return 0; }
void CorePlayer::SetTextFieldScroll(EditText* /*field*/, int32_t /*line*/) {}
void CorePlayer::ClearTextFieldVariable(EditText* /*field*/) {}
void CorePlayer::ScrollCaretIntoView() {}
