// What a movie's code left waiting goes with the movie, end to end in the
// engine driver: a master of one site loads a child of another into a
// level; the child queues variable loads (some opened, some waiting, one
// into the master's level) and LocalConnection messages that nobody takes.
// Unloading the child lets go of its waiting requests, cancels its opened
// loads and drops its messages; the request into the master's level and
// the master's own message stay. While another level plays the same movie
// (the same security context), nothing of it goes. The player then ends
// with the request into the master's level (of a third site's data)
// waiting for a policy file, and lets go of it and of the child's context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/data/local_connection_manager.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

constexpr char kChildUrl[] = "http://b.example/child.swf";

std::string GoneChildScript() {
  return "i = 0;\n"
         "while (i < 8) { loadVariablesNum(\"http://b.example/v\" + i + \".txt\", 1); i = i + 1; }\n"
         // A third site's data: the child's code asks, so the load waits for
         // that site's policy file.
         "loadVariablesNum(\"http://c.example/into_master.txt\", 0);\n"
         "lc = new LocalConnection();\n"
         "lc.send(\"_nobody\", \"m\", 1);\n"
         "lc.send(\"_nobody\", \"m\", 2);\n"
         "trace(\"child ran\");\n";
}

Strings QueuedRequestUrls(EngineDriver& driver) {
  Strings out;
  for (URLRequest* r = driver.player()->net().load_queue().first_request(); r; r = r->next) {
    out.push_back(r->url ? r->url : "");
  }
  return out;
}

// Whether a policy file holds a check that waits for it.
bool PolicyCheckWaits(EngineDriver& driver) {
  for (PolicyFile* f = driver.player()->net().policy_files().first_file(); f; f = f->next) {
    if (f->HasPendingRequests()) return true;
  }
  return false;
}

int OpenedChildLoads(EngineDriver& driver) {
  int n = 0;
  for (const RecordingHost::StreamOpen& o : driver.system_host().stream_opens) {
    if (o.host == "b.example" && o.location.compare(0, 2, "/v") == 0) ++n;
  }
  return n;
}

TEST(GoneMovieWork, TheRequestsAndMessagesOfAnUnloadedMovieGoWithIt) {
  struct Case {
    const char* name;
    std::vector<int> levels;  // where the child is loaded; level 1 is unloaded
    bool released;
  };
  const Case cases[] = {
      {"the only movie of its context", {1}, true},
      {"another level plays the same movie", {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverOptions options;
    options.movie_url = "http://a.example/master.swf";
    // Messages wait: no segment to post them to.
    options.prepare_host = [](RecordingHost* host) { host->shared_memory = false; };
    EngineDriver driver(options);
    std::string master =
        "System.security.allowDomain(\"b.example\");\n"
        "lc = new LocalConnection();\n"
        "lc.send(\"_nobody\", \"m\", 0);\n";
    for (int level : c.levels) master += "loadMovieNum(\"" + std::string(kChildUrl) + "\", " + std::to_string(level) + ");\n";
    ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({master + "stop();\n"}).Finish()));
    driver.Step();
    const std::vector<uint8_t> child = swftest::ScriptMovie::Frames({GoneChildScript() + "stop();\n"}).Finish();
    Strings traces;
    for (int step = 0; step < 10 && traces.size() < c.levels.size(); ++step) {
      driver.ServeStreams({{kChildUrl, child}});
      driver.Step();
      for (const std::string& t : driver.TakeTraces()) traces.push_back(t);
    }
    ASSERT_EQ(traces, Strings(c.levels.size(), "child ran"));
    // The frame's servicing opened five loads; the rest wait.
    const int opened = OpenedChildLoads(driver);
    ASSERT_GE(opened, 5);
    const Strings waiting = QueuedRequestUrls(driver);
    ASSERT_FALSE(waiting.empty());
    ASSERT_EQ(waiting.back(), "http://c.example/into_master.txt");
    LocalConnectionManager* lc = driver.player()->net().local_connection();
    ASSERT_NE(lc, nullptr);
    ASSERT_EQ(lc->queued(), static_cast<int32_t>(1 + 2 * c.levels.size()));
    ASSERT_TRUE(driver.system_host().cancelled_streams.empty());

    // The test holds the child's context, to see the player let go of it.
    SecurityContext* child_context = nullptr;
    for (URLRequest* r = driver.player()->net().load_queue().first_request(); r; r = r->next) {
      if (r->url && std::string(r->url) == "http://c.example/into_master.txt") child_context = r->caller_context();
    }
    ASSERT_NE(child_context, nullptr);
    child_context->AddRef();

    driver.player()->UnloadLevel(1);
    if (c.released) {
      EXPECT_EQ(QueuedRequestUrls(driver), Strings{"http://c.example/into_master.txt"})
          << "the request into the master's level stays";
      EXPECT_EQ(static_cast<int>(driver.system_host().cancelled_streams.size()), opened);
      EXPECT_EQ(lc->queued(), 1) << "the master's message stays";
    } else {
      EXPECT_EQ(QueuedRequestUrls(driver), waiting);
      EXPECT_TRUE(driver.system_host().cancelled_streams.empty());
      EXPECT_EQ(lc->queued(), static_cast<int32_t>(1 + 2 * c.levels.size()));
    }
    // The cancelled loads are reaped at once.
    int finished = 0;
    for (StreamThread* t = driver.player()->StreamThreads()->head(); t; t = t->next) {
      if (LoadRequest* load = t->AsLoadRequest()) finished += load->finished;
    }
    EXPECT_EQ(finished, 0);
    driver.Step();
    EXPECT_TRUE(driver.host().errors.empty());
    // The player ends while the load into the master's level still waits
    // for the policy file the host never answers: the request the check
    // holds, and with it its reference to the child's context, go with
    // the player.
    EXPECT_TRUE(PolicyCheckWaits(driver));
    driver.DestroyPlayer();
    EXPECT_EQ(child_context->refs(), 1) << "the player still holds the child's context";
    SecurityContext::Release(child_context);
  }
}

}  // namespace
