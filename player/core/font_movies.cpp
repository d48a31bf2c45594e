// The player's vector font movies: SWF 7 movies of font definitions that
// the host hands in before the root movie starts, searched for fonts that
// text asks for by name.
//
// The font movie list and its search belong to the text engine, which is
// not built yet: until it is, no font movie is kept.
#include "player/core/core_player.h"

bool CorePlayer::AddFontMovie(const uint8_t* /*data*/, int32_t /*length*/) { return false; }
