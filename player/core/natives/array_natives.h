// The method indexes of the Array table (252), as the class library binds
// them: 0 is the constructor, 1 to 12 the prototype's methods; and the
// largest block its methods ask for.
#ifndef PLAYER_CORE_ARRAY_NATIVES_H_
#define PLAYER_CORE_ARRAY_NATIVES_H_

#include <cstdint>

#include "player/runtime/arena_heap.h"

enum ArrayMethod : int32_t {
  kArrayConstruct = 0,
  kArrayPush = 1,
  kArrayPop = 2,
  kArrayConcat = 3,
  kArrayShift = 4,
  kArrayUnshift = 5,
  kArraySlice = 6,
  kArrayJoin = 7,
  kArraySplice = 8,
  kArrayToString = 9,
  kArraySort = 10,
  kArrayReverse = 11,
  kArraySortOn = 12,
  kArrayMethodCount = 13,
};

// Whether one block of that many bytes can be had at all. A length can ask
// for more than any pool gives (2^31 - 1 elements need 16 GB of copies);
// such a request is not made, since the pool would report the player out
// of memory for a block that no memory could hold.
inline bool CanRequestBlock(uint64_t bytes) { return bytes < ArenaHeap::kMaxRequest; }

#endif  // PLAYER_CORE_ARRAY_NATIVES_H_
