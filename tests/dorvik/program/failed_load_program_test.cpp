// Loads that cannot start: a file that is not there, a host on 127.0.0.1
// that refuses the connection, a server that answers with an error and a
// page of its own (over either transport), and an answer that announces
// more than the player keeps for one load. Every load kind tells the movie
// of the failure once, as it does for any failed load, and the kinds of
// failure read the same to the movie: an error answer's body is nothing a
// load takes, only its status reaches a loader (a sound streamed as it
// plays keeps nothing, so plays whatever its size).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// Error lines, the streams' information lines (a file stream says which
// file it opens) and script traces.
constexpr const char kErrorsAndTraces[] = "37";

// A port on 127.0.0.1 that nothing listens on: bound by the system's
// choice, noted, and closed again. 0 when no socket could be bound.
int RefusingPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// One load kind: the script that starts it (URL stands for the quoted
// URL), the handler that hears how it ended (each of its lines traces
// "heard <kind> ..." and counts), and what it must hear.
struct LoadKind {
  const char* name;
  const char* start;
  const char* heard;  // the one line the movie must trace, after "heard "
};

const LoadKind kKinds[] = {
    {"mcl",
     "mcl = new MovieClipLoader();\n"
     "ml = {};\n"
     "ml.onLoadStart = function (t) { hear(\"mcl onLoadStart\"); };\n"
     "ml.onLoadComplete = function (t, s) { hear(\"mcl onLoadComplete\"); };\n"
     "ml.onLoadInit = function (t) { hear(\"mcl onLoadInit\"); };\n"
     "ml.onLoadError = function (t, e, s) { hear(\"mcl onLoadError \" + e + \" \" + s + \" \" + t); };\n"
     "mcl.addListener(ml);\n"
     "trace(\"started mcl \" + mcl.loadClip(URL, c2));\n",
     "mcl onLoadError URLNotFound 0 _level0.c2"},
    {"xml",
     "x = new XML();\n"
     "x.onLoad = function (ok) { hear(\"xml onLoad \" + ok + \" \" + this.loaded); };\n"
     "trace(\"started xml \" + x.load(URL));\n",
     "xml onLoad false false"},
    {"xml-sendAndLoad",
     "xs = new XML(\"<a/>\");\n"
     "xr = new XML();\n"
     "xr.onLoad = function (ok) { hear(\"xml-sendAndLoad onLoad \" + ok); };\n"
     "trace(\"started xml-sendAndLoad \" + xs.sendAndLoad(URL, xr));\n",
     "xml-sendAndLoad onLoad false"},
    {"loadvars",
     "lv = new LoadVars();\n"
     "lv.onLoad = function (ok) { hear(\"loadvars onLoad \" + ok + \" \" + this.loaded); };\n"
     "trace(\"started loadvars \" + lv.load(URL));\n",
     "loadvars onLoad false false"},
    {"loadvars-sendAndLoad",
     "ls = new LoadVars();\n"
     "ls.a = 1;\n"
     "lr = new LoadVars();\n"
     "lr.onLoad = function (ok) { hear(\"loadvars-sendAndLoad onLoad \" + ok); };\n"
     "trace(\"started loadvars-sendAndLoad \" + ls.sendAndLoad(URL, lr, \"POST\"));\n",
     "loadvars-sendAndLoad onLoad false"},
    {"sound",
     "snd = new Sound();\n"
     "snd.onLoad = function (ok) { hear(\"sound onLoad \" + ok); };\n"
     "snd.loadSound(URL, false);\n",
     "sound onLoad false"},
    {"sound-stream",
     "sst = new Sound();\n"
     "sst.onLoad = function (ok) { hear(\"sound-stream onLoad \" + ok); };\n"
     "sst.loadSound(URL, true);\n",
     "sound-stream onLoad false"},
    {"stylesheet",
     "css = new TextField.StyleSheet();\n"
     "css.onLoad = function (ok) { hear(\"stylesheet onLoad \" + ok); };\n"
     "css.load(URL);\n",
     "stylesheet onLoad false"},
    {"loadvariables",
     "c3.onData = function () { hear(\"loadvariables onData\"); };\n"
     "c3.loadVariables(URL);\n",
     nullptr},
    {"loadmovie",
     "c1.mark = \"kept\";\n"
     "c1.loadMovie(URL);\n",
     nullptr},
    {"loadmovienum", "loadMovieNum(URL, 5);\n", nullptr},
    {"loadvariablesnum", "loadVariablesNum(URL, 6);\n", nullptr},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The trace lines that begin with the prefix, in order, without the
// "TRACE: " and time stamp.
std::vector<std::string> Traces(const std::string& log, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("TRACE: ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 7);
    if (text.rfind(prefix, 0) == 0) found.push_back(text);
  }
  return found;
}

class FailedLoadProgram : public ProgramTest {
 protected:
  // Plays a movie that starts every load kind with the URL (and an
  // XMLSocket to the socket host and port when given), waits until each
  // kind that reports was heard, then 30 frames more, and traces "end";
  // the log.
  std::string PlayLoads(const std::string& url, const std::string& socket_host = "", int socket_port = 0,
                        const std::vector<std::string>& words = {}) {
    std::string script =
        "_root.createEmptyMovieClip(\"c1\", 1);\n"
        "_root.createEmptyMovieClip(\"c2\", 2);\n"
        "_root.createEmptyMovieClip(\"c3\", 3);\n"
        "heard = 0;\n"
        "hear = function (what) { heard = heard + 1; trace(\"heard \" + what); };\n";
    int reporting = 0;
    for (const LoadKind& kind : kKinds) {
      script += Replace(kind.start, "URL", Quoted(url));
      if (kind.heard) ++reporting;
    }
    if (socket_port) {
      script +=
          "sock = new XMLSocket();\n"
          "sock.onConnect = function (ok) { hear(\"xmlsocket onConnect \" + ok); };\n"
          "sock.onClose = function () { hear(\"xmlsocket onClose\"); };\n"
          "trace(\"started xmlsocket \" + sock.connect(" +
          Quoted(socket_host) + ", " + std::to_string(socket_port) + "));\n";
      ++reporting;
    }
    script += "expected = " + std::to_string(reporting) +
              ";\n"
              "n = 0;\n"
              "done = 0;\n"
              "onEnterFrame = function () {\n"
              "  n = n + 1;\n"
              "  if (done == 0) { if (heard == expected) { done = n; } }\n"
              "  if (done == 0) { if (n == 600) { done = n; } }\n"
              "  if (done > 0) { if (n == done + 30) {\n"
              "    trace(\"after c1 \" + c1.mark + \" \" + typeof c1 + \" \" + c1.getBytesTotal());\n"
              "    trace(\"after c3 \" + typeof c3 + \" \" + c3.a);\n"
              "    trace(\"after levels \" + typeof _level5 + \" \" + _level5.getBytesTotal() + \" \" +\n"
              "          typeof _level6);\n"
              "    trace(\"end\");\n"
              "  } }\n"
              "};\n";
    swftest::Movie movie(8);
    movie.SetFrameRate(60);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    EXPECT_TRUE(root_.WriteFile("/usr/widgets/loads.swf", bytes.data(), bytes.size()));
    ChildProgram child;
    std::vector<std::string> argv = {"-l", kErrorsAndTraces};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), {"-i", "/usr/widgets/loads.swf"});
    EXPECT_TRUE(PlayUntil(&child, argv, "TRACE: end\n"));
    EXPECT_EQ(child.status(), 0) << child.Err();
    return child.Err();
  }

  // Every kind that reports was heard once, with its line, and nothing
  // else was heard; what the loads left behind reads as after any failed
  // load: the clip and the level loaded into emptied with no bytes to come
  // (-1), no variables, no level made for the variables. A loader hears
  // the status of an HTTP error answer. With stream_plays the streamed
  // sound hears its success.
  void ExpectEachHeardOnce(const std::string& log, bool with_socket, const std::string& status = "0",
                           bool stream_plays = false) {
    std::vector<std::string> expected;
    for (const LoadKind& kind : kKinds) {
      if (!kind.heard) continue;
      const bool streamed = std::string(kind.name) == "sound-stream";
      expected.push_back(streamed && stream_plays ? "sound-stream onLoad true"
                                                  : Replace(kind.heard, "URLNotFound 0", "URLNotFound " + status));
    }
    if (with_socket) expected.push_back("xmlsocket onConnect false");
    for (const std::string& line : expected)
      EXPECT_EQ(Count(log, "TRACE: heard " + line + "\n"), 1u) << line << "\n" << log;
    EXPECT_EQ(Traces(log, "heard ").size(), expected.size()) << log;
    EXPECT_EQ(Traces(log, "after "), (std::vector<std::string>{"after c1 undefined movieclip -1",
                                                                "after c3 movieclip undefined",
                                                                "after levels movieclip -1 undefined"}))
        << log;
  }
};

// How the load cannot start: a relative name next to the movie, a file URL,
// a host whose port refuses the connection (an XMLSocket tries it too), a
// server that answers 404 with a page, over libcurl and over the socket
// transport, or an answer past the load bound.
enum class Failure { kRelativeFile, kFileURL, kRefusedHost, kErrorAnswer, kErrorAnswerSocket, kOversized };

class FailedLoadKinds : public FailedLoadProgram, public ::testing::WithParamInterface<Failure> {};

// Each kind asks for the URL once: its file or network stream opens, and
// the server hears an error answer's request. A kind whose script did
// nothing would still "hear" nothing and pass.
constexpr size_t kAskingKinds = std::size(kKinds);

size_t RequestsOf(const httptest::LocalHttpServer& server, const std::string& path) {
  size_t n = 0;
  for (const auto& r : server.Requests()) n += r.path == path ? 1 : 0;
  return n;
}

TEST_P(FailedLoadKinds, EveryLoadKindHearsTheFailureOnce) {
  switch (GetParam()) {
    case Failure::kRelativeFile: {
      const std::string log = PlayLoads("missing.swf");
      ExpectEachHeardOnce(log, false);
      EXPECT_EQ(Count(log, "FileStreamRequest::Open(): Opening file '/usr/widgets/missing.swf'"), kAskingKinds) << log;
      break;
    }
    case Failure::kFileURL: {
      const std::string log = PlayLoads("file:///usr/widgets/none/missing.xml");
      ExpectEachHeardOnce(log, false);
      EXPECT_EQ(Count(log, "FileStreamRequest::Open(): Opening file '/usr/widgets/none/missing.xml'"), kAskingKinds)
          << log;
      break;
    }
    case Failure::kRefusedHost: {
      const int port = RefusingPort();
      ASSERT_NE(port, 0);
      const std::string log =
          PlayLoads("http://127.0.0.1:" + std::to_string(port) + "/missing.swf", "127.0.0.1", port);
      ExpectEachHeardOnce(log, true);
      EXPECT_EQ(Count(log, "): Opening protocol 'http://' host '127.0.0.1' port " + std::to_string(port) +
                               " location '/missing.swf'"),
                kAskingKinds)
          << log;
      break;
    }
    case Failure::kErrorAnswer:
    case Failure::kErrorAnswerSocket: {
      httptest::LocalHttpServer server;
      ASSERT_TRUE(server.Start());
      const std::string page = "<html><body>Not here: a=1&b=2</body></html>\n";
      server.SetResponse("/missing.swf", httptest::MakeResponse("404 Not Found", {"Content-Type: text/html"}, page));
      std::vector<std::string> words;
      if (GetParam() == Failure::kErrorAnswerSocket) words = {"-H", "8"};
      // The loader's status tells that the server's answer was heard.
      const std::string log = PlayLoads(server.Url("/missing.swf"), "", 0, words);
      ExpectEachHeardOnce(log, false, "404");
      EXPECT_EQ(RequestsOf(server, "/missing.swf"), kAskingKinds) << log;
      server.Stop();
      break;
    }
    case Failure::kOversized: {
      // 3 MB, past the bound of the default heap's player (1.2 MB).
      httptest::LocalHttpServer server;
      ASSERT_TRUE(server.Start());
      server.SetResponse("/big", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                        std::string(3u << 20, 'a')));
      const std::string log = PlayLoads(server.Url("/big"));
      ExpectEachHeardOnce(log, false, "0", true);
      // Loads of one URL share one transfer of it: each opens its stream.
      EXPECT_EQ(Count(log, "): Opening protocol 'http://' host '127.0.0.1' port " + std::to_string(server.port()) +
                               " location '/big'"),
                kAskingKinds)
          << log;
      server.Stop();
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedLoadKinds,
                         ::testing::Values(Failure::kRelativeFile, Failure::kFileURL, Failure::kRefusedHost,
                                           Failure::kErrorAnswer, Failure::kErrorAnswerSocket, Failure::kOversized),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           switch (info.param) {
                             case Failure::kRelativeFile:
                               return std::string("RelativeFile");
                             case Failure::kFileURL:
                               return std::string("FileURL");
                             case Failure::kRefusedHost:
                               return std::string("RefusedHost");
                             case Failure::kErrorAnswer:
                               return std::string("ErrorAnswer");
                             case Failure::kErrorAnswerSocket:
                               return std::string("ErrorAnswerOverTheSocketTransport");
                             case Failure::kOversized:
                               return std::string("Oversized");
                           }
                           return std::string("Unknown");
                         });

// Content the player refuses (a start movie of SWF 10, an ActionScript 3
// movie, shown as the broken-content movie, and such a movie loaded into a
// level) leaves nothing behind at exit: no block of the port's heaps is
// still in use, no event was counted as undelivered, and error 15 has its
// own name.
TEST_F(FailedLoadProgram, RefusedContentLeavesNothingBehindAtExit) {
  auto bytes_of = [](swftest::Movie& m) {
    const swftest::Bytes b = m.Finish();
    return std::string(b.begin(), b.end());
  };
  swftest::Movie later(10);
  later.ShowFrame();
  swftest::Movie as3(9);
  as3.FileAttributes(swftest::kAttrActionScript3);
  as3.Tag(82, swftest::Bytes{1, 0, 0, 0, 'x', 0, 0x10, 0, 0x2e, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  as3.ShowFrame();
  swftest::Movie loader(8);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&loader.DoAction(),
                                   "loadMovieNum(\"as3.swf\", 1);\n"
                                   "var n = 0;\n"
                                   "onEnterFrame = function () { n = n + 1; if (n == 12) trace(\"played on\"); };\n",
                                   &error))
      << error;
  loader.ShowFrame();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/later.swf", bytes_of(later)));
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/as3.swf", bytes_of(as3)));
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/loader.swf", bytes_of(loader)));

  const struct Case {
    const char* name;
    const char* movie;
    std::vector<std::string> seen;  // the point of the run to stop at (none: its end)
    int status;
  } cases[] = {
      {"a start movie of SWF 10", "/usr/widgets/later.swf", {}, 255},
      {"an ActionScript 3 start movie", "/usr/widgets/as3.swf", {"(EI_ActionScript3Error)\n"}, 0},
      // The level's movie was loaded (its code reported) and the loader plays on.
      {"an ActionScript 3 movie in a level", "/usr/widgets/loader.swf",
       {"(EI_ActionScript3Error)\n", "TRACE: played on\n"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProgram child;
    std::string err;
    if (!c.seen.empty()) {
      ASSERT_TRUE(PlayUntilAll(&child, {"-l", "1023", "-i", c.movie}, c.seen)) << child.Err();
      err = child.Err();
      EXPECT_EQ(child.status(), c.status) << err;
    } else {
      EXPECT_EQ(RunPlayer({"--HeapDestructionBypass=0", "-l", "1023", "-i", c.movie}), c.status) << err_;
      err = err_;
    }
    EXPECT_EQ(err.find("still in use"), std::string::npos) << err;
    EXPECT_EQ(err.find("deliveries failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("OUT OF RANGE"), std::string::npos) << err;
  }
}

}  // namespace
