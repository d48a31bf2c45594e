#include "player/script/object_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/as_function_object.h"
#include "player/script/as_scope_chain.h"
#include "tests/script/object_test_player.h"

namespace {

class ObjectListTest : public ::testing::Test {
 protected:
  void TearDown() override { player.DropNames(); }

  AsObject* NewObject() { return AsObject::New(&player, false); }
  // Stores b in a.name (the value takes one more reference of b).
  void Link(AsObject* a, const char* name, AsObject* b) {
    b->AddRef();
    AsValue v = ValueOf(b);
    a->SetPropertyByName(name, &v, 0, 0, true);
  }
  void Collect() {
    ObjectList* list = player.objects();
    list->MarkAllUnreached();
    list->MarkHeldObjects();
    list->FlushUnreachedSharedObjects();
    while (!list->ClearUnreached()) {
    }
    while (!list->SweepUnreached()) {
    }
  }
  void Drop(AsObject* o) { o->Release(player.ScriptAllocator()); }

  ObjectTestPlayer player;
};

TEST_F(ObjectListTest, LinkUnlinkAndContains) {
  ObjectList list(player.context(), &player);
  int timeline = 0;
  MovieClipObject a(player.context(), reinterpret_cast<Timeline*>(&timeline), &player);
  MovieClipObject b(player.context(), reinterpret_cast<Timeline*>(&timeline), &player);
  list.Link(&a);
  list.Link(&b);
  list.Link(nullptr);
  EXPECT_EQ(2, list.count());
  EXPECT_EQ(&b, list.head());
  EXPECT_TRUE(list.Contains(&a));
  list.Unlink(&a);
  list.Unlink(&a);  // not linked any more: nothing happens
  list.Unlink(nullptr);
  EXPECT_EQ(1, list.count());
  EXPECT_FALSE(list.Contains(&a));
  list.Unlink(&b);
  EXPECT_EQ(0, list.count());
}

TEST_F(ObjectListTest, CollectionKeepsWhatHeldObjectsReachAndBreaksCycles) {
  int base = player.objects()->count();
  AsObject* root = NewObject();
  AsObject* child = NewObject();
  AsObject* grandchild = NewObject();
  Link(root, "child", child);
  Link(child, "next", grandchild);
  Drop(child);
  Drop(grandchild);
  root->Hold();
  Drop(root);  // held only by engine code now
  // An unreachable cycle.
  AsObject* x = NewObject();
  AsObject* y = NewObject();
  Link(x, "y", y);
  Link(y, "x", x);
  Drop(x);
  Drop(y);
  EXPECT_EQ(base + 5, player.objects()->count());
  Collect();
  EXPECT_EQ(base + 3, player.objects()->count());
  EXPECT_TRUE(player.objects()->Contains(root));
  EXPECT_TRUE(player.objects()->Contains(child));
  EXPECT_TRUE(player.objects()->Contains(grandchild));
  EXPECT_FALSE(root->HasFlag(AsObject::kFlagUnreached));
  EXPECT_EQ(1, root->Unhold());
  EXPECT_EQ(base, player.objects()->count());
}

TEST_F(ObjectListTest, LongChainsMarkWithoutRecursion) {
  AsObject* root = NewObject();
  AsObject* at = root;
  for (int i = 0; i < 20000; ++i) {
    AsObject* next = NewObject();
    ASSERT_NE(nullptr, next);
    Link(at, "n", next);
    Drop(next);
    at = next;
  }
  root->Hold();
  Drop(root);
  int count = player.objects()->count();
  Collect();
  EXPECT_EQ(count, player.objects()->count());
  // Dropping the head deletes the whole chain without deep recursion.
  EXPECT_EQ(1, root->Unhold());
  EXPECT_EQ(count - 20001, player.objects()->count());
}

TEST_F(ObjectListTest, MarkingWithAnExhaustedHeapNeitherRecursesNorLosesObjects) {
  // A long chain, and a wide object whose children each hold one more
  // object: with no heap left the mark stack cannot grow past its reserve.
  AsObject* root = NewObject();
  AsObject* at = root;
  for (int i = 0; i < 150000; ++i) {
    AsObject* next = NewObject();
    ASSERT_NE(nullptr, next);
    Link(at, "n", next);
    Drop(next);
    at = next;
  }
  AsObject* wide = NewObject();
  for (int i = 0; i < 200; ++i) {
    AsObject* child = NewObject();
    AsObject* grandchild = NewObject();
    Link(child, "g", grandchild);
    Drop(grandchild);
    Link(wide, ("c" + std::to_string(i)).c_str(), child);
    Drop(child);
  }
  Link(root, "wide", wide);
  Drop(wide);
  // Garbage: a cycle of two.
  AsObject* a = NewObject();
  AsObject* b = NewObject();
  Link(a, "b", b);
  Link(b, "a", a);
  Drop(a);
  Drop(b);
  root->Hold();
  Drop(root);
  ObjectList* list = player.objects();
  const int count = list->count();

  Allocator* heap = player.HeapAllocator();
  std::vector<void*> blocks;
  for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
    while (void* block = heap->Alloc(size)) blocks.push_back(block);
  }
  // A mark stack that cannot grow has its own way on: the pool's failure
  // handler (which tells the host the player is out of memory) stays
  // silent.
  ArenaHeap* pool = player.context()->heap_allocator().heap();
  int failures = 0;
  ArenaHeap::SetFailureHandler(pool, [](void* count) { ++*static_cast<int*>(count); }, &failures);
  list->MarkAllUnreached();
  list->MarkHeldObjects();
  ArenaHeap::SetFailureHandler(pool, nullptr, nullptr);
  EXPECT_EQ(0, failures);
  for (void* block : blocks) heap->Free(block);
  while (!list->ClearUnreached()) {
  }
  while (!list->SweepUnreached()) {
  }
  EXPECT_EQ(count - 2, list->count()) << "only the cycle is garbage";
  EXPECT_EQ(1, root->Unhold());
}

TEST_F(ObjectListTest, ClearingResumesWhereTheTimeRanOut) {
  int base = player.objects()->count();
  for (int i = 0; i < 100; ++i) {
    AsObject* o = NewObject();
    AsValue v = player.Int(i);
    o->SetPropertyByName("v", &v, 0, 0, true);
    o->SetFlag(AsObject::kFlagUnreached);
  }
  player.over_time = true;
  ObjectList* list = player.objects();
  EXPECT_FALSE(list->ClearUnreached());
  ASSERT_NE(nullptr, list->resume_point());
  // 32 were cleared: the resume point's object still has its property.
  EXPECT_EQ(1, list->resume_point()->CountProperties());
  int cleared = 0;
  for (AsObject* o = list->head(); o; o = o->next_object()) {
    if (o->HasFlag(AsObject::kFlagUnreached) && o->CountProperties() == 0) ++cleared;
  }
  EXPECT_EQ(32, cleared);
  EXPECT_FALSE(list->ClearUnreached());
  player.over_time = false;
  EXPECT_TRUE(list->ClearUnreached());
  EXPECT_EQ(nullptr, list->resume_point());
  player.over_time = true;
  EXPECT_FALSE(list->SweepUnreached());
  EXPECT_EQ(base + 100 - 32, list->count());
  player.over_time = false;
  EXPECT_TRUE(list->SweepUnreached());
  EXPECT_EQ(base, list->count());
}

TEST_F(ObjectListTest, FunctionScopeAndInterfacesAreMarked) {
  AsObject* f = AsObject::New(&player, true);
  AsObject* scope_object = NewObject();
  AsScopeChain chain;
  chain.Init(&player);
  chain.Push(scope_object, false);
  static const uint8_t code[] = {0, 0, 0};
  auto* function = static_cast<AsFunctionObject*>(f);
  function->SetContext(nullptr, &chain, 1);
  ASSERT_TRUE(function->SetPrivateCode(code, 3));
  chain.Clear();
  EXPECT_EQ(f, f->GetBytecodeFunction());
  Drop(scope_object);  // reachable only through the captured chain now
  f->Hold();
  Drop(f);
  int count = player.objects()->count();
  // The shallow reference of the chain does not keep the object alive: the
  // captured chain marks it.
  Collect();
  EXPECT_EQ(count, player.objects()->count());
  f->Unhold();
}

}  // namespace
