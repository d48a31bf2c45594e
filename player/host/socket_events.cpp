// The player's socket events, handed to the socket they are for.
#include "player/core/core_player.h"
#include "player/core/net/host_socket.h"
#include "player/core/net/stream_thread.h"
#include "player/data/player_event.h"
#include "player/host/core_host_calls.h"

// Finds the open socket by the id in the event's subject and hands it the code, the extra value as
// a bool and the payload; an event with no such socket is dropped.
void CoreHostCalls::DeliverSocketEvent(CorePlayer* player, PlayerEvent* event) {
  StreamThreadList* list = player->StreamThreads();
  StreamThread* thread = list ? list->FindAny(static_cast<uint32_t>(event->subject)) : nullptr;
  auto* socket = thread ? static_cast<HostSocket*>(thread->AsSocket()) : nullptr;
  char* payload = static_cast<char*>(event->payload);
  // Received data is detached from the event before the socket check, so on both paths the event
  // no longer points at a block that is handed on or freed.
  if (event->code == kEventSocketReceived) event->payload = nullptr;
  if (!socket) {
    if (event->code == kEventSocketReceived && payload) player->ScriptAllocator()->Free(payload);
    return;
  }
  socket->HandleEvent(event->code, event->extra != 0, payload);
}
