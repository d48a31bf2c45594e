// Base of script-callable extensions for a script engine that hosts
// extensions through interface tables (IQVActionScriptExtension).
//
// A concrete extension derives from GenericExtensions, sets its class name,
// supplies CreateRequest and, where it wants, synchronous handlers and native
// listeners. The base gives it the interface table the engine calls,
// reference counting, permission checks against the engine's security
// context, property access on the bound script object, and a queue of
// asynchronous requests that the engine pumps through Update.
//
// Lifecycle: the concrete extension's entry point creates the object (count
// 0) and calls Initialize, which hands out the interface with one reference.
// The engine then calls Construct, any number of CallMethod and Update, and
// Destruct. The object deletes itself when its count drops to 0.
#ifndef EXTKIT_GENERIC_EXTENSIONS_H_
#define EXTKIT_GENERIC_EXTENSIONS_H_

#include <cstdint>

#include "extkit/ext_dbl_lnk_list.h"
#include "extkit/ext_status.h"
#include "extkit/generic_processing_object.h"
#include "extkit/iqv_interfaces.h"

constexpr char KExtension_Classname[] = "GenericExtension";
constexpr char KExtension_CancelAll[] = "cancelAll";

class GenericExtensions;

// The field whose address is the IQVActionScriptExtension handed to the
// engine: the table word the engine calls through, then the way back to the
// object.
struct GenericExtensionsInterface {
  IQVActionScriptExtension iface;  // must stay first
  GenericExtensions* owner;
};

class GenericExtensions {
 public:
  virtual ~GenericExtensions();

  // The request for an asynchronous call, or null with a status: a non-zero
  // status still reaches the script's callback through a plain request.
  virtual GenericProcessingObject* CreateRequest(IQVCallContext* context, const char* name,
                                                 IQVArgumentList* arguments, int32_t* status) = 0;
  virtual int32_t SetArgs(IQVArgumentList* arguments);
  // True when the call was answered at once, with its result; ask_for_updates
  // asks the engine to start update calls instead.
  virtual bool HandledSynchronously(IQVCallContext* context, const char* name,
                                    IQVArgumentList* arguments, int32_t* result,
                                    bool* ask_for_updates);
  virtual int32_t NativeListenerCount();
  virtual int32_t NativeListenerDispatch(intptr_t value);

  // Retains the context, builds the interface table and returns the
  // interface with one reference. kExtMissing without a context.
  int32_t Initialize(IQVSecurityContext* context, IQVActionScriptExtension** out_interface);
  int32_t AddRef();
  // Deletes the object when the count drops to 0; returns the new count.
  // Dropped to 0 inside one of the object's own entries (a callback that
  // destroys the extension), the object goes when the outermost entry
  // returns.
  int32_t Release();
  // Permission n (from 1) is bit (n-1)%32 of word (n-1)/32 of the context's
  // bit array: kExtOk when set, kExtPermissionDenied otherwise.
  int32_t HasPermission(int32_t n);
  int32_t CallMethod(IQVObject* object, IQVCallContext* context, const char* name,
                     IQVArgumentList* arguments);
  // Marks every request queued now for deletion at the end of the next update.
  void CancelAll();
  // One request's step and its callback may call back into the extension
  // (Update, CallMethod, cancelAll, Destruct): a request whose step is
  // running is never run again nor freed under it, and the object outlives
  // every entry that is still running.
  int32_t Update(intptr_t value, int32_t* done);
  int32_t CancelPendingRequests();

  // Properties of the bound script object; the engine's status, or
  // kExtNoHandle without an engine or a bound object.
  int32_t PropertyAsInteger(const char* name, int32_t* out);
  int32_t PropertyAsString(const char* name, char* buffer, int32_t size);
  int32_t PropertyAsNumber(const char* name, double* out);
  int32_t PropertyAsBool(const char* name, int32_t* out);
  int32_t SetPropertyToInteger(const char* name, int32_t value);
  int32_t SetPropertyToString(const char* name, const char* text);
  int32_t SetPropertyToNumber(const char* name, double value);
  int32_t SetPropertyToBool(const char* name, int32_t value);

  // What the interface entries need.
  void SetEngine(IQVActionScriptEngine* engine) { engine_ = engine; }
  IQVActionScriptEngine* Engine() const { return engine_; }
  // The class name, "GenericExtension" when none was set (null only when even
  // that cannot be allocated).
  const char* ClassName();
  IQVActionScriptExtension* Interface() { return &interface_.iface; }
  static GenericExtensions* FromInterface(IQVActionScriptExtension* iface);

  IQVObject* BoundObject() const { return bound_object_; }
  int32_t ReferenceCount() const { return ref_count_; }
  int32_t QueuedRequests() const { return queue_ ? queue_->Count() : 0; }
  bool HasQueue() const { return queue_ != nullptr; }

 protected:
  explicit GenericExtensions(IQVActionScriptEngine* engine = nullptr);
  // Copies the name; false when it cannot be allocated.
  bool SetClassName(const char* name);

 private:
  GenericExtensions(const GenericExtensions&) = delete;
  GenericExtensions& operator=(const GenericExtensions&) = delete;

  // Held by every entry that may run a script's code: the object is
  // deleted only once the outermost has returned.
  class EntryHold {
   public:
    explicit EntryHold(GenericExtensions* self) : self_(self) { ++self_->entry_depth_; }
    ~EntryHold();
    EntryHold(const EntryHold&) = delete;
    EntryHold& operator=(const EntryHold&) = delete;

   private:
    GenericExtensions* self_;
  };
  // A request leaves the queue: deleted, or, while its step runs, unlinked
  // and marked so that the step deletes it when it returns.
  void DropRequest(GenericProcessingObject* request);
  bool Going() const { return release_pending_ && ref_count_ <= 0; }

  IQVActionScriptEngine* engine_;
  IQVSecurityContext* security_;
  char* class_name_;
  ExtDblLnkList* queue_;  // of GenericProcessingObject
  IQVObject* bound_object_;
  GenericExtensionsInterface interface_;
  int32_t ref_count_;
  bool cancel_;
  int32_t cancel_count_;
  int32_t entry_depth_ = 0;       // entries of this object on the stack
  bool release_pending_ = false;  // the count dropped to 0 inside one
};

// The eight entries of the interface table, in table order.
extern "C" {
int32_t GenericExtensionsAddRef(IQVActionScriptExtension* iface);
int32_t GenericExtensionsRelease(IQVActionScriptExtension* iface);
int32_t GenericExtensionsQueryInterface(IQVActionScriptExtension* iface, uint32_t id, void** out);
int32_t GenericExtensionsConstruct(IQVActionScriptExtension* iface, IQVActionScriptEngine* engine,
                                   IQVArgumentList* arguments);
int32_t GenericExtensionsDestruct(IQVActionScriptExtension* iface);
int32_t GenericExtensionsToString(IQVActionScriptExtension* iface, char* buffer, int32_t length);
int32_t GenericExtensionsCallMethod(IQVActionScriptExtension* iface, IQVObject* object,
                                   IQVCallContext* context, const char* name,
                                   IQVArgumentList* arguments);
int32_t GenericExtensionsUpdate(IQVActionScriptExtension* iface, intptr_t value, int32_t* done);
}

#endif  // EXTKIT_GENERIC_EXTENSIONS_H_
