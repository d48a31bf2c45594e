/*
 * Runs the life of local SharedObjects: creation, loading, saving, listeners and status calls. A
 * load goes from IssueSizeRequest to RequestData to ReadStoredRecord, and each host answer comes
 * back as a player event that OnStatusEvent matches by request_id. Flush writes a dirty object, or
 * notes an owed write while a load is under way, which WriteOwedFlush makes once the load ends.
 * The script object's finalizer destroys the instance, so a hold on the script object keeps the
 * instance alive until a promised write has reported. Listeners registered before their object
 * exists wait in a separate list that Create searches.
 */
#include "player/data/shared_object_manager.h"

#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/player_event.h"
#include "player/data/security_context_scope.h"
#include "player/data/shared_object_links.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/data/value_serializer.h"
#include "player/runtime/host_records.h"
#include "player/runtime/md5.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"
#include "player/script/object_list.h"
#include "player/script/operand_stack.h"
#include "player/script/security_context.h"

namespace {

// "data" cannot be deleted or replaced by scripts.
constexpr uint16_t kDataFlags = kPropDontDelete | kPropReadOnly;

// The result points at the key without copying it, so the key must outlive the call it is passed
// to. Null gives length 0.
EI_Text KeyText(const char* key) {
  return EI_Text{key, kTextCodePage, key ? static_cast<uint32_t>(std::strlen(key)) : 0};
}

// Clearing the pointer lets this be called again on the same field, and on fields that were never
// filled.
void FreeText(Allocator* cells, char** text) {
  if (*text) cells->Free(*text);
  *text = nullptr;
}

// Destroy sets the native data to 0, so an object whose instance has already gone does nothing
// here. The last test ignores an object that is not the instance's own script object.
void Finalize(AsObject* object, uintptr_t native_data) {
  auto* so = reinterpret_cast<SharedObject*>(native_data);
  if (!so || !so->player || so->script_object != object) return;
  so->player->shared_objects().Destroy(so);
}

}  // namespace

// ---- The instance ----

AsObject* SharedObject::data() const {
  // Reads the tree through the script object's property and accepts only the marked kind, so the
  // answer is null once the instance is detached.
  if (!script_object) return nullptr;
  AsValue* value = script_object->GetPropertyValue("data");
  AsObject* object = value ? value->GetObject() : nullptr;
  return object && object->kind() == AsObject::kKindSharedObjectData ? object : nullptr;
}

bool SharedObject::ResetData() {
  if (!script_object) return false;
  Allocator* cells = player->ScriptAllocator();
  if (AsObject* old = data()) {
    // Scripts may still hold the old tree. Made plain and without native data, it no longer leads
    // FromObject to this instance.
    old->set_kind(AsObject::kKindPlain);
    old->SetNativeData(0);
  }
  ScopedValue value(cells);
  AsObject* object = value.value.NewObject(player, false);
  if (!object) return false;
  player->SetUpClass(object, "Object");
  object->set_kind(AsObject::kKindSharedObjectData);
  object->SetNativeData(reinterpret_cast<uintptr_t>(this));
  // The member is read-only, so replacing it takes kPropOverrideReadOnly; kDataFlags then protects
  // the new value again.
  script_object->SetPropertyByName("data", &value.value, 0,
                                   kDataFlags | kPropOverrideReadOnly, false);
  data_word = 0;
  dirty = true;
  player->shared_objects().NoteChange(this);
  return true;
}

int32_t SharedObject::WriteRecord(ValueSerializer* writer, bool* empty) {
  StoredRecordHeader header;
  header.name = name;
  header.reserved = reserved;
  header.data_word = data_word;
  return writer->WriteRecord(header, data(), empty);
}

// Serializes the whole tree just to measure it. The dirty mark and the state are left alone.
int32_t SharedObject::RecordSize() {
  ValueSerializer writer(player, false);
  bool empty = true;
  const int32_t size = WriteRecord(&writer, &empty);
  return empty ? 0 : size;
}

// Works through the cases in order: not storable is refused, a running load makes the write owed,
// an unchanged or closed object is done, and a change from a cut run is dropped. Only then are the
// limit checked, the tree serialized and the host asked. kFlushPending means the result comes
// later through OnStatusEvent.
int SharedObject::Flush(int32_t minimum_size) {
  if (!(flags & kStorable)) return kFlushRefused;
  if (state == kSizeRequested || state == kDataRequested) {
    // "pending" promises the write: it is made when the load ends, even
    // when the script drops the object meanwhile, so the object is held.
    if (!closed && !destroying) {
      flush_owed = true;
      // A second flush during the same load replaces the minimum of the first.
      owed_minimum = minimum_size;
      // One hold at most is taken per instance, however many flushes ask for it, because only one
      // is given back.
      if (!status_hold && script_object) {
        script_object->Hold();
        status_hold = true;
      }
    }
    return kFlushPending;
  }
  if (!dirty || closed) return kFlushDone;
  if (player->shared_objects().HeldBack(this)) {
    // Changed by a run that was cut: what it left is not saved.
    closed = true;
    player->shared_objects().CountHeldBack();
    return kFlushDone;
  }
  EI_Text path = KeyText(path_key);
  uint32_t limit_word = 0;
  const int32_t known =
      player->GetMaxPersistentStorage(storage_path ? &path : nullptr, &limit_word);
  // When the host gives no answer the limit is 0, which refuses any record of at least one byte.
  const int32_t limit = known == 1 ? static_cast<int32_t>(limit_word) : 0;
  constexpr int32_t kNoLimit = kNoStorageLimit;
  // Checked before serializing, since a minimum above the limit can never fit.
  if (limit != kNoLimit && limit < minimum_size) return kFlushRefused;
  ValueSerializer writer(player, false);
  bool empty = true;
  const int32_t size = WriteRecord(&writer, &empty);
  // A record that could not be written whole is no record to store.
  if (writer.failed() || (size == 0 && !empty)) return kFlushRefused;
  // With a minimum of 100 and a record of 120 bytes, 120 are needed: a limit of 110 passes the
  // first check and is refused by the second.
  const int32_t needed = minimum_size > size ? minimum_size : size;
  if (limit != kNoLimit && limit < needed) return kFlushRefused;
  state = kWriteRequested;
  // OnStatusEvent takes a write's answer only while kind is 3, as it takes size answers for 1 and
  // data answers for 2.
  kind = 3;
  EI_Text item = KeyText(name_key);
  // An empty tree is passed as null data of size 0 rather than as a record.
  const int32_t accepted =
      player->SetPersistentData(&path, &item, empty ? nullptr : writer.stream().data(),
                               empty ? 0 : static_cast<uint32_t>(size), request_id);
  if (accepted != 1) {
    state = kFailed;
    return kFlushRefused;
  }
  // Cleared when the host accepts the write, not when it ends, so a change made meanwhile marks
  // the object again. A failed write sets it back.
  dirty = false;
  // The script object has to live until the status is delivered. During Destroy it is going
  // already, so no hold is taken.
  if (!status_hold && script_object && !destroying) {
    script_object->Hold();
    status_hold = true;
  }
  return kFlushPending;
}

// ---- The manager ----

SharedObjectManager::~SharedObjectManager() {
  // Each waiting entry owns its texts and a reference to its listener, which FreePending gives
  // back.
  while (pending_) {
    PendingListener* entry = pending_;
    pending_ = entry->next;
    FreePending(entry);
  }
  // The record of cut runs went with the close (DestroyAll); a player that
  // was never closed takes its contexts with it.
}

// ---- Runs cut before their end ----

void SharedObjectManager::HoldBackChangesOf(SecurityContext* context) {
  // From here on HeldBack may keep changed objects from being saved, until EndHoldBack clears the
  // record.
  holding_ = true;
  if (hold_all_) return;
  // With no context to name, or no room for another, every object changed in this step is held
  // back: too many rather than too few.
  if (!context || held_count_ == kHeldContexts) {
    hold_all_ = true;
    return;
  }
  for (int32_t i = 0; i < held_count_; ++i) {
    if (held_[i] == context) return;
  }
  context->AddRef();
  held_[held_count_++] = context;
}

// Only an object whose last change carries the present whole_steps_ count can be held back;
// earlier changes are saved as usual.
bool SharedObjectManager::HeldBack(const SharedObject* so) const {
  if (!holding_ || so->changed_after != whole_steps_) return false;
  if (hold_all_) return true;
  SecurityContext* owner = so->script_object ? so->script_object->security_context() : nullptr;
  // An object of no movie's context is open to any code.
  if (!owner) return true;
  // A held context that may access the owner could have made the change, so one such context is
  // enough.
  for (int32_t i = 0; i < held_count_; ++i) {
    if (SecurityContext::CanAccess(held_[i], owner, 0)) return true;
  }
  return false;
}

void SharedObjectManager::EndHoldBack() {
  if (held_back_ > 0) {
    PortLog(kLogWarning, "SharedObject: %d stored objects keep their last save: a script that changed them was cut\n",
            static_cast<int>(held_back_));
  }
  // Gives back the references HoldBackChangesOf took, then resets everything for the next cut run.
  for (int32_t i = 0; i < held_count_; ++i) SecurityContext::Release(held_[i]);
  held_count_ = 0;
  held_back_ = 0;
  holding_ = false;
  hold_all_ = false;
}

// The script object and its data object both carry the instance in their native data. The kind is
// checked first, because the native data is read as a SharedObject without any other test.
SharedObject* SharedObjectManager::FromObject(AsObject* object) {
  if (!object || !object->extra()) return nullptr;
  if (object->kind() != AsObject::kKindSharedObject &&
      object->kind() != AsObject::kKindSharedObjectData) {
    return nullptr;
  }
  return reinterpret_cast<SharedObject*>(object->extra()->native_data);
}

void SharedObjectManager::CompleteRequest(DataPlayer* player, int32_t request, int32_t value,
                                          int32_t code) {
  if (player) player->shared_objects().PostStatusEvent(request, value, code);
}

bool SharedObjectManager::PostStatusEvent(int32_t request, int32_t value, int32_t code) {
  // Going through uint32_t keeps a negative number from filling the upper half of a 64-bit value.
  PlayerEvent* event = PlayerEvent::Create(player_->HeapAllocator(), kEventSharedObjectOnStatus,
                                           static_cast<uintptr_t>(static_cast<uint32_t>(request)));
  if (!event) return false;
  event->value = value;
  // Codes travel in 16 bits, so they have to stay below 65536.
  event->extra = static_cast<uint16_t>(code);
  return player_->PostEvent(event, false);
}

bool SharedObjectManager::HasPendingRequest() const {
  for (SharedObject* so = head_; so; so = so->next) {
    // Depends on the order of the state values: the states waiting for the host must lie between
    // these two.
    if (so->state >= SharedObject::kSizeRequested && so->state <= SharedObject::kWriteRequested) {
      return true;
    }
  }
  return false;
}

// Does nothing unless the lowest bit of mode is set, so 1 and 3 flush while 2 does not.
void SharedObjectManager::FlushAll(int mode) {
  if (!(mode & 1)) return;
  for (SharedObject* so = head_; so; so = so->next) {
    // A scope for each object: it ends with the loop body, so the next object starts from the
    // caller's context again.
    SecurityContextScope scope(player_);
    scope.EnterForObject(so->script_object);
    so->Flush(0);
  }
}

void SharedObjectManager::DestroyAll() {
  while (head_) Destroy(head_);
  // Comes after the loop because the flush inside Destroy still asks HeldBack and adds to the
  // count reported here.
  EndHoldBack();
}

// The secure flag must match too, so a secure and an ordinary object can exist under the same full
// name.
SharedObject* SharedObjectManager::Find(const char* full_name, bool secure) const {
  for (SharedObject* so = head_; so; so = so->next) {
    if ((so->flags & SharedObject::kLocal) && std::strcmp(so->full_name, full_name) == 0 &&
        ((so->flags & SharedObject::kSecure) != 0) == secure) {
      return so;
    }
  }
  return nullptr;
}

char* SharedObjectManager::StoragePath(DataPlayer* player) {
  return StoragePath(player, player->CurrentSecurityContext());
}

char* SharedObjectManager::StoragePath(DataPlayer* player, SecurityContext* context) {
  return StorageDomain(player, context, false);
}

char* SharedObjectManager::StorageSite(DataPlayer* player, SecurityContext* context) {
  return StorageDomain(player, context, true);
}

char* SharedObjectManager::StorageDomain(DataPlayer* player, SecurityContext* context, bool without_user) {
  Allocator* cells = player->ScriptAllocator();
  const char* url = context && context->url() ? context->url() : "";
  // The storage domain: local files by their sandbox, else the host.
  char* address = StrNDupAlloc(cells, url, std::strcspn(url, "?"));
  if (!address) return nullptr;
  const char* domain = "";
  URL parsed(cells, address, nullptr, false, nullptr);
  if (parsed.kind() == URL::kFile) {
    // Local files share one of two stores, chosen by whether the context's sandbox may use the
    // network.
    domain = context && context->GetSandboxType() == kSandboxLocalWithNetwork ? "#localWithNet"
                                                                              : "localhost";
  } else {
    const char* host = without_user ? HostAfterUserPart(parsed.host().c_str()) : parsed.host().c_str();
    // A server that is really called localhost gets "#localhost", which keeps its store apart from
    // the "localhost" of local files.
    domain = StrIEqual(host, "localhost") ? "#localhost" : host;
  }
  char* path = StrConcatAlloc(cells, "/", domain);
  cells->Free(address);
  return path;
}

// The name must not be null. Returns null when memory runs out, and the script object is then
// untouched, since it is tied to the instance only after every text exists.
SharedObject* SharedObjectManager::Create(AsObject* script_object, const char* name,
                                          bool secure) {
  Allocator* cells = player_->ScriptAllocator();
  Allocator* heap = player_->HeapAllocator();
  SecurityContext* context = player_->CurrentSecurityContext();
  const char* url = context && context->url() ? context->url() : "";
  char* storage_path = StoragePath(player_);
  void* block = storage_path ? heap->Alloc(sizeof(SharedObject)) : nullptr;
  if (!block) {
    if (storage_path) cells->Free(storage_path);
    return nullptr;
  }
  auto* so = new (block) SharedObject();
  so->player = player_;
  // For the name "/prefs" the full name is "/prefs" followed by the URL, while the short name
  // drops the slash and is "prefs". Find compares the full one, listeners the short one.
  so->full_name = StrConcatAlloc(cells, name, url);
  so->name = StrDupAlloc(cells, name[0] == '/' ? name + 1 : name);
  so->storage_path = storage_path;
  // The host sees only MD5 texts of the full name and the path, so its keys have one length and no
  // special characters.
  if (so->full_name) so->name_key = MD5TextAlloc(cells, so->full_name, std::strlen(so->full_name));
  if (so->storage_path) {
    so->path_key = MD5TextAlloc(cells, so->storage_path, std::strlen(so->storage_path));
  }
  // One missing text undoes the whole instance; FreeText skips those that were never made.
  if (!so->full_name || !so->name || !so->storage_path || !so->name_key || !so->path_key) {
    FreeText(cells, &so->full_name);
    FreeText(cells, &so->name);
    FreeText(cells, &so->storage_path);
    FreeText(cells, &so->name_key);
    FreeText(cells, &so->path_key);
    so->~SharedObject();
    heap->Free(so);
    return nullptr;
  }
  so->request_id = next_id_++;
  if (next_id_ <= 0) next_id_ = 1;
  so->flags = SharedObject::kStorable | SharedObject::kLocal | (secure ? static_cast<uint32_t>(SharedObject::kSecure) : 0u);
  so->script_object = script_object;
  // The instance keeps a plain pointer to its script object and the script object keeps one back;
  // the finalizer is what ends the instance with it.
  script_object->SetNativeData(reinterpret_cast<uintptr_t>(so));
  script_object->SetNativeFinalizer(Finalize);
  script_object->set_kind(AsObject::kKindSharedObject);
  so->next = head_;
  head_ = so;
  // A listener that was registered before the object existed is moved over. SetListener takes its
  // own reference before FreePending gives back the entry's.
  for (PendingListener** link = &pending_; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, so->name) == 0) {
      PendingListener* entry = *link;
      *link = entry->next;
      SetListener(so, entry->listener, entry->method);
      FreePending(entry);
      break;
    }
  }
  // The load fills this fresh tree later. ResetData marks the object dirty, which is undone at
  // once so that an untouched object is not written over its stored record.
  so->ResetData();
  so->dirty = false;
  IssueSizeRequest(so);
  return so;
}

void SharedObjectManager::Unlink(SharedObject* so) {
  for (SharedObject** link = &head_; *link; link = &(*link)->next) {
    if (*link == so) {
      *link = so->next;
      return;
    }
  }
}

// The order matters: a last flush needs the tree, which is reached through the script object, so
// detaching comes after it and freeing comes last.
void SharedObjectManager::Destroy(SharedObject* so) {
  Allocator* cells = player_->ScriptAllocator();
  // Tells Flush to take no hold and note no owed write for an object that is going.
  so->destroying = true;
  const bool loading =
      so->state == SharedObject::kSizeRequested || so->state == SharedObject::kDataRequested;
  // A load that cannot end any more owes no write.
  if (!so->closed && !loading) so->Flush(0);
  so->closed = true;
  so->flush_owed = false;
  // The host may still be filling read_buffer, so the request is cancelled before the buffer is
  // freed below.
  if (loading) player_->CancelSharedObjectRequest(so->request_id);
  // Scripts may keep the tree after the instance is gone; as a plain object it no longer points to
  // freed memory.
  if (AsObject* data = so->data()) {
    data->set_kind(AsObject::kKindPlain);
    data->SetNativeData(0);
  }
  // Remembered here because the instance, and its script_object field with it, is freed before the
  // hold is given back.
  AsObject* owed = so->status_hold ? so->script_object : nullptr;
  so->status_hold = false;
  if (AsObject* object = so->script_object) {
    object->SetNativeData(0);
    object->set_kind(AsObject::kKindPlain);
  }
  Unlink(so);
  SetListener(so, nullptr, nullptr);
  FreeText(cells, &so->full_name);
  FreeText(cells, &so->name);
  FreeText(cells, &so->storage_path);
  FreeText(cells, &so->name_key);
  FreeText(cells, &so->path_key);
  if (so->read_buffer) player_->HeapAllocator()->Free(so->read_buffer);
  so->~SharedObject();
  player_->HeapAllocator()->Free(so);
  // Detached above: the object no longer leads to the instance.
  if (owed) owed->Unhold();
}

// ---- Loading ----

void SharedObjectManager::IssueSizeRequest(SharedObject* so) {
  so->state = SharedObject::kSizeRequested;
  so->kind = 1;
  EI_Text path = KeyText(so->path_key);
  EI_Text item = KeyText(so->name_key);
  // An answer of 0 or less means that no request is running and no event will follow, so the load
  // ends here.
  if (player_->GetPersistentDataSize(&path, &item, so->request_id) <= 0) {
    so->state = SharedObject::kFailed;
  }
}

// Second step of a load: gets a buffer of the announced size and asks the host to fill it. On
// failure the state is kFailed and no event will follow, which OnStatusEvent checks right after
// the call.
void SharedObjectManager::RequestData(SharedObject* so, int32_t size) {
  EI_Text path = KeyText(so->path_key);
  EI_Text item = KeyText(so->name_key);
  // No record larger than the host keeps was written here: a larger size
  // (a file put in the store's place) fails the load before the heap is
  // asked for it, as does a size the host cannot mean or cannot be had.
  uint32_t limit = 0;
  const bool bounded =
      player_->GetMaxPersistentStorage(so->storage_path ? &path : nullptr, &limit) == 1 &&
      static_cast<int32_t>(limit) != SharedObject::kNoStorageLimit;
  // With a limit of 4096, a size of 5000 gets no buffer; neither does a size of 0 or below.
  const bool fits = size > 0 && (!bounded || static_cast<uint32_t>(size) <= limit);
  void* buffer = fits ? player_->HeapAllocator()->Alloc(static_cast<size_t>(size)) : nullptr;
  if (!buffer) {
    so->state = SharedObject::kFailed;
    return;
  }
  if (so->read_buffer) player_->HeapAllocator()->Free(so->read_buffer);
  // The instance owns the buffer until ReadStoredRecord or Destroy frees it, since the host fills
  // it after this method has returned.
  so->read_buffer = static_cast<uint8_t*>(buffer);
  so->read_size = size;
  so->state = SharedObject::kDataRequested;
  so->kind = 2;
  if (player_->GetPersistentData(&path, &item, buffer, static_cast<uint32_t>(size),
                               so->request_id) <= 0) {
    // No event will come for a refused request, so the buffer goes back now.
    player_->HeapAllocator()->Free(so->read_buffer);
    so->read_buffer = nullptr;
    so->read_size = 0;
    so->state = SharedObject::kFailed;
  }
}

void SharedObjectManager::ReadStoredRecord(SharedObject* so, int32_t delivered) {
  // The delivered count comes from the host, so it is checked against the buffer's size before
  // anything is read. A failed read passes 0 and only has its buffer freed below.
  if (so->read_buffer && delivered >= 10 && delivered <= so->read_size) {
    ValueSerializer reader(so->read_buffer, delivered, player_, false);
    reader.set_track_links(true);
    // What the owed write was promised stays; the stored record adds the rest.
    reader.set_keep_members(so->flush_owed);
    StoredRecordHeader header;
    // The header starts with the present values, and they are taken back only when the whole
    // record was read.
    header.name = so->name;
    header.reserved = so->reserved;
    header.data_word = so->data_word;
    SecurityContextScope scope(player_);
    scope.EnterForObject(so->script_object);
    if (reader.ReadRecord(&header, so->data())) {
      so->reserved = header.reserved;
      so->data_word = header.data_word;
    }
  }
  if (so->read_buffer) player_->HeapAllocator()->Free(so->read_buffer);
  so->read_buffer = nullptr;
  so->read_size = 0;
}

// Takes one host answer. An unknown request number is dropped, as its instance has gone. The tests
// on kind drop an answer that does not belong to the step under way.
void SharedObjectManager::OnStatusEvent(int32_t request, int32_t value, int32_t code) {
  SharedObject* so = head_;
  while (so && so->request_id != request) so = so->next;
  if (!so) return;
  // The write's status is delivered below: its hold goes after it.
  AsObject* owed = nullptr;
  if ((code == kWritten || code == kWriteFailed) && so->kind == 3 && so->status_hold) {
    // The hold passes from the instance to this local variable, so a flush made by the status
    // handler can take a new one of its own.
    owed = so->script_object;
    so->status_hold = false;
  }
  switch (code) {
    case kNoData:
      if (so->kind != 1) break;
      so->state = SharedObject::kFailed;
      owed = WriteOwedFlush(so);
      break;
    case kSizeKnown:
      if (so->kind != 1) break;
      // Size 0 is a finished load with nothing stored, so the listener is called; kNoData is a
      // failed one and calls nobody.
      if (value == 0) {
        so->state = SharedObject::kIdle;
        owed = WriteOwedFlush(so);
        CallListener(so);
      } else {
        RequestData(so, value);
        // A failed request brings no further event, so this is the last chance to make the owed
        // write.
        if (so->state == SharedObject::kFailed) owed = WriteOwedFlush(so);
      }
      break;
    case kDataRead:
      if (so->kind != 2) break;
      so->state = SharedObject::kIdle;
      ReadStoredRecord(so, value);
      // The write comes after the stored record was read, so it saves both the stored members and
      // the script's own, and before the listener runs.
      owed = WriteOwedFlush(so);
      CallListener(so);
      break;
    case kReadFailed:
      if (so->kind != 2) break;
      so->state = SharedObject::kFailed;
      ReadStoredRecord(so, 0);
      owed = WriteOwedFlush(so);
      break;
    case kWritten:
    case kWriteFailed:
      if (so->kind != 3) break;
      // A write the host reports as done with value 0 did not happen.
      if (code == kWritten && value != 0) {
        so->state = SharedObject::kIdle;
        SendStatus(so, "SharedObject.Flush.Success", "status");
      } else {
        so->state = SharedObject::kFailed;
        so->dirty = true;  // retried at the next flush, at the latest at exit
        SendStatus(so, "SharedObject.Flush.Failed", "error");
      }
      break;
    case kCallListener:
      CallListener(so);
      break;
    default:
      break;
  }
  // The object may be gone with its script object during a call.
  for (SharedObject* s = head_; s; s = s->next) {
    // Only the pointers are compared until the instance is found in the list, so one that has been
    // freed is never read.
    if (s != so) continue;
    // One waiter is served per event and each event posts the next: three waiters give three
    // kCallListener events in a row, each finding the object settled.
    if (so->waiters > 0 &&
        (so->state == SharedObject::kIdle || so->state == SharedObject::kFailed)) {
      --so->waiters;
      PostStatusEvent(so->request_id, 0, kCallListener);
    }
    break;
  }
  // Last: the object (and with it the instance) may go with its hold.
  if (owed) owed->Unhold();
}

// Makes the write that Flush promised during the load. Returns the script object whose hold the
// caller must give back, or null when nothing was owed or the hold stays.
AsObject* SharedObjectManager::WriteOwedFlush(SharedObject* so) {
  if (!so->flush_owed) return nullptr;
  // Cleared first, so the same promise is not kept twice if the status call below leads back here.
  so->flush_owed = false;
  SecurityContextScope scope(player_);
  scope.EnterForObject(so->script_object);
  const int result = so->Flush(so->owed_minimum);
  // A write under way keeps the hold until its status has come.
  if (result == SharedObject::kFlushPending && so->state == SharedObject::kWriteRequested) {
    return nullptr;
  }
  // Nothing to write tells nothing, as an unchanged flush does.
  if (result == SharedObject::kFlushRefused) SendStatus(so, "SharedObject.Flush.Failed", "error");
  // No status will come for a write that was refused or not needed, so the hold ends with this
  // event.
  AsObject* held = so->status_hold ? so->script_object : nullptr;
  so->status_hold = false;
  return held;
}

// ---- Listeners and status ----

void SharedObjectManager::SetListener(SharedObject* so, AsObject* listener, const char* method) {
  Allocator* cells = player_->ScriptAllocator();
  AsObject* old = so->listener;
  FreeText(cells, &so->listener_method);
  so->listener = listener;
  if (listener) {
    // The new listener gets its reference before the old one loses its own, so setting the same
    // listener again cannot free it in between.
    listener->AddRef();
    if (method && *method) so->listener_method = StrDupAlloc(cells, method);
  }
  if (old) old->Release(cells);
}

// Listeners are held from C++ only, where the collector cannot see them, so each one must be
// marked here, including those still waiting for their object.
void SharedObjectManager::MarkListeners() {
  for (SharedObject* so = head_; so; so = so->next) {
    if (so->listener) GCMarkObject(so->listener);
  }
  for (PendingListener* entry = pending_; entry; entry = entry->next) {
    if (entry->listener) GCMarkObject(entry->listener);
  }
}

void SharedObjectManager::CallListener(SharedObject* so) {
  if (!so->listener || !so->script_object) return;
  AsObject* listener = so->listener;
  // The call may replace or remove the listener, so a reference of its own keeps it alive until
  // the call is over.
  listener->AddRef();
  Allocator* cells = player_->ScriptAllocator();
  SecurityContextScope scope(player_);
  // The handler runs with the rights of the listener's owner, not of whatever code happens to be
  // current when the event arrives.
  scope.EnterForObject(listener);
  AsValue argument = AsValue::Undefined();
  argument.SetObject(cells, so->script_object);
  player_->PushValue(&argument);
  // A listener that is itself a function has no method stored, so it is called with an empty name.
  player_->CallMethodToEnd(listener, so->listener_method ? so->listener_method : "", 1);
  listener->Release(cells);
}

// An object that already exists gets the listener at once, replacing an earlier one. Otherwise an
// entry waits until Create makes an object of that name.
void SharedObjectManager::AddListener(const char* name, AsObject* listener, const char* method) {
  if (!name || !listener) return;
  // Instances store their name without the leading slash, so it is dropped here before comparing.
  if (name[0] == '/') ++name;
  for (SharedObject* so = head_; so; so = so->next) {
    if (std::strcmp(so->name, name) == 0) {
      SetListener(so, listener, listener->IsFunction() ? nullptr : method);
      return;
    }
  }
  Allocator* cells = player_->ScriptAllocator();
  void* block = cells->Alloc(sizeof(PendingListener));
  if (!block) return;
  auto* entry = new (block) PendingListener{StrDupAlloc(cells, name), listener,
                                            method && *method && !listener->IsFunction()
                                                ? StrDupAlloc(cells, method)
                                                : nullptr,
                                            pending_};
  if (!entry->name) {
    cells->Free(block);
    return;
  }
  // The reference is taken once the entry is sure to be kept; FreePending gives it back.
  listener->AddRef();
  pending_ = entry;
}

// The entry must already be out of the list. A null listener means its reference is not to be
// given back.
void SharedObjectManager::FreePending(PendingListener* entry) {
  Allocator* cells = player_->ScriptAllocator();
  FreeText(cells, &entry->name);
  FreeText(cells, &entry->method);
  if (entry->listener) entry->listener->Release(cells);
  cells->Free(entry);
}

// Clears both places a name can be registered in: the first waiting entry and the first instance
// that match.
void SharedObjectManager::RemoveListenerByName(const char* name) {
  if (!name) return;
  if (name[0] == '/') ++name;
  for (PendingListener** link = &pending_; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, name) == 0) {
      PendingListener* entry = *link;
      *link = entry->next;
      FreePending(entry);
      break;
    }
  }
  for (SharedObject* so = head_; so; so = so->next) {
    if (std::strcmp(so->name, name) == 0) {
      SetListener(so, nullptr, nullptr);
      break;
    }
  }
}

// Called for an object that is going, so the pointers to it are dropped without a Release.
void SharedObjectManager::RemoveListener(AsObject* object) {
  for (PendingListener** link = &pending_; *link; link = &(*link)->next) {
    if ((*link)->listener == object) {
      PendingListener* entry = *link;
      *link = entry->next;
      entry->listener = nullptr;  // going: no reference to give back
      FreePending(entry);
      break;
    }
  }
  for (SharedObject* so = head_; so; so = so->next) {
    if (so->listener == object) {
      // Not done through SetListener, which would release an object that is already going.
      so->listener = nullptr;
      FreeText(player_->ScriptAllocator(), &so->listener_method);
    }
  }
}

namespace {

// {code, level[, description]} as the onStatus argument.
bool MakeInfo(DataPlayer* player, AsValue* out, const char* code, const char* level,
              const char* description) {
  // The new object belongs to the caller's value, which keeps it alive for the call.
  AsObject* info = out->NewObject(player, false);
  if (!info) return false;
  player->SetUpClass(info, "Object");
  info->SetStringProperty("code", code, 0);
  info->SetStringProperty("level", level, 0);
  if (description) info->SetStringProperty("description", description, 0);
  return true;
}

}  // namespace

// Calls onStatus on the script object with the code and level, under the context that owns the
// object. Without memory for the argument the call is left out.
void SharedObjectManager::SendStatus(SharedObject* so, const char* code, const char* level) {
  AsObject* target = so->script_object;
  if (!target) return;
  Allocator* cells = player_->ScriptAllocator();
  // The handler may drop the last reference to its own object, so one is held across the call.
  target->AddRef();
  SecurityContextScope scope(player_);
  scope.EnterForObject(target);
  AsValue info = AsValue::Undefined();
  if (!MakeInfo(player_, &info, code, level, nullptr)) {
    target->Release(cells);
    return;
  }
  player_->PushValue(&info);
  player_->CallMethodToEnd(target, "onStatus", 1);
  target->Release(cells);
}

// Looks up System in the global object and calls its onStatus. A missing global object or System
// member ends it quietly, and no context is entered, so the handler runs under the current one.
void SharedObjectManager::SendSystemStatus(const char* code, const char* level,
                                           const char* description) {
  AsObject* global = player_->GetGlobalObject(false);
  AsValue* system = global ? global->GetPropertyValue("System") : nullptr;
  AsObject* target = system ? system->GetObject() : nullptr;
  if (!target) return;
  AsValue info = AsValue::Undefined();
  if (!MakeInfo(player_, &info, code, level, description)) return;
  player_->PushValue(&info);
  player_->CallMethodToEnd(target, "onStatus", 1);
}
