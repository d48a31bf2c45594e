// LocalConnection's shared-memory blocks: real System V segments keyed by
// the pid file under a private device root, one per size, counted by the
// players that hold them; the tests remove what they made.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dorvik/files/shared_memory_object.h"
#include "dorvik/system_interface/si_object.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

ZQ_Object* Player(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }


class SharedMemory : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
  }
  void TearDown() override {
    SharedMemoryObject::GlobalCleanup();
    LogCapture::TearDown();
  }
  bool WritePidFile() { return root_.WriteFile("/var/run/dorvikvorlaplayer.pid", "123\n"); }
  // Whether the segment of the pid file's key is still there.
  bool SegmentExists() {
    const key_t key = ftok(root_.Path("/var/run/dorvikvorlaplayer.pid").c_str(), 1);
    return key != -1 && shmget(key, 0, 0) != -1;
  }
  TempDeviceRoot root_;
};

TEST_F(SharedMemory, TwoPlayersShareOneBlockUntilBothFreeIt) {
  ASSERT_TRUE(WritePidFile());
  void* first = SI_Object::SI_GetSharedMemory(Player(0x100), 4096);
  ASSERT_NE(nullptr, first);
  void* second = SI_Object::SI_GetSharedMemory(Player(0x200), 4096);
  EXPECT_EQ(first, second);
  SharedMemoryObject* o = SharedMemoryObject::Head();
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(2, o->references());
  EXPECT_EQ(nullptr, o->next());
  memcpy(first, "message", 8);

  // Another attachment of the segment sees the same bytes.
  void* other = shmat(o->id(), nullptr, SHM_RDONLY);
  ASSERT_NE(reinterpret_cast<void*>(-1), other);
  EXPECT_STREQ("message", static_cast<const char*>(other));
  shmdt(other);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(o->id(), IPC_STAT, &ds));
  EXPECT_EQ(0600u, ds.shm_perm.mode & 0777u) << "the program's user alone";

  SI_Object::SI_FreeSharedMemory(Player(0x100), first);
  EXPECT_EQ(1, o->references());
  EXPECT_TRUE(SegmentExists());
  SI_Object::SI_FreeSharedMemory(Player(0x200), second);
  EXPECT_EQ(0, o->references());
  EXPECT_EQ(nullptr, o->address());
  EXPECT_FALSE(SegmentExists());

  // Asked again, the block is made afresh rather than handing out the old
  // address.
  void* again = SI_Object::SI_GetSharedMemory(Player(0x100), 4096);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1, o->references());
  EXPECT_TRUE(SegmentExists());
}

TEST_F(SharedMemory, ObjectsAreMatchedBySizeNewestFirst) {
  ASSERT_TRUE(WritePidFile());
  void* small = SI_Object::SI_GetSharedMemory(Player(1), 1024);
  ASSERT_NE(nullptr, small);
  SharedMemoryObject* first = SharedMemoryObject::Head();
  // The key is taken: a second size of the same key is refused by the
  // system, and its object stays without a block.
  Log();
  EXPECT_EQ(nullptr, SI_Object::SI_GetSharedMemory(Player(1), 64 * 1024));
  EXPECT_TRUE(Contains(Log(), "failed to allocate block from existing object"));
  ASSERT_NE(first, SharedMemoryObject::Head());
  EXPECT_EQ(first, SharedMemoryObject::Head()->next());
  EXPECT_EQ(small, SI_Object::SI_GetSharedMemory(Player(2), 1024));
  EXPECT_EQ(2, first->references());
}

TEST_F(SharedMemory, AnUnknownAddressChangesNothing) {
  ASSERT_TRUE(WritePidFile());
  void* block = SI_Object::SI_GetSharedMemory(Player(1), 512);
  ASSERT_NE(nullptr, block);
  Log();
  int local = 0;
  SI_Object::SI_FreeSharedMemory(Player(1), &local);
  SI_Object::SI_FreeSharedMemory(Player(1), nullptr);
  char line[96];
  snprintf(line, sizeof line, "SharedMemoryObject::FreeSharedMemory(%lx) - could not find ptr\n",
           reinterpret_cast<unsigned long>(&local));
  EXPECT_EQ(std::string(line) + "SharedMemoryObject::FreeSharedMemory(0) - could not find ptr\n",
            Log());
  EXPECT_EQ(1, SharedMemoryObject::Head()->references());
  EXPECT_TRUE(SegmentExists());
}

TEST_F(SharedMemory, WithoutThePidFileThereIsNoBlock) {
  Log();
  EXPECT_EQ(nullptr, SI_Object::SI_GetSharedMemory(Player(1), 4096));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "SharedMemoryObject::SharedMemoryObject(1) failed to get file token - errno=2"))
      << log;
  EXPECT_TRUE(Contains(log, "SharedMemoryObject::AllocateBlock(4096) - cannot allocate, fkey=-1\n"))
      << log;
  EXPECT_TRUE(Contains(log, "SharedMemoryObject::GetSharedMemoryObject(4096) failed to allocate "
                            "block from existing object\n"))
      << log;
}

// shmget hands out id 0 for the first segment of a machine (of an IPC
// namespace): that segment is freed like any other. Runs in a child with
// namespaces of its own where the machine allows them.
TEST_F(SharedMemory, TheFirstSegmentOfTheMachineIsFreedToo) {
  ASSERT_TRUE(WritePidFile());
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    if (unshare(CLONE_NEWIPC) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0) _exit(77);
    void* block = SI_Object::SI_GetSharedMemory(Player(1), 4096);
    SharedMemoryObject* o = SharedMemoryObject::Head();
    if (!block || !o) _exit(1);
    if (o->id() != 0) _exit(2);
    SI_Object::SI_FreeSharedMemory(Player(1), block);
    _exit(SegmentExists() ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no IPC namespace of its own here";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: no block, 2: not the first segment, 3: left behind";
}

TEST_F(SharedMemory, CleanupRemovesEverySegment) {
  ASSERT_TRUE(WritePidFile());
  ASSERT_NE(nullptr, SI_Object::SI_GetSharedMemory(Player(1), 2048));
  ASSERT_TRUE(SegmentExists());
  SharedMemoryObject::GlobalCleanup();
  EXPECT_EQ(nullptr, SharedMemoryObject::Head());
  EXPECT_FALSE(SegmentExists());
}

}  // namespace
