// The queue of URL requests and its servicing: the per-frame limits and
// where they are cleared, "asfunction:" calls on the requesting clip, the
// replacement of a queued load of the same object, the bound on active
// loads and each domain's share of them, and import loads queued into the
// next import level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/net/security_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/port_services.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/scripted_url_request.h"
#include "tests/support/swf_actions.h"

namespace {

using movietest::Strings;
using swftest::Actions;

class Servicing : public movietest::MoviePlayerTest {
 protected:
  // A movie of two frames whose first defines f(x), tracing "f:" and x.
  void Play(int version) {
    swftest::Movie movie(version);
    movie.DoAction().DefineFunction("f", {"x"}, [](Actions& b) {
      b.Push("f:").Push("x").GetVariable().Add2().Trace();
    });
    movie.ShowFrame();
    movie.ShowFrame();
    Open(movie);
    Step();
    Traces();
  }
  // What the movie's code asks for is asked by its context.
  RequestAsker MoviesAsker() {
    SecurityContextScope scope(&player());
    scope.Enter(security);
    return player().RequestingAsker();
  }
  // Queues a request of the movie's code; the url and target are copied.
  void Queue(const char* url, uint32_t flags, AsObject* target_object = nullptr,
             bool allow_asfunction = true) {
    URLRequest r(MoviesAsker());
    r.url = StrDupAlloc(player().ScriptAllocator(), url);
    r.flags = flags;
    r.allow_asfunction = allow_asfunction ? 1 : 0;
    r.target_object = target_object;
    if (target_object) target_object->Hold();
    ASSERT_EQ(player().QueueURLRequest(&r), 1);
  }
  std::vector<std::string> QueuedUrls() {
    std::vector<std::string> out;
    for (URLRequest* r = player().net().load_queue().first_request(); r; r = r->next) {
      out.push_back(r->url ? r->url : "<null>");
    }
    return out;
  }
  bool WorkPending() { return player().frame_report().pending_work() & kWorkURLRequests; }
};

TEST_F(Servicing, AServicingTakes120AndTheRestWaitForTheNextFrameAdvance) {
  Play(7);
  for (int i = 0; i < 130; ++i) Queue(("asfunction:f," + std::to_string(i)).c_str(), 0x20);
  EXPECT_TRUE(WorkPending());
  player().ProcessURLRequests(false);
  Strings traces = Traces();
  ASSERT_EQ(traces.size(), 120u);
  EXPECT_EQ(traces.front(), "f:0");
  EXPECT_EQ(traces.back(), "f:119");
  EXPECT_EQ(QueuedUrls().size(), 10u);
  EXPECT_TRUE(WorkPending());
  // Another servicing in the same frame still counts what this one took.
  player().ProcessURLRequests(false);
  EXPECT_TRUE(Traces().empty());
  // The frame advance clears the counters; its own servicing takes the rest.
  Step();
  traces = Traces();
  ASSERT_EQ(traces.size(), 10u);
  EXPECT_EQ(traces.front(), "f:120");
  EXPECT_EQ(traces.back(), "f:129");
  EXPECT_FALSE(WorkPending());
}

TEST_F(Servicing, AsfunctionCallsTheNamedFunctionWithTheTextAfterTheComma) {
  Play(7);
  struct Case {
    const char* url;
    bool allowed;
    Strings traces;
  };
  const Case cases[] = {
      {"asfunction:f,txt", true, {"f:txt"}},
      {"ASFUNCTION:f,a,b", true, {"f:a,b"}},
      {"asfunction:f", true, {"f:undefined"}},
      {"asfunction:f,txt", false, {}},
      {"asfunction:nothing,txt", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Queue(c.url, 0x20, nullptr, c.allowed);
    const int32_t depth = player().operandStack.count();
    player().ProcessURLRequests(false);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(player().operandStack.count(), depth);
    EXPECT_TRUE(QueuedUrls().empty());
  }
}

TEST_F(Servicing, ASecondLoadOnTheSameObjectReplacesTheFirstFromSwf8) {
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    Play(version);
    AsObject* xml = AsObject::New(&player(), false);
    xml->set_kind(AsObject::kKindXml);
    xml->Hold();
    Queue("a.xml", 0x80, xml);
    Queue("other.txt", 0x80, nullptr);
    Queue("b.xml", 0x80, xml);
    const std::vector<std::string> want =
        version >= 8 ? std::vector<std::string>{"b.xml", "other.txt"}
                     : std::vector<std::string>{"a.xml", "other.txt", "b.xml"};
    EXPECT_EQ(QueuedUrls(), want);
    // The flags ask for the replacement in any version: the first queued
    // load of the object goes.
    Queue("c.xml", 0x800, xml);
    EXPECT_EQ(QueuedUrls().front(), "c.xml");
    EXPECT_EQ(QueuedUrls().size(), want.size());
    player().net().DiscardURLRequests();
    EXPECT_TRUE(QueuedUrls().empty());
    EXPECT_FALSE(WorkPending());
    xml->Unhold();
    TearDown();
    SetUp();
  }
}

TEST_F(Servicing, NoRequestIsTakenWhile400LoadsAreActive) {
  Play(7);
  std::vector<ScriptedURLRequest*> loads;
  for (int i = 0; i < 400; ++i) loads.push_back(new ScriptedURLRequest(&player()));
  Queue("asfunction:f,late", 0x20);
  player().ProcessURLRequests(false);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(QueuedUrls().size(), 1u);
  loads[0]->closed = 1;
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), Strings{"f:late"});
  for (ScriptedURLRequest* r : loads) r->closed = 1;
  player().StreamThreads()->ReapClosed();
  EXPECT_EQ(player().StreamThreads()->head(), nullptr);
}

// A domain other than level 0's holding its share of the loads: its
// requests wait in their place and the ones behind them are serviced; one
// of its loads ending lets them go. A policy answer that comes after its
// servicing puts the request at the head, where it waits the same way.
TEST_F(Servicing, ADomainAtItsShareWaitsWhileTheRequestsBehindItGoOn) {
  Play(7);
  SecurityDomain other{0};
  const int share = PortMaxLoadsPerDomain();
  std::vector<ScriptedURLRequest*> loads;
  for (int i = 0; i < share; ++i) {
    loads.push_back(new ScriptedURLRequest(&player()));
    loads.back()->load_share = &other;
  }
  auto queue_for = [&](const char* url, SecurityDomain* share_of) {
    URLRequest r(MoviesAsker());
    r.url = StrDupAlloc(player().ScriptAllocator(), url);
    r.flags = 0x20;
    r.allow_asfunction = 1;
    r.load_share = share_of;
    ASSERT_EQ(player().QueueURLRequest(&r), 1);
  };
  queue_for("asfunction:f,other1", &other);
  queue_for("asfunction:f,own", nullptr);
  queue_for("asfunction:f,other2", &other);
  queue_for("asfunction:f,level0", &domain);
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), (Strings{"f:own", "f:level0"}));
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"asfunction:f,other1", "asfunction:f,other2"}));
  EXPECT_TRUE(WorkPending());

  // A call opens no load: with a slot free, both go.
  loads[0]->closed = 1;
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), (Strings{"f:other1", "f:other2"}));
  EXPECT_TRUE(QueuedUrls().empty());
  loads.push_back(new ScriptedURLRequest(&player()));
  loads.back()->load_share = &other;

  // Allowed by a policy file while the servicing was elsewhere.
  Allocator* allocator = player().ScriptAllocator();
  auto* decided = new (allocator->Alloc(sizeof(URLRequest))) URLRequest(MoviesAsker());
  decided->url = StrDupAlloc(allocator, "asfunction:f,decided");
  decided->flags = 0x20;
  decided->allow_asfunction = 1;
  decided->load_share = &other;
  SecurityRequest* check = SecurityRequest::Create(&player(), security, &CorePlayer::OnURLRequestPolicyDecided,
                                                   "http://other.example/", "http://other.example/x.swf",
                                                   SecurityRequest::kStrictMode);
  ASSERT_NE(check, nullptr);
  check->url_request = decided;
  SecurityRequest::Complete(check, true);
  queue_for("asfunction:f,own2", nullptr);
  ASSERT_EQ(QueuedUrls(), (std::vector<std::string>{"asfunction:f,decided", "asfunction:f,own2"}));
  EXPECT_EQ(player().net().load_queue().first_request()->decided_context, security);
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), Strings{"f:own2"});
  loads[1]->closed = 1;
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), Strings{"f:decided"});

  player().net().DiscardURLRequests();
  for (ScriptedURLRequest* r : loads) r->closed = 1;
  player().StreamThreads()->ReapClosed();
  EXPECT_EQ(player().StreamThreads()->head(), nullptr);
}

// Script run by a request replaces the waiting request the servicing's
// walk stands on: the walk starts again from the head instead of going on
// from a request that is gone.
TEST_F(Servicing, ARequestReplacedWhileItsDomainWaitsLeavesTheWalkWhole) {
  swftest::Movie movie(8);
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                   "lv = new LoadVars();\n"
                                   "g = function (x) { lv.load(\"again\"); trace(\"g \" + x); };\n"));
  movie.ShowFrame();
  movie.ShowFrame();
  Open(movie);
  Step();
  Traces();
  AsValue lv = AsValue::Undefined();
  ASSERT_TRUE(player().GetVariableByName(&level0(), "lv", &lv));
  AsObject* object = lv.GetObject();
  ASSERT_NE(object, nullptr);
  SecurityDomain other{0};
  std::vector<ScriptedURLRequest*> loads;
  for (int i = 0; i < PortMaxLoadsPerDomain(); ++i) {
    loads.push_back(new ScriptedURLRequest(&player()));
    loads.back()->load_share = &other;
  }
  URLRequest waiting(MoviesAsker());
  waiting.url = StrDupAlloc(player().ScriptAllocator(), "first");
  waiting.flags = 0x80;
  waiting.target_object = object;
  object->Hold();
  waiting.load_share = &other;
  ASSERT_EQ(player().QueueURLRequest(&waiting), 1);
  Queue("asfunction:g,ran", 0x20);
  player().ProcessURLRequests(false);
  EXPECT_EQ(Traces(), Strings{"g ran"});
  // The level's own load took the waiting one's place and was started.
  EXPECT_TRUE(QueuedUrls().empty());
  lv.Release(player().ScriptAllocator());
  for (ScriptedURLRequest* r : loads) r->closed = 1;
  player().StreamThreads()->ReapClosed();
}

TEST_F(Servicing, ImportLoadsGoToTheNextImportLevel) {
  Play(7);
  EXPECT_EQ(player().QueueImportLoad("lib.swf", security), 0);
  EXPECT_EQ(player().QueueImportLoad("lib2.swf", security), 1);
  // An import whose importer has no context has no asker: refused.
  EXPECT_EQ(player().QueueImportLoad("lib3.swf", nullptr), -1);
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"lib.swf", "lib2.swf"}));
  URLRequest* first = player().net().load_queue().first_request();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->url, "lib.swf");
  EXPECT_STREQ(first->target, "_level0");
  EXPECT_EQ(first->flags, static_cast<uint32_t>(kRequestImportLevel));
  EXPECT_EQ(first->caller_context(), security);
  EXPECT_STREQ(first->next->target, "_level1");
  // A discarding servicing starts nothing and empties the queue.
  player().ProcessURLRequests(true);
  EXPECT_TRUE(QueuedUrls().empty());
  EXPECT_FALSE(WorkPending());
}

}  // namespace
