// The player's LocalConnection manager: made on the first LocalConnection
// call, polled once a frame, destroyed by the reset.
#include <new>

#include "player/core/core_player.h"
#include "player/data/local_connection_manager.h"
#include "player/runtime/allocator.h"

LocalConnectionManager* CorePlayer::EnsureLocalConnection() {
  if (localConnection_) return localConnection_;
  void* room = AllocatorNew(sizeof(LocalConnectionManager), HeapAllocator(), 1);
  if (!room) return nullptr;
  localConnection_ = new (room) LocalConnectionManager(this);
  return localConnection_;
}

void CorePlayer::PollLocalConnection() {
  if (localConnection_) localConnection_->Poll();
}

void CorePlayer::DestroyLocalConnection() {
  LocalConnectionManager* manager = localConnection_;
  if (!manager) return;
  // Finalizers of objects that go while it is destroyed find no manager.
  localConnection_ = nullptr;
  delete manager;
}
