/*
 * Checks who owns a function's bytecode, and then the context a function holds and a small ring
 * cache. Code inside a movie's data is used in place, and the function counts itself in the
 * movie's MovieDataRefs record; detaching gives it a private copy instead. Code outside the data,
 * or from a movie flagged kCopyCode, is copied at once. The fixture allocates the data block for
 * every test, so a test must delete it itself unless the last function frees it.
 */
#include "player/script/as_function_object.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/script/as_scope_chain.h"
#include "player/script/constant_pool.h"
#include "player/script/ring_cache.h"
#include "tests/script/object_test_player.h"

namespace {

// A movie's data as functions see it.
struct FakeMovie {
  uint8_t* data;
  size_t length;
  CodeOwner owner;
};

class CodePlayer : public ObjectTestPlayer {
 public:
  // The range is half open: data + 64 is already outside. The cast only works on pointers made by
  // AsMovie, which are FakeMovie objects underneath.
  bool FindCodeOwner(Movie* given, const uint8_t* code, CodeOwner* out) override {
    auto* movie = reinterpret_cast<FakeMovie*>(given);
    if (!movie || code < movie->data || code >= movie->data + movie->length) return false;
    *out = movie->owner;
    return true;
  }
};

class FunctionCodeTest : public ::testing::Test {
 protected:
  FunctionCodeTest() {
    // A movie's data is an array block, which operator delete[] frees.
    data = static_cast<uint8_t*>(AllocatorNewArray(64, player.HeapAllocator(), 64));
    // Each byte equals its offset, so the first byte of a function's code tells where it came
    // from.
    for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i);
    // The owner carries the address of refs, so a record made during SetCode appears in the
    // fixture's member.
    movie = FakeMovie{data, 64, CodeOwner{CodeOwner::kOwnsData | CodeOwner::kMayDropData, &refs, data}};
  }
  void TearDown() override { player.DropNames(); }
  AsFunctionObject* NewFunction() {
    // The cast depends on the true argument, which asks New for a function object; the plain scope
    // object further down passes false.
    return static_cast<AsFunctionObject*>(AsObject::New(&player, true));
  }
  void Drop(AsObject* o) { o->Release(player.ScriptAllocator()); }
  Movie* AsMovie() { return reinterpret_cast<Movie*>(&movie); }

  CodePlayer player;
  uint8_t* data;
  MovieDataRefs* refs = nullptr;
  FakeMovie movie;
};

TEST_F(FunctionCodeTest, CodeIsSharedUntilTheMovieLetsGo) {
  // The record exists before any function does, holding the movie's own reference. The two SetCode
  // calls then add function references to it.
  ASSERT_EQ(1, MovieDataRefs::Acquire(player.HeapAllocator(), &refs, 0));
  AsFunctionObject* f = NewFunction();
  AsFunctionObject* g = NewFunction();
  f->SetCode(data, 10, 6, nullptr, AsMovie(), nullptr, 1);
  g->SetCode(data, 20, 4, nullptr, AsMovie(), nullptr, 0);
  EXPECT_EQ(data + 10, f->code());
  EXPECT_TRUE(f->IsFunction());
  EXPECT_EQ(f, f->GetBytecodeFunction());
  EXPECT_EQ(refs, f->data_refs());
  EXPECT_EQ(2, refs->function_refs);
  EXPECT_EQ(1u, f->definition());
  // The movie lets go of its data: the functions copy their code first.
  EXPECT_TRUE(MovieDataRefs::DetachFunctions(&refs, player.HeapAllocator()));
  EXPECT_NE(data + 10, f->code());
  EXPECT_EQ(0, memcmp(f->code(), data + 10, 6));
  // The copy has a zero byte after its six code bytes.
  EXPECT_EQ(0, f->code()[6]);
  EXPECT_EQ(nullptr, g->data_refs());
  bool freed = false;
  // The detached functions no longer count, so the movie's release is the last one and clears
  // refs. The data block is still there for the test to overwrite and delete.
  EXPECT_EQ(0, MovieDataRefs::Release(&refs, 0, &freed, player.HeapAllocator()));
  EXPECT_TRUE(freed);
  EXPECT_EQ(nullptr, refs);
  memset(data, 0xEE, 64);  // the movie's data is gone
  // A function still pointing into the block would read 0xEE here instead of 20.
  EXPECT_EQ(20, g->code()[0]);
  ::operator delete[](data);
  Drop(f);
  Drop(g);
}

TEST_F(FunctionCodeTest, LastFunctionFreesTheDataBlockItOwns) {
  AsFunctionObject* f = NewFunction();
  f->SetCode(data, 0, 8, nullptr, AsMovie(), nullptr, 0);
  ASSERT_NE(nullptr, refs);
  EXPECT_EQ(1, refs->movie_refs);  // a record made for a function counts the movie
  bool freed = false;
  // One reference remains, that of f, so the record and the block outlive the movie's release.
  EXPECT_EQ(1, MovieDataRefs::Release(&refs, 0, &freed, player.HeapAllocator()));
  EXPECT_TRUE(freed);
  MovieDataRefs* record = refs;
  EXPECT_EQ(record, f->data_refs());
  Drop(f);  // frees the record and the data block
  // refs pointed at the record that has just been freed. The block went with it, so there is no
  // delete here.
  refs = nullptr;
}

TEST_F(FunctionCodeTest, CodeOutsideAnyMovieOrCopyingMoviesIsCopied) {
  AsFunctionObject* f = NewFunction();
  static const uint8_t outside[] = {1, 2, 3};
  f->SetCode(outside, 0, 3, nullptr, AsMovie(), nullptr, 0);
  EXPECT_NE(outside, f->code());
  EXPECT_EQ(nullptr, f->data_refs());
  // From here on even code inside the movie's data is copied, and no record is made for it.
  movie.owner.flags |= CodeOwner::kCopyCode;
  f->SetCode(data, 4, 4, nullptr, AsMovie(), nullptr, 0);
  EXPECT_NE(data + 4, f->code());
  EXPECT_EQ(4, f->code()[0]);
  EXPECT_EQ(nullptr, refs);
  // A negative length leaves the earlier code in place, so byte 4 is still read below.
  f->SetCode(data, 4, -1, nullptr, AsMovie(), nullptr, 0);  // ignored
  EXPECT_EQ(4, f->code()[0]);
  Drop(f);
  ::operator delete[](data);
}

TEST_F(FunctionCodeTest, ContextHoldsThePoolAndACopyOfTheChain) {
  static const uint8_t payload[] = "alpha\0beta";
  Allocator* small = player.ScriptAllocator();
  auto* values = static_cast<AsValue*>(small->Alloc(3 * sizeof(AsValue)));
  values[0].word = 0 << 3;  // not converted yet: offsets of the texts
  // "alpha" and its zero byte take 6 bytes, so offset 6 is the start of "beta". Shifted left by 3,
  // an offset carries the integer tag until it is converted.
  values[1].word = 6 << 3;
  values[2].word = AsValue::kUndefined;
  auto* pool = static_cast<ConstantPool*>(small->Alloc(sizeof(ConstantPool)));
  *pool = ConstantPool{1, 3, 6, payload, values, small, &player};

  AsValue out = player.Int(77);
  // With 3 entries the valid indexes are 0 to 2. A failed lookup leaves out untouched, still 77.
  EXPECT_FALSE(pool->GetEntry(3, &out, 6));
  EXPECT_FALSE(pool->GetEntry(-1, &out, 6));
  EXPECT_EQ(77, out.GetInt());
  EXPECT_TRUE(pool->GetEntry(1, &out, 6));
  EXPECT_EQ(AsValue::kTypeString, out.GetType());
  char* text = out.DupString(player.ScriptAllocator());
  EXPECT_STREQ("beta", text);
  player.ScriptAllocator()->Free(text);
  EXPECT_EQ(AsValue::kTagInt, pool->values[0].tag());
  // The second reference makes the pool shared, and MaterializeIfShared then turns the remaining
  // offsets into strings.
  pool->AddRef();
  pool->MaterializeIfShared();
  EXPECT_EQ(AsValue::kTagString, pool->values[0].tag());

  AsObject* scope = AsObject::New(&player, false);
  AsScopeChain chain;
  chain.Init(&player);
  chain.Push(scope, false);
  AsFunctionObject* f = NewFunction();
  f->SetContext(pool, &chain, 1);
  // The creator's reference, the one added above and the function's. ReleaseContext gives back the
  // last, and the two Release calls at the end match the others.
  EXPECT_EQ(3, pool->GetRefCount());
  ASSERT_NE(nullptr, f->scope_chain());
  EXPECT_EQ(1, f->scope_chain()->count());
  f->ReleaseContext();
  EXPECT_EQ(2, pool->GetRefCount());
  EXPECT_EQ(nullptr, f->scope_chain());
  chain.Clear();
  ConstantPool::Release(pool);
  ConstantPool::Release(pool);
  player.Drop(&out);
  Drop(f);
  Drop(scope);
  ::operator delete[](data);
}

TEST_F(FunctionCodeTest, RingCacheEvictsTheOldest) {
  EngineContext* context = player.context();
  Allocator* heap = &context->heap_allocator();
  // A capacity of 3 keeps at most 2 entries, so adding key 12 pushes out key 10.
  RingCache cache(context, 3);
  auto block = [&](int n) {
    auto* b = static_cast<int*>(heap->Alloc(sizeof(int)));
    *b = n;
    return b;
  };
  EXPECT_TRUE(cache.Add(context, 10, block(10), 4));
  EXPECT_TRUE(cache.Add(context, 11, block(11), 4));
  EXPECT_EQ(2u, cache.count());
  EXPECT_TRUE(cache.Add(context, 12, block(12), 4));
  // At most capacity - 1 entries stay: 10 went at once.
  EXPECT_EQ(2u, cache.count());
  void* b = nullptr;
  size_t size = 0;
  EXPECT_FALSE(cache.Find(10, &b, &size));
  ASSERT_TRUE(cache.Find(12, &b, &size));
  EXPECT_EQ(12, *static_cast<int*>(b));
  EXPECT_EQ(4u, size);
  // A key added again replaces its entry without losing a block.
  EXPECT_TRUE(cache.Add(context, 12, block(120), 4));
  ASSERT_TRUE(cache.Find(12, &b, &size));
  EXPECT_EQ(120, *static_cast<int*>(b));
  EXPECT_TRUE(cache.Find(11, &b, &size));
  EXPECT_EQ(2u, cache.count());
  RingCache empty(context, 0);
  int* lost = block(1);
  // A cache without capacity refuses the block, which stays with the caller to free. After a
  // successful Add the block belongs to the cache.
  EXPECT_FALSE(empty.Add(context, 1, lost, 4));
  heap->Free(lost);
  ::operator delete[](data);
}

}  // namespace
