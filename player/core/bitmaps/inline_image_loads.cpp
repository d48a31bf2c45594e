// The player's side of the inline images of text fields: the image a text
// field keeps for its child at a depth, which a clip loaded into that place
// takes over (the movies' placement binds it; the size of a movie loaded
// there reaches the field when its first frame shows).
#include "player/core/core_player.h"
#include "player/display/display_list.h"

void* CorePlayer::FindInlineImageAtDepth(CharacterInstance* parent, int32_t depth) {
  return display_list()->FindInlineImageAtDepth(parent, depth);
}
