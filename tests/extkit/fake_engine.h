// A stand-in for the script engine that hosts extensions: its operation table
// records every call, keeps the objects and argument lists it hands out, and
// answers with results a test chooses per entry. Also a security context with
// a chosen permission array.
#ifndef TESTS_EXTKIT_FAKE_ENGINE_H_
#define TESTS_EXTKIT_FAKE_ENGINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extkit/iqv_interfaces.h"

// The engine's own records behind the opaque handles.
struct IQVObject {
  std::string name;
  int retained = 0;
};

struct FakeArgument {
  enum Kind { kNone, kObject, kText, kNumber } kind = kNone;
  IQVObject* object = nullptr;
  std::string text;
  double number = 0;
};

struct IQVArgumentList {
  std::vector<FakeArgument> items;
};

struct IQVCallContext {
  int id = 0;
};

// One call of the callback method (entry 27).
struct FakeCallback {
  IQVObject* object;
  std::string method;
  std::vector<FakeArgument> arguments;
};

class FakeEngine {
 public:
  FakeEngine();  // becomes the engine that the table's functions record into
  ~FakeEngine();

  IQVActionScriptEngine* engine() { return &engine_; }

  IQVObject* NewObject(const char* name);
  // An argument list as a script would pass it: the callback object and
  // method name, then further texts.
  IQVArgumentList* Arguments(IQVObject* callback, const char* method,
                             std::vector<std::string> more = {});
  IQVArgumentList* EmptyArguments();

  // Entry numbers of the calls so far, in order.
  std::vector<int> entries;
  int Count(int entry) const;
  std::vector<FakeCallback> callbacks;
  std::vector<IQVObject*> update_requests;  // entry 28
  std::vector<IQVObject*> update_ends;      // entry 29
  std::vector<IQVActionScriptEngine*> attached;  // entry 0

  // Run by entry 27 after recording: a script's callback calling back in.
  std::function<void(IQVObject*)> on_callback;

  // Result that entry n answers with (0 by default).
  int32_t result[38] = {};

  // Property values on any object.
  int32_t int_value = 0;
  double number_value = 0;
  int32_t bool_value = 0;
  std::string string_value;
  std::string last_property;  // name of the last property read or set

  static FakeEngine* current;
  std::vector<std::unique_ptr<IQVObject>> objects;
  std::vector<std::unique_ptr<IQVArgumentList>> lists;

 private:
  IQVActionScriptEngine engine_;
};

class FakeSecurityContext {
 public:
  FakeSecurityContext();
  IQVSecurityContext* context() { return &context_; }

  IQVSecurityContext context_;  // first: the entries find the record from it
  int retains = 0;
  int releases = 0;
  std::vector<uint32_t> bits;
  int32_t permissions_result = 0;
};

#endif  // TESTS_EXTKIT_FAKE_ENGINE_H_
