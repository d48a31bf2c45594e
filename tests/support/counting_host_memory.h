// The memory a host lends EI_GetSWFMetadata, counted: blocks handed out and
// not yet given back. A test or fuzz target leaves out free by clearing
// that slot of the callbacks.
#ifndef TESTS_SUPPORT_COUNTING_HOST_MEMORY_H_
#define TESTS_SUPPORT_COUNTING_HOST_MEMORY_H_

#include <cstddef>
#include <cstdlib>

#include "player/host/host_records.h"

struct CountingHostMemory {
  int live = 0;
  EI_MetadataAllocator callbacks = {this, &Allocate, &Free};

  static void* Allocate(void* context, size_t size) {
    ++static_cast<CountingHostMemory*>(context)->live;
    return malloc(size);
  }
  static void Free(void* context, void* block) {
    --static_cast<CountingHostMemory*>(context)->live;
    free(block);
  }
};

#endif  // TESTS_SUPPORT_COUNTING_HOST_MEMORY_H_
