// The Date class as movies see it: the class library binds table 103, and
// movies played by the engine driver through the real player make, read
// and change dates in the test host's zone (one hour east of UTC, its
// clock at 2023-11-14 22:13:20 UTC).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/natives/date_time_value.h"
#include "player/host/entry_points.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Lets the driver's log carry more than trace lines; the search for the DateProc line in log_
// depends on that.
constexpr uint32_t kInfoLines = 4;

// Each Play builds a new player, so no date or variable carries over from one call to the next,
// even within one test. driver_ and log_ describe the latest call only.
class DateNatives : public ::testing::Test {
 protected:
  // Plays one frame of a movie whose first frame runs the script; its
  // trace lines. The whole log (with info lines) stays in log_.
  Strings Play(int version, const std::string& script, int64_t zone_offset_ms = 3600000) {
    swftest::Movie movie(version);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns one.
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie.ShowFrame();
    movie.ShowFrame();
    // Destroys the old driver before the next is built; reset(new ...) alone would have both alive
    // for a moment.
    driver_.reset();
    DriverOptions options;
    options.log_mask = kInfoLines;
    driver_.reset(new EngineDriver(options));
    // Must be set before the movie plays, since the script reads the zone while its frame runs.
    driver_->system_host().zone_offset_ms = zone_offset_ms;
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    EXPECT_TRUE(driver_->host().errors.empty());
    log_ = driver_->TakeLog();
    return swftest::TraceLines(log_);
  }

  std::unique_ptr<EngineDriver> driver_;
  std::string log_;
};

// Fields out of range roll over: month 1 day 30 of 2024 is one past 29 February, so it reads as
// month 2, date 1, a Friday (5). Local midnight is 23:00 UTC on the 29th. Years 99 and -50 count
// from 1900, giving 1999 and 1850. A single number is a time in milliseconds and keeps its
// fraction (1.5), and Date() without new gives a string.
TEST_F(DateNatives, TheConstructorTakesLocalDates) {
  EXPECT_EQ(Play(7, R"(
    d = new Date(2024, 1, 30);
    trace(d.getFullYear());
    trace(d.getMonth());
    trace(d.getDate());
    trace(d.getDay());
    trace(d.getHours());
    trace(d.getUTCHours());
    trace(d.getUTCDate());
    trace(d.getYear());
    trace(new Date(99, 0).getFullYear());
    trace(new Date(-50, 0).getFullYear());
    t = new Date(2024, 0, 1, 10, 30, 15, 250);
    trace(t.getHours() + ":" + t.getMinutes() + ":" + t.getSeconds() + "." + t.getMilliseconds());
    trace(new Date().getTime());
    trace(new Date(1.5).getTime());
    trace(typeof Date());
    trace(Date());
  )"),
            (Strings{"2024", "2", "1", "5", "0", "23", "29", "124", "1999", "1850",
                     "10:30:15.250", "1700000000000", "1.5", "string",
                     "Tue Nov 14 23:13:20 GMT+0100 2023"}));
  EXPECT_EQ(Play(8, "trace(new Date(2024, 1, 30).getDate());"), (Strings{"1"}));
}

// getTimezoneOffset counts minutes from local time to UTC, so one hour east is -60, and 5 h 30 min
// west is 330. Date.UTC needs at least a year and a month; with the year alone it answers
// undefined. The locale strings carry the local count: the epoch is 3600000 here.
TEST_F(DateNatives, ZoneOffsetTextAndUTC) {
  EXPECT_EQ(Play(7, R"(
    e = new Date(0);
    trace(e.getTimezoneOffset());
    trace(e.toString());
    trace(Date.UTC(2000));
    trace(Date.UTC(2000, 0));
    trace(Date.UTC(2024, 1, 29, 12));
    trace(e.getLocaleTime());
    trace(e.getLocaleLongDate());
  )"),
            (Strings{"-60", "Thu Jan 1 01:00:00 GMT+0100 1970", "undefined", "946684800000",
                     "1709208000000", "time 3600000", "date 3600000 style 1024"}));
  // West of UTC the offset is positive and the text's sign turns.
  EXPECT_EQ(Play(7, R"(
    e = new Date(0);
    trace(e.getTimezoneOffset());
    trace(e.toString());
  )", -5 * 3600000 - 30 * 60000),
            (Strings{"330", "Wed Dec 31 18:30:00 GMT-0530 1969"}));
}

// setTime drops the fraction (1.7 becomes 1), unlike the constructor. Setters take further smaller
// fields and return the new time: 5 h is 18000000, then 1 min 2 s 3 ms makes 18062003. Overflow
// carries: hour 25 is 1:00 the next day, minute -1 then gives 0:59, and second 61 gives 1:00:01.
// Day 0 is the last day of the month before.
TEST_F(DateNatives, SettersStoreWholeUtcTimes) {
  EXPECT_EQ(Play(7, R"(
    e = new Date(0);
    trace(e.setTime(1.7));
    trace(e.getTime());
    e.setTime(0 / 0);
    trace(e.getTime());
    trace(e.getHours());
    trace(e.toString());
    u = new Date(0);
    trace(u.setUTCHours(5));
    trace(u.setUTCMinutes(1, 2, 3));
    h = new Date(2024, 0, 1, 10);
    h.setHours(25);
    trace(h.getDate() + " " + h.getHours());
    h.setMinutes(-1);
    trace(h.getHours() + ":" + h.getMinutes());
    h.setSeconds(61, 5);
    trace(h.getMinutes() + ":" + h.getSeconds() + "." + h.getMilliseconds());
    h.setMilliseconds(1000);
    trace(h.getSeconds());
    y = new Date(2024, 5, 15);
    y.setYear(5);
    trace(y.getFullYear());
    y.setFullYear(2000, 1, 29);
    trace(y.getFullYear() + " " + y.getMonth() + " " + y.getDate());
    y.setDate(0);
    trace(y.getMonth() + " " + y.getDate());
    trace(y.setUTCFullYear(2001) - y.getTime());
  )"),
            (Strings{"1", "1", "NaN", "NaN", "Invalid Date", "18000000", "18062003", "2 1",
                     "0:59", "0:1.5", "2", "1905", "2000 1 29", "0 31", "0"}));
  // Not a trace line, so Play's result lacks it and the whole log is searched.
  EXPECT_NE(std::string::npos, log_.find("DateProc(5) NaN error"));
}

// Covers four ways in: the constructor with a time, setTime, setFullYear, and the constructor with
// fields. The year 300000 is about 9.4e15 ms, also past 2^47 (about 1.4e14).
TEST_F(DateNatives, TimesBeyondTheNumberRangeAreInvalid) {
  // +-8.64e15 ms lie past what the engine's numbers hold (2^47 ms).
  EXPECT_EQ(Play(7, R"(
    x = new Date(8640000000000000);
    trace(x.getTime());
    x = new Date(0);
    trace(x.setTime(-8640000000000000));
    y = new Date(2024, 0);
    trace(y.setFullYear(300000));
    trace(new Date(300000, 0).getTime());
  )"),
            (Strings{"NaN", "NaN", "NaN", "NaN"}));
}

// 31 January 2024 moved to month 1 stops at 29 February in version 7; version 6 rolls the two
// extra days into March (month 2, date 2). A day passed explicitly, 3, is used as given in both.
TEST_F(DateNatives, SetMonthClampsFromSwf7) {
  const char* script = R"(
    f = new Date(2024, 0, 31);
    f.setMonth(1);
    trace(f.getMonth() + " " + f.getDate());
    g = new Date(2023, 0, 31);
    g.setMonth(1, 3);
    trace(g.getMonth() + " " + g.getDate());
  )";
  EXPECT_EQ(Play(7, script), (Strings{"1 29", "1 3"}));
  EXPECT_EQ(Play(6, script), (Strings{"2 2", "1 3"}));
}

// The third call shows that the borrowed setTime did not turn the plain object into a date.
TEST_F(DateNatives, MethodsOnOtherObjectsDoNothing) {
  EXPECT_EQ(Play(7, R"(
    o = {};
    o.f = Date.prototype.getHours;
    o.s = Date.prototype.setTime;
    trace(o.f());
    trace(o.s(5));
    trace(o.f());
  )"),
            (Strings{"undefined", "undefined", "undefined"}));
}

TEST_F(DateNatives, AHostWithoutAClockGivesTheEpoch) {
  swftest::Movie movie(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    trace(new Date().getTime());
    trace(new Date(2024, 0).getTime());
  )", &error)) << error;
  movie.ShowFrame();
  EngineDriver driver;
  // Play has no switch for this, so the test builds its own driver and silences the clock before
  // the script runs.
  driver.system_host().answer_time = false;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(1);
  // Failed conversions give 0 (the glue's rule), so both are the epoch.
  EXPECT_EQ(driver.TakeTraces(), (Strings{"0", "0"}));
}

// The player asks the host anew each time: changes made after it was created show at once. 9 h 30
// min east is -570 minutes, and a host that does not answer gives offset 0 and a failed read.
TEST(DatePlayer, ZoneOffsetAndLocalTimeComeFromTheHost) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  CorePlayer* player = driver.player();
  EXPECT_EQ(-60, player->GetTimezoneOffset());
  FixedNumber local;
  EXPECT_TRUE(player->ReadCurrentLocalTime(&local));
  EXPECT_EQ(1700003600000, date_time::IntegerPart(local));
  driver.system_host().zone_offset_ms = 9 * 3600000 + 30 * 60000;
  EXPECT_EQ(-570, player->GetTimezoneOffset());
  driver.system_host().answer_time = false;
  EXPECT_FALSE(player->ReadCurrentLocalTime(&local));
  EXPECT_EQ(0, player->GetTimezoneOffset());
}

TEST(DateFields, TheHostQuerySplitsA48BitCount) {
  struct Case {
    const char* name;
    uint32_t low, high;
    // In order: day of month, month from 0, year, weekday from Sunday as 0, hour, minute, second,
    // millisecond.
    uint16_t want[8];
  };
  const Case cases[] = {
      {"epoch", 0, 0, {1, 0, 1970, 4, 0, 0, 0, 0}},
      {"leap day", 0xF74F83FFu, 0x18Du, {29, 1, 2024, 4, 23, 59, 59, 999}},
      // Only the low 16 bits of the high word count: -1 ms.
      {"sign from bit 47", 0xFFFFFFFFu, 0xABCDFFFFu, {31, 11, 1969, 3, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t time[2] = {c.low, c.high};
    uint16_t fields[8] = {};
    EXPECT_EQ(1, EI_GetDateTimeFields(nullptr, time, fields));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.want[i], fields[i]) << i;
  }
  uint16_t fields[8];
  EXPECT_EQ(0, EI_GetDateTimeFields(nullptr, nullptr, fields));
}

}  // namespace
