// The key event the input router routes, as the Key natives read it: the
// text of keys that have a name (soft keys), the host's key id and the
// script key code, worked out once. Making the record from a host key and
// the key-code table come with input routing.
#ifndef PLAYER_CORE_KEY_EVENT_DATA_H_
#define PLAYER_CORE_KEY_EVENT_DATA_H_

#include <cstdint>

struct KeyEventData {
  static constexpr int32_t kCodeUnknown = -1;

  const char* text = nullptr;  // UTF-8; null for keys without a name
  uint16_t key = 0;            // the host's key id
  int32_t key_code = kCodeUnknown;

  // The script key code, cached in the record.
  int32_t GetKeyCode();
};

#endif  // PLAYER_CORE_KEY_EVENT_DATA_H_
