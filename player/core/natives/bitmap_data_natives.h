// What the BitmapData table shares with the draw code and the MovieClip
// and drawing tables: the bitmap behind a script value, the clip behind a
// value, the arguments of the copying methods, and the finalizer of
// BitmapData objects.
#ifndef PLAYER_CORE_BITMAP_DATA_NATIVES_H_
#define PLAYER_CORE_BITMAP_DATA_NATIVES_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

struct AsValue;
class BitmapData;
class CharacterInstance;
struct AsNativeCall;

// An object's BitmapData (kind 33), or the BitmapData a clip made by
// attachBitmap shows (a clip reference or a target path); else null.
BitmapData* GetBitmapData(AsNativeCall* call, const AsValue* value);
// The instance of a clip reference, or of the clip a path names from the
// calling timeline; else null.
CharacterInstance* ValueToInstance(AsNativeCall* call, const AsValue* value);
// Arguments 1 to 3 of copyPixels, merge and copyChannel: 0, or -2 (no
// bitmap), -3 (invalid bitmap), -4 (no rectangle). A missing point is (0, 0).
int32_t GetCopyArgs(AsNativeCall* call, BitmapData** bitmap, IntRect* rect, IntPoint* point);
// The object's count on its bitmap goes.
void BitmapDataFinalizer(BitmapData* bitmap);

#endif  // PLAYER_CORE_BITMAP_DATA_NATIVES_H_
