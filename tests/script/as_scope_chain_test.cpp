/*
 * Checks the chain of objects that script code searches for names, and the counted references its
 * entries consist of. Pushing or appending adds a reference to the chain, copying shares it, and
 * clearing or pruning lets it go, so the tests follow reference and object counts through these
 * steps. A reference may hold a plain object alive, while a clip is found again through its path
 * once the original is gone. Ranges on with entries decide when pruning removes them, and a
 * captured chain drops those ranges.
 */
#include "player/script/as_scope_chain.h"

#include <gtest/gtest.h>

#include "player/script/as_function_object.h"
#include "tests/script/object_test_player.h"

namespace {

class ScopeChainTest : public ::testing::Test {
 protected:
  void TearDown() override { player.DropNames(); }
  void Drop(AsObject* o) { o->Release(player.ScriptAllocator()); }

  ObjectTestPlayer player;
};

TEST_F(ScopeChainTest, EleventhPushIsIgnored) {
  AsObject* o = AsObject::New(&player, false);
  AsScopeChain chain;
  chain.Init(&player);
  for (int i = 0; i < 11; ++i) chain.Push(o, false);
  // The chain has room for ten entries. The eleventh push must not add a count either, or the
  // reference total below would come out as 12.
  EXPECT_EQ(10, chain.count());
  EXPECT_TRUE(chain.IsFull());
  // All entries share the object's one reference record.
  AsObjectRef* ref = o->GetRef();
  EXPECT_EQ(11, ref->count);  // ten entries and the extension record
  AsScopeChain copy;
  copy.CopyFrom(&chain);
  // The copy adds one count for each of its ten entries, 11 + 10 = 21. Clearing both chains takes
  // off twenty and leaves the extension record's one.
  EXPECT_EQ(21, ref->count);
  copy.Clear();
  chain.Clear();
  EXPECT_EQ(1, ref->count);
  Drop(o);
}

TEST_F(ScopeChainTest, WithRangesArePruned) {
  AsObject* o = AsObject::New(&player, false);
  AsObject* w = AsObject::New(&player, false);
  AsScopeChain chain;
  chain.Init(&player);
  chain.Push(o, false);
  chain.Push(w, true);
  AsObjectRef* with_ref = chain.entry(1);
  // Only addresses inside this array matter, as the bounds of the with block and the positions
  // given to PruneWith.
  static uint8_t code[300];
  with_ref->SetRange(code + 100, code + 200);
  // The range was set after the append: recount as the interpreter does.
  chain.Clear();
  chain.Push(o, false);
  // Built by hand so that the range is in place before Append, which counts a with entry by the
  // range it finds.
  AsObjectRef* ranged = static_cast<AsObjectRef*>(player.ScriptAllocator()->Alloc(sizeof(AsObjectRef)));
  ranged->Init(&player, w, true);
  ranged->SetRange(code + 100, code + 200);
  chain.Append(ranged);
  EXPECT_EQ(1, chain.with_count());
  Drop(w);  // the with entry holds it
  int objects = player.objects()->count();
  // Both ends belong to the range: positions 100 and 200 keep the entry, and 201 removes it.
  chain.PruneWith(code + 100);
  chain.PruneWith(code + 200);
  EXPECT_EQ(2, chain.count());
  chain.PruneWith(code + 201);
  EXPECT_EQ(1, chain.count());
  EXPECT_EQ(0, chain.with_count());
  EXPECT_EQ(objects - 1, player.objects()->count());  // released with its entry
  chain.Clear();
  Drop(o);
}

TEST_F(ScopeChainTest, HoldingReferenceKeepsAPlainObjectAlive) {
  AsObject* o = AsObject::New(&player, false);
  auto* ref = static_cast<AsObjectRef*>(player.ScriptAllocator()->Alloc(sizeof(AsObjectRef)));
  ref->Init(&player, o, true);
  // This one count belongs to the test. The Release that gives it back ends the reference and,
  // with it, the last hold on the object.
  ref->AddRef();
  int objects = player.objects()->count();
  Drop(o);
  // The test's own count is gone, yet the object stays, because the reference was initialised to
  // hold it.
  EXPECT_EQ(objects, player.objects()->count());
  EXPECT_EQ(o, ref->Resolve(true));
  ref->Release();
  EXPECT_EQ(objects - 1, player.objects()->count());
}

TEST_F(ScopeChainTest, ClipReferencesFindTheClipAgainByPath) {
  int timeline_a = 0, timeline_b = 0;
  auto* tl_a = reinterpret_cast<Timeline*>(&timeline_a);
  auto* tl_b = reinterpret_cast<Timeline*>(&timeline_b);
  // The path has to be known before GetRef is called, since the reference records it as its target
  // path.
  player.paths[tl_a] = "_level0.ball";
  // Made with new because the test deletes it halfway through, while the reference and the chain
  // entry live on.
  auto* clip = new MovieClipObject(player.context(), tl_a, &player);
  AsObjectRef* ref = clip->GetRef();
  ASSERT_NE(nullptr, ref);
  ref->AddRef();  // a value's count
  EXPECT_STREQ("_level0.ball", ref->target_path);
  EXPECT_EQ(clip, ref->Resolve(false));
  AsScopeChain chain;
  chain.Init(&player);
  chain.Push(clip, true);  // a clip is never held: its shared reference
  EXPECT_EQ(ref, chain.entry(0));
  EXPECT_EQ(tl_a, chain.InnermostTimeline());
  delete clip;  // the clip is removed
  // Removing the clip clears the pointer in its reference. No clip is registered under the path
  // yet, so resolving gives null too.
  EXPECT_EQ(nullptr, ref->object);
  EXPECT_EQ(nullptr, ref->Resolve(false));
  EXPECT_EQ(nullptr, chain.InnermostTimeline());
  MovieClipObject reloaded(player.context(), tl_b, &player);
  player.clips["_level0.ball"] = &reloaded;
  // The same reference now resolves to a different clip through "_level0.ball", and the chain
  // entry follows because it shares that reference.
  EXPECT_EQ(&reloaded, ref->Resolve(false));
  EXPECT_EQ(tl_b, chain.InnermostTimeline());
  chain.Clear();
  ref->Release();
  // The map points at a clip on this function's stack, so it is emptied before that clip goes out
  // of scope.
  player.clips.clear();
}

TEST_F(ScopeChainTest, ACapturedChainKeepsWithObjectsWithoutTheirRanges) {
  static uint8_t code[300];
  AsObject* o = AsObject::New(&player, false);
  AsObject* w = AsObject::New(&player, false);
  int timeline = 0;
  auto* tl = reinterpret_cast<Timeline*>(&timeline);
  player.paths[tl] = "_level0.ball";
  MovieClipObject clip(player.context(), tl, &player);
  player.clips["_level0.ball"] = &clip;
  AsScopeChain chain;
  chain.Init(&player);
  chain.Push(o, false);
  // One plain object and one clip, both with the same range, since a capture has to copy a holding
  // reference and a path reference alike.
  for (AsObject* with_object : {w, static_cast<AsObject*>(&clip)}) {
    auto* ref = static_cast<AsObjectRef*>(player.ScriptAllocator()->Alloc(sizeof(AsObjectRef)));
    ref->Init(&player, with_object, true);
    ref->SetRange(code + 100, code + 200);
    chain.Append(ref);
  }
  Drop(w);  // the with entry holds it
  AsScopeChain captured;
  // The plain entry is shared, but the two with entries get new references without ranges. Sharing
  // them would either leave the ranges in the capture or strip them from the running chain.
  captured.CaptureFrom(&chain);
  EXPECT_EQ(3, captured.count());
  EXPECT_EQ(0, captured.with_count());
  EXPECT_EQ(chain.entry(0), captured.entry(0)) << "plain entries are shared";
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(chain.entry(i), captured.entry(i));
    EXPECT_EQ(nullptr, captured.entry(i)->with_start);
    EXPECT_EQ(chain.entry(i)->Resolve(true), captured.entry(i)->Resolve(true));
  }
  EXPECT_STREQ("_level0.ball", captured.entry(2)->target_path);
  // The captured entries stay wherever the code runs; the original ones do
  // not, and the with object lives on in the captured chain.
  const int objects = player.objects()->count();
  chain.PruneWith(code + 201);
  captured.PruneWith(code + 201);
  EXPECT_EQ(1, chain.count());
  EXPECT_EQ(3, captured.count());
  // Pruning released the running chain's hold on the with object, so the unchanged total is due to
  // the captured chain. Clearing that chain then frees the object.
  EXPECT_EQ(objects, player.objects()->count());
  EXPECT_EQ(w, captured.entry(1)->Resolve(true));
  captured.Clear();
  EXPECT_EQ(objects - 1, player.objects()->count());
  chain.Clear();
  player.clips.clear();
  Drop(o);
}

TEST_F(ScopeChainTest, ReferencesToOneObjectAreTheSameUnlessExactnessIsAsked) {
  int timeline = 0;
  auto* tl = reinterpret_cast<Timeline*>(&timeline);
  player.paths[tl] = "_level0.ball";
  MovieClipObject clip(player.context(), tl, &player);
  player.clips["_level0.ball"] = &clip;
  AsObject* o = AsObject::New(&player, false);
  AsObject* other = AsObject::New(&player, false);
  // Makes a separate holding reference with one count for the caller, so a target can have a
  // reference besides the shared one that GetRef returns.
  auto make = [this](AsObject* target) {
    auto* ref = static_cast<AsObjectRef*>(player.ScriptAllocator()->Alloc(sizeof(AsObjectRef)));
    ref->Init(&player, target, true);
    ref->AddRef();
    return ref;
  };
  AsObjectRef* held = make(o);
  AsObjectRef* clip_by_path = make(&clip);
  AsObjectRef* different = make(other);
  struct Case {
    const char* name;
    AsObjectRef* a;
    AsObjectRef* b;
    bool exact;
    bool same;
  } cases[] = {
      {"one reference", held, held, true, true},
      {"a held object and its shared reference", held, o->GetRef(), false, true},
      {"the same, exactly", held, o->GetRef(), true, false},
      {"a clip by path and its shared reference", clip_by_path, clip.GetRef(), false, true},
      {"two objects", held, different, false, false},
      {"none", held, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameObjectRef(c.a, c.b, c.exact), c.same);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameObjectRef(c.b, c.a, c.exact), c.same);
  }
  EXPECT_TRUE(SamePair(1, 2, 2, 1));
  EXPECT_TRUE(SamePair(1, 2, 1, 2));
  // The pairs match in either order, but both members need a partner. Here 2 has none, even though
  // both values of the second pair occur in the first.
  EXPECT_FALSE(SamePair(1, 2, 1, 1));
  for (AsObjectRef* r : {held, clip_by_path, different}) r->Release();
  player.clips.clear();
  Drop(o);
  Drop(other);
}

TEST_F(ScopeChainTest, NullCopyIsEmpty) {
  AsScopeChain chain;
  // Init was not called, so the chain has no player. Asking for the innermost timeline must still
  // work and give null.
  chain.CopyFrom(nullptr);
  EXPECT_EQ(0, chain.count());
  EXPECT_EQ(nullptr, chain.player());
  EXPECT_EQ(nullptr, chain.InnermostTimeline());
}

}  // namespace
