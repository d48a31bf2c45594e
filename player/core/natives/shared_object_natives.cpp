// Table 2106: SharedObject. The prototype's flush (0), getSize (1) and
// clear (2); the class's find (202) and create (204), which its getLocal
// script calls, and getMaxSize (208), addListener (209), removeListener
// (210). Without the player's SharedObject feature flag, find and create
// answer null and getMaxSize 0.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/data/player_event.h"
#include "player/data/shared_object_manager.h"
#include "player/runtime/host_records.h"
#include "player/runtime/md5.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// SharedObjectProc compares call->index with these values, so they must stay equal to the numbers
// under which the table registers the methods.
enum SharedObjectMethod : int32_t {
  kFlush = 0,
  kGetSize = 1,
  kClear = 2,
  kFind = 202,
  kCreate = 204,
  kGetMaxSize = 208,
  kAddListener = 209,
  kRemoveListener = 210,
};

constexpr uint32_t kCreateSharedObjects = 0x200;
// The largest int32 value, to which GetMaxSize clamps its unsigned limit.
constexpr int32_t kMaxSizeCap = 0x7FFFFFFF;

// A player without an engine context counts as disabled, because the && stops before the flag is
// read.
bool Enabled(CorePlayer* player) {
  EngineContext* context = player->GetEngineContext();
  return context && (context->creation_flags() & kCreateSharedObjects);
}

// The kind is tested before FromObject, so a call on some other object gives null. The prototype
// methods then do nothing, while GetMaxSize takes null to mean the class itself.
SharedObject* Instance(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  return self && self->kind() == AsObject::kKindSharedObject
             ? SharedObjectManager::FromObject(self)
             : nullptr;
}

// Gives an empty string instead of null, so callers can hand the result straight to string
// functions. The text belongs to the context and must not be freed. An empty URL also fails the
// https test in SecureRefused.
const char* MovieURL(CorePlayer* player) {
  SecurityContext* context = player->CurrentSecurityContext();
  return context && context->url() ? context->url() : "";
}

// A secure object is only for movies that came over https.
bool SecureRefused(const NativeArgs& c, int secure_arg) {
  // The secure flag is argument 2 for Find and 3 for Create. When it is missing the request counts
  // as not secure and is not refused.
  const bool secure = c.argc() > secure_arg && c.player->ValueToBoolean(c.Arg(secure_arg));
  return secure && !SkipPrefixI(MovieURL(c.player), "https://");
}

bool SecureArg(const NativeArgs& c, int index) {
  return c.argc() > index && c.player->ValueToBoolean(c.Arg(index));
}

void Flush(const NativeArgs& c, SharedObject* so) {
  int32_t minimum = 0;
  if (c.argc() > 0 && c.Arg(0)->GetType() != AsValue::kTypeUndefined) {
    const FixedNumber n = c.player->ValueToNumber(c.Arg(0));
    // The minimum stays 0 for a missing, undefined, NaN, zero or negative argument: flush(-5) asks
    // for 0 and flush(500) for 500.
    if (!n.IsNaN() && n.GreaterThanInt(0)) minimum = c.player->ValueToInt(c.Arg(0));
  }
  const int result = so->Flush(minimum);
  if (result == SharedObject::kFlushRefused) {
    c.call->result.SetBoolean(c.cells, false);
    c.player->shared_objects().SendStatus(so, "SharedObject.Flush.Failed", "error");
    return;
  }
  // The state is tested as well as the result, so a write request still under way also answers
  // "pending".
  if (result == SharedObject::kFlushPending || so->state == SharedObject::kWriteRequested) {
    c.call->result.SetCString(c.cells, "pending", c.player->GetActiveSwfVersion(),
                              c.player->PlatformCodePage());
    return;
  }
  c.call->result.SetBoolean(c.cells, so->state != SharedObject::kFailed);
}

// Three answers are possible: null for a missing name or a refused secure request, false when
// nothing matches, or the script object itself.
void Find(const NativeArgs& c) {
  if (c.argc() < 1 || SecureRefused(c, 2)) {
    c.call->result.SetNull(c.cells);
    return;
  }
  CorePlayer* player = c.player;
  char* name = player->ValueToString(c.Arg(0));
  // The key joins the name with the movie's URL, so one name used from two URLs gives two keys.
  // Both buffers are owned here and freed after the lookup.
  char* full_name = name ? StrConcatAlloc(c.cells, name, MovieURL(player)) : nullptr;
  SharedObject* so = full_name ? player->shared_objects().Find(full_name, SecureArg(c, 2)) : nullptr;
  if (name) c.cells->Free(name);
  if (full_name) c.cells->Free(full_name);
  // None found: false, so that getLocal goes on to make one.
  if (!so || !so->script_object) {
    c.call->result.SetBoolean(c.cells, false);
    return;
  }
  // This range test depends on the order of the state enumerators. While a request is under way
  // the caller is just counted as a waiter; in other states the status event is posted at once.
  if (so->state >= SharedObject::kSizeRequested && so->state <= SharedObject::kWriteRequested) {
    ++so->waiters;
  } else {
    player->shared_objects().PostStatusEvent(so->request_id, 0,
                                             SharedObjectManager::kCallListener);
  }
  c.call->result.SetObject(c.cells, so->script_object);
}

void Create(const NativeArgs& c) {
  // False is stored first, so the early returns and the failure path below need not set a result.
  c.call->result.SetBoolean(c.cells, false);
  if (c.argc() < 3 || SecureRefused(c, 3)) return;
  AsObject* object = c.Arg(0)->GetObject();
  // An object that is already a shared object has another kind and is refused here, as are
  // timelines.
  if (!object || object->GetTimeline() || object->kind() != AsObject::kKindPlain) return;
  CorePlayer* player = c.player;
  char* name = player->ValueToString(c.Arg(1));
  SharedObject* so =
      name ? player->shared_objects().Create(object, name, SecureArg(c, 3)) : nullptr;
  if (name) c.cells->Free(name);
  if (!so) {
    player->shared_objects().SendSystemStatus("SharedObject.Failed", "error",
                                              "Could not create shared object.");
    return;
  }
  c.call->result.SetBoolean(c.cells, true);
}

void GetMaxSize(const NativeArgs& c) {
  SharedObject* so = Instance(c);
  char* path_key = nullptr;
  if (!so) {
    // Asked of the class: the running movie's storage path.
    if (char* path = SharedObjectManager::StoragePath(c.player)) {
      path_key = MD5TextAlloc(c.cells, path, std::strlen(path));
      c.cells->Free(path);
    }
  }
  // An instance lends its own key, while the class key was allocated above. That is why path_key
  // alone is freed, and not before the query, since path points into it.
  const char* key = so ? so->path_key : path_key;
  EI_Text path{key, kTextCodePage, key ? static_cast<uint32_t>(std::strlen(key)) : 0};
  uint32_t limit = 0;
  const int32_t known = c.player->GetMaxPersistentStorage(key ? &path : nullptr, &limit);
  if (path_key) c.cells->Free(path_key);
  if (known != 1) {
    c.call->result.SetNull(c.cells);
    return;
  }
  // For example, a limit of 0xFFFFFFFF answers 2147483647, and 1000 stays 1000.
  const int64_t capped = limit > static_cast<uint32_t>(kMaxSizeCap) ? kMaxSizeCap : limit;
  c.call->result.SetNumber(c.cells, FixedNumber(capped));
}

void AddListener(const NativeArgs& c) {
  if (c.argc() < 2) return;
  AsObject* listener = c.Arg(1)->GetObject();
  if (!listener) return;
  char* name = c.player->ValueToString(c.Arg(0));
  // The method name is optional: without a third argument a null is passed on.
  char* method = c.argc() > 2 ? c.player->ValueToString(c.Arg(2)) : nullptr;
  if (name) c.player->shared_objects().AddListener(name, listener, method);
  if (name) c.cells->Free(name);
  if (method) c.cells->Free(method);
}

void RemoveListener(const NativeArgs& c) {
  if (c.argc() < 1) return;
  char* name = c.player->ValueToString(c.Arg(0));
  if (name) {
    c.player->shared_objects().RemoveListenerByName(name);
    c.cells->Free(name);
  }
}

}  // namespace

// Uses two switches because find, create and getMaxSize must set a result even when the feature is
// off. The other methods leave the result untouched in that case.
void SharedObjectProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  const bool enabled = Enabled(c.player);
  switch (call->index) {
    case kFind:
    case kCreate:
      if (!enabled) {
        call->result.SetNull(c.cells);
        return;
      }
      if (call->index == kFind) {
        Find(c);
      } else {
        Create(c);
      }
      return;
    case kGetMaxSize:
      if (!enabled) {
        call->result.SetInt(c.cells, 0);
        return;
      }
      GetMaxSize(c);
      return;
    default:
      break;
  }
  if (!enabled) return;
  switch (call->index) {
    case kFlush:
      if (SharedObject* so = Instance(c)) Flush(c, so);
      break;
    case kGetSize:
      if (SharedObject* so = Instance(c)) call->result.SetInt(c.cells, so->RecordSize());
      break;
    case kClear:
      if (SharedObject* so = Instance(c)) {
        // The data is reset before the flush, so the flush works on the emptied object. Its return
        // value is dropped, so clear sends no status event from here, unlike Flush.
        so->ResetData();
        so->Flush(0);
      }
      break;
    case kAddListener:
      AddListener(c);
      break;
    case kRemoveListener:
      RemoveListener(c);
      break;
    default:
      break;
  }
}
