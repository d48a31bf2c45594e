/*
 * Connects a script engine's interface table to a reference-counted extension object and runs its
 * asynchronous calls. The engine calls the C entries, which find the object through the owner
 * pointer kept beside the table. CallMethod answers a call at once or queues a request for it, and
 * Update later steps the queued requests, whose callbacks may call back in. EntryHold keeps the
 * object alive until the outermost such entry returns. Cancelling only sets a flag and a count,
 * which Update acts on after its pass. Initialize must come first, since it builds the table the
 * engine calls through.
 */
#include "extkit/generic_extensions.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

// The engine holds the address of the interface field; the object is found
// again from it, so the table word must be the field's first word.
static_assert(std::is_standard_layout<GenericExtensionsInterface>::value, "plain record");
static_assert(offsetof(GenericExtensionsInterface, iface) == 0, "table word first");

namespace {

// Lets a null name or text reach printf's %s and strnlen, neither of which may be given null.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

GenericExtensions::GenericExtensions(IQVActionScriptEngine* engine)
    : engine_(engine),
      security_(nullptr),
      class_name_(nullptr),
      queue_(nullptr),
      bound_object_(nullptr),
      interface_{{nullptr}, this},
      ref_count_(0),
      cancel_(false),
      cancel_count_(0) {}

GenericExtensions::~GenericExtensions() {
  delete interface_.iface.table;
  interface_.iface.table = nullptr;
  if (security_) security_->table->Release(security_);
  security_ = nullptr;
  delete queue_;  // deletes every queued request
  queue_ = nullptr;
  // Needs the engine and the object of the latest CallMethod, so an extension that was never
  // called skips it.
  if (bound_object_ && engine_ && engine_->table) engine_->table->EndUpdates(bound_object_);
  bound_object_ = nullptr;
  delete[] class_name_;
  class_name_ = nullptr;
}

// The interface is the first member of its record, so both have the same address and the cast can
// reach owner.
GenericExtensions* GenericExtensions::FromInterface(IQVActionScriptExtension* iface) {
  return iface ? reinterpret_cast<GenericExtensionsInterface*>(iface)->owner : nullptr;
}

bool GenericExtensions::SetClassName(const char* name) {
  if (!name) return false;
  size_t length = strlen(name);
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) return false;
  memcpy(copy, name, length + 1);
  // Freed only after the copy is made: a failed allocation keeps the old name, and name may itself
  // point into it.
  delete[] class_name_;
  class_name_ = copy;
  return true;
}

const char* GenericExtensions::ClassName() {
  // Filled in on first use, so a name set earlier by a derived class wins.
  if (!class_name_) SetClassName(KExtension_Classname);
  return class_name_;
}

int32_t GenericExtensions::SetArgs(IQVArgumentList*) { return kExtOk; }

// Sends the call on to CreateRequest unless a derived class answers it here.
bool GenericExtensions::HandledSynchronously(IQVCallContext*, const char*, IQVArgumentList*,
                                             int32_t*, bool*) {
  return false;
}

int32_t GenericExtensions::NativeListenerCount() { return 0; }

int32_t GenericExtensions::NativeListenerDispatch(intptr_t) { return 0; }

int32_t GenericExtensions::Initialize(IQVSecurityContext* context,
                                      IQVActionScriptExtension** out_interface) {
  if (!context || !context->table) return kExtMissing;
  // Retained before the old context is released, so passing the same context again cannot drop its
  // last reference.
  context->table->Retain(context);
  if (security_) security_->table->Release(security_);
  security_ = context;
  // A repeated call keeps the table already built but still adds a reference below.
  if (!interface_.iface.table) {
    IQVActionScriptExtensionTable* table = new (std::nothrow) IQVActionScriptExtensionTable{
        GenericExtensionsAddRef,   GenericExtensionsRelease,  GenericExtensionsQueryInterface,
        GenericExtensionsConstruct, GenericExtensionsDestruct, GenericExtensionsToString,
        GenericExtensionsCallMethod, GenericExtensionsUpdate};
    // The context stays in security_ for the destructor to release, but no interface or reference
    // is handed out.
    if (!table) return kExtNoMemory;
    interface_.iface.table = table;
  }
  if (out_interface) *out_interface = &interface_.iface;
  AddRef();
  return kExtOk;
}

int32_t GenericExtensions::AddRef() { return ++ref_count_; }

int32_t GenericExtensions::Release() {
  int32_t count = --ref_count_;
  if (count != 0) return count;
  // Inside an entry the caller's frames still use the object.
  if (entry_depth_ > 0)
    release_pending_ = true;
  else
    delete this;
  // Returned from the local copy, because the object may already be gone.
  return count;
}

GenericExtensions::EntryHold::~EntryHold() {
  // If a callback calls Update inside Update, entry_depth_ is 2. The inner hold lowers it to 1 and
  // leaves the object alone; the outer one reaches 0 and may delete it.
  if (--self_->entry_depth_ > 0 || !self_->release_pending_) return;
  self_->release_pending_ = false;
  if (self_->ref_count_ <= 0) delete self_;  // a reference taken again keeps it
}

void GenericExtensions::DropRequest(GenericProcessingObject* request) {
  if (!request || !queue_) return;
  if (!request->in_step_) {
    queue_->Delete(request);
    return;
  }
  // Deleting here would free a request whose ProcessRequest is still on the stack. Update finds
  // dropped_ set when that step returns and deletes the request then.
  queue_->Remove(request);
  request->dropped_ = true;
}

int32_t GenericExtensions::HasPermission(int32_t n) {
  if (n < 1 || !security_) return kExtPermissionDenied;
  const uint32_t* bits = nullptr;
  int32_t words = 0;
  if (security_->table->GetPermissions(security_, &bits, &words) != kExtOk || !bits)
    return kExtPermissionDenied;
  // n = 34 gives bit 33, which is bit 1 of word 1. With words = 1 it is denied without reading
  // past the array. The check for n < 1 above keeps the subtraction from wrapping.
  const uint32_t bit = static_cast<uint32_t>(n - 1);
  if (words <= 0 || bit / 32 >= static_cast<uint32_t>(words)) return kExtPermissionDenied;
  return (bits[bit / 32] >> (bit % 32)) & 1u ? kExtOk : kExtPermissionDenied;
}

int32_t GenericExtensions::CallMethod(IQVObject* object, IQVCallContext* context,
                                      const char* name, IQVArgumentList* arguments) {
  // Declared first so that it is destroyed last: a Release down to 0 during this call leaves the
  // members usable until the return.
  EntryHold hold(this);
  bound_object_ = object;
  if (!engine_ || !engine_->table) return kExtNoHandle;
  const IQVActionScriptEngineTable* t = engine_->table;
  int32_t result = t->BeginMethodCall(context);
  if (result != kExtOk) return result;

  // Taken by the base before a derived handler can see it. Nothing is deleted yet; the next Update
  // does that.
  if (name && strcmp(name, KExtension_CancelAll) == 0) {
    CancelAll();
    return kExtOk;
  }

  result = kExtOk;
  bool ask_for_updates = false;
  // When ask_for_updates is set, the engine's answer to RequestUpdates is returned and the
  // handler's result is ignored.
  if (HandledSynchronously(context, name, arguments, &result, &ask_for_updates))
    return ask_for_updates ? t->RequestUpdates(object) : result;

  int32_t status = kExtOk;
  // Null with kExtOk means there is nothing to queue; null with an error becomes a plain request
  // below.
  GenericProcessingObject* request = CreateRequest(context, name, arguments, &status);
  if (!request && status != kExtOk) {
    // The script's callback still learns why the call failed.
    request = new (std::nothrow) GenericProcessingObject(engine_, false, this);
    if (!request) return kExtNoMemory;
    // Initialize overwrites the status, so the failure is stored after it. Its result is ignored:
    // without a readable callback, CompleteRequest later returns an error and Update drops the
    // request.
    request->Initialize(arguments);
    request->SetStatus(status);
  }
  if (request) {
    // Made on first need, and again after CancelPendingRequests has freed an emptied queue.
    if (!queue_) queue_ = new (std::nothrow) ExtDblLnkList;
    if (!queue_) {
      delete request;
      return kExtNoMemory;
    }
    queue_->PushBack(request);
  }

  result = kExtOk;
  // A second call finds a count of 2 and relies on the updates already requested.
  if (queue_ && queue_->Count() == 1) result = t->RequestUpdates(object);  // updates start
  // The caller gets the error directly, so the request must not stay behind and call back as well.
  if (result != kExtOk && request) DropRequest(request);
  return result;
}

void GenericExtensions::CancelAll() {
  if (!queue_) return;
  // New requests go to the back, so the count marks the ones to drop: with 3 queued now and 2
  // added before the next update, only the first 3 go.
  cancel_count_ = queue_->Count();
  if (cancel_count_ > 0) cancel_ = true;
}

int32_t GenericExtensions::Update(intptr_t value, int32_t* done) {
  EntryHold hold(this);
  // Going() is tested again at each later stage, because a listener or callback may have released
  // the last reference and no new work should start then.
  if (!Going() && NativeListenerCount() > 0) NativeListenerDispatch(value);

  if (!Going() && queue_ && queue_->Count() > 0) {
    // The list corrects this iterator when its current element is removed, here or in a nested
    // call, so ++it still reaches the next request. A cancellation that is already pending skips
    // the pass altogether.
    for (ExtDblLnkIterator it(queue_); !cancel_ && !Going() && it; ++it) {
      GenericProcessingObject* request = static_cast<GenericProcessingObject*>(*it);
      // Its step is running further up: an update its callback made.
      if (request->in_step_) continue;
      request->in_step_ = true;
      const int32_t result = request->ProcessRequest();
      request->in_step_ = false;
      // The request can still be read here because DropRequest only unlinked it while in_step_ was
      // set.
      if (request->dropped_) {  // cancelled under its own callback
        delete request;         // already out of the queue
        continue;
      }
      if (result == kExtStaysQueued) continue;
      if (cancel_) break;  // a cancellation during the callback takes it too
      if (!it) break;      // the queue went away under the callback
      // Any result other than kExtStaysQueued ends the request, errors included.
      DropRequest(request);
    }
  }

  // A nested Update may get here while an outer one is stepping a request. That request is then
  // only marked, and the outer loop frees it.
  if (queue_ && cancel_ && !Going()) {
    CancelPendingRequests();
    cancel_ = false;
    cancel_count_ = 0;
  }

  if (done) {
    // Summed in 64 bits so that a large listener count cannot overflow. With no listeners and 2
    // requests queued, done becomes 0; an object about to be deleted reports 1.
    int64_t left = Going() ? 0 : static_cast<int64_t>(NativeListenerCount()) + QueuedRequests();
    *done = left <= 0 ? 1 : 0;
  }
  return kExtOk;
}

int32_t GenericExtensions::CancelPendingRequests() {
  if (!queue_) return kExtOk;
  int32_t n = cancel_count_;
  // A count of 0, as when CancelAll was not called, or one larger than the queue means the whole
  // queue.
  if (n <= 0 || n > queue_->Count()) n = queue_->Count();
  // Begin() is read afresh each turn, since DropRequest has just unlinked the previous first
  // request.
  for (; n > 0 && queue_->Count() > 0; --n) DropRequest(static_cast<GenericProcessingObject*>(queue_->Begin()));
  if (queue_->Count() == 0) {
    // Deleting the list detaches the iterators still registered with it, so an Update loop further
    // up sees its iterator turn false and stops.
    delete queue_;
    queue_ = nullptr;
  }
  return kExtOk;
}

// The object is bound by CallMethod, so the property methods return kExtNoHandle before the first
// call.
int32_t GenericExtensions::PropertyAsInteger(const char* name, int32_t* out) {
  if (!engine_ || !engine_->table || !bound_object_) return kExtNoHandle;
  return engine_->table->GetIntegerProperty(bound_object_, name, out);
}

int32_t GenericExtensions::PropertyAsString(const char* name, char* buffer, int32_t size) {
  if (!engine_ || !engine_->table || !bound_object_) return kExtNoHandle;
  return engine_->table->GetStringProperty(bound_object_, name, buffer, size);
}

int32_t GenericExtensions::PropertyAsNumber(const char* name, double* out) {
  if (!engine_ || !engine_->table || !bound_object_) return kExtNoHandle;
  return engine_->table->GetNumberProperty(bound_object_, name, out);
}

int32_t GenericExtensions::PropertyAsBool(const char* name, int32_t* out) {
  if (!engine_ || !engine_->table || !bound_object_) return kExtNoHandle;
  return engine_->table->GetBooleanProperty(bound_object_, name, out);
}

// The setters also print the write they could not make, while the getters fail silently.
int32_t GenericExtensions::SetPropertyToInteger(const char* name, int32_t value) {
  if (!engine_ || !engine_->table || !bound_object_) {
    printf("%s(%s,%d) cannot set - no handle\n", "SetPropertyToInteger", OrEmpty(name), value);
    return kExtNoHandle;
  }
  return engine_->table->SetIntegerProperty(bound_object_, name, value);
}

int32_t GenericExtensions::SetPropertyToString(const char* name, const char* text) {
  if (!engine_ || !engine_->table || !bound_object_) {
    printf("%s(%s,%s) cannot set - no handle\n", "SetPropertyToString", OrEmpty(name),
           OrEmpty(text));
    return kExtNoHandle;
  }
  return engine_->table->SetStringProperty(bound_object_, name, text);
}

int32_t GenericExtensions::SetPropertyToNumber(const char* name, double value) {
  if (!engine_ || !engine_->table || !bound_object_) {
    printf("%s(%s,%f) cannot set - no handle\n", "SetPropertyToNumber", OrEmpty(name), value);
    return kExtNoHandle;
  }
  return engine_->table->SetNumberProperty(bound_object_, name, value);
}

// The message shows Y for any non-zero value; the engine receives the value unchanged.
int32_t GenericExtensions::SetPropertyToBool(const char* name, int32_t value) {
  if (!engine_ || !engine_->table || !bound_object_) {
    printf("%s(%s,%c) cannot set - no handle\n", "SetPropertyToBool", OrEmpty(name),
           value ? 'Y' : 'n');
    return kExtNoHandle;
  }
  return engine_->table->SetBooleanProperty(bound_object_, name, value);
}

// ---- The interface table: each entry finds its object from the interface.

extern "C" {

int32_t GenericExtensionsAddRef(IQVActionScriptExtension* iface) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  return self ? self->AddRef() : 0;
}

int32_t GenericExtensionsRelease(IQVActionScriptExtension* iface) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  return self ? self->Release() : 0;
}

// Hands back the same interface with a reference of its own, which the receiver must release. On
// failure out is left untouched.
int32_t GenericExtensionsQueryInterface(IQVActionScriptExtension* iface, uint32_t id, void** out) {
  if (!iface || !iface->table || !out || id != IQV_ACTIONSCRIPT_EXTENSION_ID)
    return kExtNoInterface;
  iface->table->AddRef(iface);
  *out = iface;
  return kExtOk;
}

int32_t GenericExtensionsConstruct(IQVActionScriptExtension* iface, IQVActionScriptEngine* engine,
                                   IQVArgumentList* arguments) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  if (!self) return kExtNoHandle;
  // Set before SetArgs runs, so that a derived SetArgs can already use the engine.
  self->SetEngine(engine);
  if (engine && engine->table) engine->table->Attach(engine);
  return self->SetArgs(arguments);
}

// Gives up one reference and reports whether others remain. Called from inside a running entry, it
// can return kExtOk while the object lives on until that entry ends.
int32_t GenericExtensionsDestruct(IQVActionScriptExtension* iface) {
  if (!iface || !iface->table) return kExtNoHandle;
  return iface->table->Release(iface) == 0 ? kExtOk : kExtStillReferenced;
}

int32_t GenericExtensionsToString(IQVActionScriptExtension* iface, char* buffer, int32_t length) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  if (!self) return kExtNoHandle;
  if (!buffer || length < 0) return kExtOk;
  // ClassName may return null when even the default name could not be allocated.
  const char* name = OrEmpty(self->ClassName());
  size_t n = strnlen(name, static_cast<size_t>(length));
  memcpy(buffer, name, n);
  buffer[n] = '\0';
  return kExtOk;
}

int32_t GenericExtensionsCallMethod(IQVActionScriptExtension* iface, IQVObject* object,
                                   IQVCallContext* context, const char* name,
                                   IQVArgumentList* arguments) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  return self ? self->CallMethod(object, context, name, arguments) : kExtNoHandle;
}

int32_t GenericExtensionsUpdate(IQVActionScriptExtension* iface, intptr_t value, int32_t* done) {
  GenericExtensions* self = GenericExtensions::FromInterface(iface);
  if (!self) return kExtNoHandle;
  // The engine learns whether to go on from done, not from the returned status.
  self->Update(value, done);
  return kExtOk;
}

}  // extern "C"
