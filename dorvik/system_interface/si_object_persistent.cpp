// Persistent-data and shared-memory functions of the system interface. The
// store's requests are only queued here, on the master instance (or, once
// it is gone, on the asking instance), whose pump or teardown performs
// them; nothing here touches the file system. The shared-memory
// block is LocalConnection's.
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/files/persistent_data_object.h"
#include "dorvik/files/shared_memory_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/host/player_controls.h"

namespace {

// A text of the engine as a tracked C string, freed with the holder.
struct CText {
  explicit CText(const EI_Text* text) : s(text ? ClientObject::CStringFromEI_Text(text) : nullptr) {}
  ~CText() {
    if (s) DV_FREE(s);
  }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  const char* show() const { return s ? s : "(null)"; }
  char* s;
};

// Queues one request on the master: 1 queued, 0 not (nothing then reaches
// the engine later).
int32_t Queue(const char* entry, ZQ_Object* handle, const char* movie, const char* item, int kind,
              int32_t id, void* data, uint32_t size, bool copy) {
  ClientObject* master = ClientObject::StoreQueueFor(handle);
  if (!master) {
    // A lost write would be told nowhere else.
    DorvikDebug::PrintLevel(kind == PersistentDataRequest::kWrite ? kDebugError : kDebugInfo,
                            "SI_Object::%s(0x%08lx) for %s (%s): not queued, no instance plays that player\n",
                            entry, Addr(handle), movie ? movie : "(null)", item ? item : "(null)");
    return 0;
  }
  PersistentDataObject* store = PersistentDataObject::GetInstance(handle, movie);
  if (!store) return 0;
  // A write counts for the site of the code that asks, whatever folder
  // (movie name) it goes to; the device's own movie keeps its room.
  char site[512];
  ClientObject* asker = ClientObject::ForPlayer(handle);
  const bool known = asker && RunningCodeStoreSite(asker->GetPlatformPlayer(), site, sizeof site);
  const bool own = asker && RunningCodeHasDeviceTrust(asker->GetPlatformPlayer());
  PersistentDataRequest* request =
      store->AddRequest(handle, kind, id, item, data, size, copy, known ? site : nullptr, own);
  if (!request) return 0;
  master->AddPersistentDataRequest(static_cast<long>(request->serial()), request);
  if (master->persistence().Find(static_cast<long>(request->serial())) != request) {
    PersistentDataObject::Release(request);
    return 0;
  }
  DorvikDebug::Print("Request %ld successfully queued for completion\n", static_cast<long>(id));
  return 1;
}

}  // namespace

int32_t SI_Object::SI_SetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                        const void* data, uint32_t size, int32_t id) {
  CText m(movie), i(item);
  DorvikDebug::Print("SI_SetPersistentData(): setting persistent data for %s (%s, size %ld)\n",
                     m.show(), i.show(), static_cast<long>(size));
  // The engine's record is its own again after the call: the request keeps
  // a copy.
  return Queue("SI_SetPersistentData", handle, m.s, i.s, PersistentDataRequest::kWrite, id,
               const_cast<void*>(data), size, true);
}

int32_t SI_Object::SI_GetPersistentDataSize(ZQ_Object* handle, const EI_Text* movie,
                                            const EI_Text* item, int32_t id) {
  CText m(movie), i(item);
  DorvikDebug::Print("SI_GetPersistentDataSize(): requesting persistent data size for %s (%s)\n",
                     m.show(), i.show());
  return Queue("SI_GetPersistentDataSize", handle, m.s, i.s, PersistentDataRequest::kSize, id,
               nullptr, 0, false);
}

int32_t SI_Object::SI_GetPersistentData(ZQ_Object* handle, const EI_Text* movie, const EI_Text* item,
                                        void* buffer, uint32_t size, int32_t id) {
  CText m(movie), i(item);
  DorvikDebug::Print(
      "SI_GetPersistentData(%ld): requesting persistent data for %s (%s) to be stored at 0x%08lx "
      "max %ld bytes mmobj=0x%08lx\n",
      static_cast<long>(id), m.show(), i.show(), Addr(buffer), static_cast<long>(size), Addr(handle));
  // The engine keeps its buffer until it hears of the request.
  return Queue("SI_GetPersistentData", handle, m.s, i.s, PersistentDataRequest::kRead, id, buffer,
               size, false);
}

int32_t SI_Object::SI_GetMaxPersistentStorage(ZQ_Object* /*handle*/, const EI_Text* movie,
                                              uint32_t* size) {
  CText m(movie);
  DorvikDebug::Print("SI_GetMaxPersistentStorage(): requesting max persistent data size for %s\n",
                     m.show());
  if (size) *size = PersistentDataObject::kMaxItemBytes;
  return 1;
}

int32_t SI_Object::SI_ReadPersistentBlock(ZQ_Object* /*handle*/, const EI_Text* key, uint32_t* size,
                                          void* buffer) {
  CText m(key);
  const int32_t result = PersistentDataObject::ReadDefaultItem(m.s, buffer, size);
  DorvikDebug::Print("SI_ReadPersistentBlock(): %s block of %s%s, %lu bytes\n", buffer ? "read" : "size of",
                     m.show(), result == 1 ? "" : " (none)", result == 1 && size ? static_cast<unsigned long>(*size) : 0ul);
  return result;
}

void SI_Object::SI_CancelSharedObjectRequest(ZQ_Object* handle, int32_t id) {
  DorvikDebug::Print("SI_CancelSharedObjectRequest(): canceling storage request %ld\n",
                     static_cast<long>(id));
  ClientObject* master = ClientObject::StoreQueueFor(handle);
  if (!master) {
    DorvikDebug::Print("SI_CancelSharedObjectRequest() - unable to get client instance for %08lx\n",
                       Addr(handle));
    return;
  }
  master->CancelPersistentDataRequest(handle, id);
}

void* SI_Object::SI_GetSharedMemory(ZQ_Object* /*handle*/, uint32_t size) {
  return SharedMemoryObject::GetSharedMemoryObject(size);
}

void SI_Object::SI_FreeSharedMemory(ZQ_Object* /*handle*/, void* address) {
  SharedMemoryObject::FreeSharedMemory(address);
}
