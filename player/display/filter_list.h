// Filter lists of placements and button records, which this player reads
// past without applying them.
#ifndef PLAYER_DISPLAY_FILTER_LIST_H_
#define PLAYER_DISPLAY_FILTER_LIST_H_

#include <cstdint>

class SwfReader;

// Moves the reader past the filter list at its position (a count byte, then
// per filter an id byte and its data) and returns the new position. An id
// above 7 stands alone. A list that leaves the reader's limits stops at the
// filter that left them.
int32_t SkipFilterList(SwfReader* reader);

#endif  // PLAYER_DISPLAY_FILTER_LIST_H_
