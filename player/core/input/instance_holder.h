// A holder names one placed object for the input code across frames, while
// the timeline removes, replaces and places objects again. A holder may
// carry a watch: it then remembers the object's identity (depth, parent,
// character and ratio; a text field's depth and variable), sits in its
// router's list of watched holders, and is told by the display list when
// its object is removed, hidden, replaced or placed again, so that it is
// cleared or bound to the new instance of the same object.
//
// Copies are made freely on the stack; a copy names the same object under
// the same router, without a watch and with both flags clear.
#ifndef PLAYER_CORE_INSTANCE_HOLDER_H_
#define PLAYER_CORE_INSTANCE_HOLDER_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class Allocator;
class CharacterInstance;
class InputRouter;
class InstanceHolder;
struct CharacterEntry;
struct KeyEventData;

// Button events: one transition each; bit n of a DefineButton2 action
// record's conditions is event n.
enum ButtonEvent : int {
  kButtonEventRollOver = 0,
  kButtonEventRollOut = 1,
  kButtonEventPressed = 2,
  kButtonEventReleased = 3,
  kButtonEventDragOut = 4,
  kButtonEventDragOver = 5,
  kButtonEventReleasedOutside = 6,
  kButtonEventMBDragOver = 7,
  kButtonEventMBDragOut = 8,
};

// Told what happened to the watched object: the holder, the watch's value,
// the object the holder named before and the code (InstanceHolder's watch
// codes).
using HolderWatchCallback = void (*)(InstanceHolder* holder, intptr_t value,
                                     CharacterInstance* previous, int code);

// The watch of one holder, from the engine allocator.
struct HolderWatch {
  InstanceHolder* next;  // the next watched holder of the router
  HolderWatchCallback callback;
  int32_t fired;  // the callback ran for a removal, hiding or re-binding
  // The identity; parent null and character null when unknown.
  int32_t depth;
  CharacterInstance* parent;
  const CharacterEntry* character;
  uint16_t ratio;  // 0xFFFF unknown
  char* variable;  // text fields: a copy of the variable name
  intptr_t value;
  Allocator* allocator;  // owns variable
};

class InstanceHolder {
 public:
  // Watch codes.
  enum : int {
    kWatchRemoved = 0,
    kWatchHidden = 1,
    kWatchReplaced = 2,
    kWatchPlacedAgain = 3,
  };
  // Object kinds.
  enum : int {
    kKindNone = 0,
    kKindButton = 1,  // buttons, sprites, loaded-movie containers
    kKindTextField = 2,
  };
  // State codes.
  enum : int {
    kStateUp = 1,
    kStateOver = 2,
    kStateDown = 4,
    kStateHitTest = 8,
    kStateOverOut = 9,
    kStateFieldInactive = 10,
    kStateFieldActive = 11,
  };
  // Button inputs.
  enum : int {
    kInputRollOver = 0,
    kInputRollOut = 1,
    kInputPress = 2,
    kInputRelease = 3,
    kInputDragOut = 4,
    kInputDragOver = 5,
    kInputReleaseOutside = 6,
  };

  explicit InstanceHolder(InputRouter* owner = nullptr, CharacterInstance* instance = nullptr)
      : object(instance), router(owner), watch(nullptr), pointer_inside(0), drag_tracked(0) {}
  InstanceHolder(const InstanceHolder& other)
      : object(other.object), router(other.router), watch(nullptr), pointer_inside(0),
        drag_tracked(0) {}
  InstanceHolder& operator=(const InstanceHolder&) = delete;
  // Removes the watch.
  ~InstanceHolder();

  // A different object is stored; with refresh the identity is recorded
  // again.
  void SetObject(CharacterInstance* instance, bool refresh);
  // Records the object's identity in the watch; 0 without a watch.
  int RefreshIdentity();
  // Replaces any watch by a new one (null, and no watch, without memory or
  // callback).
  HolderWatch* Watch(HolderWatchCallback callback, intptr_t value);
  // Removes the watch; its value (0 without one).
  intptr_t Unwatch();

  int GetKind() const;
  // The state byte; a sprite's or container's 0 reads as up; no object: up.
  int GetState() const;
  // The object takes input (enabled buttons, enabled input or HTML fields).
  int IsActive() const;
  int IsCurrent() const;
  // The object and its ancestors up to the root are visible.
  int IsShown() const;
  // Stage bounds in raster units (empty for none, or outside the screen
  // clip); the same in pixels.
  void GetBounds(IntRect* out) const;
  void GetPixelBounds(IntRect* out) const;
  int IsUnderPointer(int32_t x, int32_t y) const;
  // 0 for an object of a SWF 6 or later movie that is not a movie root:
  // its own _focusrect decides.
  int UsesPlayerFocusRect() const;
  int TracksAsMenu() const;
  // The object leaves the current/over role.
  void Release();
  // The object takes the keyboard focus.
  void Focus();

  // ---- Buttons and text fields (button_input.cpp) ----
  // The input by the object's kind; 1 when it changed anything.
  int Input(int input, int32_t x, int32_t y);
  int ButtonInput(int input);
  int TextFieldInput(int input, int32_t x, int32_t y);
  // The one change of a button-like object's state.
  void Transition(int new_state, int event);
  // Enter and Space on the focused object.
  int KeyPress(KeyEventData* key);
  void KeyRelease(KeyEventData* key);

  CharacterInstance* object;
  InputRouter* router;
  HolderWatch* watch;
  int32_t pointer_inside;
  int32_t drag_tracked;
};

#endif  // PLAYER_CORE_INSTANCE_HOLDER_H_
