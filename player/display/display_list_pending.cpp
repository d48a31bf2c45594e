// What the display list asks of inline images of text fields.
// That part of the player is not built yet: each call answers as a player
// without it would (no field holds an image). The work that builds a part
// moves its calls into its own files and removes them here.
#include "player/display/character_instance.h"
#include "player/display/display_list.h"

InlineImage* DisplayList::FindInlineImageAtDepth(CharacterInstance* /*field*/, int32_t /*depth*/) {
  return nullptr;
}
void DisplayList::UnbindInlineImage(CharacterInstance* /*instance*/) {}
