// A bounded log account (a movie from a site): each text a few times whatever
// order texts come in, a few new texts a second, one summary of what was
// held back at most once a second, traces at a rate, the same memory
// however many texts come, and any value of the clock. An unbounded one
// (the device's own files) lets everything through.
#include "player/runtime/log_bound.h"

#include "player/runtime/port_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <string>

namespace {

struct Out {
  int lines = 0;
  int summaries = 0;
  std::string last_summary;
};

void Line(LogAccount* account, const std::string& text, uint32_t now, Out* out) {
  char summary[512];
  if (account->AdmitLine(text.data(), text.size(), now, summary, sizeof summary)) ++out->lines;
  if (summary[0]) {
    ++out->summaries;
    out->last_summary = summary;
  }
}

// Clock values to start at: after boot, mid-range, and just before the
// 32-bit millisecond wrap.
constexpr uint32_t kStarts[] = {0u, 123456789u, 0xFFFFFFFFu - 1500u};

TEST(LogAccount, AlternatingTextsAreEachWrittenAFewTimesAndSummarisedOnceASecond) {
  for (const uint32_t start : kStarts) {
    SCOPED_TRACE(start);
    LogAccount account;
    account.set_bounded(true);
    account.set_name("http://localhost:8000/child.swf");
    Out out;
    // 3 s of two refusals in turn, 100,000 of each a second.
    for (uint32_t i = 0; i < 600000; ++i) {
      Line(&account, i % 2 ? "Security sandbox: A may not access B\n" : "Security sandbox: A may not access C\n",
           start + i / 200, &out);
    }
    EXPECT_EQ(out.lines, 2 * LogAccount::kTimesShown);
    // One a second at most: after 1 s and after 2 s of the 3.
    EXPECT_GE(out.summaries, 2);
    EXPECT_LE(out.summaries, 3);
    EXPECT_NE(out.last_summary.find(" of http://localhost:8000/child.swf held back"), std::string::npos)
        << out.last_summary;
    // The rest is told at the end.
    char summary[512];
    EXPECT_TRUE(account.TakeSummary(summary, sizeof summary));
    EXPECT_FALSE(account.TakeSummary(summary, sizeof summary));
  }
}

TEST(LogAccount, AnUnboundedAccountLetsEveryLineThrough) {
  LogAccount account;
  Out out;
  for (uint32_t i = 0; i < 100000; ++i) Line(&account, i % 2 ? "same\n" : "other " + std::to_string(i), i / 10, &out);
  EXPECT_EQ(out.lines, 100000);
  EXPECT_EQ(out.summaries, 0);
  EXPECT_EQ(account.held_back(), 0u);
}

TEST(LogAccount, NewTextsComeAtABoundedRateWhateverTheirNumber) {
  struct Case {
    const char* name;
    uint32_t texts;   // distinct texts, in turn
    uint32_t ms;      // over this long
    int most_lines;   // the burst and the rate
  };
  const Case cases[] = {
      {"three texts in turn", 3, 3000, 3 * LogAccount::kTimesShown},
      {"a hundred texts in turn", 100, 3000,
       static_cast<int>(LogAccount::kNewTextBurst + 3 * LogAccount::kNewTextsPerSecond)},
      {"every line new", 1000000, 3000,
       static_cast<int>(LogAccount::kNewTextBurst + 3 * LogAccount::kNewTextsPerSecond)},
  };
  for (const Case& c : cases) {
    for (const uint32_t start : kStarts) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
      LogAccount account;
      account.set_bounded(true);
      Out out;
      const uint32_t attempts = 300000;
      for (uint32_t i = 0; i < attempts; ++i) {
        Line(&account, "text " + std::to_string(i % c.texts) + "\n", start + static_cast<uint32_t>(
                                                                                   uint64_t{i} * c.ms / attempts),
             &out);
      }
      EXPECT_GE(out.lines, std::min<int>(c.texts, static_cast<int>(LogAccount::kNewTextBurst)));
      // A text that comes again after it left the table is a new text.
      EXPECT_LE(out.lines, c.texts <= LogAccount::kRememberedTexts ? c.most_lines
                                                                    : c.most_lines * LogAccount::kTimesShown);
      EXPECT_LE(out.summaries, static_cast<int>(c.ms / LogAccount::kSummaryEveryMs) + 1);
    }
  }
}

TEST(LogAccount, AQuietAccountWritesEveryNewTextAndARepeatLaterIsHeld) {
  LogAccount account;
  account.set_bounded(true);
  Out out;
  for (int i = 0; i < 10; ++i) Line(&account, "line " + std::to_string(i) + "\n", 1000u * i, &out);
  EXPECT_EQ(out.lines, 10);
  EXPECT_EQ(out.summaries, 0);
  for (int i = 1; i < LogAccount::kTimesShown; ++i) Line(&account, "line 3\n", 10000 + i, &out);
  EXPECT_EQ(out.lines, 10 + LogAccount::kTimesShown - 1);
  Line(&account, "line 3\n", 20000, &out);
  EXPECT_EQ(out.lines, 10 + LogAccount::kTimesShown - 1);
  Line(&account, "line 11\n", 22000, &out);
  EXPECT_EQ(out.lines, 10 + LogAccount::kTimesShown);
  EXPECT_EQ(out.summaries, 1) << "the repeat is told with the next line a second later";
}

TEST(LogAccount, ABoundedAccountsTracesComeAtARateAndAnUnboundedOnesAllCome) {
  for (const bool bounded : {false, true}) {
    for (const uint32_t start : kStarts) {
      SCOPED_TRACE(std::to_string(bounded) + " " + std::to_string(start));
      LogAccount account;
      account.set_bounded(bounded);
      uint32_t admitted = 0, summaries = 0;
      const uint32_t attempts = 1000000;
      for (uint32_t i = 0; i < attempts; ++i) {
        char summary[512];
        if (account.AdmitTrace(start + i / 200, summary, sizeof summary)) ++admitted;
        if (summary[0]) ++summaries;
      }
      if (!bounded) {
        EXPECT_EQ(admitted, attempts);
        EXPECT_EQ(summaries, 0u);
        continue;
      }
      // 5 s of traces.
      EXPECT_GE(admitted, LogAccount::kTraceBurst);
      EXPECT_LE(admitted, LogAccount::kTraceBurst + 5 * LogAccount::kTracesPerSecond + 1);
      EXPECT_GE(summaries, 4u);
      EXPECT_LE(summaries, 5u);
    }
  }
}

TEST(LogAccount, AClockThatGoesBackEarnsNothing) {
  LogAccount account;
  account.set_bounded(true);
  Out out;
  for (uint32_t i = 0; i < LogAccount::kNewTextBurst; ++i) Line(&account, "t" + std::to_string(i), 5000, &out);
  EXPECT_EQ(out.lines, static_cast<int>(LogAccount::kNewTextBurst));
  // Back by an hour, then new texts: none is earned by the jump.
  for (uint32_t i = 0; i < 100; ++i) Line(&account, "u" + std::to_string(i), 5000 - 3600000, &out);
  EXPECT_EQ(out.lines, static_cast<int>(LogAccount::kNewTextBurst));
  // A second on from there earns a second's worth.
  for (uint32_t i = 0; i < 100; ++i) Line(&account, "v" + std::to_string(i), 5000 - 3600000 + 1000, &out);
  EXPECT_EQ(out.lines, static_cast<int>(LogAccount::kNewTextBurst + LogAccount::kNewTextsPerSecond));
}

TEST(LogAccount, TheDoorChargesTheAccountInForceAndAnAccountThatGoesLeavesNone) {
  char summary[512];
  SetLogAccountInForce(nullptr);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(AdmitLogLine(kLogWarning, "same\n", 5, summary, sizeof summary));
  {
    LogAccount account;
    account.set_bounded(true);
    SetLogAccountInForce(&account);
    for (int i = 0; i < LogAccount::kTimesShown; ++i) EXPECT_TRUE(AdmitLogLine(kLogWarning, "same\n", 5, summary, sizeof summary));
    EXPECT_FALSE(AdmitLogLine(kLogWarning, "same\n", 5, summary, sizeof summary));
    EXPECT_EQ(LogAccountInForce(), &account);
  }
  EXPECT_EQ(LogAccountInForce(), nullptr);
  EXPECT_TRUE(AdmitLogLine(kLogWarning, "same\n", 5, summary, sizeof summary));
}

// An account is a fixed record: its memory does not grow with what comes.
static_assert(sizeof(LogAccount) <= 5 * LogAccount::kRememberedTexts + 80, "a small fixed record");

}  // namespace
