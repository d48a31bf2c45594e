// What input routing asks of buttons and of text fields' input, whose
// parts are not built yet. Each answers as a player without them would:
// no input changes a state, no records, events, sounds or key-press
// actions. The work that builds them moves the bodies to its own files and
// removes them here.
#include "player/core/input_router.h"
#include "player/core/instance_holder.h"

int InstanceHolder::Input(int /*input*/, int32_t /*x*/, int32_t /*y*/) { return 0; }
int InstanceHolder::ButtonInput(int /*input*/) { return 0; }
int InstanceHolder::TextFieldInput(int /*input*/, int32_t /*x*/, int32_t /*y*/) { return 0; }
void InstanceHolder::Transition(int /*new_state*/, int /*event*/) {}
int InstanceHolder::KeyPress(KeyEventData* /*key*/) { return 0; }
void InstanceHolder::KeyRelease(KeyEventData* /*key*/) {}

void InputRouter::ShowButtonState(CharacterInstance* /*instance*/, int /*new_state*/) {}
void InputRouter::SetButtonRecords(CharacterInstance* /*instance*/, int /*new_state*/,
                                   int /*old_state*/) {}
void InputRouter::FireButtonEvent(CharacterInstance* /*instance*/, int /*event*/) {}
void InputRouter::PlayButtonSound(CharacterInstance* /*instance*/, int /*state_index*/) {}
const uint8_t* InputRouter::FindKeyPressActions(const InstanceHolder& /*holder*/,
                                                KeyEventData* /*key*/) {
  return nullptr;
}
