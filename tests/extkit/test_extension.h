// A concrete extension and its requests, as an extension author would write
// them on the kit, with knobs for the tests.
#ifndef TESTS_EXTKIT_TEST_EXTENSION_H_
#define TESTS_EXTKIT_TEST_EXTENSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "extkit/generic_extensions.h"
#include "extkit/generic_processing_object.h"

struct RequestOptions {
  bool listener = false;
  bool asynchronous = false;  // StartRequest leaves it running
  int32_t start_result = 0;
  int32_t additional = 0;     // further result arguments 100 + i
};

class TestRequest : public GenericProcessingObject {
 public:
  TestRequest(IQVActionScriptEngine* engine, GenericExtensions* owner, RequestOptions options,
              int* destroyed);
  ~TestRequest() override;

  int32_t StartRequest() override;
  int32_t NumAdditionalResultArgs() override { return options_.additional; }
  int32_t AppendResultArgs(IQVArgumentList* list) override;
  void DoRequeueCleanup() override { ++requeues; }

  // Ends asynchronous work.
  void Finish(int32_t status) {
    SetStatus(status);
    MarkComplete();
  }

  int starts = 0;
  int requeues = 0;

 private:
  RequestOptions options_;
  int* destroyed_;
};

class TestExtension : public GenericExtensions {
 public:
  TestExtension(IQVActionScriptEngine* engine, bool* destroyed, const char* class_name = nullptr);
  ~TestExtension() override;

  // By method name: "plain", "listen", "async", "fail5" (start gives -5,
  // two further results), "more" (two further results), "broken" (no
  // request, status -3), anything else: no request, status 0.
  GenericProcessingObject* CreateRequest(IQVCallContext* context, const char* name,
                                         IQVArgumentList* arguments, int32_t* status) override;
  int32_t SetArgs(IQVArgumentList* arguments) override;
  // "sync" answers 7 at once; "syncUpdates" asks for updates.
  bool HandledSynchronously(IQVCallContext* context, const char* name, IQVArgumentList* arguments,
                            int32_t* result, bool* ask_for_updates) override;
  int32_t NativeListenerCount() override { return listeners; }
  int32_t NativeListenerDispatch(intptr_t value) override;

  std::vector<TestRequest*> made;  // not owned: the queue owns them
  int requests_destroyed = 0;
  int32_t listeners = 0;
  std::vector<intptr_t> dispatched;
  IQVArgumentList* set_args = nullptr;
  int32_t set_args_result = 0;

 private:
  bool* destroyed_;
};

#endif  // TESTS_EXTKIT_TEST_EXTENSION_H_
