/*
 * Checks a block allocator that gives each player runs of 32K blocks, cut from 4 MB chunks of 128
 * blocks that are mapped only when a request needs them. Alloc tests the object's limit first,
 * then looks for a free run in the chunk bitmaps, and maps more chunks, up to 16, while none is
 * long enough. Free relies on a run length kept at the first block of each run. The address hint,
 * the report flags and the two object lists are shared by all objects, so the fixture sets the
 * hint and flags afresh, and the tests compare exact log text to see which path was taken.
 */
#include "dorvik/process/memory_object.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/log_capture.h"

namespace {

constexpr int kBlock = MemoryObject::kBlockSize;
constexpr int kChunk = MemoryObject::kChunkSize;

ZQ_Object* FakePlayer(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

// mincore fails for an address range that is not mapped, so a zero return is the whole answer and
// the residency byte in v is ignored. The address must be page aligned, as a chunk base is.
bool Mapped(void* p) {
  unsigned char v;
  return mincore(p, 4096, &v) == 0;
}

class Blocks : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    // A fresh, low address range makes back-to-back chunks likely.
    MemoryObject::SetAddressHint(MemoryObject::kFirstHint);
    // The flags are static and outlive a test. They are cleared here and again in TearDown,
    // because a flag left on would add lines to the logs that other tests compare exactly.
    MemoryObject::SetReportFlags(0);
  }
  void TearDown() override {
    MemoryObject::SetReportFlags(0);
    LogCapture::TearDown();
  }
};

TEST_F(Blocks, LimitsAndLists) {
  ClientSettings settings;
  MemoryObject as(FakePlayer(0x10), &settings);
  // Null settings still make an AS heap, with a limit of 256 blocks, while the constructor that
  // takes a number makes a local heap.
  MemoryObject bare(FakePlayer(0x11), static_cast<const ClientSettings*>(nullptr));
  MemoryObject local(FakePlayer(0x10), 64);
  EXPECT_EQ(as.limit(), 384);
  EXPECT_EQ(bare.limit(), 256);
  EXPECT_EQ(local.limit(), 64);
  EXPECT_EQ(MemoryObject::ASHeaps(), &bare);  // newest first
  EXPECT_EQ(bare.next(), &as);
  EXPECT_EQ(MemoryObject::LocalHeaps(), &local);
  EXPECT_EQ(local.next(), nullptr);
  EXPECT_EQ(as.FreeBytes(), 384u * kBlock);
  EXPECT_EQ(as.TotalBytes(), 384u * kBlock);
  // The local heap has the same player and was made later, yet the lookup answers with the AS
  // heap: ForPlayer does not return local heaps.
  EXPECT_EQ(MemoryObject::ForPlayer(FakePlayer(0x10)), &as);
  EXPECT_EQ(Log(), "");
}

TEST_F(Blocks, EachObjectReservesItsAddressRange) {
  struct Case {
    const char* name;
    uintptr_t start;
    int limit;
    uintptr_t want_next;
  };
  // A limit is turned into whole chunks: 384 blocks of 32K are 12 MB, or 0xC00000, and a single
  // block still takes 0x400000. From 0xABC00000 the end would be 0xAC800000, past the ceiling of
  // 0xAC000000, so the next hint is counted from 0x70000000 and becomes 0x70C00000. An end that
  // falls exactly on the ceiling is kept.
  const Case cases[] = {
      {"384 blocks", 0x70000000u, 384, 0x70C00000u},
      {"rounds up to 4 MB", 0x70000000u, 1, 0x70400000u},
      {"no blocks", 0x70400000u, 0, 0x70400000u},
      {"wraps above the ceiling", 0xABC00000u, 384, 0x70C00000u},
      {"exactly at the ceiling", 0xAB400000u, 384, 0xAC000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryObject::SetAddressHint(c.start);
    MemoryObject m(FakePlayer(1), c.limit);
    EXPECT_EQ(m.hint(), c.start);
    EXPECT_EQ(MemoryObject::AddressHint(), c.want_next);
  }
}

TEST_F(Blocks, RunsAreFirstFitAndTheBitmapIsMsbFirst) {
  MemoryObject m(FakePlayer(1), 384);
  char* a = static_cast<char*>(m.Alloc(1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(m.chunkCount(), 1);
  EXPECT_EQ(a, m.ChunkBase(0));
  // Block 0 is the top bit of word 0. Three more blocks make it 0xF0000000, and freeing the first
  // leaves 0x70000000.
  EXPECT_EQ(m.BitmapWord(0), 0x80000000u);
  char* b = static_cast<char*>(m.Alloc(3));
  EXPECT_EQ(b, a + kBlock);
  EXPECT_EQ(m.BitmapWord(0), 0xF0000000u);
  EXPECT_EQ(m.RunLength(0, 1), 3);
  // Only the first block of a run holds its length; the blocks after it hold 0, which is how Free
  // can tell a start from a middle.
  EXPECT_EQ(m.RunLength(0, 2), 0);
  EXPECT_EQ(m.used(), 4);
  EXPECT_EQ(m.FreeBytes(), (384u - 4) * kBlock);
  m.Free(a);
  EXPECT_EQ(m.BitmapWord(0), 0x70000000u);
  EXPECT_EQ(m.Alloc(1), a);  // first fit takes the hole again
  char* c = static_cast<char*>(m.Alloc(2));
  // Blocks 0 to 3 are taken again by now, so a run of two starts at block 4, right behind b's
  // three blocks.
  EXPECT_EQ(c, b + 3 * kBlock);
  a[0] = 1;
  c[2 * kBlock - 1] = 2;  // the memory is there
  EXPECT_EQ(Log(), "");
}

// A player that asks again and again past the limit is told of the first
// few refusals and then of every thousandth, not of each.
TEST_F(Blocks, RepeatedRefusalsAreSaidAFewTimesAndThenEveryThousandth) {
  MemoryObject m(FakePlayer(0x79), 2);
  ASSERT_NE(m.Alloc(2), nullptr);
  Log();
  const std::string line = "MemoryObject::Alloc(0x79) rejected request for 1 blocks (32K) - 64K/64K already in use\n";
  // The asks are running totals, not steps. The first eight refusals are each logged, the 1000th
  // adds a ninth line and the 2000th a tenth, which is why 2500 refusals give 10.
  const struct {
    int asks;      // refusals in all so far
    size_t lines;  // lines written by then
  } steps[] = {{1, 1}, {8, 8}, {999, 8}, {1000, 9}, {2500, 10}};
  int asked = 0;
  std::string log;
  for (const auto& step : steps) {
    for (; asked < step.asks; ++asked) EXPECT_EQ(m.Alloc(1), nullptr);
    log += Log();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    EXPECT_EQ(n, step.lines) << "after " << step.asks << " refusals";
    // The length must be that of the counted lines alone, so no other text can have slipped into
    // the log.
    EXPECT_EQ(log.size(), n * line.size()) << log;
  }
}

TEST_F(Blocks, RequestOverTheLimitIsRefusedWithoutMapping) {
  MemoryObject m(FakePlayer(0x77), 4);
  ASSERT_NE(m.Alloc(3), nullptr);
  Log();
  // Three blocks in use and two more make five, over the limit of four. The refusal changes
  // neither the count nor the chunks, and the log gives the same figures in K: 64 asked, 96 of 128
  // used.
  EXPECT_EQ(m.Alloc(2), nullptr);
  EXPECT_EQ(m.used(), 3);
  EXPECT_EQ(m.chunkCount(), 1);
  EXPECT_EQ(Log(), "MemoryObject::Alloc(0x77) rejected request for 2 blocks (64K) - 96K/128K already in use\n");
  MemoryObject empty(FakePlayer(0x78), 4);
  EXPECT_EQ(empty.Alloc(5), nullptr);
  EXPECT_EQ(empty.chunkCount(), 0);
  // Zero and negative counts give null as well, and must not alter the number of blocks in use.
  EXPECT_EQ(empty.Alloc(0), nullptr);
  EXPECT_EQ(empty.Alloc(-3), nullptr);
  EXPECT_EQ(empty.used(), 0);
}

TEST_F(Blocks, LongRunSpansContiguousChunks) {
  MemoryObject::SetReportFlags(128);
  MemoryObject m(FakePlayer(0x5), 4000);
  // One block more than a chunk holds, so the run exists only if two chunks lie next to each
  // other. The system may ignore an address hint, hence the two accepted outcomes below.
  char* p = static_cast<char*>(m.Alloc(129));
  std::string log = Log();
  if (m.chunkCount() >= 2 && m.ContinuesIntoNext(0)) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.chunkCount(), 2);
    EXPECT_EQ(static_cast<char*>(m.ChunkBase(1)), static_cast<char*>(m.ChunkBase(0)) + kChunk);
    EXPECT_EQ(p, m.ChunkBase(0));
    EXPECT_TRUE(m.BlockInUse(1, 0));
    EXPECT_FALSE(m.BlockInUse(1, 1));
    EXPECT_EQ(m.used(), 129);
    EXPECT_NE(log.find("new base ptr[1]=0x" + Hex(m.ChunkBase(1)) + " (contiguous with prev)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("MemoryObject::Alloc(0x5): alloc 4128K, total 4128K ptr=0x" + Hex(p) + "\n"),
              std::string::npos) << log;
    // The free clears into the next chunk.
    m.Free(p);
    EXPECT_EQ(m.used(), 0);
    EXPECT_FALSE(m.BlockInUse(1, 0));
    // 256 blocks fill both chunks completely, which works only if the free also cleared the block
    // in the second chunk.
    EXPECT_EQ(m.Alloc(256), p);
  } else {
    // The system ignored the hints: no window is long enough.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m.used(), 0);
    EXPECT_NE(log.find("no more chunks, maximum 16 already reached!"), std::string::npos);
  }
}

TEST_F(Blocks, ImpossibleRequestMapsEveryChunkThenFails) {
  MemoryObject m(FakePlayer(0x9), 4000);
  // Sixteen chunks hold 2048 blocks, so 2049 can never fit, even with all of them adjacent. The
  // limit of 4000 lets the request past the first check, so the search really runs through every
  // chunk.
  EXPECT_EQ(m.Alloc(2049), nullptr);
  EXPECT_EQ(m.chunkCount(), 16);
  EXPECT_EQ(m.used(), 0);
  // Largest free run: the longest stretch of chunks that follow one another.
  int longest = 0, current = 0;
  for (int c = 0; c < 16; ++c) {
    current += 128;
    if (current > longest) longest = current;
    if (!m.ContinuesIntoNext(c)) current = 0;
  }
  std::string log = Log();
  EXPECT_NE(log.find("MemoryObject::AllocChunk(2049) (65568K) - no more chunks, maximum 16 already reached!\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("MemoryObject::Alloc(0x9) - failed to allocate 65568K, largest block free is " +
                     std::to_string(longest * 32) + "K\n"),
            std::string::npos) << log;
}

TEST_F(Blocks, FreeAcceptsOnlyTheStartOfARun) {
  MemoryObject m(FakePlayer(1), 384);
  char* p = static_cast<char*>(m.Alloc(4));
  ASSERT_NE(p, nullptr);
  Log();
  m.Free(p + kBlock);  // inside the run: its run entry is 0
  EXPECT_EQ(m.used(), 4);
  EXPECT_EQ(m.BitmapWord(0), 0xF0000000u);
  EXPECT_EQ(Log(), "");
  // The address is inside the chunk but not on a block boundary, so two lines appear: one for the
  // offset and one for the refused free.
  m.Free(p + 100);
  EXPECT_EQ(m.used(), 4);
  EXPECT_EQ(Log(), "MemoryObject::GetIndices(0x" + Hex(p + 100) +
                       ",0,?) offset 100 (0x64) is not on a 32k boundary!\nMemoryObject::FreeChunk(0x" +
                       Hex(p + 100) + ") - invalid address!\n");
  // A stack address belongs to no chunk, so there is no offset to complain about and only the
  // second line is logged.
  int outside;
  m.Free(&outside);
  EXPECT_EQ(Log(), "MemoryObject::FreeChunk(0x" + Hex(&outside) + ") - invalid address!\n");
  EXPECT_EQ(m.BitmapWord(0), 0xF0000000u);
  MemoryObject::SetReportFlags(256);
  m.Free(p);
  EXPECT_EQ(Log(), "MemoryObject::Free(0x1) free 128K, new total 0K, ptr=0x" + Hex(p) + "\n");
  EXPECT_EQ(m.BitmapWord(0), 0u);
}

TEST_F(Blocks, DestroyingWithBlocksInUseReportsAndUnmaps) {
  void* base;
  std::string self;
  {
    MemoryObject m(FakePlayer(2), 64);
    // The address is turned into text now because the destructor's warning names an object that no
    // longer exists when the log is compared.
    self = Hex(&m);
    char* a = static_cast<char*>(m.Alloc(2));
    char* b = static_cast<char*>(m.Alloc(1));
    ASSERT_NE(b, nullptr);
    // With the run at blocks 0 and 1 given back, the block at index 2 is the only one left for the
    // destructor to report.
    m.Free(a);
    base = m.ChunkBase(0);
    EXPECT_TRUE(Mapped(base));
    Log();
  }
  EXPECT_EQ(Log(), "MemoryObject::<dtor>(mmobj=0x" + self +
                       ") SEVERE WARNING - destroying MemoryObject with 1 blocks still allocated!\n"
                       "MemoryObject::!!! leaked chunk 0 block   2 ptr=0x" +
                       Hex(static_cast<char*>(base) + 2 * kBlock) + " 32K\n");
  EXPECT_FALSE(Mapped(base));
  EXPECT_EQ(MemoryObject::LocalHeaps(), nullptr);
}

TEST_F(Blocks, ForPlayerMakesAnObjectWhenNoneExists) {
  MemoryObject* made = MemoryObject::ForPlayer(FakePlayer(0xabc));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Log(), "MemoryObject::ForPlayer() creating memory object for player 0xabc\n");
  EXPECT_EQ(made->limit(), 256);
  EXPECT_EQ(MemoryObject::ForPlayer(FakePlayer(0xabc)), made);
  EXPECT_EQ(Log(), "");
  // The caller deletes an object that ForPlayer made, and the deletion also takes it off the AS
  // list.
  delete made;
  EXPECT_EQ(MemoryObject::ASHeaps(), nullptr);
}

TEST_F(Blocks, HtmlDumpListsObjectsAndChunks) {
  MemoryObject as(FakePlayer(0x42), static_cast<const ClientSettings*>(nullptr));
  MemoryObject local(FakePlayer(0x42), 8);
  // 33 blocks fill the first 32-bit word and the top bit of the second, shown in the dump as
  // ffffffff 80000000. The local heap has mapped nothing, so it gets no chunk row.
  void* p = as.Alloc(33);
  ASSERT_NE(p, nullptr);
  Log();
  MemoryObject::DumpHTML();
  EXPECT_EQ(Log(),
            "<table border=1><tr><th colspan=2>MemoryObject[AS heap]</th><th>mmobj</th><th>Chunk<br/>Bitmap</th>"
            "<th>Contig?</th></tr>\n"
            "<tr><td colspan=2>0x" + Hex(&as) + "</td><td>0x00000042</td><td colspan=2>&nbsp;</td></tr>\n"
            "<tr><td>&nbsp;</td><td>chunk[0]</td><td>&nbsp</td><td>0x" + Hex(as.ChunkBase(0)) +
                "<br/>ffffffff 80000000 00000000 00000000</td><td>n</td></tr>\n"
            "</table>\n"
            "<table border=1><tr><th colspan=2>MemoryObject[local heap]</th><th>mmobj</th><th>Chunk<br/>Bitmap</th>"
            "<th>Contig?</th></tr>\n"
            "<tr><td colspan=2>0x" + Hex(&local) + "</td><td>0x00000042</td><td colspan=2>&nbsp;</td></tr>\n"
            "</table>\n");
  as.Free(p);
}

}  // namespace
