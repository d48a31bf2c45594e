// What target paths, variables and clip properties ask of parts of the
// player that are not built yet (clip geometry, the input router, text
// fields). Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// ---- Input router: no mouse, the focus rectangle shown ----

bool CorePlayer::GetMousePosition(int32_t* /*x*/, int32_t* /*y*/) { return false; }
bool CorePlayer::FocusRectShown() { return true; }
void CorePlayer::SetFocusRectShown(bool /*shown*/) {}
int CorePlayer::ClipFocusRect(Timeline* /*clip*/) { return -1; }
void CorePlayer::SetClipFocusRect(Timeline* /*clip*/, int /*setting*/) {}
void CorePlayer::DropFocusOf(Timeline* /*clip*/) {}

// ---- Text fields ----

int32_t CorePlayer::TextFieldScroll(EditText* /*field*/, bool /*maximum*/) { return 0; }
void CorePlayer::SetTextFieldScroll(EditText* /*field*/, int32_t /*line*/) {}
void CorePlayer::ShowVariableInTextField(EditText* /*field*/, const AsValue* /*value*/) {}
void CorePlayer::ClearTextFieldVariable(EditText* /*field*/) {}
void CorePlayer::ScrollCaretIntoView() {}
