// A real player for the tests of target paths, variables and clip
// properties: level 0 (and other levels) built by the SWF builder and shown,
// clips found by walking the display tree (not through the code under
// test), script frames of a chosen version and scope pushed by the test.
//
// Parts that are built later stand in as doubles on the player: a _global
// object the test makes, a function call that records its argument and
// answers a chosen value (getters, __resolve), and a method call that
// records its receiver and name (onSoundComplete).
#ifndef TESTS_CORE_VARIABLE_PLAYER_FIXTURE_H_
#define TESTS_CORE_VARIABLE_PLAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_scope_chain.h"
#include "player/script/value_call.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

namespace vartest {

class VariablePlayer : public TestPlatformPlayer {
 public:
  explicit VariablePlayer(EngineContext* context) : TestPlatformPlayer(context) {}
  ~VariablePlayer() override {
    if (global) global->Release(ScriptAllocator());
    global = nullptr;
  }

  AsObject* GetGlobalObject(bool) override { return global; }
  // Records the first argument's text; answers `answer` (undefined unless
  // the test set a number). Getters, setters and __resolve are such calls.
  bool CallForValue(const ValueCall& call, AsValue* result) override {
    char* text = call.argc() > 0 ? ValueToString(&call.args()[0]) : nullptr;
    function_args.push_back(text ? text : "");
    if (text) ScriptAllocator()->Free(text);
    function_this.push_back(call.self());
    if (answer_set) {
      result->SetInt(ScriptAllocator(), answer);
    } else {
      result->SetUndefined(ScriptAllocator());
    }
    return true;
  }
  bool CallMethod(AsObject* self, Timeline*, const char* name, int argc, bool, bool) override {
    methods.push_back(name ? name : "");
    method_receivers.push_back(self);
    receiver_refs.push_back(self ? self->ref_count() : -1);
    for (int i = 0; i < argc; ++i) DropValue();
    AsValue undefined = AsValue::Undefined();
    PushValue(&undefined);
    return false;
  }

  AsObject* global = nullptr;
  bool answer_set = false;
  int32_t answer = 0;
  std::vector<std::string> function_args;
  std::vector<AsObject*> function_this;
  std::vector<std::string> methods;
  std::vector<AsObject*> method_receivers;
  std::vector<int32_t> receiver_refs;
};

class VariablesTest : public ::testing::Test {
 protected:
  VariablesTest() : player(engine.context()) {}
  ~VariablesTest() override {
    while (player.TopFrame()) player.frames()->PopAllFrames();
    for (auto& level : levels) Unlink(level.get());
    levels.clear();
  }

  // The movie becomes level 0 and shows its first frame.
  void Open(const swftest::Movie& movie) {
    bytes = movie.Finish();
    const int32_t length = static_cast<int32_t>(bytes.size());
    ASSERT_TRUE(
        player.movies().level_zero()->LoadFromMemory(bytes.data(), length, Movie::kLoadCopy));
    player.movies().MarkMovieSet();
    player.PlayAndUpdate(0, 0);
    ASSERT_NE(player.movies().level_zero()->own_instance, nullptr);
  }
  // Another level, shown.
  Movie* AddLevel(int32_t level, const swftest::Movie& movie) {
    level_bytes.push_back(movie.Finish());
    auto m = std::make_unique<Movie>(engine.context(), true);
    m->owner_player = &player;
    m->display_list = player.display_list();
    m->depth = level;
    std::vector<uint8_t>& b = level_bytes.back();
    EXPECT_TRUE(m->LoadFromMemory(b.data(), static_cast<int32_t>(b.size()), Movie::kLoadCopy));
    Movie** link = &player.movies().level_zero()->next_movie;
    while (*link) link = &(*link)->next_movie;
    *link = m.get();
    m->ShowFirstFrame();
    m->SeekFrame(0, true);
    levels.push_back(std::move(m));
    return levels.back().get();
  }
  void Unlink(Movie* m) {
    for (Movie** link = &player.movies().level_zero()->next_movie; *link;
         link = &(*link)->next_movie) {
      if (*link == m) {
        *link = m->next_movie;
        break;
      }
    }
  }

  // The child clip of a timeline by instance name, walking the instances.
  static Timeline* Child(Timeline* parent, const char* name) {
    CharacterInstance* own = parent ? parent->own_instance : nullptr;
    for (CharacterInstance* c = own ? own->first_child : nullptr; c; c = c->next_sibling) {
      if (c->name && c->timeline && c->timeline->own_instance == c &&
          std::string(c->name->text()) == name) {
        return c->timeline;
      }
    }
    return nullptr;
  }
  Timeline* root() { return player.movies().level_zero(); }
  // Level 0 of the version with the nested clips a, b and c (NestedClips).
  void OpenNested(int version);
  Timeline* a = nullptr;
  Timeline* b = nullptr;
  Timeline* c = nullptr;

  // A script frame of the version on top; with scope objects (outermost
  // first) it gets a scope chain of them.
  ScriptFrame* PushFrame(int version, std::vector<AsObject*> scope = {}) {
    ScriptFrame* frame = player.PushQueueFrame(player.queue(ScriptMachine::kMainQueue));
    EXPECT_NE(frame, nullptr);
    frame->swf_version = version;
    frame->swf4 = version <= 4 ? 1 : 0;
    if (!scope.empty()) {
      auto* chain =
          static_cast<AsScopeChain*>(player.HeapAllocator()->Alloc(sizeof(AsScopeChain)));
      chain->Init(&player);
      for (AsObject* o : scope) chain->Push(o, true);
      frame->scope_chain = chain;
    }
    return frame;
  }
  void PopFrame() { player.frames()->PopFrame(); }

  AsName* Name(const char* text) {
    names.push_back(AsNameTable::Intern(text, &player));
    return names.back();
  }
  void ReleaseNames() {
    for (AsName* n : names) n->DropRef();
    names.clear();
  }

  // Values.
  AsValue Int(int32_t n) {
    AsValue v = AsValue::Undefined();
    v.SetInt(player.ScriptAllocator(), n);
    return v;
  }
  AsValue Text(const char* text) {
    AsValue v = AsValue::Undefined();
    v.SetCString(player.ScriptAllocator(), text, 7, 1);
    return v;
  }
  void SetMember(AsObject* o, const char* name, int32_t n, uint16_t flags = 0) {
    AsValue v = Int(n);
    o->SetPropertyByName(name, &v, 0, flags, true);
  }
  // A variable's value as text; "<absent>" when it is not found.
  std::string Get(Timeline* t, const char* name) {
    AsValue v = AsValue::Undefined();
    std::string out = "<absent>";
    if (player.GetVariableByName(t, name, &v)) out = AsText(&v);
    v.Release(player.ScriptAllocator());
    return out;
  }
  std::string AsText(const AsValue* v) {
    char* text = player.ValueToString(v);
    std::string out = text ? text : "<null>";
    if (text) player.ScriptAllocator()->Free(text);
    return out;
  }

  EngineEnv engine;
  VariablePlayer player;
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> level_bytes;
  std::vector<std::unique_ptr<Movie>> levels;
  std::vector<AsName*> names;
};

// Level 0: clip "a" holding clip "b" holding clip "c", with a frame of
// script-free content each.
inline void NestedClips(swftest::Movie* movie) {
  swftest::Sprite& c = movie->DefineSprite(3);
  c.ShowFrame();
  swftest::Sprite& b = movie->DefineSprite(2);
  b.PlaceObject2(3, 1).SetName("c");
  b.ShowFrame();
  swftest::Sprite& a = movie->DefineSprite(1);
  a.PlaceObject2(2, 1).SetName("b");
  a.ShowFrame();
  movie->PlaceObject2(1, 1).SetName("a");
  movie->ShowFrame();
}

inline void VariablesTest::OpenNested(int version) {
  swftest::Movie movie(version);
  NestedClips(&movie);
  Open(movie);
  a = Child(root(), "a");
  b = Child(a, "b");
  c = Child(b, "c");
  ASSERT_TRUE(a && b && c);
}

}  // namespace vartest

#endif  // TESTS_CORE_VARIABLE_PLAYER_FIXTURE_H_
