// The engine under a test player: a real engine context over an engine pool
// in a test-owned block, with the player's name pool, name table (with its
// common names, as a player has them), integer names and object list.
// TestEngineHost<Base> answers Base's questions about them; the test player
// derives from it.
#ifndef TESTS_SCRIPT_TEST_ENGINE_H_
#define TESTS_SCRIPT_TEST_ENGINE_H_

#include <cstdlib>

#include "player/runtime/arena_heap.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/hash_table.h"
#include "player/script/as_name.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/script/script_player.h"
#include "tests/support/test_engine_context.h"

template <typename Base>
class TestEngineHost : public Base {
 public:
  explicit TestEngineHost(bool decode_heap = false) {
    block_ = static_cast<char*>(aligned_alloc(64, kBytes));
    arena_ = ArenaHeap::Create(block_, kBytes);
    context_ = new TestEngineContext(arena_, decode_heap);
    context_->CreateAllocators();
    context_->InitScripting();
    context_->SetPlayer(this, nullptr);
    name_pool_.Init(&context_->buddy_heap(), sizeof(AsName), 2048, true);
    names_.Init(this);
    integers_ = new HashTable(context_, 99);
    objects_ = new ObjectList(context_, this);
  }
  ~TestEngineHost() { DestroyEngine(); }
  // Every object not held natively goes, then the names, then the engine.
  // The test player's destructor calls it while the player still answers
  // as itself (objects ask it about the running code as they go).
  void DestroyEngine() {
    if (!block_) return;
    objects_->Destroy();
    delete objects_;
    names_.ReleaseCommonNames();
    delete integers_;
    names_.Destroy();
    context_->ShutdownScripting();
    context_->DestroyAllocators();
    delete context_;
    free(block_);
    block_ = nullptr;
  }
  TestEngineHost(const TestEngineHost&) = delete;
  TestEngineHost& operator=(const TestEngineHost&) = delete;

  Allocator* ScriptAllocator() override { return context_->SmallObjectAllocator(); }
  Allocator* HeapAllocator() override { return &context_->heap_allocator(); }
  void* AllocNameRecord() override { return name_pool_.Alloc(); }
  // A host that has not set its code page.
  int PlatformCodePage() override { return 1; }
  void FreeNameRecord(void* record) override { name_pool_.Free(record); }
  AsNameTable* NameTable() override { return &names_; }
  HashTable* IntegerNames() override { return integers_; }
  EngineContext* GetEngineContext() override { return context_; }
  ObjectList* GetObjectList() override { return objects_; }

  // Interning asks the player about the running code: the test player
  // calls it once it is whole.
  void InternCommonNames() { names_.InternCommonNames(); }

  EngineContext* context() { return context_; }
  ObjectList* objects() { return objects_; }

 private:
  static constexpr size_t kBytes = 32 << 20;
  char* block_;
  ArenaHeap* arena_;
  EngineContext* context_;
  BlockPool name_pool_;
  AsNameTable names_;
  HashTable* integers_;
  ObjectList* objects_;
};

#endif  // TESTS_SCRIPT_TEST_ENGINE_H_
