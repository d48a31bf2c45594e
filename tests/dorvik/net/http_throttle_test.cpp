// Large transfers with option bit 3: slowed once more than 5 MB are stored
// unread, and the speed raised again (to 200000 bytes per second, for the
// rest of the transfer) once fewer than 2 MB are stored. Without bit 3
// nothing is ever slowed. Either way the buffer goes once its reader took
// all of it: bytes read are no longer held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/net/http_fixture.h"

namespace {

constexpr size_t kBody = HTTPCurlObject::kThrottleThreshold + 400000;
constexpr int kTransferSeconds = 120;

class HttpThrottleTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    // libcurl holds a speed limit over windows of up to 3 s: a limit set
    // right after a fast burst keeps the transfer waiting until the burst's
    // bytes fit the new speed, which may be about 28 s after the raise
    // (5.6 MB at 200,000 bytes/s). The fixture's 20 s whole-transfer limit
    // cut such a transfer short on a loaded machine; these transfers get one
    // that only a stuck transfer reaches.
    HTTPCurlObject::SetTransferOptions(kTransferSeconds, 10, 1);
    httptest::Response r;
    r.Add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
    r.generated_body = kBody;
    server_.SetResponse("/big", r);
  }

  // Reads everything there is in 64 KB pieces, checking the bytes.
  void ReadAvailable(HTTPObject* o, size_t* read) {
    std::vector<char> buffer(65536);
    while (o->BytesAvailable() > 0) {
      const uint32_t n = o->ReadData(buffer.data(), static_cast<uint32_t>(buffer.size()));
      ASSERT_GT(n, 0u);
      ASSERT_EQ(std::string(buffer.data(), n), httptest::GeneratedBytes(*read, n));
      *read += n;
    }
  }
};

TEST_F(HttpThrottleTest, WithBitThreeAnUnreadTransferIsSlowedAndReleasedAsItIsRead) {
  HTTPObject::SetGlobalOptions(9);
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/big"));
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return o->throttleRestoreSpeed() != 0; }));
  EXPECT_GT(o->stored(), HTTPCurlObject::kThrottleThreshold);
  EXPECT_EQ(o->throttleRestoreSpeed(), HTTPCurlObject::kRestoreSpeed);
  std::string log = Log();
  EXPECT_EQ(Count(log, "throttling down"), 1) << log;

  size_t read = 0;
  ReadAvailable(o, &read);
  // Everything stored was read: the buffer went.
  EXPECT_EQ(o->stored(), 0u);
  EXPECT_EQ(o->readOffset(), 0u);
  char byte;
  o->ReadData(&byte, 0);
  EXPECT_EQ(o->throttleRestoreSpeed(), 0u);
  log = Log();
  EXPECT_NE(log.find("throttling back up to 200000"), std::string::npos) << log;

  ASSERT_TRUE(PumpUntil(
      [&] {
        ReadAvailable(o, &read);
        return o->Done() && o->BytesAvailable() == 0;
      },
      kTransferSeconds * 1000));
  EXPECT_EQ(read, kBody);
  EXPECT_EQ(Count(Log(), "throttling down"), 0) << "the limit stays raised";
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpThrottleTest, WithoutBitThreeNothingIsSlowedAndWhatWasReadIsReleased) {
  HTTPObject::SetGlobalOptions(1);
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/big"));
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return o->Done(); }, 30000));
  EXPECT_EQ(o->stored(), kBody);
  EXPECT_EQ(o->throttleRestoreSpeed(), 0u);
  size_t read = 0;
  ReadAvailable(o, &read);
  EXPECT_EQ(read, kBody);
  EXPECT_EQ(o->stored(), 0u) << "read, nothing is kept";
  EXPECT_EQ(o->budgeted(), 0u);
  EXPECT_EQ(Log().find("throttling"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace
