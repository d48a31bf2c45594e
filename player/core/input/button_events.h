// What a button's change of state sets going: its actions and handlers on
// the action queue, its sound, and the actions of its key presses. The
// state machine that decides the changes (the input router's holders) calls
// these; each reads the button's tag data again and never past its end.
#ifndef PLAYER_CORE_BUTTON_EVENTS_H_
#define PLAYER_CORE_BUTTON_EVENTS_H_

#include <cstdint>

#include "player/core/input/instance_holder.h"

class CharacterInstance;

// Debug names: "kEventRollOver" and so on, "kbtnUpState" and so on, and
// "kEvent<?>" for anything else.
const char* ButtonEventName(int event);
const char* ButtonStateName(int state);

// The clip event a button event fires (onRollOver 13, ... onDragOut 16), or
// -1; menu events are the drag events with the menu flag.
int ButtonEventClipIndex(int event);
bool IsMenuButtonEvent(int event);

// Queues what the event means for the instance: a clip's clip actions and
// handlers; a DefineButton2's matching condition actions, in record order;
// a DefineButton's actions on release; then a SWF 6 button object's
// handler (events that need a pointer only when the device has a mouse).
// Corrupt button data is reported (code 3) and queues nothing more.
void QueueButtonEvent(CharacterInstance* instance, int event);

// The sound index of a transition: the release entry (8) for a release and
// for a menu button's drag out, else the new state.
int ButtonSoundIndex(int event, int new_state);

// The button sound of a state index (1, 2, 4 or 8 pick the four entries of
// DefineButtonSound) started on the button's timeline. The sound id of the
// entry started, 0 when none: no sound data, index 0, an entry with id 0,
// a character that is no sound, or corrupt data (reported, code 3).
uint16_t StartButtonSound(CharacterInstance* instance, int state_index);

// The actions of the first DefineButton2 condition record whose key-press
// code (the condition word >> 9) is the key, or null (length 0); corrupt
// records are reported (code 3) and give none.
const uint8_t* FindButtonKeyActions(CharacterInstance* instance, int key, int32_t* length);
// Queues those actions with the instance's root timeline as their target;
// false when the button has none for the key.
bool QueueButtonKeyActions(CharacterInstance* instance, int key);

#endif  // PLAYER_CORE_BUTTON_EVENTS_H_
