// Handing a C string to the engine's text setter waits for the engine's
// setter record: until it exists no setter takes a text. This file only
// shrinks.
#include "dorvik/si_object.h"

int32_t SI_Object::SetCodePageResult(HostTextSetter*, const char*) { return 0; }
