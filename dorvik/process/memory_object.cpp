/*
 * Hands out runs of 32 KB blocks from 4 MB chunks and keeps all bookkeeping in fixed arrays. Alloc
 * checks the limit and charges the request, FindRun takes the first gap that is long enough, and
 * MapChunk adds a chunk when there is none. Free needs only the start address, because the run
 * table remembers the length. Objects link themselves into one of two global lists when made and
 * leave it when destroyed, and they share one address hint that spreads their chunks apart.
 */
#include "dorvik/process/memory_object.h"

#include <sys/mman.h>

#include <cstring>

#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

MemoryObject* g_as_heaps = nullptr;
MemoryObject* g_local_heaps = nullptr;
// Where the next object will ask for its chunks; Init moves it on past the range each object may
// need.
uintptr_t g_next_hint = MemoryObject::kFirstHint;
bool g_report_allocs = false;
bool g_report_frees = false;

constexpr uintptr_t kChunkMask = static_cast<uintptr_t>(MemoryObject::kChunkSize) - 1;
constexpr int kKB = MemoryObject::kBlockSize / 1024;
constexpr uint64_t kRefusalsSaid = 8;
constexpr uint64_t kRefusalsBetweenLines = 1000;

}  // namespace

MemoryObject::MemoryObject(ZQ_Object* player, const ClientSettings* settings) {
  // Without settings the limit is 256 blocks, which is 8 MB.
  Init(player, settings ? settings->memoryBlocks : kDefaultLimit);
  // Linking at the head puts the newest object first, which ForPlayer relies on when a player has
  // several.
  next_ = g_as_heaps;
  g_as_heaps = this;
  in_as_list_ = true;
}

MemoryObject::MemoryObject(ZQ_Object* player, int limit) {
  Init(player, limit);
  next_ = g_local_heaps;
  g_local_heaps = this;
  in_local_list_ = true;
}

void MemoryObject::Init(ZQ_Object* player, int limit) {
  next_ = nullptr;
  player_ = player;
  in_as_list_ = in_local_list_ = false;
  used_ = 0;
  // With a limit of 0 Alloc refuses every request, and the address span below cannot come from a
  // negative number.
  limit_ = limit < 0 ? 0 : limit;
  memset(base_, 0, sizeof base_);
  // 1 means that the next chunk does not follow directly in memory; MapChunk sets 0 when it does.
  // Chunks not yet mapped therefore never extend a search.
  memset(ends_, 1, sizeof ends_);
  count_ = 0;
  memset(bitmap_, 0, sizeof bitmap_);
  memset(runs_, 0, sizeof runs_);
  largest_ = 0;
  // Reserve an address range for this object's chunks.
  const uintptr_t span = static_cast<uintptr_t>(limit_) * kBlockSize + kChunkMask;
  hint_ = g_next_hint;
  // Rounds up to a whole chunk: from 0x70000000, a limit of 1 or 128 blocks moves the hint to
  // 0x70400000, and 256 blocks to 0x70800000.
  g_next_hint = (hint_ + span) & ~kChunkMask;
  // Past the ceiling the hints start over, while this object keeps the hint it took. Ranges may
  // then repeat, which does no harm: mmap treats the address as a wish and picks another when it
  // is taken.
  if (g_next_hint > kHintCeiling) g_next_hint = (kFirstHint + span) & ~kChunkMask;
}

MemoryObject::~MemoryObject() {
  MemoryObject** head = in_as_list_ ? &g_as_heaps : in_local_list_ ? &g_local_heaps : nullptr;
  if (head) {
    // Walks the links rather than the objects, so removing the head needs no special case.
    for (MemoryObject** link = head; *link; link = &(*link)->next_) {
      if (*link == this) {
        *link = next_;
        break;
      }
    }
  }
  next_ = nullptr;
  in_as_list_ = in_local_list_ = false;
  if (used_ > 0) {
    DorvikDebug::PrintLevel(
        kDebugWarning,
        "MemoryObject::<dtor>(mmobj=0x%08lx) SEVERE WARNING - destroying MemoryObject with %lu blocks still allocated!\n",
        Addr(this), static_cast<unsigned long>(used_));
  }
  for (int c = 0; c < count_; ++c) {
    for (int b = 0; b < kBlocksPerChunk; ++b) {
      // Only the first block of a run has a length here, so each leaked run is printed once.
      int n = runs_[c * kBlocksPerChunk + b];
      if (n > 0)
        DorvikDebug::Print("MemoryObject::!!! leaked chunk %d block %3d ptr=0x%08lx %dK\n", c, b,
                           Addr(base_[c] + static_cast<size_t>(b) * kBlockSize), n * kKB);
    }
    if (g_report_frees)
      DorvikDebug::Print("MemoryObject::<dtor>(mmobj=0x%lx): free block[%d] ptr=0x%08lx\n", Addr(this), c,
                         Addr(base_[c]));
    // Unmaps leaked runs too; pointers into this object's memory are invalid from here on.
    munmap(base_[c], kChunkSize);
    base_[c] = nullptr;
  }
  count_ = 0;
}

void MemoryObject::SetUsed(int index, bool used) {
  // Block 0 is the top bit of its word, as InUse expects. Index 37 falls in word 1 with bit
  // 0x04000000.
  uint32_t bit = 0x80000000u >> (index & 31);
  if (used)
    bitmap_[index >> 5] |= bit;
  else
    bitmap_[index >> 5] &= ~bit;
}

void* MemoryObject::FindRun(int blocks) {
  for (;;) {
    // Starts afresh on each pass, so after a failure it holds the longest gap seen in the last
    // full search, which Alloc prints.
    largest_ = 0;
    for (int i = 0; i < count_; ++i) {
      // The window runs on into the following chunks while they continue
      // this one; the last chunk is a window of its own.
      int chunks = 1;
      while (i + chunks < count_ && i + chunks - 1 < kMaxChunks - 1 && ends_[i + chunks - 1] == 0) ++chunks;
      const int first_index = i * kBlocksPerChunk;
      const int window = chunks * kBlocksPerChunk;
      // Counts free blocks in a row, across chunk borders within the window. With blocks 0, 1 and
      // 4 in use, a request for 3 counts 2 and 3, starts again after 4, and is met at b = 7 with
      // start = 5.
      int run = 0;
      for (int b = 0; b < window; ++b) {
        if (InUse(first_index + b)) {
          run = 0;
          continue;
        }
        ++run;
        size_t bytes = static_cast<size_t>(run) * kBlockSize;
        if (bytes > largest_) largest_ = bytes;
        if (run == blocks) {
          int start = b - blocks + 1;
          for (int k = start; k <= b; ++k) SetUsed(first_index + k, true);
          // Only the first block records the length; Free depends on it to know how much to give
          // back.
          runs_[first_index + start] = static_cast<uint16_t>(blocks);
          // The start may lie in a later chunk of the window. Both the address and the block index
          // still hold, because those chunks are adjacent in memory and in the arrays.
          return base_[i] + static_cast<size_t>(start) * kBlockSize;
        }
      }
    }
    // Each turn adds one chunk, so the loop ends with a run found, 16 chunks reached or mmap
    // failing. A request over 128 blocks needs adjacent chunks and may map several; they stay
    // mapped even if it fails.
    if (!MapChunk(blocks)) return nullptr;
    // Search again from the first chunk.
  }
}

bool MemoryObject::MapChunk(int blocks) {
  if (count_ >= kMaxChunks) {
    DorvikDebug::PrintLevel(kDebugError,
                            "MemoryObject::AllocChunk(%d) (%dK) - no more chunks, maximum %d already reached!\n",
                            blocks, blocks * kKB, kMaxChunks);
    return false;
  }
  void* want = reinterpret_cast<void*>(hint_);
  void* got = mmap(want, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) {
    DorvikDebug::PrintLevel(kDebugError, "MemoryObject::AllocChunk(%d) - malloc failed for %dK\n", blocks,
                            kChunkSize / 1024);
    return false;
  }
  // Steps on only when the system gave the address asked for; otherwise the next chunk asks for
  // the same one again.
  if (got == want) hint_ += kChunkSize;
  char* base = static_cast<char*>(got);
  const char* suffix = "";
  // Only a chunk directly above the previous one joins it. One that lands just below does not,
  // since runs grow upward in both index and address.
  if (count_ > 0 && base == base_[count_ - 1] + kChunkSize) {
    ends_[count_ - 1] = 0;
    suffix = " (contiguous with prev)";
  }
  base_[count_] = base;
  if (g_report_allocs)
    DorvikDebug::Print("MemoryObject::AllocChunk(mmobj=0x%lx size=%dK) new base ptr[%d]=0x%08lx%s\n", Addr(player_),
                       blocks * kKB, count_, Addr(base), suffix);
  ++count_;
  return true;
}

bool MemoryObject::SaysRefusal() {
  // Counts as well as answers, so it must be called once per refusal. It says yes for refusals 1
  // to 8, then for 1000, 2000 and so on.
  ++refusals_;
  return refusals_ <= kRefusalsSaid || refusals_ % kRefusalsBetweenLines == 0;
}

void* MemoryObject::Alloc(int blocks) {
  if (blocks <= 0) return nullptr;  // nothing to hand out
  // Comparing with what is left avoids the overflow that used_ + blocks could have with a huge
  // request.
  if (blocks > limit_ - used_) {
    if (SaysRefusal()) {
      DorvikDebug::PrintLevel(kDebugError,
                              "MemoryObject::Alloc(0x%lx) rejected request for %d blocks (%dK) - %luK/%luK already in use\n",
                              Addr(player_), blocks, blocks * kKB, static_cast<unsigned long>(used_) * kKB,
                              static_cast<unsigned long>(limit_) * kKB);
    }
    return nullptr;
  }
  // Charged before the search and taken back below when no run is found, so used_ matches the
  // blocks handed out.
  used_ += blocks;
  void* p = FindRun(blocks);
  if (g_report_allocs)
    DorvikDebug::Print("MemoryObject::Alloc(0x%lx): alloc %dK, total %dK ptr=0x%08lx\n", Addr(player_), blocks * kKB,
                       used_ * kKB, Addr(p));
  if (!p) {
    if (SaysRefusal()) {
      DorvikDebug::PrintLevel(kDebugError,
                              "MemoryObject::Alloc(0x%lx) - failed to allocate %dK, largest block free is %dK\n",
                              Addr(player_), blocks * kKB, static_cast<int>(largest_ / 1024));
    }
    used_ -= blocks;
  }
  return p;
}

void MemoryObject::Free(void* address) {
  const char* at = static_cast<const char*>(address);
  int chunk = -1;
  for (int c = 0; c < count_; ++c) {
    if (at >= base_[c] && at < base_[c] + kChunkSize) {
      chunk = c;
      break;
    }
  }
  if (chunk >= 0) {
    size_t offset = static_cast<size_t>(at - base_[chunk]);
    if (offset % kBlockSize != 0) {
      DorvikDebug::PrintLevel(kDebugError,
                              "MemoryObject::GetIndices(0x%08lx,%d,?) offset %lu (0x%lx) is not on a 32k boundary!\n",
                              Addr(address), chunk, static_cast<unsigned long>(offset),
                              static_cast<unsigned long>(offset));
      // Joins the path for unknown addresses: a misaligned pointer logs both lines and frees
      // nothing.
      chunk = -1;
    }
  }
  if (chunk < 0) {
    DorvikDebug::PrintLevel(kDebugError, "MemoryObject::FreeChunk(0x%08lx) - invalid address!\n", Addr(address));
    return;
  }
  const int block = static_cast<int>(static_cast<size_t>(at - base_[chunk]) / kBlockSize);
  // Is 0 for a block that starts no run, such as one inside a run or already freed; the count and
  // the bitmap then stay as they are.
  const int n = runs_[chunk * kBlocksPerChunk + block];
  used_ -= n;
  if (g_report_frees)
    DorvikDebug::Print("MemoryObject::Free(0x%lx) free %dK, new total %dK, ptr=0x%08lx\n", Addr(player_), n * kKB,
                       used_ * kKB, Addr(address));
  runs_[chunk * kBlocksPerChunk + block] = 0;
  int remaining = n;
  int c = chunk;
  int b = block;
  while (remaining > 0) {
    // Clears the run chunk by chunk: 10 blocks from block 124 are 4 in this chunk and 6 from block
    // 0 of the next.
    int here = kBlocksPerChunk - b < remaining ? kBlocksPerChunk - b : remaining;
    for (int k = 0; k < here; ++k) SetUsed(c * kBlocksPerChunk + b + k, false);
    remaining -= here;
    if (remaining == 0) break;
    if (ends_[c] == 0 && c + 1 < count_) {
      ++c;
      b = 0;
    } else {
      DorvikDebug::PrintLevel(kDebugWarning, "MemoryObject::FreeChunk(0x%08lx, %d) - invalid numBlocks, max = %d\n",
                              Addr(address), n, kBlocksPerChunk - block);
      break;
    }
  }
}

size_t MemoryObject::FreeBytes() const {
  // Counts blocks left under the limit, not adjacent ones, so a single request of this size can
  // still fail.
  return used_ >= limit_ ? 0 : static_cast<size_t>(limit_ - used_) * kBlockSize;
}

MemoryObject* MemoryObject::ForPlayer(ZQ_Object* player) {
  for (MemoryObject* m = g_as_heaps; m; m = m->next_)
    if (m->player_ == player) return m;
  DorvikDebug::Print("MemoryObject::ForPlayer() creating memory object for player 0x%lx\n", Addr(player));
  // The constructor links the new heap into the list, so the next call finds it. OpenASHeap can
  // adopt it for the instance, whose Close then deletes it.
  return new MemoryObject(player, static_cast<const ClientSettings*>(nullptr));
}

void MemoryObject::DumpRows() const {
  DorvikDebug::Print("<tr><td colspan=2>0x%08lx</td><td>0x%08lx</td><td colspan=2>&nbsp;</td></tr>\n", Addr(this),
                     Addr(player_));
  for (int c = 0; c < count_; ++c) {
    // A chunk's 128 blocks take four words, so chunk 2 starts at word 8.
    const uint32_t* words = &bitmap_[c * (kBlocksPerChunk / 32)];
    DorvikDebug::Print(
        "<tr><td>&nbsp;</td><td>chunk[%d]</td><td>&nbsp</td><td>0x%08lx<br/>%08lx %08lx %08lx %08lx</td><td>%c</td></tr>\n",
        c, Addr(base_[c]), static_cast<unsigned long>(words[0]), static_cast<unsigned long>(words[1]),
        static_cast<unsigned long>(words[2]), static_cast<unsigned long>(words[3]), ends_[c] == 0 ? 'Y' : 'n');
  }
}

void MemoryObject::DumpHTML() {
  const struct {
    const char* title;
    MemoryObject* head;
  } lists[] = {{"MemoryObject[AS heap]", g_as_heaps}, {"MemoryObject[local heap]", g_local_heaps}};
  for (const auto& list : lists) {
    DorvikDebug::Print(
        "<table border=1><tr><th colspan=2>%s</th><th>mmobj</th><th>Chunk<br/>Bitmap</th><th>Contig?</th></tr>\n",
        list.title);
    for (const MemoryObject* m = list.head; m; m = m->next_) m->DumpRows();
    DorvikDebug::Print("</table>\n");
  }
}

void MemoryObject::SetReportFlags(uint32_t bits) {
  // Each call sets both switches anew. Bit 4 turns on both kinds of line; a value of 9 has none of
  // these bits and turns both off.
  g_report_allocs = (bits & (4 | 128)) != 0;
  g_report_frees = (bits & (4 | 256)) != 0;
}

MemoryObject* MemoryObject::ASHeaps() { return g_as_heaps; }
MemoryObject* MemoryObject::LocalHeaps() { return g_local_heaps; }
uintptr_t MemoryObject::AddressHint() { return g_next_hint; }
void MemoryObject::SetAddressHint(uintptr_t hint) { g_next_hint = hint; }

void* MemoryObject::ChunkBase(int chunk) const {
  return chunk >= 0 && chunk < count_ ? base_[chunk] : nullptr;
}
bool MemoryObject::ContinuesIntoNext(int chunk) const {
  // May be asked about a chunk not yet mapped: its entry is still 1, so the answer is false.
  return chunk >= 0 && chunk < kMaxChunks && ends_[chunk] == 0;
}
bool MemoryObject::BlockInUse(int chunk, int block) const {
  // Out-of-range indices read as free, as do the blocks of chunks not yet mapped.
  if (chunk < 0 || chunk >= kMaxChunks || block < 0 || block >= kBlocksPerChunk) return false;
  return InUse(chunk * kBlocksPerChunk + block);
}
uint32_t MemoryObject::BitmapWord(int index) const {
  return index >= 0 && index < static_cast<int>(sizeof bitmap_ / sizeof bitmap_[0]) ? bitmap_[index] : 0;
}
int MemoryObject::RunLength(int chunk, int block) const {
  if (chunk < 0 || chunk >= kMaxChunks || block < 0 || block >= kBlocksPerChunk) return 0;
  // Not 0 only at the first block of a live run; the blocks after it give 0 though they are in
  // use.
  return runs_[chunk * kBlocksPerChunk + block];
}
