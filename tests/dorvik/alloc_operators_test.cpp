/*
 * Checks the replaced operators new and delete, which put a two-word header before each object: an
 * owner word and an element count. Delete has only the pointer, so it uses the owner word to send
 * the block to malloc, the global heap, a private heap or an engine allocator. The tests allocate
 * by each route, read the header, delete, and then look at the heap entry, a recording allocator
 * or the captured log. The global heap and the chain of private heaps are shared state, so tests
 * that set them up also take them down. The last two tests cover the handler for pure virtual
 * calls.
 */
#include "dorvik/process/alloc_operators.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dorvik/process/dorvik_mem.h"
#include "player/runtime/allocator.h"
#include "tests/dorvik/log_capture.h"

// Provided by the C++ runtime interface and absent from standard headers, so it is declared here
// for a direct call.
extern "C" void __cxa_pure_virtual();

// Outside the anonymous namespace: for a local class hierarchy the compiler
// knows every override and would call the only one instead of the pure slot.
struct PureSlotBase {
  // While this constructor runs, the object still has the base's virtual table, so Run leads to
  // the pure slot even when a PureSlotDerived is being built.
  PureSlotBase() { Start(); }
  virtual ~PureSlotBase() {}
  // Reaches the pure slot while constructing; the compiler must not know
  // the dynamic type, or it would drop the call as undefined.
  void Start() { Opaque(this)->Run(); }
  virtual void Run() = 0;
};
struct PureSlotDerived : PureSlotBase {
  // Makes the type complete enough to create; the call from the base constructor comes too early
  // to reach it.
  void Run() override {}
};


namespace {

// The element count is the word right before the object. Opaque hides the pointer's origin, so
// that the compiler cannot reason about a read in front of an object whose bounds it knows.
intptr_t CountWord(const void* object) {
  return *reinterpret_cast<const intptr_t*>(static_cast<const char*>(Opaque(object)) - kAllocWord);
}
intptr_t OwnerWord(const void* object) { return BlockOwnerWord(Opaque(object)); }

// Follows the Alloc contract: the owner word sits right before the address
// Alloc returns.
class RecordingAllocator : public Allocator {
 public:
  void* Alloc(size_t n) override {
    char* raw = static_cast<char*>(malloc(n + kAllocWord));
    if (!raw) return nullptr;
    *reinterpret_cast<Allocator**>(raw) = this;
    // The address handed out lies one word inside the malloc block, and Free has to step back by
    // the same word to reach its start.
    last_alloc = raw + kAllocWord;
    return last_alloc;
  }
  void Free(void* p) override {
    ++frees;
    last_free = p;
    free(static_cast<char*>(p) - kAllocWord);
  }
  int frees = 0;
  void* last_alloc = nullptr;
  void* last_free = nullptr;
};

// An alignment of 64 is above what plain new guarantees, so new and delete expressions for this
// type pick the forms taking std::align_val_t.
struct alignas(64) Wide {
  char bytes[100];
};

struct Counted {
  static int live;
  Counted() { ++live; }
  ~Counted() { --live; }
  void* self = this;
};
int Counted::live = 0;

class Operators : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    // Backing store for the private heaps. Those are locals of the test bodies, so they are gone
    // before TearDown frees it.
    memory_ = malloc(kHeap);
    ASSERT_NE(memory_, nullptr);
    // Reading the log also empties it. A call with the result dropped lets the following check see
    // only what comes after.
    Log();
  }
  void TearDown() override {
    // The trace setting is global and would otherwise carry over when a test stops early.
    DorvikMem::SetMallocTrace(false);
    free(memory_);
    LogCapture::TearDown();
  }
  static constexpr size_t kHeap = 64 * 1024;
  void* memory_ = nullptr;
};

TEST_F(Operators, HeaderIsTwoPointerWordsBeforeTheObject) {
  EXPECT_EQ(kAllocHeader, 2 * sizeof(void*));
  struct Case {
    const char* name;
    void* (*make)(size_t);
    void (*drop)(void*);
  };
  const Case cases[] = {
      {"new", [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); }},
      {"new[]", [](size_t n) { return ::operator new[](n); }, [](void* p) { ::operator delete[](p); }},
      {"nothrow", [](size_t n) { return ::operator new(n, std::nothrow); },
       [](void* p) { ::operator delete(p, std::nothrow); }},
      {"sized delete", [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p, size_t{24}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = c.make(24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OwnerWord(p), kOwnerMalloc);
    // Zero for the array form as well: the operator is told a byte size, not a number of elements.
    EXPECT_EQ(CountWord(p), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    // Fills the object to its last byte, so the delete that follows also shows that the header
    // lies outside it.
    memset(p, 0xAB, 24);
    c.drop(p);
  }
}

TEST_F(Operators, NewOfZeroGivesDistinctBlocks) {
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(OwnerWord(a), kOwnerMalloc);
  ::operator delete(a);
  ::operator delete(b);
}

TEST_F(Operators, DeleteOfNullDoesNothing) {
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
  ::operator delete(nullptr, size_t{8});
  ::operator delete(nullptr, std::align_val_t{64});
  ::operator delete[](nullptr, size_t{8}, std::align_val_t{64});
  // A delete expression on null skips the destructor as well, so the live count is untouched.
  Counted* none = nullptr;
  delete none;
  EXPECT_EQ(Log(), "");
}

TEST_F(Operators, EngineBlockGoesBackToItsAllocator) {
  RecordingAllocator engine;
  void* one = AllocatorNew(sizeof(Counted), &engine, 1);
  ASSERT_NE(one, nullptr);
  // Differs from the object's address, since the header lies between them. The allocator must get
  // back exactly what it returned.
  void* returned = engine.last_alloc;
  EXPECT_EQ(OwnerWord(one), reinterpret_cast<intptr_t>(&engine));
  // AllocatorNew gives raw storage, so the constructor has to be run on it by hand.
  Counted* obj = new (one) Counted;
  delete obj;  // port code deleting an engine object
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(engine.frees, 1);
  EXPECT_EQ(engine.last_free, returned);

  void* array = AllocatorNewArray(4 * sizeof(int), &engine, 4);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(CountWord(array), 4);
  returned = engine.last_alloc;
  ::operator delete[](array, 4 * sizeof(int));
  EXPECT_EQ(engine.frees, 2);
  EXPECT_EQ(engine.last_free, returned);
}

TEST_F(Operators, GlobalHeapServesNewWhileItExists) {
  // Deleted while the global heap exists. Its owner word still says malloc, and that decides the
  // route, not the heap's presence.
  void* early = ::operator new(40);  // made before the heap: a malloc block
  DorvikMem::GlobalInit(kHeap, 0);
  DorvikMem* heap = DorvikMem::Global();
  void* p = ::operator new(40);
  // Results go into locals and are checked after GlobalCleanup, because a check may itself
  // allocate and would then draw from the heap being tested.
  intptr_t tag = p ? OwnerWord(p) : 0;
  bool inside = heap && p && heap->Manages(p);
  // The heap's block starts at the header, so the lookup steps back by it. With 8-byte pointers
  // the entry shows 40 + 16 = 56 bytes in use.
  const DorvikMem::Entry* entry = heap && p ? heap->EntryOf(static_cast<char*>(p) - kAllocHeader) : nullptr;
  size_t used = entry ? entry->used : 0;
  ::operator delete(p);
  size_t used_after = entry ? entry->used : 0;
  ::operator delete(early);  // goes to free(), not into the heap
  DorvikMem::GlobalCleanup();

  EXPECT_EQ(tag, kOwnerGlobalHeap);
  EXPECT_TRUE(inside);
  EXPECT_EQ(used, 40 + kAllocHeader);
  EXPECT_EQ(used_after, DorvikMem::kFree);
  void* later = ::operator new(1);  // heap gone: malloc again
  EXPECT_EQ(OwnerWord(later), kOwnerMalloc);
  ::operator delete(later);
}

TEST_F(Operators, FailedNewLogsTheBlockSizeAndErrno) {
  DorvikMem::GlobalInit(kHeap, 0);
  DorvikMem* heap = DorvikMem::Global();
  // A stack buffer, because a std::string held here could need memory from the heap that is being
  // filled.
  char log[512] = "";
  void* fill = heap ? heap->Alloc(DorvikMem::FreshCapacity(kHeap) - 256) : nullptr;
  // One large block leaves a small rest, which blocks of 8 use up. Freeing the large one later
  // restores room in a single step.
  while (heap && heap->Alloc(8)) {
  }
  // Nothing may allocate from here until the heap has room again.
  errno = 0;
  void* failed = ::operator new(100);
  // Saved at once, before another call can change it.
  int err = errno;
  void* failed_nothrow = ::operator new[](100, std::nothrow);
  // Has to come before the log is read, as the returned string may need memory.
  if (heap) heap->Free(fill);
  snprintf(log, sizeof log, "%s", Log().c_str());
  DorvikMem::GlobalCleanup();
  Log();

  EXPECT_NE(fill, nullptr);
  // Even the plain form returns null on failure instead of throwing, so callers have to test the
  // result.
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(failed_nothrow, nullptr);
  EXPECT_EQ(err, ENOMEM);
  std::string want = "new(" + std::to_string(100 + kAllocHeader) + ") ERROR errno=12\n";
  EXPECT_NE(strstr(log, (want + want).c_str()), nullptr) << log;
  EXPECT_STREQ(DorvikDebug::NextError(), want.c_str());
}

TEST_F(Operators, OverflowingRequestFailsWithoutAllocating) {
  // Adding a 16-byte header would wrap round to 11 and a tiny block would be handed out. Volatile
  // keeps the compiler from seeing the constant size.
  volatile size_t huge = SIZE_MAX - 4;
  EXPECT_EQ(::operator new(huge), nullptr);
  EXPECT_EQ(::operator new(huge, std::align_val_t{128}), nullptr);
  // The log shows the size capped at SIZE_MAX, not the wrapped sum.
  std::string max = std::to_string(SIZE_MAX);
  EXPECT_EQ(Log(), "new(" + max + ") ERROR errno=12\nnew(" + max + ") ERROR errno=12\n");
}

TEST_F(Operators, OverAlignedObjectsKeepTheirHeader) {
  Wide* w = new Wide;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
  EXPECT_EQ(OwnerWord(w), kOwnerMalloc);
  memset(w->bytes, 1, sizeof w->bytes);
  delete w;
  Wide* arr = new Wide[3];
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arr) % 64, 0u);
  delete[] arr;
  // Deleted through the plain form, an aligned block still finds its start.
  void* raw = ::operator new(10, std::align_val_t{256});
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % 256, 0u);
  ::operator delete(raw);
}

TEST_F(Operators, PrivateHeapObjects) {
  DorvikMem heap(kHeap, memory_);
  // The owner word says only that some private heap owns the block. Delete finds which one by
  // searching the chain of linked heaps, so the heap must be linked first.
  heap.LinkPrivate();
  Log();
  Counted* c = new (&heap) Counted;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(OwnerWord(c), kOwnerPrivateHeap);
  EXPECT_EQ(CountWord(c), 0);
  EXPECT_TRUE(heap.Manages(c));
  void* block = Opaque(reinterpret_cast<char*>(c) - kAllocHeader);
  EXPECT_EQ(heap.EntryOf(block)->used, sizeof(Counted) + kAllocHeader);
  delete c;
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(heap.EntryOf(Opaque(block))->used, DorvikMem::kFree);

  void* aligned = mnew(30, &heap, 128);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
  ::operator delete(aligned, std::align_val_t{128});
  int used = 0;
  heap.ForEachEntry([&](const DorvikMem::Entry& e, void*) {
    // Counts entries still in use; returning true continues the walk. Zero at the end shows that
    // the aligned block was released as well.
    used += e.used != DorvikMem::kFree;
    return true;
  });
  EXPECT_EQ(used, 0);

  // A -9 block whose heap has left the chain cannot be found: not freed.
  Counted* orphan = new (&heap) Counted;
  ASSERT_NE(orphan, nullptr);
  // Kept as an integer, so that later lines need not use a pointer to a deleted object.
  const uintptr_t orphan_block = reinterpret_cast<uintptr_t>(orphan) - kAllocHeader;
  const std::string orphan_text = Hex(reinterpret_cast<void*>(orphan_block));
  heap.UnlinkPrivate();
  Log();
  // Delete split into its two steps: the destructor runs, and then only the release fails to find
  // its heap.
  orphan->~Counted();
  ::operator delete(orphan);
  EXPECT_EQ(Log(), "DorvikMem::ManagerOf(" + orphan_text + ") - could not find manager\n");
  EXPECT_NE(heap.EntryOf(reinterpret_cast<void*>(orphan_block))->used, DorvikMem::kFree);
  heap.FreeAll(0);
}

TEST_F(Operators, MnewFailureIsLoggedAndNull) {
  DorvikMem heap(kHeap, memory_);
  Log();
  // Asks for the heap's whole size, which cannot fit once the header and the heap's own
  // bookkeeping are added.
  void* big = mnew(kHeap, &heap);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(Log(), "mnew(" + std::to_string(kHeap + kAllocHeader) + ") mgr=" + Hex(&heap) + " ERROR errno=12\n");
  EXPECT_EQ(mnew(8, nullptr), nullptr);
  EXPECT_NE(Log().find("mnew(" + std::to_string(8 + kAllocHeader) + ") mgr=00000000 ERROR"), std::string::npos);
}

TEST_F(Operators, MallocTraceLogsEveryTaggedDelete) {
  void* p = ::operator new(8);
  // Formatted before the delete, while the pointer is still valid to read.
  const std::string text = Hex(p);
  DorvikMem::SetMallocTrace(true);
  ::operator delete(p);
  DorvikMem::SetMallocTrace(false);
  // Searched for, not compared whole, since any other delete during the trace may add its own
  // line.
  EXPECT_NE(Log().find("delete(" + text + ")\n"), std::string::npos);
}

TEST(PureVirtualDeathTest, HandlerLogsAndExitsWithOne) {
  // The statement runs in a child process, so its exit does not end the test program, and the
  // pattern is matched against the child's stderr.
  EXPECT_EXIT(
      {
        DorvikDebug::ResetForTest();
        DorvikDebug::SetDisplayMask(kDebugInfo);
        DorvikDebug::SetTimestampPrefix(false);
        __cxa_pure_virtual();
      },
      testing::ExitedWithCode(1), "__cxa_pure_virtual\\(\\) called, exiting!\nCalled from address 0x[0-9a-f]+\n");
}

TEST(PureVirtualDeathTest, CallOfAPureSlotLogsAndExitsWithOne) {
  // Unlike the direct call above, this goes through the virtual table and shows that the slot
  // really leads to the handler.
  EXPECT_EXIT(
      {
        DorvikDebug::ResetForTest();
        DorvikDebug::SetDisplayMask(kDebugInfo);
        DorvikDebug::SetTimestampPrefix(false);
        PureSlotDerived c;
      },
      testing::ExitedWithCode(1), "__cxa_pure_virtual\\(\\) called, exiting!\nCalled from address 0x[0-9a-f]+\n");
}

}  // namespace
