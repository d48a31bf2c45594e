// The cache manager: the global instance and its references, the entry
// list in URL order, creation, expiry of all or a prefix, and the
// collection with its removal list.
#include "dorvik/net/http_cache_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

// Keeps answers for URLs in memory within a fixed budget: the records sit in a private heap built
// over one malloc block, linked in a sorted list and mirrored by a sorted pointer array for binary
// search. Lookup and CreateEntry wrap the URL in a URLFilter and reach equal entries through
// FirstEqual. CreateEntry drops a replaceable entry, runs CheckCollection, then links the new
// record into list and array. CheckCollection expires stale data, evicts by value once the pool is
// full and removes records that have long been empty. GlobalInit has to run before
// GetGlobalInstance yields a cache.
HTTPCacheObject* g_instance = nullptr;
int g_refs = 0;
char* g_data_dir = nullptr;
int g_cache_options = 0;
// Percent of the pool that a forced eviction tries to clear, so 12 aims at 88% full.
// SetSizeMinPercent stores the complement of its argument here.
int g_reduction_pct = 12;
// Copied into the instance by GlobalInit, where it replaces the constructor's kDefaultInterval;
// setting it later does not reach a cache that already exists.
int g_interval = HTTPCacheObject::kStartupInterval;
uint32_t g_log_options = 0;

constexpr uint32_t kLogDecisions = 1u << 9;

bool LogsDecisions() { return (g_log_options & kLogDecisions) != 0; }

}  // namespace

// URLFilter

URLFilter::URLFilter(const char* url) : inline_(), url_(inline_) {
  const size_t length = url ? strlen(url) : 0;
  // The test is >= because the closing NUL needs a byte too: kInline - 1 characters are the most
  // that stay inline.
  if (length >= kInline) {
    url_ = static_cast<char*>(malloc(length + 1));
    // Without memory the search still runs, on an empty key.
    if (!url_) {
      url_ = inline_;
      return;
    }
  }
  // A null url arrives here with length 0, and memcpy must not be given a null source.
  if (length) memcpy(url_, url, length);
  url_[length] = '\0';
}

URLFilter::~URLFilter() {
  if (url_ != inline_) free(url_);
}

// The sign is that of the key against url: positive when the key sorts after it. IndexBound and
// the list walks depend on this direction.
int URLFilter::Compare(const char* url) const {
  // strcmp orders by unsigned bytes.
  return strcmp(url_, url ? url : "");
}

// Process-wide state

void HTTPCacheObject::GlobalInit(int size_k, int aggression) {
  if (size_k <= 0 || aggression <= 0) {
    DorvikDebug::Print("HTTPCacheObject::%s( %d, %d ) - disabled by parameters <= 0\n", "GlobalInit", size_k,
                       aggression);
    return;
  }
  if (g_instance) {
    DorvikDebug::Print("HTTPCacheObject::%s() warning - global instance already exists\n", "GlobalInit");
    return;
  }
  // If the block cannot be had, the instance is still installed but without a heap, and
  // CreateEntry then answers kCreateFailed.
  HTTPCacheObject* cache = new HTTPCacheObject(static_cast<unsigned long>(size_k) * 1024UL);
  g_instance = cache;
  DorvikDebug::Print("HTTPCacheObject::%s() - creating global instance of cache manager %08lx\n", "GlobalInit",
                     Addr(cache));
  cache->aggression_ = aggression;
  cache->collection_interval_ = g_interval;
  g_refs = 0;
}

// Counts a reference only when there is an instance, so a null result leaves nothing to release.
// The count does not keep the cache alive: GlobalCleanup logs a remaining count and deletes
// anyway.
HTTPCacheObject* HTTPCacheObject::GetGlobalInstance() {
  if (g_instance) ++g_refs;
  return g_instance;
}

// Passes value through untouched, so a caller can release and return its result in one expression.
int HTTPCacheObject::ReleaseGlobalInstance(int value) {
  if (g_refs > 0) --g_refs;
  return value;
}

int HTTPCacheObject::ReferenceCount() { return g_refs; }

void HTTPCacheObject::GlobalCleanup() {
  if (g_instance) {
    if (g_refs > 0)
      DorvikDebug::PrintLevel(kDebugError,
                              "ERROR: deleting global instance of HTTPCacheObject with remaining reference count of "
                              "%d\n",
                              g_refs);
    HTTPCacheObject* cache = g_instance;
    // Cleared before the delete, so that while the entries are torn down GetGlobalInstance and
    // Heap already answer null.
    g_instance = nullptr;
    g_refs = 0;
    delete cache;
  }
  SetCacheDataDir(nullptr);
  // The default lifetime is a process-wide static of the header parser, so without this a later
  // cache would inherit the old setting.
  HTTPCacheHeaderParse::SetDefaultLifetime(HTTPCacheHeaderParse::kDefaultLifetime);
}

void HTTPCacheObject::SetDefaultLifetime(int seconds) {
  HTTPCacheHeaderParse::SetDefaultLifetime(seconds);
}

int HTTPCacheObject::default_lifetime() const { return HTTPCacheHeaderParse::DefaultLifetime(); }

DorvikMem* HTTPCacheObject::Heap() { return g_instance ? g_instance->heap_ : nullptr; }

void HTTPCacheObject::SetCacheDataDir(const char* dir) {
  // The copy is made before the old string is freed, so dir may be the pointer CacheDataDir
  // returned.
  char* copy = dir ? DorvikMem::strdup(dir) : nullptr;
  if (g_data_dir) DV_FREE(g_data_dir);
  g_data_dir = copy;
}

const char* HTTPCacheObject::CacheDataDir() { return g_data_dir; }
void HTTPCacheObject::SetCacheOptions(int bits) { g_cache_options = bits; }
int HTTPCacheObject::CacheOptions() { return g_cache_options; }

// Takes the share to keep and stores the share to clear: 88 gives 12, and 120 is clamped to 100
// and gives 0, which makes the target the whole pool.
void HTTPCacheObject::SetSizeMinPercent(int pct) {
  // A percentage outside 0..100 would aim below nothing or above the pool.
  g_reduction_pct = 100 - std::min(100, std::max(0, pct));
}

int HTTPCacheObject::ReductionPercent() { return g_reduction_pct; }
void HTTPCacheObject::SetCollectionInterval(int seconds) { g_interval = seconds; }
void HTTPCacheObject::SetLogOptions(uint32_t bits) { g_log_options = bits; }
uint32_t HTTPCacheObject::LogOptions() { return g_log_options; }

// The instance

HTTPCacheObject::HTTPCacheObject(unsigned long pool_size)
    : heap_(nullptr),
      pool_size_(pool_size),
      entries_(nullptr),
      removal_candidates_(nullptr),
      aggression_(5),
      collect_on_create_(false),
      collection_interval_(kDefaultInterval),
      last_collection_(0),
      started_(HTTPCacheNow()),
      block_(nullptr),
      block_size_(pool_size + pool_size / 10),
      index_(nullptr),
      index_count_(0),
      index_capacity_(0),
      index_valid_(true) {
  block_ = malloc(block_size_);
  if (!block_) {
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPCacheObject::<constructor> FATAL ERROR: cannot allocate %u bytes for cache heap, "
                            "aborting!\n",
                            static_cast<unsigned>(block_size_));
    block_size_ = 0;
    ClientObject::RequestExit(false);
    return;
  }
  DorvikDebug::Print("HTTPCacheObject::<constructor> passing memory block 0x%08lx for %u bytes to cache heap manager\n",
                     Addr(block_), static_cast<unsigned>(block_size_));
  heap_ = new DorvikMem(block_size_, block_);
  heap_->LinkPrivate();
}

HTTPCacheObject::~HTTPCacheObject() {
  int deleted = 0;
  for (HTTPCacheEntry* e = entries_; e;) {
    HTTPCacheEntry* next = e->next_;
    DestroyEntry(e);
    ++deleted;
    e = next;
  }
  entries_ = removal_candidates_ = nullptr;
  DropIndex();
  if (heap_) {
    heap_->FreeAll(0);
    if (deleted > 0) DorvikDebug::Print("HTTPCacheObject::<dtor> deleted %d cache entries\n", deleted);
    heap_->UnlinkPrivate();
    delete heap_;
    heap_ = nullptr;
  }
  // Comes last because the heap manager and all entries lived inside this block.
  free(block_);
  block_ = nullptr;
}

// The record was built by placement new in the cache's heap, so it needs an explicit destructor
// call followed by the heap's Free; delete would be wrong here. It touches neither list nor index,
// so a linked entry must go through Remove.
void HTTPCacheObject::DestroyEntry(HTTPCacheEntry* e) {
  e->~HTTPCacheEntry();
  if (heap_) heap_->Free(e);
}

// Binary search for the first position not below the key (lower) or the first position above it
// (upper). For the key b in [a, b, b, c] lower gives 1 and upper gives 3; with no match both give
// the place where the key would go.
size_t HTTPCacheObject::IndexBound(const URLFilter& filter, bool upper) const {
  size_t low = 0, high = index_count_;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const int c = filter.Compare(index_[mid]->url_);
    if (upper ? c >= 0 : c > 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Requires at to be the upper bound just computed, or the array loses its order. The array starts
// at 64 slots and doubles, so the 65th entry grows it to 128. When it cannot grow, the index is
// dropped and marked invalid, and searches walk the list instead.
void HTTPCacheObject::IndexInsert(size_t at, HTTPCacheEntry* e) {
  if (!index_valid_) return;
  if (index_count_ == index_capacity_) {
    const size_t capacity = index_capacity_ ? index_capacity_ * 2 : 64;
    void* grown = realloc(index_, capacity * sizeof(HTTPCacheEntry*));
    if (!grown) {
      DropIndex();
      index_valid_ = false;
      return;
    }
    index_ = static_cast<HTTPCacheEntry**>(grown);
    index_capacity_ = capacity;
  }
  memmove(index_ + at + 1, index_ + at, (index_count_ - at) * sizeof(HTTPCacheEntry*));
  index_[at] = e;
  ++index_count_;
}

// Several entries may share a URL, so the run of equal ones is scanned for this very pointer. It
// reads e->url_ and therefore has to run before the entry is destroyed.
void HTTPCacheObject::IndexErase(HTTPCacheEntry* e) {
  if (!index_valid_) return;
  URLFilter filter(e->url_);
  for (size_t i = IndexBound(filter, false); i < index_count_ && filter.Compare(index_[i]->url_) == 0; ++i) {
    if (index_[i] != e) continue;
    memmove(index_ + i, index_ + i + 1, (index_count_ - i - 1) * sizeof(HTTPCacheEntry*));
    --index_count_;
    return;
  }
}

void HTTPCacheObject::DropIndex() {
  free(index_);
  index_ = nullptr;
  index_count_ = index_capacity_ = 0;
}

// Takes the entry out of the index, the URL list and the removal list, then frees it. An entry on
// no removal list has null candidate links and is not its head, so that part changes nothing.
// Callers walking a list must fetch the next pointer first.
void HTTPCacheObject::Remove(HTTPCacheEntry* e) {
  IndexErase(e);
  if (e->previous_) e->previous_->next_ = e->next_;
  else if (entries_ == e) entries_ = e->next_;
  if (e->next_) e->next_->previous_ = e->previous_;
  if (e->previous_candidate_) e->previous_candidate_->next_candidate_ = e->next_candidate_;
  else if (removal_candidates_ == e) removal_candidates_ = e->next_candidate_;
  if (e->next_candidate_) e->next_candidate_->previous_candidate_ = e->previous_candidate_;
  DestroyEntry(e);
}

// Gives the earliest of several equal entries; the others follow it directly in the list, which
// CreateEntry uses to step through them.
HTTPCacheEntry* HTTPCacheObject::FirstEqual(const URLFilter& filter) const {
  if (index_valid_) {
    const size_t at = IndexBound(filter, false);
    return at < index_count_ && filter.Compare(index_[at]->url_) == 0 ? index_[at] : nullptr;
  }
  for (HTTPCacheEntry* e = entries_; e; e = e->next_) {
    const int c = filter.Compare(e->url_);
    // The list is sorted: an entry above the URL ends the search.
    if (c < 0) break;
    if (c == 0) return e;
  }
  return nullptr;
}

int HTTPCacheObject::EntryCount() const {
  int n = 0;
  for (const HTTPCacheEntry* e = entries_; e; e = e->next_) ++n;
  return n;
}

unsigned long HTTPCacheObject::HeldBytes() const {
  unsigned long n = 0;
  for (const HTTPCacheEntry* e = entries_; e; e = e->next_) n += e->HeldBytes();
  return n;
}

// An entry without data is still handed out, with kNoData, and counted as looked up. No reference
// is taken: a caller that keeps the pointer needs its own AddRef, since a later CreateEntry may
// remove an unreferenced entry.
int HTTPCacheObject::Lookup(const char* url, long post_length, HTTPCacheEntry** entry) {
  if (entry) *entry = nullptr;
  if (post_length != 0) return kPostRequest;
  URLFilter filter(url);
  HTTPCacheEntry* e = FirstEqual(filter);
  if (!e) return kNoEntry;
  ++e->lookup_count_;
  if (entry) *entry = e;
  return e->IsPresent() ? kFound : kNoData;
}

int HTTPCacheObject::CreateEntry(const char* url, const void* data, size_t length, HTTPCacheEntry** entry) {
  if (entry) *entry = nullptr;
  URLFilter filter(url);
  int result = kCreated;
  // Only the first idle entry for this URL is replaced. If all of them are being read or filled,
  // they stay and the new one is added beside them, reported as kCreated.
  for (HTTPCacheEntry* e = FirstEqual(filter); e && filter.Compare(e->url_) == 0; e = e->next_) {
    // One being filled is as much in use as one being read.
    if (e->ref_count_ == 0 && !e->capture_in_progress_) {
      ++e->lookup_count_;
      Remove(e);
      result = kReplaced;
      break;
    }
  }
  // Runs before the allocation, so that the bytes it frees can be used for it, and before the
  // insert position is worked out, because it may remove entries and shift the index.
  CheckCollection(collect_on_create_);
  void* record = heap_ ? heap_->Alloc(sizeof(HTTPCacheEntry)) : nullptr;
  if (!record) return kCreateFailed;
  // Uses the filter's own copy of the URL, as the caller's pointer may have belonged to the entry
  // just removed.
  HTTPCacheEntry* created = new (record) HTTPCacheEntry(filter.url());
  if (created->init_failed()) {
    // The record is not yet linked or indexed, so it is destroyed directly and not through Remove.
    DestroyEntry(created);
    return kCreateFailed;
  }
  HTTPCacheEntry* after = nullptr;
  if (index_valid_) {
    // The upper bound puts the new entry behind those with the same URL: with [a, b, b, c] a new b
    // goes to 3 and after is the second b. after is read before IndexInsert, so the list can still
    // be linked if the index is dropped there.
    const size_t at = IndexBound(filter, true);
    after = at > 0 ? index_[at - 1] : nullptr;
    IndexInsert(at, created);
  } else {
    for (HTTPCacheEntry* e = entries_; e && filter.Compare(e->url_) >= 0; e = e->next_) after = e;
  }
  created->previous_ = after;
  created->next_ = after ? after->next_ : entries_;
  if (created->next_) created->next_->previous_ = created;
  if (after) after->next_ = created;
  else entries_ = created;
  if (data && length) {
    // Storing a given body is not a capture; keep SetData from warning.
    created->capture_in_progress_ = true;
    created->SetData(data, length);
    created->capture_in_progress_ = false;
  }
  if (entry) *entry = created;
  return result;
}

// Frees data but leaves the records in the list. A null or empty prefix matches every URL. Each
// entry is counted under the first reason that applies; one that Expire refuses shows up only in
// the walked total.
int HTTPCacheObject::ExpireAll(const char* prefix, bool forced) {
  const size_t prefix_length = prefix ? strlen(prefix) : 0;
  int walked = 0, freed = 0, in_progress = 0, not_present = 0, mismatch = 0;
  for (HTTPCacheEntry* e = entries_; e; e = e->next_) {
    ++walked;
    if (e->capture_in_progress_) {
      ++in_progress;
    } else if (!e->IsPresent()) {
      ++not_present;
    } else if (prefix_length && strncmp(e->url_, prefix, prefix_length) != 0) {
      ++mismatch;
    } else if (e->Expire(forced) > 0) {
      ++freed;
    }
  }
  DorvikDebug::Print("HTTPCacheObject::ExpireAll(%s,%c) - %d/%d entries freed\n", prefix ? prefix : "(null)",
                     forced ? 'Y' : 'N', freed, walked);
  DorvikDebug::Print("Reasons for skipping entries: in progress:%d, not present:%d, compare length %d mismatch:%d\n",
                     in_progress, not_present, static_cast<int>(prefix_length), mismatch);
  return freed;
}

unsigned long HTTPCacheObject::CheckCollection(bool force) {
  if (!entries_) return 0;
  time_t now = HTTPCacheNow();
  // A last_collection_ of 0 means no run so far, so the first call goes ahead whatever the
  // interval. Later unforced calls return 0 until the interval has passed.
  if (!force && last_collection_ != 0 && now - last_collection_ < collection_interval_) return 0;
  last_collection_ = now;

  unsigned long freed = 0, used = 0;
  int total = 0, expired = 0;
  for (HTTPCacheEntry* e = entries_; e; e = e->next_) {
    ++total;
    // A capture in progress is never expired under the request filling it;
    // a referenced entry refuses and still holds its bytes.
    if (e->IsPresent() && now >= e->expiry_time_ && !e->capture_in_progress_) {
      const unsigned long bytes = e->Expire(false);
      if (bytes > 0) {
        freed += bytes;
        ++expired;
        continue;
      }
    }
    used += e->HeldBytes();
  }

  // Eviction starts at the full pool but goes on down to this lower mark, so the next few entries
  // do not set it off again. With a pool of 1000 and 12 percent the target is 880: at 1050 used,
  // dropping 100, 50 and 90 bytes leaves 950, 900, then 810, and the loop stops.
  const unsigned long target = pool_size_ - pool_size_ * static_cast<unsigned long>(g_reduction_pct) / 100;
  if (used >= pool_size_) {
    if (LogsDecisions())
      DorvikDebug::Print(
          "HTTPCacheObject::CheckCollection()!!! total used = %lu (after freeing %lu expired) exceeds pool size of %lu "
          "- target is %lu\n",
          used, freed, pool_size_, target);
    // total - expired also counts entries that were already empty, so the list has room for every
    // entry that still has data.
    removal_candidates_ = BuildRemovalList(total - expired, used - target);
    for (HTTPCacheEntry* e = removal_candidates_; e && used > target; e = e->next_candidate_) {
      const unsigned long bytes = e->Expire(true);
      // An entry held by readers refuses and frees nothing; the loop moves on to the next
      // candidate, so used may end above the target.
      if (bytes == 0) continue;
      freed += bytes;
      ++expired;
      // The counters are unsigned, so subtracting more than is left would wrap to a huge value and
      // keep the eviction going.
      if (bytes > used) {
        used = 0;
        break;
      }
      used -= bytes;
      if (LogsDecisions())
        DorvikDebug::Print("HTTPCacheObject::CheckCollection() forced expiration of id %d - new total used = %lu\n",
                           e->id_, used);
    }
    if (LogsDecisions())
      DorvikDebug::Print("HTTPCacheObject::CheckCollection() - total used = %lu after forced expiration (target was "
                         "%lu)\n",
                         used, target);
  } else if (LogsDecisions()) {
    DorvikDebug::Print("HTTPCacheObject::%s() total used %lu does not exceed pool size %lu (%d valid, %d expired)\n",
                       "CheckCollection", used, pool_size_, total - expired, expired);
  }
  // The remainder is computed signed because used can stay above the pool size when entries are
  // referenced or being filled.
  DorvikDebug::Print(
      "HTTPCacheObject::CheckCollection() returning %lu freed in %d/%d entries (%lu used, %ld remaining) using "
      "attempted reduction of %d%%\n",
      freed, expired, total, used, static_cast<long>(pool_size_) - static_cast<long>(used), g_reduction_pct);

  unsigned removed = 0;
  for (HTTPCacheEntry* e = entries_; e;) {
    // Fetched first, since Remove frees e.
    HTTPCacheEntry* next = e->next_;
    if (!e->IsPresent() && !e->capture_in_progress_ && e->SecondsSinceEmptied() > kRemoveAfterSeconds) {
      if (e->ref_count_ > 0) {
        DorvikDebug::PrintLevel(kDebugError,
                                "HTTPCacheObject::CheckCollection() - cannot remove entry %d, expired for %d seconds "
                                "but ref count = %d !!!\n",
                                e->id_, static_cast<int>(e->SecondsSinceEmptied()), e->ref_count_);
      } else {
        Remove(e);
        ++removed;
      }
    }
    e = next;
  }
  if (removed > 0)
    DorvikDebug::Print("HTTPCacheObject::CheckCollection() - %u expired entries removed completely\n", removed);
  // Set again so that the interval counts from the end of this run.
  last_collection_ = HTTPCacheNow();
  return freed;
}

namespace {

struct Candidate {
  HTTPCacheEntry* entry;
  long remaining;
  unsigned long value;
  unsigned long size;
  int order;  // list position: equal keys keep list order
};

}  // namespace

// Links the entries that hold data into a removal list, lowest eviction value first, and returns
// its head. bytes_needed does not shorten the list; the caller stops once enough is freed. Null
// comes back when nothing is needed or the temporary array cannot be had, and the collection then
// forces nothing out.
HTTPCacheEntry* HTTPCacheObject::BuildRemovalList(int candidates, unsigned long bytes_needed) {
  if (bytes_needed == 0 || candidates < 1) return nullptr;
  Candidate* list = static_cast<Candidate*>(malloc(sizeof(Candidate) * static_cast<size_t>(candidates)));
  if (!list) {
    DorvikDebug::Print("HTTPCacheObject::BuildRemovalList(%d,%lu) - failed to allocate temporary list!\n", candidates,
                       bytes_needed);
    return nullptr;
  }
  // Unlinks the previous list as a whole, because the loop below stops after the given number of
  // candidates and might not reach each old member.
  for (HTTPCacheEntry* e = removal_candidates_; e;) {
    HTTPCacheEntry* next = e->next_candidate_;
    e->next_candidate_ = e->previous_candidate_ = nullptr;
    e = next;
  }
  removal_candidates_ = nullptr;
  int n = 0;
  for (HTTPCacheEntry* e = entries_; e && n < candidates; e = e->next_) {
    e->next_candidate_ = e->previous_candidate_ = nullptr;
    if (!e->IsPresent()) {
      e->value_ = 0;
      e->formula_[0] = '\0';
      continue;
    }
    // Computed before the capture test, so an entry being filled also gets a current value and
    // formula although it is not listed.
    e->value_ = e->EvictionValue(e->formula_);
    // An entry being filled is not the collection's to take.
    if (e->capture_in_progress_) continue;
    list[n] = Candidate{e, e->RemainingFreshness(), e->value_, e->TotalSize(), n};
    ++n;
  }
  // Among equal values the smaller entry goes first. Value and size pairs 5/300, 5/200 and 2/900
  // come out as 2/900, 5/200, 5/300. std::sort is not stable, hence the last comparison on order.
  std::sort(list, list + n, [](const Candidate& a, const Candidate& b) {
    if (a.value != b.value) return a.value < b.value;
    if (a.size != b.size) return a.size < b.size;
    return a.order < b.order;
  });
  HTTPCacheEntry* first = n ? list[0].entry : nullptr;
  for (int i = 0; i < n; ++i) {
    list[i].entry->next_candidate_ = i + 1 < n ? list[i + 1].entry : nullptr;
    list[i].entry->previous_candidate_ = i > 0 ? list[i - 1].entry : nullptr;
  }
  free(list);
  return first;
}
