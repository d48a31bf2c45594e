/*
 * Drives the display list and its buttons directly, with no mouse or keyboard events. It hit-tests
 * the stage, collects the buttons, puts each through records, events, sounds and key lookups, and
 * then plays one step with the events queued. Without a display list it returns 0.
 */
#include "tests/support/engine/button_workout.h"

#include <vector>

#include "player/core/input/button_events.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"

namespace enginetest {

int WorkOutButtons(EngineDriver* driver) {
  DisplayList* list = driver->display_list();
  if (!list) return 0;
  constexpr int32_t kGrid = 20;
  // The bounds are inclusive, so points just past the right and bottom edges are tested when the
  // size is a multiple of 20.
  for (int32_t y = 0; y <= driver->height(); y += kGrid) {
    for (int32_t x = 0; x <= driver->width(); x += kGrid) list->FindMouseTarget(x, y);
  }
  // Buttons outside every button: they stay while their states change;
  // what their records show (buttons among it) does not.
  std::vector<CharacterInstance*> buttons;
  CharacterInstance* root = list->root();
  for (CharacterInstance* i = root; i;) {
    if (i->CharacterTypeOrNone() == kCharacterButton) {
      buttons.push_back(i);
      // Skips whatever lies inside a button, since changing its state can replace those instances.
      i = i->NextPastSubtree(root);
    } else {
      i = i->NextInSubtree(root);
    }
  }
  static const int kStates[] = {2, 4, 9, 4, 2, 1, 8, 1};
  for (CharacterInstance* button : buttons) {
    for (int next : kStates) list->SetButtonRecords(button, next, button->button_state);
    // Runs to one past the last named event.
    for (int event = kButtonEventRollOver; event <= kButtonEventMBDragOut + 1; ++event) {
      QueueButtonEvent(button, event);
    }
    for (int index : {0, 1, 2, 4, 8}) StartButtonSound(button, index);
    int32_t length = 0;
    for (int key : {13, 32, 65}) FindButtonKeyActions(button, key, &length);
  }
  driver->Step();
  return static_cast<int>(buttons.size());
}

}  // namespace enginetest
