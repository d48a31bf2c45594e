// The value writers that hold objects and make new ones, over a test
// engine: the same-object rule, the access check against the running
// code's context, an object kept alive across the release of the value it
// was reached through, and new objects and arrays in the player's list.
#include <gtest/gtest.h>

#include "player/script/as_object.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"
#include "tests/script/object_test_player.h"

namespace {

// The running code may not reach one chosen object.
class GuardedPlayer : public ObjectTestPlayer {
 public:
  // Counts each query before answering, so a test can tell whether a writer asked at all. Only the
  // one chosen pointer is refused; while unreachable is null, a real object always passes.
  bool CanAccessObject(AsObject* object, int) override {
    ++checks;
    return object != unreachable;
  }
  AsObject* unreachable = nullptr;
  int checks = 0;
};

class AsValueObjects : public ::testing::Test {
 protected:
  void TearDown() override { player.DropNames(); }
  AsObject* New() { return AsObject::New(&player, false); }
  void Drop(AsObject* o) { o->Release(player.ScriptAllocator()); }
  Allocator* cells() { return player.ScriptAllocator(); }

  GuardedPlayer player;
};

TEST_F(AsValueObjects, StoringTheObjectAlreadyHeldChangesNothing) {
  AsObject* o = New();
  AsValue v = AsValue::Undefined();
  v.SetObject(cells(), o);
  EXPECT_EQ(v.GetObject(), o);
  EXPECT_EQ(o->ref_count(), 2);
  // The first store may have asked the player already, so only a change from this count matters.
  const int checks = player.checks;
  v.SetObject(cells(), o);
  EXPECT_EQ(o->ref_count(), 2) << "not released and taken again";
  EXPECT_EQ(player.checks, checks) << "no second access check";
  // Null leaves undefined.
  v.SetObject(cells(), nullptr);
  EXPECT_EQ(v.GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(o->ref_count(), 1);
  Drop(o);
}

// Stores each object through SetObject and InitObject. The first row sets unreachable too and
// still expects the object to be held, so ownership by the running code outweighs the player's
// refusal.
TEST_F(AsValueObjects, AnObjectOutOfReachIsNotHeld) {
  SecurityDomain domain{0};
  auto* mine = new SecurityContext(&domain, &domain, 7);
  auto* theirs = new SecurityContext(&domain, &domain, 7);
  struct Case {
    const char* name;
    SecurityContext* running;
    SecurityContext* owner;
    bool reachable;
    bool held;
  } cases[] = {
      {"owned by the running code", mine, mine, false, true},
      {"another context, reachable", mine, theirs, true, true},
      {"another context, out of reach", mine, theirs, false, false},
      {"no running context, out of reach", nullptr, mine, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* o = New();
    o->SetSecurityContext(c.owner);
    player.current = c.running;
    player.unreachable = c.reachable ? nullptr : o;
    AsValue v = AsValue::Undefined();
    v.SetObject(cells(), o);
    EXPECT_EQ(v.GetObject() == o, c.held);
    AsValue w = AsValue::Undefined();
    w.InitObject(cells(), o, &player);
    EXPECT_EQ(w.GetObject() == o, c.held);
    // Without a player nothing is checked.
    AsValue x = AsValue::Undefined();
    x.InitObject(cells(), o, nullptr);
    EXPECT_EQ(x.GetObject(), o);
    v.Release(cells());
    w.Release(cells());
    x.Release(cells());
    // Both settings are cleared before the next round, so its New runs with no context current and
    // no object refused.
    player.current = nullptr;
    player.unreachable = nullptr;
    Drop(o);
  }
  SecurityContext::Release(mine);
  SecurityContext::Release(theirs);
}

TEST_F(AsValueObjects, AnObjectReachedThroughTheOldValueSurvivesItsRelease) {
  AsObject* parent = New();
  AsObject* child = New();
  AsValue c = AsValue::Undefined();
  c.SetObject(cells(), child);
  // The property takes over the reference in c, which is why c is not released: the child's count
  // is 1 from New, 2 with c, still 2 here, and 1 after the Drop below.
  parent->SetPropertyByName("child", &c, 0, 0, true);
  Drop(child);  // only the parent holds it now
  AsValue v = AsValue::Undefined();
  v.SetObject(cells(), parent);
  Drop(parent);  // only the value holds the parent
  ASSERT_EQ(child->ref_count(), 1);
  // Releasing the parent destroys the child's property, so the writer has to take its reference to
  // the child first. The count goes from 1 to 2, then back to 1 as the parent goes. In the other
  // order the child would be deleted before it was stored.
  v.SetObject(cells(), child);
  EXPECT_EQ(v.GetObject(), child);
  EXPECT_EQ(child->ref_count(), 1) << "the parent is gone, the value holds the child";
  v.Release(cells());
}

TEST_F(AsValueObjects, NewObjectsJoinThePlayersList) {
  SecurityDomain domain{0};
  auto* running = new SecurityContext(&domain, &domain, 7);
  player.current = running;
  const int32_t before = player.GetObjectList()->count();
  AsValue v = AsValue::Undefined();
  // Negative integers do not fit in the word, so NewObject finds an old cell that it must give
  // back.
  v.SetInt(cells(), -1);  // a boxed number: released by the writer
  AsObject* plain = v.NewObject(&player, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(v.GetObject(), plain);
  EXPECT_FALSE(plain->IsFunction());
  EXPECT_EQ(plain->security_context(), running);
  EXPECT_EQ(plain->effective_context(), running);
  AsValue f = AsValue::Undefined();
  AsObject* function = f.NewFunctionObject(&player);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(f.GetObject(), function);
  AsValue a = AsValue::Undefined();
  AsObject* array = a.NewArray(&player);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->kind(), AsObject::kKindArray);
  EXPECT_EQ(array->GetLength(), 0);
  // The single reference belongs to the value. The returned pointer is borrowed, so the test
  // releases the values and never drops the objects themselves.
  EXPECT_EQ(array->ref_count(), 1);
  ObjectList* list = player.GetObjectList();
  EXPECT_EQ(list->count(), before + 3);
  EXPECT_TRUE(list->Contains(plain));
  EXPECT_TRUE(list->Contains(function));
  EXPECT_TRUE(list->Contains(array));
  v.Release(cells());
  f.Release(cells());
  a.Release(cells());
  // Each release above ended the last reference, and a deleted object leaves the list, so the
  // count falls by three.
  EXPECT_EQ(list->count(), before);
  // The player's pointer is cleared before the test gives up its reference to the context.
  player.current = nullptr;
  SecurityContext::Release(running);
}

}  // namespace
