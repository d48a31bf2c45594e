// Text field operations whose bodies come with the text engine. Until then
// no text field is ever made, so nothing reaches them.
#include "player/text/edit_text.h"

void EditText::SetScroll(int32_t /*line*/) {}
