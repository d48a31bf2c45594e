/*
 * Turns clip event numbers into script method names and back, and sorts the numbers into groups. A
 * name's row in the table is its event number, so the rows must stay in the order of the ClipEvent
 * enum. Name lookup is a linear search over the rows, and the handler lookup puts a range filter
 * on top of its result.
 */
#include "player/display/clip_event_names.h"

#include "player/runtime/text_utils.h"

const char kClipEventNames[kClipEventCount][kClipEventNameSlot] = {
    "onLoad",         "onEnterFrame", "onUnload",         "onMouseMove", "onMouseDown",
    "onMouseUp",      "onKeyDown",    "onKeyUp",          "onData",      "onInitialize",
    "onPress",        "onRelease",    "onReleaseOutside", "onRollOver",  "onRollOut",
    "onDragOver",     "onDragOut",    "",                 "onConstruct", "onChanged",
    "onScroller",     "onLoadStart",  "onLoadComplete",   "onLoadError", "onLoadProgress",
    "onLoadInit",
};

// The longest name, onReleaseOutside, has 16 characters and fills its slot exactly with the
// closing NUL.
static_assert(sizeof(kClipEventNames) == 26 * 17, "26 slots of 17 bytes");

int FindClipEventName(const char* text) {
  if (!text) return -1;
  for (int n = 0; n < kClipEventCount; ++n) {
    if (StrIEqual(kClipEventNames[n], text)) return n;
  }
  return -1;
}

bool IsClipHandlerEvent(int n) { return (n >= 0 && n <= 16) || n == kClipEventConstruct; }

int FindClipHandlerEvent(const char* text) {
  int n = FindClipEventName(text);
  // A miss of -1 fails the filter too; "onChanged" is found at 19 but still gives -1.
  return IsClipHandlerEvent(n) ? n : -1;
}

bool IsTextFieldEvent(int n) { return n == kClipEventChanged || n == kClipEventScroller; }

bool IsPointerOnlyEvent(int n) {
  switch (n) {
    case kClipEventMouseMove:
    case kClipEventMouseDown:
    case kClipEventMouseUp:
    case kClipEventReleaseOutside:
    case kClipEventDragOver:
    case kClipEventDragOut:
      return true;
    default:
      return false;
  }
}

const char* ButtonEventFrameLabel(int n, bool flag) {
  switch (n) {
    case kClipEventPress:
    case kClipEventDragOver:
      return "_down";
    case kClipEventRelease:
    case kClipEventRollOver:
      return "_over";
    case kClipEventReleaseOutside:
    case kClipEventRollOut:
      return "_up";
    case kClipEventDragOut:
      return flag ? "_up" : "_over";
    default:
      return nullptr;
  }
}
