// Which cross-domain requests need a policy file: privileged and local
// requesters, same-domain requests and the device schemes are answered at
// once; the rest go to the policy files, which (fetching none yet) hand
// them to the requester domain's own setting. And that setting: granted,
// refused, or parked until the host answers.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>

#include "player/core/core_player.h"
#include "player/core/net/security_request.h"
#include "player/core/net/url_request.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/support/alloc_failure.h"

namespace {

// Drives policy checks through a real player and records what each request's callback reports. The
// callbacks carry no test data, so they write into one global answer, which is reset before each
// request whose outcome matters. The first tests submit requests to RequestPolicyCheck and sort
// the outcome by whether the policy files took the request or the callback ran; later ones call
// DecideByDomainSetting directly, after giving the request a port record. A submitted request is
// no longer the test's to free: it is answered, dropped, or parked on the domain until the fixture
// answers it.
struct Answer {
  int calls = 0;
  bool allowed = false;
  std::string target;
};
// Shared by all the tests here, so an answer left by one would be read by the next unless it is
// reset.
Answer g_answer;

// Counting the calls exposes a request answered twice. The target is copied as text so that it can
// be compared after the callback has returned, and a missing URL is stored as an empty text.
void Record(SecurityRequest* request, bool allowed) {
  ++g_answer.calls;
  g_answer.allowed = allowed;
  g_answer.target = request->delivered_url ? request->delivered_url : "";
}

// The same without the target's copy: nothing allocated while a sweep
// makes allocations fail.
void RecordAnswer(SecurityRequest*, bool allowed) {
  ++g_answer.calls;
  g_answer.allowed = allowed;
}

class PolicyChecks : public ::testing::Test {
 protected:
  PolicyChecks() { g_answer = Answer(); }
  CorePlayer& player() { return env_.player; }
  // A requester of the sandbox from the URL.
  SecurityContext* Requester(int sandbox, const char* url, int version = 8) {
    // The one domain is changed in place and serves as both the strict and the relaxed domain of
    // each context made here. Its decision and its waiting requests carry over from one requester
    // to the next.
    domain_.sandbox_type = static_cast<uint8_t>(sandbox);
    SecurityContext::Release(context_);
    context_ = new SecurityContext(&domain_, &domain_, version);
    context_->SetURL(url);
    return context_;
  }
  // Requester must have run first, since the context's URL is read here without a null check.
  SecurityRequest* Make(const char* target, int32_t mode) {
    return SecurityRequest::Create(&player(), context_, &Record, context_->url(), target, mode);
  }
  // What became of a submitted request: "allowed" or "denied" at once, or
  // "manager" when the policy files took it.
  std::string Submit(const char* target, int32_t mode) {
    g_answer = Answer();
    // The counter only makes sense as a difference, so it is read before the request is submitted.
    const int32_t taken = player().net().policy_files().requests_taken();
    SecurityRequest* request = Make(target, mode);
    if (!request) return "no memory";
    player().RequestPolicyCheck(request);
    // This is asked before looking at the answer: once the policy files took the request, that is
    // the outcome, whether or not the callback has run as well.
    if (player().net().policy_files().requests_taken() != taken) return "manager";
    // Covers both no answer and more than one.
    if (g_answer.calls != 1) return "unanswered";
    return g_answer.allowed ? "allowed" : "denied";
  }
  ~PolicyChecks() override {
    // Requests still parked on the domain are answered with a refusal, which takes them off the
    // queue one by one until none is left. This happens before the context and the domain go.
    while (SecurityRequest* parked = SecurityRequest::Of(domain_.TakeWaitingRequest())) {
      SecurityRequest::Complete(parked, false);
    }
    SecurityContext::Release(context_);
  }

  // Declared first and so destroyed last: the player outlives the domain and the context below.
  PlayerEnv env_;
  SecurityDomain domain_{0};
  SecurityContext* context_ = nullptr;
};

TEST_F(PolicyChecks, WhatIsAnsweredAtOnceAndWhatGoesToThePolicyFiles) {
  struct Case {
    const char* name;
    int sandbox;
    const char* requester;
    const char* target;
    int32_t mode;
    const char* want;
  };
  const char* movie = "http://a.example/movie.swf";
  const Case cases[] = {
      {"same domain over http", kSandboxRemote, movie, "http://a.example/data.txt", 1, "allowed"},
      {"https from an http movie", kSandboxRemote, movie, "https://a.example/data.txt", 1,
       "manager"},
      {"https from an http movie, relaxed", kSandboxRemote, movie, "https://a.example/d.txt", 0,
       "allowed"},
      {"another host of the domain, strict", kSandboxRemote, "http://www.a.example/m.swf",
       "http://img.a.example/x.txt", 1, "manager"},
      {"another host of the domain, relaxed", kSandboxRemote, "http://www.a.example/m.swf",
       "http://img.a.example/x.txt", 0, "allowed"},
      {"another domain", kSandboxRemote, movie, "http://b.example/data.txt", 2, "manager"},
      {"port 843 of a socket address", kSandboxRemote, movie, "xmlsocket://b.example:843", 1,
       "manager"},
      {"a low port of the own host", kSandboxRemote, movie, "xmlsocket://a.example:80", 1,
       "manager"},
      {"a high port of the own host", kSandboxRemote, movie, "xmlsocket://a.example:2000", 1,
       "manager"},
      {"a high port of the own host, relaxed", kSandboxRemote, movie, "xmlsocket://a.example:2000",
       2, "manager"},
      {"neither a known scheme nor a socket", kSandboxRemote, movie, "gopher://b.example/x", 1,
       "denied"},
      {"the system scheme", kSandboxRemote, movie, "sys://settings", 1, "allowed"},
      {"the mail store", kSandboxRemote, movie, "pop3://inbox", 1, "allowed"},
      {"local-network movie, local file", kSandboxLocalWithNetwork, "file:///sd/m.swf",
       "file:///sd/data.txt", 1, "allowed"},
      {"local-network movie, network", kSandboxLocalWithNetwork, "file:///sd/m.swf",
       "http://a.example/data.txt", 1, "manager"},
      {"local-network movie, system scheme", kSandboxLocalWithNetwork, "file:///sd/m.swf",
       "sys://settings", 1, "allowed"},
      {"local-network movie, a socket", kSandboxLocalWithNetwork, "file:///sd/m.swf",
       "xmlsocket://a.example:2000", 1, "manager"},
      {"local-file movie", kSandboxLocalWithFile, "file:///sd/m.swf", "http://b.example/x", 1,
       "allowed"},
      {"local-trusted movie", kSandboxLocalTrusted, "file:///sd/m.swf", "http://b.example/x", 1,
       "allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new requester for each row, so the sandbox and the URL always come from that row.
    Requester(c.sandbox, c.requester);
    EXPECT_EQ(Submit(c.target, c.mode), c.want);
  }
}

TEST_F(PolicyChecks, APrivilegedRequesterNeedsNoPolicyFile) {
  // The leading 1 is what sets this domain apart from the others here, which start with 0. With a
  // remote sandbox and a target on another domain, nothing else could let the request through.
  SecurityDomain privileged{1};
  privileged.sandbox_type = kSandboxRemote;
  SecurityContext* context = new SecurityContext(&privileged, &privileged, 8);
  context->SetURL("http://settings.example/manager.swf");
  // Built directly because Make works on the fixture's context, which this test never creates.
  SecurityRequest* request = SecurityRequest::Create(&player(), context, &Record, context->url(),
                                                     "http://b.example/x", 1);
  ASSERT_NE(request, nullptr);
  player().RequestPolicyCheck(request);
  EXPECT_EQ(g_answer.calls, 1);
  EXPECT_TRUE(g_answer.allowed);
  SecurityContext::Release(context);
}

TEST_F(PolicyChecks, ARelativeTargetIsResolvedAgainstTheMoviesBaseFirst) {
  Requester(kSandboxRemote, "http://a.example/movie.swf", 6);
  // Without a base the text stays relative: nothing to ask about.
  EXPECT_EQ(Submit("data.txt", 2), "allowed");
  EXPECT_EQ(g_answer.target, "data.txt");
  // The base is the URL of the movie in level zero, not that of the requester.
  player().movies().level_zero()->url.SetFromText("http://a.example/movie.swf", nullptr, false);
  EXPECT_EQ(Submit("data.txt", 2), "allowed");
  // The delivered URL is rewritten to its full form: data.txt takes the place of movie.swf in the
  // base.
  EXPECT_EQ(g_answer.target, "http://a.example/data.txt");
  player().movies().level_zero()->url.SetFromText("http://b.example/movie.swf", nullptr, false);
  EXPECT_EQ(Submit("data.txt", 2), "manager");
  // Newer movies, and local-network movies of any version, resolve as
  // their loads do: against the same base here.
  for (const auto& requester : {std::make_pair(kSandboxRemote, 8), std::make_pair(kSandboxLocalWithNetwork, 6)}) {
    SCOPED_TRACE(requester.second);
    Requester(requester.first, "http://a.example/movie.swf", requester.second);
    // The base is still on b.example while the requester is on a.example. Resolving against the
    // requester's own URL would give the same domain and hide the difference.
    EXPECT_EQ(Submit("data.txt", 2), "manager");
  }
}

// A request of the player's own (no requester) needs no policy file; one
// with no target is refused; a requester without a URL is named by the
// request's, and one named nowhere is never of the target's domain.
TEST_F(PolicyChecks, NoRequesterNoTargetAndNoRequesterURL) {
  struct Case {
    const char* name;
    bool context;          // a remote requester without a URL of its own
    const char* url;       // the request's requester URL
    const char* target;
    const char* want;
  };
  // All rows use mode 1. In the third and fourth rows the requester's URL comes from the request
  // itself, so the same context passes for a.example and goes to the policy files for b.example.
  const Case cases[] = {
      {"the player's own", false, nullptr, "http://b.example/x", "allowed"},
      {"no target, nor a URL to stand for it", true, nullptr, nullptr, "denied"},
      {"named by the request", true, "http://a.example/m.swf", "http://a.example/data.txt", "allowed"},
      {"named by the request, another domain", true, "http://a.example/m.swf", "http://b.example/d.txt",
       "manager"},
      {"named nowhere", true, nullptr, "http://a.example/data.txt", "manager"},
      {"named nowhere, a secure target", true, nullptr, "https://a.example/data.txt", "manager"},
      {"a secure requester, a secure target", true, "https://a.example/m.swf", "https://a.example/d.txt",
       "allowed"},
  };
  // Set by hand, since Requester would also give the context a URL.
  domain_.sandbox_type = kSandboxRemote;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_answer = Answer();
    // No SetURL follows, so the context has no URL of its own. The first row has no context at
    // all.
    SecurityContext* nameless = c.context ? new SecurityContext(&domain_, &domain_, 8) : nullptr;
    const int32_t taken = player().net().policy_files().requests_taken();
    SecurityRequest* request = SecurityRequest::Create(&player(), nameless, &Record, c.url, c.target, 1);
    ASSERT_NE(request, nullptr);
    player().RequestPolicyCheck(request);
    std::string got = "unanswered";
    // The same order of questions as in Submit, which cannot be used because it always names the
    // requester by the fixture's context.
    if (player().net().policy_files().requests_taken() != taken) {
      got = "manager";
    } else if (g_answer.calls == 1) {
      got = g_answer.allowed ? "allowed" : "denied";
    }
    EXPECT_EQ(got, c.want);
    SecurityContext::Release(nameless);
  }
}

TEST_F(PolicyChecks, TheDomainSettingDecidesWhatNoPolicyFileGranted) {
  Requester(kSandboxRemote, "http://a.example/movie.swf");
  struct Case {
    const char* name;
    uint8_t decision;
    const char* target;
    int32_t mode;
    int32_t port;
    // The result is 1 for a granted request and also for a parked one, so 1 alone does not mean
    // that the callback has run.
    int want_result;
    const char* want;  // "allowed", "denied" or "waiting"
  };
  const char* socket = "xmlsocket://a.example:5000";
  const Case cases[] = {
      {"granted", kDecisionGranted, socket, 2, 5000, 1, "allowed"},
      {"refused", kDecisionRefused, socket, 2, 5000, 0, "denied"},
      {"never asked", kDecisionNeverAsked, socket, 2, 5000, 1, "waiting"},
      {"already asked", kDecisionWaiting, socket, 2, 5000, 1, "waiting"},
      {"strict mode", kDecisionGranted, socket, 1, 5000, 0, "denied"},
      {"no port record", kDecisionGranted, socket, 2, -1, 0, "denied"},
      {"another domain", kDecisionGranted, "xmlsocket://b.example:5000", 2, 5000, 0, "denied"},
      {"another host of the domain", kDecisionGranted, "xmlsocket://www.a.example:5000", 2, 5000,
       1, "allowed"},
  };
  int waiting = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_answer = Answer();
    // Set anew for each row, because parking a request turns the domain's decision into waiting.
    domain_.decision = c.decision;
    SecurityRequest* request = Make(c.target, c.mode);
    ASSERT_NE(request, nullptr);
    request->port_record = c.port;
    EXPECT_EQ(player().DecideByDomainSetting(request), c.want_result);
    if (std::string(c.want) == "waiting") {
      ++waiting;
      // A parked request must not be answered yet. It joins the end of the queue, behind the one
      // parked by an earlier row.
      EXPECT_EQ(g_answer.calls, 0);
      EXPECT_EQ(domain_.decision, kDecisionWaiting);
      EXPECT_EQ(domain_.waiting_tail, request) << "parked last";
    } else {
      EXPECT_EQ(g_answer.calls, 1);
      EXPECT_EQ(g_answer.allowed, std::string(c.want) == "allowed");
    }
  }
  int parked = 0;
  // The queue runs across the rows: two requests were parked, and those answered at once must not
  // have joined or disturbed it.
  for (SecurityRequest* r = SecurityRequest::Of(domain_.waiting_head); r; r = r->next()) ++parked;
  EXPECT_EQ(parked, waiting);
}

// No requester, or a requester without a domain for its mode: nothing to
// take the setting from.
TEST_F(PolicyChecks, ARequestWithoutARequesterOrItsDomainIsRefusedByTheSetting) {
  // The domain would grant the request, so the refusal can only come from the missing requester or
  // the missing domain.
  domain_.decision = kDecisionGranted;
  domain_.sandbox_type = kSandboxRemote;
  struct Case {
    const char* name;
    bool context;  // a version-6 (relaxed) requester whose relaxed domain is missing
  };
  const Case cases[] = {{"no requester", false}, {"no domain for mode 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_answer = Answer();
    SecurityContext* requester = nullptr;
    if (c.context) {
      // The strict domain is present and only the relaxed one is missing; the assertion below
      // confirms that the lookup for mode 0 finds nothing.
      requester = new SecurityContext(&domain_, nullptr, 6);
      requester->SetURL("http://a.example/m.swf");
      ASSERT_EQ(requester->GetDomain(0), nullptr);
    }
    SecurityRequest* request = SecurityRequest::Create(&player(), requester, &Record, "http://a.example/m.swf",
                                                       "xmlsocket://a.example:5000", 2);
    ASSERT_NE(request, nullptr);
    // Set because a request without a port record is refused anyway, which would hide the reason
    // under test.
    request->port_record = 5000;
    EXPECT_EQ(player().DecideByDomainSetting(request), 0);
    EXPECT_EQ(g_answer.calls, 1);
    EXPECT_FALSE(g_answer.allowed);
    EXPECT_EQ(domain_.waiting_head, nullptr);
    SecurityContext::Release(requester);
  }
}

// A player being destroyed answers nothing: the request goes unanswered,
// however its domain decided, and a load it carries is let go with the
// hold on its target object.
TEST_F(PolicyChecks, APlayerBeingDestroyedDropsTheRequestUnanswered) {
  Requester(kSandboxRemote, "http://a.example/movie.swf");
  // Outside the teardown this same socket request, with its mode and port, would be granted, so a
  // callback here would be easy to notice.
  domain_.decision = kDecisionGranted;
  AsObject* target = AsObject::New(&player(), false);
  ASSERT_NE(target, nullptr);
  // The hold count is compared, not the reference count: a load keeps its target through Hold.
  const uint16_t holds = target->hold_count();
  player().MarkBeingDestroyed();
  for (const bool carries_load : {false, true}) {
    SCOPED_TRACE(carries_load ? "carrying a load" : "no load");
    g_answer = Answer();
    SecurityRequest* request = Make("xmlsocket://a.example:5000", 2);
    ASSERT_NE(request, nullptr);
    request->port_record = 5000;
    if (carries_load) {
      void* block = player().ScriptAllocator()->Alloc(sizeof(URLRequest));
      ASSERT_NE(block, nullptr);
      // Built in place in a block from the script allocator and handed over through url_request.
      // From then on the load belongs to the request, and the test does not free it.
      URLRequest* load = new (block) URLRequest(player().RequestingAsker());
      load->target_object = target;
      // Taken on the load's behalf, so it is the load's disposal that must give it back.
      target->Hold();
      request->url_request = load;
    }
    // The result is the same 0 as for a refusal; only the missing callback tells a dropped request
    // from a refused one.
    EXPECT_EQ(player().DecideByDomainSetting(request), 0);
    EXPECT_EQ(g_answer.calls, 0);
    EXPECT_EQ(domain_.waiting_head, nullptr);
    EXPECT_EQ(target->hold_count(), holds) << "the load's hold went with it";
  }
  target->Release(player().ScriptAllocator());
}

TEST_F(PolicyChecks, ALocalNetworkRequesterIsNeverDecidedByTheSetting) {
  Requester(kSandboxLocalWithNetwork, "file:///sd/m.swf");
  // A grant and a valid port record are both in place, so the sandbox alone causes the refusal.
  // Unlike a dropped request, this one is answered.
  domain_.decision = kDecisionGranted;
  SecurityRequest* request = Make("xmlsocket://a.example:5000", 2);
  ASSERT_NE(request, nullptr);
  request->port_record = 5000;
  EXPECT_EQ(player().DecideByDomainSetting(request), 0);
  EXPECT_EQ(g_answer.calls, 1);
  EXPECT_FALSE(g_answer.allowed);
}

// A request made without a delivered URL (an import's check names the
// library only as the request's URL) is judged by that URL: the domain
// setting grants it for the requester's own domain, and only there.
TEST_F(PolicyChecks, WithoutADeliveredURLTheSettingReadsTheRequestsURL) {
  Requester(kSandboxRemote, "http://a.example/movie.swf");
  domain_.decision = kDecisionGranted;
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {{"http://www.a.example/lib.swf", true}, {"http://b.example/lib.swf", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    g_answer = Answer();
    // The null target is what leaves the delivered URL empty, which the assertion below makes sure
    // of.
    SecurityRequest* request = SecurityRequest::Create(&player(), context_, &Record, c.url, nullptr,
                                                       SecurityRequest::kRelaxedMode);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->delivered_url, nullptr);
    request->port_record = 80;
    EXPECT_EQ(player().DecideByDomainSetting(request), c.allowed ? 1 : 0);
    EXPECT_EQ(g_answer.calls, 1);
    EXPECT_EQ(g_answer.allowed, c.allowed);
  }
}

// Each allocation of the check fails in turn, the policy files' decision
// included: the request is never granted then. A relative target that
// could not be resolved is refused, not passed as needing no check. Once
// nothing fails, the check answers as ever.
TEST_F(PolicyChecks, AFailedAllocationNeverGrantsARequest) {
  player().movies().level_zero()->url.SetFromText("http://a.example/movie.swf", nullptr, false);
  struct Case {
    const char* name;
    int sandbox;
    int version;
    const char* target;
    int32_t mode;
    const char* want;  // with nothing failing: "allowed", "denied" or "unanswered"
  };
  const Case cases[] = {
      {"same domain", kSandboxRemote, 8, "http://a.example/data.txt", 1, "allowed"},
      {"relative, old rules", kSandboxRemote, 6, "data.txt", 2, "allowed"},
      {"relative", kSandboxRemote, 8, "data.txt", 2, "allowed"},
      {"the system scheme", kSandboxRemote, 8, "sys://settings", 1, "allowed"},
      {"another domain", kSandboxRemote, 8, "http://b.example/data.txt", 1, "unanswered"},
      {"a socket", kSandboxRemote, 8, "xmlsocket://a.example:5000", 2, "unanswered"},
      {"neither a known scheme nor a socket", kSandboxRemote, 8, "gopher://b.example/x", 1, "denied"},
      {"local-network movie, local file", kSandboxLocalWithNetwork, 8, "file:///sd/data.txt", 1,
       "allowed"},
  };
  // With the setting at granted, any path that wrongly falls through to it after a failure would
  // show up as allowed.
  domain_.decision = kDecisionGranted;
  for (const Case& c : cases) {
    // The local-network row keeps the http URL as well; its sandbox type alone makes the
    // difference.
    Requester(c.sandbox, "http://a.example/movie.swf", c.version);
    // Fails the first allocation, then the second, and so on, until a run finishes with none
    // failing. A check that allocates three times fails in rounds 1 to 3 and gives its normal
    // answer in round 4.
    int64_t n = 1;
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      g_answer = Answer();
      // Created before failures are switched on, so that only the check itself is put to the test.
      SecurityRequest* request =
          SecurityRequest::Create(&player(), context_, &RecordAnswer, context_->url(), c.target, c.mode);
      ASSERT_NE(request, nullptr);
      AllocationFailure failing(n);
      player().RequestPolicyCheck(request);
      // Ends the failing before the result texts are built, as those may allocate too, and tells
      // whether an allocation was actually refused.
      const bool failed = failing.End();
      const std::string got = g_answer.calls == 0 ? "unanswered"
                              : g_answer.allowed  ? "allowed"
                                                  : "denied";
      // Holds for failing runs as well: an error path must not answer a request a second time.
      EXPECT_LE(g_answer.calls, 1);
      if (!failed) {
        EXPECT_EQ(got, c.want);
        break;
      }
      // A refusal or no answer at all is acceptable after a failure; a grant is not.
      EXPECT_NE(got, "allowed");
    }
    // Reaching the limit would mean that no run got through without a failure, so the normal
    // answer was never compared.
    EXPECT_LT(n, kMaxAllocationFailures);
  }
}

TEST(SameDomain, TextsAreReducedToTheirDomainsOrHosts) {
  PlayerEnv env;
  const KnownURLSchemes* schemes = env.engine.context()->url_schemes();
  Allocator* allocator = env.player.ScriptAllocator();
  struct Case {
    const char* a;
    const char* b;
    bool full_host;
    bool same;
  };
  // With full_host the whole host counts, otherwise only its domain. The third row shows that
  // letter case, port and scheme play no part: A.Example:8080 over http equals a.example over ftp.
  // Numeric addresses that differ in the last number are different even without full_host.
  const Case cases[] = {
      {"http://www.a.example/x", "http://img.a.example/y", false, true},
      {"http://www.a.example/x", "http://img.a.example/y", true, false},
      {"http://A.Example:8080/x", "ftp://a.example/y", true, true},
      {"http://a.example/x", "http://b.example/x", false, false},
      {"http://10.0.0.1/x", "http://10.0.0.2/x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.full_host);
    EXPECT_EQ(URLsHaveSameDomain(schemes, allocator, c.a, c.b, c.full_host), c.same);
  }
  // A missing text matches nothing, not even when the other side is a valid URL.
  EXPECT_FALSE(URLsHaveSameDomain(schemes, allocator, nullptr, "http://a.example/", false));
  // Here one side is an already parsed URL. The text on the other side must name its own host, as
  // it is not resolved against this object.
  URL object(allocator, "http://www.a.example/file.xml", nullptr, false, nullptr);
  EXPECT_TRUE(URLHasSameDomain(schemes, allocator, "http://img.a.example/", &object, false));
  EXPECT_TRUE(URLHasSameDomain(schemes, allocator, "//img.a.example/x", &object, false))
      << "a network path";
  EXPECT_FALSE(URLHasSameDomain(schemes, allocator, "img.a.example/x", &object, false))
      << "neither a known scheme nor a network path";
}

}  // namespace
