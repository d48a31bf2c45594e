// Code that runs under another security context and then switches back
// holds the contexts it saved: an action block run by the interpreter under
// its own context (a call of a function), and an object's native finalizer
// run under the object's owner. The running context here is held by nothing but the player, so the
// switch away would otherwise let it go before it is restored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "player/script/value_call.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// A context that counts its destruction instead of freeing itself, so that
// a context let go too early is seen rather than read after it was freed.
class WatchedContext : public SecurityContext {
 public:
  explicit WatchedContext(SecurityDomain* domain) : SecurityContext(domain, domain, 8) {}
  void Destroy() override { ++destroyed; }
  int destroyed = 0;
};

class SavedContexts : public ::testing::Test {
 protected:
  void SetUp() override {
    swftest::Movie movie(8);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), "f = function () { trace(\"ran\"); };", &error))
        << error;
    movie.DoAction().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver_.Load(movie.Finish()));
    driver_.Step();
    player_ = driver_.player();
  }
  void TearDown() override {
    if (player_) player_->SwitchSecurityContexts(nullptr, nullptr);
  }
  // The running context becomes `running`, held by the player alone.
  void RunUnder(WatchedContext* running) {
    player_->SwitchSecurityContexts(running, running);
    SecurityContext::Release(running);
    ASSERT_EQ(running->refs(), 2);
  }

  // The contexts outlive the driver and whatever it still holds.
  SecurityDomain domain_{0};
  WatchedContext first_{&domain_}, running_{&domain_};
  EngineDriver driver_;
  CorePlayer* player_ = nullptr;
};

CorePlayer* g_player = nullptr;
SecurityContext* g_seen = nullptr;
void NoteContext(AsObject*, uintptr_t) { g_seen = g_player->CurrentSecurityContext(); }

TEST_F(SavedContexts, AFinalizerRunsUnderTheOwnerAndRestoresTheRunningContext) {
  WatchedContext& owner = first_;
  WatchedContext& running = running_;
  AsObject* object = AsObject::New(player_, false);
  ASSERT_NE(object, nullptr);
  object->SetSecurityContext(&owner);
  object->SetEffectiveContext(&owner);
  SecurityContext::Release(&owner);
  ASSERT_TRUE(object->SetNativeFinalizer(&NoteContext));
  RunUnder(&running);
  g_player = player_;
  object->Release(player_->ScriptAllocator());
  g_player = nullptr;
  EXPECT_EQ(g_seen, &owner);
  EXPECT_EQ(running.destroyed, 0) << "the running context went while the finalizer ran";
  EXPECT_EQ(player_->CurrentSecurityContext(), &running);
  EXPECT_EQ(running.refs(), 2);
  EXPECT_EQ(owner.destroyed, 1) << "the object held the owner last";
  player_->SwitchSecurityContexts(nullptr, nullptr);
  EXPECT_EQ(running.destroyed, 1);
}

// A call of the movie's function runs its code as a block under the
// function's context (the movie's).
TEST_F(SavedContexts, ABlockRunsUnderItsContextAndRestoresTheRunningContext) {
  WatchedContext& running = running_;
  AsObject* root = &player_->movies().level_zero()->script_object;
  const AsValue* f = root->GetPropertyValue("f");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->GetObject(), nullptr);
  ASSERT_NE(f->GetObject()->security_context(), nullptr);
  driver_.TakeTraces();
  RunUnder(&running);
  AsValue result = AsValue::Undefined();
  player_->inFrame = 1;
  EXPECT_TRUE(player_->CallForValue(ValueCall::Member(root, nullptr, f), &result));
  player_->inFrame = 0;
  result.Release(player_->ScriptAllocator());
  EXPECT_EQ(driver_.TakeTraces(), Strings{"ran"});
  EXPECT_EQ(running.destroyed, 0) << "the running context went while the block ran";
  EXPECT_EQ(player_->CurrentSecurityContext(), &running);
  EXPECT_EQ(running.refs(), 2);
  player_->SwitchSecurityContexts(nullptr, nullptr);
  EXPECT_EQ(running.destroyed, 1);
}

}  // namespace
