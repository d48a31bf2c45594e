#include "player/runtime/arena_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/pool_poison.h"

// Invariants:
// - Chunk sizes in the chain are multiples of kAlign and at least kMinChunk;
//   no two free chunks (outside the fast bins) are adjacent.
// - A chunk is in use exactly when the next chunk's previous-in-use bit is set;
//   fast-bin chunks count as in use.
// - The top chunk always has its previous-in-use bit set and is never in a bin.
// - Until the first allocation the top is the unsorted bin's header, whose size
//   word (the unused bin 0's backward link) reads 0.
// - Bins are circular lists headed by a fake chunk whose links overlay the
//   bin's two words; large bins are sorted, largest at the forward end.

namespace {

using Word = uintptr_t;
constexpr size_t kWord = ArenaHeap::kWord;
constexpr size_t kAlign = ArenaHeap::kAlign;
constexpr size_t kAlignMask = kAlign - 1;
constexpr Word kPrevInUse = 1;
constexpr Word kIsLarge = 2;
constexpr Word kSizeBits = kPrevInUse | kIsLarge;
constexpr Word kAnyChunks = 1;   // fast-limit flag: a chunk was freed
constexpr Word kFastChunks = 2;  // fast-limit flag: fast bins hold chunks
constexpr size_t kSmallLimit = 256;
constexpr int kUnsortedBin = 1;
constexpr int kBinMapWords = 3;
// A growth region begins with {next region, block as the callback gave it}.
constexpr size_t kRegionLink = 2 * kWord;

// Every word of chunk bookkeeping goes through these: in a sanitizer build the
// words lie in poisoned memory (the red zones between blocks).
inline Word R(const char* p) { return PoolLoad(p); }
inline void Put(char* p, Word v) { PoolStore(p, v); }

inline Word SizeWord(const char* p) { return R(p + kWord); }
inline size_t ChunkSize(const char* p) { return R(p + kWord) & ~kSizeBits; }
inline bool PrevInUse(const char* p) { return R(p + kWord) & kPrevInUse; }
inline size_t PrevSize(const char* p) { return R(p); }
inline char* Fd(const char* p) { return reinterpret_cast<char*>(R(p + 2 * kWord)); }
inline char* Bk(const char* p) { return reinterpret_cast<char*>(R(p + 3 * kWord)); }
inline void SetFd(char* p, char* v) { Put(p + 2 * kWord, reinterpret_cast<Word>(v)); }
inline void SetBk(char* p, char* v) { Put(p + 3 * kWord, reinterpret_cast<Word>(v)); }
inline void SetHead(char* p, Word v) { Put(p + kWord, v); }
inline void SetHeadSize(char* p, size_t s) { Put(p + kWord, (SizeWord(p) & kPrevInUse) | s); }
inline void SetFoot(char* p, size_t s) { Put(p + s, s); }
inline bool InUseAt(const char* p, size_t s) { return R(p + s + kWord) & kPrevInUse; }
inline void SetInUseAt(char* p, size_t s) { Put(p + s + kWord, R(p + s + kWord) | kPrevInUse); }
inline char* MemOf(char* p) { return p + 2 * kWord; }
inline char* ChunkOf(void* mem) { return static_cast<char*>(mem) - 2 * kWord; }
inline int FastIndex(size_t s) { return static_cast<int>(s >> 3) - 2; }

inline void Unlink(char* p) {
  char* fd = Fd(p);
  char* bk = Bk(p);
  SetBk(fd, bk);
  SetFd(bk, fd);
}

inline size_t RoundUp(size_t v, size_t to) { return (v + to - 1) & ~(to - 1); }
inline char* AlignUp(char* p, size_t to) {
  return reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(p), to));
}

}  // namespace

// ---- creation and state ----------------------------------------------------

ArenaHeap* ArenaHeap::Create(void* block, size_t size) {
  if (!block) return nullptr;
  // The state needs word alignment; a misaligned block loses its first bytes.
  char* start = AlignUp(static_cast<char*>(block), alignof(ArenaHeap));
  size_t skipped = static_cast<size_t>(start - static_cast<char*>(block));
  if (size <= skipped || size - skipped <= sizeof(ArenaHeap)) return nullptr;
  size -= skipped;
  ArenaHeap* pool = ::new (start) ArenaHeap();
  pool->self_ = start;
  pool->block_size_ = size;
  pool->tail_break_ = AlignUp(start + sizeof(ArenaHeap), kAlign);
  char* end = start + size;
  // A block that ends inside the alignment gap has no tail at all.
  pool->tail_remaining_ =
      end > pool->tail_break_ ? static_cast<size_t>(end - pool->tail_break_) : 0;
  PoolPoison(pool->tail_break_, pool->tail_remaining_);
  return pool;
}

char* ArenaHeap::BinAt(int i) const {
  // The header of bin i is a fake chunk whose links are bins_[2i] and
  // bins_[2i + 1].
  return reinterpret_cast<char*>(const_cast<uintptr_t*>(&bins_[2 * i])) - 2 * kWord;
}

void ArenaHeap::InitState() {
  for (int i = 1; i < kBinCount; ++i) {
    char* bin = BinAt(i);
    SetFd(bin, bin);
    SetBk(bin, bin);
  }
  top_pad_ = 0;
  large_block_limit_ = kLargeBlockLimit;
  large_threshold_ = kLargeThreshold;
  trim_threshold_ = 256 * 1024;
  properties_ &= ~size_t{1};  // new space may not be adjacent
  fast_limit_ = ChunkSizeFor(kFastRequest) | (fast_limit_ & (kAnyChunks | kFastChunks));
  top_ = BinAt(kUnsortedBin);
  page_size_ = kPageSize;
}

size_t ArenaHeap::ChunkSizeFor(size_t n) {
  size_t s = (n + kWord + kAlignMask) & ~kAlignMask;
  return s < kMinChunk ? kMinChunk : s;
}

int ArenaHeap::BinIndex(size_t s) {
  if (s < kSmallLimit) return static_cast<int>(s >> 3);
  size_t x = s >> 8;
  if (x >= 65536) return kBinCount - 1;
  int m = 31 - __builtin_clz(static_cast<unsigned>(x));
  return 32 + 4 * m + static_cast<int>((s >> (m + 6)) & 3);
}

size_t ArenaHeap::ChunkSizeOf(const void* mem) {
  return ChunkSize(static_cast<const char*>(mem) - 2 * kWord);
}

bool ArenaHeap::IsLargeBlock(const void* mem) {
  return R(static_cast<const char*>(mem) - kWord) & kIsLarge;
}

// ---- allocation --------------------------------------------------------------

void* ArenaHeap::Alloc(size_t n) {
  void* mem = AllocFault::Hit() ? nullptr : AllocCore(n);
  if (!mem && failure_handler_ && !AllocFault::refusing()) failure_handler_(failure_context_);
  return mem;
}

void* ArenaHeap::AllocArray(size_t count, size_t size) {
  void* mem = nullptr;
  if (AllocFault::Hit()) {
    // as if the pool had run out
  } else if (size == 0 || count <= 0xFFFFFFFFu / size) {
    mem = AllocCore(count * size);
  }
  if (!mem && failure_handler_ && !AllocFault::refusing()) failure_handler_(failure_context_);
  return mem;
}

char* ArenaHeap::TakeOrSplit(char* victim, size_t size, size_t nb, bool set_last_remainder) {
  size_t remainder_size = size - nb;
  if (remainder_size < kMinChunk) {
    SetInUseAt(victim, size);
    return victim;
  }
  char* remainder = victim + nb;
  char* unsorted = BinAt(kUnsortedBin);
  SetFd(unsorted, remainder);
  SetBk(unsorted, remainder);
  SetFd(remainder, unsorted);
  SetBk(remainder, unsorted);
  if (set_last_remainder) last_remainder_ = remainder;
  SetHead(victim, nb | kPrevInUse);
  SetHead(remainder, remainder_size | kPrevInUse);
  SetFoot(remainder, remainder_size);
  return victim;
}

char* ArenaHeap::AllocFromBins(size_t nb) {
  // Fast bins: exact size, constant time.
  if (nb <= fast_limit_) {
    Word& head = fast_bins_[FastIndex(nb)];
    if (head) {
      char* victim = reinterpret_cast<char*>(head);
      head = reinterpret_cast<Word>(Fd(victim));
      return victim;
    }
  }
  int idx;
  const bool small = nb < kSmallLimit;
  if (small) {
    idx = static_cast<int>(nb >> 3);
    char* bin = BinAt(idx);
    char* victim = Bk(bin);
    if (victim != bin) {
      char* bck = Bk(victim);
      SetInUseAt(victim, nb);
      SetBk(bin, bck);
      SetFd(bck, bin);
      return victim;
    }
  } else {
    idx = BinIndex(nb);
    if (fast_limit_ & kFastChunks) Consolidate();
  }

  // Sort the unsorted bin, taking an exact fit or the last remainder.
  char* unsorted = BinAt(kUnsortedBin);
  char* victim;
  while ((victim = Bk(unsorted)) != unsorted) {
    char* bck = Bk(victim);
    size_t size = ChunkSize(victim);
    if (small && bck == unsorted && victim == last_remainder_ && size > nb + kMinChunk) {
      size_t remainder_size = size - nb;
      char* remainder = victim + nb;
      SetFd(unsorted, remainder);
      SetBk(unsorted, remainder);
      last_remainder_ = remainder;
      SetFd(remainder, unsorted);
      SetBk(remainder, unsorted);
      SetHead(victim, nb | kPrevInUse);
      SetHead(remainder, remainder_size | kPrevInUse);
      SetFoot(remainder, remainder_size);
      return victim;
    }
    SetBk(unsorted, bck);
    SetFd(bck, unsorted);
    if (size == nb) {
      SetInUseAt(victim, size);
      return victim;
    }
    int vi;
    char* fwd;
    if (size < kSmallLimit) {
      vi = static_cast<int>(size >> 3);
      bck = BinAt(vi);
      fwd = Fd(bck);
    } else {
      vi = BinIndex(size);
      bck = BinAt(vi);
      fwd = Fd(bck);
      if (fwd != bck) {
        if (size <= ChunkSize(Bk(bck))) {
          // Not larger than the smallest: backward end.
          fwd = bck;
          bck = Bk(bck);
        } else {
          while (size < ChunkSize(fwd)) fwd = Fd(fwd);
          bck = Bk(fwd);
        }
      }
    }
    bin_map_[vi >> 5] |= 1u << (vi & 31);
    SetBk(victim, bck);
    SetFd(victim, fwd);
    SetBk(fwd, victim);
    SetFd(bck, victim);
  }

  // A large request: smallest fitting chunk of its own bin.
  if (!small) {
    char* bin = BinAt(idx);
    for (victim = Bk(bin); victim != bin; victim = Bk(victim)) {
      size_t size = ChunkSize(victim);
      if (size >= nb) {
        Unlink(victim);
        return TakeOrSplit(victim, size, nb, false);
      }
    }
  }

  // The next non-empty bin by the bin map.
  ++idx;
  int block = idx >> 5;
  if (block >= kBinMapWords) return nullptr;
  uint32_t map = bin_map_[block];
  uint32_t bit = 1u << (idx & 31);
  for (;;) {
    if (bit > map || bit == 0) {
      do {
        if (++block >= kBinMapWords) return nullptr;
      } while ((map = bin_map_[block]) == 0);
      idx = block << 5;
      bit = 1;
    }
    while ((bit & map) == 0) {
      ++idx;
      bit <<= 1;
    }
    char* bin = BinAt(idx);
    victim = Bk(bin);
    if (victim == bin) {
      // A stale bit: clear it and go on.
      map &= ~bit;
      bin_map_[block] = map;
      ++idx;
      bit <<= 1;
      continue;
    }
    size_t size = ChunkSize(victim);
    Unlink(victim);
    return TakeOrSplit(victim, size, nb, small);
  }
}

void* ArenaHeap::AllocCore(size_t n) {
  void* mem = AllocUnmarked(n);
  if (mem) MarkHandedOut(mem, n);
  return mem;
}

// The bytes asked for are addressable, the rest of the chunk up to the next
// chunk's size word is a red zone. Even an empty block keeps its first byte,
// which tells Free a block handed out from a free one.
void ArenaHeap::MarkHandedOut(void* mem, size_t n) {
  char* p = ChunkOf(mem);
  char* end = p + ChunkSize(p) + ((SizeWord(p) & kIsLarge) ? 0 : kWord);
  PoolMarkInUse(mem, n ? n : 1, static_cast<size_t>(end - static_cast<char*>(mem)));
}

void* ArenaHeap::AllocUnmarked(size_t n) {
  if (n >= kMaxRequest) return nullptr;
  const size_t nb = ChunkSizeFor(n);
  for (;;) {
    if (!(fast_limit_ & kAnyChunks)) {
      // Nothing was ever freed: the bins are empty.
      if (fast_limit_ == 0) InitState();
    } else if (char* victim = AllocFromBins(nb)) {
      return MemOf(victim);
    }

    char* top = top_;
    size_t size = ChunkSize(top);
    if (size >= nb + kMinChunk) {
      char* remainder = top + nb;
      top_ = remainder;
      SetHead(top, nb | kPrevInUse);
      SetHead(remainder, (size - nb) | kPrevInUse);
      return MemOf(top);
    }

    if (nb >= large_threshold_ && live_large_count_ < large_block_limit_ && growth_) {
      if (void* mem = AllocLargeBlock(nb)) return mem;
    }
    if (nb < large_threshold_ && (fast_limit_ & kFastChunks)) {
      Consolidate();
      continue;
    }
    char* victim = ExtendAndAlloc(nb);
    return victim ? MemOf(victim) : nullptr;
  }
}

void* ArenaHeap::AllocLargeBlock(size_t nb) {
  size_t want = RoundUp(nb + kWord + kAlignMask, page_size_);
  size_t granted = 0;
  void* block = growth_(callback_context_, want, &granted, 0);
  if (!block || granted == 0) return nullptr;
  if (granted < want) {
    // Less than asked: the chunk would run past the block.
    if (release_) release_(callback_context_, block);
    return nullptr;
  }
  char* p = AlignUp(static_cast<char*>(block), kAlign);
  size_t correction = static_cast<size_t>(p - static_cast<char*>(block));
  size_t size = (want - correction) & ~kAlignMask;
  Put(p, correction);
  SetHead(p, size | kIsLarge);
  ++live_large_count_;
  if (live_large_count_ > peak_large_count_) peak_large_count_ = live_large_count_;
  live_large_bytes_ += correction + size;
  return MemOf(p);
}

char* ArenaHeap::ExtendAndAlloc(size_t nb) {
  char* old_top = top_;
  size_t old_size = ChunkSize(old_top);
  char* old_end = old_top + old_size;

  size_t size = RoundUp(nb + top_pad_ + kMinChunk, page_size_);
  char* brk = ExtendTop(static_cast<intptr_t>(size));
  if (!brk) {
    if (!growth_) return nullptr;
    size_t ask = (size + kRegionLink + kAlignMask) & ~kAlignMask;
    size_t granted = 0;
    void* block = growth_(callback_context_, ask, &granted, 0);
    if (!block || granted == 0) return nullptr;
    char* link = AlignUp(static_cast<char*>(block), kAlign);
    char* usable = link + kRegionLink;
    char* end = static_cast<char*>(block) + granted;
    if (end <= usable || static_cast<size_t>(end - usable) < kMinChunk) {
      if (release_) release_(callback_context_, block);
      return nullptr;
    }
    Put(link, reinterpret_cast<Word>(regions_));
    Put(link + kWord, reinterpret_cast<Word>(block));
    regions_ = link;
    region_break_ = usable;
    region_size_ = static_cast<size_t>(end - usable) & ~kAlignMask;
    PoolPoison(usable, region_size_);
    from_region_ = 1;
    brk = usable;
    size = region_size_;
  }
  bytes_obtained_ += size;

  if (brk == old_end) {
    SetHead(old_top, (old_size + size) | kPrevInUse);
  } else {
    char* end = ExtendTop(0);
    top_ = brk;
    SetHead(brk, static_cast<size_t>(end - brk) | kPrevInUse);
    if (old_size != 0) {
      // Close the old top: shrink it and put two fence posts behind it so
      // that nothing coalesces into the space beyond.
      old_size = (old_size - 3 * kWord) & ~kAlignMask;
      SetHead(old_top, old_size | kPrevInUse);
      Put(old_top + old_size + kWord, kWord | kPrevInUse);
      Put(old_top + old_size + 2 * kWord, kWord | kPrevInUse);
      if (old_size >= kMinChunk) FreeBlock(MemOf(old_top));
    }
  }

  char* top = top_;
  size_t top_size = ChunkSize(top);
  if (top_size < nb + kMinChunk) return nullptr;
  char* remainder = top + nb;
  top_ = remainder;
  SetHead(top, nb | kPrevInUse);
  SetHead(remainder, (top_size - nb) | kPrevInUse);
  return top;
}

char* ArenaHeap::ExtendTop(intptr_t n) {
  if (n < 0) return nullptr;
  if (n == 0) return from_region_ ? region_break_ + region_size_ : tail_break_;
  from_region_ = 0;
  size_t want = RoundUp(static_cast<size_t>(n), kAlign);
  if (want < static_cast<size_t>(n) || want > tail_remaining_) return nullptr;
  char* old = tail_break_;
  tail_break_ += want;
  tail_remaining_ -= want;
  return old;
}

// ---- release -----------------------------------------------------------------

void ArenaHeap::PlaceInUnsorted(char* p, size_t size) {
  char* bck = BinAt(kUnsortedBin);
  char* fwd = Fd(bck);
  SetBk(p, bck);
  SetFd(p, fwd);
  SetFd(bck, p);
  SetBk(fwd, p);
  SetHead(p, size | kPrevInUse);
  SetFoot(p, size);
}

// Coalesces a chunk with its free neighbours into the top or the unsorted
// bin, and returns the coalesced size. Shared by free and consolidation.
size_t ArenaHeap::FreeChunk(char* p) {
  size_t size = ChunkSize(p);
  char* next = p + size;
  size_t next_size = ChunkSize(next);
  if (!PrevInUse(p)) {
    size_t prev_size = PrevSize(p);
    size += prev_size;
    p -= prev_size;
    Unlink(p);
  }
  if (next != top_) {
    bool next_in_use = InUseAt(next, next_size);
    SetHead(next, next_size);  // clears its previous-in-use bit
    if (!next_in_use) {
      Unlink(next);
      size += next_size;
    }
    PlaceInUnsorted(p, size);
    // No two free chunks are adjacent.
    DV_ASSERT(p + size == top_ || InUseAt(p + size, ChunkSize(p + size)));
  } else {
    size += next_size;
    SetHead(p, size | kPrevInUse);
    top_ = p;
  }
  DV_ASSERT(PrevInUse(top_));
  return size;
}

void ArenaHeap::Free(void* mem) {
  if (!mem) return;
#ifdef DV_POOL_POISON
  // A block handed out has its first byte addressable; a poisoned one is
  // free already (or was never handed out).
  if (__asan_address_is_poisoned(mem)) {
    std::fprintf(stderr, "ArenaHeap: block %p freed twice (or never handed out)\n", mem);
    __sanitizer_print_stack_trace();
    std::abort();
  }
#endif
  FreeBlock(mem);
}

void ArenaHeap::FreeBlock(void* mem) {
  char* p = ChunkOf(mem);
  size_t size = ChunkSize(p);
  if (SizeWord(p) & kIsLarge) {
    // The block goes back to the host as it came.
    PoolUnpoison(p - PrevSize(p), PrevSize(p) + size);
  } else {
    // A chunk of the chain, and one in use: the next chunk says so.
    DV_ASSERT(size >= kMinChunk && (size & kAlignMask) == 0);
    DV_ASSERT(InUseAt(p, size));
    PoolPoison(mem, size - kWord);
  }
  if (size <= fast_limit_) {
    fast_limit_ |= kAnyChunks | kFastChunks;
    Word& head = fast_bins_[FastIndex(size)];
    SetFd(p, reinterpret_cast<char*>(head));
    head = reinterpret_cast<Word>(p);
    return;
  }
  if (SizeWord(p) & kIsLarge) {
    size_t correction = PrevSize(p);
    --live_large_count_;
    live_large_bytes_ -= correction + size;
    if (release_) release_(callback_context_, p - correction);
    return;
  }
  fast_limit_ |= kAnyChunks;
  size_t coalesced = FreeChunk(p);
  if (coalesced >= kConsolidateThreshold && (fast_limit_ & kFastChunks)) Consolidate();
}

void ArenaHeap::Consolidate() {
  if (fast_limit_ == 0) {
    InitState();
    return;
  }
  fast_limit_ &= ~kFastChunks;
  const int last = FastIndex(fast_limit_);
  for (int i = 0; i <= last && i < kFastBinCount; ++i) {
    char* p = reinterpret_cast<char*>(fast_bins_[i]);
    fast_bins_[i] = 0;
    while (p) {
      char* next_p = Fd(p);
      FreeChunk(p);
      p = next_p;
    }
  }
}

// ---- reallocation ------------------------------------------------------------

void* ArenaHeap::Realloc(void* mem, size_t n) {
  if (AllocFault::Hit()) return nullptr;
  if (!mem) return AllocCore(n);
  if (n >= kMaxRequest) return nullptr;
  const size_t nb = ChunkSizeFor(n);
  char* oldp = ChunkOf(mem);
  const size_t old_size = ChunkSize(oldp);

  if (SizeWord(oldp) & kIsLarge) {
    if (old_size >= nb + kWord) {  // large blocks never shrink
      MarkHandedOut(mem, n);
      return mem;
    }
    void* fresh = AllocCore(n);
    if (!fresh) return nullptr;
    // The whole old block is copied, red zones too.
    PoolUnpoison(mem, old_size - 2 * kWord);
    PoolUnpoison(fresh, old_size - 2 * kWord);
    memcpy(fresh, mem, old_size - 2 * kWord);
    MarkHandedOut(fresh, n);
    Free(mem);
    return fresh;
  }

  char* newp = oldp;
  size_t new_size = old_size;
  if (old_size < nb) {
    char* next = oldp + old_size;
    size_t next_size = ChunkSize(next);
    if (next == top_ && old_size + next_size >= nb + kMinChunk) {
      SetHeadSize(oldp, nb);
      top_ = oldp + nb;
      SetHead(top_, (old_size + next_size - nb) | kPrevInUse);
      MarkHandedOut(mem, n);
      return mem;
    }
    if (next != top_ && !InUseAt(next, next_size) && old_size + next_size >= nb) {
      Unlink(next);
      new_size = old_size + next_size;
    } else {
      void* fresh = AllocCore(n);
      if (!fresh) return nullptr;
      char* freshp = ChunkOf(fresh);
      if (freshp == next) {
        // The next chunk itself came back: merge instead of copying.
        new_size = old_size + ChunkSize(freshp);
      } else {
        PoolUnpoison(mem, old_size - kWord);
        memcpy(fresh, mem, old_size - kWord);
        Free(mem);
        return fresh;
      }
    }
  }

  size_t remainder_size = new_size - nb;
  if (remainder_size < kMinChunk) {
    SetHeadSize(newp, new_size);
    SetInUseAt(newp, new_size);
  } else {
    char* remainder = newp + nb;
    SetHeadSize(newp, nb);
    SetHead(remainder, remainder_size | kPrevInUse);
    SetInUseAt(remainder, remainder_size);
    FreeBlock(MemOf(remainder));
  }
  MarkHandedOut(MemOf(newp), n);
  return MemOf(newp);
}

// ---- callbacks and figures ---------------------------------------------------

void ArenaHeap::SetFailureHandler(ArenaHeap* pool, FailureHandler handler, void* context) {
  if (!pool) return;
  pool->failure_handler_ = handler;
  pool->failure_context_ = context;
  AllocFault::NoteFailureHandler(handler, context);
}

ArenaHeap* ArenaHeap::SetLargeBlockHandlers(GrowthCallback growth, ReleaseCallback release,
                                            void* context) {
  if (!growth_) {
    growth_ = growth;
    release_ = release;
    callback_context_ = context;
  }
  return this;
}

void ArenaHeap::FreeLargeBlocks() {
  if (!release_) return;
  bool newest = true;
  while (regions_) {
    char* link = regions_;
    char* end = RegionEnd(link, newest);
    newest = false;
    if (end > link + kRegionLink) PoolUnpoison(link + kRegionLink, static_cast<size_t>(end - (link + kRegionLink)));
    regions_ = reinterpret_cast<char*>(R(link));
    release_(callback_context_, reinterpret_cast<void*>(R(link + kWord)));
  }
}

// The end of what a region's chunks cover: the newest region's top ends it;
// an older one ends four words past the fence posts that closed it.
char* ArenaHeap::RegionEnd(char* link, bool newest) const {
  char* p = link + kRegionLink;
  if (newest) return region_break_ + region_size_;
  for (;;) {
    size_t size = ChunkSize(p);
    if (size == kWord) return p + 4 * kWord;
    if (size < kMinChunk) return p;  // not a chain: nothing more is known
    p += size;
  }
}

void ArenaHeap::ReleaseMarks() {
  char* first = AlignUp(self_ + sizeof(ArenaHeap), kAlign);
  char* end = self_ + block_size_;
  if (end > first) PoolUnpoison(first, static_cast<size_t>(end - first));
}

size_t ArenaHeap::RemainingBytes(const ArenaHeap* pool) { return pool ? pool->tail_remaining_ : 0; }

size_t ArenaHeap::top_size() const { return top_ ? ChunkSize(top_) : 0; }

size_t ArenaHeap::FreeBytes() {
  if (fast_limit_ == 0) InitState();
  size_t total = ChunkSize(top_) + tail_remaining_;
  for (int i = 0; i < kFastBinCount; ++i) {
    for (char* p = reinterpret_cast<char*>(fast_bins_[i]); p; p = Fd(p)) total += ChunkSize(p);
  }
  for (int i = 1; i < kBinCount; ++i) {
    char* bin = BinAt(i);
    for (char* p = Bk(bin); p != bin; p = Bk(p)) total += ChunkSize(p);
  }
  return total;
}

void ArenaHeap::Statistics(ArenaStatistics* out) {
  if (!out) return;
  if (fast_limit_ == 0) InitState();
  size_t fast_count = 0, fast_bytes = 0;
  for (int i = 0; i < kFastBinCount; ++i) {
    for (char* p = reinterpret_cast<char*>(fast_bins_[i]); p; p = Fd(p)) {
      ++fast_count;
      fast_bytes += ChunkSize(p);
    }
  }
  size_t top = ChunkSize(top_);
  size_t avail = top + fast_bytes;
  size_t blocks = 1;
  for (int i = 1; i < kBinCount; ++i) {
    char* bin = BinAt(i);
    for (char* p = Bk(bin); p != bin; p = Bk(p)) {
      ++blocks;
      avail += ChunkSize(p);
    }
  }
  out->bytes_obtained = bytes_obtained_;
  out->free_chunks = blocks;
  out->fast_chunks = fast_count;
  out->large_blocks = live_large_count_;
  out->large_bytes = live_large_bytes_;
  out->peak_bytes = 0;
  out->fast_bytes = fast_bytes;
  out->used_bytes = bytes_obtained_ - avail;
  out->free_bytes = avail;
  out->top_size = top;
}

// ---- debug walks -------------------------------------------------------------

size_t ArenaHeap::BinChunkCount(int bin_index) const {
  if (bin_index < 1 || bin_index >= kBinCount || fast_limit_ == 0) return 0;
  size_t n = 0;
  char* bin = BinAt(bin_index);
  for (char* p = Bk(bin); p != bin; p = Bk(p)) ++n;
  return n;
}

size_t ArenaHeap::FastBinChunkCount(int fast_bin) const {
  if (fast_bin < 0 || fast_bin >= kFastBinCount) return 0;
  size_t n = 0;
  for (char* p = reinterpret_cast<char*>(fast_bins_[fast_bin]); p; p = Fd(p)) ++n;
  return n;
}

bool ArenaHeap::BinMapBit(int bin) const {
  if (bin < 0 || bin >= kBinCount) return false;
  return bin_map_[bin >> 5] & (1u << (bin & 31));
}

// Walks the chunks of one contiguous area from start; stops at the top, at a
// fence post (the rest of the area is closed off) or at limit.
bool ArenaHeap::ValidateSegment(const char* start, const char* limit, size_t* free_in_chain,
                                bool* fenced) const {
  const char* p = start;
  bool prev_free = false;
  while (p < limit) {
    size_t size = ChunkSize(p);
    if (p == top_) {
      return !prev_free && (limit == reinterpret_cast<const char*>(UINTPTR_MAX) || p + size == limit);
    }
    if (size == kWord) {
      *fenced = true;
      return true;
    }
    if (size < kMinChunk || (size & kAlignMask)) return false;
    if (PrevInUse(p) == prev_free) return false;
    bool free = !InUseAt(p, size);
    if (free) {
      if (prev_free) return false;            // two adjacent free chunks
      if (R(p + size) != size) return false;  // foot
      *free_in_chain += size;
    }
    prev_free = free;
    p += size;
  }
  return p == limit;
}

bool ArenaHeap::Validate() const {
  if (fast_limit_ == 0) return true;
  size_t in_bins = 0;
  for (int i = 1; i < kBinCount; ++i) {
    char* bin = BinAt(i);
    size_t prev_size = SIZE_MAX;
    for (char* p = Fd(bin); p != bin; p = Fd(p)) {
      if (Bk(Fd(p)) != p || Fd(Bk(p)) != p) return false;
      size_t size = ChunkSize(p);
      if (size < kMinChunk || (size & kAlignMask)) return false;
      if (i > kUnsortedBin) {
        if (BinIndex(size) != i) return false;
        if (i >= 32 && size > prev_size) return false;  // sorted, largest first
        if (!BinMapBit(i)) return false;
      }
      if (!PrevInUse(p) || InUseAt(p, size) || R(p + size) != size) return false;
      prev_size = size;
      in_bins += size;
    }
  }
  for (int i = 0; i < kFastBinCount; ++i) {
    for (char* p = reinterpret_cast<char*>(fast_bins_[i]); p; p = Fd(p)) {
      size_t size = ChunkSize(p);
      if (FastIndex(size) != i || !InUseAt(p, size)) return false;
      if (!(fast_limit_ & kFastChunks)) return false;
    }
  }
  if (ChunkSize(top_) && !PrevInUse(top_)) return false;

  // Walk the tail and every growth region; the free chunks found in the
  // chains must be those in the bins (all of them unless a closed-off area
  // hid part of a chain).
  size_t free_in_chain = 0;
  bool fenced = false;
  char* first = AlignUp(self_ + sizeof(ArenaHeap), kAlign);
  if (first < tail_break_ && !ValidateSegment(first, tail_break_, &free_in_chain, &fenced)) {
    return false;
  }
  for (char* link = regions_; link; link = reinterpret_cast<char*>(R(link))) {
    const char* limit = link == regions_ ? region_break_ + region_size_
                                         : reinterpret_cast<const char*>(UINTPTR_MAX);
    if (!ValidateSegment(link + kRegionLink, limit, &free_in_chain, &fenced)) return false;
  }
  return fenced ? free_in_chain <= in_bins : free_in_chain == in_bins;
}
