/*
 * Carves allocations out of a block by walking a run of entry headers from the first one; no
 * separate free list exists, so the headers alone hold a heap's state. Alloc chooses and splits
 * entries, Free folds an entry into the one before it, and Realloc is built from both. The DORVIK_
 * functions sit on top and send requests to the global heap while one exists, otherwise to the C
 * library. GlobalInit and GlobalCleanup switch between the two, and the address range of an ended
 * global heap is remembered so that late frees can be told apart. Private heaps are reached
 * through their own chain.
 */
#include "dorvik/process/dorvik_mem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/process/dorvik_debug.h"
#include "player/host/port_functions.h"

namespace {

DorvikMem* g_global = nullptr;
// Block and size are kept outside the manager because GlobalCleanup still needs them after
// deleting it.
void* g_global_block = nullptr;
size_t g_global_size = 0;
// The block of the last global heap after GlobalCleanup. It stays allocated
// until the process ends (or a new global heap is made): a late free of one
// of its blocks is recognised by address and must not reach free(), and that
// only holds while the C library cannot hand the same memory out again.
void* g_retired_block = nullptr;
// Half-open address range of the retired block. Both ends zero means there is none, and then no
// address matches, null included.
uintptr_t g_released_start = 0;
uintptr_t g_released_end = 0;
DorvikMem* g_private_head = nullptr;
bool g_malloc_trace = false;
// Limits only which rows DumpHTML prints; smaller blocks still count in its totals.
size_t g_dump_minimum = 4096;

// Texts of up to 16383 characters fit with their terminator; a longer one takes the second
// formatting pass in FormatAlloc.
constexpr size_t kFormatBuffer = 16384;

}  // namespace

DorvikMem::DorvikMem(size_t size, void* block)
    : block_(block), size_(size), next_(nullptr), linked_(false), region_(nullptr) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // The block may start at any address, so the region header moves up to the next aligned one and
  // the skipped bytes are lost to the heap.
  uintptr_t aligned = (start + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
  size_t skip = aligned - start;
  if (block && size >= skip + kRegionHeader + kEntryHeader) {
    // Rounding down keeps the first capacity a multiple of kAlign, on which every later split
    // relies. With 16-byte alignment and 8-byte words, an aligned block of 1000 bytes gives usable
    // 992, less 48 for the region header is a length of 944, less 32 for the entry header is a
    // capacity of 912.
    size_t usable = (size - skip) & ~(kAlign - 1);
    region_ = reinterpret_cast<Region*>(aligned);
    Entry* first = reinterpret_cast<Entry*>(aligned + kRegionHeader);
    region_->next = nullptr;
    region_->first = first;
    region_->length = usable - kRegionHeader;
    region_->first_again = first;
    region_->first_once_more = first;
    first->capacity = region_->length - kEntryHeader;
    first->used = kFree;
    first->file = nullptr;
    first->line = 0;
  }
  DorvikDebug::Print("DorvikMem::ctor() using heap memory 0x%08lx size %zukB\n", Addr(block), size / 1024);
}

DorvikMem::~DorvikMem() {
  // Leaks are reported while the block is still readable; the block itself is left to its owner.
  FreeAll(1);
  if (linked_) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "DorvikMem::<dtor> WARNING: still linked into private heap chain, unlinking !!!\n");
    UnlinkPrivate();
  }
}

void* DorvikMem::Alloc(size_t n, const char* file, int line) {
  // Besides refusing hopeless requests early, this keeps RoundUp from wrapping on a huge n and
  // keeps n from ever equalling kFree.
  if (!region_ || n > region_->length) {
    errno = ENOMEM;
    return nullptr;
  }
  // The cost of carving a new entry out of a used one: its data rounded up plus its own header. A
  // free entry already has a header, so it is compared with n alone.
  const size_t need = RoundUp(n) + kEntryHeader;
  char* end = EntryEnd();
  Entry* best = nullptr;
  size_t best_left = 0;
  // One pass looks at both kinds of candidate and keeps the one with the least left over; on a tie
  // the lower address stays, since only a strictly smaller remainder replaces it. Merges made on
  // the way remain even if the request then fails.
  for (Entry* e = region_->first; e && reinterpret_cast<char*>(e) < end; e = NextEntry(e, end)) {
    if (e->used == kFree) {
      // Runs of free entries collapse while we pass them.
      for (Entry* next = NextEntry(e, end); next && reinterpret_cast<char*>(next) < end && next->used == kFree;
           next = NextEntry(e, end)) {
        e->capacity += next->capacity + kEntryHeader;
      }
      if (e->capacity >= n) {
        size_t left = e->capacity - n;
        if (!best || left < best_left) {
          best = e;
          best_left = left;
        }
      }
    } else {
      // Only bytes beyond the rounded-up used size may be taken, so the owner's data and the
      // alignment of the next header are both preserved.
      size_t kept = RoundUp(e->used);
      if (e->capacity > kept && e->capacity - kept > need) {
        size_t left = e->capacity - kept - need;
        if (!best || left < best_left) {
          best = e;
          best_left = left;
        }
      }
    }
  }
  if (!best) {
    errno = ENOMEM;
    return nullptr;
  }
  Entry* out = best;
  if (best->used != kFree) {
    // Split the tail slack off the used winner.
    size_t kept = RoundUp(best->used);
    // Take a first entry of capacity 912 with 100 bytes used, and a request for 50. kept is 112,
    // so the old entry shrinks to 112 and the new one gets 912 - 112 - 32 = 768, all of it, not
    // just 50. Its own slack is split off by a later request in the same way.
    size_t rest = best->capacity - kept - kEntryHeader;
    if (rest < n) {
      DorvikDebug::PrintLevel(kDebugError, "SplitZPH_entry(0x%08lx, %zu) - requested size exceeds available %zu\n",
                              Addr(best), n, best->capacity);
      errno = ENOMEM;
      return nullptr;
    }
    best->capacity = kept;
    out = reinterpret_cast<Entry*>(reinterpret_cast<char*>(best) + kEntryHeader + kept);
    out->capacity = rest;
  }
  // A free winner is not split here: it keeps its whole capacity and only used records the
  // request. The difference is the slack that later scans offer.
  out->used = n;
  out->file = file;
  out->line = line;
  return reinterpret_cast<char*>(out) + kEntryHeader;
}

// Walks from the first entry because headers have no back links; the walk also yields the
// predecessor that FreeEntry needs. The predecessor is null for the first entry and whenever
// nothing is found.
DorvikMem::Entry* DorvikMem::FindEntry(const void* p, Entry** predecessor) const {
  if (predecessor) *predecessor = nullptr;
  if (!region_ || !p) return nullptr;
  const char* at = static_cast<const char*>(p);
  char* first = reinterpret_cast<char*>(region_->first);
  char* end = EntryEnd();
  // The lowest possible data address lies one header past the first entry, so anything below it or
  // past the area is turned away without a walk.
  if (at < first + kEntryHeader || at >= end) return nullptr;
  Entry* prev = nullptr;
  for (Entry* e = region_->first; e && reinterpret_cast<char*>(e) < end; e = NextEntry(e, end)) {
    char* data = reinterpret_cast<char*>(e) + kEntryHeader;
    if (data == at) {
      if (predecessor) *predecessor = prev;
      return e;
    }
    // Addresses only grow along the walk, so once p lies before the end of this entry no later one
    // can match. A pointer into a header ends here too, one step later.
    if (at < data + e->capacity) return nullptr;  // inside this entry
    prev = e;
  }
  return nullptr;
}

const DorvikMem::Entry* DorvikMem::EntryOf(const void* p) const { return FindEntry(p, nullptr); }

// With a predecessor, the header of e stops being an entry: the walk now steps over it. A
// predecessor of capacity 112 that absorbs a freed 768 grows to 112 + 768 + 32 = 912. The first
// entry has none and simply stays in place marked free.
void DorvikMem::FreeEntry(Entry* e, Entry* predecessor) {
  e->used = kFree;
  e->file = nullptr;
  e->line = 0;
  // The freed extent becomes the predecessor's (free or used) slack.
  if (predecessor) predecessor->capacity += e->capacity + kEntryHeader;
}

void DorvikMem::Free(void* p) {
  Entry* prev;
  Entry* e = FindEntry(p, &prev);
  if (e) FreeEntry(e, prev);
}

// Null can mean that p was released because n is 0, that p is not a block in use here, or that
// there was no room. In the last case the old block is untouched and still belongs to the caller.
void* DorvikMem::Realloc(void* p, size_t n) {
  if (!p) return Alloc(n);
  Entry* prev;
  Entry* e = FindEntry(p, &prev);
  if (!e || e->used == kFree) return nullptr;
  if (n == 0) {
    FreeEntry(e, prev);
    return nullptr;
  }
  // Growing into slack or shrinking changes only the recorded size, so the address stays; bytes
  // given up become slack for later requests.
  if (n <= e->capacity) {
    e->used = n;
    return p;
  }
  // The old entry is still marked used during this call, so its contents cannot be handed out
  // before they are copied. The original file and line move along with the data.
  void* q = Alloc(n, e->file, static_cast<int>(e->line));
  if (!q) return nullptr;
  memcpy(q, p, e->used);
  // FreeEntry(e, prev) would be wrong here: Alloc may have split the new entry off prev's slack,
  // or merged prev away, so prev need not be the neighbour of e any more.
  e->used = kFree;  // left for the next scan to merge
  e->file = nullptr;
  e->line = 0;
  return q;
}

char* DorvikMem::Strdup(const char* s) {
  if (!s) return nullptr;
  size_t len = strlen(s);
  char* copy = static_cast<char*>(Alloc(len + 1));
  if (!copy) {
    DorvikDebug::Print("DorvikMem::Strdup(%s) failed, errno=%d\n", s, errno);
    return nullptr;
  }
  memcpy(copy, s, len + 1);
  return copy;
}

namespace {

// Formats into a fixed buffer, then copies into alloc(length + 1); a text
// that did not fit is formatted a second time straight into alloc(length + 2).
template <typename AllocFn>
size_t FormatAlloc(char** out, const char* format, va_list args, AllocFn alloc, const char* short_fail,
                   const char* long_fail) {
  // A return of 0 is also what an empty text gives, so success shows in *out being non-null rather
  // than in the length.
  if (!out) return 0;
  *out = nullptr;
  if (!format) return 0;
  char buf[kFormatBuffer];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy, taken beforehand and
  // ended on each path out.
  va_copy(again, args);
  int n = vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) {
    va_end(again);
    return 0;
  }
  size_t len = static_cast<size_t>(n);
  char* text;
  // len leaves out the terminator, so 16383 characters still fit the buffer and 16384 do not.
  if (len < sizeof buf) {
    text = static_cast<char*>(alloc(len + 1));
    if (!text) {
      DorvikDebug::Print(short_fail, buf, errno);
    } else {
      memcpy(text, buf, len + 1);
    }
  } else {
    text = static_cast<char*>(alloc(len + 2));
    if (!text) {
      DorvikDebug::PrintLevel(kDebugError, long_fail, format, len);
    } else {
      vsnprintf(text, len + 2, format, again);
    }
  }
  va_end(again);
  if (!text) return 0;
  *out = text;
  return len;
}

}  // namespace

size_t DorvikMem::Asprintf(char** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t len = FormatAlloc(
      out, format, args, [this](size_t n) { return Alloc(n); }, "DorvikMem::Strdup(%s) failed, errno=%d\n",
      "DorvikMem::Asprintf(%s,...) failed for %zu bytes\n");
  va_end(args);
  return len;
}

bool DorvikMem::Manages(const void* p) const {
  if (!p || !block_ || size_ == 0) {
    DorvikDebug::PrintLevel(kDebugError, "DorvikMem::Manages(%08lx) - missing or invalid memory definition\n",
                            Addr(p));
    return false;
  }
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = reinterpret_cast<uintptr_t>(block_);
  // Tests the whole block, headers and padding included, so true does not mean that p is a live
  // allocation. Subtracting start first avoids an end address that could wrap.
  return at >= start && at - start < size_;
}

// The entries keep their boundaries; the next Alloc scan joins the free runs. The result is 0 in
// every case, and the number of leaks appears only in the log.
int DorvikMem::FreeAll(int verbose) {
  if (!region_) return 0;
  int warnings = 0;
  char* end = EntryEnd();
  for (Entry* e = region_->first; e && reinterpret_cast<char*>(e) < end; e = NextEntry(e, end)) {
    if (e->used == kFree) continue;
    if (verbose > 0) {
      // Printed just before the first leak, so a heap with nothing in use logs neither the start
      // nor the end line.
      if (warnings == 0) DorvikDebug::Print("DorvikMem::FreeAll(%d) start\n", verbose);
      void* data = reinterpret_cast<char*>(e) + kEntryHeader;
      if (e->file) {
        DorvikDebug::PrintLevel(kDebugWarning, ">> 0x%08lx still in use for %zu bytes! (%s:%d)\n", Addr(data),
                                e->used, e->file, static_cast<int>(e->line));
      } else {
        DorvikDebug::PrintLevel(kDebugWarning, ">> 0x%08lx still in use for %zu bytes!\n", Addr(data), e->used);
      }
    }
    ++warnings;
    e->used = kFree;
    e->file = nullptr;
    e->line = 0;
  }
  if (verbose > 0 && warnings > 0)
    DorvikDebug::Print("DorvikMem::FreeAll(%d) end - %d warnings in %d arena hunks\n", verbose, warnings, 1);
  return 0;
}

void DorvikMem::LinkPrivate() {
  if (linked_) return;
  // Linking a heap a second time would make the chain loop back on itself, and walks over it would
  // not end.
  for (DorvikMem* m = g_private_head; m; m = m->next_) {
    if (m == this) {
      DorvikDebug::PrintLevel(kDebugError, "error - attempted to link mgr %08lx into private chain, already exists!\n",
                              Addr(this));
      return;
    }
  }
  DorvikMem* previous = g_private_head;
  next_ = previous;
  g_private_head = this;
  linked_ = true;
  DorvikDebug::Print("DorvikMem::LinkPrivate(mgr=%08lx) previous head is %08lx\n", Addr(this), Addr(previous));
}

void DorvikMem::UnlinkPrivate() {
  if (!linked_) return;
  if (g_private_head == this) {
    g_private_head = next_;
    DorvikDebug::Print("DorvikMem::UnlinkPrivate(%08lx) new head is %08lx\n", Addr(this), Addr(g_private_head));
  } else {
    // The chain is singly linked, so the heap that points at this one has to be searched for
    // before it can be bypassed.
    DorvikMem* m = g_private_head;
    while (m && m->next_ != this) m = m->next_;
    if (m) {
      m->next_ = next_;
      DorvikDebug::Print("DorvikMem::UnlinkPrivate(%08lx) removed, next is %08lx\n", Addr(this), Addr(next_));
    } else {
      DorvikDebug::PrintLevel(kDebugWarning, "DorvikMem::UnlinkPrivate(%08lx) - entry not found in chain\n",
                              Addr(this));
    }
  }
  next_ = nullptr;
  linked_ = false;
}

// Searches the private chain only, newest link first; the global heap is not considered. quiet
// silences just the final message, not what Manages logs about a null p.
DorvikMem* DorvikMem::ManagerOf(const void* p, bool quiet) {
  for (DorvikMem* m = g_private_head; m; m = m->next_)
    if (m->Manages(p)) return m;
  if (!quiet) DorvikDebug::PrintLevel(kDebugError, "DorvikMem::ManagerOf(%08lx) - could not find manager\n", Addr(p));
  return nullptr;
}

DorvikMem* DorvikMem::PrivateChainHead() { return g_private_head; }

void DorvikMem::GlobalInit(size_t bytes, unsigned second) {
  if (bytes == 0) return;
  if (g_global) {
    DorvikDebug::PrintLevel(kDebugWarning, "DorvikMem::GlobalInit(%zu,%u) - global heap already exists\n", bytes,
                            second);
    return;
  }
  void* block = malloc(bytes);
  if (!block) {
    // Saved at once, because logging may change errno before it is printed.
    int err = errno;
    DorvikDebug::PrintLevel(kDebugError, "DorvikMem::GlobalInit(%zu,%u) - malloc(%zu) failed, errno = %d\n", bytes,
                            second, bytes, err);
    return;
  }
  // Made before the global heap exists, so the manager itself is a malloc block.
  DorvikMem* heap = new DorvikMem(bytes, block);
  if (!heap) {
    free(block);
    return;
  }
  g_global_block = block;
  g_global_size = bytes;
  // Blocks of the heap before this one are not expected any more.
  free(g_retired_block);
  g_retired_block = nullptr;
  // Cleared together with the retired block: once that is back with the C library, its addresses
  // may belong to ordinary blocks that DORVIK_FREE has to release.
  g_released_start = g_released_end = 0;
  g_global = heap;
  DorvikDebug::Print("DorvikMem::GlobalInit(%zu,%u) instantiated global heap manager at 0x%08lx\n", bytes, second,
                     Addr(block));
}

void DorvikMem::GlobalCleanup() {
  if (!g_global) return;
  DorvikDebug::Print("DorvikMem::GlobalCleanup() - freeing global heap\n");
  DorvikMem* heap = g_global;
  // Cleared before the delete, so tracked calls made while the destructor runs no longer enter the
  // heap being taken down.
  g_global = nullptr;
  delete heap;
  // From here on DORVIK_FREE ignores pointers into the old block and DORVIK_REALLOC answers them
  // with null.
  g_released_start = reinterpret_cast<uintptr_t>(g_global_block);
  g_released_end = g_released_start + g_global_size;
  g_retired_block = g_global_block;
  g_global_block = nullptr;
  g_global_size = 0;
}

DorvikMem* DorvikMem::Global() { return g_global; }

bool DorvikMem::InReleasedGlobalBlock(const void* p) {
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  return at >= g_released_start && at < g_released_end;
}

int DorvikMem::DumpHTML(const char* title) const {
  DorvikDebug::Print("<table border=1><tr><th>DorvikMem %s</th><th>Size</th><th>Source</th><th>Line</th></tr>\n",
                     title);
  int shown = 0, used = 0;
  unsigned long total = 0;
  // The callback returns true throughout so that the walk covers the whole heap. With blocks of
  // 5000, 100 and 8192 bytes and the minimum at 4096, two of three are listed while the total
  // reads 13292.
  ForEachEntry([&](const Entry& e, void* data) {
    if (e.used == kFree) return true;
    ++used;
    total += e.used;
    if (e.used >= g_dump_minimum) {
      ++shown;
      DorvikDebug::Print("<tr><td>0x%08lx</td><td>%lu</td><td colspan=2>&nbsp;</td></tr>\n", Addr(data),
                         static_cast<unsigned long>(e.used));
    }
    return true;
  });
  DorvikDebug::Print("<tr><th>Total (%d/%d shown)</th><th>%lu</th><th colspan=2>min. size = %dK</th></tr>\n", shown,
                     used, total, static_cast<int>(g_dump_minimum / 1024));
  DorvikDebug::Print("</table>\n");
  return shown;
}

int DorvikMem::DumpGlobalHeapHTML() {
  int shown = 0;
  if (g_global) shown += g_global->DumpHTML("global");
  for (DorvikMem* m = g_private_head; m; m = m->next_) {
    char title[32];
    // The title carries the address of the heap's block, not of its manager.
    snprintf(title, sizeof title, "private %08lx", Addr(m->block_));
    shown += m->DumpHTML(title);
  }
  return shown;
}

void DorvikMem::SetMallocTrace(bool on) { g_malloc_trace = on; }
bool DorvikMem::MallocTrace() { return g_malloc_trace; }
void DorvikMem::SetDumpMinimum(size_t bytes) { g_dump_minimum = bytes; }
size_t DorvikMem::DumpMinimum() { return g_dump_minimum; }

char* DorvikMem::strdup(const char* s) {
  if (!s) return nullptr;
  size_t len = strlen(s);
  // The source position recorded is this one, not that of strdup's caller. The copy comes from the
  // tracked family and goes back through DORVIK_FREE.
  char* copy = static_cast<char*>(DORVIK_MALLOC(len + 1, __FILE__, __LINE__));
  if (!copy) {
    DorvikDebug::Print("DorvikMem::strdup(%s) failed, errno=%d\n", s, errno);
    return nullptr;
  }
  memcpy(copy, s, len + 1);
  return copy;
}

size_t DorvikMem::asprintf(char** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t len = FormatAlloc(
      out, format, args, [](size_t n) { return DORVIK_MALLOC(n, __FILE__, __LINE__); },
      "DorvikMem::strdup(%s) failed, errno=%d\n", "DorvikMem::asprintf(%s,...) failed for %zu bytes\n");
  va_end(args);
  return len;
}

void* DORVIK_MALLOC(size_t n, const char* file, int line) {
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_MALLOC(%zu) called from %s:%d\n", n, file, line);
  // Tested before either allocator is touched, so a forced failure leaves both as they were.
  if (AllocFault::HitOperator()) {
    errno = ENOMEM;
    DorvikDebug::PrintLevel(kDebugError, "!!! DORVIK_MALLOC(%zu) failed errno=%d !!! caller=%s:%d\n", n, ENOMEM,
                            file, line);
    return nullptr;
  }
  // A full global heap means failure: there is no falling back to malloc, and Alloc's null and
  // ENOMEM go straight to the caller.
  if (g_global) return g_global->Alloc(n, file, line);
  void* p = malloc(n);
  // Taken before the trace line, which may overwrite errno.
  int err = errno;
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_MALLOC(%zu) returned %08lx\n", n, Addr(p));
  // malloc(0) may return null without having failed, so only a non-zero request is reported.
  if (!p && n > 0)
    DorvikDebug::PrintLevel(kDebugError, "!!! DORVIK_MALLOC(%zu) failed errno=%d !!! caller=%s:%d\n", n, err, file,
                            line);
  return p;
}

void* DORVIK_CALLOC(size_t count, size_t size, const char* file, int line) {
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_CALLOC(%zu,%zu) called from %s:%d\n", count, size, file, line);
  // Dividing avoids the wrap that the product could hide: with a 64-bit size_t, 2^61 items of 8
  // bytes would multiply to 0 and appear to succeed. The test for a zero size guards the division.
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    DorvikDebug::PrintLevel(kDebugError, "!!! DORVIK_MALLOC(%zu*%zu) failed errno=%d !!! caller=%s:%d\n", count,
                            size, ENOMEM, file, line);
    return nullptr;
  }
  size_t n = count * size;
  void* p = DORVIK_MALLOC(n, file, line);
  // Cleared by hand because DORVIK_MALLOC may return reused memory that still holds old data.
  if (p) memset(p, 0, n);
  return p;
}

void* DORVIK_REALLOC(void* p, size_t n, const char* file, int line) {
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_REALLOC(%08lx,%zu) called from %s:%d\n", Addr(p), n, file, line);
  // A size of 0 asks for a release, which must not be made to fail.
  if (n > 0 && AllocFault::HitOperator()) {
    errno = ENOMEM;
    return nullptr;
  }
  if (g_global) return g_global->Realloc(p, n);
  // This memory is an interior piece of the retired block, which realloc() cannot accept; its
  // contents are not carried over.
  if (p && DorvikMem::InReleasedGlobalBlock(p)) return nullptr;
  void* q = realloc(p, n);
  int err = errno;
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_REALLOC(%zu) returned %08lx\n", n, Addr(q));
  if (!q && n > 0)
    DorvikDebug::PrintLevel(kDebugError, "!!! DORVIK_REALLOC(%lx,%zu) failed errno=%d !!! caller=%s:%d\n", Addr(p), n,
                            err, file, line);
  return q;
}

void DORVIK_FREE(void* p, const char* file, int line) {
  if (g_malloc_trace) DorvikDebug::Print("DORVIK_FREE(%08lx) at %s:%d\n", Addr(p), file, line);
  if (!p) return;
  if (g_global) {
    // Free acts only on an exact data address of this heap, so other pointers, including blocks
    // malloc gave out before the heap existed, are passed over silently.
    g_global->Free(p);
  } else if (!DorvikMem::InReleasedGlobalBlock(p)) {
    free(p);
  }
}
