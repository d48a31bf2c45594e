// Test doubles for the engine's memory layers: allocators over malloc or a
// test-owned buffer, a host that grants pool growth, and an error sink.
#ifndef TESTS_RUNTIME_MEMORY_DOUBLES_H_
#define TESTS_RUNTIME_MEMORY_DOUBLES_H_

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"

// malloc blocks with the owner word in front; counts and checks every call
// and frees whatever is left at the end. refuse decides per request size.
class TrackingAllocator : public Allocator {
 public:
  ~TrackingAllocator() override {
    for (auto& b : live) free(b.first - kAllocWord);
  }
  void* Alloc(size_t n) override {
    ++allocs;
    if (refuse && refuse(n)) return nullptr;
    if (n > (size_t{1} << 30)) return nullptr;
    char* raw = static_cast<char*>(malloc(n + kAllocWord));
    if (!raw) return nullptr;
    Allocator* self = this;
    memcpy(raw, &self, sizeof(self));
    live[raw + kAllocWord] = n;
    return raw + kAllocWord;
  }
  void Free(void* p) override {
    ++frees;
    freed.push_back(p);
    auto it = live.find(static_cast<char*>(p));
    if (it == live.end()) {
      ++bad_frees;
      return;
    }
    live.erase(it);
    free(static_cast<char*>(p) - kAllocWord);
  }
  size_t LargestFreeBlock() override { return largest; }
  size_t FreeBytes() override { return largest; }
  // Shrinks in place (only the record changes); grows by moving.
  void* Realloc(void* p, size_t n) override {
    ++reallocs;
    realloc_sizes.push_back(n);
    auto it = live.find(static_cast<char*>(p));
    if (it == live.end()) return nullptr;
    if (n <= it->second) {
      it->second = n;
      return p;
    }
    void* fresh = Alloc(n);
    if (!fresh) return nullptr;
    memcpy(fresh, p, it->second);
    Free(p);
    return fresh;
  }
  size_t SizeOf(const void* p) const {
    auto it = live.find(static_cast<char*>(const_cast<void*>(p)));
    return it == live.end() ? 0 : it->second;
  }

  std::map<char*, size_t> live;
  std::vector<void*> freed;
  std::vector<size_t> realloc_sizes;
  std::function<bool(size_t)> refuse;
  size_t largest = 0;
  int allocs = 0, frees = 0, reallocs = 0, bad_frees = 0;
};

// Hands out blocks at chosen places inside one aligned buffer that the test
// owns (for layouts that depend on addresses). Free only records.
class PlacingAllocator : public Allocator {
 public:
  explicit PlacingAllocator(size_t bytes) : size_(bytes) {
    base_ = static_cast<char*>(aligned_alloc(65536, bytes));
  }
  ~PlacingAllocator() override { free(base_); }
  char* base() const { return base_; }
  void* Alloc(size_t n) override {
    ++allocs;
    if (refuse || next_offset + n > size_) return nullptr;
    char* p = base_ + next_offset;
    Allocator* self = this;
    memcpy(p - kAllocWord, &self, sizeof(self));
    next_offset += n + 64;
    sizes.push_back(n);
    return p;
  }
  void Free(void* p) override { freed.push_back(p); }
  size_t LargestFreeBlock() override { return largest; }
  void* Realloc(void* p, size_t n) override {
    realloc_sizes.push_back(n);
    return p;
  }

  size_t next_offset = 64;
  size_t largest = 0;
  bool refuse = false;
  int allocs = 0;
  std::vector<size_t> sizes, realloc_sizes;
  std::vector<void*> freed;

 private:
  char* base_;
  size_t size_;
};

// The creator's side of pool growth: grants malloc blocks (extra bytes more
// than asked), can refuse, and records every call.
struct GrowthHost {
  ~GrowthHost() {
    for (void* b : live) free(b);
  }
  static void* Grow(void* context, size_t wanted, size_t* granted, int reserved) {
    auto* host = static_cast<GrowthHost*>(context);
    ++host->grow_calls;
    host->wanted.push_back(wanted);
    host->reserved_args.push_back(reserved);
    *granted = 0;
    if (host->refuse) return nullptr;
    size_t give = wanted + host->extra - host->short_by;
    void* block = malloc(give);
    if (!block) return nullptr;
    host->live.push_back(block);
    host->granted.push_back(block);
    *granted = give;
    return block;
  }
  static void Release(void* context, void* block) {
    auto* host = static_cast<GrowthHost*>(context);
    host->released.push_back(block);
    for (size_t i = 0; i < host->live.size(); ++i) {
      if (host->live[i] == block) {
        host->live.erase(host->live.begin() + static_cast<long>(i));
        free(block);
        return;
      }
    }
    ++host->bad_releases;
  }
  static void Failed(void* context) { ++static_cast<GrowthHost*>(context)->failures; }

  size_t extra = 0;
  size_t short_by = 0;
  bool refuse = false;
  int grow_calls = 0, failures = 0, bad_releases = 0;
  std::vector<size_t> wanted;
  std::vector<int> reserved_args;
  std::vector<void*> granted, released, live;
};

class RecordingReporter : public EngineErrorReporter {
 public:
  void ReportError(EngineError code) override { codes.push_back(code); }
  std::vector<int> codes;
};

#endif  // TESTS_RUNTIME_MEMORY_DOUBLES_H_
