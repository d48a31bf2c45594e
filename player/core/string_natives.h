// What other parts of the player need of String objects: an object of kind 6
// made by the String constructor holds its text as native data (a
// StringHandle from the script allocator, freed by the object's finalizer)
// and an own "length".
#ifndef PLAYER_CORE_STRING_NATIVES_H_
#define PLAYER_CORE_STRING_NATIVES_H_

class AsObject;
class StringHandle;

// The stored text of a String object, or null for any other object.
const StringHandle* StringObjectText(AsObject* object);

#endif  // PLAYER_CORE_STRING_NATIVES_H_
