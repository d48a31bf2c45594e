// The root movie's variables as the port reads and sets them: texts in and
// out, so that the port never holds a script object or value. Like
// EI_SetURLVariables they enter no guard: the port calls them between its
// steps, while the player stands.
#ifndef PLAYER_HOST_ROOT_VARIABLES_H_
#define PLAYER_HOST_ROOT_VARIABLES_H_

#include <cstdint>

#include "player/host/host_records.h"

enum RootVariableAnswer : int32_t {
  kRootVariableUnset = 0,        // absent, undefined or null
  kRootVariableText = 1,         // the text was handed over
  kRootVariableNoRoot = -1,      // no player, or no level-0 movie yet
  kRootVariableNoCopy = -2,      // the engine's copy of the string failed
  kRootVariableOtherType = -3,   // neither boolean, number nor string
};

// Whether the handle's player has a level-0 movie.
bool HasRootMovie(ZQ_Object* handle);
// The variable as a text ("true"/"false", a whole number, or the string in
// the movie's encoding), handed to take for the length of the call.
int32_t ReadRootVariable(ZQ_Object* handle, const char* name,
                         void (*take)(void* context, const char* text), void* context);
// Sets the variable to the string (null: the empty string); false without
// a level-0 movie.
bool WriteRootVariable(ZQ_Object* handle, const char* name, const char* value);

#endif  // PLAYER_HOST_ROOT_VARIABLES_H_
