// The player's side of the records handed to the host's data-request
// functions: making them from the engine heap, listing them, and freeing
// them with what they hold.
#include "player/host/host_handles.h"

#include <new>

#include "player/core/core_player.h"
#include "player/host/host_text.h"
#include "player/script/as_object.h"

namespace {

template <typename Record>
void Push(Record** head, Record* record) {
  record->next = *head;
  *head = record;
}

// Unlinks the record; false when it is not on the list.
template <typename Record>
bool Unlink(Record** head, const Record* record) {
  for (Record** link = head; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return true;
    }
  }
  return false;
}

template <typename Record>
Record* NewRecord(Allocator* heap) {
  void* block = heap ? heap->Alloc(sizeof(Record)) : nullptr;
  return block ? new (block) Record() : nullptr;
}

// Unlinks a listed handle, lets go of its object and frees it.
template <typename Handle>
void FreeHandle(CorePlayer* player, Handle** head, Handle* handle) {
  if (!handle || !Unlink(head, handle)) return;
  if (handle->object) handle->object->Release(player->ScriptAllocator());
  player->HeapAllocator()->Free(handle);
}

}  // namespace

HostValue* CorePlayer::NewHostValue(const AsValue* value) {
  HostValue* record = NewRecord<HostValue>(HeapAllocator());
  if (!record) return nullptr;
  InitHostValueOperations(record);
  record->player = this;
  record->value = AsValue::Undefined();
  if (value) record->value.Copy(ScriptAllocator(), value);
  record->text = EI_Text{nullptr, kTextNone, 0};
  Push(handles_.values(), record);
  return record;
}

void CorePlayer::FreeHostValue(HostValue* value) {
  if (!value || !Unlink(handles_.values(), value)) return;
  value->value.Release(ScriptAllocator());
  Allocator* heap = HeapAllocator();
  if (value->text.text) heap->Free(const_cast<void*>(value->text.text));
  heap->Free(value);
}

ObjectHandle* CorePlayer::NewObjectHandle(AsObject* object) {
  ObjectHandle* handle = NewRecord<ObjectHandle>(HeapAllocator());
  if (!handle) return nullptr;
  InitObjectHandleOperations(handle);
  handle->player = this;
  handle->object = object;
  if (object) object->AddRef();
  Push(handles_.objects(), handle);
  return handle;
}

void CorePlayer::FreeObjectHandle(ObjectHandle* handle) {
  FreeHandle(this, handles_.objects(), handle);
}

DataRequestHandle* CorePlayer::NewDataRequestHandle(AsObject* object, uintptr_t context) {
  DataRequestHandle* handle = NewRecord<DataRequestHandle>(HeapAllocator());
  if (!handle) return nullptr;
  InitDataRequestHandleOperations(handle);
  handle->player = this;
  handle->object = object;
  handle->context = context;
  if (object) object->AddRef();
  Push(handles_.requests(), handle);
  return handle;
}

void CorePlayer::FreeDataRequestHandle(DataRequestHandle* handle) {
  FreeHandle(this, handles_.requests(), handle);
}

bool CorePlayer::IsListedDataRequest(const DataRequestHandle* handle) {
  for (DataRequestHandle* h = *handles_.requests(); h; h = h->next) {
    if (h == handle) return true;
  }
  return false;
}

void CorePlayer::FreeHostHandles() {
  while (HostValue* value = *handles_.values()) FreeHostValue(value);
  while (ObjectHandle* handle = *handles_.objects()) FreeObjectHandle(handle);
  while (DataRequestHandle* handle = *handles_.requests()) FreeDataRequestHandle(handle);
}

void CorePlayer::FreeRequestData(RequestText* record) {
  if (!record) return;
  if ((record->kind == kTextCodePage || record->kind == kTextUTF16) && record->data) {
    if (Allocator* heap = HeapAllocator()) heap->Free(record->data);
  }
  *record = RequestText{nullptr, 0, 0};
}
