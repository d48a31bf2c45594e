// A movie's character dictionary and font table as the rest of the player
// uses them. Entries are freed with the player as the definitions' host, so
// sounds held by the host go too.
#include "player/core/core_player.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/movies/movie.h"
#include "player/script/engine_context.h"

namespace {

class DetachedHost : public DefinitionHost {};

void PurgeIfBitmap(CharacterEntry* entry, void*) {
  if (entry->type == kCharacterBitmap) PurgeCharacterBitmap(entry);
}

}  // namespace

CharacterEntry* Movie::CreateCharacter(uint16_t id) {
  Allocator* heap = context ? &context->heap_allocator() : nullptr;
  return dictionary.Create(heap, this, id);
}

CharacterEntry* Movie::FindCharacter(uint16_t id) const { return dictionary.Find(id); }

void Movie::RemoveCharacter(uint16_t id) {
  DetachedHost detached;
  ::RemoveCharacter(&dictionary, id,
                    owner_player ? static_cast<DefinitionHost*>(owner_player) : &detached);
}

bool Movie::FreeCharacter(CharacterEntry* entry, bool force) {
  DetachedHost detached;
  return FreeCharacterEntry(entry, force,
                            owner_player ? static_cast<DefinitionHost*>(owner_player) : &detached);
}

void Movie::PurgeBitmaps() { dictionary.ForEach(&PurgeIfBitmap, nullptr); }

CharacterEntry* Movie::FindFont(const char* name, uint32_t style) {
  return FindFontEntry(&font_table, name, style);
}
