// DorvikMem: the port's heap manager, a simple heap laid over one memory
// block that the caller owns. Best fit, lazy splitting (a used entry's tail
// slack is split off when a request fits it), coalescing of free runs during
// the allocation scan, leak reports at destruction and an HTML dump.
//
// The process has an optional global heap (-g megabytes) through which the
// tracked allocation functions and operator new allocate, and any number of
// private heaps (one per player instance, the HTTP cache's), chained so that
// ManagerOf can trace a block back to its heap by address.
//
// Layout inside the block, all words native:
//   region header: {next region (always null: one region per heap), first
//                   entry, length of the entry area, first entry, first
//                   entry}, padded to kAlign;
//   entries back to back: {capacity, used, source file, source line} padded
//                   to kAlign, then capacity bytes of data. used is the byte
//                   count asked for, or kFree.
// Capacities are multiples of kAlign, so every entry and every data address
// is aligned for any object (they hold objects with pointers).
#ifndef DORVIK_DORVIK_MEM_H_
#define DORVIK_DORVIK_MEM_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Alignment of entries and data.
constexpr size_t kDorvikMemAlign = alignof(std::max_align_t) < 8 ? 8 : alignof(std::max_align_t);
constexpr size_t DorvikMemRoundUp(size_t n) { return (n + kDorvikMemAlign - 1) & ~(kDorvikMemAlign - 1); }

struct DorvikMemEntry {
  size_t capacity;
  size_t used;
  const char* file;  // caller of a tracked allocation, or null
  intptr_t line;
};

struct DorvikMemRegion {
  DorvikMemRegion* next;
  DorvikMemEntry* first;
  size_t length;
  DorvikMemEntry* first_again;
  DorvikMemEntry* first_once_more;
};

// Both headers are laid inside the heap's block.
static_assert(sizeof(DorvikMemEntry) == 4 * sizeof(void*), "entry header: four words");
static_assert(sizeof(DorvikMemRegion) == 5 * sizeof(void*), "region header: five words");

class DorvikMem {
 public:
  typedef DorvikMemEntry Entry;
  typedef DorvikMemRegion Region;
  static constexpr size_t kAlign = kDorvikMemAlign;
  static constexpr size_t RoundUp(size_t n) { return DorvikMemRoundUp(n); }
  static constexpr size_t kEntryHeader = DorvikMemRoundUp(sizeof(Entry));
  static constexpr size_t kRegionHeader = DorvikMemRoundUp(sizeof(Region));
  static constexpr size_t kFree = SIZE_MAX;
  // Capacity of the one free entry of a fresh heap over an aligned block.
  static constexpr size_t FreshCapacity(size_t size) {
    return size < kRegionHeader + kEntryHeader ? 0 : ((size - kRegionHeader - kEntryHeader) & ~(kAlign - 1));
  }

  // Lays a fresh heap over block (size bytes); the caller keeps the block.
  DorvikMem(size_t size, void* block);
  // Reports and frees what is still in use, and leaves the private chain.
  ~DorvikMem();

  // A data address of at least n usable bytes, or null with errno ENOMEM.
  void* Alloc(size_t n) { return Alloc(n, nullptr, 0); }
  void* Alloc(size_t n, const char* file, int line);
  // Gives back the entry whose data address is exactly p; else nothing.
  void Free(void* p);
  void* Realloc(void* p, size_t n);
  char* Strdup(const char* s);
  // *out receives a new formatted text (or null); returns its length, 0 on failure.
  size_t Asprintf(char** out, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool Manages(const void* p) const;
  // Marks every used entry free (no merging); verbose > 0 reports them.
  int FreeAll(int verbose);
  void LinkPrivate();
  void UnlinkPrivate();

  void* block() const { return block_; }
  size_t size() const { return size_; }
  DorvikMem* next() const { return next_; }
  bool linked() const { return linked_; }
  // The entry whose data address is exactly p (used or free), or null.
  const Entry* EntryOf(const void* p) const;
  // Walks the entries in address order; stops when fn returns false.
  template <typename Fn>
  void ForEachEntry(Fn fn) const {
    if (!region_) return;
    char* end = EntryEnd();
    for (Entry* e = region_->first; e && reinterpret_cast<char*>(e) < end; e = NextEntry(e, end))
      if (!fn(*e, reinterpret_cast<char*>(e) + kEntryHeader)) return;
  }

  // Process-wide.
  static DorvikMem* ManagerOf(const void* p, bool quiet);
  static DorvikMem* PrivateChainHead();
  static void GlobalInit(size_t bytes, unsigned second);
  static void GlobalCleanup();
  static DorvikMem* Global();
  // True when p lies in the block of the heap that GlobalCleanup ended. The
  // block is kept (not given back to the C library) so that no other block
  // can lie there.
  static bool InReleasedGlobalBlock(const void* p);
  static int DumpGlobalHeapHTML();
  static void SetMallocTrace(bool on);
  static bool MallocTrace();
  static void SetDumpMinimum(size_t bytes);
  static size_t DumpMinimum();
  static char* strdup(const char* s);
  static size_t asprintf(char** out, const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  DorvikMem(const DorvikMem&) = delete;
  DorvikMem& operator=(const DorvikMem&) = delete;

  char* EntryEnd() const { return reinterpret_cast<char*>(region_->first) + region_->length; }
  // The entry after e, or null when e's capacity runs past the area (damage).
  static Entry* NextEntry(Entry* e, char* end) {
    char* data = reinterpret_cast<char*>(e) + kEntryHeader;
    if (e->capacity > static_cast<size_t>(end - data)) return nullptr;
    return reinterpret_cast<Entry*>(data + e->capacity);
  }
  Entry* FindEntry(const void* p, Entry** predecessor) const;
  void FreeEntry(Entry* e, Entry* predecessor);
  int DumpHTML(const char* title) const;

  void* block_;
  size_t size_;
  DorvikMem* next_;
  bool linked_;
  Region* region_;  // inside block_, aligned; null when the block is too small
};

// The port's tracked malloc family: the caller's file and line are printed
// when malloc tracing is on, and kept with the block on the global heap. Their
// blocks carry no owner header: free them with DORVIK_FREE, never delete.
void* DORVIK_MALLOC(size_t n, const char* file, int line);
void* DORVIK_CALLOC(size_t count, size_t size, const char* file, int line);
void* DORVIK_REALLOC(void* p, size_t n, const char* file, int line);
void DORVIK_FREE(void* p, const char* file, int line);

#define DV_MALLOC(n) DORVIK_MALLOC((n), __FILE__, __LINE__)
#define DV_CALLOC(count, size) DORVIK_CALLOC((count), (size), __FILE__, __LINE__)
#define DV_REALLOC(p, n) DORVIK_REALLOC((p), (n), __FILE__, __LINE__)
#define DV_FREE(p) DORVIK_FREE((p), __FILE__, __LINE__)

#endif  // DORVIK_DORVIK_MEM_H_
