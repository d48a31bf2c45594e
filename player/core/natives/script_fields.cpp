/*
 * Supplies the edit-text instances that scripts create and turns their layout lengths into pixels.
 * A caller first gets the movie's shared empty definition and then has it placed under a parent
 * clip. Both steps answer null on failure, and placing accepts a null definition, so the two can
 * be chained. The pixel conversion stands apart and only reads the field it is given.
 */
#include "player/core/natives/script_fields.h"

#include "player/core/movies/movie.h"
#include "player/core/movies/placement_tags.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"
#include "player/runtime/fixed_point.h"
#include "player/script/security_context.h"
#include "player/text/edit_text.h"

CharacterEntry* ScriptTextFieldCharacter(Movie* movie) {
  if (!movie) return nullptr;
  if (CharacterEntry* found = movie->FindCharacter(kCharIdScriptTextField)) {
    // An id already taken by another kind of character is left alone and answers null.
    return found->type == kCharacterEditText ? found : nullptr;
  }
  CharacterEntry* entry = movie->CreateCharacter(kCharIdScriptTextField);
  if (!entry) return nullptr;
  // No record: the field starts with the defaults and sizes itself.
  entry->type = kCharacterEditText;
  entry->data = nullptr;
  entry->data_length = 0;
  return entry;
}

CharacterInstance* PlaceScriptField(CharacterInstance* parent, CharacterEntry* character,
                                    const char* name, int32_t depth) {
  DisplayList* list = parent ? parent->display_list : nullptr;
  if (!list || !character) return nullptr;
  PlacementRecord record;
  InitPlacementRecord(&record);
  record.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasName;
  record.character = character;
  record.depth = depth;
  record.ratio = 0xFFFF;  // made by script
  record.name = name;
  list->RemoveObject(parent, depth);
  CharacterInstance* placed = list->PlaceObject(parent, record);
  // The record's security reference is given back whether or not the placement worked.
  SecurityContext::Release(record.clip_actions_security);
  return placed && placed->text_field ? placed : nullptr;
}

int32_t LayoutToPixels(EditText* field, int32_t value, int axis) {
  constexpr int64_t kTwipsPerPixel = 20;
  if (!field) return 0;
  if (!field->DeviceSpaceLayout()) return static_cast<int32_t>(value / kTwipsPerPixel);
  // Device units to twips by the inverse matrix: a product, no division by
  // a scale that may be 0.
  const int64_t scale = axis == 0 ? field->from_device.a : field->from_device.d;
  // The product is taken in 64 bits, as two 32-bit factors can exceed 32. With a scale of 2 *
  // kFixedOne, 400 units are 800 twips, or 40 pixels.
  const int64_t twips = int64_t{value} * scale / kFixedOne;
  const int64_t pixels = twips / kTwipsPerPixel;
  // A large scale can carry the result past 32 bits, so it is clamped instead of wrapping.
  return static_cast<int32_t>(pixels > INT32_MAX ? INT32_MAX : pixels < INT32_MIN ? INT32_MIN : pixels);
}
