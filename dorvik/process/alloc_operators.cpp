// Linked whole into every program and test, so that every allocation of the
// process carries an owner word and every delete finds its owner.
#include "dorvik/process/alloc_operators.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/port_functions.h"

namespace {

// Both malloc and DorvikMem hand out blocks aligned to this; with a header of
// two words the object keeps that alignment.
constexpr size_t kBlockAlign = alignof(std::max_align_t);
static_assert(kAllocHeader % kBlockAlign == 0 || kBlockAlign % kAllocHeader == 0, "header keeps alignment");
static_assert(DorvikMem::kAlign >= kBlockAlign, "heap blocks are as aligned as malloc's");

// Bytes to ask of the heap for an object of size bytes and the alignment;
// false on overflow.
bool BlockBytes(size_t size, size_t alignment, size_t* total) {
  size_t extra = kAllocHeader + (alignment > kBlockAlign ? alignment - 1 : 0);
  if (size > SIZE_MAX - extra) return false;
  *total = size + extra;
  return true;
}

// Writes the header into block and returns the object address.
void* Place(void* block, intptr_t tag, size_t alignment) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block) + kAllocHeader;
  uintptr_t object = start;
  if (alignment > kBlockAlign) object = (start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
  intptr_t* header = reinterpret_cast<intptr_t*>(object - kAllocHeader);
  header[0] = tag;
  header[1] = static_cast<intptr_t>(object - start);
  return reinterpret_cast<void*>(object);
}

void* PortNew(size_t size, size_t alignment) {
  size_t total;
  DorvikMem* heap = DorvikMem::Global();
  void* block = nullptr;
  if (AllocFault::HitOperator()) {
    total = size;
    errno = ENOMEM;
  } else if (BlockBytes(size, alignment, &total)) {
    block = heap ? heap->Alloc(total) : malloc(total);
  } else {
    total = SIZE_MAX;
    errno = ENOMEM;
  }
  if (!block) {
    int err = errno;
    DorvikDebug::PrintLevel(kDebugError, "new(%zu) ERROR errno=%d\n", total, err);
    return nullptr;
  }
  return Place(block, heap ? kOwnerGlobalHeap : kOwnerMalloc, alignment);
}

void DeleteAny(void* p) {
  if (!p) return;
  intptr_t owner = BlockOwnerWord(p);
  // Tags first: they are never addresses of an Allocator.
  if (IsPortOwnerTag(owner)) {
    DeleteTaggedBlock(p);
    return;
  }
  reinterpret_cast<Allocator*>(owner)->Free(static_cast<char*>(p) - kAllocWord);
}

}  // namespace

void DeleteTaggedBlock(void* p) {
  if (DorvikMem::MallocTrace()) DorvikDebug::Print("delete(%08lx)\n", reinterpret_cast<unsigned long>(p));
  const intptr_t* header = reinterpret_cast<const intptr_t*>(static_cast<char*>(p) - kAllocHeader);
  intptr_t tag = header[0];
  void* block = static_cast<char*>(p) - kAllocHeader - static_cast<size_t>(header[1]);
  switch (tag) {
    case kOwnerGlobalHeap:
      // After GlobalCleanup the heap's memory is gone: leave the block alone.
      if (DorvikMem* heap = DorvikMem::Global()) heap->Free(block);
      break;
    case kOwnerPrivateHeap:
      if (DorvikMem* heap = DorvikMem::ManagerOf(block, false)) heap->Free(block);
      break;
    case kOwnerMalloc:
      free(block);
      break;
    default:
      break;
  }
}

void* mnew(size_t size, DorvikMem* heap, size_t alignment) {
  size_t total;
  void* block = nullptr;
  if (AllocFault::HitOperator()) {
    total = size;
    errno = ENOMEM;
  } else if (!BlockBytes(size, alignment, &total)) {
    total = SIZE_MAX;
    errno = ENOMEM;
  } else if (!heap) {
    errno = EINVAL;
  } else {
    block = heap->Alloc(total);
  }
  if (!block) {
    int err = errno;
    DorvikDebug::PrintLevel(kDebugError, "mnew(%zu) mgr=%08lx ERROR errno=%d\n", total,
                            reinterpret_cast<unsigned long>(heap), err);
    return nullptr;
  }
  return Place(block, kOwnerPrivateHeap, alignment);
}

void* mnew(size_t size, DorvikMem* heap) { return mnew(size, heap, kBlockAlign); }

// No exceptions in this program: every form yields null on failure, and the
// callers (built with -fcheck-new) test it.
void* operator new(size_t size) { return PortNew(size, kBlockAlign); }
void* operator new[](size_t size) { return PortNew(size, kBlockAlign); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return PortNew(size, kBlockAlign); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return PortNew(size, kBlockAlign); }
void* operator new(size_t size, std::align_val_t alignment) {
  return PortNew(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return PortNew(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return PortNew(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return PortNew(size, static_cast<size_t>(alignment));
}

void operator delete(void* p) noexcept { DeleteAny(p); }
void operator delete[](void* p) noexcept { DeleteAny(p); }
void operator delete(void* p, size_t) noexcept { DeleteAny(p); }
void operator delete[](void* p, size_t) noexcept { DeleteAny(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteAny(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteAny(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteAny(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteAny(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { DeleteAny(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { DeleteAny(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteAny(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteAny(p); }

// Called through the pure slots of abstract classes.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  DorvikDebug::Print("__cxa_pure_virtual() called, exiting!\n");
  DorvikDebug::Print("Called from address 0x%08lx\n", reinterpret_cast<unsigned long>(__builtin_return_address(0)));
  exit(1);
}
