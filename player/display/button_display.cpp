// What a button shows: the records of its present state placed below it.
// A change of state removes the records the old state showed and the new
// one does not, then places those only the new one shows, so a record
// shown in both states keeps its instance (and a clip there keeps playing).
#include "player/display/button_records.h"
#include "player/display/character_data_source.h"
#include "player/display/character_entry.h"
#include "player/display/display_list.h"
#include "player/display/placement_record.h"
#include "player/runtime/engine_error_report.h"

namespace {

// Records that carried a filter list mark their placement so.
constexpr uint32_t kPlacementHasFilters = 0x100;

int ShownState(int state) { return state == kButtonOverOut ? kButtonOver : state; }

// A button whose records show itself, or a clip it stands in, would place
// itself inside itself until the tree's depth limit, recursing all the way.
bool ShownAbove(const CharacterInstance* instance, const CharacterEntry* character) {
  for (const CharacterInstance* p = instance; p; p = p->parent) {
    if (p->character == character) return true;
  }
  return false;
}

}  // namespace

void DisplayList::SetButtonRecords(CharacterInstance* instance, int new_state, int old_state) {
  // A clip acting as a button shows its states through its frames.
  if (!instance || instance->HasButtonEvents()) return;
  instance->button_state = static_cast<uint8_t>(new_state);
  if (instance->CharacterTypeOrNone() != kCharacterButton) return;
  new_state = ShownState(new_state);
  old_state = ShownState(old_state);
  if (new_state == old_state) return;
  CharacterEntry* button = instance->character;
  const int version = CharacterVersion(button);
  const int32_t base_depth = instance->depth;
  for (int pass = 0; pass < 2; ++pass) {
    ButtonRecordReader records(button, version);
    ButtonRecord record;
    int r;
    while ((r = records.Next(&record)) == ButtonRecordReader::kRecord) {
      const bool in_old = (record.states & old_state) != 0;
      const bool in_new = (record.states & new_state) != 0;
      const int32_t depth = base_depth + record.depth;
      if (pass == 0) {
        if (in_old && !in_new) RemoveObject(instance, depth);
        continue;
      }
      if (!in_new || in_old) continue;
      CharacterEntry* shown =
          character_source_ ? character_source_->FindCharacter(button, record.character_id)
                            : nullptr;
      if (!shown || ShownAbove(instance, shown)) continue;
      PlacementRecord placement;
      placement.Init();
      placement.matrix = record.matrix;
      placement.color_transform = record.cxform;
      placement.flags = PlacementRecord::kHasCharacter | PlacementRecord::kHasMatrix |
                        PlacementRecord::kHasColorTransform |
                        (record.has_filters ? kPlacementHasFilters : 0);
      placement.character = shown;
      placement.depth = depth;
      PlaceObject(instance, placement);
    }
    if (r == ButtonRecordReader::kCorrupt) {
      ReportCorruptCharacter(button);
      return;
    }
  }
}
