/*
 * Turns an event number into work on the main action queue, and a state number into a button
 * sound. An event is the same number throughout, 0 to 8: it indexes the name and clip-event tables
 * and is the bit tested in a condition word. Bytecode from tag data goes through QueueActionsOn
 * and waits there until the player runs its action queue, while a button object's handler is
 * queued without bytecode on the button's own timeline. Nothing is kept between calls: a new
 * reader walks the tag data each time.
 */
#include "player/core/input/button_events.h"

#include "player/core/clips/clip_actions.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/display/button_records.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_list.h"
#include "player/media/sound_info.h"
#include "player/runtime/engine_error_report.h"

namespace {

// Indexed by event number, so the order is fixed: entry 3 is the release, which is also bit 3 of a
// condition word.
constexpr const char* kEventNames[] = {
    "kEventRollOver",  "kEventRollOut",          "kEventPressed",
    "kEventReleased",  "kEventDragOut",          "kEventDragOver",
    "kEventReleasedOutside", "kEventMBDragOver", "kEventMBDragOut",
};
constexpr int kEventCount = sizeof(kEventNames) / sizeof(kEventNames[0]);

// Runs parallel to kEventNames, which gives its size. A name added there without an entry here
// would leave a silent 0, not the -1 that callers test for.
constexpr int kClipIndexOfEvent[kEventCount] = {
    kClipEventRollOver, kClipEventRollOut,        kClipEventPress,
    kClipEventRelease,  kClipEventDragOut,        kClipEventDragOver,
    kClipEventReleaseOutside, kClipEventDragOver, kClipEventDragOut,
};

// The nine event bits fill bits 0 to 8 of a condition word and the key code the seven above.
// 0x1A08, for example, is key 13 (0x1A08 >> 9) together with event bit 3.
constexpr int kKeyPressShift = 9;
constexpr int kButtonSoundEntries = 4;

bool IsClipLike(const CharacterInstance* instance) {
  const int type = instance->CharacterTypeOrNone();
  return type == kCharacterSprite || type == kCharacterLoadedMovie;
}

// Corrupt data of the movie that defined the button.
void ReportCorrupt(const CharacterInstance* instance) {
  if (instance->display_list) instance->display_list->ReportCorruptCharacter(instance->character);
}

// Bytes of the movie's data in front of the actions, which a block may read
// back to (its branches stay inside the movie's data).
int32_t BoundOf(const CharacterEntry* button, const uint8_t* actions) {
  const Movie* movie = button->owner;
  const uint8_t* begin = movie ? movie->data() : nullptr;
  // An address outside the movie's data gives 0, so such a block gets no room to read back; one
  // 120 bytes into the data gives 120.
  if (!begin || actions < begin || actions > begin + movie->data_length) return 0;
  return static_cast<int32_t>(actions - begin);
}

// The button's actions run on the timeline it stands on.
Timeline* ActionTarget(const CharacterInstance* instance) {
  return instance->parent ? instance->parent->timeline : nullptr;
}

// False when nothing was queued.
bool QueueActionsOn(CharacterInstance* instance, Timeline* target, const uint8_t* actions,
                    int32_t length) {
  DisplayList* list = instance->display_list;
  CorePlayer* player = target ? target->player() : nullptr;
  // A button without a parent has no target and so no player, which ends here with nothing queued.
  if (!player || !list || !actions || length <= 0) return false;
  return list->queue(DisplayList::kMainQueue)
      ->Push(player, actions, BoundOf(instance->character, actions), target,
             ActionBlock::kActions, nullptr, length);
}

void QueueActions(CharacterInstance* instance, const uint8_t* actions, int32_t length) {
  QueueActionsOn(instance, ActionTarget(instance), actions, length);
}

// False when the records were corrupt (reported).
bool QueueConditionActions(CharacterInstance* instance, int event) {
  ButtonConditionReader records(instance->character);
  uint16_t conditions = 0;
  const uint8_t* actions = nullptr;
  int32_t length = 0;
  int r;
  // The loop goes on after a match, since several records may name the same event. Records queued
  // before a corrupt one stay queued.
  while ((r = records.Next(&conditions, &actions, &length)) == ButtonConditionReader::kRecord) {
    if (conditions & (1u << event)) QueueActions(instance, actions, length);
  }
  if (r == ButtonConditionReader::kCorrupt) {
    ReportCorrupt(instance);
    return false;
  }
  return true;
}

// A SWF 6 button's own handler for the event.
void QueueButtonHandler(CharacterInstance* instance, int index) {
  Timeline* own = instance->timeline;
  // The timeline must name this instance as its own, or the handler would be queued on another
  // object's timeline.
  if (!own || own->own_instance != instance) return;
  Movie* movie = own->root_movie;
  if (!movie || movie->GetSwfVersion() < 6) return;
  if (!(own->script_object.GetClipEventMask() & ClipEventFlag(index))) return;
  CorePlayer* player = own->player();
  DisplayList* list = instance->display_list;
  if (!player || !list) return;
  if (IsPointerOnlyEvent(index) && !player->HasMouse()) return;
  // With no bytecode to carry, the entry passes the clip event index where QueueActionsOn passes
  // kActions.
  list->queue(DisplayList::kMainQueue)->Push(player, nullptr, 0, own, index, nullptr, 0);
}

}  // namespace

const char* ButtonEventName(int event) {
  return event >= 0 && event < kEventCount ? kEventNames[event] : "kEvent<?>";
}

const char* ButtonStateName(int state) {
  switch (state) {
    case 1: return "kbtnUpState";
    case 2: return "kbtnOverState";
    case 4: return "kbtnDownState";
    case 8: return "kbtnHitTestState";
    case 9: return "kbtnOverOutState";
    case 10: return "keditorSelectedAndInactive";
    case 11: return "keditorSelectedAndActive";
    default: return "kEvent<?>";
  }
}

int ButtonEventClipIndex(int event) {
  return event >= 0 && event < kEventCount ? kClipIndexOfEvent[event] : -1;
}

int ButtonSoundIndex(int event, int new_state) {
  // A release ends in the over state, whose own entry is the roll-over sound. Choosing by event
  // keeps the two sounds apart.
  return event == kButtonEventReleased || event == kButtonEventMBDragOut ? kButtonHitTest
                                                                         : new_state;
}

bool IsMenuButtonEvent(int event) { return event == kButtonEventMBDragOver || event == kButtonEventMBDragOut; }

void QueueButtonEvent(CharacterInstance* instance, int event) {
  const int index = ButtonEventClipIndex(event);
  if (!instance || index < 0) return;
  if (IsClipLike(instance)) {
    Timeline* t = instance->timeline;
    if (t && t->own_instance == instance) {
      t->clip_actions.Fire(ClipEventFlag(index), 0, IsMenuButtonEvent(event) ? 1 : 0, false,
                           nullptr);
    }
    return;
  }
  const CharacterEntry* button = instance->character;
  if (!button || button->type != kCharacterButton) return;
  if (button->tag_code == kButton2TagCode) {
    // Corrupt records stop the event here, so the button object's handler is not queued either.
    if (!QueueConditionActions(instance, event)) return;
  } else if (event == kButtonEventReleased) {
    const uint8_t* actions = nullptr;
    int32_t length = 0;
    const int version = instance->display_list
                            ? instance->display_list->CharacterVersion(instance->character)
                            : 9;
    if (!FindButtonReleaseActions(button, version, &actions, &length)) {
      ReportCorrupt(instance);
      return;
    }
    QueueActions(instance, actions, length);
  }
  QueueButtonHandler(instance, index);
}

uint16_t StartButtonSound(CharacterInstance* instance, int state_index) {
  if (!instance || instance->CharacterTypeOrNone() != kCharacterButton) return 0;
  const CharacterEntry* button = instance->character;
  if (!button->u.button.sound_data || state_index == 0) return 0;
  int entry;
  // State numbers are single bits and the sound entries are consecutive, so state 4 becomes entry
  // 2. Other numbers, such as 9, have no sound.
  switch (state_index) {
    case 1: entry = 0; break;
    case 2: entry = 1; break;
    case 4: entry = 2; break;
    case 8: entry = 3; break;
    default: return 0;
  }
  SwfReader reader;
  reader.AttachBuffer(nullptr, button->u.button.sound_data,
                      button->u.button.sound_length > 0 ? button->u.button.sound_length : 0);
  SoundInfo info;
  // Earlier entries are passed over; only an entry with a sound has a
  // SOUNDINFO record.
  for (int i = 0; i < entry && i < kButtonSoundEntries; ++i) {
    // Entries vary in length, so the wanted one is found only by reading through those before it.
    // An id of 0 takes just its two bytes.
    if (reader.ReadU16() != 0) ReadSoundInfo(&reader, &info);
    if (!reader.Ok()) break;
  }
  const int32_t start = reader.Position();
  const uint16_t id = reader.ReadU16();
  // Parsed only to prove that the whole record lies inside the sound data; the values are dropped,
  // and StartSound reads the same bytes again from the saved start.
  if (reader.Ok() && id != 0) ReadSoundInfo(&reader, &info);
  if (!reader.Ok()) {
    ReportCorrupt(instance);
    return 0;
  }
  if (id == 0) return 0;
  DisplayList* list = instance->display_list;
  CharacterDataSource* source = list ? list->character_source() : nullptr;
  const CharacterEntry* sound = source ? source->FindCharacter(button, id) : nullptr;
  if (!sound || sound->type != kCharacterSound) return 0;
  Timeline* target = instance->timeline;
  if (!target) return 0;
  // The entry is laid out as a StartSound tag's body: id, then SOUNDINFO.
  reader.Seek(start);
  target->StartSound(&reader, nullptr, nullptr, -1, 0);
  return id;
}

const uint8_t* FindButtonKeyActions(CharacterInstance* instance, int key, int32_t* length) {
  *length = 0;
  if (!instance || instance->CharacterTypeOrNone() != kCharacterButton) return nullptr;
  ButtonConditionReader records(instance->character);
  uint16_t conditions = 0;
  const uint8_t* actions = nullptr;
  int32_t size = 0;
  int r;
  while ((r = records.Next(&conditions, &actions, &size)) == ButtonConditionReader::kRecord) {
    const int code = conditions >> kKeyPressShift;
    // Records without a key press have code 0, so without the first test a key of 0 would match
    // them.
    if (code != 0 && code == key) {
      *length = size;
      return actions;
    }
  }
  // Reached only when no earlier record matched: a match returns at once and leaves later records
  // unread.
  if (r == ButtonConditionReader::kCorrupt) ReportCorrupt(instance);
  return nullptr;
}

// True means the button has actions for the key, not that the queue took them. A null instance
// finds no actions and returns before it is used.
bool QueueButtonKeyActions(CharacterInstance* instance, int key) {
  int32_t length = 0;
  const uint8_t* actions = FindButtonKeyActions(instance, key, &length);
  if (!actions) return false;
  // Key presses run on the movie's root timeline, not the button's parent.
  QueueActionsOn(instance, instance->GetRootTimeline(), actions, length);
  return true;
}
