// SharedMemoryObject: the block LocalConnection passes its messages in. It
// is a System V shared-memory segment whose key comes from the program's pid
// file, so every player of every process of this program attaches the same
// one. One object per block size in use, in a process-wide list, newest
// first; each counts the players holding its block.
#ifndef DORVIK_SHARED_MEMORY_OBJECT_H_
#define DORVIK_SHARED_MEMORY_OBJECT_H_

#include <sys/types.h>

#include <cstddef>

class SharedMemoryObject {
 public:
  // The block of that size (the same address for every caller while it is
  // held), one more reference on it; null when no segment could be had.
  static void* GetSharedMemoryObject(size_t size);
  // One reference less on the block at that address; the last one detaches
  // and removes the segment.
  static void FreeSharedMemory(void* address);
  // Every object and its block; at shutdown.
  static void GlobalCleanup();

  // For tests: the object list and what an object holds.
  static SharedMemoryObject* Head();
  SharedMemoryObject* next() const { return m_next; }
  key_t key() const { return m_key; }
  int references() const { return m_references; }
  size_t size() const { return m_size; }
  void* address() const { return m_address; }
  int id() const { return m_id; }

 private:
  explicit SharedMemoryObject(size_t size);
  ~SharedMemoryObject();
  SharedMemoryObject(const SharedMemoryObject&) = delete;
  SharedMemoryObject& operator=(const SharedMemoryObject&) = delete;

  // Creates or finds the segment and attaches it: true on success.
  bool AllocateBlock(size_t size);
  // Detaches and removes the segment; the count goes to 0.
  void FreeBlock();

  SharedMemoryObject* m_next;
  key_t m_key;
  int m_serial;
  int m_references;
  size_t m_size;
  void* m_address;
  int m_id;
};

#endif  // DORVIK_SHARED_MEMORY_OBJECT_H_
