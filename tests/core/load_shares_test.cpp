// The load slots of one URL servicing shared out by site: a site other
// than level 0's stops at its share, all of them together leave a quarter
// of the slots to level 0's, one share is at most what leaves another
// quarter to the other sites, the player's own loads stop only at the
// cap, closed loads, sockets and the counts of an earlier servicing hold
// no slot, domains of one site (under any user part) share its share, and
// without memory for its counts a servicing only gets stricter.
#include "player/core/net/load_shares.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/script/security_context.h"
#include "tests/runtime/memory_doubles.h"

namespace {

class OpenLoad : public LoadRequest {
 public:
  explicit OpenLoad(SecurityDomain* share) : LoadRequest(nullptr) { load_share = share; }
  bool Open() override { return true; }
};

class Socket : public StreamThread {
 public:
  Socket() : StreamThread(nullptr) {}
  LoadRequest* AsLoadRequest() override { return nullptr; }
  void* AsSocket() override { return this; }
};

class Shares : public ::testing::Test {
 protected:
  void TearDown() override {
    // The list would reap the closed ones: they are the test's.
    for (auto& t : threads_) list_.Remove(t.get());
    EXPECT_TRUE(heap_.live.empty()) << "every servicing gives back its counts";
  }
  StreamThread* Open(SecurityDomain* share, int count = 1) {
    StreamThread* last = nullptr;
    for (int i = 0; i < count; ++i) {
      threads_.push_back(std::make_unique<OpenLoad>(share));
      last = threads_.back().get();
      list_.Add(last);
    }
    return last;
  }

  TrackingAllocator heap_;
  StreamThreadList list_;
  std::vector<std::unique_ptr<StreamThread>> threads_;
  SecurityDomain own_{0}, a_{0}, b_{0}, c_{0}, d_{0};
};

TEST_F(Shares, AnotherDomainStopsAtItsShareWhileTheOwnGoOn) {
  Open(&a_, 3);
  Open(&own_, 2);
  Open(nullptr, 1);
  LoadShares shares(&heap_, &list_, &own_, 10, 3);
  EXPECT_EQ(shares.total(), 6);
  EXPECT_EQ(shares.others(), 3);
  EXPECT_FALSE(shares.HasRoom(&a_));
  EXPECT_TRUE(shares.HasRoom(&b_));
  EXPECT_TRUE(shares.HasRoom(&own_));
  EXPECT_TRUE(shares.HasRoom(nullptr));
  shares.Take(&b_);
  shares.Take(&b_);
  EXPECT_TRUE(shares.HasRoom(&b_));
  shares.Take(&b_);
  EXPECT_FALSE(shares.HasRoom(&b_));
}

TEST_F(Shares, OtherDomainsTogetherLeaveAQuarterToLevelZeros) {
  Open(&a_, 3);
  Open(&b_, 3);
  Open(&c_, 1);
  LoadShares shares(&heap_, &list_, &own_, 10, 3);
  EXPECT_EQ(shares.others(), 7);
  EXPECT_EQ(shares.others_cap(), 8);
  EXPECT_TRUE(shares.HasRoom(&c_));
  shares.Take(&c_);
  // c and d are under their own shares, but the others hold cap less a quarter.
  EXPECT_FALSE(shares.HasRoom(&c_));
  EXPECT_FALSE(shares.HasRoom(&d_));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(shares.HasRoom(&own_)) << i;
    shares.Take(&own_);
  }
  EXPECT_TRUE(shares.Full());
  EXPECT_FALSE(shares.HasRoom(&own_));
  EXPECT_FALSE(shares.HasRoom(nullptr));
}

// However large the setting, one domain of the player's 400 slots holds
// at most 200: the other domains keep 100 between them and level 0's 100.
TEST_F(Shares, ALargeShareLeavesLevelZeroAndTheOtherDomainsTheirQuarters) {
  for (int32_t asked : {399, 400, 100000}) {
    SCOPED_TRACE(asked);
    LoadShares shares(&heap_, &list_, &own_, 400, asked);
    EXPECT_EQ(shares.share(), 200);
    int held[3] = {0, 0, 0};
    SecurityDomain* domains[] = {&a_, &b_, &c_};
    for (int d = 0; d < 3; ++d) {
      while (shares.HasRoom(domains[d]) && held[d] < 400) {
        shares.Take(domains[d]);
        ++held[d];
      }
    }
    EXPECT_EQ(held[0], 200);
    EXPECT_EQ(held[1], 100);
    EXPECT_EQ(held[2], 0);
    int own = 0;
    while (shares.HasRoom(&own_) && own < 400) {
      shares.Take(&own_);
      ++own;
    }
    EXPECT_EQ(own, 100);
    EXPECT_TRUE(shares.Full());
  }
}

TEST_F(Shares, ClosedLoadsSocketsAndEarlierCountsHoldNoSlot) {
  Open(&a_, 2)->closed = 1;
  threads_.push_back(std::make_unique<Socket>());
  list_.Add(threads_.back().get());
  // What an earlier servicing took for a domain that only queued requests
  // name now.
  {
    LoadShares earlier(&heap_, &list_, &own_, 10, 3);
    for (int i = 0; i < 3; ++i) earlier.Take(&b_);
    EXPECT_FALSE(earlier.HasRoom(&b_));
  }
  LoadShares shares(&heap_, &list_, &own_, 10, 3);
  EXPECT_EQ(shares.total(), 1);
  EXPECT_EQ(shares.held(&a_), 1);
  EXPECT_EQ(shares.held(&b_), 0);
  EXPECT_TRUE(shares.HasRoom(&a_));
  EXPECT_TRUE(shares.HasRoom(&b_));
}

TEST_F(Shares, AShareIsHeldBetweenOneAndWhatLeavesTheOtherDomainsAQuarter) {
  struct Case {
    int32_t asked;
    int32_t held;
  };
  // Of 10 slots level 0's keeps 2 and the other domains 2 more.
  for (const Case& c : {Case{0, 1}, Case{-5, 1}, Case{4, 4}, Case{6, 6}, Case{7, 6}, Case{10, 6}, Case{1000, 6}}) {
    SCOPED_TRACE(c.asked);
    LoadShares shares(&heap_, &list_, &own_, 10, c.asked);
    EXPECT_EQ(shares.share(), c.held);
  }
}

// Domains are made per URL form (a user part gives one of its own); their
// loads count for one site, and one of level 0's site is the player's own.
TEST_F(Shares, DomainsOfOneSiteShareItsShareAndLevelZerosSiteIsOwn) {
  char own_site[] = "http://device.example";
  char other_site[] = "http://localhost";
  own_.site = own_site;
  // a and b: "http://u0@localhost/" and "http://u1@localhost/"; c: another
  // domain of level 0's site.
  a_.site = other_site;
  b_.site = other_site;
  c_.site = own_site;
  Open(&a_, 2);
  LoadShares shares(&heap_, &list_, &own_, 10, 3);
  EXPECT_EQ(shares.held(&b_), 2);
  EXPECT_TRUE(shares.HasRoom(&b_));
  shares.Take(&b_);
  EXPECT_FALSE(shares.HasRoom(&a_));
  EXPECT_FALSE(shares.HasRoom(&b_));
  EXPECT_EQ(shares.others(), 3);
  // Level 0's site under another domain takes no other site's slot.
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(shares.HasRoom(&c_)) << i;
    shares.Take(&c_);
  }
  EXPECT_TRUE(shares.Full());
  EXPECT_EQ(shares.others(), 3);
  for (SecurityDomain* d : {&own_, &a_, &b_, &c_}) d->site = nullptr;
}

TEST_F(Shares, WithoutMemoryForItsCountsAServicingOnlyGetsStricter) {
  Open(&a_, 2);
  heap_.refuse = [](size_t) { return true; };
  LoadShares shares(&heap_, &list_, &own_, 10, 3);
  EXPECT_EQ(shares.total(), 2);
  EXPECT_EQ(shares.others(), 2);
  // Loads counted without an entry count for every other site.
  EXPECT_TRUE(shares.HasRoom(&b_));
  shares.Take(&b_);
  EXPECT_FALSE(shares.HasRoom(&c_));
  EXPECT_TRUE(shares.HasRoom(&own_));
  heap_.refuse = nullptr;
}

}  // namespace
