// The data a script hands the host with a request: one value as a request
// text (RequestText of the host interface: 8-bit in the host's code page,
// kTextCodePage, or UTF-16 units when the host takes them, kTextUTF16), and
// the argument list that a DataRequest object keeps until it is sent.
#ifndef PLAYER_CORE_REQUEST_DATA_H_
#define PLAYER_CORE_REQUEST_DATA_H_

#include <cstdint>

#include "player/core/net/host_handles.h"
#include "player/script/as_value.h"

class AsObject;
class CorePlayer;

// The constructor arguments of a DataRequest object: count cells, each a
// copy of one argument (null where a cell could not be had).
struct ValueList {
  AsValue** values;
  int32_t count;
};

// Fills out (freed with CorePlayer::FreeRequestData) with the value as text (with resolve, the text as the player
// resolves a URL), in the form the host takes; false when no text could be
// made (out is then empty).
bool ValueToRequestText(const AsValue* value, CorePlayer* player, RequestText* out, bool resolve);

// A copy of argc arguments as a list, or null without memory.
ValueList* NewValueList(CorePlayer* player, const AsValue* args, int32_t argc);
// The finalizer of DataRequest objects: releases and frees the values and
// the list, and clears the object's native data.
void ReleaseValueList(AsObject* object, uintptr_t list);

#endif  // PLAYER_CORE_REQUEST_DATA_H_
