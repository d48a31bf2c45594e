/*
 * Hands out aligned blocks by splitting larger ones and merges them again on release. AllocBlock
 * takes from a level's free list, else splits a block of the level above, and at the top level
 * calls NewChunk, which carves memory from an allocator and registers its range in the page table.
 * FreeBlock walks the same path back, joining buddies while both are free. The two share the free
 * lists, the level bits in the block headers and each chunk's in_use count. Init must run first,
 * since it fills the level sizes and creates the table.
 */
#include "player/runtime/buddy_heap.h"

#include <new>

#include "player/runtime/pool_poison.h"

namespace {

inline uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
template <typename T>
inline T* At(uintptr_t a) {
  return reinterpret_cast<T*>(a);
}

}  // namespace

void BuddyHeap::Init(Allocator* parent, Allocator* second, size_t largest_block) {
  parent_ = parent;
  second_ = second;
  levels_ = 0;
  // The default 2048 gives levels 0, 1 and 2 of 2048, 1024 and 512 bytes; the next half, 256, ends
  // the loop.
  for (size_t size = largest_block; size > kSmallestBlock - 1 && levels_ < kMaxLevels; size >>= 1) {
    block_size_[levels_] = size;
    size_t shift = 0;
    while ((size_t{1} << (shift + 1)) <= size) ++shift;
    shift_[levels_] = shift;
    free_[levels_] = nullptr;
    ++levels_;
  }
  chunks_ = nullptr;
  pages_ = nullptr;
  if (void* block = AllocatorNew(sizeof(PageTable), parent, 1)) {
    pages_ = ::new (block) PageTable(parent, kPageTableBuckets);
  }
}

int BuddyHeap::LevelOfSize(size_t size) const {
  for (int i = 0; i < levels_; ++i) {
    if (block_size_[i] == size) return i;
  }
  return 0;
}

size_t BuddyHeap::FreeBlockCount(int level) const {
  size_t n = 0;
  if (level >= 0 && level < levels_) {
    for (BlockHeader* b = free_[level]; b; b = b->next) ++n;
  }
  return n;
}

size_t BuddyHeap::FreeBytes() const {
  size_t bytes = 0;
  for (int level = 0; level < levels_; ++level) bytes += FreeBlockCount(level) * block_size_[level];
  return bytes;
}

// A free block keeps only its header addressable.
void BuddyHeap::ListPush(BlockHeader* b, int level) {
  // The header is made addressable before the links are written, because the block may arrive
  // wholly poisoned.
  PoolUnpoison(b, sizeof(BlockHeader));
  PoolPoison(b + 1, block_size_[level] - sizeof(BlockHeader));
  b->prev = nullptr;
  b->next = free_[level];
  if (b->next) b->next->prev = b;
  free_[level] = b;
}

void BuddyHeap::ListUnlink(BlockHeader* b, int level) {
  // A null prev marks the list head, so the level's head pointer has to move instead of a
  // neighbour's link.
  if (b->prev) {
    b->prev->next = b->next;
  } else {
    free_[level] = b->next;
  }
  if (b->next) b->next->prev = b->prev;
  b->next = b->prev = nullptr;
}

void BuddyHeap::PushFreeBlock(void* block, int level, ChunkRecord* chunk) {
  BlockHeader* b = static_cast<BlockHeader*>(block);
  PoolUnpoison(b, sizeof(BlockHeader));
  b->chunk = chunk;
  b->level_bits = 0;
  ListPush(b, level);
}

// The first two words of a block must survive while it is allocated: FreeBlock reads the chunk
// from them, and the buddy's release reads the level bits.
void* BuddyHeap::AllocBlock(int level) {
  if (level < 0 || level >= levels_) return nullptr;
  BlockHeader* b = free_[level];
  if (b) {
    ListUnlink(b, level);
    b->level_bits |= LevelBit(level);
  } else if (level > 0) {
    // The recursion has already counted the parent block. A 512-byte request that splits a fresh
    // 2048 block leaves in_use at 2048 + 1024 + 512 = 3584, and the lower half carries bits 1 and
    // 2.
    b = static_cast<BlockHeader*>(AllocBlock(level - 1));
    if (!b) return nullptr;
    b->level_bits |= LevelBit(level);
    // The lower half is kept and the upper half becomes free with no bits set, which lets a later
    // FreeBlock recognise it as mergeable.
    PushFreeBlock(reinterpret_cast<char*>(b) + block_size_[level], level, b->chunk);
  } else {
    b = NewChunk();
    if (!b) return nullptr;
  }
  b->chunk->in_use += block_size_[level];
  PoolUnpoison(b, block_size_[level]);
  return b;
}

BuddyHeap::BlockHeader* BuddyHeap::NewChunk() {
  if (!parent_ || levels_ == 0) return nullptr;
  // Take a full chunk from the parent only while that leaves it a margin.
  size_t largest = parent_->LargestFreeBlock();
  // Signed and clamped, so that subtracting the margin from a small free size goes negative
  // instead of wrapping to a huge one.
  int64_t room = largest > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(largest);
  room -= static_cast<int64_t>(kParentMargin);
  Allocator* source = parent_;
  size_t size;
  if (room >= static_cast<int64_t>(kFullChunk)) {
    size = kFullChunk;
  } else if (second_) {
    source = second_;
    size = kFullChunk;
  } else {
    // With 20000 bytes free the room is 17000, which selects the medium chunk; any smaller room
    // still tries the small one.
    size = room > static_cast<int64_t>(kMediumChunk) ? kMediumChunk : kSmallChunk;
  }

  const size_t top = block_size_[0];
  char* chunk = static_cast<char*>(source->Alloc(size));
  if (chunk && source == parent_) {
    // Give back the tail beyond the last block boundary.
    size_t keep = ((Addr(chunk) + size) & ~(top - 1)) - Addr(chunk);
    // If Realloc returns null the chunk keeps its full size, and the carving below works with
    // either.
    if (keep < size) {
      if (char* shrunk = static_cast<char*>(parent_->Realloc(chunk, keep))) {
        chunk = shrunk;
        size = keep;
      }
    }
  }

  // Lay the blocks out: level-0 blocks from the first boundary with room for
  // the chunk record before it, then one smaller block of each level below
  // and above them where it fits.
  uintptr_t start = Addr(chunk);
  uintptr_t end = start + size;
  uintptr_t record_end = start + sizeof(ChunkRecord);
  uintptr_t c = (start + top - 1) & ~(top - 1);
  // The record sits at the chunk's start, so a boundary too close to it is skipped. With 8-byte
  // pointers and start 0x10010, the record ends at 0x10038 and c is 0x10800.
  if (c - start < sizeof(ChunkRecord)) c += top;
  uintptr_t d = c;
  while (d + top <= end) d += top;
  uintptr_t below[kMaxLevels] = {}, above[kMaxLevels] = {};
  uintptr_t lo = c, hi = d;
  for (int i = 1; i < levels_; ++i) {
    size_t s = block_size_[i];
    // Going from large to small keeps each block aligned to its size. With c at 0x10800, the 1024
    // block lands at 0x10400 and the 512 block at 0x10200.
    if (lo - s >= record_end) below[i] = lo -= s;
    if (hi + s <= end) {
      above[i] = hi;
      hi += s;
    }
  }

  ChunkRecord* record = reinterpret_cast<ChunkRecord*>(chunk);
  // For a null chunk only address arithmetic has run so far; the record is not touched until this
  // test passes.
  bool ok = chunk && d > c;
  if (ok) {
    record->next = nullptr;
    record->allocator = source;
    record->in_use = 0;
    record->start = At<char>(lo);
    record->end = At<char>(hi);
    // Registration comes before any block is listed, so a failure only has to give the chunk back.
    ok = RegisterChunk(record);
    if (!ok) source->Free(chunk);
  } else if (chunk) {
    source->Free(chunk);
  }
  if (!ok) {
    if (player_) player_->ReportError(EI_OutOfMemoryError);
    return nullptr;
  }
  record->next = chunks_;
  chunks_ = record;
  // Ascending, so that the highest block is popped first.
  for (uintptr_t b = c; b < d; b += top) PushFreeBlock(At<void>(b), 0, record);
  for (int i = 1; i < levels_; ++i) {
    if (below[i]) PushFreeBlock(At<void>(below[i]), i, record);
    if (above[i]) PushFreeBlock(At<void>(above[i]), i, record);
  }
  BlockHeader* result = free_[0];
  ListUnlink(result, 0);
  return result;
}

// The level must be the one the block was allocated at, as it decides both the count and the
// buddy's address.
void BuddyHeap::FreeBlock(void* block, int level) {
  if (!block || level < 0 || level >= levels_) return;
  BlockHeader* b = static_cast<BlockHeader*>(block);
  ChunkRecord* chunk = b->chunk;
  size_t size = block_size_[level];
  chunk->in_use -= size;
  if (level == 0) {
    ListPush(b, 0);
    return;
  }
  b->level_bits &= ~LevelBit(level);
  uintptr_t buddy_addr = Addr(b) ^ size;
  BlockHeader* buddy = At<BlockHeader>(buddy_addr);
  // The range test comes first because a buddy outside the carved area has no header to read.
  // Blocks carved below and above the level-0 run have such buddies and never merge.
  if (buddy_addr < Addr(chunk->start) || buddy_addr + size > Addr(chunk->end) ||
      (buddy->level_bits & LevelBit(level))) {
    ListPush(b, level);
    return;
  }
  ListUnlink(buddy, level);
  buddy->level_bits &= ~LevelBit(level);
  // The merged block starts at the lower address, whose header still holds the bit for the level
  // above from the split.
  FreeBlock(buddy_addr < Addr(b) ? buddy : b, level - 1);
}

bool BuddyHeap::Owns(const void* address) const {
  return pages_ && pages_->Contains(Addr(address));
}

// A range that ends exactly on a page boundary lies in one page: keying on
// its last byte keeps every entry's start unique, so one chunk's removal can
// never take another chunk's entry.
bool BuddyHeap::RegisterChunk(ChunkRecord* chunk) {
  if (!pages_) return false;
  uintptr_t start = Addr(chunk->start), end = Addr(chunk->end);
  if (end <= start) return false;
  // A range from 0x17000 to 0x1E800 crosses 0x18000 and needs two entries, while one ending
  // exactly at 0x18000 needs a single entry.
  if ((start >> PageTable::kPageShift) == ((end - 1) >> PageTable::kPageShift)) {
    return pages_->Set(start, end);
  }
  uintptr_t boundary = end & ~(PageTable::kPageSize - 1);
  if (!pages_->Set(start, boundary)) return false;
  if (!pages_->Set(boundary, end)) {
    // Undoes the first entry, so that a failed registration leaves nothing behind.
    pages_->Remove(start);
    return false;
  }
  return true;
}

void BuddyHeap::UnregisterChunk(ChunkRecord* chunk) {
  if (!pages_) return;
  uintptr_t start = Addr(chunk->start), end = Addr(chunk->end);
  pages_->Remove(start);
  if (end > start && (start >> PageTable::kPageShift) != ((end - 1) >> PageTable::kPageShift)) {
    pages_->Remove(end & ~(PageTable::kPageSize - 1));
  }
}

void BuddyHeap::ReleaseFreeChunks() {
  bool any = false;
  for (int level = 0; level < levels_; ++level) {
    BlockHeader* b = free_[level];
    while (b) {
      // Saved first, since ListUnlink clears the block's links.
      BlockHeader* next = b->next;
      if (b->chunk->in_use == 0) {
        // The free lists run through the chunk's own memory, so its blocks must leave them before
        // the second pass frees it.
        ListUnlink(b, level);
        any = true;
      }
      b = next;
    }
  }
  if (!any) return;
  ChunkRecord** link = &chunks_;
  while (*link) {
    ChunkRecord* chunk = *link;
    if (chunk->in_use == 0) {
      *link = chunk->next;
      // Must precede Free, because the range is read from the record inside the chunk.
      UnregisterChunk(chunk);
      chunk->allocator->Free(chunk);
    } else {
      link = &chunk->next;
    }
  }
}

void BuddyHeap::Destroy() {
  while (chunks_) {
    ChunkRecord* chunk = chunks_;
    chunks_ = chunk->next;
    // No range is unregistered one by one, as the whole table goes below. Blocks still held by
    // callers dangle after this.
    chunk->allocator->Free(chunk);
  }
  for (int i = 0; i < kMaxLevels; ++i) free_[i] = nullptr;
  if (pages_) {
    pages_->~PageTable();
    // Steps back over the word in front of the table to reach the address that the parent is given
    // to free.
    parent_->Free(reinterpret_cast<char*>(pages_) - kAllocWord);
    pages_ = nullptr;
  }
}
