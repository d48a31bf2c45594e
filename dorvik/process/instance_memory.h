// The memory of one player instance: the block the engine lives in, the AS
// heap the engine's scripts draw on, and the instance's private heap (a
// block of the local memory object, managed by a DorvikMem) that holds the
// port's objects and texts of that instance.
#ifndef DORVIK_INSTANCE_MEMORY_H_
#define DORVIK_INSTANCE_MEMORY_H_

#include <cstdint>

#include "player/host/host_records.h"

class ClientSettings;
class DorvikMem;
class MemoryObject;

class InstanceMemory {
 public:
  InstanceMemory() = default;

  // The engine's block, allocated and freed by the instance.
  void SetEngineBlock(void* block, uint32_t size) {
    engine_block_ = block;
    engine_block_size_ = size;
  }
  // The AS heap the engine already took for player while it was made, else
  // a new one.
  void OpenASHeap(ZQ_Object* player, const ClientSettings* settings);
  // The private heap over blocks of a new local memory object; null when it
  // cannot be had.
  DorvikMem* OpenPrivateHeap(ZQ_Object* player, int blocks);
  // Frees what is left on the private heap: the blocks that leaked.
  int FreePrivateHeapBlocks();
  // Deletes the heaps (the engine's block is the instance's to free).
  void Close();

  void* engineBlock() const { return engine_block_; }
  uint32_t engineBlockSize() const { return engine_block_size_; }
  MemoryObject* asHeap() const { return as_heap_; }
  MemoryObject* localHeap() const { return local_heap_; }
  DorvikMem* heap() const { return heap_; }

 private:
  InstanceMemory(const InstanceMemory&) = delete;
  InstanceMemory& operator=(const InstanceMemory&) = delete;

  void* engine_block_ = nullptr;
  uint32_t engine_block_size_ = 0;
  MemoryObject* as_heap_ = nullptr;
  MemoryObject* local_heap_ = nullptr;
  void* heap_block_ = nullptr;
  DorvikMem* heap_ = nullptr;
};

#endif  // DORVIK_INSTANCE_MEMORY_H_
