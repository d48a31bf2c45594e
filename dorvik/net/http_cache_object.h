// HTTPCacheObject: the process-wide, in-memory HTTP response cache. It owns
// a private DorvikMem heap laid over one block allocated at start-up (the
// pool plus a tenth for the heap's bookkeeping), so cached data never
// competes with the port's other heaps; the heap sits on the private chain,
// so a block freed from anywhere finds its way back here.
//
// Entries are kept in one list in ascending byte-wise URL order, with a
// sorted index beside it so that lookups and insertions search in log time.
// The collection, rate-limited by its interval, first expires stale
// entries, then, when the pool is full, expires the lowest-valued entries
// until the pool is back at its target, and removes records that have been
// without data for more than ten minutes. Entries being captured or held by readers
// are never freed.
#ifndef DORVIK_NET_HTTP_CACHE_OBJECT_H_
#define DORVIK_NET_HTTP_CACHE_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "dorvik/net/http_cache_entry.h"

class DorvikMem;

// Compares URLs byte-wise against its own copy of one, so that a search
// stays sound when the URL it was given belongs to an entry it frees.
class URLFilter {
 public:
  explicit URLFilter(const char* url);
  ~URLFilter();
  // Negative, 0 or positive as the filter's URL sorts before, equal to or
  // after url.
  int Compare(const char* url) const;
  const char* url() const { return url_; }

 private:
  URLFilter(const URLFilter&) = delete;
  URLFilter& operator=(const URLFilter&) = delete;
  enum : size_t { kInline = 256 };
  char inline_[kInline];
  char* url_;
};

class HTTPCacheObject {
 public:
  enum LookupResult : int { kFound = 0, kPostRequest = 1, kNoEntry = 2, kNoData = 3 };
  enum CreateResult : int { kCreated = 0, kReplaced = 1, kCreateFailed = 3 };
  // Records without data for longer than this are removed by a collection.
  enum : int { kRemoveAfterSeconds = 600, kDefaultInterval = 120, kStartupInterval = 180 };

  // Creates the process's cache of size_k KB; nothing when either value is
  // 0 or less.
  static void GlobalInit(int size_k, int aggression);
  // Destroys the cache (an error is logged when references remain) and
  // forgets the data directory.
  static void GlobalCleanup();
  // The process's cache (null when caching is off), with one more reference.
  static HTTPCacheObject* GetGlobalInstance();
  // One reference less (never below 0); returns value unchanged.
  static int ReleaseGlobalInstance(int value = 0);
  static int ReferenceCount();
  // The global cache's heap, null without a cache.
  static DorvikMem* Heap();

  // Process-wide settings from the options.
  static void SetCacheDataDir(const char* dir);
  static const char* CacheDataDir();
  // CacheOptions bits: 1 writes each entry's body file, 2 its header file,
  // with every statistics write.
  static void SetCacheOptions(int bits);
  static int CacheOptions();
  // The option HTTPCacheSizeMinPct: a full pool is brought down to pct %.
  static void SetSizeMinPercent(int pct);
  // 100 minus that: the share a full collection takes off.
  static int ReductionPercent();
  // Collection interval that caches created after this call take.
  static void SetCollectionInterval(int seconds);
  // HTTP option bits (-H): bit 9 logs the cache's decisions.
  static void SetLogOptions(uint32_t bits);
  static uint32_t LogOptions();

  // Looks url up: kPostRequest (never cached, nothing searched) when
  // post_length is non-zero; kNoEntry; kFound or kNoData with *entry set.
  int Lookup(const char* url, long post_length, HTTPCacheEntry** entry);
  // Makes an entry for url (replacing an unreferenced one of the same
  // URL), with data as its body when given.
  int CreateEntry(const char* url, const void* data, size_t length, HTTPCacheEntry** entry);
  // The lifetime of responses whose headers set none, from now on (the
  // process has one cache; the lifetime returns to its start value with
  // GlobalCleanup).
  void SetDefaultLifetime(int seconds);
  int default_lifetime() const;
  // Expires every entry, or those whose URL begins with prefix; the count
  // freed.
  int ExpireAll(const char* prefix, bool forced);
  // The collection; bytes freed.
  unsigned long CheckCollection(bool force);
  // Links up to candidates entries in ascending eviction value (equal
  // values: smaller first); the first one.
  HTTPCacheEntry* BuildRemovalList(int candidates, unsigned long bytes_needed);

  // The statistics: text lines into the log (out null), or with a file the
  // text form or the HTML page into it. Entries listed, 0 when empty, -1 for
  // a bad call.
  static int Dump(HTTPCacheObject* cache, FILE* out, bool html, const char* link_suffix);

  HTTPCacheEntry* entries() const { return entries_; }
  HTTPCacheEntry* removal_candidates() const { return removal_candidates_; }
  unsigned long pool_size() const { return pool_size_; }
  int aggression() const { return aggression_; }
  int collection_interval() const { return collection_interval_; }
  time_t last_collection() const { return last_collection_; }
  time_t started() const { return started_; }
  void set_collect_on_create(bool on) { collect_on_create_ = on; }
  DorvikMem* heap() const { return heap_; }
  void* block() const { return block_; }
  size_t block_size() const { return block_size_; }
  int EntryCount() const;
  unsigned long HeldBytes() const;

 private:
  explicit HTTPCacheObject(unsigned long pool_size);
  ~HTTPCacheObject();
  HTTPCacheObject(const HTTPCacheObject&) = delete;
  HTTPCacheObject& operator=(const HTTPCacheObject&) = delete;

  // Takes e out of the entry and candidate lists and frees it.
  void Remove(HTTPCacheEntry* e);
  // The sorted index over the list: position of the first entry whose URL
  // is not below (lower) or is above (upper) the filter's.
  size_t IndexBound(const URLFilter& filter, bool upper) const;
  void IndexInsert(size_t at, HTTPCacheEntry* e);
  void IndexErase(HTTPCacheEntry* e);
  void DropIndex();
  // The first entry (in list order) for the filter's URL, or null.
  HTTPCacheEntry* FirstEqual(const URLFilter& filter) const;
  void DestroyEntry(HTTPCacheEntry* e);
  void DumpEntries(bool html) const;
  static void DumpProcessPage(const HTTPCacheObject* cache, const char* link_suffix);

  DorvikMem* heap_;
  unsigned long pool_size_;
  HTTPCacheEntry* entries_;
  HTTPCacheEntry* removal_candidates_;
  int aggression_;
  bool collect_on_create_;
  int collection_interval_;
  time_t last_collection_;
  time_t started_;
  void* block_;
  size_t block_size_;
  // The entries in list order, for binary searches; when it cannot grow it
  // is dropped and searches walk the list.
  HTTPCacheEntry** index_;
  size_t index_count_;
  size_t index_capacity_;
  bool index_valid_;
};

#endif  // DORVIK_NET_HTTP_CACHE_OBJECT_H_
