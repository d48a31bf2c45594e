// Stopping a player's URL streams and sockets: only that player's busy
// objects are stopped, the wait ends when they are idle or after 2000 ms of
// the millisecond clock, and then the player's objects are closed and
// reaped.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "tests/core/movie_player_fixture.h"

namespace {

// What a stop does to the object: becomes idle at once, or (as a host
// thread would, while the player waits) lets the clock run on and then
// perhaps becomes idle.
struct StopScript {
  bool becomes_idle = false;
  uint32_t clock_ms = 0;
};

class ScriptedRequest : public LoadRequest {
 public:
  ScriptedRequest(CorePlayer* player, TestClock* clock, StopScript script, int* stops)
      : LoadRequest(player), clock_(clock), script_(script), stops_(stops) {}
  bool Open() override { return true; }
  ~ScriptedRequest() override {
    if (host_.joinable()) host_.join();
  }
  void Stop() override {
    ++*stops_;
    if (!script_.clock_ms) {
      if (script_.becomes_idle) idle = 1;
      return;
    }
    host_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      clock_->Advance(script_.clock_ms);
      if (script_.becomes_idle) idle = 1;
    });
  }
  void JoinHost() {
    if (host_.joinable()) host_.join();
  }

 private:
  TestClock* clock_;
  StopScript script_;
  int* stops_;
  std::thread host_;
};

// A socket that is no player's (in no list until added by hand).
class ForeignSocket : public StreamThread {
 public:
  explicit ForeignSocket(int* stops) : StreamThread(nullptr), stops_(stops) {}
  LoadRequest* AsLoadRequest() override { return nullptr; }
  void* AsSocket() override { return this; }
  void Stop() override { ++*stops_; }

 private:
  int* stops_;
};

class StopAll : public movietest::MoviePlayerTest {
 protected:
  StreamThreadList* list() { return player().StreamThreads(); }
  ScriptedRequest* Make(bool busy, StopScript script) {
    auto* r = new ScriptedRequest(&player(), clock.get(), script, &stops);
    r->idle = busy ? 0 : 1;
    r->pending_events = 2;
    return r;
  }
  bool Listed(const StreamThread* t) {
    for (StreamThread* p = list()->head(); p; p = p->next) {
      if (p == t) return true;
    }
    return false;
  }
  int stops = 0;
  int foreign_stops = 0;
};

TEST_F(StopAll, AllIdleClosesAndReapsWithoutWaiting) {
  Make(false, {});
  Make(false, {});
  ForeignSocket foreign(&foreign_stops);
  foreign.idle = 0;
  foreign.id = list()->NewId();
  list()->Add(&foreign);
  const uint32_t before = clock->now();
  list()->StopAll(&player());
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(foreign_stops, 0) << "another player's busy socket is left alone";
  EXPECT_EQ(clock->now(), before);
  // Pending events no longer keep the player's requests.
  EXPECT_EQ(list()->head(), &foreign);
  EXPECT_EQ(foreign.closed, 0);
  list()->Remove(&foreign);
}

TEST_F(StopAll, TheWaitEndsWhenTheStoppedObjectsAreIdleOrAfter2000Ms) {
  struct Case {
    const char* name;
    StopScript script;
    bool reaped;
  };
  const Case cases[] = {
      {"idle at once", {true, 0}, true},
      {"the host takes 1500 ms", {true, 1500}, true},
      {"still busy after 2000 ms", {false, 2000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stops = 0;
    ScriptedRequest* busy = Make(true, c.script);
    ScriptedRequest* idle = Make(false, {});
    const uint32_t before = clock->now();
    list()->StopAll(&player());
    if (!c.reaped) busy->JoinHost();
    EXPECT_EQ(stops, 1) << "only the busy object is stopped";
    EXPECT_EQ(clock->now() - before, c.script.clock_ms);
    EXPECT_FALSE(Listed(idle));
    EXPECT_EQ(Listed(busy), !c.reaped);
    if (!c.reaped) {
      EXPECT_EQ(busy->closed, 1);
      EXPECT_EQ(busy->pending_events, 0);
      busy->idle = 1;
      list()->ReapClosed();
      EXPECT_FALSE(Listed(busy));
    }
  }
}

}  // namespace
