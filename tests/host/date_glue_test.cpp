// Times between the engine's numbers and the host's 64-bit counts, and the
// host's time functions as the player asks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/host/date_glue.h"
#include "tests/host/host_fixture.h"

namespace {

// Bit 47 is the sign of the 48-bit count. It is taken as a minus sign only when the sixteen bits
// above it are all ones; with other bits above it the count becomes plus infinity. So
// 0xFFFF800000000005 is -(2^47) + 5, while 0xFFFE800000000000 and plain 2^47 are infinite.
TEST(TimeFromHost, TheLowFortyEightBitsOrPlusInfinity) {
  struct Case {
    const char* name;
    int64_t count;
    int infinite;
    int64_t value;
  };
  const Case cases[] = {
      {"zero", 0, 0, 0},
      {"a date", 1234567890123, 0, 1234567890123},
      {"minus one", -1, 0, -1},
      {"2^47", int64_t{1} << 47, 1, 0},
      {"bit 47 above 2^48", (int64_t{1} << 48) | (int64_t{1} << 47), 1, 0},
      {"bit 47, upper word 0xFFFE8000", static_cast<int64_t>(0xFFFE800000000000ull), 1, 0},
      {"bit 47, upper word 0xFFFF8000", static_cast<int64_t>(0xFFFF800000000005ull), 0,
       -(int64_t{1} << 47) + 5},
      {"2^47 - 1", (int64_t{1} << 47) - 1, 0, (int64_t{1} << 47) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedNumber n = TimeFromHost(c.count);
    EXPECT_FALSE(n.IsNaN());
    EXPECT_EQ(c.infinite, n.IsInfinite());
    // The value column means nothing for an infinite case, so it is compared for finite ones
    // alone.
    if (!c.infinite) {
      EXPECT_EQ(c.value, HostTimeFromNumber(n));
    }
  }
}

TEST(TimeFromHost, NumbersGoToTheHostWithoutTheirFraction) {
  FixedNumber n(5);
  EXPECT_EQ(5, HostTimeFromNumber(n));
  n = FixedNumber(2, 0xC0000000u);  // 2.75
  EXPECT_EQ(2, HostTimeFromNumber(n));
  // The fraction is added to the integer part, also below zero: -3 + 0.5 = -2.5. Dropping it
  // therefore rounds down to -3, not towards zero to -2.
  n = FixedNumber(-3, 0x80000000u);  // -2.5
  EXPECT_EQ(-3, HostTimeFromNumber(n)) << "the integer part of the pattern";
  EXPECT_EQ(-1234567890123, HostTimeFromNumber(FixedNumber(int64_t{-1234567890123})));
}

// A host whose clock and zone the test sets.
struct TimeHost {
  // The slots are plain function pointers without a place for state, so the static functions find
  // their host here. It has to be set before the player calls them.
  static TimeHost* current;
  int64_t now = 1000000;
  int64_t offset = 3600000;
  int32_t answer = 1;
  int64_t forced = 0;  // answered instead of the conversion when set
  std::vector<std::string> calls;
  std::vector<uint32_t> styles;

  static int32_t GetCurrentTime(ZQ_Object*, int64_t* now) {
    current->calls.push_back("now");
    *now = current->now;
    return current->answer;
  }
  static int32_t ToLocal(ZQ_Object*, const int64_t* utc, int64_t* local) {
    current->calls.push_back("local " + std::to_string(*utc));
    *local = current->forced ? current->forced : *utc + current->offset;
    return current->answer;
  }
  static int32_t ToUTC(ZQ_Object*, const int64_t* local, int64_t* utc) {
    current->calls.push_back("utc " + std::to_string(*local));
    *utc = *local - current->offset;
    return current->answer;
  }
  // This answers 1 and FormatTime answers 0, so the boolean a test gets back also shows which of
  // the two was asked.
  static int16_t FormatDate(ZQ_Object*, const int64_t* time, uint32_t style, HostTextSetter*) {
    current->calls.push_back("date " + std::to_string(*time));
    current->styles.push_back(style);
    return 1;
  }
  static int16_t FormatTime(ZQ_Object*, const int64_t* time, uint32_t style, HostTextSetter*) {
    current->calls.push_back("time " + std::to_string(*time));
    current->styles.push_back(style);
    return 0;
  }
};
TimeHost* TimeHost::current = nullptr;

class DateGlue : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    TimeHost::current = &time;
    // The slots are replaced before Create, so the player meets these functions from its first
    // call on.
    SI_Function* system = host.Table(kSiSystem);
    system[0] = SiSlot(&TimeHost::ToLocal);
    system[1] = SiSlot(&TimeHost::ToUTC);
    system[3] = SiSlot(&TimeHost::FormatDate);
    system[4] = SiSlot(&TimeHost::FormatTime);
    system[14] = SiSlot(&TimeHost::GetCurrentTime);
    ASSERT_NE(nullptr, Create());
  }
  TimeHost time;
};

TEST_F(DateGlue, NaNAndInfinitiesNeverReachTheHost) {
  FixedNumber nan;
  nan.SetNaN();
  EXPECT_TRUE(player()->UTCToLocalTime(nan).IsNaN());
  EXPECT_TRUE(player()->LocalToUTCTime(nan).IsNaN());
  for (int negative : {0, 1}) {
    FixedNumber infinity;
    infinity.SetInfinity(negative);
    EXPECT_TRUE(player()->UTCToLocalTime(infinity).IsZero());
    EXPECT_TRUE(player()->LocalToUTCTime(infinity).IsZero());
  }
  // An empty call list shows that the answers above were made without asking the host.
  EXPECT_TRUE(time.calls.empty());
}

TEST_F(DateGlue, ConversionsGoThroughTheHostAndFailToTheEpoch) {
  // 123 + 3600000 = 3600123 on the way to local time, and 123 - 3600000 = -3599877 on the way
  // back.
  EXPECT_EQ(3600123, player()->UTCToLocalTime(FixedNumber(int64_t{123})).ToInt());
  EXPECT_EQ(-3599877, player()->LocalToUTCTime(FixedNumber(int64_t{123})).ToInt());
  EXPECT_EQ((std::vector<std::string>{"local 123", "utc 123"}), time.calls);
  // Beyond a finite number, or a host that does not answer 1: 0.
  time.forced = int64_t{1} << 47;
  // The host answers 1 here, but 2^47 does not fit a finite number, so the result is still 0.
  EXPECT_TRUE(player()->UTCToLocalTime(FixedNumber(int64_t{5})).IsZero());
  time.forced = 0;
  time.answer = 0;
  EXPECT_TRUE(player()->UTCToLocalTime(FixedNumber(int64_t{5})).IsZero());
}

TEST_F(DateGlue, TheCurrentTimeAndItsLocalForm) {
  EXPECT_EQ(1000000, player()->GetCurrentTime().ToInt());
  // The local form adds the zone to the host's clock: 1000000 + 3600000 = 4600000.
  EXPECT_EQ(4600000, player()->GetCurrentLocalTime().ToInt());
  // Success is exactly 1; another non-zero answer such as 2 counts as a failure too.
  time.answer = 2;
  EXPECT_TRUE(player()->GetCurrentTime().IsZero());
  EXPECT_TRUE(player()->GetCurrentLocalTime().IsZero());
}

TEST_F(DateGlue, FormattingHandsTheCountAndStyleToTheHost) {
  // The last argument picks the host function: true asks for a date, false for a time.
  EXPECT_TRUE(player()->FormatDateTime(FixedNumber(int64_t{86400000}), 1024, nullptr, true));
  EXPECT_FALSE(player()->FormatDateTime(FixedNumber(int64_t{60000}), 0, nullptr, false));
  EXPECT_EQ((std::vector<std::string>{"date 86400000", "time 60000"}), time.calls);
  EXPECT_EQ((std::vector<uint32_t>{1024, 0}), time.styles);
}

}  // namespace
