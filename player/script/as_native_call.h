// The record every native dispatcher receives: the call's player, caller,
// arguments, receiver and method index, and the slot for its result.
#ifndef PLAYER_SCRIPT_AS_NATIVE_CALL_H_
#define PLAYER_SCRIPT_AS_NATIVE_CALL_H_

#include <cstdint>

#include "player/script/as_value.h"

class CorePlayer;
class Timeline;

struct AsNativeCall {
  CorePlayer* player;
  Timeline* caller;       // the timeline whose code calls; may be null
  int32_t argc;
  AsValue* args;          // argc values, first argument first; null for none
  int32_t constructing;   // 1 for a call with new
  AsValue result;         // undefined on entry
  AsValue self;           // the receiver ("this"); the new object under new
  int32_t index;          // the method index (the function's native data)
};

#endif  // PLAYER_SCRIPT_AS_NATIVE_CALL_H_
