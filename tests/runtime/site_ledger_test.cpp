// The per-site ledger every share of the player keeps: another site stops
// at its share, the other sites together leave the device's own movie its
// room, a site once charged as own stays own through a fresh count, what
// is refused takes nothing, and without memory for an entry the ledger
// only gets stricter.
#include "player/runtime/site_ledger.h"

#include <gtest/gtest.h>

#include "tests/runtime/memory_doubles.h"

namespace {

using Ledger = SiteLedger<Allocator>;

TEST(SiteBounds, TheOwnRoomIsAShareAndAtMostHalf) {
  EXPECT_EQ(SiteBounds::OwnRoom(100, 1024), 100u);
  EXPECT_EQ(SiteBounds::OwnRoom(100, 64), 32u);
  EXPECT_EQ(SiteBounds::OwnRoom(16, 32), 16u);
  const SiteBounds b = SiteBounds::Shared(16, 32);
  EXPECT_EQ(b.share, 16u);
  EXPECT_EQ(b.own_share, 16u);
  EXPECT_EQ(b.others, 16u);
  EXPECT_EQ(b.total, 32u);
}

TEST(SiteLedgerTest, OtherSitesLeaveTheDevicesMovieItsRoom) {
  TrackingAllocator heap;
  {
    Ledger ledger(&heap, SiteBounds::Shared(16, 32));
    // Two other sites: the first takes its share, the second finds the
    // others' part full.
    EXPECT_EQ(ledger.Charge("http://localhost", false, 16), SiteVerdict::kRoom);
    EXPECT_EQ(ledger.Charge("http://localhost", false, 1), SiteVerdict::kSiteFull);
    EXPECT_EQ(ledger.Charge("http://127.0.0.1", false, 1), SiteVerdict::kOthersFull);
    EXPECT_EQ(ledger.SiteUsed("http://127.0.0.1"), 0u) << "a refusal takes nothing";
    // The device's own movie still has its share.
    EXPECT_EQ(ledger.Charge("file://", true, 16), SiteVerdict::kRoom);
    EXPECT_EQ(ledger.Charge("file://", true, 1), SiteVerdict::kSiteFull);
    EXPECT_EQ(ledger.own(), 16u);
    EXPECT_EQ(ledger.others(), 16u);
    EXPECT_EQ(ledger.all(), 32u);
    // Giving back makes room again; never more than was held.
    ledger.Refund("http://localhost", 100);
    EXPECT_EQ(ledger.SiteUsed("http://localhost"), 0u);
    EXPECT_EQ(ledger.all(), 16u);
    EXPECT_EQ(ledger.Charge("http://127.0.0.1", false, 16), SiteVerdict::kRoom);
  }
  EXPECT_TRUE(heap.live.empty());
}

TEST(SiteLedgerTest, TheTotalHoldsWhenAShareIsLargerThanHalf) {
  TrackingAllocator heap;
  Ledger ledger(&heap, SiteBounds{30, 30, 10, 32});
  EXPECT_EQ(ledger.Charge("a", false, 10), SiteVerdict::kRoom);
  EXPECT_EQ(ledger.Charge("own", true, 22), SiteVerdict::kRoom);
  EXPECT_EQ(ledger.Charge("own", true, 1), SiteVerdict::kAllFull);
  EXPECT_EQ(ledger.Judge("b", false, 1), SiteVerdict::kOthersFull);
}

TEST(SiteLedgerTest, AFreshCountKeepsTheOwnSitesAndDropsEmptyOnes) {
  TrackingAllocator heap;
  Ledger ledger(&heap, SiteBounds::Shared(10, 20));
  ASSERT_TRUE(ledger.SetOwn("file://"));
  ledger.Add("file://", false, 4);
  ledger.Add("http://a", false, 3);
  ledger.Add("http://b", false, 0);
  EXPECT_EQ(ledger.own(), 4u);
  EXPECT_EQ(ledger.others(), 3u);
  const size_t entries = heap.live.size();
  ledger.ClearCounts();
  EXPECT_EQ(heap.live.size(), entries - 1) << "the empty site goes";
  EXPECT_EQ(ledger.all(), 0u);
  // Counted again without being told: the own site is still own.
  ledger.Add("file://", false, 9);
  EXPECT_TRUE(ledger.IsOwn("file://"));
  EXPECT_EQ(ledger.own(), 9u);
  EXPECT_EQ(ledger.others(), 0u);
  // Marking a site own takes what it holds out of the others' part.
  ledger.Add("http://a", false, 5);
  EXPECT_EQ(ledger.others(), 5u);
  ASSERT_TRUE(ledger.SetOwn("http://a"));
  EXPECT_EQ(ledger.others(), 0u);
  ledger.Clear();
  EXPECT_TRUE(heap.live.empty());
}

TEST(SiteLedgerTest, WithoutMemoryForAnEntryEverySiteIsChargedWithIt) {
  TrackingAllocator heap;
  Ledger ledger(&heap, SiteBounds::Shared(10, 40));
  heap.refuse = [](size_t) { return true; };
  ledger.Add("http://a", false, 8);
  EXPECT_EQ(ledger.all(), 8u);
  EXPECT_EQ(ledger.others(), 8u);
  heap.refuse = nullptr;
  EXPECT_EQ(ledger.Judge("http://b", false, 3), SiteVerdict::kSiteFull);
  EXPECT_EQ(ledger.Judge("http://b", false, 2), SiteVerdict::kRoom);
  ledger.Refund("http://a", 8);
  EXPECT_EQ(ledger.all(), 0u);
  EXPECT_EQ(ledger.Judge("http://b", false, 10), SiteVerdict::kRoom);
}

TEST(SiteLedgerTest, AmountsNearTheLimitsNeverWrap) {
  TrackingAllocator heap;
  Ledger ledger(&heap, SiteBounds{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX});
  EXPECT_EQ(ledger.Charge("a", false, UINT64_MAX - 1), SiteVerdict::kRoom);
  EXPECT_EQ(ledger.Charge("a", false, 2), SiteVerdict::kSiteFull);
  EXPECT_EQ(ledger.SiteUsed("a"), UINT64_MAX - 1);
}

}  // namespace
