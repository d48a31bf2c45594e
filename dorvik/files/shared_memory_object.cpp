// The shared-memory blocks of LocalConnection.
#include "dorvik/files/shared_memory_object.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/single_instance.h"

namespace {

// Nothing here locks the list or the counts, so calls that use them must not overlap.
SharedMemoryObject* g_shared_head = nullptr;

// The segment belongs to this program's user; other users' processes have
// no business reading the players' messages.
constexpr int kSegmentMode = 0600;
// ftok mixes the low eight bits of this with the pid file's identity; they must not all be zero.
constexpr int kProject = 1;
// shmget hands out 0 as well (the first segment of a machine), so "none" is -1.
constexpr int kNoSegment = -1;

}  // namespace

SharedMemoryObject* SharedMemoryObject::Head() { return g_shared_head; }

// Only the key is worked out here; the segment waits for AllocateBlock, which refuses to run while
// the key is -1.
SharedMemoryObject::SharedMemoryObject(size_t size)
    : m_next(nullptr),
      m_key(-1),
      m_serial(kProject),
      m_references(0),
      m_size(size),
      m_address(nullptr),
      m_id(kNoSegment) {
  DevicePathBuffer path;
  const char* pid_file = DevicePath(kPidFilePath, path.text, sizeof path.text);
  // ftok looks the file up, so the pid file must already exist when the object is made.
  m_key = pid_file ? ftok(pid_file, m_serial) : static_cast<key_t>(-1);
  if (m_key == -1) {
    const int e = errno;
    DorvikDebug::Print("SharedMemoryObject::%s(%u) failed to get file token - errno=%d (%s)\n",
                       "SharedMemoryObject", static_cast<unsigned>(m_serial), e, strerror(e));
  }
}

SharedMemoryObject::~SharedMemoryObject() {
  // The objects behind this one go first, without recursion down the list.
  while (SharedMemoryObject* behind = m_next) {
    m_next = behind->m_next;
    // Cut loose before the delete, or the destructor of that object would go on to delete the rest
    // of the list itself. With A, B, C, deleting A frees B, then C, then A's own block.
    behind->m_next = nullptr;
    delete behind;
  }
  FreeBlock();
}

// Finds the object by exact size or puts a new one at the head. Each successful call must be
// paired with one FreeSharedMemory of the returned address.
void* SharedMemoryObject::GetSharedMemoryObject(size_t size) {
  for (SharedMemoryObject* o = g_shared_head; o; o = o->m_next) {
    if (o->m_size != size) continue;
    // A block freed by its last holder, or never had, is made again: its
    // old address is no longer attached.
    if (!o->m_address && !o->AllocateBlock(size)) {
      DorvikDebug::Print(
          "SharedMemoryObject::%s(%lu) failed to allocate block from existing object\n",
          "GetSharedMemoryObject", static_cast<unsigned long>(size));
    }
    ++o->m_references;
    return o->m_address;
  }
  auto* o = new (std::nothrow) SharedMemoryObject(size);
  if (!o) return nullptr;
  // Linked in before the allocation is tried, so an object whose allocation fails stays listed and
  // the next call for its size tries again.
  o->m_next = g_shared_head;
  g_shared_head = o;
  if (!o->AllocateBlock(size)) {
    DorvikDebug::Print("SharedMemoryObject::%s(%lu) failed to allocate block from existing object\n",
                       "GetSharedMemoryObject", static_cast<unsigned long>(size));
  }
  ++o->m_references;
  return o->m_address;
}

bool SharedMemoryObject::AllocateBlock(size_t size) {
  if (m_key == -1) {
    DorvikDebug::PrintLevel(kDebugError, "SharedMemoryObject::%s(%lu) - cannot allocate, fkey=-1\n",
                            "AllocateBlock", static_cast<unsigned long>(size));
    return false;
  }
  // Any block still attached is let go first, so its address and id are not overwritten and lost.
  FreeBlock();
  // Without IPC_EXCL an existing segment with this key is joined rather than refused, which is how
  // separate processes come to share one.
  const int id = shmget(m_key, size, IPC_CREAT | kSegmentMode);
  if (id == -1) {
    const int e = errno;
    DorvikDebug::PrintLevel(kDebugError,
                            "SharedMemoryObject::%s(%lu) shmget(%d,%lu,IPC_CREAT) failed, errno=%d (%s)\n",
                            "AllocateBlock", static_cast<unsigned long>(size), static_cast<int>(m_key),
                            static_cast<unsigned long>(size), e, strerror(e));
    return false;
  }
  m_id = id;
  void* address = shmat(id, nullptr, 0);
  // shmat reports failure as -1, not as null.
  if (address == reinterpret_cast<void*>(-1)) {
    const int e = errno;
    DorvikDebug::PrintLevel(kDebugError, "SharedMemoryObject::%s(%lu) shmat(%d,NULL,0) failed, errno=%d (%s)\n",
                            "AllocateBlock", static_cast<unsigned long>(size), id, e, strerror(e));
    shmctl(id, IPC_RMID, nullptr);
    // Address and id are set together or not at all; FreeBlock relies on that pairing.
    m_id = kNoSegment;
    return false;
  }
  m_address = address;
  // Starts from 0 because GetSharedMemoryObject adds the caller's own reference right after.
  m_references = 0;
  return true;
}

// With two holders the first call takes the count from 2 to 1 and keeps the block; the second
// reaches 0 and frees it. The object itself stays in the list for reuse. A null address matches
// nothing and is only logged.
void SharedMemoryObject::FreeSharedMemory(void* address) {
  for (SharedMemoryObject* o = g_shared_head; address && o; o = o->m_next) {
    if (o->m_address != address) continue;
    if (o->m_references > 0) --o->m_references;
    if (o->m_references == 0) o->FreeBlock();
    return;
  }
  DorvikDebug::Print("SharedMemoryObject::%s(%lx) - could not find ptr\n", "FreeSharedMemory",
                     reinterpret_cast<unsigned long>(address));
}

void SharedMemoryObject::FreeBlock() {
  if (m_references) {
    DorvikDebug::PrintLevel(kDebugWarning, "SharedMemoryObject::%s() freeing block with ref count = %d\n",
                            "FreeBlock", m_references);
  }
  m_references = 0;
  if (m_address && m_id != kNoSegment) {
    shmdt(m_address);
    // IPC_RMID marks the segment for removal; the kernel destroys it once the last process has
    // detached, so others still attached keep their memory.
    shmctl(m_id, IPC_RMID, nullptr);
    m_address = nullptr;
    m_id = kNoSegment;
  } else {
    DorvikDebug::PrintLevel(kDebugWarning, "SharedMemoryObject::%s() FreeBlock called with nothing allocated\n",
                            "FreeBlock");
  }
}

void SharedMemoryObject::GlobalCleanup() {
  SharedMemoryObject* head = g_shared_head;
  // The list is emptied before the delete, so the head never points at an object being destroyed.
  // Addresses handed out earlier are invalid afterwards, whatever their counts were.
  g_shared_head = nullptr;
  delete head;
}
