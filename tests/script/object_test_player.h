// A player for the object tests: a test engine (see test_engine.h) and
// settable answers about the running code. Script calls go to a hook that
// the test sets.
#ifndef TESTS_SCRIPT_OBJECT_TEST_PLAYER_H_
#define TESTS_SCRIPT_OBJECT_TEST_PLAYER_H_

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/security_context.h"
#include "player/script/value_call.h"
#include "tests/script/test_engine.h"

// Stands in for the player when object code is tested on its own: questions about the running
// script are answered from public fields and maps that a test sets directly. A path or timeline
// without an entry gives null or -1, so a test fills in just what it needs. Abort requests and
// script calls are counted, and a call's outcome comes from the hook. Names made through the
// helper stay referenced until DropNames; the destructor does not drop them, so a fixture calls it
// before the player goes.
class ObjectTestPlayer : public TestEngineHost<ScriptPlayer> {
 public:
  using CallHook = std::function<bool(AsObject* self, const AsValue* function, int argc,
                                      const AsValue* args, AsValue* result)>;

  explicit ObjectTestPlayer(bool decode_heap = false) : TestEngineHost(decode_heap) {
    InternCommonNames();
  }
  // Virtual calls made while the engine is torn down still reach this class's overrides and maps;
  // in the base destructor they would be gone.
  ~ObjectTestPlayer() { DestroyEngine(); }

  // ---- ScriptPlayer ----
  bool IsRunningSwf4Code() override { return false; }
  int CurrentMovieVersion() override { return movie_version; }
  AsObject* FindClipByTargetPath(const char* path) override {
    auto it = clips.find(path);
    return it == clips.end() ? nullptr : it->second;
  }
  // One object at a time can be refused. While refused is null, a null object matches it and is
  // denied, and other objects pass.
  bool CheckObjectAccess(AsObject* object, int) override { return object != refused; }
  char* ConvertCodePageToUTF8(Allocator*, const char*) override { return nullptr; }
  char* ConvertUTF8ToCodePage(Allocator*, const char*) override { return nullptr; }

  // Zero means no override: with movie_version 9 and running_version 6 this gives 6, while
  // CurrentMovieVersion still gives 9.
  int GetActiveSwfVersion() override { return running_version ? running_version : movie_version; }
  SecurityContext* CurrentSecurityContext() override { return current; }
  SecurityContext* EffectiveSecurityContext() override { return current; }
  void AbortScript() override { ++aborts; }
  // The count goes up even without a hook; the call then fails and leaves result untouched.
  bool CallForValue(const ValueCall& call, AsValue* result) override {
    ++calls;
    return on_call ? on_call(call.self(), call.function(), call.argc(), call.args(), result) : false;
  }
  int ClipEventIndexForMethod(const char* name) override {
    std::string n(name);
    if (n == "onLoad") return 0;
    if (n == "onEnterFrame") return 1;
    return -1;
  }
  bool IsFrameOverTime() override { return over_time; }
  char* GetTargetPath(Timeline* timeline) override {
    auto it = paths.find(timeline);
    if (it == paths.end()) return nullptr;
    // The extra byte holds the terminator, so a two-character path takes three bytes. The result
    // is a separate buffer, not a pointer into the map.
    char* copy = static_cast<char*>(ScriptAllocator()->Alloc(it->second.size() + 1));
    memcpy(copy, it->second.c_str(), it->second.size() + 1);
    return copy;
  }
  int TimelineRootSwfVersion(Timeline* timeline) override {
    auto it = root_versions.find(timeline);
    return it == root_versions.end() ? -1 : it->second;
  }
  SecurityContext* TimelineSecurityContext(Timeline* timeline) override {
    auto it = timeline_contexts.find(timeline);
    return it == timeline_contexts.end() ? nullptr : it->second;
  }
  Timeline* TimelineHostMovie(Timeline* timeline) override {
    auto it = hosts.find(timeline);
    return it == hosts.end() ? nullptr : it->second;
  }

  // ---- Helpers ----
  AsName* Name(const char* text) {
    AsName* n = AsNameTable::Intern(text, this);
    // Interning the same text twice records it twice, so DropNames drops one reference for each
    // call.
    held_names_.push_back(n);
    return n;
  }
  AsValue Int(int32_t n) {
    AsValue v = AsValue{AsValue::kUndefined};
    v.SetInt(ScriptAllocator(), n);
    return v;
  }
  AsValue Str(const char* text) {
    AsValue v = AsValue{AsValue::kUndefined};
    v.SetCString(ScriptAllocator(), text, 9, 1);
    return v;
  }
  // Uses the allocator that Int and Str fill their values from.
  void Drop(AsValue* v) { v->Release(ScriptAllocator()); }
  void DropNames() {
    for (AsName* n : held_names_) n->DropRef();
    held_names_.clear();
  }

  int movie_version = 9;
  int running_version = 0;
  int aborts = 0;
  int calls = 0;
  bool over_time = false;
  SecurityContext* current = nullptr;
  AsObject* refused = nullptr;
  CallHook on_call;
  std::map<std::string, AsObject*> clips;
  std::map<Timeline*, std::string> paths;
  std::map<Timeline*, int> root_versions;
  std::map<Timeline*, SecurityContext*> timeline_contexts;
  std::map<Timeline*, Timeline*> hosts;

 private:
  std::vector<AsName*> held_names_;
};

// A value holding a new object's reference.
inline AsValue ValueOf(AsObject* object) {
  // No reference is added: the value takes over the caller's. A caller that keeps its own calls
  // AddRef first.
  return AsValue{reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject};
}

#endif  // TESTS_SCRIPT_OBJECT_TEST_PLAYER_H_
