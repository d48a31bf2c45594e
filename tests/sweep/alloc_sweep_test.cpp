// The allocation-failure sweep: whole movies played through the engine
// driver (player creation, load, frames, host streams, destruction), once
// to count the engine's allocation requests and then again with the N-th
// request failing, for N from 1 to that count. Every run must end without a
// crash, a hang or a sanitizer report, give back every host unit it took,
// and either play as the clean run did or tell the host that memory ran
// out.
//
// CI samples N in strides (about DV_ALLOC_SWEEP_SAMPLES runs per movie,
// default 120, plus the first 40 requests, which make the player);
// DV_ALLOC_SWEEP=full runs every N, DV_ALLOC_SWEEP_STICKY=1 fails every
// request from the N-th on, and DV_ALLOC_SWEEP_ONLY=N runs that N alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/engine_error_report.h"
#include "tests/support/build_paths.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/persistent_store.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// A whole run: the movie, how long it plays, and what the host serves.
struct Scenario {
  std::string name;
  Bytes movie;
  int frames = 0;
  std::string url;
  std::map<std::string, Bytes> served;  // URL to body; others answer 404
};

struct Outcome {
  bool created = false;
  bool loaded = false;
  Strings traces;
  std::vector<int> errors;
  int32_t units_taken = 0;
  int32_t units_returned = 0;
  int64_t requests = 0;
  int64_t failures = 0;
};

// What the watchdog names when a run hangs.
const char* g_scenario = "";
int64_t g_fail_at = 0;

void OnHang(int) {
  char line[160];
  const int n = snprintf(line, sizeof line, "alloc sweep: %s hung with request %lld failing\n",
                         g_scenario, static_cast<long long>(g_fail_at));
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
  _exit(3);
}

Outcome Play(const Scenario& s, int64_t fail_at, bool sticky) {
  Outcome out;
  PersistentStore store;
  DriverOptions options;
  options.movie_url = s.url;
  options.persistent_store = &store;
  g_scenario = s.name.c_str();
  g_fail_at = fail_at;
  alarm(60);
  AllocFault::Arm(fail_at, sticky);
  {
    EngineDriver driver(options);
    out.created = driver.ok();
    if (out.created) {
      out.loaded = driver.Load(s.movie);
      for (int f = 0; out.loaded && f < s.frames; ++f) {
        driver.Step();
        driver.ServeStreams(s.served);
        for (std::string& line : driver.TakeTraces()) out.traces.push_back(std::move(line));
      }
      driver.DestroyPlayer();
      for (std::string& line : driver.TakeTraces()) out.traces.push_back(std::move(line));
      out.errors = driver.host().errors;
      out.units_taken = driver.host().host_units_taken;
      out.units_returned = driver.host().host_units_returned;
    }
  }
  out.requests = AllocFault::requests();
  out.failures = AllocFault::failures();
  AllocFault::Disarm();
  alarm(0);
  return out;
}

// Out of memory as the host hears it: the fatal report, the one made while
// a network request is active (the player plays on), and the one of an
// image decode.
constexpr int kNetworkMemoryError = 11;

bool ReportedOutOfMemory(const std::vector<int>& errors) {
  for (int code : errors) {
    if (code == EI_OutOfMemoryError || code == EI_ImageDecodeMemoryError ||
        code == kNetworkMemoryError) {
      return true;
    }
  }
  return false;
}

std::string Codes(const std::vector<int>& errors) {
  std::string out;
  for (int code : errors) out += std::to_string(code) + " ";
  return out;
}

std::string Join(const Strings& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + " | ";
  return out;
}

// Plays the scenario clean, then with each chosen request failing; the
// expectations name the request. Returns the clean run.
Outcome Sweep(const Scenario& s) {
  signal(SIGALRM, &OnHang);
  const Outcome clean = Play(s, 0, false);
  EXPECT_TRUE(clean.created && clean.loaded) << s.name;
  EXPECT_TRUE(clean.errors.empty()) << s.name;
  EXPECT_EQ(clean.units_taken, clean.units_returned) << s.name;
  const char* mode = getenv("DV_ALLOC_SWEEP");
  const bool full = mode && strcmp(mode, "full") == 0;
  const char* sticky_text = getenv("DV_ALLOC_SWEEP_STICKY");
  const bool sticky = sticky_text && strcmp(sticky_text, "1") == 0;
  const char* samples_text = getenv("DV_ALLOC_SWEEP_SAMPLES");
  const int64_t samples = samples_text ? std::max(1L, atol(samples_text)) : 120;
  const int64_t total = clean.requests;
  const int64_t stride = full ? 1 : std::max<int64_t>(1, total / samples);
  // One request alone, to reproduce a finding.
  const char* only_text = getenv("DV_ALLOC_SWEEP_ONLY");
  const int64_t only = only_text ? atol(only_text) : 0;
  int runs = 0, stopped = 0, unharmed = 0, findings = 0;
  for (int64_t n = only > 0 ? only : 1; n <= total; n += (n <= 40 ? 1 : stride)) {
    if (only > 0 && n != only) break;
    const Outcome o = Play(s, n, sticky);
    ++runs;
    if (o.failures == 0) continue;  // the run made fewer requests
    const bool same = o.created && o.loaded && o.traces == clean.traces;
    const bool reported = !o.created || ReportedOutOfMemory(o.errors);
    if (reported) {
      ++stopped;
    } else if (same) {
      ++unharmed;
    }
    const bool fine = (same || reported) && o.units_taken == o.units_returned;
    if (!fine) ++findings;
    EXPECT_TRUE(same || reported)
        << s.name << ": request " << n << " failed, the run changed and no out-of-memory report\n"
        << "  clean:  " << Join(clean.traces) << "\n  failed: " << Join(o.traces)
        << "\n  errors: " << Codes(o.errors);
    EXPECT_EQ(o.units_taken, o.units_returned) << s.name << ": request " << n;
  }
  printf("alloc sweep %s: %lld requests, %d runs (stride %lld%s), %d reported out of memory, "
         "%d played on unharmed, %d findings\n",
         s.name.c_str(), static_cast<long long>(total), runs, static_cast<long long>(stride),
         sticky ? ", sticky" : "", stopped, unharmed, findings);
  return clean;
}

Bytes ReadFile(const std::string& path) {
  Bytes out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    fclose(f);
  }
  return out;
}

TEST(AllocSweep, TheDemoMovie) {
  Scenario s;
  s.name = "demo";
  s.movie = ReadFile(dv::DemoMovie());
  ASSERT_FALSE(s.movie.empty());
  s.frames = 36;
  const Outcome clean = Sweep(s);
  EXPECT_FALSE(clean.traces.empty());
}

TEST(AllocSweep, AClassLibraryMovie) {
  Scenario s;
  s.name = "class library";
  s.frames = 3;
  s.movie = swftest::ScriptMovie::Frames({R"(
    Shape = function (name, x, y, w, h) {
      this.name = name;
      this.bounds = new vorla.geom.Rectangle(x, y, w, h);
    };
    Shape.prototype.describe = function (prefix) {
      return prefix + this.name + " " + this.bounds.toString();
    };
    box = new Shape("box", 0, 0, 10, 10);
    lid = new Shape("lid", 5, 5, 10, 10);
    trace(box.describe("shape "));
    trace(Shape.prototype.describe.call(lid, "called "));
    trace(box.bounds.intersection(lid.bounds).toString());
    trace(unescape(escape(box.name + " & " + lid.name)));
    abc = "a,b,c";
    parts = abc.split(",");
    trace(parts.length + " " + Math.max(3, 9) + " " + Math.min(3, 9));
    e = new TypeError("bad");
    trace(e.name + " " + e.message);
    keys = {};
    AsBroadcaster.initialize(keys);
    keys._listeners[0] = box;
    box.onMove = function (dx, dy) { this.bounds.offset(dx, dy); };
    keys.broadcastMessage("onMove", 3, 4);
    trace(box.bounds.toString());
    d = new Date(2024, 0, 2);
    trace(d.getFullYear());
  )"})
                .Finish();
  const Outcome clean = Sweep(s);
  EXPECT_EQ(clean.traces.size(), 8u) << Join(clean.traces);
}

TEST(AllocSweep, AMovieWithTextXmlAndASharedObject) {
  Scenario s;
  s.name = "text, XML and SharedObject";
  s.frames = 4;
  s.url = "http://a.example/text.swf";
  s.movie = swftest::ScriptMovie::Frames({R"(
    _root.createTextField("t", 1, 0, 0, 200, 60);
    t.html = true;
    t.multiline = true;
    t.htmlText = "<p><b>bold</b> and <a href=\"http://a.example/\">a link</a></p><p>two</p>";
    trace(t.text);
    f = new TextFormat();
    f.italic = true;
    t.setTextFormat(0, 4, f);
    trace(t.htmlText.length > 10);
    x = new XML("<list><item id=\"1\">one</item><item id=\"2\">two</item></list>");
    trace(x.firstChild.childNodes.length);
    trace(x.firstChild.firstChild.attributes.id);
    x.firstChild.appendChild(x.createElement("three"));
    trace(x.toString());
    so = SharedObject.getLocal("sweep");
    so.data.count = 5;
    so.data.names = ["a", "b"];
    so.data.doc = x;
  )",
                                          "", R"(
    trace(so.flush());
  )"})
                .Finish();
  Sweep(s);
}

TEST(AllocSweep, AMovieThatLoadsAnother) {
  Scenario s;
  s.name = "movie loading a movie";
  s.frames = 6;
  s.url = "http://a.example/root.swf";
  s.served["http://a.example/child.swf"] = swftest::ScriptMovie::Frames({R"(
    trace("child runs");
    trace(_level0.greeting);
  )"})
                                               .Finish();
  s.movie = swftest::ScriptMovie::Frames({R"(
    greeting = "hello";
    l = new MovieClipLoader();
    k = {};
    k.onLoadInit = function (target) { trace("loaded " + target); };
    k.onLoadError = function (target, code) { trace("error " + code); };
    l.addListener(k);
    l.loadClip("http://a.example/child.swf", 1);
  )",
                                          "", "", ""})
                .Finish();
  const Outcome clean = Sweep(s);
  EXPECT_NE(std::find(clean.traces.begin(), clean.traces.end(), "child runs"), clean.traces.end())
      << Join(clean.traces);
}

}  // namespace

namespace {

// The smallest case of the sweep's first finding: a player whose creation
// lost one allocation was handed out without that part (its class library
// unbuilt, every script value undefined) and no error said so. For each
// allocation of the driver's set-up failing, the player is not made, or it
// says that memory ran out, or it plays as a whole one does.
TEST(AllocSweep, APlayerMissingAPartOfItsCreationIsNotHandedOut) {
  const Bytes movie = swftest::ScriptMovie::Frames({"trace(new vorla.geom.Point(1, 2).toString());"}).Finish();
  AllocFault::Arm(0, false);
  int64_t creation = 0;
  {
    EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    creation = AllocFault::requests();
  }
  AllocFault::Disarm();
  ASSERT_GT(creation, 10);
  for (int64_t n = 1; n <= creation; ++n) {
    SCOPED_TRACE(n);
    AllocFault::Arm(n, false);
    {
      EngineDriver driver;
      if (driver.ok()) {
        const bool loaded = driver.Load(movie);
        if (loaded) driver.Run(2);
        const Strings traces = driver.TakeTraces();
        const bool reported = ReportedOutOfMemory(driver.host().errors);
        EXPECT_TRUE(reported || (loaded && traces == Strings{"(x=1, y=2)"})) << Join(traces);
      }
      driver.DestroyPlayer();
      EXPECT_EQ(driver.host().host_units_taken, driver.host().host_units_returned);
    }
    AllocFault::Disarm();
  }
}

}  // namespace
