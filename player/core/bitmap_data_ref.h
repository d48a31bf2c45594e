// The reference a bitmap fill keeps to a BitmapData object and the clip
// that draws it. The BitmapData record comes later: until then no object
// is a BitmapData and no reference is made (bitmap_data_pending.cpp).
#ifndef PLAYER_CORE_BITMAP_DATA_REF_H_
#define PLAYER_CORE_BITMAP_DATA_REF_H_

class AsObject;
class CharacterInstance;
class CorePlayer;
struct BitmapDataRef;

// A new reference of the bitmap object for the instance; null when it
// cannot be had.
BitmapDataRef* NewBitmapDataRef(CorePlayer* player, AsObject* bitmap, CharacterInstance* instance);

#endif  // PLAYER_CORE_BITMAP_DATA_REF_H_
