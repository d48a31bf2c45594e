/*
 * Turns a method name into a scripted request, so that a test picks the start result, extra
 * results, listener use and asynchronous running by the name it calls. CreateRequest fills the
 * options, builds the request with a pointer to the extension's destruction counter, initializes
 * it and records it. StartRequest and AppendResultArgs later act on those options.
 */
#include "tests/extkit/test_extension.h"

#include <cstring>
#include <new>

TestRequest::TestRequest(IQVActionScriptEngine* engine, GenericExtensions* owner,
                         RequestOptions options, int* destroyed)
    : GenericProcessingObject(engine, options.listener, owner),
      options_(options),
      destroyed_(destroyed) {}

TestRequest::~TestRequest() {
  // The counter is a member of the extension that made the request, so that extension has to
  // outlive the request.
  if (destroyed_) ++*destroyed_;
}

int32_t TestRequest::StartRequest() {
  ++starts;
  // A start result goes before the asynchronous option and skips the base start: "fail5" returns
  // -5 here.
  if (options_.start_result != 0) return options_.start_result;
  if (options_.asynchronous) return 0;  // stays running until Finish
  return GenericProcessingObject::StartRequest();
}

int32_t TestRequest::AppendResultArgs(IQVArgumentList* list) {
  // Index 0 is left alone. With additional = 2, indexes 1 and 2 get 101 and 102.
  for (int32_t i = 1; i <= options_.additional; ++i) {
    int32_t r = Engine()->table->SetArgumentNumber(list, i, 100 + i);
    if (r) return r;
  }
  return 0;
}

TestExtension::TestExtension(IQVActionScriptEngine* engine, bool* destroyed,
                             const char* class_name)
    : GenericExtensions(engine), destroyed_(destroyed) {
  if (class_name) SetClassName(class_name);
}

TestExtension::~TestExtension() {
  if (destroyed_) *destroyed_ = true;
}

GenericProcessingObject* TestExtension::CreateRequest(IQVCallContext*, const char* name,
                                                      IQVArgumentList* arguments,
                                                      int32_t* status) {
  RequestOptions o;
  if (strcmp(name, "plain") == 0) {
  } else if (strcmp(name, "listen") == 0) {
    o.listener = true;
  } else if (strcmp(name, "async") == 0) {
    o.asynchronous = true;
  } else if (strcmp(name, "fail5") == 0) {
    o.start_result = -5;
    o.additional = 2;
  } else if (strcmp(name, "more") == 0) {
    o.additional = 2;
  } else if (strcmp(name, "broken") == 0) {
    *status = -3;
    return nullptr;
  } else {
    // An unknown name leaves *status as the caller set it.
    return nullptr;
  }
  TestRequest* r = new (std::nothrow) TestRequest(Engine(), this, o, &requests_destroyed);
  if (!r) {
    *status = -1;
    return nullptr;
  }
  r->Initialize(arguments);
  // The pointer dangles once the request is destroyed.
  made.push_back(r);
  return r;
}

int32_t TestExtension::SetArgs(IQVArgumentList* arguments) {
  set_args = arguments;
  return set_args_result;
}

bool TestExtension::HandledSynchronously(IQVCallContext*, const char* name, IQVArgumentList*,
                                         int32_t* result, bool* ask_for_updates) {
  if (strcmp(name, "sync") == 0) {
    *result = 7;
    return true;
  }
  if (strcmp(name, "syncUpdates") == 0) {
    *result = 7;
    *ask_for_updates = true;
    return true;
  }
  return false;
}

int32_t TestExtension::NativeListenerDispatch(intptr_t value) {
  dispatched.push_back(value);
  return 0;
}
