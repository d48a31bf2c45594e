/*
 * Supplies the text fields that scripts create. One function finds or makes a single edit-text
 * character per movie under a fixed id, and the other places an instance of a given character on
 * the parent's display list. Both return null when something they need is missing.
 */
#include "player/text/script_fields.h"

#include "player/core/character_entry.h"
#include "player/data/security_context.h"
#include "player/core/movie.h"
#include "player/core/placement_tags.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"

CharacterEntry* ScriptTextFieldCharacter(Movie* movie) {
  if (!movie) return nullptr;
  if (CharacterEntry* found = movie->FindCharacter(kCharIdScriptTextField)) {
    // An id already held by another type of character gives null, and that character is left
    // unchanged.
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
  // Whatever stands at this depth is removed first, so the new field takes its place.
  list->RemoveObject(parent, depth);
  CharacterInstance* placed = list->PlaceObject(parent, record);
  SecurityContext::Release(record.clip_actions_security);
  return placed && placed->text_field ? placed : nullptr;
}
