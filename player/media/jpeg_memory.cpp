// Memory of the JPEG decoder: raw blocks from the record's allocator, each on
// the record's block list, grouped into a permanent pool (tables, marker
// reader, input controller) and an image pool (everything of one image).
// Small objects are carved from shared pool blocks; large arrays are cut into
// chunks so that no request exceeds the cap. Whole-image ("virtual") arrays
// are always held entirely in memory.
#include <cstring>

#include "player/media/jpeg_internal.h"

// Header of a pool block: objects are carved from the space after it.
struct JpegPoolBlock {
  JpegPoolBlock* next;
  // used and left add up to the space behind the header, which FreePool relies on when it takes
  // the block off the total.
  uint32_t used;
  uint32_t left;
};

struct JpegVirtualArray {
  void** mem_buffer;          // row pointers once realised
  uint32_t rows_in_array;
  size_t width;               // samples or blocks per row
  uint32_t max_access;
  uint32_t rows_in_mem;
  uint32_t rows_per_chunk;
  uint32_t cur_start_row;
  // Rows from this one on have never been opened for writing. AccessVirtual and PeekBlockRow use
  // it to tell real contents from undefined ones.
  uint32_t first_undef_row;
  uint8_t pre_zero;
  uint8_t dirty;
  uint8_t b_s_open;
  JpegVirtualArray* next;
  uint8_t backing_store[16];  // unused: there is no backing store
};

namespace {

// Objects are carved in units that keep every pointer aligned.
constexpr size_t kUnit = sizeof(void*);
// A pool block with its header never exceeds this (500,000 bytes on the
// 32-bit board, where the header is 12 bytes).
constexpr size_t kBlockLimit = kJpegMaxRequest + sizeof(JpegPoolBlock);
// Spare bytes added to the first block of each pool, so later small objects fit without another
// allocation. Blocks after the first use kNextSlop, where 0 means no spare space.
constexpr size_t kFirstSlop[kJpegNumPools] = {1600, 16000};
constexpr size_t kNextSlop[kJpegNumPools] = {0, 5000};
constexpr size_t kMinSlop = 50;

// Two links in front of every raw block.
struct RawLink {
  RawLink* prev;
  RawLink* next;
};

// The mask works because the unit is a power of two: with 8-byte pointers 13 becomes 16, and 16
// stays 16.
size_t RoundUnit(size_t n) { return (n + kUnit - 1) & ~(kUnit - 1); }

// The global operator delete[] finds the allocator named in the block's
// header and gives the block back to it.
void FreeEngineBlock(void* object) { ::operator delete[](object); }

}  // namespace

void* JpegRawAlloc(JpegDecompress* d, size_t size) {
  // Keeps the addition of the link header below from wrapping around.
  if (size > SIZE_MAX / 2) return nullptr;
  void* p = AllocatorNewArray(size + sizeof(RawLink), d->allocator, 1);
  if (!p) return nullptr;
  RawLink* link = static_cast<RawLink*>(p);
  link->next = nullptr;
  link->prev = static_cast<RawLink*>(d->blocks.last);
  if (link->prev) {
    link->prev->next = link;
  } else {
    d->blocks.first = link;
  }
  d->blocks.last = link;
  // Callers get the address just behind the links; JpegRawFree steps back by one RawLink to find
  // them again.
  return link + 1;
}

void JpegRawFree(JpegDecompress* d, void* p) {
  if (!p) return;
  RawLink* link = static_cast<RawLink*>(p) - 1;
  // A block without a predecessor is the first in the list and one without a successor the last,
  // so the record's ends are moved in those cases.
  if (link->prev) {
    link->prev->next = link->next;
  } else {
    d->blocks.first = link->next;
  }
  if (link->next) {
    link->next->prev = link->prev;
  } else {
    d->blocks.last = link->prev;
  }
  FreeEngineBlock(link);
}

void JpegRawFreeAll(JpegDecompress* d) {
  RawLink* link = static_cast<RawLink*>(d->blocks.first);
  d->blocks.first = d->blocks.last = nullptr;
  while (link) {
    // The link lies inside the block being freed, so it has to be read first.
    RawLink* next = link->next;
    FreeEngineBlock(link);
    link = next;
  }
}

int JpegMemoryManager::Create(JpegDecompress* d) {
  d->memory = nullptr;
  // Starts an empty list without freeing anything, so the record must not own blocks at this
  // point.
  d->blocks.first = d->blocks.last = nullptr;
  // The manager gets a raw block of its own rather than pool space, because it has to outlast both
  // pools in SelfDestruct.
  void* p = JpegRawAlloc(d, sizeof(JpegMemoryManager));
  if (!p) {
    JpegRawFreeAll(d);
    return JpegFail(d, kJpegErrOutOfMemory, 0);
  }
  JpegMemoryManager* m = new (p) JpegMemoryManager(d);
  m->total_space_allocated_ = sizeof(JpegMemoryManager);
  d->memory = m;
  return 0;
}

int JpegMemoryManager::Fail(int /*pool*/) { return JpegFail(d_, kJpegErrOutOfMemory, 0); }

int JpegMemoryManager::CheckRequest(int pool, size_t size) {
  if (size > kJpegMaxRequest) return JpegFail(d_, kJpegErrOutOfMemory, 0);
  if (pool < 0 || pool >= kJpegNumPools) return JpegFail(d_, kJpegErrBadPool, pool);
  return 0;
}

int JpegMemoryManager::AllocSmall(int pool, size_t size, void** out) {
  *out = nullptr;
  int r = CheckRequest(pool, size);
  if (r < 0) return r;
  size = RoundUnit(size);
  JpegPoolBlock* prev = nullptr;
  JpegPoolBlock* block = small_list_[pool];
  // First fit: the walk stops at the first block with enough room. If none has it, prev is the
  // last block and the new one is linked behind it.
  while (block && block->left < size) {
    prev = block;
    block = block->next;
  }
  if (!block) {
    size_t slop = prev ? kNextSlop[pool] : kFirstSlop[pool];
    // Limits the spare space so that header, object and slop together stay within kBlockLimit.
    size_t room = kBlockLimit > sizeof(JpegPoolBlock) + size
                      ? kBlockLimit - sizeof(JpegPoolBlock) - size : 0;
    if (slop > room) slop = room & ~(kUnit - 1);
    for (;;) {
      block = static_cast<JpegPoolBlock*>(JpegRawAlloc(d_, sizeof(JpegPoolBlock) + size + slop));
      if (block) break;
      // When memory is short the spare space is halved and the request repeated: 1600, 800, 400,
      // 200, 100, 50, and then it fails. With no slop to give up, the first refusal is final.
      slop /= 2;
      if (slop < kMinSlop) return JpegFail(d_, kJpegErrOutOfMemory, 0);
    }
    // Halving may leave an odd size. Rounding down keeps left a multiple of the unit, so the
    // objects carved later remain aligned.
    slop &= ~(kUnit - 1);
    total_space_allocated_ += sizeof(JpegPoolBlock) + size + slop;
    block->next = nullptr;
    block->used = 0;
    block->left = static_cast<uint32_t>(size + slop);
    if (prev) {
      prev->next = block;
    } else {
      small_list_[pool] = block;
    }
  }
  char* space = reinterpret_cast<char*>(block + 1) + block->used;
  block->used += static_cast<uint32_t>(size);
  block->left -= static_cast<uint32_t>(size);
  *out = space;
  return 0;
}

int JpegMemoryManager::AllocLarge(int pool, size_t size, void** out) {
  *out = nullptr;
  int r = CheckRequest(pool, size);
  if (r < 0) return r;
  size = RoundUnit(size);
  JpegPoolBlock* block = static_cast<JpegPoolBlock*>(JpegRawAlloc(d_, sizeof(JpegPoolBlock) + size));
  if (!block) return JpegFail(d_, kJpegErrOutOfMemory, 0);
  total_space_allocated_ += sizeof(JpegPoolBlock) + size;
  block->next = large_list_[pool];
  block->used = static_cast<uint32_t>(size);
  // A large block holds one object, and left is 0 so that FreePool's sum of used and left is still
  // right.
  block->left = 0;
  large_list_[pool] = block;
  *out = block + 1;
  return 0;
}

int JpegMemoryManager::AllocRows(int pool, size_t row_bytes, uint32_t rows, void*** out) {
  *out = nullptr;
  // Avoids a division by zero below for an array of zero width.
  if (row_bytes == 0) row_bytes = 1;
  // Whole rows per chunk under the cap. With the 32-bit limit of 499,988 bytes and rows of 2,000
  // this is 249, so 600 rows are split into chunks of 249, 249 and 102.
  size_t per_chunk = row_bytes > kJpegMaxRequest ? 0 : kJpegMaxRequest / row_bytes;
  if (per_chunk == 0) return JpegFail(d_, kJpegErrWidthOverflow);
  if (per_chunk > rows) per_chunk = rows;
  // Left behind for RealizeVirtualArrays, which copies it right after each allocation.
  last_rows_per_chunk_ = static_cast<uint32_t>(per_chunk);
  void** pointers = nullptr;
  // Checked before the multiplication, which could otherwise wrap for a huge row count.
  if (rows > kJpegMaxRequest / sizeof(void*)) return JpegFail(d_, kJpegErrOutOfMemory, 0);
  void* p = nullptr;
  int r = AllocSmall(pool, rows * sizeof(void*), &p);
  if (r < 0) return r;
  pointers = static_cast<void**>(p);
  uint32_t row = 0;
  while (row < rows) {
    uint32_t n = rows - row;
    if (n > per_chunk) n = static_cast<uint32_t>(per_chunk);
    void* chunk = nullptr;
    r = AllocLarge(pool, n * row_bytes, &chunk);
    // Chunks already made aren't undone here; they stay on the pool's list until FreePool.
    if (r < 0) return r;
    char* c = static_cast<char*>(chunk);
    for (uint32_t i = 0; i < n; ++i) pointers[row++] = c + i * row_bytes;
  }
  *out = pointers;
  return 0;
}

int JpegMemoryManager::AllocSampleArray(int pool, size_t samples_per_row, uint32_t rows,
                                        JpegSampleArray* out) {
  void** p = nullptr;
  int r = AllocRows(pool, samples_per_row, rows, &p);
  *out = reinterpret_cast<JpegSampleArray>(p);
  return r;
}

int JpegMemoryManager::AllocBlockArray(int pool, size_t blocks_per_row, uint32_t rows,
                                       JpegBlock*** out) {
  void** p = nullptr;
  // Bounding the block count first keeps its product with the block size from overflowing.
  int r = blocks_per_row > kJpegMaxRequest
              ? JpegFail(d_, kJpegErrWidthOverflow)
              : AllocRows(pool, blocks_per_row * sizeof(JpegBlock), rows, &p);
  *out = reinterpret_cast<JpegBlock**>(p);
  return r;
}

int JpegMemoryManager::RequestVirtual(int pool, bool pre_zero, size_t width, uint32_t rows,
                                      uint32_t max_access, bool blocks, JpegVirtualArray** out) {
  *out = nullptr;
  // Only the image pool is accepted, because the lists of virtual arrays are dropped when that
  // pool is freed.
  if (pool != kJpegPoolImage) return JpegFail(d_, kJpegErrBadPool, pool);
  JpegVirtualArray* v = nullptr;
  int r = New(pool, &v);
  if (r < 0) return r;
  v->rows_in_array = rows;
  v->width = width;
  v->max_access = max_access;
  v->pre_zero = pre_zero ? 1 : 0;
  JpegVirtualArray** list = blocks ? &virt_block_list_ : &virt_sample_list_;
  v->next = *list;
  *list = v;
  *out = v;
  return 0;
}

int JpegMemoryManager::RequestVirtualSampleArray(int pool, bool pre_zero, size_t samples_per_row,
                                                 uint32_t rows, uint32_t max_access,
                                                 JpegVirtualArray** out) {
  return RequestVirtual(pool, pre_zero, samples_per_row, rows, max_access, false, out);
}

int JpegMemoryManager::RequestVirtualBlockArray(int pool, bool pre_zero, size_t blocks_per_row,
                                                uint32_t rows, uint32_t max_access,
                                                JpegVirtualArray** out) {
  return RequestVirtual(pool, pre_zero, blocks_per_row, rows, max_access, true, out);
}

int JpegMemoryManager::RealizeVirtualArrays() {
  // Every array is held in memory whole; nothing would need backing store.
  for (int kind = 0; kind < 2; ++kind) {
    for (JpegVirtualArray* v = kind ? virt_block_list_ : virt_sample_list_; v; v = v->next) {
      // Arrays realised by an earlier call are kept, so the function can run again after new
      // requests.
      if (v->mem_buffer) continue;
      int r;
      if (kind) {
        JpegBlock** rows = nullptr;
        r = AllocBlockArray(kJpegPoolImage, v->width, v->rows_in_array, &rows);
        v->mem_buffer = reinterpret_cast<void**>(rows);
      } else {
        JpegSampleArray rows = nullptr;
        r = AllocSampleArray(kJpegPoolImage, v->width, v->rows_in_array, &rows);
        v->mem_buffer = reinterpret_cast<void**>(rows);
      }
      if (r < 0) {
        v->mem_buffer = nullptr;
        return r;
      }
      v->rows_in_mem = v->rows_in_array;
      v->rows_per_chunk = last_rows_per_chunk_;
      v->cur_start_row = 0;
      // No row counts as written yet; clearing is put off until AccessVirtual first touches a row.
      v->first_undef_row = 0;
      v->dirty = 0;
    }
  }
  return 0;
}

int JpegMemoryManager::AccessVirtual(JpegVirtualArray* v, uint32_t first_row, uint32_t rows,
                                     bool writable, bool blocks, void*** out) {
  *out = nullptr;
  // The sum is formed in 64 bits so that a large first_row can't wrap past the bounds test.
  uint64_t end = static_cast<uint64_t>(first_row) + rows;
  if (!v || end > v->rows_in_array || !v->mem_buffer) {
    return JpegFail(d_, kJpegErrBadVirtualAccess);
  }
  if (first_row < v->cur_start_row || end > static_cast<uint64_t>(v->cur_start_row) + v->rows_in_mem) {
    return JpegFail(d_, kJpegErrVirtualBug);
  }
  // Part of the window has never been written. With first_undef_row at 8, writing rows 8 to 11
  // moves it to 12, while a write starting at 12 would leave a gap and fails.
  if (v->first_undef_row < end) {
    uint32_t undef_start;
    if (v->first_undef_row < first_row) {
      if (writable) return JpegFail(d_, kJpegErrBadVirtualAccess);  // a writer may not skip rows
      undef_start = first_row;
    } else {
      undef_start = v->first_undef_row;
    }
    // Only a writer moves the mark. Rows that were merely read stay undefined and are cleared
    // again on the next access.
    if (writable) v->first_undef_row = static_cast<uint32_t>(end);
    if (v->pre_zero) {
      size_t row_bytes = v->width * (blocks ? sizeof(JpegBlock) : 1);
      for (uint32_t row = undef_start; row < end; ++row) {
        memset(v->mem_buffer[row - v->cur_start_row], 0, row_bytes);
      }
    } else if (!writable) {
      return JpegFail(d_, kJpegErrBadVirtualAccess);
    }
  }
  if (writable) v->dirty = 1;
  *out = v->mem_buffer + (first_row - v->cur_start_row);
  return 0;
}

const JpegBlock* JpegMemoryManager::PeekBlockRow(const JpegVirtualArray* v, uint32_t row, bool* zero,
                                                size_t* width) const {
  *zero = false;
  *width = 0;
  if (!v || !v->mem_buffer || row >= v->rows_in_array) return nullptr;
  *width = v->width;
  // Looks without clearing or marking anything: a null result with zero set tells the caller to
  // treat the row as all zeros.
  if (row >= v->first_undef_row) {
    *zero = v->pre_zero != 0;
    return nullptr;
  }
  if (row < v->cur_start_row || row - v->cur_start_row >= v->rows_in_mem) return nullptr;
  return static_cast<const JpegBlock*>(v->mem_buffer[row - v->cur_start_row]);
}

int JpegMemoryManager::AccessVirtualSampleArray(JpegVirtualArray* array, uint32_t first_row,
                                                uint32_t rows, bool writable, JpegSampleArray* out) {
  void** p = nullptr;
  int r = AccessVirtual(array, first_row, rows, writable, false, &p);
  *out = reinterpret_cast<JpegSampleArray>(p);
  return r;
}

int JpegMemoryManager::AccessVirtualBlockArray(JpegVirtualArray* array, uint32_t first_row,
                                               uint32_t rows, bool writable, JpegBlock*** out) {
  void** p = nullptr;
  int r = AccessVirtual(array, first_row, rows, writable, true, &p);
  *out = reinterpret_cast<JpegBlock**>(p);
  return r;
}

int JpegMemoryManager::FreePool(int pool) {
  if (pool < 0 || pool >= kJpegNumPools) return JpegFail(d_, kJpegErrBadPool, pool);
  if (pool == kJpegPoolImage) {
    // The array descriptors live in the image pool, so the lists must be emptied or they would
    // point into freed memory.
    virt_sample_list_ = nullptr;
    virt_block_list_ = nullptr;
  }
  JpegPoolBlock* lists[2] = {large_list_[pool], small_list_[pool]};
  large_list_[pool] = nullptr;
  small_list_[pool] = nullptr;
  for (JpegPoolBlock* block : lists) {
    while (block) {
      JpegPoolBlock* next = block->next;
      size_t size = sizeof(JpegPoolBlock) + block->used + block->left;
      // The subtraction stops at zero, so the unsigned total can't wrap.
      total_space_allocated_ -= size < total_space_allocated_ ? size : total_space_allocated_;
      JpegRawFree(d_, block);
      block = next;
    }
  }
  return 0;
}

void JpegMemoryManager::SelfDestruct() {
  // The record is copied to a local because the object itself is freed below and d_ can't be read
  // after that.
  JpegDecompress* d = d_;
  FreePool(kJpegPoolImage);
  FreePool(kJpegPoolPermanent);
  d->memory = nullptr;
  JpegRawFree(d, this);
  // Catches raw blocks that were allocated outside both pools.
  JpegRawFreeAll(d);
}
