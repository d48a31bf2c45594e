// Copies of host texts that outlive the call that handed them over (a key's
// text, a cached font's name).
#ifndef PLAYER_RUNTIME_HOST_TEXT_COPY_H_
#define PLAYER_RUNTIME_HOST_TEXT_COPY_H_

#include "player/runtime/host_records.h"

class Allocator;

// A new record with a copy of the text and its terminator; null for
// encodings other than code page and UTF-16, a null text, or when memory
// runs out.
EI_Text* CopyEIText(Allocator* allocator, const EI_Text& text);
void FreeEIText(Allocator* allocator, EI_Text* text);

#endif  // PLAYER_RUNTIME_HOST_TEXT_COPY_H_
