// The data a script hands the host with a request: one value as a request
// text (8-bit in the host's code page, or UTF-16 when the host takes it),
// and the argument list that a DataRequest object keeps until it is sent.
#ifndef PLAYER_CORE_REQUEST_DATA_H_
#define PLAYER_CORE_REQUEST_DATA_H_

#include <cstdint>

#include "player/script/as_value.h"

class AsObject;
class CorePlayer;

// A request text: kind 1 bytes (length in bytes), kind 2 UTF-16 (length in
// code units); the data comes from the player's script allocator and goes
// with CorePlayer::FreeRequestData.
struct RequestText {
  static constexpr uint16_t kNone = 0;
  static constexpr uint16_t kBytes = 1;
  static constexpr uint16_t kUTF16 = 2;

  void* data;
  uint16_t kind;
  int32_t length;
};

// The constructor arguments of a DataRequest object: count cells, each a
// copy of one argument (null where a cell could not be had).
struct ValueList {
  AsValue** values;
  int32_t count;
};

// Fills out with the value as text (with resolve, the text as the player
// resolves a URL), in the form the host takes; false when no text could be
// made (out is then empty).
bool ValueToRequestText(const AsValue* value, CorePlayer* player, RequestText* out, bool resolve);

// A copy of argc arguments as a list, or null without memory.
ValueList* NewValueList(CorePlayer* player, const AsValue* args, int32_t argc);
// The finalizer of DataRequest objects: releases and frees the values and
// the list, and clears the object's native data.
void ReleaseValueList(AsObject* object, uintptr_t list);

#endif  // PLAYER_CORE_REQUEST_DATA_H_
