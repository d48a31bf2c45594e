// The reference a bitmap fill or an attached bitmap keeps to a BitmapData
// object and the clip that draws it (the record is in bitmap_data.h).
#ifndef PLAYER_CORE_BITMAP_DATA_REF_FACTORY_H_
#define PLAYER_CORE_BITMAP_DATA_REF_FACTORY_H_

class AsObject;
class CharacterInstance;
class CorePlayer;
class DisplayBitmapRef;

// A new reference of the bitmap object for the instance; null when the
// object is no BitmapData or memory runs out.
DisplayBitmapRef* NewBitmapDataRef(CorePlayer* player, AsObject* bitmap, CharacterInstance* instance);

#endif  // PLAYER_CORE_BITMAP_DATA_REF_FACTORY_H_
