// The player program on a private root plays a SWF 8 movie from a server on
// 127.0.0.1. Its first frame makes a SharedObject, writes a member, flushes
// and drops the object while the object's first load still runs, as a
// storage library registers its namespaces. The flush answers "pending"
// and keeps its promise: the member is written once the load ends, a later
// getLocal of the name in the same run sees it, and so does the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using Strings = std::vector<std::string>;

// The SWF 8 movie of 30 frames a second that runs the script and stops.
std::string StorageMovieBytes(const std::string& script) { return swftest::ScriptMovie(script).Rate(30).Text(); }

httptest::Response StorageMovieResponse(const std::string& bytes) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, bytes);
}

// From frame `from` on the object in `name` is the store's "allNamespaces";
// each frame, until it holds every wanted member or 300 frames passed, it
// is asked for them, and one trace line "<label> m1=v1 m2=v2" tells them.
std::string TraceNamespaces(const std::string& label, const std::string& name, int from,
                            const Strings& wanted) {
  std::string all = "true", line = "\"" + label + "\"";
  for (const std::string& m : wanted) {
    all += " && " + name + ".data." + m + " != undefined";
    line += " + \" " + m + "=\" + " + name + ".data." + m;
  }
  return "var frames = 0; var told = false;\n"
         "onEnterFrame = function () {\n"
         "  frames = frames + 1;\n"
         "  if (frames == " + std::to_string(from) + ") " + name + " = SharedObject.getLocal(\"allNamespaces\");\n"
         "  if (frames > " + std::to_string(from) + ") { if (!told) { if (" + all + " || frames == 300) {\n"
         "    told = true;\n"
         "    trace(" + line + ");\n"
         "  } } }\n"
         "};\n";
}

// A namespace registered while the object's first load runs: the member
// and the list's revision written, flushed, and the object dropped at once.
std::string RegisterWhileLoading(const std::string& space, int revision) {
  return "var so = SharedObject.getLocal(\"allNamespaces\");\n"
         "so.data." + space + " = true;\n"
         "so.data.revision = " + std::to_string(revision) + ";\n"
         "so.onStatus = function (info) { trace(\"status \" + info.code); };\n"
         "trace(\"flush \" + so.flush());\n"
         "delete so;\n";
}

class SharedObjectLoadProgram : public ProgramTest {
 protected:
  // The files the store holds under /tmp/pdata.
  // The records under /tmp/pdata (a folder's ".site" mark names its
  // writer and is no record).
  int StoredFiles() {
    int n = 0;
    std::error_code ec;
    for (const auto& item :
         std::filesystem::recursive_directory_iterator(root_.Path("/tmp/pdata"), ec))
      if (item.is_regular_file() && item.path().filename() != ".site") ++n;
    return n;
  }
};

TEST_F(SharedObjectLoadProgram, AFlushAnsweredPendingDuringTheFirstLoadIsWrittenWhenItEnds) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const Strings words = {"-l", "1023", "-i", server.Url("/storage.swf")};
  struct Run {
    const char* name;
    std::string script;
    Strings seen;  // trace lines, in order
    int files;     // records in the store after the run
  };
  const Run runs[] = {
      // Nothing stored yet: the load finds no record.
      {"first run",
       RegisterWhileLoading("dojoStorage", 1) +
           TraceNamespaces("same run", "again", 10, {"dojoStorage", "revision"}),
       {"flush pending", "status SharedObject.Flush.Success", "same run dojoStorage=true revision=1"}, 1},
      // A record stored: the load reads it, the new member joins it, and
      // the revision written while it ran is the one kept.
      {"second run",
       RegisterWhileLoading("second", 2) +
           TraceNamespaces("same run", "again", 10, {"dojoStorage", "second", "revision"}),
       {"flush pending", "status SharedObject.Flush.Success",
        "same run dojoStorage=true second=true revision=2"},
       1},
      {"next run", TraceNamespaces("next run", "so", 1, {"dojoStorage", "second", "revision"}),
       {"next run dojoStorage=true second=true revision=2"}, 1},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    server.SetResponse("/storage.swf", StorageMovieResponse(StorageMovieBytes(run.script)));
    ChildProgram player;
    EXPECT_TRUE(PlayUntil(&player, words, "TRACE: " + run.seen.back() + "\n")) << player.Err();
    Strings traces;
    for (const std::string& line : ProgramTraces(player.Err()))
      if (line.compare(0, 6, "flush ") == 0 || line.compare(0, 7, "status ") == 0 ||
          line.find(" run ") != std::string::npos)
        traces.push_back(line);
    EXPECT_EQ(traces, run.seen) << player.Err();
    EXPECT_EQ(StoredFiles(), run.files) << "the object's record in the store";
  }
  server.Stop();
}

}  // namespace
