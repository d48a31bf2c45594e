// The player program on private roots, stopped by SIGTERM or SIGINT while a
// frame script is half done. Every frame the movie begins a new generation
// g of 20 SharedObjects: it writes each one's `v` (7 g + 1), works for a
// while, then writes each one's `g` and flushes it. A termination request
// ends the player between steps, once the running script (or a run set
// aside for its share) has finished, and within a bound; a script still
// running past the bound is cut, and what its movie changed since the last
// whole step keeps its last save. A second run of a movie at the same URL
// reads the store back: every object holds one whole generation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dorvik/process/signals.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/temp_device_root.h"

namespace shutdownsave {

constexpr int kObjects = 20;
// What the exit may take past the bound: the last steps, the teardown and
// the writes of the store, and this test's own polling, on a loaded machine
// or under the sanitizers.
constexpr int kExitMarginMs = 3500;

// Makes the objects "gen0".."gen19", and "early".
const std::string kMakeObjects =
    "var n = " + std::to_string(kObjects) + ";\n"
    "var objs = [];\n"
    "var i = 0;\n"
    "while (i < n) { objs[i] = SharedObject.getLocal(\"gen\" + i); i = i + 1; }\n"
    "var early = SharedObject.getLocal(\"early\");\n";

// One generation a frame: every `v`, then work_ms of work, then every `g`
// with a flush. Generation stuck_at (0: none) never ends its work.
std::string GenerationFrame(int work_ms, int stuck_at) {
  return "g = g + 1;\n"
         "i = 0;\n"
         "while (i < n) { objs[i].data.v = g * 7 + 1; i = i + 1; }\n"
         "trace(\"generation \" + g + \" begins\");\n"
         "var x = 0;\n"
         "if (g == " + std::to_string(stuck_at) + ") { trace(\"generation \" + g + \" is stuck\"); while (true) { x = x + 1; } }\n"
         "var t = getTimer();\n"
         "while (getTimer() - t < " + std::to_string(work_ms) + ") { x = x + 1; }\n"
         "i = 0;\n"
         "while (i < n) { objs[i].data.g = g; objs[i].flush(); i = i + 1; }\n";
}

// "early" changes once, in the first frame, and is never flushed: only the
// exit saves it, cut script or not.
std::string Writer(int work_ms, int stuck_at) {
  return swftest::ScriptMovie::Looping(
             {kMakeObjects + "early.data.g = 1;\nvar g = 0;\n", GenerationFrame(work_ms, stuck_at)})
      .Rate(30)
      .Text();
}

// Reads the objects back and traces "early <g>", then "stored <g>/<v> ..."
// once all are there (or after 150 frames).
std::string Reader() {
  return kMakeObjects +
         "var frames = 0; var told = false;\n"
         "onEnterFrame = function () {\n"
         "  frames = frames + 1;\n"
         "  if (!told) {\n"
         "    var ready = 0; var j = 0;\n"
         "    while (j < n) { if (objs[j].data.g != undefined) ready = ready + 1; j = j + 1; }\n"
         "    if ((ready == n && early.data.g != undefined) || frames == 150) {\n"
         "      told = true;\n"
         "      trace(\"early \" + early.data.g);\n"
         "      var line = \"stored\"; j = 0;\n"
         "      while (j < n) { line = line + \" \" + objs[j].data.g + \"/\" + objs[j].data.v; j = j + 1; }\n"
         "      trace(line);\n"
         "    }\n"
         "  }\n"
         "};\n";
}

// The local master of a served child: it counts its frames in an object of
// its own that only the exit saves.
const char kCountingMaster[] =
    "var m = SharedObject.getLocal(\"master\");\n"
    "var mg = 0;\n"
    "onEnterFrame = function () { mg = mg + 1; m.data.g = mg; };\n";

const char kReadingMaster[] =
    "var m = SharedObject.getLocal(\"master\");\n"
    "var frames = 0; var told = false;\n"
    "onEnterFrame = function () {\n"
    "  frames = frames + 1;\n"
    "  if (!told) { if (m.data.g != undefined || frames == 150) { told = true; trace(\"master stored \" + m.data.g); } }\n"
    "};\n";

httptest::Response SwfAnswer(const std::string& bytes) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, bytes);
}

struct Case {
  const char* name;
  bool served_child;  // the generations run in a child of another site
  int work_ms;
  int stuck_at;       // 0: every generation ends
};

struct Outcome {
  int signal = 0;
  int offset_ms = 0;
  bool started = false;
  bool ended = false;
  int status = -2;
  long long exit_ms = -1;
  int begun = 0;  // the last generation seen begun before the signal
  std::string writer_err;
  std::string stored;         // the reader's "stored ..." trace
  std::string early;          // its "early ..." trace
  std::string master_stored;  // the reading master's trace
  std::string reader_err;
};

constexpr int kPlayWaitMs = 60000;

class ShutdownSaveProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override { server_.Stop(); }

  // The player on the run's root with the movie; its log shows warnings,
  // errors and traces.
  static bool StartOn(ChildProgram* child, const std::string& base, const std::string& movie) {
    return child->Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "35", "-i", movie},
                        {"DORVIK_ROOT=" + base});
  }

  // One run: plays the writer until generation `after` has begun, sends the
  // signal offset_ms later, times the exit, then reads the store back.
  void RunOnce(const Case& c, const std::string& id, int after, int signal, int offset_ms, Outcome* out) {
    out->signal = signal;
    out->offset_ms = offset_ms;
    const std::string base = root_.Path("/runs/" + id);
    if (!LayOut(base)) return;
    const std::string master = "/usr/widgets/" + std::string(c.served_child ? "master.swf" : "gen.swf");
    const std::string child_path = "/" + id + "_child.swf";
    if (c.served_child) {
      server_.SetResponse(child_path, SwfAnswer(Writer(c.work_ms, c.stuck_at)));
      const std::string bytes =
          swftest::ScriptMovie(kCountingMaster).Rate(30).Load(server_.Url(child_path)).Text();
      if (!WriteWholeFile(base + master, bytes)) return;
    } else if (!WriteWholeFile(base + master, Writer(c.work_ms, c.stuck_at))) {
      return;
    }
    {
      ChildProgram writer;
      out->started = StartOn(&writer, base, master);
      const std::string seen =
          c.stuck_at ? "TRACE: generation " + std::to_string(c.stuck_at) + " is stuck\n"
                     : "TRACE: generation " + std::to_string(after) + " begins\n";
      const bool there = out->started && writer.WaitForOutput(seen, kPlayWaitMs, true);
      if (there && offset_ms > 0) usleep(static_cast<useconds_t>(offset_ms) * 1000);
      const std::string before = writer.Err();
      for (size_t at = before.find("TRACE: generation "); at != std::string::npos;
           at = before.find("TRACE: generation ", at + 1))
        out->begun = std::atoi(before.c_str() + at + 18);
      const auto start = std::chrono::steady_clock::now();
      const bool sent = there && writer.Signal(signal);
      out->ended = sent && writer.Wait(30000);
      out->exit_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      out->status = writer.status();
      out->writer_err = writer.Err();
      if (!out->ended) return;
    }
    // The same URLs, read back.
    if (c.served_child) {
      server_.SetResponse(child_path, SwfAnswer(swftest::ScriptMovie(Reader()).Rate(30).Text()));
      if (!WriteWholeFile(base + master,
                          swftest::ScriptMovie(kReadingMaster).Rate(30).Load(server_.Url(child_path)).Text()))
        return;
    } else if (!WriteWholeFile(base + master, swftest::ScriptMovie(Reader()).Rate(30).Text())) {
      return;
    }
    ChildProgram reader;
    if (!StartOn(&reader, base, master)) return;
    const bool read = reader.WaitForOutput("TRACE: stored", kPlayWaitMs, true) &&
                      reader.WaitForOutputAfter("TRACE: stored", "\n", kPlayWaitMs, true) &&
                      (!c.served_child ||
                       reader.WaitForOutputAfter("TRACE: master stored", "\n", kPlayWaitMs, true));
    reader.Signal(SIGTERM);
    reader.Wait(30000);
    out->reader_err = reader.Err();
    if (!read) return;
    for (const std::string& line : ProgramTraces(out->reader_err)) {
      if (line.compare(0, 7, "stored ") == 0) out->stored = line;
      if (line.compare(0, 6, "early ") == 0) out->early = line;
      if (line.compare(0, 14, "master stored ") == 0) out->master_stored = line;
    }
  }

  // Every outcome: an exit in order within the bound (after it, for a
  // stuck script), and one whole generation in every object.
  void Check(const Case& c, const std::vector<Outcome>& outcomes) {
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& o = outcomes[i];
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(i) + ", " + (o.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                   " " + std::to_string(o.offset_ms) + " ms into generation " + std::to_string(o.begun));
      std::printf("%s run %zu: %s %d ms into generation %d, exit %lld ms, %s\n", c.name, i,
                  o.signal == SIGINT ? "SIGINT" : "SIGTERM", o.offset_ms, o.begun, o.exit_ms, o.stored.c_str());
      ASSERT_TRUE(o.started);
      ASSERT_TRUE(o.ended) << o.writer_err;
      EXPECT_EQ(o.status, 0) << o.writer_err;
      EXPECT_LE(o.exit_ms, kTerminationGraceMs + kExitMarginMs);
      if (c.stuck_at) EXPECT_GE(o.exit_ms, kTerminationGraceMs) << "the end did not wait for the script";
      ASSERT_FALSE(o.stored.empty()) << o.reader_err;
      std::istringstream words(o.stored.substr(7));
      std::string word;
      int count = 0;
      int first = -1;
      while (words >> word) {
        const size_t slash = word.find('/');
        ASSERT_NE(slash, std::string::npos) << o.stored;
        const std::string g_text = word.substr(0, slash), v_text = word.substr(slash + 1);
        ASSERT_NE(g_text, "undefined") << "object " << count << " not stored: " << o.stored;
        const int g = std::atoi(g_text.c_str());
        EXPECT_EQ(v_text, std::to_string(7 * g + 1)) << "object " << count << " holds two generations: " << o.stored;
        if (first < 0) first = g;
        EXPECT_EQ(g, first) << "object " << count << ": " << o.stored;
        ++count;
      }
      EXPECT_EQ(count, kObjects) << o.stored;
      // Changed before the last whole step: saved at the exit whatever was
      // cut after it.
      EXPECT_EQ(o.early, "early 1") << o.reader_err;
      if (c.stuck_at) {
        EXPECT_EQ(first, c.stuck_at - 1) << o.stored;
        EXPECT_NE(o.writer_err.find("SharedObject: " + std::to_string(kObjects) +
                                    " stored objects keep their last save: a script that changed them was cut\n"),
                  std::string::npos)
            << o.writer_err;
      } else {
        EXPECT_GE(first, o.begun) << o.stored;
        EXPECT_EQ(o.writer_err.find("keep their last save"), std::string::npos) << o.writer_err;
      }
      if (c.served_child) {
        // The master's own object, which the child's code cannot reach, is
        // saved at the exit whatever became of the child's run.
        EXPECT_EQ(o.master_stored.find("master stored undefined"), std::string::npos) << o.reader_err;
        EXPECT_FALSE(o.master_stored.empty()) << o.reader_err;
      }
    }
  }

  // Runs `runs` runs at offsets spread over the work, batch at a time side
  // by side, the signals alternating.
  std::vector<Outcome> RunSpread(const Case& c, int runs, int batch) {
    std::vector<Outcome> outcomes(static_cast<size_t>(runs));
    for (int first = 0; first < runs; first += batch) {
      std::vector<std::thread> threads;
      for (int i = first; i < runs && i < first + batch; ++i) {
        const int offset = c.stuck_at ? 0 : i * c.work_ms / runs;
        threads.emplace_back([this, &c, &outcomes, i, offset] {
          RunOnce(c, std::string(c.served_child ? "child" : "own") + std::to_string(c.stuck_at) + "_" +
                         std::to_string(i),
                  3, i % 2 ? SIGINT : SIGTERM, offset, &outcomes[static_cast<size_t>(i)]);
        });
      }
      for (std::thread& t : threads) t.join();
    }
    return outcomes;
  }

  static bool LayOut(const std::string& base) {
    return MakeDirs(base + "/var/run") && MakeDirs(base + "/tmp") && MakeDirs(base + "/dev") &&
           MakeDirs(base + "/proc") && MakeDirs(base + "/usr/widgets") &&
           WriteWholeFile(base + "/dev/fb0", std::string(153600, '\0')) && mkfifo((base + "/dev/ts").c_str(), 0600) == 0 &&
           WriteWholeFile(base + "/proc/meminfo",
                          "MemTotal:       62000 kB\nMemFree:        30000 kB\nBuffers:         2000 kB\n"
                          "Cached:         10000 kB\n");
  }

  httptest::LocalHttpServer server_;
};

// The device's own movie: its frame script finishes, its flushes included,
// before the player ends.
TEST_F(ShutdownSaveProgram, AFrameScriptFinishesBeforeTheShutdownSaves) {
  const Case c{"own movie", false, 200, 0};
  Check(c, RunSpread(c, 20, 5));
}

// A child of another site whose frame's work outlasts its share of the
// frame: its run waits aside between steps, and the end waits for it too.
TEST_F(ShutdownSaveProgram, ARunSetAsideForItsShareFinishesBeforeTheShutdownSaves) {
  const Case c{"served child", true, 250, 0};
  const std::vector<Outcome> outcomes = RunSpread(c, 8, 4);
  Check(c, outcomes);
  int waited = 0;
  for (const Outcome& o : outcomes)
    if (o.writer_err.find("termination waits for the unfinished script") != std::string::npos) ++waited;
  std::printf("%d of %zu ends waited for a run set aside\n", waited, outcomes.size());
  EXPECT_GE(waited, 1) << "no signal came while the child's run waited aside";
}

// A script that never ends is cut once the bound has passed, and the exit
// waits no longer; the objects it changed keep the generation before.
TEST_F(ShutdownSaveProgram, AScriptThatNeverEndsIsCutAtTheBoundAndItsObjectsKeepTheirLastSave) {
  const Case own{"own movie stuck", false, 50, 4};
  const Case child{"served child stuck", true, 50, 4};
  std::vector<Outcome> own_outcomes, child_outcomes;
  std::thread other([&] { child_outcomes = RunSpread(child, 2, 2); });
  own_outcomes = RunSpread(own, 2, 2);
  other.join();
  Check(own, own_outcomes);
  Check(child, child_outcomes);
}

}  // namespace shutdownsave
