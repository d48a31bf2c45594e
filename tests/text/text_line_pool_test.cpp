// The player's pool of text lines: every line it hands out lies inside one
// block of the heap, so lines never overlap each other or other blocks.
#include "player/text/text_line_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/runtime/buddy_heap.h"
#include "player/text/edit_text.h"
#include "tests/runtime/memory_doubles.h"

namespace {

TEST(TextLinePool, LinesStayInsideTheHeapsBlocksAndKeepTheirBytes) {
  TrackingAllocator parent;
  parent.largest = 1000000;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  {
    TextLinePool pool;
    pool.Init(&heap);
    constexpr int kLines = 100;
    std::vector<void*> lines;
    for (int i = 0; i < kLines; ++i) {
      void* line = pool.Alloc();
      ASSERT_NE(line, nullptr);
      const uintptr_t first = reinterpret_cast<uintptr_t>(line);
      const uintptr_t last = first + sizeof(TextLine) - 1;
      EXPECT_EQ(first / BuddyHeap::kLargestBlock, last / BuddyHeap::kLargestBlock)
          << "line " << i << " crosses a block boundary";
      std::memset(line, i, sizeof(TextLine));
      lines.push_back(line);
    }
    for (int i = 0; i < kLines; ++i) {
      const unsigned char* bytes = static_cast<const unsigned char*>(lines[i]);
      for (size_t k = 0; k < sizeof(TextLine); ++k) {
        ASSERT_EQ(bytes[k], static_cast<unsigned char>(i)) << "line " << i << " was overwritten";
      }
    }
    // Freed in an order that empties blocks in between.
    for (int i = 0; i < kLines; i += 2) pool.Free(lines[i]);
    for (int i = 1; i < kLines; i += 2) pool.Free(lines[i]);
    EXPECT_EQ(pool.live_count(), 0);
  }
  heap.Destroy();
}

}  // namespace
