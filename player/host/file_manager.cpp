// FileManager and ApplicationManager, the two classes of players made for
// extended platform services. Downloads run in the host; its notifications
// come back as player events, so scripts hear of them only between frames.
#include "player/host/file_manager.h"

#include <cstring>
#include <new>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/net/file_download_list.h"
#include "player/core/native_args.h"
#include "player/data/security_context_scope.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"

namespace {

// Construct computes the index of each method as kDownload plus its position in kMethods, so
// values 1 to 4 must keep the order of that name table.
enum FileManagerMethod : int32_t {
  kConstruct = 0,
  kDownload = 1,
  kCancelDownload = 2,
  kGetBytesLoaded = 3,
  kGetBytesTotal = 4,
};

// Also the size of the stack array of texts in HostApplicationManagerProc; a call with more
// arguments is refused before any is converted.
constexpr int32_t kMaxLaunchArguments = 100;
// "loaded" is hidden from enumeration and cannot be deleted.
constexpr uint16_t kLoadedFlags = 3;

// Taken afresh for each host call, so a request carries the kind and serial of the input state at
// that moment.
InputEventContext CurrentContext(CorePlayer* player) {
  InputEventState& input = player->input().events();
  return InputEventContext{input.kind(), 0, input.serial()};
}

// The object's record when it is a live FileManager object.
FileDownload* LiveRecord(CorePlayer* player, AsObject* object) {
  // The kind is tested before native_data is reinterpreted, since another kind of object may keep
  // something else there.
  if (!object || object->kind() != AsObject::kKindFileManager || !object->extra()) return nullptr;
  FileDownload* record = reinterpret_cast<FileDownload*>(object->extra()->native_data);
  // The list must know the pointer before record->owner is read. The owner test then turns away an
  // object that holds a record made for another.
  return record && player->net().file_downloads().Contains(record) && record->owner == object
             ? record
             : nullptr;
}

// Runs with the value Construct stored by SetNativeData. Leaving the list comes before the
// destruction, so a notification still queued for this id finds no record and is dropped in
// DeliverFileManagerEvent.
void FinalizeFileManager(AsObject* /*object*/, uintptr_t data) {
  FileDownload* record = reinterpret_cast<FileDownload*>(data);
  if (!record) return;
  if (record->player) record->player->net().file_downloads().Remove(record);
  // Counterpart of the placement new in Construct: the destructor and the release of the block are
  // separate steps.
  record->~FileDownload();
  ::operator delete(record);
}

// The text of the value (script allocator), or null for undefined, null, a
// Boolean or a value that gives none.
char* TextArgument(const AsValue* value, CorePlayer* player) {
  // Rejected here, before conversion, so that null or true never becomes a source, a destination
  // or a launch argument. The caller frees a non-null result with the script allocator.
  const int type = value->GetType();
  if (type == AsValue::kTypeUndefined || type == AsValue::kTypeNull ||
      type == AsValue::kTypeBoolean) {
    return nullptr;
  }
  return player->ValueToString(value);
}

// Three states in one number: negative stores undefined (no download accepted yet), 0 stores false
// (the host is downloading), and 1 stores true (the completion notice came).
void SetLoaded(CorePlayer* player, AsObject* object, int value) {
  Allocator* cells = player->ScriptAllocator();
  AsValue loaded = AsValue::Undefined();
  if (value >= 0) loaded.SetBoolean(cells, value != 0);
  object->SetPropertyByName("loaded", &loaded, 0, kLoadedFlags, false);
  loaded.Release(cells);
}

void Construct(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  // Only a plain object under construction is taken. Once the kind is changed below, a second
  // constructor call on the same object returns here and cannot replace its record.
  if (!c.call->constructing || !self || self->kind() != AsObject::kKindPlain) return;
  void* block = AllocatorNew(sizeof(FileDownload), c.player->HeapAllocator(), 1);
  if (!block) return;
  FileDownload* record = new (block) FileDownload();
  record->owner = self;
  record->player = c.player;
  // When both calls succeed the object owns the record and the finalizer frees it. Until then this
  // function has to free it on failure.
  if (!self->SetNativeData(reinterpret_cast<uintptr_t>(record)) ||
      !self->SetNativeFinalizer(&FinalizeFileManager)) {
    // Cleared before the block is freed, so the object keeps no pointer to it.
    self->SetNativeData(0);
    record->~FileDownload();
    ::operator delete(block);
    return;
  }
  // LiveRecord accepts the object only with this kind and with its record in the list, so both
  // come after the steps that can fail.
  self->set_kind(AsObject::kKindFileManager);
  c.player->net().file_downloads().Add(record);
  static const char* const kMethods[] = {"download", "cancelDownload", "getBytesLoaded",
                                         "getBytesTotal"};
  // The index travels with the native: i = 2 registers getBytesLoaded with 1 + 2 = 3, which is
  // kGetBytesLoaded.
  for (int i = 0; i < 4; ++i) {
    c.player->DefineNativeFunction(self, kMethods[i], HostFileManagerProc,
                                   static_cast<uintptr_t>(kDownload + i));
  }
  SetLoaded(c.player, self, -1);
}

// The URL split as the host's download request wants it: the scheme and
// its port, the host name (a piece of the text) and the location.
struct SplitURL {
  // Points into the static scheme table, or is null without a known scheme. The host and location
  // point into the URL text, which must therefore outlive this struct.
  const char* protocol = nullptr;
  const char* host = nullptr;
  // Needed because the host name is not terminated in place; Download copies this many bytes and
  // adds the terminator.
  size_t host_length = 0;
  uint16_t port = 0;
  const char* location = nullptr;
};

// False when the port does not fit 16 bits: a wrapped port would reach
// another service.
bool Split(const char* url, SplitURL* out) {
  static const struct {
    const char* prefix;
    uint16_t port;
  } kSchemes[] = {{"file://", 0}, {"http://", 80}, {"https://", 443}};
  // Without a scheme the whole text is split. "host:8080/a" gives location "/a", 9 characters
  // before it, the colon at 4, port 8080 and a host of length 4.
  const char* rest = url;
  for (const auto& scheme : kSchemes) {
    const size_t length = strlen(scheme.prefix);
    if (strncasecmp(url, scheme.prefix, length) == 0) {
      out->protocol = scheme.prefix;
      out->port = scheme.port;
      rest = url + length;
      break;
    }
  }
  const char* slash = strchr(rest, '/');
  // Without a slash the location is the empty end of the text, so the subtraction below still
  // gives the host's length.
  out->location = slash ? slash : rest + strlen(rest);
  // A file URL leaves the host null and the port 0; Download treats a null host after a successful
  // split as valid.
  if (out->protocol && strcmp(out->protocol, "file://") == 0) return true;
  const size_t host_length = static_cast<size_t>(out->location - rest);
  // The search ends at the location, so a colon in the path is not taken for a port.
  const char* colon = static_cast<const char*>(memchr(rest, ':', host_length));
  if (colon) {
    uint32_t port = 0;
    for (const char* p = colon + 1; p < out->location && *p >= '0' && *p <= '9'; ++p) {
      port = port * 10 + static_cast<uint32_t>(*p - '0');
      // Tested after every digit, so the number is at most 65535 before the next multiplication
      // and cannot overflow 32 bits however many digits follow.
      if (port > 65535) return false;
    }
    out->port = static_cast<uint16_t>(port);
  }
  out->host = rest;
  out->host_length = colon ? static_cast<size_t>(colon - rest) : host_length;
  return true;
}

bool Download(const NativeArgs& c, AsObject* self, FileDownload* record) {
  // A download that is running or being cancelled is refused before anything changes, so "loaded"
  // and the byte count of the current one survive.
  if (record->state != FileDownload::kIdle) return false;
  // The reset precedes the argument check: an idle object loses its previous result even when the
  // call has the wrong number of arguments.
  SetLoaded(c.player, self, -1);
  record->loaded = 0;
  if (c.argc() != 2) return false;
  Allocator* cells = c.cells;
  char* source = TextArgument(c.Arg(0), c.player);
  char* destination = TextArgument(c.Arg(1), c.player);
  char* host = nullptr;
  bool started = false;
  SplitURL parts;
  if (source && destination && Split(source, &parts)) {
    if (parts.host) {
      host = static_cast<char*>(cells->Alloc(parts.host_length + 1));
      if (host) {
        memcpy(host, parts.host, parts.host_length);
        host[parts.host_length] = '\0';
      }
    }
    // A null copy while the split found a host means the allocation failed, and no request goes
    // out.
    if (host || !parts.host) {
      SI_URLStreamOpen request;
      // Fields of the request not filled in below reach the host as zero.
      memset(&request, 0, sizeof request);
      request.protocol = parts.protocol;
      request.host = host;
      request.port = parts.port;
      request.location = parts.location;
      const InputEventContext context = CurrentContext(c.player);
      // The host gets the record's id, not its address, and its notifications name the download by
      // that id. Unless it answers 1 the record stays idle and the script may try again.
      if (CallSI_Download(c.player, &request, record->id, destination, &context) == 1) {
        started = true;
        SetLoaded(c.player, self, 0);
        record->state = FileDownload::kDownloading;
      }
    }
  }
  // Every path past the conversions ends here. The request points into source and host, so they
  // are freed only after the host call.
  if (host) cells->Free(host);
  if (source) cells->Free(source);
  if (destination) cells->Free(destination);
  return started;
}

// Success only means that the host took the request. The record stays in kCancelling, where both
// Download and Cancel answer false, until a completion or cancel notification makes it idle.
bool Cancel(const NativeArgs& c, FileDownload* record) {
  if (record->state != FileDownload::kDownloading) return false;
  const InputEventContext context = CurrentContext(c.player);
  if (CallSI_CancelDownload(c.player, record->id, &context) != 1) return false;
  record->state = FileDownload::kCancelling;
  return true;
}

// Calls the object's handler with one Boolean and lets what it queued run.
void CallWithBoolean(CorePlayer* player, AsObject* object, const char* name, bool flag) {
  Allocator* cells = player->ScriptAllocator();
  if (!cells) return;
  AsValue value = AsValue::Undefined();
  value.SetBoolean(cells, flag);
  player->PushValue(&value);
  // The handler is called from event delivery, so the security context of the object is entered
  // first; it lasts until the scope is destroyed after the call.
  SecurityContextScope scope(player);
  scope.EnterForObject(object);
  player->CallMethodToEnd(object, name, 1);
}

}  // namespace

void HostFileManagerProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  // Handled before the record lookup, because the object has neither kind nor record yet.
  if (call->index == kConstruct) {
    Construct(c);
    return;
  }
  AsObject* self = call->self.GetObject();
  // Null when the method is called on a foreign object; the cases below then answer false or -1
  // without touching a record.
  FileDownload* record = LiveRecord(c.player, self);
  switch (call->index) {
    case kDownload:
      call->result.SetBoolean(c.cells, record && Download(c, self, record));
      break;
    case kCancelDownload:
      call->result.SetBoolean(c.cells, record && Cancel(c, record));
      break;
    case kGetBytesLoaded:
      call->result.SetInt(c.cells, record ? record->loaded : -1);
      break;
    case kGetBytesTotal:
      call->result.SetInt(c.cells, record ? record->total : -1);
      break;
    default:
      break;
  }
}

void HostApplicationManagerProc(AsNativeCall* call) {
  // The object's own call does nothing; method 1 is launchApplication.
  if (!call || !call->player || call->index != 1) return;
  const NativeArgs c(call);
  // Set first, so every early return and failed step below reports false.
  call->result.SetBoolean(c.cells, false);
  const int32_t count = c.argc();
  if (count < 1 || count > kMaxLaunchArguments) return;
  // Starts as all null, which lets the last loop free exactly the texts that were converted.
  char* texts[kMaxLaunchArguments] = {};
  bool complete = true;
  // Stops at the first argument without a text; nothing is launched with part of its arguments.
  for (int32_t i = 0; i < count && complete; ++i) {
    texts[i] = TextArgument(c.Arg(i), c.player);
    complete = texts[i] != nullptr;
  }
  if (complete) {
    EI_Text** host_texts = MakeHostTextArray(c.player, count, texts);
    bool all = host_texts != nullptr;
    for (int32_t i = 0; all && i < count; ++i) all = host_texts[i] != nullptr;
    if (all) {
      const InputEventContext context = CurrentContext(c.player);
      call->result.SetBoolean(c.cells, CallSI_Launch(c.player, count, host_texts, &context, 0) > 0);
    }
    // Also frees an array in which some entry is null, the case that kept the launch from being
    // tried.
    if (host_texts) FreeHostTextArray(c.player, host_texts, count);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (texts[i]) c.cells->Free(texts[i]);
  }
}

int32_t FileManager::PostNotification(CorePlayer* player, int32_t kind, int32_t first,
                                      int32_t second, int32_t download) {
  // Indexed by the Notification value, so the order must follow that enum; the range check below
  // protects the access.
  static const uint32_t kCodes[] = {kEventFileManagerProgress, kEventFileManagerDownloadComplete,
                                    kEventFileManagerCancelComplete};
  if (!player || kind < kProgress || kind > kCancelled) return 0;
  void* block = AllocatorNew(sizeof(FileManagerEvent), player->HeapAllocator(), 1);
  if (!block) return 0;
  FileManagerEvent* event = new (block) FileManagerEvent(kCodes[kind], download);
  event->first = first;
  event->second = second;
  const bool posted = player->PostEvent(event, false);
  return kind == kProgress ? 1 : (posted ? 1 : 0);
}

// Runs no handler: scripts read these numbers by calling getBytesLoaded and getBytesTotal.
void FileManager::OnProgress(CorePlayer* /*player*/, FileDownload* record, int32_t loaded,
                             int32_t total) {
  record->loaded = loaded;
  record->total = total;
}

void FileManager::OnDownloadComplete(CorePlayer* player, FileDownload* record, int32_t status) {
  AsObject* object = record->owner;
  SetLoaded(player, object, 1);
  // The handler may drop the object: the state is set first.
  record->state = FileDownload::kIdle;
  // Only status 1 counts as success; any other value calls the handler with false.
  CallWithBoolean(player, object, "onDownload", status == 1);
}

void FileManager::OnCancelComplete(CorePlayer* player, FileDownload* record) {
  // Idle before the handler runs, so onCancel can itself start the next download.
  record->state = FileDownload::kIdle;
  CallWithBoolean(player, record->owner, "onCancel", true);
}

void CoreHostCalls::DeliverFileManagerEvent(CorePlayer* player, PlayerEvent* plain) {
  if (!plain) return;
  // Only FileManager::PostNotification posts these codes.
  FileManagerEvent* event = static_cast<FileManagerEvent*>(plain);
  // Looked up by id because the object may have been finalized while the event waited in the
  // queue; the event is then dropped.
  FileDownload* record = player->net().file_downloads().Find(event->download);
  if (!record || !LiveRecord(player, record->owner)) return;
  switch (event->code) {
    case kEventFileManagerProgress:
      FileManager::OnProgress(player, record, event->first, event->second);
      break;
    case kEventFileManagerDownloadComplete:
      FileManager::OnDownloadComplete(player, record, event->first);
      break;
    case kEventFileManagerCancelComplete:
      FileManager::OnCancelComplete(player, record);
      break;
    default:
      break;
  }
}
