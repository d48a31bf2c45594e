// The heaps of one player instance: made when the engine's player exists,
// deleted after the instance's objects went.
#include "dorvik/process/instance_memory.h"

#include <cstddef>

#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/memory_object.h"

void InstanceMemory::OpenASHeap(ZQ_Object* player, const ClientSettings* settings) {
  for (MemoryObject* m = MemoryObject::ASHeaps(); m; m = m->next()) {
    // New heaps are put at the head of the list, so the first match is the player's newest.
    if (m->player() == player) {
      as_heap_ = m;
      break;
    }
  }
  if (!as_heap_) as_heap_ = new MemoryObject(player, settings);
}

DorvikMem* InstanceMemory::OpenPrivateHeap(ZQ_Object* player, int blocks) {
  local_heap_ = new MemoryObject(player, blocks);
  // The object's limit is the same number of blocks, so this one run uses it up: 64 blocks give a
  // 2 MB heap.
  heap_block_ = local_heap_ ? local_heap_->Alloc(blocks) : nullptr;
  if (heap_block_) {
    heap_ = new DorvikMem(static_cast<size_t>(blocks) * MemoryObject::kBlockSize, heap_block_);
    if (heap_) heap_->LinkPrivate();
  }
  return heap_;
}

int InstanceMemory::FreePrivateHeapBlocks() {
  heap_->UnlinkPrivate();
  return heap_->FreeAll(1);
}

void InstanceMemory::Close() {
  // Only marks the run as free; its chunk stays mapped until local_heap_ is deleted. So heap_ must
  // go before local_heap_, and the latter's destructor then finds no block in use.
  local_heap_->Free(heap_block_);
  delete heap_;
  heap_ = nullptr;
  delete local_heap_;
  local_heap_ = nullptr;
  delete as_heap_;
  as_heap_ = nullptr;
}
