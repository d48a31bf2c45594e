// The bodies of the placement tags, read into the placement record that the
// display list builds or changes an instance from.
//
// Field reads inside a tag are unchecked; the dispatcher's check of the
// reader's error and position after the tag catches bodies read too far.
#ifndef PLAYER_CORE_PLACEMENT_TAGS_H_
#define PLAYER_CORE_PLACEMENT_TAGS_H_

#include <cstdint>

#include "player/display/placement_record.h"

struct CharacterDictionary;
class SwfReader;

// PlacementRecord flag bits of PlaceObject3's second flag byte.
enum : uint32_t {
  kPlacementMove = 0x01,
  kPlacementHasFilters = 0x100,
  kPlacementHasBlendMode = 0x200,
  kPlacementCacheAsBitmap = 0x400,
};

// A record cleared with the identity matrix and colour transform.
void InitPlacementRecord(PlacementRecord* record);

// PlaceObject (tag 4): character id, depth, matrix and, when the body goes
// on, a colour transform without alpha. False (nothing to place) when the id
// is not in the dictionary: corrupt data.
bool ReadPlaceObject(SwfReader* reader, const CharacterDictionary* dictionary,
                     PlacementRecord* record);

// PlaceObject2 (tag 26) and PlaceObject3 (tag 70, place_object3 true): the
// fields that the flag word announces. Filters, blend mode and the bitmap-
// cache byte of PlaceObject3 are passed over; clip actions are the rest of
// the tag. False when a character id is given and not in the dictionary
// (the tag is ignored).
bool ReadPlaceObject2(SwfReader* reader, const CharacterDictionary* dictionary,
                      bool place_object3, int swf_version, PlacementRecord* record);

// RemoveObject (tag 5: the character id is passed over) and RemoveObject2
// (tag 28): the depth.
int32_t ReadRemoveObject(SwfReader* reader, int code);

#endif  // PLAYER_CORE_PLACEMENT_TAGS_H_
