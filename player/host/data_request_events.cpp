// A data request's progress, posted by the host through the request's
// handle, reaches the request's object on the next event dispatch.
#include "player/core/core_player.h"
#include "player/core/net/host_handles.h"
#include "player/host/core_host_calls.h"

void CoreHostCalls::DeliverDataRequestEvent(CorePlayer* player, PlayerEvent* event) {
  DataRequestHandle* handle = reinterpret_cast<DataRequestHandle*>(event->subject);
  // A handle freed since (an earlier final completion, or a repeated one)
  // is not touched.
  if (!IsListedDataRequest(player, handle)) return;
  if (event->code == kEventDataRequestComplete) {
    DataRequestHandle::CallOnLoad(handle, event->value != 0);
  } else {
    DataRequestHandle::CallOnData(handle);
  }
}
