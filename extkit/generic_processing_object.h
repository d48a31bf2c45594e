// One asynchronous method call of a generic extension. The script passes a
// callback object and the name of a callback method; the extension queues the
// request, and each update starts or continues it. When it is complete the
// callback method is called with the status first and, on success, any
// further results. A listener request fires again after each completion.
//
// Concrete requests override StartRequest (to work asynchronously they leave
// the request running and later call SetStatus and MarkComplete), SetArgs,
// NumAdditionalResultArgs and AppendResultArgs.
#ifndef EXTKIT_GENERIC_PROCESSING_OBJECT_H_
#define EXTKIT_GENERIC_PROCESSING_OBJECT_H_

#include <cstdint>

#include "extkit/ext_dbl_lnk_list.h"
#include "extkit/iqv_interfaces.h"

class GenericExtensions;

class GenericProcessingObject : public ExtDblLnkNode {
 public:
  enum State : int32_t {
    kStateNew = 0x2001,
    kStateRunning = 0x2002,
    kStateComplete = 0x2003,
  };
  // The callback method name is read through a buffer this size.
  enum { kMethodNameCapacity = 80 };

  GenericProcessingObject(IQVActionScriptEngine* engine, bool listener, GenericExtensions* owner);
  // Frees the method name, releases the callback object, then leaves its queue.
  ~GenericProcessingObject() override;

  // Reads the callback object (argument 0), the callback method name
  // (argument 1) and then SetArgs; the result is also stored as the status.
  virtual int32_t Initialize(IQVArgumentList* arguments);
  // One step per update: kExtStaysQueued while the request is to stay queued,
  // otherwise CompleteRequest's result (the request is then finished).
  virtual int32_t ProcessRequest();
  // Calls the callback method with the status and further results.
  virtual int32_t CompleteRequest();
  // Defaults: the work is done at once.
  virtual int32_t StartRequest();
  virtual int32_t SetArgs(IQVArgumentList* arguments);
  virtual int32_t NumAdditionalResultArgs();
  // Fills arguments 1 .. count-1 of the callback's list.
  virtual int32_t AppendResultArgs(IQVArgumentList* list);
  // Prepares a listener to run again after its callback.
  virtual void DoRequeueCleanup();

  void SetStatus(int32_t status) { status_ = status; }
  // True while the extension's update runs this request's step (its
  // callback may be running): a nested update passes it by, and a
  // cancellation takes it out of the queue but leaves its deletion to that
  // step.
  bool InStep() const { return in_step_; }
  bool IsListener() const { return listener_; }

  int32_t Status() const { return status_; }
  int32_t GetState() const { return state_; }
  IQVActionScriptEngine* Engine() const { return engine_; }
  GenericExtensions* Owner() const { return owner_; }
  IQVObject* CallbackObject() const { return callback_object_; }
  const char* CallbackMethod() const { return method_name_; }

 protected:
  void MarkComplete() { state_ = kStateComplete; }
  void MarkRunning() { state_ = kStateRunning; }

 private:
  int32_t ReadCallback(IQVArgumentList* arguments);
  void ReleaseCallbackObject();

  IQVActionScriptEngine* engine_;
  bool listener_;
  IQVObject* callback_object_;  // retained while held
  char* method_name_;           // owned copy
  int32_t status_;
  int32_t state_;
  GenericExtensions* owner_;
  // Kept by GenericExtensions::Update, the one place a step runs.
  friend class GenericExtensions;
  bool in_step_ = false;
  bool dropped_ = false;  // cancelled during its step: deleted once it returns
};

#endif  // EXTKIT_GENERIC_PROCESSING_OBJECT_H_
