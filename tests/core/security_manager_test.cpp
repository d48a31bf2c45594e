// The player's security manager: contexts by URL, strictness and local
// sandbox; domains by host, reduced domain and scheme; the privileged
// context; the lists' upkeep when contexts go and when the player goes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"

namespace {

// Drives a SecurityManager through URL lookups and compares the contexts and domains it returns,
// mostly by pointer. Get builds a URL, asks for a context with a sandbox hint and a mode, and
// keeps the reference until the fixture's destructor releases it. Tests then read domains from the
// contexts or walk the manager's linked lists. The last tests install contexts as the player's
// current and effective ones and check that nested scopes put them back. Relaxed and strict
// lookups may create a context, while a look-up only finds one that exists.
constexpr int kRelaxed = SecurityManager::kMakeRelaxed;
constexpr int kStrict = SecurityManager::kMakeStrict;
constexpr int kLookUp = SecurityManager::kLookUpOnly;

class SecurityManagerTest : public ::testing::Test {
 protected:
  SecurityManagerTest() { manager_.Init(&env_.player); }
  ~SecurityManagerTest() override {
    // This body runs before the members are destroyed, so the contexts are released while manager_
    // still exists.
    for (SecurityContext* c : held_) SecurityContext::Release(c);
  }

  // The context for a URL; the test holds the caller's reference.
  SecurityContext* Get(const char* text, int hint, int mode, int version = -1) {
    URL url(env_.player.ScriptAllocator(), text, nullptr, false, nullptr);
    SecurityContext* c = manager_.GetContextForUrl(url, hint, mode);
    if (c) {
      // A context found several times is listed several times, because each successful lookup
      // gives a reference that needs its own release.
      held_.push_back(c);
      // The version is also written to a context that already existed. The default of -1 leaves it
      // as it was, which is what repeated lookups want.
      if (version >= 0) c->SetSwfVersion(version);
    }
    return c;
  }
  int ContextCount() const {
    int n = 0;
    for (SecurityContext* c = manager_.first_context(); c; c = c->next()) ++n;
    return n;
  }
  int DomainCount() const {
    int n = 0;
    for (SecurityDomain* d = manager_.first_domain(); d; d = d->next) ++n;
    return n;
  }

  // Declared before manager_ so that the player is destroyed after the manager that was
  // initialised with it.
  PlayerEnv env_;
  SecurityManager manager_;
  std::vector<SecurityContext*> held_;
};

TEST_F(SecurityManagerTest, OneUrlAsOldAndNewMovieGetsTwoContextsOnlyTheOldOneRelaxed) {
  const char* url = "http://www.a.example/movie.swf";
  SecurityContext* old_one = Get(url, kSandboxLocalWithFile, kRelaxed, 6);
  // The mode is part of what identifies a context, so the same URL in strict mode does not reuse
  // the relaxed one. The new context has no relaxed domain form, but both share the strict domain.
  SecurityContext* new_one = Get(url, kSandboxLocalWithFile, kStrict, 8);
  ASSERT_TRUE(old_one && new_one);
  EXPECT_NE(old_one, new_one);
  EXPECT_NE(old_one->GetDomainForm(false), nullptr);
  EXPECT_EQ(new_one->GetDomainForm(false), nullptr);
  EXPECT_EQ(old_one->GetDomainForm(true), new_one->GetDomainForm(true)) << "one strict domain";
  EXPECT_EQ(old_one->GetSandboxType(), kSandboxRemote) << "the hint is only for local files";
  // Each lookup finds its own again; look-up only finds the strict one.
  EXPECT_EQ(Get(url, kSandboxLocalWithFile, kRelaxed), old_one);
  EXPECT_EQ(Get(url, kSandboxLocalWithFile, kStrict), new_one);
  EXPECT_EQ(Get(url, 0, kLookUp), new_one);
  // Five lookups, two contexts: the last three found existing ones.
  EXPECT_EQ(ContextCount(), 2);
}

TEST_F(SecurityManagerTest, ALocalFileAskedWithAnotherLocalSandboxGetsANewContext) {
  const char* url = "file:///sd/game.swf";
  SecurityContext* files = Get(url, kSandboxLocalWithFile, kStrict, 8);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->GetSandboxType(), kSandboxLocalWithFile);
  // The existing context is not changed to the new sandbox. It keeps its own type and is marked
  // stale, and a second context is made for the same URL.
  SecurityContext* network = Get(url, kSandboxLocalWithNetwork, kStrict, 8);
  ASSERT_TRUE(network);
  EXPECT_NE(network, files);
  EXPECT_EQ(network->GetSandboxType(), kSandboxLocalWithNetwork);
  EXPECT_TRUE(files->stale());
  EXPECT_FALSE(network->stale());
  EXPECT_EQ(Get("file:///sd/trusted.swf", kSandboxLocalTrusted, kStrict, 8)->GetSandboxType(),
            kSandboxLocalTrusted);
  // Every local file of one sandbox shares its domain.
  EXPECT_EQ(Get("file:///other/place.swf", kSandboxLocalWithFile, kStrict, 8)->GetDomain(0),
            files->GetDomain(0));
  // Nothing is made for hint 0 or a look-up.
  EXPECT_EQ(Get("file:///sd/new.swf", 0, kStrict), nullptr);
  EXPECT_EQ(Get("http://www.b.example/x.swf", kSandboxLocalWithFile, kLookUp), nullptr);
}

TEST_F(SecurityManagerTest, DomainsTellHostsSchemesAndReducedDomainsApart) {
  SecurityContext* plain = Get("http://www.a.example/one.swf", 1, kRelaxed, 6);
  SecurityContext* secure = Get("https://www.a.example/one.swf", 1, kRelaxed, 6);
  SecurityContext* page = Get("http://www.a.example/two/three.swf", 1, kRelaxed, 6);
  SecurityContext* images = Get("http://img.a.example/four.swf", 1, kRelaxed, 6);
  SecurityContext* other = Get("http://www.b.example/one.swf", 1, kRelaxed, 6);
  ASSERT_TRUE(plain && secure && page && images && other);
  EXPECT_NE(plain->GetDomain(2), secure->GetDomain(2)) << "http and https are two strict domains";
  EXPECT_EQ(plain->GetDomain(2), page->GetDomain(2)) << "one host";
  EXPECT_NE(plain->GetDomain(2), images->GetDomain(2));
  EXPECT_EQ(plain->GetDomain(1), images->GetDomain(1)) << "one reduced domain";
  EXPECT_NE(plain->GetDomain(1), other->GetDomain(1));

  // A bare host counts as http, so the https domain is found only when the scheme is spelled out.
  // Local URLs have no host domain and give null.
  EXPECT_EQ(manager_.DomainForHost("www.a.example"), plain->GetDomain(2));
  EXPECT_EQ(manager_.DomainForHost("https://www.a.example"), secure->GetDomain(2));
  EXPECT_EQ(manager_.DomainForHost("file:///sd/x.swf"), nullptr);
  // An unknown host gets a remote domain without any context, and asking again returns the same
  // domain instead of a second one.
  SecurityDomain* fresh = manager_.DomainForHost("www.c.example");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->sandbox_type, kSandboxRemote);
  EXPECT_EQ(manager_.DomainForHost("www.c.example"), fresh);
}

// A domain keeps the site its code counts for in the player's shares: no
// user part (which makes a domain of its own) and no port; local code is
// one site.
TEST_F(SecurityManagerTest, DomainsOfOneHostUnderUserPartsAreOneSite) {
  SecurityContext* u0 = Get("http://u0@LocalHost:81/a.swf", 1, kStrict, 8);
  SecurityContext* u1 = Get("http://u1:pw@localhost:82/b.swf", 1, kStrict, 8);
  SecurityContext* other = Get("http://127.0.0.1:81/c.swf", 1, kStrict, 8);
  SecurityContext* local = Get("file:///usr/master.swf", kSandboxLocalWithFile, kStrict, 8);
  ASSERT_TRUE(u0 && u1 && other && local);
  ASSERT_TRUE(u0->GetDomain(2) && u1->GetDomain(2) && other->GetDomain(2) && local->GetDomain(2));
  EXPECT_NE(u0->GetDomain(2), u1->GetDomain(2)) << "a user part makes a domain of its own";
  EXPECT_STREQ(u0->GetDomain(2)->site, "http://localhost");
  EXPECT_STREQ(u1->GetDomain(2)->site, "http://localhost");
  EXPECT_STREQ(other->GetDomain(2)->site, "http://127.0.0.1");
  EXPECT_STREQ(local->GetDomain(2)->site, "file://");
}

TEST_F(SecurityManagerTest, ThePrivilegedContextKeepsItsVersionAndStandsAlone) {
  // Without a settings URL nothing is privileged by URL: not even a local
  // file, whose domain matches every local text.
  SecurityContext* local = Get("file:///sd/a.swf", kSandboxLocalWithFile, kStrict, 8);
  SecurityContext* privileged = manager_.GetPrivilegedContext();
  ASSERT_TRUE(local && privileged);
  EXPECT_TRUE(privileged->IsPrivileged());
  EXPECT_FALSE(local->IsPrivileged());
  EXPECT_FALSE(Get("file:///sd/b.swf", kSandboxLocalWithFile, kStrict, 8)->IsPrivileged());
  EXPECT_EQ(manager_.GetPrivilegedContext(), privileged);
  // The return value does not tell whether the version was stored. The privileged context answers
  // true to 5 but stays at 0, and answers true to 9 and takes it; the local one below answers
  // false and still changes from 8 to 5.
  EXPECT_TRUE(privileged->SetSwfVersion(5));
  EXPECT_EQ(privileged->swf_version(), 0);
  EXPECT_TRUE(privileged->SetSwfVersion(9));
  EXPECT_EQ(privileged->swf_version(), 9);
  EXPECT_FALSE(local->SetSwfVersion(5));
  EXPECT_EQ(local->swf_version(), 5);
}

TEST_F(SecurityManagerTest, MoviesUnderTheSettingsUrlGetThePrivilegedContext) {
  // Privilege goes by the URL's beginning, path included: manager/panel.swf lies under it,
  // other.swf on the same host does not. The two do not even share a strict domain.
  ASSERT_TRUE(manager_.SetSettingsURL("http://settings.example/manager/"));
  SecurityContext* settings = Get("http://settings.example/manager/panel.swf", 1, kStrict);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings, manager_.GetPrivilegedContext());
  EXPECT_TRUE(settings->IsPrivileged());
  SecurityContext* beside = Get("http://settings.example/other.swf", 1, kStrict, 8);
  ASSERT_NE(beside, nullptr);
  EXPECT_FALSE(beside->IsPrivileged());
  EXPECT_NE(beside->GetDomain(2), settings->GetDomain(2));
}

TEST_F(SecurityManagerTest, SharedContextsAreNeverLookedUp) {
  SecurityContext* movie = Get("http://www.a.example/m.swf", 1, kRelaxed, 6);
  ASSERT_NE(movie, nullptr);
  SecurityContext* shared = manager_.MakeSharedContext(movie);
  ASSERT_NE(shared, nullptr);
  // The shared context did not come through Get, so its reference is handed to the fixture here.
  held_.push_back(shared);
  EXPECT_EQ(shared->GetDomain(0), movie->GetDomain(0));
  EXPECT_EQ(shared->swf_version(), 6);
  EXPECT_TRUE(shared->flags() & SecurityContext::kSharesCallerDomain);
  // The shared context has the same domain and version as the movie's, yet a lookup by URL must
  // still return the movie's own context.
  EXPECT_EQ(Get("http://www.a.example/m.swf", 1, kRelaxed), movie);
}

TEST_F(SecurityManagerTest, ReleasedContextsLeaveTheListsAndDetachedOnesNeverReachTheManager) {
  SecurityContext* kept = nullptr;
  {
    // A manager of its own, so that the test can destroy it before a context. Get is avoided
    // because it asks manager_ and would release the references a second time.
    auto manager = std::make_unique<SecurityManager>();
    manager->Init(&env_.player);
    URL a(env_.player.ScriptAllocator(), "http://www.a.example/a.swf", nullptr, false, nullptr);
    URL b(env_.player.ScriptAllocator(), "http://www.b.example/b.swf", nullptr, false, nullptr);
    SecurityContext* gone = manager->GetContextForUrl(a, 1, kRelaxed);
    kept = manager->GetContextForUrl(b, 1, kRelaxed);
    ASSERT_TRUE(gone && kept);
    int domains = 0;
    for (SecurityDomain* d = manager->first_domain(); d; d = d->next) ++domains;
    // Each relaxed context holds two domains, the strict one and the reduced one, and the two
    // hosts have none in common. Releasing one context therefore takes the count from four to two.
    EXPECT_EQ(domains, 4);
    SecurityContext::Release(gone);
    domains = 0;
    for (SecurityDomain* d = manager->first_domain(); d; d = d->next) ++domains;
    EXPECT_EQ(domains, 2) << "the last holder of a domain frees it";
    EXPECT_EQ(manager->first_context(), kept);
    // These leave the manager with a privileged context and a domain for which the test holds no
    // reference, so its destruction has more to clear than the kept context.
    manager->GetPrivilegedContext();
    manager->DomainForHost("www.unheld.example");
  }
  // The manager went first (as with the player): the release must not
  // reach it (the sanitizer run checks).
  EXPECT_EQ(kept->manager(), nullptr);
  SecurityContext::Release(kept);
}

TEST_F(SecurityManagerTest, OnlyALocalWithFileContextWarnsAndTheHostIsAskedOnce) {
  SecurityContext* remote = Get("http://www.a.example/a.swf", 1, kStrict, 8);
  SecurityContext* local = Get("file:///sd/a.swf", kSandboxLocalWithFile, kStrict, 8);
  ASSERT_TRUE(remote && local);
  // A caller that is not local-with-file passes at once and leaves the violation count alone,
  // whatever the target is.
  EXPECT_TRUE(remote->WarnIfLocalWithFile(local));
  EXPECT_EQ(manager_.violations(), 0);
  EXPECT_FALSE(local->WarnIfLocalWithFile(remote));
  EXPECT_FALSE(local->WarnIfLocalWithFile(nullptr));
  // Both refused calls are counted, the one with a null target too, although the host is asked
  // just once.
  EXPECT_EQ(manager_.violations(), 2);
  EXPECT_STREQ(manager_.last_requester(), "file:///sd/a.swf");
  EXPECT_EQ(manager_.warning_state(), SecurityManager::kWarningAsked);
  // Under this state the same call that was refused above is let through.
  manager_.set_warning_state(SecurityManager::kWarningIgnore);
  EXPECT_TRUE(local->WarnIfLocalWithFile(remote));
}


TEST_F(SecurityManagerTest, ScopesSwitchRestoreInOrderAndGiveTheirCountsBack) {
  CorePlayer& player = env_.player;
  SecurityContext* a = Get("http://www.a.example/a.swf", 1, kStrict, 8);
  SecurityContext* b = Get("http://www.b.example/b.swf", 1, kStrict, 8);
  SecurityContext* c = Get("http://www.c.example/c.swf", 1, kStrict, 8);
  ASSERT_TRUE(a && b && c);
  player.SwitchSecurityContexts(a, a);
  // Counted after the switch, so the references the player itself holds on the current context are
  // part of the baseline.
  const int32_t a_refs = a->refs(), b_refs = b->refs(), c_refs = c->refs();
  {
    SecurityContextScope same(&player);
    same.Enter(a);
    EXPECT_FALSE(same.active()) << "the current context changes nothing";
    same.GrantLocalAccess();
    EXPECT_FALSE(a->granted()) << "an inactive scope grants nothing";
  }
  {
    SecurityContextScope outer(&player);
    outer.Enter(b);
    // The grant lasts as long as the scope: b has it while outer lives and has lost it once outer
    // is gone.
    outer.GrantLocalAccess();
    EXPECT_EQ(player.CurrentSecurityContext(), b);
    EXPECT_TRUE(b->granted());
    {
      SecurityContextScope inner(&player);
      inner.Enter(c);
      EXPECT_EQ(player.CurrentSecurityContext(), c);
      EXPECT_EQ(player.EffectiveSecurityContext(), c);
      {
        // Having no current context is what unrestricted means here, so null is the expected value
        // and not a failure. The end of the scope brings c back.
        UnrestrictedScope unrestricted(&player);
        EXPECT_EQ(player.CurrentSecurityContext(), nullptr);
      }
      EXPECT_EQ(player.CurrentSecurityContext(), c);
    }
    EXPECT_EQ(player.CurrentSecurityContext(), b);
    EXPECT_EQ(player.EffectiveSecurityContext(), b);
  }
  EXPECT_FALSE(b->granted());
  EXPECT_EQ(player.CurrentSecurityContext(), a);
  EXPECT_EQ(player.EffectiveSecurityContext(), a);
  EXPECT_EQ(a->refs(), a_refs);
  EXPECT_EQ(b->refs(), b_refs);
  EXPECT_EQ(c->refs(), c_refs);
  // The player outlives manager_ in this fixture, so it must let go of the contexts before the
  // manager is destroyed.
  player.SwitchSecurityContexts(nullptr, nullptr);
}

TEST_F(SecurityManagerTest, ASharedContextKeepsItsCallersRightsInItsDomain) {
  CorePlayer& player = env_.player;
  // The second pass uses the same URLs in relaxed mode, which gives it contexts separate from the
  // strict ones of the first pass.
  for (int caller_version : {7, 6}) {
    SCOPED_TRACE(caller_version);
    const int mode = caller_version > 6 ? kStrict : kRelaxed;
    SecurityContext* caller = Get("http://www.a.example/page.swf", 1, mode, caller_version);
    SecurityContext* library = Get("http://www.a.example/lib.swf", 1, mode, caller_version);
    ASSERT_TRUE(caller && library);
    SecurityContext* shared = manager_.MakeSharedContext(library);
    ASSERT_NE(shared, nullptr);
    held_.push_back(shared);
    // The rest depends on this: a shared context leaves the caller's rights in force only if both
    // have the same domain.
    ASSERT_EQ(shared->GetDomain(0), caller->GetDomain(0));
    player.SwitchSecurityContexts(caller, caller);
    {
      SecurityContextScope scope(&player);
      scope.Enter(shared);
      // Above version 6 entering the shared context is no switch at all. At version 6 it does
      // become current, but the caller stays the effective context, so in both cases the caller's
      // rights decide.
      if (caller_version > 6) {
        EXPECT_FALSE(scope.active());
        EXPECT_EQ(player.CurrentSecurityContext(), caller);
      } else {
        EXPECT_EQ(player.CurrentSecurityContext(), shared);
      }
      EXPECT_EQ(player.EffectiveSecurityContext(), caller);
    }
    EXPECT_EQ(player.CurrentSecurityContext(), caller);
    // From another domain the shared context's own rights apply.
    SecurityContext* stranger = Get("http://www.b.example/x.swf", 1, mode, caller_version);
    player.SwitchSecurityContexts(stranger, stranger);
    {
      SecurityContextScope scope(&player);
      scope.Enter(shared);
      EXPECT_EQ(player.EffectiveSecurityContext(), shared);
    }
    player.SwitchSecurityContexts(nullptr, nullptr);
  }
}

}  // namespace
