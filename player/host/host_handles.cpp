// The records handed to the host's data-request functions, as the core's
// PlayerHost (CoreHostCalls) makes them: from the engine heap, listed on the
// player's host handle lists, and freed with what they hold.
#include "player/core/net/host_handles.h"

#include <new>

#include "player/core/core_player.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_text.h"
#include "player/script/as_object.h"

namespace {

template <typename Record>
void Push(Record** head, Record* record) {
  // New records go to the front, so a list runs from the newest to the oldest.
  record->next = *head;
  *head = record;
}

// Unlinks the record; false when it is not on the list.
template <typename Record>
bool Unlink(Record** head, const Record* record) {
  // The walk holds the address of the pointer that leads to the current record, so the head and a
  // middle record are unlinked the same way: with A, B and C listed, removing B makes A's next
  // point to C. The record passed in is read only once it has been found.
  for (Record** link = head; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return true;
    }
  }
  return false;
}

// Builds the record in place in heap memory, or gives null without a heap or memory. The free
// functions return the block without running a destructor, so whatever a record holds has to be
// released by hand first.
template <typename Record>
Record* NewRecord(Allocator* heap) {
  void* block = heap ? heap->Alloc(sizeof(Record)) : nullptr;
  return block ? new (block) Record() : nullptr;
}

// Unlinks a listed handle, lets go of its object and frees it.
template <typename Handle>
void FreeHandle(CorePlayer* player, Handle** head, Handle* handle) {
  // A handle that is not on this list is left untouched, and so is its object.
  if (!handle || !Unlink(head, handle)) return;
  if (handle->object) handle->object->Release(player->ScriptAllocator());
  player->HeapAllocator()->Free(handle);
}

}  // namespace

HostValue* CoreHostCalls::NewHostValue(CorePlayer* player, const AsValue* value) {
  HostValue* record = NewRecord<HostValue>(player->HeapAllocator());
  if (!record) return nullptr;
  InitHostValueOperations(record);
  record->player = player;
  record->value = AsValue::Undefined();
  if (value) record->value.Copy(player->ScriptAllocator(), value);
  // No text yet. FreeHostValue frees whatever is stored here later through the player's heap, so
  // it must come from that heap.
  record->text = EI_Text{nullptr, kTextNone, 0};
  Push(player->net().host_handles().values(), record);
  return record;
}

void CoreHostCalls::FreeHostValue(CorePlayer* player, HostValue* value) {
  if (!value || !Unlink(player->net().host_handles().values(), value)) return;
  value->value.Release(player->ScriptAllocator());
  Allocator* heap = player->HeapAllocator();
  if (value->text.text) heap->Free(const_cast<void*>(value->text.text));
  heap->Free(value);
}

ObjectHandle* CoreHostCalls::NewObjectHandle(CorePlayer* player, AsObject* object) {
  ObjectHandle* handle = NewRecord<ObjectHandle>(player->HeapAllocator());
  if (!handle) return nullptr;
  InitObjectHandleOperations(handle);
  handle->player = player;
  handle->object = object;
  // This is the handle's own reference, given back in FreeHandle; a null object is skipped in both
  // places.
  if (object) object->AddRef();
  Push(player->net().host_handles().objects(), handle);
  return handle;
}

void CoreHostCalls::FreeObjectHandle(CorePlayer* player, ObjectHandle* handle) {
  FreeHandle(player, player->net().host_handles().objects(), handle);
}

DataRequestHandle* CoreHostCalls::NewDataRequestHandle(CorePlayer* player, AsObject* object,
                                                       uintptr_t context) {
  DataRequestHandle* handle = NewRecord<DataRequestHandle>(player->HeapAllocator());
  if (!handle) return nullptr;
  InitDataRequestHandleOperations(handle);
  handle->player = player;
  handle->object = object;
  handle->context = context;
  if (object) object->AddRef();
  Push(player->net().host_handles().requests(), handle);
  return handle;
}

void CoreHostCalls::FreeDataRequestHandle(CorePlayer* player, DataRequestHandle* handle) {
  FreeHandle(player, player->net().host_handles().requests(), handle);
}

// The handle is only compared, not read, so a pointer to one already freed may be asked about.
bool CoreHostCalls::IsListedDataRequest(CorePlayer* player, const DataRequestHandle* handle) {
  for (DataRequestHandle* h = *player->net().host_handles().requests(); h; h = h->next) {
    if (h == handle) return true;
  }
  return false;
}

void CoreHostCalls::FreeHostHandles(CorePlayer* player) {
  // Each pass takes the head again, and the loops end only because the free functions unlink that
  // record.
  HostHandleLists& lists = player->net().host_handles();
  while (HostValue* value = *lists.values()) FreeHostValue(player, value);
  while (ObjectHandle* handle = *lists.objects()) FreeObjectHandle(player, handle);
  while (DataRequestHandle* handle = *lists.requests()) FreeDataRequestHandle(player, handle);
}
