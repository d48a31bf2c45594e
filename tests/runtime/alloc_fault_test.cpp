// The sweep's failure injection: while armed, the chosen request of the
// engine pool or a record pool fails as exhaustion does (null and the
// pool's failure report), later ones succeed again unless sticky, and the
// count goes on.
#include "player/runtime/alloc_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "player/runtime/arena_allocator.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/buddy_heap.h"
#include "tests/runtime/memory_doubles.h"

namespace {

class AllocFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { block = static_cast<char*>(aligned_alloc(64, kBytes)); }
  void TearDown() override {
    AllocFault::Disarm();
    free(block);
  }
  ArenaHeap* MakePool() {
    ArenaHeap* pool = ArenaHeap::Create(block, kBytes);
    ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
    return pool;
  }
  static constexpr size_t kBytes = 400000;
  char* block = nullptr;
  GrowthHost host;
};

TEST_F(AllocFaultTest, TheChosenRequestFailsAndReportsOnce) {
  struct Case {
    int64_t fail_at;
    bool sticky;
    const char* expected;  // of six requests: + served, - failed
  };
  const Case cases[] = {{0, false, "++++++"}, {1, false, "-+++++"}, {4, false, "+++-++"},
                        {4, true, "+++---"},  {9, false, "++++++"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    host.failures = 0;
    AllocFault::Arm(c.fail_at, c.sticky);
    ArenaHeap* pool = MakePool();
    std::string seen;
    for (int i = 0; i < 6; ++i) {
      void* p = i % 3 == 2 ? pool->AllocArray(4, 10) : pool->Alloc(48);
      seen += p ? '+' : '-';
      if (p) pool->Free(p);
    }
    EXPECT_EQ(seen, c.expected);
    const int failed = static_cast<int>(std::count(seen.begin(), seen.end(), '-'));
    EXPECT_EQ(host.failures, failed) << "each failure reported as exhaustion";
    EXPECT_EQ(AllocFault::requests(), 6);
    EXPECT_EQ(AllocFault::failures(), failed);
    AllocFault::Disarm();
  }
  // Disarmed, nothing is counted and nothing fails.
  ArenaHeap* pool = MakePool();
  void* p = pool->Alloc(48);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(AllocFault::requests(), 6);
}

TEST_F(AllocFaultTest, ARecordPoolFailsThroughTheEnginePoolsReport) {
  AllocFault::Arm(0, false);
  ArenaHeap* pool = MakePool();
  ArenaAllocator parent(pool);
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  BlockPool records(&heap, 24, 1024, true);
  const int64_t before = AllocFault::requests();
  void* first = records.Alloc();
  ASSERT_NE(first, nullptr);
  const int64_t per_record = AllocFault::requests() - before;
  EXPECT_GE(per_record, 1);
  // Armed anew (the count starts again), with the pool's report noted.
  AllocFault::Arm(1, false);
  ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
  EXPECT_EQ(records.Alloc(), nullptr) << "a bump from a block with room still fails";
  EXPECT_EQ(host.failures, 1);
  void* again = records.Alloc();
  EXPECT_NE(again, nullptr);
  records.Free(first);
  records.Free(again);
  AllocFault::Disarm();
  heap.Destroy();
}

}  // namespace

namespace {

// Armed with the operators, new and the port's malloc family fail too, but
// only on the thread that armed it: a test's server thread goes on.
TEST(AllocFaultOperators, NewFailsOnTheArmingThreadOnly) {
  // The other thread is made first (making it allocates) and waits.
  std::promise<void> go;
  std::future<void> started = go.get_future();
  std::promise<char*> made;
  std::future<char*> result = made.get_future();
  std::thread other([&started, &made] {
    started.wait();
    made.set_value(new (std::nothrow) char[16]);
  });
  AllocFault::Arm(2, false, true);
  char* first = new (std::nothrow) char[16];
  char* second = new (std::nothrow) char[16];
  go.set_value();
  char* elsewhere = result.get();
  char* third = new (std::nothrow) char[16];
  EXPECT_EQ(AllocFault::requests(), 3) << "the other thread's request is not counted";
  EXPECT_EQ(AllocFault::failures(), 1);
  AllocFault::Disarm();
  other.join();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(elsewhere, nullptr);
  EXPECT_NE(third, nullptr);
  delete[] first;
  delete[] elsewhere;
  delete[] third;
  // Armed without them, the operators are not counted.
  AllocFault::Arm(1, false);
  char* plain = new (std::nothrow) char[16];
  EXPECT_NE(plain, nullptr);
  EXPECT_EQ(AllocFault::requests(), 0);
  AllocFault::Disarm();
  delete[] plain;
}

}  // namespace
