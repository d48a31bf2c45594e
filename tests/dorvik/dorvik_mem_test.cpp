/*
 * Drives a heap allocator that works inside one block of memory handed to it, and the process-wide
 * tracked functions that use a global heap or fall back to the C library. The fixture builds a 64
 * KB heap over malloc'd memory; tests then allocate, free and resize, and check the entry headers
 * through EntryOf. Messages are checked through Log(), which returns what was logged since its
 * last call, so a bare Log() discards setup noise. The chain of private heaps, the global heap and
 * the malloc trace switch are process-wide state, so a test has to put them back before the next
 * one runs.
 */
#include "dorvik/process/dorvik_mem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/dorvik/log_capture.h"

namespace {

constexpr size_t kHeap = 64 * 1024;
constexpr size_t kHdr = DorvikMem::kEntryHeader;
// The capacity an entry keeps once the rest of it is split off. With an alignment of 8 or 16,
// Up(10) is 16.
size_t Up(size_t n) { return DorvikMem::RoundUp(n); }

// The log without the "delete(...)" lines that malloc tracing adds for every
// operator delete of the process.
std::string WithoutDeletes(const std::string& log) {
  std::string out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    // Moves end past the newline so that a kept line keeps it; a last line without one runs to the
    // end of the log. For "delete(1)\nab\n" the newline is at 9, end becomes 10 and the line is
    // dropped, then "ab\n" is appended from 10.
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(pos, 7, "delete(") != 0) out.append(log, pos, end - pos);
    pos = end;
  }
  return out;
}

// Owns both the raw block and the heap built inside it. The heap never outlives the block, and the
// block is a C-library allocation of its own, independent of any global heap.
class Heap : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    memory_ = malloc(kHeap);
    ASSERT_NE(memory_, nullptr);
    heap_ = new DorvikMem(kHeap, memory_);
    ASSERT_NE(heap_, nullptr);
    // Discards the constructor's message, so that a test comparing the whole log starts from an
    // empty one.
    Log();
  }
  void TearDown() override {
    // The heap goes first: its destructor still reads the entries, which lie inside memory_, to
    // report blocks in use.
    delete heap_;
    free(memory_);
    // The switch is process-wide, and a fatal assertion leaves a test before its own call that
    // turns tracing off.
    DorvikMem::SetMallocTrace(false);
    LogCapture::TearDown();
  }
  // Gives 0 when p is not the data address of an entry, so tests that care whether the entry
  // exists ask EntryOf directly.
  size_t CapacityOf(const void* p) const {
    const DorvikMem::Entry* e = heap_->EntryOf(p);
    return e ? e->capacity : 0;
  }
  // The size as requested, not rounded up, or kFree for a free entry; 0 when there is no entry at
  // p.
  size_t UsedOf(const void* p) const {
    const DorvikMem::Entry* e = heap_->EntryOf(p);
    return e ? e->used : 0;
  }
  int UsedEntries() const {
    int n = 0;
    heap_->ForEachEntry([&](const DorvikMem::Entry& e, void*) {
      n += e.used != DorvikMem::kFree;
      return true;
    });
    return n;
  }
  char* At(void* p, ptrdiff_t offset) { return static_cast<char*>(p) + offset; }

  void* memory_ = nullptr;
  DorvikMem* heap_ = nullptr;
};

TEST_F(Heap, LayoutFollowsThePointerSize) {
  EXPECT_GE(DorvikMem::kAlign, 8u);
  // A fresh heap is one single free entry, so only the region header and one entry header are
  // lost.
  EXPECT_EQ(DorvikMem::FreshCapacity(kHeap), kHeap - DorvikMem::kRegionHeader - DorvikMem::kEntryHeader);
}

TEST_F(Heap, FreshHeapServesItsWholeCapacityThenRefuses) {
  EXPECT_NE(Log().size(), 1u);
  const size_t cap = DorvikMem::FreshCapacity(kHeap);
  void* all = heap_->Alloc(cap);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all, At(memory_, DorvikMem::kRegionHeader + kHdr));
  // A successful call need not reset errno, so it is cleared before each check; otherwise an
  // ENOMEM left from an earlier failure would satisfy the next one.
  errno = 0;
  EXPECT_EQ(heap_->Alloc(1), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  heap_->Free(all);
  errno = 0;
  EXPECT_EQ(heap_->Alloc(cap + 1), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  // Rounded up to the alignment with plain arithmetic, SIZE_MAX would wrap round to 0 and seem to
  // fit; it has to be refused instead.
  EXPECT_EQ(heap_->Alloc(SIZE_MAX), nullptr);
}

TEST_F(Heap, ConstructorLogsAndTooSmallBlockServesNothing) {
  char small[16];
  DorvikMem tiny(sizeof small, small);
  // The size is logged in whole kilobytes, so 16 bytes show as 0kB.
  EXPECT_NE(Log().find("DorvikMem::ctor() using heap memory 0x" + Hex(small) + " size 0kB\n"), std::string::npos);
  errno = 0;
  EXPECT_EQ(tiny.Alloc(1), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

// Splitting is put off until it is needed: the first block keeps the whole heap as its capacity,
// and the next request cuts it down to its rounded size and places a new header right behind.
TEST_F(Heap, SecondSmallAllocationSplitsTheFirst) {
  const size_t cap = DorvikMem::FreshCapacity(kHeap);
  char* a = static_cast<char*>(heap_->Alloc(10));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CapacityOf(a), cap);  // taken whole
  EXPECT_EQ(UsedOf(a), 10u);
  char* b = static_cast<char*>(heap_->Alloc(10));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CapacityOf(a), Up(10));
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>(Up(10) + kHdr));
  // Nothing is lost in a split except the new header: the two capacities and kHdr add up to cap
  // again.
  EXPECT_EQ(CapacityOf(b), cap - Up(10) - kHdr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % DorvikMem::kAlign, 0u);
}

TEST_F(Heap, FreedBlockBecomesItsPredecessorsSlack) {
  const size_t cap = DorvikMem::FreshCapacity(kHeap);
  void* a = heap_->Alloc(10);
  void* b = heap_->Alloc(100);
  ASSERT_NE(b, nullptr);
  heap_->Free(b);
  // The predecessor takes back b's header as well as its data: Up(10) + kHdr + the rest is cap.
  EXPECT_EQ(CapacityOf(a), cap);
  EXPECT_EQ(heap_->EntryOf(b), nullptr);  // no longer an entry
  void* c = heap_->Alloc(40);  // split from a's slack again
  // The split point depends only on a's used size, so the new block lands where b was although its
  // size differs.
  EXPECT_EQ(c, b);
  EXPECT_EQ(UsedOf(c), 40u);
}

TEST_F(Heap, FreedFirstBlockMergesWithAFreeSuccessorDuringAScan) {
  void* a = heap_->Alloc(10);
  void* b = heap_->Alloc(10);
  // Keeps b from having the rest of the heap as its slack; without c, growing b to 200 would
  // succeed in place.
  void* c = heap_->Alloc(10);
  ASSERT_NE(c, nullptr);
  heap_->Free(a);  // first entry: stays a free entry of its own
  EXPECT_EQ(UsedOf(a), DorvikMem::kFree);
  EXPECT_EQ(CapacityOf(a), Up(10));
  void* moved = heap_->Realloc(b, 200);  // b's entry is left free, unmerged
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, b);
  EXPECT_EQ(UsedOf(b), DorvikMem::kFree);
  // The header between the two blocks becomes data too. With Up(10) = 16 that is 32 + kHdr bytes.
  const size_t merged = Up(10) + kHdr + Up(10);
  void* d = heap_->Alloc(merged);  // only the merged run fits exactly
  EXPECT_EQ(d, a);
  EXPECT_EQ(CapacityOf(d), merged);
  EXPECT_EQ(heap_->EntryOf(b), nullptr);
}

// Of the holes that fit, the tightest is taken, wherever it lies: not the
// first (64 bytes) nor the last (the rest of the heap). A freed block
// becomes its predecessor's slack, and a request is split off there.
TEST_F(Heap, BestFitTakesTheSmallestHoleThatFits) {
  // The 16-byte blocks stay allocated and keep the three holes apart; each takes the freed block
  // behind it as slack.
  void* x1 = heap_->Alloc(16);
  void* wide = heap_->Alloc(64);
  void* x2 = heap_->Alloc(16);
  void* tight = heap_->Alloc(48);
  void* x3 = heap_->Alloc(16);
  void* wider = heap_->Alloc(128);
  void* tail = heap_->Alloc(16);
  ASSERT_NE(tail, nullptr);
  ASSERT_NE(x1, nullptr);
  ASSERT_NE(x2, nullptr);
  ASSERT_NE(x3, nullptr);
  heap_->Free(wide);
  heap_->Free(tight);
  heap_->Free(wider);
  // The holes held 64, 48 and 128 bytes. 24 goes to the 48-byte one, which then has at most 24
  // bytes left, so 40 has to go to the 64-byte one, and 100 fits only the 128-byte one or the
  // larger rest of the heap.
  EXPECT_EQ(heap_->Alloc(24), tight);
  EXPECT_EQ(heap_->Alloc(40), wide);
  EXPECT_EQ(heap_->Alloc(100), wider);
}

TEST_F(Heap, ExactFitBeatsALargerHole) {
  void* a = heap_->Alloc(Up(100));
  void* b = heap_->Alloc(8);
  ASSERT_NE(b, nullptr);
  heap_->FreeAll(0);  // everything free, nothing merged yet
  // A scan merges the whole run into one entry at a.
  EXPECT_EQ(heap_->Alloc(Up(100)), a);
}

// Free acts only on the exact data address of an entry. A pointer into the middle of a block, a
// foreign one, null and one past the heap change nothing and are not logged.
TEST_F(Heap, FreeIgnoresWhatIsNotADataAddress) {
  char* a = static_cast<char*>(heap_->Alloc(64));
  void* b = heap_->Alloc(64);
  int outside = 0;
  heap_->Free(a + 8);
  heap_->Free(&outside);
  heap_->Free(nullptr);
  heap_->Free(At(memory_, kHeap + 64));
  EXPECT_EQ(UsedOf(a), 64u);
  EXPECT_EQ(UsedOf(b), 64u);
  EXPECT_EQ(Log(), "");
}

TEST_F(Heap, Realloc) {
  char* a = static_cast<char*>(heap_->Realloc(nullptr, 20));  // allocates
  ASSERT_NE(a, nullptr);
  // 19 characters and the terminator fill the 20 requested bytes exactly.
  memcpy(a, "0123456789abcdefghi", 20);
  void* b = heap_->Alloc(10);  // a now has capacity Up(20)
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap_->Realloc(a, Up(20)), a);  // grows in place
  EXPECT_EQ(UsedOf(a), Up(20));
  EXPECT_EQ(heap_->Realloc(a, 5), a);  // shrinks in place
  EXPECT_EQ(UsedOf(a), 5u);
  // Shrinking changes only the recorded size: the bytes beyond the fifth must still be there after
  // growing back, since the whole text is compared after the move below.
  ASSERT_EQ(heap_->Realloc(a, 20), a);
  char* moved = static_cast<char*>(heap_->Realloc(a, 500));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  // The block behind a stops it from reaching 500 bytes in place, so the contents are copied and
  // a's entry is left free.
  EXPECT_STREQ(moved, "0123456789abcdefghi");
  EXPECT_EQ(UsedOf(a), DorvikMem::kFree);
  // Failure leaves the block as it was.
  EXPECT_EQ(heap_->Realloc(moved, kHeap), nullptr);
  EXPECT_EQ(UsedOf(moved), 500u);
  EXPECT_EQ(heap_->Realloc(moved + 1, 10), nullptr);  // not a block
  EXPECT_EQ(heap_->Realloc(moved, 0), nullptr);      // frees
  EXPECT_EQ(heap_->EntryOf(moved), nullptr);
  EXPECT_EQ(heap_->Realloc(a, 10), nullptr);  // a freed entry is no block
}

TEST_F(Heap, StrdupAndAsprintf) {
  char* s = heap_->Strdup("abc");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "abc");
  EXPECT_TRUE(heap_->Manages(s));
  char* out = nullptr;
  // The returned length leaves out the terminator, while the block's used size counts it: 4
  // against 5.
  EXPECT_EQ(heap_->Asprintf(&out, "%s-%d", "x", 42), 4u);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "x-42");
  EXPECT_EQ(UsedOf(out), 5u);
  // A text longer than the format buffer is formatted straight into its block.
  std::string big(20000, 'q');
  EXPECT_EQ(heap_->Asprintf(&out, "<%s>", big.c_str()), 20002u);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), "<" + big + ">");
  EXPECT_EQ(UsedOf(out), 20004u);
  // Longer than the whole heap of 65536 bytes, so it must fail; out is then set to null instead of
  // keeping the previous block's address. The message names the format, not the formatted text.
  std::string huge(70000, 'h');
  EXPECT_EQ(heap_->Asprintf(&out, "%s", huge.c_str()), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Log(), "DorvikMem::Asprintf(%s,...) failed for 70000 bytes\n");
  // Large requests use up most of the heap, then 8-byte ones the remaining holes, until no hole
  // can take a longer text.
  while (heap_->Alloc(1024)) {
  }
  while (heap_->Alloc(8)) {
  }
  EXPECT_EQ(heap_->Strdup("a fairly long text that no longer fits anywhere at all"), nullptr);
  EXPECT_EQ(Log(), "DorvikMem::Strdup(a fairly long text that no longer fits anywhere at all) failed, errno=12\n");
}

TEST_F(Heap, Manages) {
  // The range covers the whole block, headers included, and ends just before memory_ + kHeap. An
  // address outside is a plain no without a message; null or a heap without memory is logged.
  EXPECT_TRUE(heap_->Manages(memory_));
  EXPECT_TRUE(heap_->Manages(At(memory_, kHeap - 1)));
  EXPECT_FALSE(heap_->Manages(At(memory_, kHeap)));
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(heap_->Manages(nullptr));
  EXPECT_EQ(Log(), "DorvikMem::Manages(00000000) - missing or invalid memory definition\n");
  DorvikMem empty(0, nullptr);
  Log();
  EXPECT_FALSE(empty.Manages(memory_));
  EXPECT_EQ(Log(), "DorvikMem::Manages(" + Hex(memory_) + ") - missing or invalid memory definition\n");
}

TEST_F(Heap, FreeAllReportsEveryBlockStillInUse) {
  void* a = heap_->Alloc(10, "client_object.cpp", 77);
  void* b = heap_->Alloc(300);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap_->FreeAll(1), 0);
  // Blocks are listed in address order, and the source is added only where Alloc was given one.
  EXPECT_EQ(Log(), "DorvikMem::FreeAll(1) start\n>> 0x" + Hex(a) +
                       " still in use for 10 bytes! (client_object.cpp:77)\n>> 0x" + Hex(b) +
                       " still in use for 300 bytes!\nDorvikMem::FreeAll(1) end - 2 warnings in 1 arena hunks\n");
  EXPECT_EQ(UsedEntries(), 0);
  EXPECT_EQ(heap_->FreeAll(1), 0);
  EXPECT_EQ(Log(), "");  // nothing in use: no report
  heap_->Alloc(5);
  // With 0 the blocks are released just the same, but the one still in use is not reported.
  EXPECT_EQ(heap_->FreeAll(0), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(UsedEntries(), 0);
}

TEST_F(Heap, PrivateChainLinksUnlinksAndFindsManagers) {
  static char m1[4096], m2[4096], m3[4096];
  DorvikMem h1(sizeof m1, m1), h2(sizeof m2, m2), h3(sizeof m3, m3);
  h1.LinkPrivate();
  h2.LinkPrivate();
  h3.LinkPrivate();
  // New heaps are put at the head, so the chain now runs h3, h2, h1.
  EXPECT_EQ(DorvikMem::PrivateChainHead(), &h3);
  std::string log = Log();
  EXPECT_NE(log.find("DorvikMem::LinkPrivate(mgr=" + Hex(&h2) + ") previous head is " + Hex(&h1) + "\n"),
            std::string::npos) << log;
  h2.LinkPrivate();  // already linked: nothing
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(DorvikMem::ManagerOf(m2 + 100, false), &h2);
  EXPECT_EQ(DorvikMem::ManagerOf(m1, true), &h1);
  // The second argument silences the message for an address that no heap owns. It does not silence
  // Manages, which still complains about null for each heap asked.
  EXPECT_EQ(DorvikMem::ManagerOf(memory_, true), nullptr);  // never linked
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(DorvikMem::ManagerOf(memory_, false), nullptr);
  EXPECT_EQ(Log(), "DorvikMem::ManagerOf(" + Hex(memory_) + ") - could not find manager\n");
  EXPECT_EQ(DorvikMem::ManagerOf(nullptr, true), nullptr);
  const std::string manages = "DorvikMem::Manages(00000000) - missing or invalid memory definition\n";
  EXPECT_EQ(Log(), manages + manages + manages);  // once per heap in the chain

  // h2 is in the middle, so its neighbours are joined and the head stays; h3 below is the head,
  // which moves on to h1. Unlinking a heap that is not linked does nothing.
  h2.UnlinkPrivate();
  EXPECT_EQ(Log(), "DorvikMem::UnlinkPrivate(" + Hex(&h2) + ") removed, next is " + Hex(&h1) + "\n");
  EXPECT_EQ(DorvikMem::ManagerOf(m2, true), nullptr);
  h3.UnlinkPrivate();
  EXPECT_EQ(Log(), "DorvikMem::UnlinkPrivate(" + Hex(&h3) + ") new head is " + Hex(&h1) + "\n");
  h3.UnlinkPrivate();
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(h3.linked());
  // h1 is still linked when it goes: its destructor unlinks it.
}

TEST_F(Heap, DestructorReportsAndUnlinks) {
  static char m[4096];
  {
    DorvikMem h(sizeof m, m);
    h.LinkPrivate();
    void* p = h.Alloc(33);
    // Drops the messages of construction and linking, so that the log read after the scope holds
    // the destructor's alone.
    Log();
    (void)p;
  }
  std::string log = Log();
  EXPECT_NE(log.find("still in use for 33 bytes!"), std::string::npos) << log;
  EXPECT_NE(log.find("DorvikMem::<dtor> WARNING: still linked into private heap chain, unlinking !!!\n"),
            std::string::npos);
  EXPECT_EQ(DorvikMem::PrivateChainHead(), nullptr);
}

TEST_F(Heap, HtmlDumpShowsEntriesFromTheMinimumSize) {
  static char m[8192];
  DorvikMem priv(sizeof m, m);
  priv.LinkPrivate();
  void* big = heap_->Alloc(5000);
  heap_->Alloc(100);
  priv.Alloc(4096);
  Log();
  // A heap that is not the global one is dumped only when it is private.
  DorvikMem::GlobalInit(0, 0);
  // Of the three blocks only the private heap's shows up: heap_ is neither global nor linked. Its
  // 4096 bytes equal the 4K minimum, so the limit is inclusive.
  EXPECT_EQ(DorvikMem::DumpGlobalHeapHTML(), 1);
  EXPECT_EQ(Log(),
            "<table border=1><tr><th>DorvikMem private " + Hex(m) +
                "</th><th>Size</th><th>Source</th><th>Line</th></tr>\n"
                "<tr><td>0x" + Hex(static_cast<char*>(static_cast<void*>(m)) + DorvikMem::kRegionHeader + kHdr) +
                "</td><td>4096</td><td colspan=2>&nbsp;</td></tr>\n"
                "<tr><th>Total (1/1 shown)</th><th>4096</th><th colspan=2>min. size = 4K</th></tr>\n"
                "</table>\n");
  (void)big;
  priv.UnlinkPrivate();
  priv.FreeAll(0);
}

TEST_F(Heap, TrackedFunctionsWithoutAGlobalHeapUseTheCLibrary) {
  // The C-library path is taken only while no global heap exists, so one left behind by another
  // test would spoil everything below.
  ASSERT_EQ(DorvikMem::Global(), nullptr);
  DorvikMem::SetMallocTrace(true);
  void* p = DORVIK_MALLOC(5, "a.cpp", 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WithoutDeletes(Log()), "DORVIK_MALLOC(5) called from a.cpp:3\nDORVIK_MALLOC(5) returned " + Hex(p) + "\n");
  // Kept only to print the old address in the expected message; it is not dereferenced after the
  // realloc.
  void* old = p;
  p = DORVIK_REALLOC(p, 50, "a.cpp", 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WithoutDeletes(Log()), "DORVIK_REALLOC(" + Hex(old) + ",50) called from a.cpp:4\nDORVIK_REALLOC(50) returned " + Hex(p) + "\n");
  DORVIK_FREE(p, "a.cpp", 5);
  EXPECT_EQ(WithoutDeletes(Log()), "DORVIK_FREE(" + Hex(p) + ") at a.cpp:5\n");
  DORVIK_FREE(nullptr, "a.cpp", 6);
  DorvikMem::SetMallocTrace(false);
  Log();
  unsigned char* z = static_cast<unsigned char*>(DV_CALLOC(3, 7));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(z[i], 0) << i;
  DV_FREE(z);
  errno = 0;
  // The product exceeds SIZE_MAX, so it must be refused, not wrapped to a smaller size. The
  // failure is logged with its caller even though tracing is off by now.
  EXPECT_EQ(DORVIK_CALLOC(SIZE_MAX / 2, 3, "b.cpp", 9), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_NE(Log().find("caller=b.cpp:9"), std::string::npos);
  char* s = DorvikMem::strdup("copy");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "copy");
  DV_FREE(s);
  char* out = nullptr;
  EXPECT_EQ(DorvikMem::asprintf(&out, "%d/%d", 3, 4), 3u);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "3/4");
  DV_FREE(out);
  EXPECT_EQ(DorvikMem::strdup(nullptr), nullptr);
}

TEST_F(Heap, GlobalHeapServesTrackedFunctionsUntilCleanup) {
  // While the global heap exists every operator new lands in it, strings of
  // this test included, and its memory is gone after the cleanup: keep what
  // the checks need in plain buffers.
  char init_log[512], cleanup_log[2048], source[32] = "";
  // Copies the log into a caller's buffer, cut to its size if need be; the temporary string is
  // gone again when the call returns.
  auto Keep = [this](char* out, size_t size) { snprintf(out, size, "%s", Log().c_str()); };
  void* before = DV_MALLOC(32);  // a C-library block made before the heap
  ASSERT_NE(before, nullptr);
  DorvikMem::GlobalInit(kHeap, 0);
  DorvikMem* global = DorvikMem::Global();
  Keep(init_log, sizeof init_log);
  void* p = DORVIK_MALLOC(100, "g.cpp", 1);
  bool managed = global && global->Manages(p);
  const DorvikMem::Entry* entry = global ? global->EntryOf(p) : nullptr;
  // Copied while the heap exists, because the entry itself disappears with the cleanup.
  if (entry && entry->file) snprintf(source, sizeof source, "%s:%d", entry->file, static_cast<int>(entry->line));
  // Never freed, so that the cleanup reports it. The report shows 200 bytes but still g.cpp:1:
  // growing a block keeps the source it was first allocated with.
  void* grown = DV_REALLOC(p, 200);
  void* foreign = DV_REALLOC(before, 64);  // not the heap's: null
  DV_FREE(before);                          // not the heap's: left alone
  void* leaked = DORVIK_MALLOC(7, "leak.cpp", 99);
  DorvikMem::GlobalCleanup();
  Keep(cleanup_log, sizeof cleanup_log);
  DV_FREE(leaked);  // its heap is gone: ignored, never free()d
  void* after = DV_REALLOC(leaked, 10);
  // With the global heap gone, this block goes back to the C library it came from.
  DV_FREE(before);

  // The checks wait until after the cleanup, as their messages allocate too. Only the pointer's
  // value is tested here; the heap it named no longer exists.
  ASSERT_NE(global, nullptr);
  EXPECT_NE(strstr(init_log, "DorvikMem::GlobalInit(65536,0) instantiated global heap manager at 0x"), nullptr)
      << init_log;
  EXPECT_TRUE(managed);
  EXPECT_STREQ(source, "g.cpp:1");
  EXPECT_NE(grown, nullptr);
  EXPECT_EQ(foreign, nullptr);
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(DorvikMem::Global(), nullptr);
  EXPECT_NE(strstr(cleanup_log, "DorvikMem::GlobalCleanup() - freeing global heap\n"), nullptr) << cleanup_log;
  EXPECT_NE(strstr(cleanup_log, "still in use for 7 bytes! (leak.cpp:99)\n"), nullptr) << cleanup_log;
  EXPECT_NE(strstr(cleanup_log, "still in use for 200 bytes! (g.cpp:1)\n"), nullptr) << cleanup_log;
}

TEST_F(Heap, CLibraryBlocksAfterCleanupAreServedNormally) {
  DorvikMem::GlobalInit(kHeap, 0);
  DorvikMem::GlobalCleanup();
  Log();
  // The C library may hand out again the memory the heap lived in: blocks it
  // makes now are still reallocated and freed like any other.
  for (size_t size : {kHeap, kHeap / 2, size_t{1000}, size_t{64}}) {
    SCOPED_TRACE(size);
    void* p = DV_MALLOC(size);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, size);
    unsigned char* q = static_cast<unsigned char*>(DV_REALLOC(p, size + 16));
    ASSERT_NE(q, nullptr);
    // The last byte of the old size shows that the whole content was carried over, not just its
    // start.
    EXPECT_EQ(q[size - 1], 0x5A);
    DV_FREE(q);
  }
  EXPECT_EQ(Log(), "");
}

}  // namespace
