/*
 * Decodes placement and removal tag bodies from an SwfReader into a PlacementRecord or a bare
 * depth. Both place readers first reset the record, then fill its fields in the order the bytes
 * arrive, as each read starts where the last one stopped. A false return leaves the record partly
 * filled and the rest of the body unread.
 */
#include "player/core/movies/placement_tags.h"

#include "player/core/movies/tag_kinds.h"
#include "player/display/character_entry.h"
#include "player/display/color_records.h"
#include "player/display/filter_list.h"
#include "player/script/swf_reader.h"

void InitPlacementRecord(PlacementRecord* record) {
  record->Init();
  record->InitIdentity();
}

bool ReadPlaceObject(SwfReader* r, const CharacterDictionary* dictionary,
                     PlacementRecord* record) {
  InitPlacementRecord(record);
  // This tag has no flag word, so the flags are set here for what the body always holds; the
  // colour transform's is added below when bytes remain.
  record->flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasMatrix;
  uint16_t id = r->ReadU16();
  record->character = dictionary->Find(id);
  record->depth = r->ReadU16();
  if (!record->character) return false;
  r->ReadMatrix(&record->matrix);
  if (r->Position() < r->tag_end()) {
    ReadColorTransform(r, &record->color_transform, false);
    record->flags |= PlacementRecord::kHasColorTransform;
  }
  return true;
}

bool ReadPlaceObject2(SwfReader* r, const CharacterDictionary* dictionary, bool place_object3,
                      int swf_version, PlacementRecord* record) {
  InitPlacementRecord(record);
  uint32_t flags = r->ReadU8();
  // The second byte becomes bits 8 to 15: 0x02 there reads as 0x200, kPlacementHasBlendMode.
  if (place_object3) flags |= static_cast<uint32_t>(r->ReadU8()) << 8;
  record->flags = flags;
  record->depth = r->ReadU16();
  if (flags & PlacementRecord::kHasCharacter) {
    uint16_t id = r->ReadU16();
    record->character = dictionary->Find(id);
    if (!record->character) return false;
  }
  if (flags & PlacementRecord::kHasMatrix) r->ReadMatrix(&record->matrix);
  if (flags & PlacementRecord::kHasColorTransform) {
    ReadColorTransform(r, &record->color_transform, true);
  }
  if (flags & PlacementRecord::kHasRatio) record->ratio = r->ReadU16();
  if (flags & PlacementRecord::kHasName) record->name = r->ReadStringInPlace();
  if (flags & PlacementRecord::kHasClipDepth) record->clip_depth = r->ReadU16();
  if (place_object3) {
    // Skipped in place: a list cut off by the end of the data leaves the
    // reader's error for the check after the tag.
    if (flags & kPlacementHasFilters) SkipFilterList(r);
    if (flags & kPlacementHasBlendMode) r->Skip(1);
    if (flags & kPlacementCacheAsBitmap) r->Skip(1);
  }
  if (flags & PlacementRecord::kHasClipActions) {
    record->clip_actions = r->Here();
    // Computed in 64 bits and clamped, so earlier reads that ran past the tag's end give length 0
    // rather than a huge unsigned one.
    int64_t n = static_cast<int64_t>(r->tag_end()) - r->Position();
    record->clip_actions_length = n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  record->clip_actions_version = swf_version;
  return true;
}

int32_t ReadRemoveObject(SwfReader* r, int code) {
  if (code == kTagRemoveObject) r->Skip(2);
  return r->ReadU16();
}
