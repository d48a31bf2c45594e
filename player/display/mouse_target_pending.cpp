// The object under the pointer, as the hit testing of input routing will
// find it; until that is built nothing is hit. The work that builds it
// moves the body to its own file and removes this one.
#include "player/display/display_list.h"

CharacterInstance* DisplayList::FindMouseTarget(int32_t /*x*/, int32_t /*y*/) { return nullptr; }
