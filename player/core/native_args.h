// What the dispatchers of the native tables share: a call with its player,
// its script allocator and its arguments at hand (and ScopedText, a text of
// the script allocator that frees itself).
#ifndef PLAYER_CORE_NATIVE_ARGS_H_
#define PLAYER_CORE_NATIVE_ARGS_H_

#include <cstdint>

#include "player/core/core_player.h"
#include "player/script/as_native_call.h"
#include "player/script/scoped_text.h"

struct NativeArgs {
  AsNativeCall* call;
  CorePlayer* player;
  Allocator* cells;

  explicit NativeArgs(AsNativeCall* c)
      : call(c), player(c->player), cells(c->player->ScriptAllocator()) {}

  int argc() const { return call->argc; }
  // Only for i below argc().
  const AsValue* Arg(int i) const { return &call->args[i]; }
  bool IsUndefined(int i) const { return call->args[i].GetType() == AsValue::kTypeUndefined; }
  // Present and not undefined.
  bool Given(int i) const { return call->argc > i && !IsUndefined(i); }
  // The argument's integer (32 bits), widened so that sums cannot overflow.
  int64_t IntArg(int i) const { return player->ValueToInt(Arg(i)); }
};

#endif  // PLAYER_CORE_NATIVE_ARGS_H_
