// The 23 clip properties that scripts read and write by number (GetProperty
// and SetProperty actions) or by name ("_x", "_alpha", ...), and the
// player's table from name to number.
//
// Names are kept without their leading underscore; the table compares them
// ignoring ASCII case whatever the movie's version, and its keys are the
// static texts below (the table never owns or frees them).
#ifndef PLAYER_SCRIPT_CLIP_PROPERTY_NAMES_H_
#define PLAYER_SCRIPT_CLIP_PROPERTY_NAMES_H_

#include <cstdint>

#include "player/runtime/hash_table.h"

// ORDER: the numbers are those scripts use; kClipPropertyNames follows them.
enum ClipProperty : int {
  kClipPropertyX = 0,
  kClipPropertyY = 1,
  kClipPropertyXScale = 2,
  kClipPropertyYScale = 3,
  kClipPropertyCurrentFrame = 4,
  kClipPropertyTotalFrames = 5,
  kClipPropertyAlpha = 6,
  kClipPropertyVisible = 7,
  kClipPropertyWidth = 8,
  kClipPropertyHeight = 9,
  kClipPropertyRotation = 10,
  kClipPropertyTarget = 11,
  kClipPropertyFramesLoaded = 12,
  kClipPropertyName = 13,
  kClipPropertyDropTarget = 14,
  kClipPropertyUrl = 15,
  kClipPropertyHighQuality = 16,
  kClipPropertyFocusRect = 17,
  kClipPropertySoundBufTime = 18,
  kClipPropertyQuality = 19,
  kClipPropertyXMouse = 20,
  kClipPropertyYMouse = 21,
  kClipPropertyForceFrameRate = 22,
};

constexpr int kClipPropertyCount = 23;
// Properties below this number have a value to read; reading forceframerate
// or any higher number gives undefined (forceframerate can only be written).
constexpr int kReadableClipPropertyCount = kClipPropertyForceFrameRate;
// The table keeps one bucket per name; it never grows.
constexpr uint32_t kClipPropertyNameBuckets = 23;

extern const char* const kClipPropertyNames[kClipPropertyCount];

// The name of property n without its underscore, or null outside 0..22.
const char* ClipPropertyName(int n);

// Made once per player, when the first _global object is built: a
// CStringPrefixHashTable of 23 buckets, from the owner's heap allocator, that
// maps each name to its number. Null when memory runs out (nothing is kept).
// DeleteClipPropertyNameTable destroys it (null is allowed).
HashTable* NewClipPropertyNameTable(HashTableOwner* owner);
void DeleteClipPropertyNameTable(HashTable* table);

// The number of a property written as scripts write it ("_alpha" -> 6): the
// name must be '_' and at least one more character, looked up without the
// '_'. -1 for any other name ("alpha" included) and without a table.
int PropertyIndexForName(HashTable* table, const char* name);

#endif  // PLAYER_SCRIPT_CLIP_PROPERTY_NAMES_H_
