// Native functions: script function objects that carry the dispatcher of a
// native table and a method index, and the script functions that bind names
// to them (ASnative, ASconstructor, ASSetNative, ASSetNativeAccessor) and
// set property flags (ASSetPropFlags). The class-library movies build the
// built-in classes with these.
#ifndef PLAYER_CORE_NATIVE_BINDING_H_
#define PLAYER_CORE_NATIVE_BINDING_H_

#include <cstdint>

#include "player/script/as_native_call.h"

class CorePlayer;

// Stores in out a new native function of the table's dispatcher with the
// method index; a constructor also gets a prototype (class Object, its
// "constructor" the new function). False, and out kept, when the table is
// not registered or memory runs out.
bool MakeNativeFunction(CorePlayer* player, int32_t table, int32_t index, bool constructing,
                        AsValue* out);

// ASnative (data 0) and ASconstructor (data 1): (table, index) -> a new
// native function; undefined unless given exactly two arguments.
void ASnativeProc(AsNativeCall* call);

#endif  // PLAYER_CORE_NATIVE_BINDING_H_
