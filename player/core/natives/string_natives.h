// What other parts of the player need of String objects: an object of kind 6
// made by the String constructor holds its text as native data (a
// StringHandle from the script allocator, freed by the object's finalizer)
// and an own "length".
#ifndef PLAYER_CORE_STRING_NATIVES_H_
#define PLAYER_CORE_STRING_NATIVES_H_

#include <cstdint>

class AsObject;
class StringHandle;

// The indices of table 251.
enum StringMethod : int32_t {
  kStringConstructor = 0,
  kStringValueOf = 1,
  kStringToString = 2,
  kStringToUpperCase = 3,
  kStringToLowerCase = 4,
  kStringCharAt = 5,
  kStringCharCodeAt = 6,
  kStringConcat = 7,
  kStringIndexOf = 8,
  kStringLastIndexOf = 9,
  kStringSlice = 10,
  kStringSubstring = 11,
  kStringSplit = 12,
  kStringSubstr = 13,
  kStringFromCharCode = 14,  // a function of String itself
};

// The stored text of a String object, or null for any other object.
const StringHandle* StringObjectText(AsObject* object);

#endif  // PLAYER_CORE_STRING_NATIVES_H_
