// Clip events by number: event n is the clip-event flag bit 1 << n of clip
// actions, of the handler masks of clip objects and of the input router.
// The table turns a number into its script method name ("onPress") and
// back; the helpers classify numbers and give the frame labels that a clip
// acting as a button jumps to.
#ifndef PLAYER_DISPLAY_CLIP_EVENT_NAMES_H_
#define PLAYER_DISPLAY_CLIP_EVENT_NAMES_H_

#include <cstdint>

constexpr int kClipEventCount = 26;
// Each slot holds a NUL-padded name.
constexpr int kClipEventNameSlot = 17;

enum ClipEvent : int {
  kClipEventLoad = 0,
  kClipEventEnterFrame = 1,
  kClipEventUnload = 2,
  kClipEventMouseMove = 3,
  kClipEventMouseDown = 4,
  kClipEventMouseUp = 5,
  kClipEventKeyDown = 6,
  kClipEventKeyUp = 7,
  kClipEventData = 8,
  kClipEventInitialize = 9,
  kClipEventPress = 10,
  kClipEventRelease = 11,
  kClipEventReleaseOutside = 12,
  kClipEventRollOver = 13,
  kClipEventRollOut = 14,
  kClipEventDragOver = 15,
  kClipEventDragOut = 16,
  kClipEventKeyPress = 17,
  kClipEventConstruct = 18,
  kClipEventChanged = 19,
  kClipEventScroller = 20,
  kClipEventLoadStart = 21,
  kClipEventLoadComplete = 22,
  kClipEventLoadError = 23,
  kClipEventLoadProgress = 24,
  kClipEventLoadInit = 25,
};

constexpr uint32_t ClipEventFlag(int n) { return 1u << n; }

// The handler events of buttons (onPress to onDragOut): flags 0x400..0x20000
// minus the key press, as one mask.
constexpr uint32_t kButtonEventMask = 0x3FC00;
static_assert(kButtonEventMask == (ClipEventFlag(kClipEventPress) | ClipEventFlag(kClipEventRelease) |
                                   ClipEventFlag(kClipEventReleaseOutside) |
                                   ClipEventFlag(kClipEventRollOver) | ClipEventFlag(kClipEventRollOut) |
                                   ClipEventFlag(kClipEventDragOver) | ClipEventFlag(kClipEventDragOut) |
                                   ClipEventFlag(kClipEventKeyPress)),
              "events 10 to 17");

// The name table itself, for code that walks it.
extern const char kClipEventNames[kClipEventCount][kClipEventNameSlot];

// The name of slot n; callers pass 0 to 25.
inline const char* ClipEventName(int n) { return kClipEventNames[n]; }
// The first slot whose name equals text ignoring ASCII case, or -1 (also for
// null). The empty text matches the unnamed key-press slot 17.
int FindClipEventName(const char* text);
// 0 to 16 and 18: events that call a handler method of the clip.
bool IsClipHandlerEvent(int n);
// The handler lookup: FindClipEventName when that names a handler event,
// else -1.
int FindClipHandlerEvent(const char* text);
// 19 and 20: text-field events, broadcast instead of called.
bool IsTextFieldEvent(int n);
// 3, 4, 5, 12, 15 and 16: not queued for clips on a device without a mouse.
bool IsPointerOnlyEvent(int n);
// The frame label ("_up", "_over", "_down") that a clip with button handlers
// goes to when event n fires, or null. flag picks "_up" over "_over" for
// onDragOut.
const char* ButtonEventFrameLabel(int n, bool flag);

#endif  // PLAYER_DISPLAY_CLIP_EVENT_NAMES_H_
