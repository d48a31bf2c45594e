/*
 * Carries one asynchronous call from its arguments to the script callback that receives its
 * outcome. Initialize reads the callback object and method name and records in status_ whether
 * that worked. ProcessRequest then moves the request from new through running to complete, and
 * CompleteRequest calls the method with the status first and further results after it. A listener
 * returns to running after a successful callback and stays queued.
 */
#include "extkit/generic_processing_object.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "extkit/ext_status.h"

GenericProcessingObject::GenericProcessingObject(IQVActionScriptEngine* engine, bool listener,
                                                 GenericExtensions* owner)
    : engine_(engine),
      listener_(listener),
      callback_object_(nullptr),
      method_name_(nullptr),
      status_(kExtOk),
      state_(kStateNew),
      owner_(owner) {}

GenericProcessingObject::~GenericProcessingObject() {
  delete[] method_name_;
  method_name_ = nullptr;
  ReleaseCallbackObject();
  // ~ExtDblLnkNode then takes the request out of its queue.
}

// Gives back the reference taken in ReadCallback and clears the pointer, so a second call does
// nothing.
void GenericProcessingObject::ReleaseCallbackObject() {
  if (!callback_object_) return;
  if (engine_ && engine_->table) engine_->table->ReleaseObject(callback_object_);
  callback_object_ = nullptr;
}

int32_t GenericProcessingObject::Initialize(IQVArgumentList* arguments) {
  status_ = kExtOk;
  int32_t result = ReadCallback(arguments);
  // The callback is read first, so a failure in SetArgs can still be reported to it.
  if (result == kExtOk) result = SetArgs(arguments);
  status_ = result;
  return result;
}

int32_t GenericProcessingObject::ReadCallback(IQVArgumentList* arguments) {
  const IQVActionScriptEngineTable* t = engine_ ? engine_->table : nullptr;
  if (!t) return kExtNoHandle;
  int32_t count = 0;
  int32_t result = t->GetArgumentCount(arguments, &count);
  if (result != kExtOk) return result;
  if (count < 2) return kExtTooFewArguments;

  ReleaseCallbackObject();
  IQVObject* object = nullptr;
  result = t->GetArgumentObject(arguments, &object, 0);
  if (result != kExtOk) return result;
  // A null object is not an error here, but CompleteRequest then returns kExtMissing.
  if (object) {
    result = t->RetainObject(object);
    if (result != kExtOk) return result;  // held only when retained
    callback_object_ = object;
  }

  char name[kMethodNameCapacity] = {};
  result = t->GetArgumentText(arguments, name, kMethodNameCapacity, 1);
  if (result != kExtOk) return result;
  name[kMethodNameCapacity - 1] = '\0';  // whatever the engine wrote
  size_t length = strlen(name);
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) return kExtNoMemory;
  memcpy(copy, name, length + 1);
  // Replaced only once the new copy exists, so a failure above keeps the earlier name.
  delete[] method_name_;
  method_name_ = copy;
  return kExtOk;
}

int32_t GenericProcessingObject::ProcessRequest() {
  if (state_ == kStateRunning) return kExtStaysQueued;
  if (state_ == kStateNew) {
    state_ = kStateRunning;
    int32_t started = StartRequest();
    if (started != kExtOk) {
      // A failed start still reaches the callback with its status, but only once: without the
      // listener flag the request cannot stay queued after it.
      listener_ = false;
      status_ = started;
      state_ = kStateComplete;
    }
  }
  // StartRequest may leave the state at running; the request then waits in the queue until the
  // state becomes complete.
  if (state_ != kStateComplete) return kExtStaysQueued;
  int32_t result = CompleteRequest();
  if (result == kExtOk && listener_) {
    state_ = kStateRunning;
    DoRequeueCleanup();
    return kExtStaysQueued;
  }
  return result;
}

int32_t GenericProcessingObject::CompleteRequest() {
  if (!callback_object_ || !method_name_) return kExtMissing;
  const IQVActionScriptEngineTable* t = engine_ ? engine_->table : nullptr;
  if (!t) return kExtNoHandle;
  int32_t count = 1;
  if (status_ == kExtOk) {  // further results only on success
    int32_t more = NumAdditionalResultArgs();
    // Capped so that count cannot overflow: more = INT32_MAX adds INT32_MAX - 1. With more = 2 the
    // list has 3 places, and place 0 is the status.
    if (more > 0) count += more < INT32_MAX - 1 ? more : INT32_MAX - 1;
  }
  IQVArgumentList* list = nullptr;
  int32_t result = t->NewArgumentList(count, &list);
  if (result != kExtOk) return result;
  if (count > 1 && (result = AppendResultArgs(list)) != kExtOk) return result;
  result = t->SetArgumentNumber(list, 0, static_cast<double>(status_));
  if (result != kExtOk) return result;
  return t->CallMethod(callback_object_, method_name_, list);
}

// Completes at once and leaves status_ alone, so an error stored by SetStatus reaches the callback
// in the same ProcessRequest call.
int32_t GenericProcessingObject::StartRequest() {
  state_ = kStateComplete;
  return kExtOk;
}

int32_t GenericProcessingObject::SetArgs(IQVArgumentList*) { return kExtOk; }

int32_t GenericProcessingObject::NumAdditionalResultArgs() { return 0; }

int32_t GenericProcessingObject::AppendResultArgs(IQVArgumentList*) { return kExtOk; }

void GenericProcessingObject::DoRequeueCleanup() {}
