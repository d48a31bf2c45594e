// The player's LocalConnection manager: made on the first LocalConnection
// call, polled once a frame, destroyed by the reset.
#include <new>

#include "player/core/net/player_net.h"

#include "player/core/core_player.h"
#include "player/data/local_connection_manager.h"
#include "player/runtime/allocator.h"

LocalConnectionManager* PlayerNet::EnsureLocalConnection() {
  if (local_connection_) return local_connection_;
  void* room = AllocatorNew(sizeof(LocalConnectionManager), player_.HeapAllocator(), 1);
  if (!room) return nullptr;
  local_connection_ = new (room) LocalConnectionManager(&player_);
  return local_connection_;
}

void PlayerNet::PollLocalConnection() {
  if (local_connection_) local_connection_->Poll();
}

void PlayerNet::DestroyLocalConnection() {
  LocalConnectionManager* manager = local_connection_;
  if (!manager) return;
  // Finalizers of objects that go while it is destroyed find no manager.
  local_connection_ = nullptr;
  delete manager;
}
