// The shared-object requests an instance keeps: adding, finding,
// cancelling, and the pump that performs them and releases the ones over.
#include "dorvik/files/persistent_requests.h"

#include <cstdint>

#include "dorvik/files/persistent_data_object.h"
#include "dorvik/files/persistent_data_request.h"
#include "dorvik/process/alloc_operators.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

void PersistentRequests::Open(DorvikMem* heap) {
  map_ = new (heap) ccmap<PersistentDataRequest>(false);
}

void PersistentRequests::Close() {
  delete map_;
  map_ = nullptr;
}

void PersistentRequests::Add(long key, PersistentDataRequest* request) {
  DorvikDebug::Print("ClientObject::AddPersistentDataRequest(%ld)\n", key);
  if (map_) map_->Insert(static_cast<uint32_t>(key), request);
}

PersistentDataRequest* PersistentRequests::Find(long key) const {
  return map_ ? map_->Find(static_cast<uint32_t>(key)) : nullptr;
}

int PersistentRequests::Cancel(ZQ_Object* player, long id) {
  DorvikDebug::Print("ClientObject::CancelPersistentDataRequest(%ld)\n", id);
  PersistentDataRequest* found = nullptr;
  if (map_) {
    map_->ForEach([&](ccmap<PersistentDataRequest>::Node& n) {
      if (!found && n.value && n.value->pending() && n.value->player() == player &&
          n.value->Id() == id)
        found = n.value;
    });
  }
  if (!found) {
    DorvikDebug::Print("ClientObject::CancelPersistentDataRequest(%ld) error - cannot find request\n",
                       id);
    return 0;
  }
  found->Cancel();
  return 1;
}

int PersistentRequests::Pump() {
  if (!map_) return 0;
  map_->ForEach([](ccmap<PersistentDataRequest>::Node& n) { n.mark = 0; });
  map_->ForEach([](ccmap<PersistentDataRequest>::Node& n) {
    if (!n.value) return;
    const bool ran = n.value->pending();
    if (!n.value->Step()) return;
    if (ran) DorvikDebug::Print("ClientObject::PersistentDataPump() processed %d\n", n.value->Id());
    n.mark = 1;
  });
  // Done or cancelled: the request and its data go, so a long run does not
  // keep every request it ever made.
  map_->ForEach([](ccmap<PersistentDataRequest>::Node& n) {
    if (!n.mark) return;
    PersistentDataObject::Release(n.value);
    n.value = nullptr;
  });
  return map_->RemoveMarked();
}
