// What the Key table (800) answers, apart from where the current key event
// comes from: KeyProc hands it the input router's.
#ifndef PLAYER_CORE_INPUT_NATIVES_H_
#define PLAYER_CORE_INPUT_NATIVES_H_

#include <cstdint>

struct AsNativeCall;
struct KeyEventData;

// Key.getAscii of a host key id: the navigation and soft keys give 0,
// delete 127, the tab keys 9, escape 27; other ids stand for themselves.
int32_t KeyAsciiOf(uint16_t host_key);

// A Key method against the current key event (null: none).
void AnswerKeyCall(AsNativeCall* call, KeyEventData* current);

#endif  // PLAYER_CORE_INPUT_NATIVES_H_
