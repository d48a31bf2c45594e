// Code without device trust has one ledger of script time per site, over
// every way its code runs, and is charged only its own running time. The
// player program plays a local master under /usr/widgets (device trust)
// that traces each of its frames, and loads children of other sites
// (http://127.0.0.1:P/, http://localhost:P/, http://127.0.0.2:Q/) into its
// levels once it has played 2 s alone:
//   - an endless loop or recursion in any entry point (a timer, an
//     onEnterFrame, a LocalConnection method, LoadVars.onData, a class
//     constructor, 30 busy clips, 8 copies under query URLs, or natives
//     that call back in a grandchild): the master keeps at least half its
//     rate, goes no longer than kLongestGapMs without a frame (less what
//     the machine kept the player from a processor), the movie whose code
//     ran is stopped with one line, within kStoppedWithinMs, and SIGTERM
//     ends the player cleanly;
//   - two and three children with about 2 s of finite work each: all
//     finish with the right result, and their next frame follows;
//   - a stopped child's URL loaded again runs its script;
//   - the callbacks of a child whose run waits aside wait until that run
//     has ended, then run once each, in the order they came;
//   - masters at 12, 20 and 30 fps keep half their rate over 10 s beside
//     one and two looping children, and beside a slave (-M) whose web
//     child or own web movie loops.
// The children's work is sized from a calibration in the run itself (the
// same loop in a child's frame script, timed in short trials), so that 2 s
// of work is about 2 s on any machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scripttimeprogram {

using Strings = std::vector<std::string>;

// The master plays alone this long before the case starts (ms).
constexpr long kBeforeMs = 2000;
// The longest the master may go without a frame once the case started,
// less what the machine kept the player from a processor (ms): code that
// cannot wait aside is stopped after 1 s, and a frame follows.
constexpr long kLongestGapMs = 2500;
// The latest a movie with an endless loop may be stopped after the case
// started (ms of the master's clock).
constexpr long kStoppedWithinMs = 15000;

httptest::Response SwfAnswer(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash", "Cache-Control: no-store"},
                                body, true);
}

httptest::Response TextAnswer(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, body, true);
}

// The answer, sent once the server has held the request for pause_ms.
httptest::Response Held(const httptest::Response& answer, int pause_ms) {
  httptest::Response held;
  held.Add("", pause_ms);
  for (const httptest::Piece& piece : answer.pieces) held.pieces.push_back(piece);
  return held;
}

// Every "{base}" of the text replaced by the base.
std::string WithBase(std::string text, const std::string& base) {
  const std::string mark = "{base}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + base.size()))
    text.replace(at, mark.size(), base);
  return text;
}

// The log's lines, leaving out the replay of the error lines at the end
// ("err[N]: ...").
Strings LogLines(const std::string& log) {
  Strings lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.find(" err[") == std::string::npos) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A line that stops a movie's script for good names it after "the script
// of " ("stack overflow in the script of <url>: ...", "the script of
// <url> is stuck: ...").
const char kStopHead[] = "PlatformPlayer::ReportError() - ";
const char kScriptOf[] = "the script of ";

bool IsStopLine(const std::string& line) {
  return line.find(kStopHead) != std::string::npos && line.find(kScriptOf) != std::string::npos;
}

// Whether the stop line names the URL (whole: not a longer URL that starts
// with it).
bool NamesUrl(const std::string& line, const std::string& url) {
  const std::string head = kScriptOf + url;
  const size_t at = line.find(head);
  if (at == std::string::npos) return false;
  const size_t after = at + head.size();
  return after == line.size() || line[after] == ' ' || line[after] == ':';
}

int StopLinesOf(const std::string& log, const std::string& url) {
  int n = 0;
  for (const std::string& line : LogLines(log))
    if (IsStopLine(line) && NamesUrl(line, url)) ++n;
  return n;
}

int AllStopLines(const std::string& log) {
  int n = 0;
  for (const std::string& line : LogLines(log))
    if (IsStopLine(line)) ++n;
  return n;
}

// The offset of the first stop line naming the URL (any URL when empty);
// npos when none.
size_t StopLineAt(const std::string& log, const std::string& url = std::string()) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(" err[") == std::string::npos && IsStopLine(line) && (url.empty() || NamesUrl(line, url)))
      return start;
    start = end + 1;
  }
  return std::string::npos;
}

int TracesOf(const std::string& log, const std::string& text) {
  int n = 0;
  for (const std::string& trace : ProgramTraces(log))
    if (trace == text) ++n;
  return n;
}

// The offset of the trace line, npos when none.
size_t TraceAt(const std::string& log, const std::string& text, size_t from = 0) {
  const std::string line = "TRACE: " + text + "\n";
  return log.find(line, from);
}

// The sum the finite work computes: i % 7 over i below n.
long long WorkSum(long long n) { return (n / 7) * 21 + (n % 7) * (n % 7 - 1) / 2; }

// What the master does: its rate, whether it loads the calibration
// (CalibrationScript) first, what it runs when the
// case starts (once it has played kBeforeMs and gate 0 is open), what it
// runs once gate k (1, 2, ...) is open, what it runs every frame after the
// start, and how long it counts its frames for after the start.
struct MasterSpec {
  int rate = 20;
  bool calibrate = false;
  std::string start;
  Strings gates;
  std::string each;
  long window_ms = 8000;
};

// The calibration: a child of a site of its own (127.0.0.3, no child's
// site: code whose domain's _global another movie of the site made runs
// its lookups through the access checks between two contexts, several
// times slower, so a child of the calibration's site would do the same
// work more slowly than its siblings) in _level9 whose frame times the
// children's loop (the same frame script code, on its own timeline) in
// short trials, one a frame, each well within any share of a frame: the
// count is doubled until a trial takes kTrialMs, then 11 trials are timed;
// while their median is under half of kTrialMs (the first was slow) the
// count is doubled and they are timed again. The median and the fastest
// trial are traced ("calibrated <iterations> <ms> <fastest ms>").
constexpr int kTrialMs = 8;

std::string CalibrationScript() {
  const std::string trial = std::to_string(kTrialMs);
  return "if (n == undefined) {\n  n = 1000;\n  sizing = 1;\n  trials = 0;\n  times = [];\n}\n"
         "if (trials < 11) {\n"
         "  var c0 = getTimer();\n"
         "  i = 0;\n  s = 0;\n"
         "  while (i < n) { s = s + i % 7; i = i + 1; }\n"
         "  var ct = getTimer() - c0;\n"
         "  if (sizing == 1) {\n"
         "    if (ct < " + trial + ") n = n * 2; else sizing = 0;\n"
         "  } else {\n"
         "    times[trials] = ct;\n"
         "    trials = trials + 1;\n"
         "    if (trials == 11) {\n"
         "      times.sort(function (a, b) { return a - b; });\n"
         "      if (times[5] * 2 < " + trial + ") {\n"
         "        n = n * 2;\n        trials = 0;\n        times = [];\n"
         "      } else {\n"
         "        trace(\"calibrated \" + n + \" \" + times[5] + \" \" + times[0]);\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// The master's script. Gates are files on the server that the test makes
// when the master may go on ("/gate<k>.txt" answering "gate=open"); the
// master asks for the next one every 100 ms until it is there.
std::string MasterScript(const MasterSpec& m, const std::string& base, const std::string& calibration_base) {
  std::string s =
      "n = 0;\nphase = 0;\nopened = 0;\npolling = 0;\nlastPoll = -100000;\n";
  if (m.calibrate) s += "loadMovieNum(\"" + calibration_base + "/calibrate.swf\", 9);\n";
  s += "poll = function () {\n"
       "  _level0.polling = 1;\n"
       "  var lv = new LoadVars();\n"
       "  lv.onLoad = function (ok) {\n"
       "    _level0.polling = 0;\n"
       "    if (ok && this.gate == \"open\") _level0.opened = _level0.opened + 1;\n"
       "  };\n"
       "  lv.load(\"" + base + "/gate\" + _level0.opened + \".txt\");\n"
       "};\n"
       "onEnterFrame = function () {\n"
       "  var now = getTimer();\n"
       "  n = n + 1;\n"
       "  trace(\"master at \" + now + \" \" + new Date().getTime());\n"
       "  if (n == 1) t0 = now;\n"
       "  if (opened < " + std::to_string(m.gates.size() + 1) + " && polling == 0 && now - lastPoll >= 100) {\n"
       "    lastPoll = now;\n"
       "    poll();\n"
       "  }\n"
       "  if (phase == 0 && opened > 0 && now - t0 >= " + std::to_string(kBeforeMs) + ") {\n"
       "    phase = 1;\n"
       "    t1 = now;\n"
       "    trace(\"case start at \" + now);\n" +
       m.start +
       "  }\n"
       "  if (phase == 1) {\n";
  for (size_t k = 0; k < m.gates.size(); ++k) {
    const std::string done = "g" + std::to_string(k + 1);
    s += "    if (opened > " + std::to_string(k + 1) + " && " + done + " == undefined) {\n"
         "      " + done + " = 1;\n" + m.gates[k] + "    }\n";
  }
  s += m.each +
       "    if (now - t1 >= " + std::to_string(m.window_ms) + " && ended == undefined) {\n"
       "      ended = 1;\n"
       "      trace(\"window end at \" + now);\n"
       "    }\n"
       "  }\n"
       "};\n"
       "trace(\"master ready\");\n";
  return s;
}

// The log without the master's frame lines, and at most its first 150
// and last 100 other lines: what a failure shows.
std::string Shown(const std::string& log) {
  Strings kept;
  for (const std::string& line : LogLines(log))
    if (line.find("TRACE: master at ") == std::string::npos) kept.push_back(line);
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i == 150 && kept.size() > 250) {
      out += "... " + std::to_string(kept.size() - 250) + " lines ...\n";
      i = kept.size() - 100;
    }
    out += kept[i] + "\n";
  }
  return out;
}

// One run of the player with its server: the master on the device root,
// the children served, the player's processor waits sampled.
class PlayerRun {
 public:
  PlayerRun(const TempDeviceRoot& root, const std::string& name) : name_(name), player_(root, name) {}
  ~PlayerRun() {
    waits_.Stop();
    if (player_.child().running()) {
      player_.child().Signal(SIGKILL);
      player_.child().Wait(20000);
    }
    server_.Stop();
    third_.Stop();
    calibration_.Stop();
  }

  bool StartServer() {
    if (!server_.Start()) return false;
    port_ = std::to_string(server_.port());
    return true;
  }
  // A server on 127.0.0.2: a third site.
  bool StartThirdSite() { return third_.StartOn("127.0.0.2"); }
  // http://127.0.0.1:P and http://localhost:P: two sites.
  std::string Base() const { return "http://127.0.0.1:" + port_; }
  std::string OtherBase() const { return "http://localhost:" + port_; }
  // Site 0, 1 or 2 (127.0.0.1, localhost, 127.0.0.2).
  std::string SiteBase(int site) const {
    return site == 0 ? Base() : site == 1 ? OtherBase() : "http://127.0.0.2:" + std::to_string(third_.port());
  }
  void Serve(const std::string& path, const httptest::Response& response) { server_.SetResponse(path, response); }
  void ServeOn(int site, const std::string& path, const httptest::Response& response) {
    (site == 2 ? third_ : server_).SetResponse(path, response);
  }
  void ServeEach(const std::string& path, const std::vector<httptest::Response>& responses) {
    server_.SetResponses(path, responses);
  }
  int RequestsOf(const std::string& path) const {
    int n = 0;
    for (const httptest::RecordedRequest& r : server_.Requests())
      if (r.path == path) ++n;
    return n;
  }
  void OpenGate(int k) { server_.SetResponse("/gate" + std::to_string(k) + ".txt", TextAnswer("gate=open")); }

  // With a slave: the master plays with -M, the slave (a device path or a
  // URL) beside it.
  bool Start(const MasterSpec& m, const std::string& slave = std::string()) {
    spec_ = m;
    std::string calibration_base;
    if (m.calibrate) {
      if (!calibration_.StartOn("127.0.0.3")) return false;
      calibration_base = "http://127.0.0.3:" + std::to_string(calibration_.port());
      calibration_.SetResponse("/calibrate.swf",
                               SwfAnswer(swftest::ScriptMovie::Looping({CalibrationScript()}).Rate(m.rate).Text()));
    }
    if (!MakeDirs(player_.Path("/usr/widgets")) ||
        !WriteWholeFile(player_.Path("/usr/widgets/master.swf"),
                        swftest::ScriptMovie::Frames({MasterScript(m, Base(), calibration_base)})
                            .Rate(m.rate)
                            .End(swftest::ScriptMovie::Ending::kNone)
                            .Text()) ||
        !(slave.empty() ? player_.Start("/usr/widgets/master.swf")
                        : player_.Start(slave, {"-M", "/usr/widgets/master.swf"})))
      return false;
    sampled_ = waits_.Add(player_.child().pid());
    waits_.Start();
    return true;
  }
  std::string Path(const std::string& device_path) const { return player_.Path(device_path); }
  ChildProgram& program() { return player_.child(); }
  std::string Err() { return player_.child().Err(); }

  // Waits until the log satisfies the check; false when it did not within
  // timeout_ms (3 s once a wait has failed: the run has shown its fault),
  // or the player ended.
  bool WaitUntil(const std::function<bool(const std::string&)>& check, int timeout_ms) {
    if (missed_) timeout_ms = std::min(timeout_ms, 3000);
    for (int waited = 0;; waited += 20) {
      if (check(Err())) return true;
      if (waited >= timeout_ms || program().Wait(0)) {
        missed_ = !check(Err());
        return !missed_;
      }
      usleep(20 * 1000);
    }
  }
  bool WaitFor(const std::string& text, int timeout_ms) {
    return WaitUntil([&](const std::string& log) { return log.find(text) != std::string::npos; }, timeout_ms);
  }
  bool WaitForTrace(const std::string& text, int timeout_ms) { return WaitFor("TRACE: " + text + "\n", timeout_ms); }
  bool WaitForStop(const std::string& url, int timeout_ms) {
    return WaitUntil([&](const std::string& log) { return StopLineAt(log, url) != std::string::npos; }, timeout_ms);
  }
  // Waits until the master has traced `frames` more frames after the
  // offset.
  bool WaitForFramesAfter(size_t from, int frames, int timeout_ms) {
    return WaitUntil(
        [&](const std::string& log) {
          int n = 0;
          for (size_t at = log.find("TRACE: master at ", from); at != std::string::npos;
               at = log.find("TRACE: master at ", at + 1))
            if (++n >= frames) return true;
          return false;
        },
        timeout_ms);
  }
  // The master's window after the start, then 10 frames more: it plays on.
  bool WaitForWindowEnd() {
    const bool ended = WaitFor("TRACE: window end at ", static_cast<int>(spec_.window_ms) + 60000);
    return WaitForFramesAfter(Err().size(), 10, 30000) && ended;
  }

  // The calibration's iterations for `ms` of work; 0 when it did not come.
  long long Iterations(long ms) {
    const std::string head = "TRACE: calibrated ";
    if (!WaitFor(head, 60000)) return 0;
    const std::string err = Err();
    char* rest = nullptr;
    const long long cn = std::strtoll(err.c_str() + err.find(head) + head.size(), &rest, 10);
    const long long ct = std::strtoll(rest, nullptr, 10);
    if (cn <= 0 || ct <= 0) return 0;
    std::printf("%s: the loop runs %lld iterations in %lld ms\n", name_.c_str(), cn, ct);
    return cn * ms / ct;
  }

  // Milliseconds the player waited for a processor from the wall time given
  // to the end of the sampling (read after End; -1 when unknown).
  double WaitedFrom(double from_wall) const { return waits_.WaitOver(sampled_, from_wall, sampled_until_); }

  // Ends the player with SIGTERM: it must end with status 0 and no fatal
  // error. Its log.
  std::string End() {
    // Read before the last sample, which Stop takes.
    sampled_until_ = dv::WallClockMs() - 5;
    waits_.Stop();
    EXPECT_TRUE(program().Signal(SIGTERM));
    EXPECT_TRUE(program().Wait(20000));
    const std::string err = Err();
    EXPECT_EQ(program().status(), 0);
    EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos);
    EXPECT_EQ(err.find("Terminating player"), std::string::npos);
    return err;
  }

  // The master's clock at its case start (-1 when none), and at its first
  // frame after the offset and its last before it (-1 when none).
  static long StartTime(const std::string& err) {
    const std::string mark = "TRACE: case start at ";
    const size_t at = err.find(mark);
    return at == std::string::npos ? -1 : std::atol(err.c_str() + at + mark.size());
  }
  static long FrameAfter(const std::string& err, size_t from) {
    const std::string mark = "TRACE: master at ";
    const size_t at = err.find(mark, from);
    return at == std::string::npos ? -1 : std::atol(err.c_str() + at + mark.size());
  }
  static long FrameBefore(const std::string& err, size_t to) {
    const std::string mark = "TRACE: master at ";
    const size_t at = err.rfind(mark, to);
    return at == std::string::npos ? -1 : std::atol(err.c_str() + at + mark.size());
  }

  // The master's frames over the case: at least half its rate (or of what
  // it played before, when that was less) over the window after the start,
  // and over the part of it before the first stop when that is 2 s or
  // more; and no gap of its own past kLongestGapMs from the start to the
  // end of the log.
  void ExpectMasterPlayed(const std::string& err) {
    const std::vector<dv::FrameCall> calls = dv::FrameCalls(err, "TRACE: master at ", 0);
    const long t1 = StartTime(err);
    ASSERT_GE(t1, 0) << "no start";
    ASSERT_GE(calls.size(), 2u) << "no frames";
    const long t0 = calls.front().at;
    long before = 0;
    for (const dv::FrameCall& c : calls)
      if (c.at > t0 && c.at <= t1) ++before;
    const double rate_before = t1 > t0 ? before * 1000.0 / (t1 - t0) : 0;
    const double rate = std::min<double>(spec_.rate, rate_before);
    // The windows: the whole one, and the one up to the first stop.
    std::vector<long> ends = {spec_.window_ms};
    const size_t first_stop = StopLineAt(err);
    if (first_stop != std::string::npos) {
      const long busy = FrameBefore(err, first_stop) - t1;
      if (busy >= 2000 && busy < spec_.window_ms) ends.push_back(busy);
    }
    for (long end : ends) {
      long frames = 0;
      for (const dv::FrameCall& c : calls)
        if (c.at > t1 && c.at <= t1 + end) ++frames;
      const long least = static_cast<long>(rate * end / 1000 / 2);
      std::printf("%s: the master at %d fps played %.1f frames a second before the start, %ld frames in the %ld ms "
                  "after it (at least %ld)\n",
                  name_.c_str(), spec_.rate, rate_before, frames, end, least);
      EXPECT_GE(frames, least) << "in the " << end << " ms after the start";
    }
    // The gaps between frames after the start (on the wall clock, where
    // the samples are), and from the last frame sampled to the end of the
    // sampling: a master that plays no more has one long gap at the end.
    long longest = 0, longest_raw = 0;
    double longest_waited = 0;
    double last_wall = -1;
    for (size_t k = 0; k < calls.size(); ++k) {
      const double wall = calls[k].at + calls[k].wall_offset;
      // The frames after the sampling ended (on the way to SIGTERM).
      if (wall >= sampled_until_) break;
      if (k > 0 && calls[k].at > t1) {
        const long span = calls[k].at - calls[k - 1].at;
        const double waited = waits_.WaitOver(sampled_, last_wall, wall);
        ASSERT_GE(waited, 0) << "the samples do not cover the frames at " << calls[k - 1].at << " and "
                             << calls[k].at;
        const long own = static_cast<long>(span - waited);
        if (own > longest) {
          longest = own;
          longest_waited = waited;
        }
        longest_raw = std::max(longest_raw, span);
      }
      last_wall = wall;
    }
    if (last_wall >= 0) {
      const long span = static_cast<long>(sampled_until_ - last_wall);
      const double waited = waits_.WaitOver(sampled_, last_wall, sampled_until_);
      const long own = static_cast<long>(span - std::max(0.0, waited));
      if (own > longest) {
        longest = own;
        longest_waited = waited;
      }
      longest_raw = std::max(longest_raw, span);
    }
    std::printf("%s: the master's longest gap after the start %ld ms, %ld ms of its own (%.0f ms waiting for a "
                "processor; bound %ld ms)\n",
                name_.c_str(), longest_raw, longest, longest_waited, kLongestGapMs);
    EXPECT_LE(longest, kLongestGapMs);
  }

 private:
  std::string name_;
  RootedPlayer player_;
  httptest::LocalHttpServer server_;
  httptest::LocalHttpServer third_;
  // The calibration's site (127.0.0.3).
  httptest::LocalHttpServer calibration_;
  std::string port_;
  MasterSpec spec_;
  dv::WaitSampler waits_;
  int sampled_ = 0;
  double sampled_until_ = 0;
  bool missed_ = false;
};

// ---- Endless code in every entry point ----

// A movie the case serves: its path (from the base) and its frames' scripts
// ("{base}" stands for http://127.0.0.1:P). A library exports an empty
// sprite as "spinner" before its frames; a looping movie runs its last
// frame again and again.
enum class Kind { kFrames, kLibrary, kLooping };
struct Served {
  const char* path;
  Strings frames;
  Kind kind = Kind::kFrames;
};

std::string ServedText(const Served& served, const std::string& base) {
  Strings frames;
  for (const std::string& f : served.frames) frames.push_back(WithBase(f, base));
  if (served.kind == Kind::kFrames) return swftest::ScriptMovie::Frames(frames).Rate(20).Text();
  if (served.kind == Kind::kLooping) return swftest::ScriptMovie::Looping(frames).Rate(20).Text();
  swftest::Movie movie(8);
  movie.SetFrameRate(20);
  movie.DefineSprite(1).ShowFrame();
  movie.ExportAssets({{1, "spinner"}});
  for (const std::string& f : frames) {
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), f, &error)) << error << "\n" << f;
    movie.ShowFrame();
  }
  movie.DoAction().Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

struct EndlessCase {
  const char* name;
  // Loaded into _level1 as /child.swf.
  Served child;
  // Other movies it loads.
  std::vector<Served> others;
  // The paths whose movies must be stopped, each with one line.
  Strings stopped;
  // The trace that shows the endless code began, and how often it must
  // come (each stopped movie's code begins once).
  const char* begun;
  int begun_times;
};

// A child that loads /grand.swf into a clip of its own.
#define GRANDCHILD_LOADER \
  "holder = this.createEmptyMovieClip(\"holder\", 1);\nholder.loadMovie(\"{base}/grand.swf\");\n"

// The endless code of a case: traces `begun`, then never ends.
#define ENDLESS "trace(\"case code\");\nwhile (true) {}\ntrace(\"case after\");\n"
#define ENDLESS_FN "function () {\n" ENDLESS "}"

const std::vector<EndlessCase>& EndlessCases() {
  static const std::vector<EndlessCase> cases = {
      {"SetTimeout", {"/child.swf", {"setTimeout(" ENDLESS_FN ", 50);\n"}}, {}, {"/child.swf"}, "case code", 1},
      {"SetInterval", {"/child.swf", {"setInterval(" ENDLESS_FN ", 50);\n"}}, {}, {"/child.swf"}, "case code", 1},
      {"OnEnterFrame", {"/child.swf", {"onEnterFrame = " ENDLESS_FN ";\n"}}, {}, {"/child.swf"}, "case code", 1},
      {"LocalConnectionMethod",
       {"/child.swf",
        {"lc = new LocalConnection();\nlc.spin = " ENDLESS_FN ";\n"
         "trace(\"connected \" + lc.connect(\"spinner\"));\n"
         "out = new LocalConnection();\nout.send(\"spinner\", \"spin\");\n"}},
       {},
       {"/child.swf"},
       "case code",
       1},
      {"LoadVarsOnData",
       {"/child.swf",
        {"lv = new LoadVars();\nlv.onData = " ENDLESS_FN ";\nlv.load(\"{base}/data.txt\");\n"}},
       {},
       {"/child.swf"},
       "case code",
       1},
      {"RegisterClassConstructor",
       {"/child.swf",
        {"Object.registerClass(\"spinner\", " ENDLESS_FN ");\nthis.attachMovie(\"spinner\", \"spun\", 1);\n"},
        Kind::kLibrary},
       {},
       {"/child.swf"},
       "case code",
       1},
      // Each clip's handler ends after 80 ms, but together they never leave
      // the share.
      {"ThirtyBusyClips",
       {"/child.swf",
        {"i = 0;\n"
         "while (i < 30) {\n"
         "  c = this.createEmptyMovieClip(\"c\" + i, i + 1);\n"
         "  c.onEnterFrame = function () {\n"
         "    var t = getTimer();\n"
         "    while (getTimer() - t < 80) {}\n"
         "  };\n"
         "  i = i + 1;\n"
         "}\n"
         "trace(\"case code\");\n"}},
       {},
       {"/child.swf"},
       "case code",
       1},
      {"EightCopiesUnderQueryUrls",
       {"/child.swf",
        {"loadMovieNum(\"{base}/copy.swf?n=1\", 2);\nloadMovieNum(\"{base}/copy.swf?n=2\", 3);\n"
         "loadMovieNum(\"{base}/copy.swf?n=3\", 4);\nloadMovieNum(\"{base}/copy.swf?n=4\", 5);\n"
         "loadMovieNum(\"{base}/copy.swf?n=5\", 6);\nloadMovieNum(\"{base}/copy.swf?n=6\", 7);\n"
         "loadMovieNum(\"{base}/copy.swf?n=7\", 8);\nloadMovieNum(\"{base}/copy.swf?n=8\", 9);\n"}},
       {{"/copy.swf?n=1", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=2", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=3", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=4", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=5", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=6", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=7", {ENDLESS, "trace(\"copy frame 2\");\n"}},
        {"/copy.swf?n=8", {ENDLESS, "trace(\"copy frame 2\");\n"}}},
       {"/copy.swf?n=1", "/copy.swf?n=2", "/copy.swf?n=3", "/copy.swf?n=4", "/copy.swf?n=5", "/copy.swf?n=6",
        "/copy.swf?n=7", "/copy.swf?n=8"},
       "case code",
       8},
      // A grandchild (loaded into a clip of the child, the same site)
      // whose code recurses through a native that calls back; its frame
      // would run again and again.
      {"SortComparatorInAGrandchild",
       {"/child.swf", {GRANDCHILD_LOADER}},
       {{"/grand.swf",
         {"trace(\"case code\");\n"
          "cmp = function (x, y) { a.sort(cmp); return x - y; };\n"
          "a = [3, 1, 2];\na.sort(cmp);\ntrace(\"case after\");\n"},
         Kind::kLooping}},
       {"/grand.swf"},
       "case code",
       1},
      {"ToStringInAGrandchild",
       {"/child.swf", {GRANDCHILD_LOADER}},
       {{"/grand.swf",
         {"trace(\"case code\");\n"
          "o = {};\no.toString = function () { return String(this); };\n"
          "trace(String(o));\ntrace(\"case after\");\n"},
         Kind::kLooping}},
       {"/grand.swf"},
       "case code",
       1},
      {"JoinInAGrandchild",
       {"/child.swf", {GRANDCHILD_LOADER}},
       {{"/grand.swf",
         {"trace(\"case code\");\n"
          "a = [1, 2];\na[2] = a;\ntrace(a.join(\",\"));\ntrace(\"case after\");\n"},
         Kind::kLooping}},
       {"/grand.swf"},
       "case code",
       1},
  };
  return cases;
}

std::string EndlessCaseName(const ::testing::TestParamInfo<EndlessCase>& info) { return info.param.name; }
void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }

class EndlessCode : public ProgramTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessCode, StopsTheMovieWhoseCodeRanWhileTheMasterPlaysOn) {
  const EndlessCase& c = GetParam();
  PlayerRun run(root_, c.name);
  ASSERT_TRUE(run.StartServer());
  const std::string base = run.Base();
  run.Serve(c.child.path, SwfAnswer(ServedText(c.child, base)));
  for (const Served& other : c.others) run.Serve(other.path, SwfAnswer(ServedText(other, base)));
  run.Serve("/data.txt", TextAnswer("a=1"));
  run.OpenGate(0);
  MasterSpec m;
  m.start = "    loadMovieNum(\"" + base + c.child.path + "\", 1);\n";
  ASSERT_TRUE(run.Start(m));

  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  for (const std::string& path : c.stopped)
    EXPECT_TRUE(run.WaitForStop(base + path, kStoppedWithinMs + 15000)) << "no stop of " << path;
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();

  const long start = PlayerRun::StartTime(err);
  for (const std::string& path : c.stopped) {
    const std::string url = base + path;
    EXPECT_EQ(StopLinesOf(err, url), 1) << url;
    const size_t at = StopLineAt(err, url);
    if (at == std::string::npos) continue;
    const long stopped = PlayerRun::FrameAfter(err, at) - start;
    std::printf("%s: %s stopped by %ld ms after the start (bound %ld ms)\n", c.name, path.c_str(), stopped,
                kStoppedWithinMs);
    EXPECT_LE(stopped, kStoppedWithinMs) << url;
  }
  // No other movie stopped: the child that loaded the copies or the
  // grandchild did nothing endless.
  EXPECT_EQ(AllStopLines(err), static_cast<int>(c.stopped.size()));
  EXPECT_EQ(TracesOf(err, c.begun), c.begun_times);
  EXPECT_EQ(TracesOf(err, "case after"), 0);
  EXPECT_EQ(TracesOf(err, "copy frame 2"), 0);
  run.ExpectMasterPlayed(err);
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessCode, ::testing::ValuesIn(EndlessCases()), EndlessCaseName);

// ---- Finite work beside siblings ----

// Children loaded in one frame, each with about 2 s of finite work in its
// first frame, each of a site of its own (127.0.0.1, localhost,
// 127.0.0.2): whatever a site's ledger holds of its movies together, each
// child's work is well within the 5 s after which endless code stops. All
// finish, with the right result, their next frame follows, and they
// share fairly: none takes much longer than another.
struct FiniteCase {
  const char* name;
  std::vector<int> sites;
};

// As the faults were seen with: a little over 2 s.
constexpr long kFiniteWorkMs = 2200;

std::string FiniteCaseName(const ::testing::TestParamInfo<FiniteCase>& info) { return info.param.name; }
void PrintTo(const FiniteCase& c, std::ostream* out) { *out << c.name; }

class FiniteWork : public ProgramTest, public ::testing::WithParamInterface<FiniteCase> {};

// The ledger counts the wall clock while a child's code runs: on a machine
// so busy that the player waits for a processor about as long as its
// children work, their work (calibrated before) can pass 5 s there with no
// fault of the ledger. Such a run, with a stop, is tried again, at most
// twice.
constexpr double kBusyMachineWaitMs = 2000;
constexpr int kFiniteWorkTries = 3;

TEST_P(FiniteWork, EveryChildFinishesItsWorkAndPlaysOn) {
  const FiniteCase& c = GetParam();
  for (int attempt = 1;; ++attempt) {
    // Each try on a device root of its own.
    PlayerRun run(root_, attempt == 1 ? std::string(c.name) : c.name + std::string("_try") + std::to_string(attempt));
    ASSERT_TRUE(run.StartServer());
    ASSERT_TRUE(run.StartThirdSite());
    MasterSpec m;
    m.calibrate = true;
    m.window_ms = 6000;
    Strings urls;
    for (size_t k = 0; k < c.sites.size(); ++k) {
      const std::string path = "/w" + std::to_string(k + 1) + ".swf";
      urls.push_back(run.SiteBase(c.sites[k]) + path);
      m.start += "    loadMovieNum(\"" + urls.back() + "\", " + std::to_string(k + 1) + ");\n";
    }
    ASSERT_TRUE(run.Start(m));
    const long long n = run.Iterations(kFiniteWorkMs);
    ASSERT_GT(n, 0) << Shown(run.Err());
    for (size_t k = 0; k < urls.size(); ++k) {
      const std::string w = "w" + std::to_string(k + 1);
      run.ServeOn(c.sites[k], "/" + w + ".swf",
                SwfAnswer(swftest::ScriptMovie::Frames(
                              {"trace(\"" + w + " start\");\nvar t0 = getTimer();\nn = " + std::to_string(n) +
                                   ";\ni = 0;\ns = 0;\n"
                               "while (i < n) { s = s + i % 7; i = i + 1; }\n"
                               "trace(\"" + w + " result \" + s);\n"
                               "trace(\"" + w + " took \" + (getTimer() - t0));\n",
                               "trace(\"" + w + " frame 2\");\n"})
                              .Rate(20)
                              .Text()));
    }
    run.OpenGate(0);
    ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
    const double started_wall = dv::WallClockMs();
    // Every child's second frame, or its stop.
    EXPECT_TRUE(run.WaitUntil(
        [&](const std::string& log) {
          for (size_t k = 0; k < urls.size(); ++k)
            if (TraceAt(log, "w" + std::to_string(k + 1) + " frame 2") == std::string::npos &&
                StopLineAt(log, urls[k]) == std::string::npos)
              return false;
          return true;
        },
        120000));
    EXPECT_TRUE(run.WaitForWindowEnd());
    const std::string err = run.End();
    const double waited = run.WaitedFrom(started_wall);
    if (AllStopLines(err) > 0 && waited >= kBusyMachineWaitMs && attempt < kFiniteWorkTries) {
      std::printf("%s: %d stopped while the player waited %.0f ms for a processor; tried again\n", c.name,
                  AllStopLines(err), waited);
      continue;
    }

    EXPECT_EQ(AllStopLines(err), 0) << "the player waited " << waited << " ms for a processor";
    const std::string expected = std::to_string(WorkSum(n));
    const long start = PlayerRun::StartTime(err);
    long shortest = -1, longest = -1;
    for (size_t k = 0; k < urls.size(); ++k) {
      const std::string w = "w" + std::to_string(k + 1);
      const std::string took_mark = "TRACE: " + w + " took ";
      const size_t took_at = err.find(took_mark);
      if (took_at != std::string::npos) {
        const long took = std::atol(err.c_str() + took_at + took_mark.size());
        shortest = shortest < 0 ? took : std::min(shortest, took);
        longest = std::max(longest, took);
      }
      EXPECT_EQ(TracesOf(err, w + " start"), 1) << w;
      EXPECT_EQ(TracesOf(err, w + " result " + expected), 1) << w;
      const size_t result_at = TraceAt(err, w + " result " + expected);
      const size_t frame_at = TraceAt(err, w + " frame 2");
      EXPECT_NE(frame_at, std::string::npos) << w;
      EXPECT_LT(result_at, frame_at) << w;
      if (result_at != std::string::npos)
        std::printf("%s: %s finished %lld iterations by %ld ms after the start\n", c.name, w.c_str(), n,
                    PlayerRun::FrameAfter(err, result_at) - start);
    }
    // Siblings share fairly: equal work, begun together, takes each of them
    // about as long (one after the other, the first would take a half or a
    // third of the last's time).
    std::printf("%s: the children's loops took %ld to %ld ms\n", c.name, shortest, longest);
    EXPECT_GE(shortest * 3, longest * 2);
    run.ExpectMasterPlayed(err);
    if (HasFailure()) std::printf("%s", Shown(err).c_str());
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FiniteWork,
                         ::testing::Values(FiniteCase{"TwoChildren", {0, 1}},
                                           FiniteCase{"ThreeChildren", {0, 1, 2}}),
                         FiniteCaseName);

// ---- The stop belongs to the movie ----

// A child stopped for an endless loop is loaded again at its URL, into its
// level or another, once the stop is seen: the new movie (the server's
// second answer) runs its script.
struct ReloadCase {
  const char* name;
  int level;
};

std::string ReloadCaseName(const ::testing::TestParamInfo<ReloadCase>& info) { return info.param.name; }
void PrintTo(const ReloadCase& c, std::ostream* out) { *out << c.name; }

class StoppedUrl : public ProgramTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(StoppedUrl, LoadedAgainRunsItsScript) {
  const ReloadCase& c = GetParam();
  PlayerRun run(root_, c.name);
  ASSERT_TRUE(run.StartServer());
  const std::string url = run.Base() + "/child.swf";
  run.ServeEach("/child.swf",
                {SwfAnswer(swftest::ScriptMovie::Frames({ENDLESS, "trace(\"first frame 2\");\n"}).Rate(20).Text()),
                 SwfAnswer(swftest::ScriptMovie::Frames({"trace(\"second code\");\n", "trace(\"second frame 2\");\n"})
                               .Rate(20)
                               .Text())});
  run.OpenGate(0);
  MasterSpec m;
  m.start = "    loadMovieNum(\"" + url + "\", 1);\n";
  m.gates = {"      trace(\"again\");\n      loadMovieNum(\"" + url + "\", " + std::to_string(c.level) + ");\n"};
  ASSERT_TRUE(run.Start(m));

  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  EXPECT_TRUE(run.WaitForStop(url, kStoppedWithinMs + 15000));
  run.OpenGate(1);
  EXPECT_TRUE(run.WaitForTrace("second frame 2", 30000));
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();

  EXPECT_EQ(run.RequestsOf("/child.swf"), 2);
  EXPECT_EQ(StopLinesOf(err, url), 1);
  EXPECT_EQ(AllStopLines(err), 1);
  EXPECT_EQ(TracesOf(err, "case code"), 1);
  EXPECT_EQ(TracesOf(err, "first frame 2"), 0);
  EXPECT_EQ(TracesOf(err, "second code"), 1);
  EXPECT_EQ(TracesOf(err, "second frame 2"), 1);
  EXPECT_LT(StopLineAt(err, url), TraceAt(err, "again"));
  EXPECT_LT(TraceAt(err, "again"), TraceAt(err, "second code"));
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedUrl,
                         ::testing::Values(ReloadCase{"IntoTheSameLevel", 1}, ReloadCase{"IntoAnotherLevel", 2}),
                         ReloadCaseName);

// ---- Callbacks of a run that waits aside ----

// A child whose first frame sends three LocalConnection messages to
// itself, loads an XML answer (the server holds it 400 ms), loads a clip
// through a MovieClipLoader (held 900 ms) and sets an interval of 1600 ms,
// then, with `busy` set, spins 2500 ms of the player's clock (a run that
// waits aside for its shares), clears `busy` and traces "run end". Each
// handler traces what it saw of `busy`; the master calls the child's probe
// while it sees `busy` set, which runs at once. The control does not spin.
struct CallbackCase {
  const char* name;
  bool spins;
};

std::string CallbackCaseName(const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.name; }
void PrintTo(const CallbackCase& c, std::ostream* out) { *out << c.name; }

class WaitingRun : public ProgramTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(WaitingRun, ItsCallbacksRunOnceEachAfterItEndsInTheOrderTheyCame) {
  const CallbackCase& c = GetParam();
  PlayerRun run(root_, c.name);
  ASSERT_TRUE(run.StartServer());
  const std::string base = run.Base();
  const std::string child =
      "busy = 0;\n"
      "lc = new LocalConnection();\n"
      "lc.m = function (k) { trace(\"lc \" + k + \" busy \" + busy); };\n"
      "trace(\"connected \" + lc.connect(\"waiting\"));\n"
      "out = new LocalConnection();\n"
      "x = new XML();\n"
      "x.onLoad = function (ok) { trace(\"xml \" + ok + \" busy \" + busy); };\n"
      "mcl = new MovieClipLoader();\n"
      "ml = {};\n"
      "ml.onLoadComplete = function (target) { trace(\"mcl complete busy \" + busy); };\n"
      "mcl.addListener(ml);\n"
      "holder = this.createEmptyMovieClip(\"holder\", 1);\n"
      "probe = function (who) { trace(\"probe \" + who + \" busy \" + busy); };\n"
      "busy = 1;\n"
      "trace(\"run start\");\n"
      "out.send(\"waiting\", \"m\", 1);\n"
      "out.send(\"waiting\", \"m\", 2);\n"
      "out.send(\"waiting\", \"m\", 3);\n"
      "x.load(\"" + base + "/answer.xml\");\n"
      "mcl.loadClip(\"" + base + "/clip.swf\", holder);\n"
      "iv = setInterval(function () { clearInterval(iv); trace(\"interval busy \" + busy); }, 1600);\n"
      "var t0 = getTimer();\n" +
      std::string(c.spins ? "while (getTimer() - t0 < 2500) {}\n" : "") +
      "busy = 0;\n"
      "trace(\"run end\");\n";
  run.Serve("/child.swf",
            SwfAnswer(swftest::ScriptMovie::Frames({child, "trace(\"child frame 2\");\n"}).Rate(20).Text()));
  run.Serve("/answer.xml",
            Held(httptest::MakeResponse("200 OK", {"Content-Type: text/xml"}, "<answer>yes</answer>", true), 400));
  run.Serve("/clip.swf", Held(SwfAnswer(swftest::ScriptMovie("trace(\"clip code\");\n").Rate(20).Text()), 900));
  run.OpenGate(0);
  MasterSpec m;
  m.window_ms = 4000;
  m.start = "    loadMovieNum(\"" + base + "/child.swf\", 1);\n";
  m.each = "    if (probed == undefined && _level1.busy == 1) {\n"
           "      probed = 1;\n"
           "      _level1.probe(\"master\");\n"
           "    }\n";
  ASSERT_TRUE(run.Start(m));

  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  EXPECT_TRUE(run.WaitUntil(
      [](const std::string& log) {
        for (const char* text : {"TRACE: run end\n", "TRACE: lc 3 busy ", "TRACE: xml ", "TRACE: mcl complete busy ",
                                 "TRACE: interval busy ", "TRACE: child frame 2\n"})
          if (log.find(text) == std::string::npos) return false;
        return true;
      },
      30000));
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();

  // What ran of the child, in order.
  Strings seen;
  for (const std::string& t : ProgramTraces(err))
    for (const char* head : {"run ", "lc ", "xml ", "mcl ", "interval ", "probe "})
      if (t.rfind(head, 0) == 0) seen.push_back(t);
  // The control's run is short and ends within its share, but a machine
  // that keeps the player from a processor may make it pass the share and
  // wait aside: then the master's probe comes inside the run, as when it
  // spins, and the callbacks still come after it, in order.
  if (!c.spins && seen.size() > 1 && seen[1] == "probe master busy 1") seen.erase(seen.begin() + 1);
  Strings expected = {"run start"};
  if (c.spins) expected.push_back("probe master busy 1");
  for (const char* t : {"run end", "lc 1 busy 0", "lc 2 busy 0", "lc 3 busy 0", "xml true busy 0",
                        "mcl complete busy 0", "interval busy 0"})
    expected.push_back(t);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(AllStopLines(err), 0);
  EXPECT_EQ(TracesOf(err, "child frame 2"), 1);
  run.ExpectMasterPlayed(err);
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingRun,
                         ::testing::Values(CallbackCase{"ChildSpins", true}, CallbackCase{"Control", false}),
                         CallbackCaseName);

// ---- The master's rate ----

// Masters at 12, 20 and 30 fps, with one looping child (127.0.0.1) and
// with two (127.0.0.1 and localhost), over 10 s.
struct RateCase {
  const char* name;
  int rate;
  int children;
};

std::string RateCaseName(const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; }
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class MasterRate : public ProgramTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MasterRate, KeepsHalfItsRateBesideLoopingChildren) {
  const RateCase& c = GetParam();
  PlayerRun run(root_, c.name);
  ASSERT_TRUE(run.StartServer());
  MasterSpec m;
  m.rate = c.rate;
  m.window_ms = 10000;
  const Strings bases = {run.Base(), run.OtherBase()};
  for (int k = 0; k < c.children; ++k) {
    const std::string path = "/loop" + std::to_string(k + 1) + ".swf";
    run.Serve(path, SwfAnswer(swftest::ScriptMovie(ENDLESS).Rate(c.rate).Text()));
    m.start += "    loadMovieNum(\"" + bases[k] + path + "\", " + std::to_string(k + 1) + ");\n";
  }
  run.OpenGate(0);
  ASSERT_TRUE(run.Start(m));

  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();
  EXPECT_EQ(TracesOf(err, "case code"), c.children);
  EXPECT_EQ(TracesOf(err, "case after"), 0);
  for (int k = 0; k < c.children; ++k)
    EXPECT_LE(StopLinesOf(err, bases[k] + "/loop" + std::to_string(k + 1) + ".swf"), 1);
  run.ExpectMasterPlayed(err);
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRate,
                         ::testing::Values(RateCase{"At12FpsOneChild", 12, 1}, RateCase{"At12FpsTwoChildren", 12, 2},
                                           RateCase{"At20FpsOneChild", 20, 1}, RateCase{"At20FpsTwoChildren", 20, 2},
                                           RateCase{"At30FpsOneChild", 30, 1}, RateCase{"At30FpsTwoChildren", 30, 2}),
                         RateCaseName);

// ---- Beside a slave ----

// The master (12, 20 or 30 fps) plays with -M beside a slave at 30 fps. The
// slave polls /slavego.txt, which the test serves once the master's case
// has started; then it loads an endless web child into _level1, or (a
// slave whose own movie came from the server) runs an endless loop in its
// own frame script, or (the control) loads a child that does not loop. The
// master keeps half its rate (or of what it played before the start) over
// 10 s, goes no longer than kLongestGapMs without a frame, and the looping
// movie is stopped with its line within kSlaveStoppedWithinMs: after 5 s of
// its own time, as a child of the master, but the slave's steps have only
// what the master's frames leave (about half of the time at 30 fps).
constexpr long kSlaveStoppedWithinMs = 20000;
enum class SlaveWork { kWebChild, kWebSlave, kControl };
struct SlaveCase {
  const char* name;
  int rate;
  SlaveWork work;
};

std::string SlaveCaseName(const ::testing::TestParamInfo<SlaveCase>& info) { return info.param.name; }
void PrintTo(const SlaveCase& c, std::ostream* out) { *out << c.name; }

std::string SlaveScript(const std::string& base, const std::string& work) {
  return "going = 0;\npolling = 0;\nlastPoll = -100000;\n"
         "onEnterFrame = function () {\n"
         "  var now = getTimer();\n"
         "  if (going == 0 && polling == 0 && now - lastPoll >= 100) {\n"
         "    lastPoll = now;\n"
         "    polling = 1;\n"
         "    var lv = new LoadVars();\n"
         "    lv.onLoad = function (ok) {\n"
         "      _level0.polling = 0;\n"
         "      if (ok && this.gate == \"open\") _level0.going = 1;\n"
         "    };\n"
         "    lv.load(\"" + base + "/slavego.txt\");\n"
         "  }\n"
         "  if (going == 1) {\n"
         "    going = 2;\n"
         "    trace(\"slave goes\");\n" + work +
         "  }\n"
         "};\n"
         "trace(\"slave ready\");\n";
}

class BesideASlave : public ProgramTest, public ::testing::WithParamInterface<SlaveCase> {};

TEST_P(BesideASlave, TheMasterKeepsHalfItsRateAndTheLoopStops) {
  const SlaveCase& c = GetParam();
  PlayerRun run(root_, c.name);
  ASSERT_TRUE(run.StartServer());
  const std::string base = run.Base();
  const std::string child_url = base + "/child.swf";
  const bool web_slave = c.work == SlaveWork::kWebSlave;
  const std::string work =
      web_slave ? "    " ENDLESS : "    loadMovieNum(\"" + child_url + "\", 1);\n";
  const std::string slave_movie =
      swftest::ScriptMovie::Frames({SlaveScript(base, work)}).Rate(30).End(swftest::ScriptMovie::Ending::kNone).Text();
  std::string slave = "/usr/widgets/slave.swf";
  if (web_slave) {
    slave = base + "/slave.swf";
    run.Serve("/slave.swf", SwfAnswer(slave_movie));
  } else {
    ASSERT_TRUE(MakeDirs(run.Path("/usr/widgets")));
    ASSERT_TRUE(WriteWholeFile(run.Path(slave), slave_movie));
  }
  run.Serve("/child.swf", SwfAnswer(swftest::ScriptMovie(c.work == SlaveWork::kControl ? "trace(\"case code\");\n"
                                                                                       : ENDLESS)
                                        .Rate(20)
                                        .Text()));
  // The slave's screen.
  ASSERT_TRUE(MakeDirs(run.Path("/dev")));
  ASSERT_TRUE(WriteWholeFile(run.Path("/dev/fb1"), std::string(153600, '\0')));
  run.OpenGate(0);
  MasterSpec m;
  m.rate = c.rate;
  m.window_ms = 10000;
  ASSERT_TRUE(run.Start(m, slave));

  ASSERT_TRUE(run.WaitForTrace("slave ready", 60000)) << Shown(run.Err());
  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  run.Serve("/slavego.txt", TextAnswer("gate=open"));
  EXPECT_TRUE(run.WaitForTrace("case code", 30000));
  const std::string looping = web_slave ? slave : child_url;
  if (c.work != SlaveWork::kControl) EXPECT_TRUE(run.WaitForStop(looping, kSlaveStoppedWithinMs + 15000));
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();

  EXPECT_EQ(TracesOf(err, "slave goes"), 1);
  EXPECT_EQ(TracesOf(err, "case code"), 1);
  EXPECT_EQ(TracesOf(err, "case after"), 0);
  if (c.work == SlaveWork::kControl) {
    EXPECT_EQ(AllStopLines(err), 0);
  } else {
    EXPECT_EQ(StopLinesOf(err, looping), 1);
    EXPECT_EQ(AllStopLines(err), 1);
    const size_t at = StopLineAt(err, looping);
    if (at != std::string::npos) {
      const long stopped = PlayerRun::FrameAfter(err, at) - PlayerRun::StartTime(err);
      std::printf("%s: %s stopped by %ld ms after the start (bound %ld ms)\n", c.name, looping.c_str(), stopped,
                  kSlaveStoppedWithinMs);
      EXPECT_LE(stopped, kSlaveStoppedWithinMs);
    }
  }
  run.ExpectMasterPlayed(err);
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BesideASlave,
    ::testing::Values(SlaveCase{"At12FpsWebChild", 12, SlaveWork::kWebChild},
                      SlaveCase{"At20FpsWebChild", 20, SlaveWork::kWebChild},
                      SlaveCase{"At30FpsWebChild", 30, SlaveWork::kWebChild},
                      SlaveCase{"At12FpsWebSlave", 12, SlaveWork::kWebSlave},
                      SlaveCase{"At20FpsWebSlave", 20, SlaveWork::kWebSlave},
                      SlaveCase{"At30FpsWebSlave", 30, SlaveWork::kWebSlave},
                      SlaveCase{"At12FpsControl", 12, SlaveWork::kControl},
                      SlaveCase{"At20FpsControl", 20, SlaveWork::kControl},
                      SlaveCase{"At30FpsControl", 30, SlaveWork::kControl}),
    SlaveCaseName);

// ---- One site over the master and a slave ----

// The master (20 fps) plays with -M beside a slave (20 fps, a local movie);
// once the case starts each loads a child of the same site (127.0.0.1:P)
// into its _level1, and both children loop endlessly, timing their own
// running by their clock: each round adds the time since the round before
// when that is under kOwnGapMs, so a pause (the other players' frames, the
// other child's turn, a run set aside) adds nothing. A pause the process
// spent kept from a processor adds nothing either, though the account is
// charged for it, so the children's own time can only come to less than
// what their site was charged. The site has one account for the process:
// both are stopped with their line once their time together reaches the
// allowance, about 5 s together (within kOneAllowanceMs; a ledger per
// player lets each run 5 s, 10 s together). The accounts are charged the
// time the code runs on the player's one thread, so a ledger per player
// cannot stop the later child before 10 s after the start (11.9 s was
// seen), while one account stops both about 5 s after it: the later stop
// comes within kLaterStopMs, whatever the machine's load. The master keeps
// half its rate.
constexpr long kOneAllowanceMs = 7500;
constexpr long kLaterStopMs = 9500;
constexpr int kOwnGapMs = 3;

std::string CountingLoop() {
  return "trace(\"case code\");\ni = 0;\ns = 0;\nown = 0;\nlast = getTimer();\n"
         "while (true) {\n  s = s + i % 7;\n  i = i + 1;\n  t = getTimer();\n"
         "  if (t - last < " + std::to_string(kOwnGapMs) + ") own = own + (t - last);\n  last = t;\n}\n"
         "trace(\"case after\");\n";
}

// The number a trace "<head><n>" gave last; -1 when none.
long long LastCount(const std::string& log, const std::string& head) {
  const size_t at = log.rfind("TRACE: " + head);
  if (at == std::string::npos) return -1;
  return std::strtoll(log.c_str() + at + 7 + head.size(), nullptr, 10);
}

class OneSiteBesideASlave : public ProgramTest {};

TEST_F(OneSiteBesideASlave, TheMastersAndTheSlavesChildrenShareOneAllowance) {
  PlayerRun run(root_, "OneSite");
  ASSERT_TRUE(run.StartServer());
  const std::string base = run.Base();
  const std::string master_child = base + "/child.swf";
  const std::string slave_child = base + "/slavechild.swf";
  // The slave reports its child's own time twice a second once it goes.
  const std::string slave_work = "    loadMovieNum(\"" + slave_child + "\", 1);\n    told = 0;\n";
  std::string slave_script = SlaveScript(base, slave_work);
  slave_script.replace(slave_script.rfind("};\n"), 3,
                       "};\nreport = function () {\n"
                       "  if (going == 2 && getTimer() - told >= 500) {\n"
                       "    told = getTimer();\n    trace(\"slave child at \" + _level1.own);\n  }\n};\n"
                       "setInterval(report, 100);\n");
  ASSERT_TRUE(MakeDirs(run.Path("/usr/widgets")));
  ASSERT_TRUE(WriteWholeFile(
      run.Path("/usr/widgets/slave.swf"),
      swftest::ScriptMovie::Frames({slave_script}).Rate(20).End(swftest::ScriptMovie::Ending::kNone).Text()));
  run.Serve("/child.swf", SwfAnswer(swftest::ScriptMovie(CountingLoop()).Rate(20).Text()));
  run.Serve("/slavechild.swf", SwfAnswer(swftest::ScriptMovie(CountingLoop()).Rate(20).Text()));
  ASSERT_TRUE(MakeDirs(run.Path("/dev")));
  ASSERT_TRUE(WriteWholeFile(run.Path("/dev/fb1"), std::string(153600, '\0')));
  MasterSpec m;
  m.rate = 20;
  m.calibrate = true;
  m.window_ms = 10000;
  m.start = "    loadMovieNum(\"" + master_child + "\", 1);\n    told = 0;\n";
  m.each = "    if (now - told >= 500) {\n      told = now;\n      trace(\"master child at \" + _level1.own);\n    }\n";
  ASSERT_TRUE(run.Start(m, "/usr/widgets/slave.swf"));
  ASSERT_TRUE(run.WaitForTrace("slave ready", 60000)) << Shown(run.Err());
  ASSERT_GT(run.Iterations(1000), 0) << Shown(run.Err());
  run.OpenGate(0);
  ASSERT_TRUE(run.WaitFor("TRACE: case start at ", 60000)) << Shown(run.Err());
  run.Serve("/slavego.txt", TextAnswer("gate=open"));
  EXPECT_TRUE(run.WaitForStop(master_child, kSlaveStoppedWithinMs + 15000));
  EXPECT_TRUE(run.WaitForStop(slave_child, kSlaveStoppedWithinMs + 15000));
  // Each child's own time after both stops.
  const size_t stopped_at = run.Err().size();
  EXPECT_TRUE(run.WaitUntil(
      [&](const std::string& log) {
        return log.find("TRACE: master child at ", stopped_at) != std::string::npos &&
               log.find("TRACE: slave child at ", stopped_at) != std::string::npos;
      },
      30000));
  EXPECT_TRUE(run.WaitForWindowEnd());
  const std::string err = run.End();

  EXPECT_EQ(TracesOf(err, "case code"), 2);
  EXPECT_EQ(TracesOf(err, "case after"), 0);
  EXPECT_EQ(StopLinesOf(err, master_child), 1);
  EXPECT_EQ(StopLinesOf(err, slave_child), 1);
  EXPECT_EQ(AllStopLines(err), 2);
  const long start = PlayerRun::StartTime(err);
  long later_stop = -1;
  for (const std::string& url : {master_child, slave_child}) {
    const size_t at = StopLineAt(err, url);
    if (at == std::string::npos) continue;
    const long stopped = PlayerRun::FrameAfter(err, at) - start;
    later_stop = std::max(later_stop, stopped);
    std::printf("OneSite: %s stopped by %ld ms after the start (bound %ld ms)\n", url.c_str(), stopped,
                kSlaveStoppedWithinMs);
    EXPECT_LE(stopped, kSlaveStoppedWithinMs);
  }
  EXPECT_LE(later_stop, kLaterStopMs);
  const long long master_ms = LastCount(err, "master child at ");
  const long long slave_ms = LastCount(err, "slave child at ");
  ASSERT_GT(master_ms, 0) << Shown(err);
  ASSERT_GT(slave_ms, 0) << Shown(err);
  std::printf("OneSite: the children ran %lld ms (master's) and %lld ms (slave's) of their own, %lld ms together "
              "(bound %ld ms)\n",
              master_ms, slave_ms, master_ms + slave_ms, kOneAllowanceMs);
  EXPECT_LE(master_ms + slave_ms, kOneAllowanceMs);
  run.ExpectMasterPlayed(err);
  if (HasFailure()) std::printf("%s", Shown(err).c_str());
}

}  // namespace scripttimeprogram

// The sources of a test batch share one translation unit.
#undef GRANDCHILD_LOADER
#undef ENDLESS_FN
#undef ENDLESS
