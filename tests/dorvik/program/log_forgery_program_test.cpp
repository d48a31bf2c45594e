// The player program on a private device root plays a movie of
// http://127.0.0.1:P/ (a server the test starts) that tries to forge lines
// of the log: it asks for a URL holding raw CR and LF bytes, loads URLs
// whose server answers with a vertical tab in a Content-Type and a form
// feed in a Location (control bytes that end no header line, so the
// transports pass them on), and traces text with line breaks. The
// operator then asks for the cache table (SIGUSR2), the cache statistics
// page is written (CacheStatsFile) and the error ring is replayed at exit. No line of the log, the table, the page or
// the ring starts with text the movie or the server chose: their control
// bytes show escaped, and each line of a trace is a trace line of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace logforgery {

using Strings = std::vector<std::string>;

// The text's lines (split at LF; a CR, a vertical tab or a form feed ends
// a line too, as a terminal, a pager or an editor shows it).
Strings Lines(const std::string& text) {
  Strings lines;
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The line without the logger's time prefix ("YYYY-MM-DD HH:MM:SS "), when
// it has one.
std::string WithoutTimePrefix(const std::string& line) {
  const char kShape[] = "dddd-dd-dd dd:dd:dd ";
  const size_t n = sizeof kShape - 1;
  if (line.size() < n) return line;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return line;
  }
  return line.substr(n);
}

// The lines of the text that start (after any time prefix) with what the
// movie or the server wrote.
Strings ForgedLines(const std::string& text) {
  Strings forged;
  for (const std::string& line : Lines(text))
    if (WithoutTimePrefix(line).compare(0, 6, "FORGED") == 0) forged.push_back(line);
  return forged;
}

class LogForgeryProgram : public ProgramTest {};

// The movie's loads, then its traces; site is its own (http://host:port).
std::string ForgingMovie(const std::string& site) {
  return swftest::ScriptMovie(
      "kept = new LoadVars();\n"
      "kept.onLoad = function (ok) { trace(\"kept \" + ok); };\n"
      "kept.load(\"" + site + "/kept.txt\");\n"
      "raw = new LoadVars();\n"
      "raw.onLoad = function (ok) { trace(\"raw \" + ok); };\n"
      "raw.load(\"" + site + "/p2?x=\\r\\nFORGED-RAW\\r\\n\");\n"
      "moved = new LoadVars();\n"
      "moved.onLoad = function (ok) { trace(\"moved \" + ok); };\n"
      "moved.load(\"" + site + "/redir\");\n"
      "typed = new LoadVars();\n"
      "typed.onLoad = function (ok) { trace(\"typed \" + ok); };\n"
      "typed.load(\"" + site + "/typed\");\n"
      "trace(\"a\\nFORGED-TRACE-LF\");\n"
      "trace(\"b\\rFORGED-TRACE-CR\");\n"
      "trace(\"c\\r\\nFORGED-TRACE-CRLF\");\n").Text();
}

// Over libcurl and over the player's own sockets. Both end an answer's
// line at a bare CR, so the server forges with bytes that end no line
// there: the Content-Type reaches the log over both, the Location over the
// player's sockets (libcurl refuses to follow a URL with a control byte).
TEST_F(LogForgeryProgram, NoLineStartsWithTextAMovieOrServerChose) {
  struct Case {
    const char* name;
    const char* http_bits;  // -H
  };
  const Case cases[] = {{"libcurl", "9"}, {"plain sockets", "8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(root_.Path("/tmp/stats.html").c_str());
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const std::string site = "http://127.0.0.1:" + std::to_string(server.port());
    // An answer the cache keeps, so that the table and the page have rows.
    server.SetResponse("/kept.txt",
                       httptest::MakeResponse("200 OK", {"Content-Type: text/plain", "Cache-Control: max-age=600"},
                                              "kept=1"));
    server.SetResponse("/redir",
                       httptest::MakeResponse("302 Found", {"Location: " + site + "/final?y=\fFORGED-LOCATION"}, ""));
    server.SetResponse("/typed", httptest::MakeResponse("200 OK", {"Content-Type: text/plain\vFORGED-TYPE"}, "t=1"));
    server.SetResponse("/m.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                        ForgingMovie(site)));

    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-H", c.http_bits,
                              "-S", "/tmp/stats.html", "-I", "1", "-i", site + "/m.swf"}));
    for (const char* done : {"TRACE: kept ", "TRACE: raw ", "TRACE: moved ", "TRACE: typed "})
      EXPECT_TRUE(player.WaitForOutput(done, 60000, true)) << done << "\n" << player.Err();
    // The table on the log, then a page written after the loads.
    EXPECT_TRUE(player.Signal(SIGUSR2));
    EXPECT_TRUE(player.WaitForOutput("HTTPCacheObject::Dump() end", 60000, true)) << player.Err();
    const size_t written_before = Lines(player.Err()).size();
    bool page_after = false;
    for (int waited = 0; !page_after && waited < 60000; waited += 20) {
      const Strings lines = Lines(player.Err());
      for (size_t i = written_before; i < lines.size() && !page_after; ++i)
        page_after = lines[i].find("cache stats written to /tmp/stats.html") != std::string::npos;
      if (!page_after) usleep(20 * 1000);
    }
    EXPECT_TRUE(page_after) << player.Err();
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(20000));
    EXPECT_EQ(player.status(), 0);
    server.Stop();
    const std::string err = player.Err();
    const std::string page = root_.ReadFile("/tmp/stats.html");

    // Each sink had the outside text to write.
    EXPECT_NE(err.find("/p2?x="), std::string::npos) << err;
    EXPECT_NE(err.find("/redir"), std::string::npos) << err;
    EXPECT_NE(err.find("/kept.txt"), std::string::npos) << "the table's row\n" << err;
    EXPECT_NE(page.find("kept.txt"), std::string::npos) << "the page's row\n" << page;
    EXPECT_NE(err.find("err["), std::string::npos) << "the ring's replay\n" << err;

    EXPECT_EQ(ForgedLines(err), Strings{}) << err;
    EXPECT_EQ(ForgedLines(page), Strings{}) << page;
    // The URL's bytes show escaped, in a line and in the ring's replay; so
    // do the server's where the transport passed them on.
    EXPECT_NE(err.find("/p2?x=\\r\\nFORGED-RAW\\r\\n"), std::string::npos) << err;
    EXPECT_NE(err.find("content-type: text/plain\\x0bFORGED-TYPE"), std::string::npos) << err;
    if (std::string(c.http_bits) == "8")
      EXPECT_NE(err.find("/final?y=\\x0cFORGED-LOCATION"), std::string::npos) << err;
    bool ring_escaped = false;
    for (const std::string& line : Lines(err))
      ring_escaped = ring_escaped || (line.find("err[") != std::string::npos &&
                                      line.find("x=\\r\\nFORGED-RAW\\r\\n") != std::string::npos);
    EXPECT_TRUE(ring_escaped) << err;
    // Each line of a trace is a trace line.
    const Strings traces = ProgramTraces(err);
    for (const char* line : {"a", "FORGED-TRACE-LF", "b", "FORGED-TRACE-CR", "c", "FORGED-TRACE-CRLF"}) {
      EXPECT_NE(std::find(traces.begin(), traces.end(), std::string(line)), traces.end()) << line << "\n" << err;
    }
  }
}

}  // namespace logforgery
