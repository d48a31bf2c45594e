// What the drawing natives ask of the BitmapData record, which comes later.
#include "player/core/bitmap_data_ref.h"

BitmapDataRef* NewBitmapDataRef(CorePlayer*, AsObject*, CharacterInstance*) { return nullptr; }
