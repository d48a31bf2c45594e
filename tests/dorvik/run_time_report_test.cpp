// The run-time report and the uptime text, and the signal-safe text they
// share with the handlers that end the process at once.
#include "dorvik/process/run_time_report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "dorvik/process/signal_safe_text.h"
#include "tests/dorvik/log_capture.h"

namespace {

// Once a nonzero unit has been written, the smaller ones follow even when zero, so 3600 gives "1h
// 0m 0s" while 59 gives just "59s". For 93784: 86400 + 2 * 3600 + 3 * 60 + 4, hence "1d 2h 3m 4s".
// The last case is the largest 32-bit value.
TEST(FormatUptime, WritesEachUnitOnceALargerOneWas) {
  struct Case {
    unsigned long seconds;
    const char* text;
  };
  const Case cases[] = {
      {93784, "1d 2h 3m 4s (93784)"},   {59, "59s (59)"},
      {604800, "1w 0d 0h 0m 0s (604800)"}, {3600, "1h 0m 0s (3600)"},
      {0, "0s (0)"},                     {61, "1m 1s (61)"},
      {1209600 + 3661, "2w 0d 1h 1m 1s (1213261)"},
      {4294967295UL, "7101w 3d 6h 28m 15s (4294967295)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_STREQ(FormatUptime(c.seconds), c.text);
    // Eight bytes leave seven characters and the NUL. "59s (59)" has eight, so it loses its
    // closing bracket, while "0s (0)" fits whole. The returned length counts what was written, not
    // what the full text would need.
    char small[8];
    EXPECT_EQ(FormatUptimeInto(small, sizeof small, c.seconds), std::string(c.text).substr(0, 7).size());
    EXPECT_EQ(std::string(small), std::string(c.text).substr(0, 7)) << "cut, never overrun";
  }
}

TEST(SignalName, NamesTheReportedSignals) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {{1, "SIGHUP"},   {2, "SIGINT"},   {4, "SIGILL"},   {6, "SIGABRT"}, {7, "SIGBUS"},
                        {9, "SIGKILL"},  {10, "SIGUSR1"}, {11, "SIGSEGV"}, {12, "SIGUSR2"}, {13, "SIGPIPE"},
                        {14, "SIGALRM"}, {15, "SIGTERM"}, {17, "SIGCHLD"}, {8, "??"},       {30, "??"},
                        {0, "??"},       {-1, "??"},      {64, "??"}};
  for (const Case& c : cases) EXPECT_STREQ(SignalName(c.number), c.name) << c.number;
}

TEST(SignalSafeText, DateTimeAgreesWithTheCLibrary) {
  // -86401 is 1969-12-30 23:59:59: before 1970 the day must be rounded down, as division that
  // truncates toward zero would land on the wrong day.
  const time_t instants[] = {0, 1, 86399, 951782400 /* 2000-02-29 */, 1700000000, 4102444799 /* 2099-12-31 */,
                             -86401};
  const long offsets[] = {0, 3600, -18000, 19800};
  for (time_t t : instants) {
    for (long offset : offsets) {
      // Adding the offset first lets gmtime_r give the expected local fields without depending on
      // the machine's time zone.
      const time_t shifted = t + offset;
      struct tm tm;
      ASSERT_NE(gmtime_r(&shifted, &tm), nullptr);
      char want[64];
      strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &tm);
      char buffer[64];
      SignalSafeText text(buffer, sizeof buffer);
      text.DateTime(t, offset);
      EXPECT_STREQ(text.text(), want) << t << " " << offset;
    }
  }
}

TEST(SignalSafeText, NumbersAndCutting) {
  char buffer[64];
  SignalSafeText text(buffer, sizeof buffer);
  // The smallest 64-bit value has no positive counterpart, so negating it as a signed number would
  // overflow. It is spelled as a subtraction because 9223372036854775808 does not fit a long long
  // literal.
  text.Decimal(-9223372036854775807LL - 1).Add(' ').Hex(0xAB, 8).Add(' ').Unsigned(7, 3);
  EXPECT_STREQ(text.text(), "-9223372036854775808 000000ab 007");
  char tiny[4];
  SignalSafeText cut(tiny, sizeof tiny);
  // "abc" and the NUL fill the four bytes; the number added afterwards must leave text and length
  // unchanged.
  cut.Add("abcdef").Decimal(12);
  EXPECT_STREQ(cut.text(), "abc");
  EXPECT_EQ(cut.length(), 3u);
}

class RunTimeReportTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
  }
  // The start time outlives a test, and the test without a start needs it unset.
  void TearDown() override {
    ResetRunTimesForTest();
    LogCapture::TearDown();
  }
};

std::string LocalTime(time_t t) {
  char text[128];
  DorvikDebug::FormatTime(t, text, "%Y-%m-%d %H:%M:%S");
  return text;
}

TEST_F(RunTimeReportTest, LogsStartEndAndElapsed) {
  const time_t start = time(nullptr) - 93784;
  SetRunStartTime(start);
  RunTimeReport();
  // Read back from the report, since the clock may tick between the calls.
  const time_t end = RunEndTime();
  ASSERT_GE(end, start + 93784);
  EXPECT_EQ(Log(), "Start time: " + LocalTime(start) + "\nEnd time  : " + LocalTime(end) +
                       "\nElapsed   : " + FormatUptime(static_cast<unsigned long>(end - start)) + "\n");
  EXPECT_GE(Uptime(), 93784);
}

TEST_F(RunTimeReportTest, NoElapsedLineWithinTheFirstSecondNothingWithoutAStart) {
  RunTimeReport();
  EXPECT_EQ(Log(), "") << "no start time";
  EXPECT_GT(RunEndTime(), 0);
  // The end now precedes the start; the negative difference, taken as unsigned, would show as an
  // enormous uptime.
  SetRunStartTime(time(nullptr) + 5);  // a clock set back since the start
  RunTimeReport();
  EXPECT_EQ(Log().find("Elapsed"), std::string::npos);
}

TEST_F(RunTimeReportTest, TheSafeReportWritesTheSameLines) {
  const time_t start = time(nullptr) - 3725;
  SetRunStartTime(start);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  WriteRunTimeReportSafely(fileno(f));
  const time_t end = RunEndTime();
  // The report's writes through the descriptor moved the file offset that the stream shares, so
  // reading must start over from the beginning.
  rewind(f);
  char buf[512];
  const size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n), "Start time: " + LocalTime(start) + "\nEnd time  : " + LocalTime(end) +
                                     "\nElapsed   : " + FormatUptime(static_cast<unsigned long>(end - start)) + "\n");
}

}  // namespace
