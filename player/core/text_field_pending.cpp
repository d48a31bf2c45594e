// What the Selection natives ask of text fields, which come later: a field
// has no placed instance and no variable name yet.
#include "player/core/core_player.h"

CharacterInstance* CorePlayer::TextFieldInstance(EditText* /*field*/) { return nullptr; }
const char* CorePlayer::TextFieldVariable(EditText* /*field*/) { return nullptr; }
bool CorePlayer::TextFieldTakesInput(EditText* /*field*/) { return false; }
