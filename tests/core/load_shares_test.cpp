// The load slots of one URL servicing shared out by domain: a domain other
// than level 0's stops at its share, all of them together leave a quarter
// of the slots to level 0's, one share is at most what leaves another
// quarter to the other domains, the player's own loads stop only at the
// cap, and closed loads, sockets and the counts of an earlier servicing
// hold no slot.
#include "player/core/net/load_shares.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/script/security_context.h"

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

  StreamThreadList list_;
  std::vector<std::unique_ptr<StreamThread>> threads_;
  SecurityDomain own_{0}, a_{0}, b_{0}, c_{0}, d_{0};
};

TEST_F(Shares, AnotherDomainStopsAtItsShareWhileTheOwnGoOn) {
  Open(&a_, 3);
  Open(&own_, 2);
  Open(nullptr, 1);
  LoadShares shares(&list_, nullptr, &own_, 10, 3);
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
  LoadShares shares(&list_, nullptr, &own_, 10, 3);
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
    LoadShares shares(&list_, nullptr, &own_, 400, asked);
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
    for (SecurityDomain* d : domains) d->loads_counted = 0;
  }
}

TEST_F(Shares, ClosedLoadsSocketsAndEarlierCountsHoldNoSlot) {
  Open(&a_, 2)->closed = 1;
  threads_.push_back(std::make_unique<Socket>());
  list_.Add(threads_.back().get());
  // What an earlier servicing left in the count of a domain that only
  // queued requests name now.
  b_.loads_counted = 50;
  URLRequest queued;
  queued.load_share = &b_;
  LoadShares shares(&list_, &queued, &own_, 10, 3);
  EXPECT_EQ(shares.total(), 1);
  EXPECT_EQ(a_.loads_counted, 1);
  EXPECT_EQ(b_.loads_counted, 0);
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
    LoadShares shares(&list_, nullptr, &own_, 10, c.asked);
    EXPECT_EQ(shares.share(), c.held);
  }
}

}  // namespace
