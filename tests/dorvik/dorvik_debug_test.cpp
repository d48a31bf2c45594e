/*
 * These tests drive the logger through its public calls and check what comes out at each of its
 * outputs: the log stream, the ring of unread errors and the system-log sink. The logger's
 * settings are process-wide, so each test runs on the LogCapture fixture and starts from the
 * default mask. Log() returns what was written since its last call, so the order of prints and
 * reads in a test matters. NextError() and DumpErrors() likewise consume what they return. Lines
 * with a time prefix are matched by shape with Fits(), since the clock is not fixed.
 */
#include "dorvik/process/dorvik_debug.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "player/runtime/port_services.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

using DebugLog = LogCapture;

// One call of the system-log sink, as the logger made it.
struct SyslogLine {
  int priority;
  std::string text;
};
// Global because the sink is a plain function pointer and can carry no state. It outlives a test,
// so a test that reads it clears it first.
std::vector<SyslogLine> g_syslog;
void RecordSyslog(int priority, const char* text) { g_syslog.push_back({priority, text}); }

// A shape: '9' stands for any digit, '~' for a run of one or more non-blank
// characters; everything else matches itself.
bool Fits(const char* text, const char* shape) {
  for (; *shape; ++shape) {
    // The run is tried at its shortest first and grows by one character until the rest of the
    // shape fits. With "12:30 info" and "~ info", the tries fail until the run has taken all of
    // "12:30".
    if (*shape == '~') {
      // A run needs at least one character, so a blank, a line break or the end of the text fails
      // here.
      if (!*text || *text == ' ' || *text == '\n') return false;
      while (*text && *text != ' ' && *text != '\n') {
        if (Fits(text + 1, shape + 1)) return true;
        ++text;
      }
      // The run has met a blank, a break or the end, which it may not cross, so no longer run is
      // left to try.
      return false;
    }
    // A text that ends early fails here too: its NUL is neither a digit nor equal to a shape
    // character, so the loop never reads past it. The cast keeps bytes above 127 valid for
    // isdigit.
    if (*shape == '9' ? !isdigit(static_cast<unsigned char>(*text)) : *text != *shape) return false;
    ++text;
  }
  // The shape must cover the whole text; left-over characters are a mismatch.
  return *text == '\0';
}
bool Fits(const std::string& text, const char* shape) { return Fits(text.c_str(), shape); }

TEST_F(DebugLog, DefaultMaskHidesInfoAndShowsErrors) {
  // 291 is 0x123. Errors, warnings and video statistics are among its bits; info and trace are
  // not.
  EXPECT_EQ(DorvikDebug::DisplayMask(), 291u);
  DorvikDebug::Print("info %d\n", 1);
  EXPECT_EQ(Log(), "");
  DorvikDebug::PrintLevel(kDebugError, "bad %s\n", "thing");
  DorvikDebug::PrintLevel(kDebugWarning, "careful\n");
  DorvikDebug::PrintLevel(kDebugTrace, "hidden\n");
  DorvikDebug::PrintLevel(kDebugVideoStats, "stats\n");
  EXPECT_EQ(Log(), "bad thing\ncareful\nstats\n");
  // A shown error is kept in the ring too while syslog is off.
  EXPECT_STREQ(DorvikDebug::NextError(), "bad thing\n");
  // The warning and the statistics line were shown but not stored: only errors go into the ring.
  EXPECT_EQ(DorvikDebug::NextError(), nullptr);
  // Reading an entry does not lower the count, which is of errors reported, not of errors waiting.
  EXPECT_EQ(DorvikDebug::ErrorCount(), 1);
}

TEST_F(DebugLog, HiddenErrorIsKeptForTheReplay) {
  DorvikDebug::SetDisplayMask(0);
  DorvikDebug::PrintLevel(kDebugError, "lost disk\n");
  EXPECT_EQ(Log(), "");
  DorvikDebug::DumpErrors();
  // The stored line's own break ends the replayed line.
  EXPECT_EQ(Log(), "err[1]: lost disk\n");
  EXPECT_EQ(DorvikDebug::DisplayMask(), 0u);  // restored after the replay
}

TEST_F(DebugLog, RingKeepsTheFiveNewestOldestFirst) {
  DorvikDebug::SetDisplayMask(0);
  // Six errors for five places, so e1 is overwritten. These texts have no break of their own, and
  // the replay adds one.
  for (int i = 1; i <= 6; ++i) DorvikDebug::PrintLevel(kDebugError, "e%d", i);
  DorvikDebug::DumpErrors();
  // The number in brackets is the error's running count, not its place in the ring, so the replay
  // starts at 2 and shows that one was lost.
  EXPECT_EQ(Log(), "err[2]: e2\nerr[3]: e3\nerr[4]: e4\nerr[5]: e5\nerr[6]: e6\n");
  // The first replay consumed the entries, so a second has nothing to print.
  DorvikDebug::DumpErrors();
  EXPECT_EQ(Log(), "");
}

TEST_F(DebugLog, FullRingReplaysFromTheReadIndex) {
  DorvikDebug::SetDisplayMask(0);
  // Exactly as many errors as the ring holds: a full ring must not be taken for an empty one.
  for (int i = 1; i <= 5; ++i) DorvikDebug::PrintLevel(kDebugError, "e%d", i);
  DorvikDebug::DumpErrors();
  EXPECT_EQ(Log(), "err[1]: e1\nerr[2]: e2\nerr[3]: e3\nerr[4]: e4\nerr[5]: e5\n");
  // After a partial read, new errors still never push out unread ones silently.
  for (int i = 6; i <= 8; ++i) DorvikDebug::PrintLevel(kDebugError, "e%d", i);
  EXPECT_STREQ(DorvikDebug::NextError(), "e6");
  // The replay goes on from where NextError() stopped, so e6 is not repeated.
  DorvikDebug::DumpErrors();
  EXPECT_EQ(Log(), "err[7]: e7\nerr[8]: e8\n");
}

TEST_F(DebugLog, RingTextIsCutTo255Characters) {
  DorvikDebug::SetDisplayMask(0);
  std::string text(400, 'r');
  DorvikDebug::PrintLevel(kDebugError, "%s", text.c_str());
  const char* stored = DorvikDebug::NextError();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored), text.substr(0, 255));
}

TEST_F(DebugLog, RangeChecksRefuseAndKeepTheOldValue) {
  struct Case {
    const char* name;
    int value;
    int want_result;
  };
  // Both ends of the range and the values just outside it. The starting value 77 is in no row, so
  // a refused call that changed the setting would show.
  const Case traces[] = {{"zero", 0, 0}, {"one", 1, 1}, {"max", 4000, 1}, {"over", 4001, 0}, {"negative", -5, 0}};
  for (const Case& c : traces) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DorvikDebug::SetMaxTraceLength(77), 1);
    // Drops earlier output, so the check below sees only what this row's call wrote.
    Log();
    EXPECT_EQ(DorvikDebug::SetMaxTraceLength(c.value), c.want_result);
    EXPECT_EQ(DorvikDebug::MaxTraceLength(), c.want_result ? c.value : 77);
    EXPECT_EQ(Log(), c.want_result ? std::string()
                                   : "DorvikDebug::SetMaxTraceLength(" + std::to_string(c.value) +
                                         ") - ignoring invalid setting. Range is 1-4000\n");
  }
  // Zero is valid here, unlike for the trace length; the kept value 2 is again in no row.
  const Case variants[] = {{"zero", 0, 1}, {"three", 3, 1}, {"four", 4, 0}, {"negative", -1, 0}};
  for (const Case& c : variants) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DorvikDebug::SetTimePrefixAddition(2), 1);
    EXPECT_EQ(DorvikDebug::SetTimePrefixAddition(c.value), c.want_result);
    EXPECT_EQ(DorvikDebug::TimePrefixAddition(), c.want_result ? c.value : 2);
    EXPECT_EQ(Log(), c.want_result ? std::string()
                                   : "DorvikDebug::SetTimePrefixAddition(" + std::to_string(c.value) +
                                         ") - ignoring invalid setting. Range is 0-3\n");
  }
}

TEST_F(DebugLog, ScriptTraceIsCutToTheMaximumLength) {
  std::string text(300, 'a');
  DorvikDebug::ScriptTrace(text.c_str());
  // The default maximum is 256. The mark comes after the cut text and gives the full length, so
  // the line is longer than the maximum.
  EXPECT_EQ(Log(), "TRACE: " + std::string(256, 'a') + "|<- truncated from 300 characters\n");
  // A text of exactly the maximum length is whole and gets no mark.
  DorvikDebug::ScriptTrace(std::string(256, 'b').c_str());
  EXPECT_EQ(Log(), "TRACE: " + std::string(256, 'b') + "\n");
  // Null is taken as an empty text: both calls still write a trace line.
  DorvikDebug::ScriptTrace(nullptr);
  DorvikDebug::ScriptTrace("");
  EXPECT_EQ(Log(), "TRACE: \nTRACE: \n");
  ASSERT_EQ(DorvikDebug::SetMaxTraceLength(4), 1);
  PortScriptTrace("hello");
  EXPECT_EQ(Log(), "TRACE: hell|<- truncated from 5 characters\n");
  // Script traces have to be let through by the mask as well; errors alone do not show them.
  DorvikDebug::SetDisplayMask(kDebugError);
  PortScriptTrace("hidden");
  EXPECT_EQ(Log(), "");
}

TEST_F(DebugLog, TimePrefixVariants) {
  DorvikDebug::SetTimestampPrefix(true);
  // 0x2a appears in variant 3 as eight hex digits, #0000002a.
  volatile int steps = 0x2a;
  DorvikDebug::SetStepCounter(&steps);
  struct Case {
    int variant;
    const char* pattern;
  };
  const Case cases[] = {
      {0, "9999-99-99 99:99:99 msg\n"},
      {1, "9999-99-99 99:99:99.999 msg\n"},
      {2, "9999-99-99 99:99:99.999999 msg\n"},
      {3, "9999-99-99 99:99:99#0000002a msg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    ASSERT_EQ(DorvikDebug::SetTimePrefixAddition(c.variant), 1);
    DorvikDebug::PrintLevel(kDebugError, "msg\n");
    std::string line = Log();
    EXPECT_TRUE(Fits(line, c.pattern)) << line;
  }
  char buf[256];
  DorvikDebug::SetTimeFormat("[%Y] ");
  ASSERT_EQ(DorvikDebug::SetTimePrefixAddition(1), 1);
  int n = DorvikDebug::make_time_prefix(buf, sizeof buf);
  // The addition goes in before the format's closing blank, not after it: "[2024] " becomes
  // "[2024].123 ".
  EXPECT_TRUE(Fits(buf, "[9999].999 ")) << buf;
  // The result is the length without the closing NUL.
  EXPECT_EQ(n, static_cast<int>(strlen(buf)));
}

TEST_F(DebugLog, OverlongPrefixIsCutTo128) {
  DorvikDebug::SetTimeFormat(std::string(200, 'x').c_str());
  // The complaint about the length goes straight to standard error, not to the log stream, so it
  // has to be captured there.
  testing::internal::CaptureStderr();
  char buf[256];
  // The format yields 200 characters and buf could hold them, so the cut comes from the prefix's
  // own limit of 128, not from the size passed in.
  EXPECT_EQ(DorvikDebug::make_time_prefix(buf, sizeof buf), 128);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(buf), std::string(128, 'x'));
  EXPECT_EQ(err, "Error: unexpected timelen = 200 in DorvikDebug::make_time_prefix() - truncating to 128 !!!\n");
  // A time format is at most 255 characters and turns the prefix on.
  DorvikDebug::SetTimestampPrefix(false);
  DorvikDebug::SetTimeFormat(std::string(300, 'y').c_str());
  EXPECT_TRUE(DorvikDebug::TimestampPrefix());
}

TEST_F(DebugLog, FormatTimeUsesLocalTime) {
  char buf[128];
  setenv("TZ", "UTC", 1);
  // The C library takes up a changed TZ for certain only after tzset(), both here and when the
  // zone is put back below.
  tzset();
  // 86400 seconds is one day after the epoch, so UTC gives midnight on 2 January 1970.
  DorvikDebug::FormatTime(86400, buf, "%Y-%m-%d %H:%M");
  EXPECT_STREQ(buf, "1970-01-02 00:00");
  unsetenv("TZ");
  tzset();
}

// What a conversion yields (URLs, headers, movie text) has its control
// bytes escaped, so it never ends a line and starts another; the format's
// own text, a break that closes the message, tabs and UTF-8 stay as they are,
// and every conversion formats as printf would.
TEST_F(DebugLog, OutsideTextHasItsControlBytesEscaped) {
  DorvikDebug::SetDisplayMask(kDebugInfo);
  struct Case {
    const char* name;
    // A std::function rather than a function pointer, because one row captures the unterminated
    // array.
    std::function<void()> print;
    const char* want;
  };
  // There is no closing NUL, so the formatter must stop at the precision of 3 and not look for the
  // end of the string.
  const char unterminated[3] = {'a', '\n', 'b'};
  const Case cases[] = {
      {"CR LF inside", [] { DorvikDebug::Print("url %s done\n", "x\r\nFORGED"); }, "url x\\r\\nFORGED done\n"},
      {"a break closing the message", [] { DorvikDebug::Print("%s", "whole line\n"); }, "whole line\n"},
      {"a break followed by more", [] { DorvikDebug::Print("%s%s\n", "a\n", "b"); }, "a\\nb\n"},
      {"a break then the format's text", [] { DorvikDebug::Print("%s.\n", "a\n"); }, "a\\n.\n"},
      {"other control bytes", [] { DorvikDebug::Print("[%s]\n", "\x1b[2J\x7f\x01"); }, "[\\x1b[2J\\x7f\\x01]\n"},
      {"a NUL and a CR by %c", [] { DorvikDebug::Print("%c%c\n", 0, '\r'); }, "\\x00\\r\n"},
      {"tabs and UTF-8 stay", [] { DorvikDebug::Print("%s\n", "a\tb \xc3\xa9\xe2\x82\xac"); },
       "a\tb \xc3\xa9\xe2\x82\xac\n"},
      {"the format's own breaks stay", [] { DorvikDebug::Print("one\ntwo %d\n", 2); }, "one\ntwo 2\n"},
      {"numbers, widths and precision",
       [] {
         // A star takes its number from the arguments in order: "%*d" uses 3 and then prints 1,
         // and "%-*.*s" uses width 4 and precision 2, so "abcdef" becomes "ab" and two blanks.
         DorvikDebug::Print("%5d|%-4ld|%03u|%lld|%zu|%x|%#lX|%.2f|%e|%%|%5.2s|%*d|%-*.*s|\n", 42, 7L, 5u,
                            -9000000000LL, static_cast<size_t>(12), 255u, 0xabcUL, 3.14159, 1.5, "xyz", 3, 1, 4,
                            2, "abcdef");
       },
       "   42|7   |005|-9000000000|12|ff|0XABC|3.14|1.500000e+00|%|   xy|  1|ab  |\n"},
      {"precision bounds unterminated text",
       [unterminated] { DorvikDebug::Print("%.*s|\n", 3, unterminated); }, "a\\nb|\n"},
      {"short and char widths",
       [] {
         DorvikDebug::Print("%hd %hhu %jd %td\n", static_cast<short>(-7), static_cast<unsigned char>(200),
                            static_cast<intmax_t>(-1), static_cast<ptrdiff_t>(4));
       },
       "-7 200 -1 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.print();
    EXPECT_EQ(Log(), c.want);
  }
  // The ring and the system log keep the escaped text too.
  g_syslog.clear();
  DorvikDebug::SetSyslogSink(&RecordSyslog);
  DorvikDebug::SetSyslogOutput(true);
  // The mask still holds info only, so this error is hidden from the stream, yet it reaches the
  // system log.
  DorvikDebug::PrintLevel(kDebugError, "refusing %s\n", "u\r\nFORGED");
  DorvikDebug::SetSyslogOutput(false);
  ASSERT_EQ(g_syslog.size(), 1u);
  EXPECT_EQ(g_syslog[0].text, "refusing u\\r\\nFORGED\n");
  DorvikDebug::PrintLevel(kDebugError, "refusing %s\n", "v\nFORGED");
  // The error sent to the system log is in the ring as well, because it was hidden; a shown one is
  // not kept while syslog is on, as OutputChoices checks.
  EXPECT_STREQ(DorvikDebug::NextError(), "refusing u\\r\\nFORGED\n");
  EXPECT_STREQ(DorvikDebug::NextError(), "refusing v\\nFORGED\n");
}

// Each line of a trace is a trace line of its own (a break is CR LF, CR or
// LF); the cut to the maximum length counts the whole text.
TEST_F(DebugLog, EachLineOfATraceIsATraceLine) {
  DorvikDebug::ScriptTrace("a\nFORGED one\rtwo\r\nthree\n");
  // CR LF counts as one break, so "two" and "three" have no empty line between them. The closing
  // break does start a last, empty trace line.
  EXPECT_EQ(Log(), "TRACE: a\nTRACE: FORGED one\nTRACE: two\nTRACE: three\nTRACE: \n");
  DorvikDebug::ScriptTrace("tab\there \x1b[1m");
  EXPECT_EQ(Log(), "TRACE: tab\there \\x1b[1m\n");
  ASSERT_TRUE(DorvikDebug::SetMaxTraceLength(6));
  DorvikDebug::ScriptTrace("ab\ncdefgh");
  // The break counts as a character: the text has 9, and the first 6 are "ab", the break and
  // "cde". The mark follows the last line only.
  EXPECT_EQ(Log(), "TRACE: ab\nTRACE: cde|<- truncated from 9 characters\n");
}

TEST_F(DebugLog, OverflowIsMarked) {
  std::string text(5000, 'z');
  DorvikDebug::PrintLevel(kDebugError, "%s", text.c_str());
  // 4095 of the 5000 characters are kept, and the mark adds the line break that the text lacked.
  EXPECT_EQ(Log(), std::string(4095, 'z') + "|<-- !!! buffer overflow warning - 4095 bytes precede |\n");
}

TEST_F(DebugLog, OutputChoices) {
  g_syslog.clear();
  DorvikDebug::SetSyslogSink(RecordSyslog);
  struct Case {
    const char* name;
    bool stderr_on, syslog_on;
    const char* want_log;
    size_t want_syslog_lines;
    bool want_ring;
  };
  const Case cases[] = {
      {"stream only", true, false, "info\nboom\n", 0, true},
      {"both", true, true, "info\nboom\n", 2, false},
      {"syslog only", false, true, "", 2, false},
      {"nowhere", false, false, "", 0, false},
  };
  // Both levels are shown, so whether the error is kept depends on the outputs alone and not on
  // its being hidden.
  DorvikDebug::SetDisplayMask(kDebugError | kDebugInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_syslog.clear();
    DorvikDebug::SetStderrOutput(c.stderr_on);
    DorvikDebug::SetSyslogOutput(c.syslog_on);
    // Turned on to prove that the prefix reaches the stream but not the system log.
    DorvikDebug::SetTimestampPrefix(true);
    DorvikDebug::Print("info\n");
    DorvikDebug::PrintLevel(kDebugError, "boom\n");
    std::string log = Log();
    // The expected log only tells whether there is output. Its text is not compared, since the
    // real lines begin with the date and time, which the two runs in the shape stand for.
    if (*c.want_log) {
      EXPECT_TRUE(Fits(log, "~ ~ info\n~ ~ boom\n")) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    ASSERT_EQ(g_syslog.size(), c.want_syslog_lines);
    if (c.want_syslog_lines) {
      // The system log gets the text without the time prefix.
      EXPECT_EQ(g_syslog[0].priority, LOG_DEBUG);
      EXPECT_EQ(g_syslog[0].text, "info\n");
      EXPECT_EQ(g_syslog[1].priority, LOG_ERR);
      EXPECT_EQ(g_syslog[1].text, "boom\n");
    }
    // Only the stream-only row keeps the error: it is not stored when syslog takes it, nor when
    // both outputs are off.
    EXPECT_EQ(DorvikDebug::NextError() != nullptr, c.want_ring);
    // Empties the ring, so an entry left by this row cannot pass for the next row's.
    while (DorvikDebug::NextError()) {
    }
  }
}

TEST_F(DebugLog, DisplayMaskScopeRestores) {
  {
    // The scope sets the default level too. Print() uses that level, so with the mask alone
    // changed the line would stay hidden as info.
    DebugDisplayMask scope(kDebugTrace, kDebugTrace);
    DorvikDebug::Print("shown in scope\n");
    EXPECT_EQ(DorvikDebug::DefaultLevel(), static_cast<uint32_t>(kDebugTrace));
  }
  DorvikDebug::Print("hidden after\n");
  EXPECT_EQ(Log(), "shown in scope\n");
  EXPECT_EQ(DorvikDebug::DisplayMask(), 291u);
  EXPECT_EQ(DorvikDebug::DefaultLevel(), static_cast<uint32_t>(kDebugInfo));
}

TEST_F(DebugLog, PortServicesForwardToTheLogger) {
  EXPECT_TRUE(PortLogEnabled(kLogError));
  EXPECT_FALSE(PortLogEnabled(kLogInfo));
  PortLog(kLogWarning, "w%d\n", 2);
  // PortPrint follows the info bit, which the default mask lacks; the same call shows once the
  // mask has it.
  PortPrint("quiet\n");
  DorvikDebug::SetDisplayMask(kDebugInfo);
  EXPECT_TRUE(PortLogEnabled(kLogInfo));
  PortPrint("loud\n");
  EXPECT_EQ(Log(), "w2\nloud\n");
}

TEST_F(DebugLog, LogFileByName) {
  TempDeviceRoot dir;
  ASSERT_TRUE(dir.ok());
  const char* path = "/log.txt";  // under the device root
  DorvikDebug::SetLogFileName(path, false);
  DorvikDebug::PrintLevel(kDebugError, "one\n");
  // True appends to the file, so "one" survives the reopening.
  DorvikDebug::SetLogFileName(path, true);
  DorvikDebug::PrintLevel(kDebugError, "two\n");
  // A null name closes the file and goes back to standard error. The close also writes out
  // buffered lines, so the file is read only after it.
  DorvikDebug::SetLogFileName(nullptr, false);
  EXPECT_EQ(DorvikDebug::LogStream(), stderr);
  EXPECT_EQ(dir.ReadFile("/log.txt"), "one\ntwo\n");
  DorvikDebug::SetLogFileName(path, false);  // "w" starts over
  DorvikDebug::PrintLevel(kDebugError, "three\n");
  DorvikDebug::SetLogFileName(nullptr, false);
  EXPECT_EQ(dir.ReadFile("/log.txt"), "three\n");
  // An unopenable path leaves standard error in place.
  DorvikDebug::SetLogFileName("/missing/dir/log", true);
  EXPECT_EQ(DorvikDebug::LogStream(), stderr);
}

TEST_F(DebugLog, AStreamGivenAfterANamedFileClosesTheFile) {
  TempDeviceRoot dir;
  ASSERT_TRUE(dir.ok());
  DorvikDebug::SetLogFileName("/log.txt", false);
  DorvikDebug::PrintLevel(kDebugError, "kept\n");  // not flushed yet
  // The fixture's own stream, which Log() reads, so the next line can be checked there.
  DorvikDebug::SetLogFile(file_);
  // The file the logger opened is closed, its lines written out, not left
  // open with nobody to close it.
  EXPECT_EQ(dir.ReadFile("/log.txt"), "kept\n");
  DorvikDebug::PrintLevel(kDebugError, "next\n");
  EXPECT_EQ(Log(), "next\n");
  // The file is unchanged: the later line went to the new stream only.
  EXPECT_EQ(dir.ReadFile("/log.txt"), "kept\n");
}

TEST_F(DebugLog, LogToFileAppendsUnderTheDeviceRoot) {
  TempDeviceRoot root;
  // The folder has to exist first: log_to_file creates the file but not its folder, as the last
  // call here shows.
  ASSERT_TRUE(root.MakeDir("/tmp"));
  log_to_file("/tmp/trace.log", "a=%d\n", 1);
  log_to_file("/tmp/trace.log", "b=%d\n", 2);
  EXPECT_EQ(root.ReadFile("/tmp/trace.log"), "a=1\nb=2\n");
  // Lets info lines through, so that the report of the failed open can be seen in the log.
  DorvikDebug::SetDisplayMask(kDebugInfo);
  log_to_file("/nodir/x.log", "c\n");
  std::string log = Log();
  // The format shown is text of a line: its break is escaped.
  EXPECT_EQ(log.rfind("log_to_file: could not open /nodir/x.log, for fmt=c\\n errno=2\n", 0), 0u) << log;
}

}  // namespace
