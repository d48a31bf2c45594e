/*
 * Drives the one process-wide cache manager from creation to cleanup and checks what it returns,
 * what it lists and what it logs. Tests fill the URL-ordered entry list through the fixture, move
 * its clock forward and then call the collection themselves, so ages and byte counts are exact. A
 * reader's reference or a running capture shields an entry, and several tests set one of these to
 * show what must stay. The instance and its reference count are shared static state: each
 * GetGlobalInstance needs a release before GlobalCleanup, or the cleanup logs an error.
 */
#include "dorvik/net/http_cache_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/net/cache_fixture.h"

namespace {

using ManagerTest = CacheTest;

// Compares addresses only and never reads through heap, so it can still be asked about a heap that
// GlobalCleanup has taken down.
bool InPrivateChain(const DorvikMem* heap) {
  for (DorvikMem* m = DorvikMem::PrivateChainHead(); m; m = m->next())
    if (m == heap) return true;
  return false;
}

// Copies the URLs in list order, duplicates included. The copies stay valid when a later
// collection deletes the entries.
std::vector<std::string> Urls(const HTTPCacheObject* cache) {
  std::vector<std::string> urls;
  for (HTTPCacheEntry* e = cache->entries(); e; e = e->next()) urls.push_back(e->url());
  return urls;
}

TEST_F(ManagerTest, ParametersAtOrBelowZeroLeaveTheCacheOff) {
  // Zero in either place is enough to keep the cache off, and so are two negative values. No
  // instance and no heap may exist afterwards.
  for (auto p : {std::make_pair(0, 5), std::make_pair(64, 0), std::make_pair(-1, -1)}) {
    HTTPCacheObject::GlobalInit(p.first, p.second);
    EXPECT_EQ(HTTPCacheObject::GetGlobalInstance(), nullptr);
    EXPECT_EQ(HTTPCacheObject::Heap(), nullptr);
    EXPECT_NE(Log().find("HTTPCacheObject::GlobalInit( " + std::to_string(p.first) + ", " +
                         std::to_string(p.second) + " ) - disabled by parameters <= 0"),
              std::string::npos);
  }
}

TEST_F(ManagerTest, OneInstanceOnItsOwnBlockOnThePrivateChainUntilCleanup) {
  HTTPCacheObject::GlobalInit(64, 3);
  HTTPCacheObject* cache = HTTPCacheObject::GetGlobalInstance();
  ASSERT_NE(cache, nullptr);
  std::string log = Log();
  EXPECT_NE(log.find("HTTPCacheObject::GlobalInit() - creating global instance of cache manager " + Hex(cache)),
            std::string::npos);
  // The block is the pool plus a tenth of it in whole bytes: 64 KB is 65536, a tenth is 6553,
  // together 72089.
  EXPECT_NE(log.find("HTTPCacheObject::<constructor> passing memory block 0x" + Hex(cache->block()) +
                     " for 72089 bytes to cache heap manager"),
            std::string::npos);
  EXPECT_EQ(cache->pool_size(), 65536u);
  EXPECT_EQ(cache->block_size(), 65536u + 6553u);
  EXPECT_EQ(cache->aggression(), 3);
  EXPECT_EQ(cache->collection_interval(), 180) << "start-up sets the interval";
  DorvikMem* heap = cache->heap();
  EXPECT_EQ(heap->block(), cache->block());
  EXPECT_TRUE(InPrivateChain(heap));
  // An address 100 bytes inside the block, not just its start, must lead back to this heap.
  EXPECT_EQ(DorvikMem::ManagerOf(static_cast<char*>(cache->block()) + 100, true), heap);

  // A second start-up must leave the first instance in place and only log a warning.
  HTTPCacheObject::GlobalInit(64, 3);
  EXPECT_NE(Log().find("HTTPCacheObject::GlobalInit() warning - global instance already exists"), std::string::npos);
  EXPECT_EQ(HTTPCacheObject::GetGlobalInstance(), cache);
  // The two GetGlobalInstance calls account for the 2. GlobalInit adds no reference, not even when
  // it is called twice.
  EXPECT_EQ(HTTPCacheObject::ReferenceCount(), 2);
  // The argument comes back as the result. With the two calls below this makes three releases
  // against a count of 2, so the last one finds nothing left to take away.
  EXPECT_EQ(HTTPCacheObject::ReleaseGlobalInstance(7), 7);
  HTTPCacheObject::ReleaseGlobalInstance();
  HTTPCacheObject::ReleaseGlobalInstance();
  EXPECT_EQ(HTTPCacheObject::ReferenceCount(), 0) << "never below 0";

  // This entry is left in the cache on purpose: the destructor has to delete it, which gives the
  // "deleted 1 cache entries" line, and its memory must not show up as still in use.
  HTTPCacheEntry* e = nullptr;
  cache->CreateEntry("http://h/a", "data", 4, &e);
  HTTPCacheObject::SetCacheDataDir("/cache");
  HTTPCacheObject::GlobalCleanup();
  log = Log();
  EXPECT_EQ(log.find("remaining reference count"), std::string::npos);
  EXPECT_EQ(log.find("still in use"), std::string::npos) << "no leak lines: " << log;
  EXPECT_NE(log.find("HTTPCacheObject::<dtor> deleted 1 cache entries"), std::string::npos);
  // The heap pointer is dangling by now and serves only as an address to search for.
  EXPECT_FALSE(InPrivateChain(heap));
  EXPECT_EQ(HTTPCacheObject::GetGlobalInstance(), nullptr);
  // The cleanup also drops the data directory set above, so a later instance does not inherit it.
  EXPECT_EQ(HTTPCacheObject::CacheDataDir(), nullptr);
}

TEST_F(ManagerTest, CleanupWithReferencesLeftLogsAnError) {
  MakeCache(64);
  // The result is dropped but the reference stays. With the one MakeCache took, the cleanup finds
  // 2.
  HTTPCacheObject::GetGlobalInstance();
  // The instance is about to be deleted with references left, so the fixture's pointer is cleared
  // first and cannot dangle.
  cache_ = nullptr;
  HTTPCacheObject::GlobalCleanup();
  EXPECT_NE(Log().find("ERROR: deleting global instance of HTTPCacheObject with remaining reference count of 2"),
            std::string::npos);
  EXPECT_EQ(HTTPCacheObject::ReferenceCount(), 0);
}

TEST_F(ManagerTest, EntriesStayInUrlOrderAndLookupsAnswerByState) {
  MakeCache();
  for (const char* url : {"http://m/2", "http://m/1", "http://z", "http://m/3", "http://b"})
    Fill(url, 10, 10, 60);
  EXPECT_EQ(Urls(cache_), (std::vector<std::string>{"http://b", "http://m/1", "http://m/2", "http://m/3", "http://z"}));
  HTTPCacheEntry* empty = nullptr;
  // Created without a body, this entry is listed but holds no data, which is what separates
  // kNoData from kNoEntry.
  cache_->CreateEntry("http://m/25", nullptr, 0, &empty);

  struct Case {
    const char* url;
    long post;
    int result;
  };
  // The misses fall before the first URL, between two listed ones and after the last, and the
  // empty string sorts before them all. An ordered search has to end properly at each of these
  // places. The post case uses a listed URL, so only its length of 10 can cause the refusal.
  const Case cases[] = {
      {"http://m/2", 0, HTTPCacheObject::kFound},   {"http://m/2", 10, HTTPCacheObject::kPostRequest},
      {"http://m/25", 0, HTTPCacheObject::kNoData}, {"http://a", 0, HTTPCacheObject::kNoEntry},
      {"http://m/0", 0, HTTPCacheObject::kNoEntry}, {"http://zz", 0, HTTPCacheObject::kNoEntry},
      {"", 0, HTTPCacheObject::kNoEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Starts as a non-null value that is no real entry, so a null afterwards proves that Lookup
    // cleared it.
    HTTPCacheEntry* found = reinterpret_cast<HTTPCacheEntry*>(1);
    HTTPCacheEntry* before = nullptr;
    // This lookup is counted too when it finds an entry. The count is therefore read after it, and
    // the lookup under test must add exactly one more.
    cache_->Lookup(c.url, 0, &before);  // to read the count
    const int count = before ? before->lookup_count() : 0;
    EXPECT_EQ(cache_->Lookup(c.url, c.post, &found), c.result);
    if (c.result == HTTPCacheObject::kFound || c.result == HTTPCacheObject::kNoData) {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found->url(), c.url);
      EXPECT_EQ(found->lookup_count(), count + 1);
    } else {
      EXPECT_EQ(found, nullptr);
      // Only the post case gets here with an entry. For the real misses before is null and there
      // is no count to compare.
      if (before) {
        EXPECT_EQ(before->lookup_count(), count) << "a post request searches nothing";
      }
    }
  }
}

TEST_F(ManagerTest, CreatingOverAnUnusedEntryReplacesIt) {
  MakeCache();
  HTTPCacheEntry* old = Fill("http://r/x", 10, 10, 60);
  // The id is saved now because the replacement deletes the old entry, after which it can no
  // longer be asked.
  const int old_id = old->id();
  HTTPCacheEntry* made = nullptr;
  EXPECT_EQ(cache_->CreateEntry("http://r/x", "new body", 8, &made), HTTPCacheObject::kReplaced);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->id(), old_id);
  EXPECT_EQ(cache_->EntryCount(), 1);
  EXPECT_STREQ(made->body(), "new body");
  EXPECT_FALSE(made->capture_in_progress());

  // Held by a reader or being filled: both stay.
  made->AddRef();
  HTTPCacheEntry* second = nullptr;
  // The held entry cannot be replaced, so a second one with the same URL is listed beside it and
  // the result is kCreated.
  EXPECT_EQ(cache_->CreateEntry("http://r/x", nullptr, 0, &second), HTTPCacheObject::kCreated);
  EXPECT_EQ(cache_->EntryCount(), 2);
  second->SetCaptureInProgress(true);
  made->ReleaseRef();
  HTTPCacheEntry* third = nullptr;
  // Of the two entries with this URL only the released one can go: 2 - 1 + 1 leaves 2.
  EXPECT_EQ(cache_->CreateEntry("http://r/x", nullptr, 0, &third), HTTPCacheObject::kReplaced);
  EXPECT_EQ(cache_->EntryCount(), 2) << "the unreferenced one went, the one being filled stayed";
  EXPECT_TRUE(second->capture_in_progress());
}

TEST_F(ManagerTest, CreateFailsCleanlyWhenTheHeapIsFull) {
  MakeCache(4);
  HTTPCacheEntry* e = nullptr;
  const std::string huge(8192, 'u');
  EXPECT_EQ(cache_->CreateEntry(("http://h/" + huge).c_str(), nullptr, 0, &e), HTTPCacheObject::kCreateFailed);
  // A failed creation leaves nothing half made: the caller gets null and the list stays empty.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(cache_->EntryCount(), 0);
  EXPECT_NE(Log().find("HTTPCacheEntry::CommonInit() !!! ERROR: malloc(8202) failed"), std::string::npos);
  // A body too large for the heap ends the capture, the entry stays empty.
  ASSERT_EQ(cache_->CreateEntry("http://h/big", nullptr, 0, &e), HTTPCacheObject::kCreated);
  e->SetCaptureInProgress(true);
  e->AddHeaderData("H", 1);
  EXPECT_EQ(e->AddData(huge.data(), huge.size()), nullptr);
  EXPECT_FALSE(e->capture_in_progress());
  // The header byte stored before the failure is given up as well, so nothing stays charged to the
  // entry.
  EXPECT_EQ(e->HeldBytes(), 0u);
  // The 8193 bytes are the 8192 of data and a terminator.
  EXPECT_NE(Log().find("AddData() WARNING: last resort malloc(8193) failed, cancelling"), std::string::npos);
}

// The entries as the removal order sees them: value, then total size.
struct Ranked {
  HTTPCacheEntry* e;
  unsigned long value;
  unsigned long size;
};

TEST_F(ManagerTest, AFullPoolLosesItsLowestValuedEntriesDownToTheTarget) {
  MakeCache(4096);
  // 42 entries of 100 KB: 4200 KB in a 4096 KB pool, their freshness
  // spreading the values.
  std::vector<HTTPCacheEntry*> all;
  for (int i = 0; i < 42; ++i) {
    // Entry 7 splits its bytes differently between header and body, yet its total is 102400 like
    // the others.
    const size_t header = i == 7 ? 1124 : 100;
    // 17 and 42 share no factor, so each i gets its own freshness between 600 and 3060 seconds: i
    // = 1 gives 600 + 60 * 17 = 1620. Starting the numbers at 1000 keeps them four digits long, so
    // URL order is the order of insertion.
    all.push_back(Fill("http://pool/" + std::to_string(1000 + i), header, 102400 - header,
                       600 + 60L * ((i * 17) % 42)));
  }
  ASSERT_EQ(cache_->HeldBytes(), 42u * 102400u);
  // Far less than the shortest freshness of 600 seconds, so nothing is stale and only the overfull
  // pool can cost an entry its data.
  Advance(30);
  const unsigned long freed = cache_->CheckCollection(true);

  std::vector<Ranked> ranked;
  // Read after the collection, so value and total size must still answer for the entries whose
  // data it has just freed.
  for (HTTPCacheEntry* e : all) ranked.push_back({e, e->value(), e->TotalSize()});
  // Rebuilds the removal order independently of the manager: lowest value first, the smaller entry
  // on a tie. The stable sort leaves full ties in list order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.value != b.value ? a.value < b.value : a.size < b.size;
  });
  // The expired ones are exactly the shortest prefix of that order that
  // brings the pool to its target.
  const unsigned long target = 4194304 - 4194304 * 12 / 100;
  // 12 % of 4194304 is 503316 in whole bytes. At 102400 bytes an entry, five removals leave
  // 3788800, still too much, and the sixth brings the pool to 3686400.
  EXPECT_EQ(target, 3690988u);
  unsigned long used = 42u * 102400u;
  size_t cut = 0;
  while (used > target) used -= ranked[cut++].size;
  for (size_t i = 0; i < ranked.size(); ++i) {
    SCOPED_TRACE(ranked[i].e->url());
    EXPECT_EQ(ranked[i].e->IsPresent(), i >= cut);
  }
  EXPECT_LE(cache_->HeldBytes(), target);
  EXPECT_EQ(cache_->HeldBytes(), used);
  EXPECT_EQ(freed, 42u * 102400u - used);
  // The removal list starts with the lowest value.
  ASSERT_NE(cache_->removal_candidates(), nullptr);
  EXPECT_EQ(cache_->removal_candidates(), ranked[0].e);
  EXPECT_NE(Log().find("using attempted reduction of 12%"), std::string::npos);
}

TEST_F(ManagerTest, TheSizeMinPercentSetsTheTarget) {
  // The percentage names what may stay and the reduction what has to go, so they add up to 100.
  HTTPCacheObject::SetSizeMinPercent(50);
  EXPECT_EQ(HTTPCacheObject::ReductionPercent(), 50);
  MakeCache(64);
  // Each entry is 192 + 8000 = 8192 bytes, so eight fill the 65536 byte pool exactly.
  for (int i = 0; i < 8; ++i) Fill("http://half/" + std::to_string(i), 192, 8000, 600 + 60L * i);
  Advance(5);
  cache_->CheckCollection(true);
  EXPECT_LE(cache_->HeldBytes(), 32768u);
  // Together with the bound above this leaves one possible outcome for entries of 8192 bytes: four
  // of them, 32768 bytes. A fifth removal would leave 24576 and fail here.
  EXPECT_GT(cache_->HeldBytes(), 32768u - 8192u) << "no more than needed";
  EXPECT_NE(Log().find("using attempted reduction of 50%"), std::string::npos);
  // The setting belongs to the class and not to an instance, so it is put back to 88, the value
  // behind the 12 % of the full pool test.
  HTTPCacheObject::SetSizeMinPercent(88);
  EXPECT_EQ(HTTPCacheObject::ReductionPercent(), 12);
}

TEST_F(ManagerTest, ManyInsertionsAndRemovalsKeepListAndSearchesInStep) {
  MakeCache(4096);
  // 300 URLs in a scattered order, some twice while the first is held.
  std::vector<HTTPCacheEntry*> held;
  for (int i = 0; i < 300; ++i) {
    // 131 and 300 share no factor, so each of the 300 numbers comes up once: 0, 131, 262, 93 and
    // so on. The numbers are not padded, so "10" sorts before "2" in the list.
    const std::string url = "http://many/" + std::to_string((i * 131) % 300);
    HTTPCacheEntry* e = Fill(url, 10, 10, 600);
    if (i % 7 == 0) {
      // The reference must be taken before the twin is created, or the creation would replace this
      // entry instead of adding a second one.
      e->AddRef();
      held.push_back(e);
      HTTPCacheEntry* twin = nullptr;
      ASSERT_EQ(cache_->CreateEntry(url.c_str(), "x", 1, &twin), HTTPCacheObject::kCreated);
    }
  }
  // Every third one emptied long ago goes.
  int n = 0;
  // The counter moves on for held entries too, as it stands first in the condition. A held entry
  // in a third place is passed over and no neighbour is emptied for it.
  for (HTTPCacheEntry* e = cache_->entries(); e; e = e->next())
    if (n++ % 3 == 0 && e->ref_count() == 0) e->Expire(false);
  // One second past the 600 after which emptied records are removed. The other filled entries have
  // outlived their freshness as well, but their records are not old enough to go.
  Advance(601);
  cache_->CheckCollection(true);
  const std::vector<std::string> urls = Urls(cache_);
  EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end()));
  for (HTTPCacheEntry* e = cache_->entries(); e; e = e->next()) {
    SCOPED_TRACE(e->url());
    HTTPCacheEntry* found = nullptr;
    cache_->Lookup(e->url(), 0, &found);
    // The first of equal URLs in list order.
    HTTPCacheEntry* first = e;
    // With twins in the list a search could land on either one. Walking back over equal URLs finds
    // the one it has to return.
    while (first->previous() && std::string(first->previous()->url()) == e->url())
      first = first->previous();
    EXPECT_EQ(found, first);
  }
  // Asks for removed URLs as well as listed ones, so a search that still reaches a deleted entry
  // fails just like one that misses a remaining entry.
  for (int i = 0; i < 300; ++i) {
    const std::string url = "http://many/" + std::to_string(i);
    const bool listed = std::find(urls.begin(), urls.end(), url) != urls.end();
    HTTPCacheEntry* found = nullptr;
    EXPECT_EQ(cache_->Lookup(url.c_str(), 0, &found) != HTTPCacheObject::kNoEntry, listed) << url;
  }
  // The references are given back before the cache is torn down.
  for (HTTPCacheEntry* e : held) e->ReleaseRef();
}

TEST_F(ManagerTest, EqualValuesLoseTheSmallerEntryFirst) {
  MakeCache(64);
  // Both expired soon: value 0 each; sizes 3 KB and 2 KB in list order.
  HTTPCacheEntry* big = Fill("http://t/a", 100, 3000, 30);
  HTTPCacheEntry* small = Fill("http://t/b", 100, 2000, 30);
  HTTPCacheEntry* keep = Fill("http://t/c", 100, 60000, 3600);
  HTTPCacheEntry* first = cache_->BuildRemovalList(3, 1);
  ASSERT_EQ(first, small);
  EXPECT_EQ(first->next_candidate(), big);
  EXPECT_EQ(big->next_candidate(), keep);
  EXPECT_EQ(keep->next_candidate(), nullptr);
  // Zero for either argument gives no list at all.
  EXPECT_EQ(cache_->BuildRemovalList(0, 100), nullptr);
  EXPECT_EQ(cache_->BuildRemovalList(3, 0), nullptr);
}

TEST_F(ManagerTest, ACaptureInProgressIsNeverTakenByTheCollection) {
  MakeCache(64);
  // Stale and lowest valued, but still being filled.
  HTTPCacheEntry* filling = Fill("http://c/a", 100, 30000, 10);
  filling->SetCaptureInProgress(true);
  // The two hold 30100 + 40100 = 70200 bytes, above the target of 57672 that 88 % of the pool
  // allows. Freeing the first alone would do, so the second goes only because the first is being
  // filled.
  HTTPCacheEntry* other = Fill("http://c/b", 100, 40000, 3600);
  Advance(20);
  cache_->CheckCollection(true);
  EXPECT_TRUE(filling->IsPresent()) << "expired under the request filling it";
  EXPECT_FALSE(other->IsPresent()) << "the pool was over 88 %, the other one went";
  // And it is never removed either, however long it stays empty.
  filling->Expire(false);
  filling->SetCaptureInProgress(true);
  // Well past the 600 seconds for emptied records. The other entry was emptied by the first
  // collection, so its record goes now and the one being filled is all that is left.
  Advance(1000);
  cache_->CheckCollection(true);
  EXPECT_EQ(cache_->EntryCount(), 1);
  EXPECT_EQ(cache_->entries(), filling);
}

TEST_F(ManagerTest, UnforcedCollectionsRunOncePerInterval) {
  MakeCache(64);
  HTTPCacheEntry* a = Fill("http://i/a", 10, 10, 10);
  HTTPCacheEntry* b = Fill("http://i/b", 10, 10, 100);
  // Creating b ran the first collection (a was already listed).
  EXPECT_EQ(cache_->last_collection(), Now());
  Advance(50);
  EXPECT_EQ(cache_->CheckCollection(false), 0u);
  EXPECT_TRUE(a->IsPresent()) << "stale, but the interval has not passed";
  // 50 + 129 makes 179 seconds, one short of the interval of 180.
  Advance(129);
  EXPECT_EQ(cache_->CheckCollection(false), 0u);
  Advance(1);
  // By now both entries are past their freshness of 10 and 100 seconds, and each gives back 10 +
  // 10 bytes.
  EXPECT_EQ(cache_->CheckCollection(false), 40u);
  EXPECT_FALSE(a->IsPresent());
  EXPECT_FALSE(b->IsPresent());
  HTTPCacheObject::SetCollectionInterval(30);
  // The old instance has to be gone before MakeCache, since GlobalInit keeps an existing one and
  // the new interval would not show.
  HTTPCacheObject::ReleaseGlobalInstance();
  HTTPCacheObject::GlobalCleanup();
  MakeCache(64);
  EXPECT_EQ(cache_->collection_interval(), 30);
}

TEST_F(ManagerTest, RecordsGoMoreThanTenMinutesAfterTheyWereEmptied) {
  MakeCache(64);
  HTTPCacheEntry* old = Fill("http://e/old", 10, 10, 3600);
  HTTPCacheEntry* young = Fill("http://e/young", 10, 10, 3600);
  HTTPCacheEntry* held = Fill("http://e/held", 10, 10, 3600);
  old->Expire(false);
  held->Expire(false);
  held->AddRef();
  Advance(1);
  young->Expire(false);
  // The first two records are now 601 seconds old and the young one exactly 600, which is not yet
  // more than ten minutes.
  Advance(600);
  Log();
  cache_->CheckCollection(true);
  EXPECT_EQ(Urls(cache_), (std::vector<std::string>{"http://e/held", "http://e/young"}));
  const std::string log = Log();
  // The held record is as old as the removed one. Only its reference keeps it, and the collection
  // reports that instead of deleting an entry under its reader.
  EXPECT_NE(log.find("HTTPCacheObject::CheckCollection() - cannot remove entry " + std::to_string(held->id()) +
                     ", expired for 601 seconds but ref count = 1 !!!"),
            std::string::npos);
  EXPECT_NE(log.find("HTTPCacheObject::CheckCollection() - 1 expired entries removed completely"), std::string::npos);
  HTTPCacheEntry* found = nullptr;
  EXPECT_EQ(cache_->Lookup("http://e/old", 0, &found), HTTPCacheObject::kNoEntry);
  EXPECT_EQ(cache_->Lookup("http://e/young", 0, &found), HTTPCacheObject::kNoData) << "the record is reused";
  held->ReleaseRef();
}

TEST_F(ManagerTest, ExpireAllWithAPrefixFreesOnlyMatchingUnheldEntries) {
  MakeCache();
  HTTPCacheEntry* a1 = Fill("http://a/1", 10, 10, 600);
  HTTPCacheEntry* a2 = Fill("http://a/2", 10, 10, 600);
  HTTPCacheEntry* a3 = Fill("http://a/3", 10, 10, 600);
  HTTPCacheEntry* a4 = Fill("http://a/4", 10, 10, 600);
  HTTPCacheEntry* b1 = Fill("http://b/1", 10, 10, 600);
  a2->AddRef();
  a3->SetCaptureInProgress(true);
  a4->Expire(false);
  Log();
  // Of the four entries under the prefix only the first is filled, unheld and not being captured.
  EXPECT_EQ(cache_->ExpireAll("http://a/", false), 1);
  EXPECT_FALSE(a1->IsPresent());
  EXPECT_TRUE(a2->IsPresent()) << "held by a reader";
  EXPECT_TRUE(a3->IsPresent()) << "being captured";
  EXPECT_TRUE(b1->IsPresent()) << "another prefix";
  std::string log = Log();
  EXPECT_NE(log.find("HTTPCacheObject::ExpireAll(http://a/,N) - 1/5 entries freed"), std::string::npos);
  EXPECT_NE(log.find("Reasons for skipping entries: in progress:1, not present:1, compare length 9 mismatch:1"),
            std::string::npos);
  a2->ReleaseRef();
  EXPECT_EQ(cache_->ExpireAll(nullptr, true), 2);
  EXPECT_NE(Log().find("HTTPCacheObject::ExpireAll((null),Y) - 2/5 entries freed"), std::string::npos);
  EXPECT_TRUE(a3->IsPresent());
}

}  // namespace
