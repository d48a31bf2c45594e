// The player's input: the input router (navigation mode, trackers, focus,
// dragging), the input event being handled, and the dispatcher of the
// host's extended events. The player holds one and hands it its queued
// input events, its resets and the host's input; the natives, clip
// properties and text fields ask it about the focus and the pointer.
#ifndef PLAYER_CORE_INPUT_PLAYER_INPUT_H_
#define PLAYER_CORE_INPUT_PLAYER_INPUT_H_

#include <cstdint>

#include "player/core/input/input_event_state.h"
#include "player/core/input/input_router.h"
#include "player/runtime/int_rect.h"
#include "player/text/key_event_data.h"

class ActionQueue;
class Allocator;
struct HeldInput;
struct HeldInputRecord;
class CharacterInstance;
class CorePlayer;
class ExtendedEvents;
class PlayerEvent;
class Timeline;
struct EI_Text;

class PlayerInput {
 public:
  explicit PlayerInput(CorePlayer* player) : player_(*player) {}
  PlayerInput(const PlayerInput&) = delete;
  PlayerInput& operator=(const PlayerInput&) = delete;

  InputRouter& router() { return router_; }
  const InputRouter& router() const { return router_; }
  InputEventState& events() { return events_; }
  const InputEventState& events() const { return events_; }

  // Input is taken: the movie runs and the player is not paused.
  bool AcceptsInput();

  // ---- The frame and the queue (player_input.cpp) ----
  void NotifyInputCamera();
  // Input events go back to the router; true when it keeps one.
  bool ReturnInputEvent(PlayerEvent* event);
  void RouteInputEvent(PlayerEvent* event);
  void FlushQueuedInput();
  // The key tracker's resize walk (key_tracker.cpp), run whole in one
  // dispatch.
  bool StepResizeWalk(PlayerEvent* event);

  // ---- Focus and dragging (player_input.cpp) ----
  // The last key the router took.
  KeyEventData* CurrentKeyEvent();
  // The instance with the keyboard focus, or null.
  CharacterInstance* FocusedInstance();
  // Gives the focus to the instance (null removes it); non-zero when it
  // was applied.
  int SetInputFocus(CharacterInstance* instance);
  void ResetInputView();
  void ResetInputFocus();
  void RefreshInputFocus();
  void RouterStartDrag(CharacterInstance* instance, bool lock_center);
  void RouterStopDrag();

  // ---- The focus rectangle (player_input.cpp) ----
  const IntRect* InputFocusRect();
  bool InputFocusIsTextField();
  // The player's focus-rectangle flag and a clip's own setting (-1 unset).
  bool FocusRectShown();
  void SetFocusRectShown(bool shown);
  int ClipFocusRect(Timeline* clip);
  void SetClipFocusRect(Timeline* clip, int setting);
  // A clip that is hidden loses the focus.
  void DropFocusOf(Timeline* clip);

  // The pointer on the stage in the root's twips (mouse_position.cpp);
  // false without a mouse or a known position.
  bool GetMousePosition(int32_t* x, int32_t* y);
  // The input event being handled, as a request made meanwhile keeps it:
  // its own copy of the key replaces the old one.
  void CaptureInputContext(uint32_t* serial, uint32_t* kind, KeyEventData** key_event);
  // The platform's soft-key count (-1 when it has none to tell).
  int32_t SoftKeyCount();
  // The field waiting for the host's text, or null.
  void* TextCaptureField();

  // ---- The input a held block keeps (held_input.cpp) ----
  // The input of now as a held block keeps it; null without memory.
  HeldInput* CaptureHeld(Allocator* heap);
  // The kept input in force while a held block runs, or null (the input
  // of now).
  const HeldInputRecord* HeldView() const;

  // ---- The host's input as queued events (input_posting.cpp) ----
  void MouseTrackerInput(int32_t x, int32_t y, int32_t type);
  // True when the queue took the key record.
  bool KeyTrackerInput(KeyEventData* key, int32_t type);

  // ---- Text the user typed (captured_text.cpp) ----
  // The host's text for the field that asked for it; false when the field
  // is gone or the text could not be taken.
  bool TakeCapturedText(void* field, const EI_Text* text);
  // The user changed the field's text (typed or captured): its variable
  // follows and its listeners hear of it.
  void FieldTextEdited(CharacterInstance* instance);

  // ---- Extended events (extended_event_posting.cpp) ----
  // The dispatcher, made when create is set and it is missing (null
  // without memory).
  ExtendedEvents* GetExtendedEvents(bool create);
  void DeliverExtendedEvent(PlayerEvent* event);
  void DestroyExtendedEvents();
  // Runs the queue's actions in a frame of their own; the frame owns the
  // queue.
  bool RunQueueInFrame(ActionQueue* actions);

 private:
  CorePlayer& player_;
  // Made empty, attached in the player's constructor body; it goes after
  // the display list, whose instances tell it when they go.
  InputRouter router_;
  InputEventState events_;
  ExtendedEvents* extended_ = nullptr;
};

#endif  // PLAYER_CORE_INPUT_PLAYER_INPUT_H_
