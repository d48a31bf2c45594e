// The method indexes of the Array table (252), as the class library binds
// them: 0 is the constructor, 1 to 12 the prototype's methods.
#ifndef PLAYER_CORE_ARRAY_NATIVES_H_
#define PLAYER_CORE_ARRAY_NATIVES_H_

#include <cstdint>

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

#endif  // PLAYER_CORE_ARRAY_NATIVES_H_
