// LocalConnection as movies use it, played through the real player by the
// engine driver; two players in one process meet in the block of shared
// memory the test hosts hand out (one per size, as the port shares one
// segment), and one player's trace lines come back through the shared log.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/local_connection_manager.h"
#include "player/host/entry_points.h"
#include "player/script/as_value.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

class LocalConnections : public ::testing::Test {
 protected:
  // A player whose movie at url runs the script in its first frame and
  // stops.
  std::unique_ptr<EngineDriver> Player(const std::string& url, const std::string& script, int version = 8,
                                       bool shared_memory = true, uint32_t extra_creation_flags = 0) {
    DriverOptions o;
    o.root = &root_;
    o.creation_flags |= extra_creation_flags;
    o.movie_url = url;
    o.prepare_host = [shared_memory](RecordingHost* host) { host->shared_memory = shared_memory; };
    auto driver = std::make_unique<EngineDriver>(o);
    swftest::Movie movie(version);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie.ShowFrame();
    EXPECT_TRUE(driver->Load(movie.Finish()));
    return driver;
  }
  static std::vector<std::string> Names(EngineDriver* d) {
    std::vector<std::string> out;
    LocalConnectionManager* m = d->player()->net().local_connection();
    if (!m || !m->segment()) return out;
    const char* list = reinterpret_cast<const char*>(m->segment() + lcsegment::kNames);
    for (size_t at = 0; at < lcsegment::kNamesCapacity && list[at];) {
      out.emplace_back(list + at);
      at += out.back().size() + 1;
    }
    return out;
  }
  // Whether the segment's name list holds the connection name.
  static bool Listed(EngineDriver* d, const std::string& name) {
    for (const std::string& n : Names(d)) {
      if (n == name) return true;
    }
    return false;
  }
  static uint32_t SlotLength(EngineDriver* d) {
    uint32_t n;
    memcpy(&n, d->player()->net().local_connection()->segment() + lcsegment::kMessageLength, 4);
    return n;
  }

  TempDeviceRoot root_;
};

TEST_F(LocalConnections, TwoPlayersExchangeACall) {
  auto a = Player("http://www.a.com/listener.swf",
                  "lc = new LocalConnection();"
                  "lc.allowDomain = function (d) { trace(\"A allow \" + d); return true; };"
                  "lc.go = function (n, t) { trace(\"A go \" + n + \" \" + t + \" \" + typeof n); };"
                  "trace(\"A connect \" + lc.connect(\"_chan\"));");
  auto b = Player("http://www.b.com/sender.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"B status \" + info.level); };"
                  "trace(\"B send \" + lc.send(\"_chan\", \"go\", 1, \"two\"));");
  a->Step();
  EXPECT_EQ(Names(a.get()), (Strings{"_chan", "::3"}));
  b->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"A connect true", "B send true"}));
  b->Step();  // B's poll posts the message
  EXPECT_EQ(a->TakeTraces(), (Strings{"B status status"}));
  EXPECT_GT(SlotLength(b.get()), 0u);
  a->Step();  // A's poll takes it
  EXPECT_EQ(a->TakeTraces(), (Strings{"A allow www.b.com", "A go 1 two number"}));
  EXPECT_EQ(SlotLength(a.get()), 0u);
  // Both attached one block; it goes back with the last of them.
  EXPECT_EQ(RecordingHost::SharedBlockUsers(lcsegment::kSize), 2);
  a.reset();
  EXPECT_EQ(RecordingHost::SharedBlockUsers(lcsegment::kSize), 1);
  EXPECT_EQ(Names(b.get()), Strings{}) << "the listener's name went with its player";
  b.reset();
  EXPECT_EQ(RecordingHost::SharedBlockUsers(lcsegment::kSize), 0);
}

TEST_F(LocalConnections, ConnectNamesAndRefusals) {
  auto a = Player("http://www.example.com/m.swf",
                  "a = new LocalConnection();"
                  "trace(a.connect(\"abc\"));"
                  "trace(a.connect(\"abc2\"));"
                  "b = new LocalConnection();"
                  "trace(b.connect(\"x:y\"));"
                  "trace(b.connect(\"\"));"
                  "trace(b.connect(5));"
                  "trace(b.connect(\"_abc\"));"
                  "c = new LocalConnection();"
                  "trace(c.connect(\"_ABC\"));"
                  "trace(c.domain());");
  a->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"true", "false", "false", "false", "false", "true", "false", "www.example.com"}));
  EXPECT_EQ(Names(a.get()), (Strings{"example.com:abc", "::3", "_abc", "::3"}));

  // Another player holds "_abc" in another case, and a domain name.
  auto other = Player("http://www.example.com/other.swf",
                      "d = new LocalConnection();"
                      "trace(\"other \" + d.connect(\"_Abc\"));"
                      "trace(\"other \" + d.connect(\"ABC\"));"
                      "trace(\"other \" + d.close());");
  other->Step();
  // The newest driver reads the log from its start.
  EXPECT_EQ(other->TakeTraces(), (Strings{"other false", "other false", "other false"}));
}

// A server named "localhost" is a site like any other: its movies keep the
// URL's port in their domain (and their connections' names), so only the
// local files are "localhost".
TEST_F(LocalConnections, ARemoteLocalhostKeepsItsPort) {
  struct Case {
    const char* url;
    const char* domain;
    const char* name;  // of the connection "abc"
  };
  const Case cases[] = {
      {"http://localhost:8080/m.swf", "localhost:8080", "localhost:8080:abc"},
      {"http://LocalHost/m.swf", "LocalHost:80", "LocalHost:80:abc"},
      {"https://localhost/m.swf", "localhost:443", "localhost:443:abc"},
      {"http://127.0.0.1:8080/m.swf", "127.0.0.1", "127.0.0.1:abc"},
      {"http://www.example.com:8080/m.swf", "www.example.com", "example.com:abc"},
      {"file:///usr/widgets/m.swf", "localhost", "localhost:abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto a = Player(c.url,
                    "a = new LocalConnection();"
                    "trace(a.domain());"
                    "trace(a.connect(\"abc\"));");
    a->Step();
    EXPECT_EQ(a->TakeTraces(), (Strings{c.domain, "true"}));
    EXPECT_EQ(Names(a.get()), (Strings{c.name, "::3"}));
  }
}

TEST_F(LocalConnections, AGoneObjectsNameLeavesTheList) {
  auto a = Player("http://www.example.com/m.swf",
                  "a = new LocalConnection();"
                  "a.connect(\"_one\");"
                  "b = new LocalConnection();"
                  "b.connect(\"_two\");"
                  "trace(b.close());"
                  "trace(b.close());"
                  "c = new LocalConnection();"
                  "c.connect(\"_three\");"
                  "c = undefined;");
  a->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"true", "false"}));
  a->Step();
  EXPECT_EQ(Names(a.get()), (Strings{"_one", "::3"})) << "closed, and destroyed";
}

TEST_F(LocalConnections, SendRefusesBadCallsAndMessagesAboveTheSlot) {
  // The message: "_x" (5 bytes as a value), the domain "example.com" (14),
  // the method "m" (4), then a string of n bytes (3 + n): 26 + n.
  const std::string fits(40960 - 26, 'y');
  const std::string over(40961 - 26, 'y');
  auto a = Player("http://www.example.com/m.swf",
                  "lc = new LocalConnection();"
                  "trace(lc.send(\"_x\", \"onStatus\"));"
                  "trace(lc.send(\"_x\", \"Connect\"));"
                  "trace(lc.send(\"_x\"));"
                  "trace(lc.send(\"\", \"m\"));"
                  "trace(lc.send(\"_x\", 5));"
                  "trace(lc.send(\"_x\", \"m\", \"" + over + "\"));"
                  "trace(lc.send(\"_x\", \"m\", \"" + fits + "\"));");
  a->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"false", "false", "false", "false", "false", "false", "true"}));
  EXPECT_EQ(a->player()->net().local_connection()->queued(), 1);
}

TEST_F(LocalConnections, ANameNobodyHoldsGetsAnErrorStatusOnALaterFrame) {
  auto a = Player("http://www.example.com/m.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"status \" + info.level); };"
                  "trace(lc.send(\"nobody\", \"m\", 1));");
  a->Step();
  EXPECT_EQ(a->TakeTraces(), Strings{"true"});
  a->Step();
  EXPECT_EQ(a->TakeTraces(), Strings{"status error"});
  EXPECT_EQ(SlotLength(a.get()), 0u) << "cleared at once";
  EXPECT_EQ(a->player()->net().local_connection()->queued(), 0);
}

TEST_F(LocalConnections, OneMessageInTransitAtATime) {
  auto a = Player("http://www.a.com/listener.swf",
                  "lc = new LocalConnection();"
                  "lc.allowDomain = function (d) { return true; };"
                  "lc.go = function (n) { trace(\"A go \" + n); };"
                  "lc.connect(\"_chan\");");
  auto b = Player("http://www.b.com/sender.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"B status \" + info.level); };"
                  "lc.send(\"_chan\", \"go\", 1);"
                  "lc.send(\"_chan\", \"go\", 2);");
  a->Step();
  b->Step();
  b->Step();  // the first is posted
  b->Step();  // the slot is busy: the second waits
  EXPECT_EQ(b->player()->net().local_connection()->queued(), 1);
  EXPECT_EQ(a->TakeTraces(), Strings{"B status status"});
  a->Step();
  b->Step();  // now the second
  a->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"A go 1", "B status status", "A go 2"}));
}

// A host without shared memory: connect answers true and registers
// nothing, send queues what never moves, and each poll asks again.
TEST_F(LocalConnections, WithoutSharedMemoryNothingMoves) {
  auto a = Player("http://www.a.com/m.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"status \" + info.level); };"
                  "trace(lc.connect(\"_here\"));"
                  "trace(lc.send(\"_here\", \"m\"));",
                  8, false);
  a->Step();
  a->Step();
  EXPECT_EQ(a->TakeTraces(), (Strings{"true", "true"}));
  LocalConnectionManager* m = a->player()->net().local_connection();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->segment(), nullptr);
  EXPECT_EQ(m->queued(), 1);
  EXPECT_EQ(a->system_host().Count("GetSharedMemory"), 2) << "made, then the poll";
}

// A listener that stopped without closing (its player no longer steps):
// after 30 seconds its message and its name go, and the queue moves on.
// The sender's movie sends twice and hears both answers through onStatus,
// on its own player's frames.
TEST_F(LocalConnections, AMessageNobodyTakesExpiresAfterThirtySeconds) {
  auto a = Player("http://www.a.com/listener.swf",
                  "lc = new LocalConnection(); lc.connect(\"_stuck\");");
  a->Step();
  ASSERT_TRUE(Listed(a.get(), "_stuck"));
  auto b = Player("http://www.b.com/sender.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"B status \" + info.level); };"
                  "lc.send(\"_stuck\", \"m\", 1);"
                  "lc.send(\"_stuck\", \"m\", 2);");
  b->Step();
  b->TakeTraces();
  b->Step();  // the first is posted while the name is listed
  EXPECT_EQ(b->TakeTraces(), Strings{"B status status"});
  LocalConnectionManager* sender = b->player()->net().local_connection();
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->queued(), 1);
  uint32_t posted;
  memcpy(&posted, sender->segment() + lcsegment::kMessageTime, 4);
  // The next step polls at exactly 30 s after the post.
  const int32_t interval = b->player()->movies().level_zero()->frame_interval;
  const uint32_t now = CorePlayer::Now();
  b->AdvanceClock(posted + 30000 - now - static_cast<uint32_t>(interval));
  b->Step();
  ASSERT_EQ(CorePlayer::Now(), (posted + 30000) & 0x7FFFFFFF);
  EXPECT_EQ(sender->queued(), 1) << "30 seconds are not yet too long";
  EXPECT_TRUE(Listed(a.get(), "_stuck"));
  EXPECT_EQ(b->TakeTraces(), Strings{});
  b->Step();
  EXPECT_EQ(sender->queued(), 0);
  EXPECT_FALSE(Listed(a.get(), "_stuck")) << "the stuck listener's name went";
  // The second message found nobody under the name.
  EXPECT_EQ(b->TakeTraces(), Strings{"B status error"});
  EXPECT_EQ(SlotLength(b.get()), 0u);
}

// The host's advance-frame entry (of the render table, which creation flag
// 0x20000000 asks for) runs a frame as its play entry does: the answer to a
// send reaches onStatus in it too.
constexpr uint32_t kRenderTableFlag = 0x20000000;

TEST_F(LocalConnections, OnStatusRunsInTheFrameOfTheAdvanceEntry) {
  auto a = Player("http://www.example.com/m.swf",
                  "lc = new LocalConnection();"
                  "lc.onStatus = function (info) { trace(\"status \" + info.level); };"
                  "trace(lc.send(\"nobody\", \"m\", 1));",
                  8, true, kRenderTableFlag);
  a->Step();
  EXPECT_EQ(a->TakeTraces(), Strings{"true"});
  a->AdvanceClock(100);
  const EI_RenderFunctions* render = a->entry_points()->render;
  ASSERT_NE(render, nullptr);
  a->entry_points()->render->AdvanceFrame(a->handle());
  EXPECT_EQ(a->TakeTraces(), Strings{"status error"});
  EXPECT_EQ(a->player()->net().local_connection()->queued(), 0);
}

// Other instances write the segment: a message length beyond the slot or
// a name list without its end is never read past.
TEST_F(LocalConnections, ADamagedSegmentIsNotReadPastItsFields) {
  auto a = Player("http://www.a.com/listener.swf",
                  "lc = new LocalConnection(); lc.go = function () { trace(\"go\"); };"
                  "trace(lc.connect(\"_here\"));");
  a->Step();
  EXPECT_EQ(a->TakeTraces(), Strings{"true"});
  uint8_t* segment = a->player()->net().local_connection()->segment();
  const uint32_t huge = 0x7FFFFFFF;
  memcpy(segment + lcsegment::kMessageLength, &huge, 4);
  a->Step();
  EXPECT_EQ(SlotLength(a.get()), 0u) << "cleared";
  // A list filled to its end without a terminating entry: full.
  memset(segment + lcsegment::kNames, 'x', lcsegment::kNamesCapacity);
  auto b = Player("http://www.a.com/other.swf",
                  "lc = new LocalConnection(); trace(\"B \" + lc.connect(\"_there\"));"
                  "trace(\"B \" + lc.send(\"_here\", \"go\"));");
  b->Step();
  b->Step();
  EXPECT_EQ(b->TakeTraces(), (Strings{"B false", "B true"}));
}

// Two processes race for one name, a thousand rounds, each round started
// in both at once through a barrier in shared memory: exactly one connect
// wins each round. The players were made before the fork; each child
// drives its own, and they meet only in the shared segment.
TEST_F(LocalConnections, TwoProcessesRacingForOneNameNeverBothWin) {
  // The first connect makes the player's manager.
  const char* script = "lc = new LocalConnection(); lc.connect(\"_warm\"); lc.close();";
  auto a = Player("http://www.example.com/a.swf", script);
  auto b = Player("http://www.example.com/b.swf", script);
  a->Step();
  b->Step();
  EngineDriver* players[2] = {a.get(), b.get()};
  for (EngineDriver* d : players) ASSERT_NE(nullptr, d->player()->net().local_connection());
  ASSERT_EQ(a->player()->net().local_connection()->segment(),
            b->player()->net().local_connection()->segment());

  constexpr int kRounds = 1000;
  struct Shared {
    int arrived[kRounds][2];
    int won[kRounds][2];
    int closed[kRounds][2];
  };
  void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapped);
  Shared* shared = new (mapped) Shared();
  // Waits (spinning, then yielding) until the flag is set; false after 30 s,
  // when the other side is gone.
  auto wait_for = [](const int* flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (long i = 0; !__atomic_load_n(flag, __ATOMIC_SEQ_CST); ++i) {
      if ((i & 1023) != 1023) continue;
      if (std::chrono::steady_clock::now() > end) return false;
      sched_yield();
    }
    return true;
  };
  pid_t children[2] = {-1, -1};
  for (int side = 0; side < 2; ++side) {
    children[side] = fork();
    ASSERT_GE(children[side], 0);
    if (children[side] != 0) continue;
    CorePlayer* player = players[side]->player();
    LocalConnectionManager* m = player->net().local_connection();
    const AsValue* value = player->movies().level_zero()->script_object.GetPropertyValue("lc");
    AsObject* lc = value ? value->GetObject() : nullptr;
    if (!lc) _exit(3);
    const int other = 1 - side;
    for (int r = 0; r < kRounds; ++r) {
      // Both arrive, then both connect at once.
      __atomic_store_n(&shared->arrived[r][side], 1, __ATOMIC_SEQ_CST);
      if (!wait_for(&shared->arrived[r][other])) _exit(4);
      const bool won = m->Connect(lc, "_race", nullptr);
      __atomic_store_n(&shared->won[r][side], won ? 1 : 2, __ATOMIC_SEQ_CST);
      if (!wait_for(&shared->won[r][other])) _exit(4);
      // The winner gives the name back once both have answered; the next
      // round starts after that.
      if (won) m->Close(lc);
      __atomic_store_n(&shared->closed[r][side], 1, __ATOMIC_SEQ_CST);
      if (!wait_for(&shared->closed[r][other])) _exit(4);
    }
    _exit(0);
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int both = 0, none = 0;
  for (int r = 0; r < kRounds; ++r) {
    const int winners = (shared->won[r][0] == 1) + (shared->won[r][1] == 1);
    both += winners == 2;
    none += winners == 0;
  }
  EXPECT_EQ(0, both) << "rounds that both processes won";
  EXPECT_EQ(0, none) << "rounds that nobody won";
  EXPECT_EQ(Names(a.get()), Strings{}) << "every winner gave the name back";
  munmap(mapped, sizeof(Shared));
}

}  // namespace

namespace {

// A movie of another site in a level is handed one of the master's
// LocalConnection objects. Through it the child neither listens (a
// delivery would call the master's methods for the child) nor sends (the
// master's onStatus would hear it): no master method runs with the child's
// argument. The child's own connection delivers to it.
TEST_F(LocalConnections, AMovieOfAnotherSiteListensAndSendsOnlyThroughItsOwnObjects) {
  swftest::Movie child(8);
  swftest::Actions& c = child.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&c,
                                   "System.security.allowDomain(\"www.a.com\");"
                                   "take = function (o) {"
                                   "  var p = LocalConnection.prototype;"
                                   "  trace(\"connect theirs \" + p.connect.call(o, \"_theirs\"));"
                                   "  trace(\"send theirs \" + p.send.call(o, \"_mine\", \"go\", \"child_a\"));"
                                   "  var mine = new LocalConnection();"
                                   "  mine.go = function (a) { trace(\"mine heard \" + a); };"
                                   "  trace(\"connect mine \" + mine.connect(\"_mine\"));"
                                   "  var s = new LocalConnection();"
                                   "  s.send(\"_theirs\", \"run\", \"child_b\");"
                                   "  s.send(\"_mine\", \"go\", \"child_c\");"
                                   "};",
                                   &error))
      << error;
  c.Stop();
  child.ShowFrame();
  auto master = Player("http://www.a.com/m.swf",
                       "lc = new LocalConnection();"
                       "lc.run = function (a) { trace(\"master ran with \" + a); };"
                       "lc.go = function (a) { trace(\"master went with \" + a); };"
                       "lc.onStatus = function (i) { trace(\"master status \" + i.level); };"
                       "var l = new MovieClipLoader();"
                       "l.addListener({onLoadInit: function (t) { _level1.take(lc); }});"
                       "l.loadClip(\"http://www.b.com/c.swf\", 1);");
  master->Step();
  master->ServeStreams({{"http://www.b.com/c.swf", child.Finish()}});
  for (int i = 0; i < 8; ++i) master->Step();
  EXPECT_EQ(master->TakeTraces(), (Strings{"connect theirs undefined", "send theirs undefined",
                                           "connect mine true", "mine heard child_c"}));
  EXPECT_FALSE(Listed(master.get(), "_theirs"));
}

}  // namespace
