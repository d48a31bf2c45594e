/*
 * Sets up, hands out and takes down the memory pools and shared records that scripting runs on.
 * CreateAllocators must come first, since InitScripting builds further pools on its buddy heap.
 * Shutdown goes the other way: ShutdownScripting gives back the shared records while the
 * allocators still stand, then DestroyAllocators removes those. The allocation calls return null
 * while their pool is not ready. Native functions are found through a small table that maps a
 * number to a dispatcher.
 */
#include "player/script/engine_context.h"

#include <new>

#include "player/script/as_function_object.h"
#include "player/script/as_object_ref.h"

namespace {

// The entities the text engine knows; the list ends with an empty entry.
const HtmlEntity kHtmlEntities[] = {
    {'&', "amp"}, {'"', "quot"}, {'\'', "apos"}, {'<', "lt"}, {'>', "gt"}, {0xA0, "nbsp"},
    {0, nullptr},
};

}  // namespace

EngineContext::EngineContext(ArenaHeap* pool, bool decode_heap)
    : heap_allocator_(pool),
      block_heap_(this, &heap_allocator_),
      decode_heap_(decode_heap ? 1 : 0) {}

EngineContext::~EngineContext() {
  // The block heap, the pools and the heap allocator hold nothing that
  // needs giving back by now.
}

// Returns false, with the buddy heap and pools not set up, when the pool allocator gets no memory.
bool EngineContext::CreateAllocators() {
  void* block = AllocatorNew(sizeof(PoolAllocator), &heap_allocator_, 1);
  if (!block) return false;
  pool_allocator_ = new (block) PoolAllocator();
  // The buddy heap comes before the pools because they draw their blocks from it.
  buddy_.Init(&heap_allocator_, decode_heap_ ? &block_heap_ : nullptr, kBuddyBlock);
  pool_allocator_->Init(&heap_allocator_, &buddy_, sizeof(AsObject), sizeof(AsFunctionObject));
  extra_pool_.Init(&buddy_, sizeof(AsObjectExtra), kRecordPoolBlock, true);
  return true;
}

void EngineContext::InitScripting() {
  hash_entry_pool_.Init(&buddy_, sizeof(HashTable::Entry), kEntryPoolBlock, true);
  property_pool_.Init(&buddy_, sizeof(AsProperty), kRecordPoolBlock, true);
  record_pools_ready_ = true;
  // Takes its record from extra_pool_, which CreateAllocators has set up.
  MakeDefaultExtra();
  // The stream-thread list is made by its own subsystem's set-up; until
  // then the field stays null and its users find nothing.
  CreateLayerServices();
  working_[0] = 1;
  working_[1] = 0;
  working_[2] = 0;
  working_after_pools_ = 1;
  entity_record_.entities = kHtmlEntities;
  empty_text_ = static_cast<char*>(heap_allocator_.Alloc(1));
  // Without memory empty_text_ stays null and set-up goes on.
  if (empty_text_) empty_text_[0] = 0;
  InitHostInterface();
  FillNativeRegistry();
}

void EngineContext::FillNativeRegistry() {
  // Starting from zero lets the table be filled again without doubling its entries.
  native_count_ = 0;
  RegisterLayerNatives();
}

// Does not look for an earlier entry with the same number; FindNative returns the first one
// registered. A full table gives false.
bool EngineContext::RegisterNative(int32_t table, AsNativeDispatcher dispatcher) {
  if (native_count_ >= kNativeCapacity) return false;
  natives_[native_count_++] = AsNativeEntry{table, dispatcher};
  return true;
}

AsNativeDispatcher EngineContext::FindNative(int32_t table) const {
  for (int i = 0; i < native_count_; ++i) {
    if (natives_[i].table == table) return natives_[i].dispatcher;
  }
  return nullptr;
}

// Does nothing when the record exists. Without memory the field stays null, and a later call tries
// again.
void EngineContext::MakeDefaultExtra() {
  if (default_extra_) return;
  AsObjectExtra* extra = AllocExtra();
  if (!extra) return;
  extra->InitDefaults();
  default_extra_ = extra;
}

void EngineContext::ReleaseDefaultExtra() {
  AsObjectExtra* extra = default_extra_;
  if (!extra) return;
  // Cleared before the parts are released, so a second call finds nothing to free.
  default_extra_ = nullptr;
  Allocator* small = SmallObjectAllocator();
  if (extra->registered_name && small) small->Free(extra->registered_name);
  if (extra->interfaces) {
    // The list gives up its contents before its own block goes back, which is to the heap
    // allocator rather than the small-object one.
    extra->interfaces->Clear();
    heap_allocator_.Free(extra->interfaces);
  }
  extra->super_target.Release(small);
  FreeExtra(extra);
}

// Must run before DestroyAllocators, because the default extra and its parts go back to pools that
// still have to exist.
void EngineContext::ShutdownScripting() {
  DestroyLayerServices();
  ShutdownHostInterface();
  if (url_schemes_) heap_allocator_.Free(url_schemes_);
  url_schemes_ = nullptr;
  ReleaseDefaultExtra();
  // The hash-entry and property pools go with the buddy heap's chunks.
  record_pools_ready_ = false;
  if (empty_text_) heap_allocator_.Free(empty_text_);
  empty_text_ = nullptr;
}

void EngineContext::DestroyAllocators() {
  // Has to precede the buddy heap's end, while the pool allocator object itself is destroyed after
  // it.
  if (pool_allocator_) pool_allocator_->FreeSizeTable();
  buddy_.Destroy();
  if (pool_allocator_) {
    pool_allocator_->~PoolAllocator();
    // The block starts kAllocWord bytes before the object, and Free needs the block's start.
    heap_allocator_.Free(reinterpret_cast<char*>(pool_allocator_) - kAllocWord);
    pool_allocator_ = nullptr;
  }
}

AsProperty* EngineContext::AllocProperty() {
  return record_pools_ready_ ? static_cast<AsProperty*>(property_pool_.Alloc()) : nullptr;
}

void EngineContext::FreeProperty(AsProperty* property) {
  if (property) property_pool_.Free(property);
}

AsObjectExtra* EngineContext::AllocExtra() {
  return pool_allocator_ ? static_cast<AsObjectExtra*>(extra_pool_.Alloc()) : nullptr;
}

void EngineContext::FreeExtra(AsObjectExtra* extra) {
  if (extra) extra_pool_.Free(extra);
}

// The size picks the pool: up to sizeof(AsObject) the object pool, above that the function pool. A
// size larger than that pool's element gives null.
void* EngineContext::AllocObjectRecord(size_t size) {
  if (!pool_allocator_) return nullptr;
  BlockPool& pool = size <= sizeof(AsObject) ? pool_allocator_->object_pool()
                                             : pool_allocator_->function_pool();
  if (size > pool.element_size()) return nullptr;
  return pool.Alloc();
}

// Needs the size used for the allocation, since it alone decides which pool the block returns to.
void EngineContext::FreeObjectRecord(void* block, size_t size) {
  if (!block || !pool_allocator_) return;
  BlockPool& pool = size <= sizeof(AsObject) ? pool_allocator_->object_pool()
                                             : pool_allocator_->function_pool();
  pool.Free(block);
}

// The answer changes when the pool allocator comes or goes, so a block must be freed through the
// allocator that gave it.
Allocator* EngineContext::SmallObjectAllocator() {
  return pool_allocator_ ? static_cast<Allocator*>(pool_allocator_) : &heap_allocator_;
}

void* EngineContext::AllocHashEntry() {
  return record_pools_ready_ ? hash_entry_pool_.Alloc() : nullptr;
}

void EngineContext::FreeHashEntry(void* entry) {
  if (entry) hash_entry_pool_.Free(entry);
}

void EngineContext::ReportError(EngineError code) {
  // Without a reporter the error is dropped.
  if (error_reporter_) error_reporter_->ReportError(code);
}
