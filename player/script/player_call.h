// A call the player makes for an event of a movie's object (a handler, a
// listener's broadcast, a timer, a callback, a LocalConnection message),
// kept as a block of its own so that it runs as a run that may wait aside,
// or waits behind a run of its movie that does. It holds what it calls and
// its arguments, or the bytes a routine of the player's reads.
#ifndef PLAYER_SCRIPT_PLAYER_CALL_H_
#define PLAYER_SCRIPT_PLAYER_CALL_H_

#include <cstdint>

#include "player/script/as_value.h"

class Allocator;
class AsObject;
class ScriptMachine;
class SecurityContext;

struct PlayerCall {
  // Runs a call of the player's own kind with its context entered: true
  // when it left a call's frame on top for the loop (whose value that
  // frame drops).
  using Routine = bool (*)(ScriptMachine* machine, PlayerCall* call);

  Allocator* heap;
  Allocator* cells;
  // Null: calls name of self (an empty name calls self) with the args.
  Routine routine;
  AsValue self;
  char* name;      // in the record's block
  uint8_t* bytes;  // in the record's block, length of them
  int32_t length;
  // A context the routine runs as (one count), or null, and what the
  // routine needs of its own (not owned).
  SecurityContext* caller;
  void* routine_data;
  int32_t argc;
  AsValue* args;  // in the record's block, the first argument first
  uint8_t from_event;

  // A call of name (copied; null for none) on self with argc values taken
  // from the operand stack (the first argument on top), and bytes copied;
  // null without memory (the values are dropped then).
  static PlayerCall* New(ScriptMachine* machine, const AsValue& self, const char* name, int argc,
                         const uint8_t* bytes = nullptr, int32_t length = 0);
  static void Destroy(PlayerCall* call);
  // Marks what it holds for the collector.
  void Mark() const;
};

#endif  // PLAYER_SCRIPT_PLAYER_CALL_H_
