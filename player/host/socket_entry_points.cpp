// The socket entry points: the host's data, states and addresses for the
// player's open host sockets, found by the host's socket id.
#include "player/core/net/host_socket_list.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"

int16_t EI_SocketRecv(ZQ_Object* handle, int32_t socket, const void* data, void** out) {
  if (out) *out = nullptr;
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  return guard.player()->sockets().DeliverData(static_cast<uint32_t>(socket),
                                               static_cast<const SI_SocketData*>(data));
}

int32_t EI_SocketStatus(ZQ_Object* handle, int32_t socket, int32_t status) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  return guard.player()->sockets().NotifyStatus(static_cast<uint32_t>(socket), status);
}

int16_t EI_SetSocketAddress(ZQ_Object* handle, int32_t socket, const void* address) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  return guard.player()->sockets().DeliverAddress(static_cast<uint32_t>(socket), address);
}
