// What the transfers hold, against the local server, with either transport
// (libcurl, the plain sockets): unread answers fill the process's budget
// and then wait, held back, with no more than the budget and one piece a
// transfer in all and their sockets out of the loop's poll; readers taking
// bytes resume them, and every body arrives whole and in order. A transfer
// held back is not failed for the stall time; a reader that takes the
// answer only whole is never held back, within its own bound.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dorvik/net/http_socket_object.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/net/http_fixture.h"

namespace {

struct BudgetTransport {
  const char* name;
  uint32_t options;  // HTTPObject option bits: 1 chooses libcurl
};

void PrintTo(const BudgetTransport& t, std::ostream* out) { *out << t.name; }

class HttpBudgetTest : public HttpTest, public ::testing::WithParamInterface<BudgetTransport> {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    HTTPObject::SetGlobalOptions(GetParam().options);
    HTTPSocketObject::ClearNameCache();
  }
  void TearDown() override {
    for (HTTPObject* o : made_) HTTPObject::DestroyHTTPObject(o);
    made_.clear();
    TransferBudget::SetLimit(TransferBudget::kDefaultBytes);
    HTTPObject::SetStallTimeout(HTTPObject::kDefaultStallTimeout);
    HTTPSocketObject::ClearNameCache();
    HttpTest::TearDown();
  }

  void SetBudget(uint32_t bytes) {
    TransferBudget::SetLimit(bytes);
    TransferBudget::ResetPeak();
  }

  // A generated body of `size` bytes at path, with or without its length.
  void Serve(const std::string& path, size_t size, bool with_length) {
    httptest::Response r;
    r.Add("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n" +
          (with_length ? "Content-Length: " + std::to_string(size) + "\r\n" : std::string()) + "\r\n");
    r.generated_body = size;
    server_.SetResponse(path, r);
  }

  HTTPObject* Start(const std::string& path) {
    HTTPObject* o = Get(path);
    if (o) made_.push_back(o);
    return o;
  }

  // Pumps for ms without reading.
  void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      HTTPObject::GlobalPump();
      usleep(500);
    }
  }

  // The descriptors the loop's poll would wait on for the transfers.
  static int WaitDescriptors() {
    pollfd set[64];
    return HTTPCurlObject::AddWaitDescriptors(set, 64) + HTTPSocketObject::AddWaitDescriptors(set, 64);
  }

  std::vector<HTTPObject*> made_;
};

// Four transfers of 2 MB each that nobody reads fill a budget of 512 KB and
// wait there, out of the poll, without waking it. Read in turns of 4 KB (as
// the engine takes a load), each arrives whole, and the total never passed
// the budget by more than one piece a transfer.
TEST_P(HttpBudgetTest, UnreadTransfersWaitAtTheBudgetAndArriveWholeAsTheyAreRead) {
  constexpr int kTransfers = 4;
  constexpr size_t kBody = 2u << 20;
  constexpr uint32_t kBudget = 512u << 10;
  SetBudget(kBudget);
  for (int i = 0; i < kTransfers; ++i) Serve("/big" + std::to_string(i), kBody, i % 2 == 0);
  std::vector<HTTPObject*> transfers;
  for (int i = 0; i < kTransfers; ++i) {
    transfers.push_back(Start("/big" + std::to_string(i)));
    ASSERT_NE(transfers.back(), nullptr);
  }
  // Each takes what the budget leaves it, then waits.
  ASSERT_TRUE(PumpUntil([&] {
    for (HTTPObject* o : transfers)
      if (!o->heldBack()) return false;
    return true;
  }));
  const uint32_t held = TransferBudget::Held();
  EXPECT_LE(held, kBudget + kTransfers * TransferBudget::kPiece);
  if (GetParam().options & HTTPObject::kOptUseLibcurl) EXPECT_EQ(HTTPCurlObject::HeldTransfers(), kTransfers);
  // Waiting as the loop waits (one poll over the transfers' descriptors up
  // to the network's next due time), a second passes with few wakes: the
  // held transfers are out of the poll, and nothing more comes in.
  EXPECT_EQ(WaitDescriptors(), 0);
  int wakes = 0;
  const auto second = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (auto now = std::chrono::steady_clock::now(); now < second; now = std::chrono::steady_clock::now()) {
    int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(second - now).count()) + 1;
    for (const int32_t due : {HTTPCurlObject::MillisToDue(SI_GetRawTime()),
                              HTTPSocketObject::StallMillisToDue(SI_GetRawTime())})
      if (due >= 0 && due < timeout) timeout = due;
    pollfd set[64];
    int n = HTTPCurlObject::AddWaitDescriptors(set, 64);
    n += HTTPSocketObject::AddWaitDescriptors(set + n, 64 - n);
    poll(set, static_cast<nfds_t>(n), timeout);
    HTTPObject::GlobalPump();
    ++wakes;
  }
  // libcurl's own timers wake it a few times a second for each held
  // transfer (a dozen on a slow, busy machine, when they come apart: 14 on
  // two loaded cores under the sanitizers); a loop that spins on a
  // descriptor left ready or a time kept at now wakes thousands of times.
  EXPECT_LE(wakes, 30);
  std::printf("%s: %d wakes in the second all %d transfers were held back\n", GetParam().name, wakes, kTransfers);
  EXPECT_EQ(TransferBudget::Held(), held);
  for (HTTPObject* o : transfers) EXPECT_TRUE(o->heldBack());

  std::vector<std::string> bodies(kTransfers);
  std::vector<char> piece(4096);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool all = false; !all && std::chrono::steady_clock::now() < end;) {
    HTTPObject::GlobalPump();
    all = true;
    for (int i = 0; i < kTransfers; ++i) {
      HTTPObject* o = transfers[i];
      if (o->BytesAvailable() > 0) bodies[i].append(piece.data(), o->ReadData(piece.data(), 4096));
      if (!o->Done() || o->BytesAvailable() > 0) all = false;
    }
  }
  for (int i = 0; i < kTransfers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bodies[i].size(), kBody);
    EXPECT_TRUE(bodies[i] == httptest::GeneratedBytes(0, kBody));
    EXPECT_FALSE(transfers[i]->heldBack());
  }
  EXPECT_LE(TransferBudget::Peak(), kBudget + kTransfers * TransferBudget::kPiece);
  EXPECT_EQ(TransferBudget::Held(), 0u) << "read to their ends, the buffers went";
  EXPECT_EQ(HTTPCurlObject::HeldTransfers(), 0);
}

// With a stall time of one second, a transfer held back for two seconds
// (its reader took nothing) is not failed: the wait was its reader's. Read
// then, it arrives whole.
TEST_P(HttpBudgetTest, ATransferHeldBackIsNotFailedForTheStallTime) {
  constexpr size_t kBody = 1u << 20;
  SetBudget(128u << 10);
  HTTPObject::SetStallTimeout(1);
  Serve("/held", kBody, false);
  HTTPObject* o = Start("/held");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return o->heldBack(); }));
  PumpFor(2000);
  EXPECT_TRUE(o->heldBack());
  EXPECT_FALSE(o->Done());
  const std::string body = Fetch(o, 4096, 30000);
  EXPECT_EQ(body.size(), kBody);
  EXPECT_TRUE(body == httptest::GeneratedBytes(0, kBody));
  EXPECT_LT(o->statusCode(), 400);
  EXPECT_NE(o->statusCode(), 0);
  const std::string log = Log();
  EXPECT_EQ(log.find("received nothing for"), std::string::npos) << log;
  EXPECT_EQ(log.find("transfer failed"), std::string::npos) << log;
}

// A reader that takes the answer only once it is whole (the movie the
// player starts with) is never held back: 1 MB arrives with a budget of
// 64 KB and nothing read. Past its own bound the transfer fails.
TEST_P(HttpBudgetTest, AWholeAnswersReaderIsNeverHeldBackAndBoundOnItsOwn) {
  constexpr size_t kBody = 1u << 20;
  SetBudget(64u << 10);
  Serve("/whole", kBody, true);
  Serve("/too_big", kBody, false);
  HTTPObject* whole = Start("/whole");
  ASSERT_NE(whole, nullptr);
  whole->ReadWhenWhole(4u << 20);
  HTTPObject* too_big = Start("/too_big");
  ASSERT_NE(too_big, nullptr);
  too_big->ReadWhenWhole(kBody / 2);
  ASSERT_TRUE(PumpUntil([&] { return whole->Done() && too_big->Done(); }, 20000));
  EXPECT_EQ(whole->BytesAvailable(), kBody);
  EXPECT_FALSE(whole->heldBack());
  EXPECT_LT(too_big->BytesAvailable(), kBody / 2 + 1);
  EXPECT_NE(Log().find("more than its reader keeps: it fails"), std::string::npos);
  const std::string body = Fetch(whole, 65536);
  EXPECT_TRUE(body == httptest::GeneratedBytes(0, kBody));
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpBudgetTest,
                         ::testing::Values(BudgetTransport{"libcurl", 1}, BudgetTransport{"socket", 0}),
                         [](const ::testing::TestParamInfo<BudgetTransport>& info) { return info.param.name; });

}  // namespace
