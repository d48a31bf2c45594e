// Which movie's code may reach which: old movies, sandbox types, trusted
// origins, the domains and the lists allowDomain and allowInsecureDomain
// fill through System.security; drawing content into bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/core/movie_contexts.h"

namespace {

// Checks who may reach whom by asking the static rules of SecurityContext and SecurityDomain about
// pairs of contexts. AccessRules makes the contexts with Movie, holds them until its destructor
// releases them, and sends System.security calls through SecurityProc with Call, so that lists can
// be filled the way script code fills them. Tables of cases state the accessor, the target and the
// wanted answer, and some pairs are asked again after an allow call has added an entry. The
// accessor comes first and the target second, and swapping them can change the answer.
constexpr int kAllowDomain = 0;
// With the constants beside it, an index that SecurityProc reads from call.index to tell which
// method or property of System.security is meant.
constexpr int kAllowInsecureDomain = 1;
constexpr int kSandboxTypeProperty = 3;

class AccessRules : public ::testing::Test {
 protected:
  ~AccessRules() override {
    // The player must not keep pointing at contexts that are about to be released, so both
    // pointers are cleared first.
    player().SetEffectiveSecurityContext(nullptr);
    player().SetCurrentSecurityContext(nullptr);
    for (SecurityContext* c : held_) SecurityContext::Release(c);
  }
  CorePlayer& player() { return env_.player; }
  // The movie's context, made as its load makes it (SWF 6 and older with a
  // relaxed domain).
  SecurityContext* Movie(const char* url, int version, int hint = kSandboxLocalWithFile) {
    SecurityContext* c = MovieContext(player(), url, version, hint);
    // Only a context that was made is kept for release. A null one goes back to the caller, where
    // the tests catch it with an assertion.
    if (c) held_.push_back(c);
    return c;
  }
  // A System.security call made by code of the context: its result as text.
  std::string Call(SecurityContext* context, int index, const std::vector<const char*>& args) {
    Allocator* cells = player().ScriptAllocator();
    // Each cell starts as undefined before it is given a string, and the cells are released one by
    // one after the call. The vector must not grow once call.args points into it.
    std::vector<AsValue> values(args.size(), AsValue::Undefined());
    for (size_t i = 0; i < args.size(); ++i) values[i].SetCString(cells, args[i], 8, 0);
    // These two contexts tell the player whose code is running, so both are set for the call and
    // cleared right after it; a null context stands for no running code.
    player().SetEffectiveSecurityContext(context);
    player().SetCurrentSecurityContext(context);
    AsNativeCall call{};
    call.player = &player();
    call.argc = static_cast<int32_t>(values.size());
    call.args = values.empty() ? nullptr : values.data();
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    call.index = index;
    SecurityProc(&call);
    player().SetEffectiveSecurityContext(nullptr);
    player().SetCurrentSecurityContext(nullptr);
    // Undefined is told apart before the conversion, so that it gives its own marker and not
    // whatever text ValueToString would make of it.
    const bool undefined = call.result.GetType() == AsValue::kTypeUndefined;
    char* text = undefined ? nullptr : player().ValueToString(&call.result);
    std::string out = undefined ? "<undefined>" : text ? text : "<null>";
    if (text) cells->Free(text);
    call.result.Release(cells);
    for (AsValue& v : values) v.Release(cells);
    return out;
  }
  // Gives "true" when the call took the entry, which by itself need not open anything: a
  // localWithFile movie can allow "*" and still be closed to remote code.
  std::string Allow(SecurityContext* context, const char* domain, bool insecure = false) {
    return Call(context, insecure ? kAllowInsecureDomain : kAllowDomain, {domain});
  }
  static bool May(SecurityContext* a, SecurityContext* t) { return SecurityContext::CanAccess(a, t, 0); }

  PlayerEnv env_;
  std::vector<SecurityContext*> held_;
};

TEST_F(AccessRules, OldMoviesSandboxesAndAllowDomainLists) {
  SecurityContext* a5 = Movie("http://a.example/five.swf", 5);
  SecurityContext* b5 = Movie("http://b.example/five.swf", 5);
  SecurityContext* b6 = Movie("http://b.example/six.swf", 6);
  SecurityContext* a7 = Movie("http://a.example/seven.swf", 7);
  SecurityContext* c7 = Movie("http://c.example/seven.swf", 7);
  SecurityContext* b7 = Movie("http://b.example/seven.swf", 7);
  SecurityContext* b7_other = Movie("http://b.example/other7.swf", 7);
  SecurityContext* d7 = Movie("http://d.example/seven.swf", 7);
  SecurityContext* b8 = Movie("http://b.example/eight.swf", 8);
  SecurityContext* b8_other = Movie("http://b.example/other8.swf", 8);
  SecurityContext* secure7 = Movie("https://a.example/secure.swf", 7);
  SecurityContext* local = Movie("file:///sd/local.swf", 8, kSandboxLocalWithFile);
  ASSERT_TRUE(a5 && b5 && b6 && a7 && c7 && b7 && b7_other && d7 && b8 && b8_other && secure7 &&
              local);
  EXPECT_EQ(local->GetSandboxType(), kSandboxLocalWithFile);

  // Before any allowDomain call.
  struct Case {
    const char* name;
    SecurityContext* accessor;
    SecurityContext* target;
    bool want;
  };
  // Two SWF 5 movies reach each other across hosts, but a SWF 6 target already ends that. The
  // scheme counts in one direction: https code reaches http content of its host, while http code
  // does not reach https content.
  const Case before[] = {
      {"SWF 5 to SWF 5 of another host", a5, b5, true},
      {"and back", b5, a5, true},
      {"SWF 5 to SWF 6 of another host", a5, b6, false},
      {"SWF 7 to SWF 7 of another host", a7, b7, false},
      {"SWF 7 of one host", b7, b7_other, true},
      {"https to http of its host", secure7, a7, true},
      {"http to https of its host", a7, secure7, false},
      {"no target", a7, nullptr, false},
  };
  for (const Case& c : before) EXPECT_EQ(May(c.accessor, c.target), c.want) << c.name;

  // A SWF 7 target's entry covers its domain; a bare host is an http URL.
  EXPECT_EQ(Allow(b7, "a.example"), "true");
  EXPECT_EQ(Allow(d7, "*"), "true");
  // A SWF 8 target's entry covers that movie only.
  EXPECT_EQ(Allow(b8, "http://a.example"), "true");
  // http code of the same host is refused until this call; a plain allowDomain entry on a SWF 7
  // https movie would not count for it.
  EXPECT_EQ(Allow(secure7, "a.example", true), "true");
  EXPECT_EQ(Allow(local, "*"), "true");
  EXPECT_EQ(Call(b7, kAllowDomain, {}), "false") << "no argument";

  // b7 and b7_other share a domain and so share its list, while b8 keeps its own, so b8_other
  // stays closed. The local pairs show that "*" does not bridge localWithFile and remote content.
  const Case after[] = {
      {"the allowed host", a7, b7, true},
      {"another movie of the allowing domain", a7, b7_other, true},
      {"a host not named", c7, b7, false},
      {"\"*\" lets every remote host in", c7, d7, true},
      {"the SWF 8 movie that allowed", a7, b8, true},
      {"another SWF 8 movie of its domain", a7, b8_other, false},
      {"http to https after allowInsecureDomain", a7, secure7, true},
      {"localWithFile into remote, even with \"*\"", local, d7, false},
      {"remote into localWithFile, even with \"*\"", d7, local, false},
  };
  for (const Case& c : after) EXPECT_EQ(May(c.accessor, c.target), c.want) << c.name;
}

TEST_F(AccessRules, AnSwf6AllowDomainLetsPlainHostsIntoSecureContent) {
  // Both are on one host, so only the scheme stands between them: http code is refused by https
  // content until the SWF 6 movie adds an entry.
  SecurityContext* plain = Movie("http://a.example/plain.swf", 7);
  SecurityContext* secure = Movie("https://a.example/old.swf", 6);
  ASSERT_TRUE(plain && secure);
  EXPECT_FALSE(May(plain, secure));
  // SWF 6 and older allowDomain entries are insecure ones.
  EXPECT_EQ(Allow(secure, "a.example"), "true");
  EXPECT_TRUE(May(plain, secure));
}

TEST_F(AccessRules, SandboxTypeNamesTheRunningCodesSandbox) {
  struct Case {
    const char* url;
    int hint;
    const char* want;
  };
  // The first case passes a localWithFile hint with an http URL and still gets "remote"; the hint
  // makes the difference among the file URLs.
  const Case cases[] = {
      {"http://a.example/m.swf", kSandboxLocalWithFile, "remote"},
      {"file:///sd/f.swf", kSandboxLocalWithFile, "localWithFile"},
      {"file:///sd/n.swf", kSandboxLocalWithNetwork, "localWithNetwork"},
      {"file:///sd/t.swf", kSandboxLocalTrusted, "localTrusted"},
  };
  for (const Case& c : cases) {
    SecurityContext* context = Movie(c.url, 8, c.hint);
    ASSERT_TRUE(context);
    EXPECT_EQ(Call(context, kSandboxTypeProperty, {}), c.want) << c.url;
  }
  EXPECT_EQ(Call(nullptr, kSandboxTypeProperty, {}), "<undefined>") << "no running code";
}

TEST_F(AccessRules, TrustedContentIsDrawnUnlessALocalNetworkMovieDrawsLocalContent) {
  SecurityContext* network = Movie("file:///sd/net.swf", 8, kSandboxLocalWithNetwork);
  SecurityContext* remote = Movie("http://b.example/picture.jpg", 8);
  SecurityContext* local = Movie("file:///sd/picture.jpg", 8, kSandboxLocalWithFile);
  SecurityContext* other = Movie("http://c.example/m.swf", 8);
  ASSERT_TRUE(network && remote && local && other);
  // Asked before the trusted-origin flag is set, so that the same pair turning true below shows
  // the flag alone made the difference.
  EXPECT_FALSE(SecurityContext::CanDrawContent(other, remote)) << "a movie of another site";
  remote->set_flags(SecurityContext::kTrustedOrigin);
  local->set_flags(SecurityContext::kTrustedOrigin);
  EXPECT_TRUE(SecurityContext::CanDrawContent(other, remote));
  EXPECT_TRUE(SecurityContext::CanDrawContent(network, remote));
  EXPECT_FALSE(SecurityContext::CanDrawContent(network, local));
  EXPECT_FALSE(SecurityContext::CanDrawContent(network, nullptr));
}

// The domain rule on its own: the same domain, none, privileged ones, secure
// code and its own host, and each allowDomain entry as the accessor's
// strictness, security and sandbox let it count.
TEST_F(AccessRules, DomainsAllowByPrivilegeSecureHostsAndListEntries) {
  SecurityContext* plain = Movie("http://a.example/plain.swf", 7);
  SecurityContext* secure = Movie("https://a.example/secure.swf", 7);
  SecurityContext* secure_other = Movie("https://b.example/secure.swf", 7);
  SecurityContext* old = Movie("http://a.example/old.swf", 6);
  SecurityContext* network = Movie("file:///sd/net.swf", 6, kSandboxLocalWithNetwork);
  ASSERT_TRUE(plain && secure && secure_other && old && network);
  // GetDomain(2) gives the strict domain used here for SWF 7 movies and GetDomain(1) the relaxed
  // one of the SWF 6 movies, as the assertion on strict checks.
  const SecurityDomain* d_plain = plain->GetDomain(2);
  const SecurityDomain* d_secure = secure->GetDomain(2);
  const SecurityDomain* d_secure_other = secure_other->GetDomain(2);
  const SecurityDomain* d_old = old->GetDomain(1);
  const SecurityDomain* d_network = network->GetDomain(1);
  ASSERT_TRUE(d_plain && d_secure && d_secure_other && d_old && d_network);
  ASSERT_TRUE(d_plain->strict && !d_old->strict && !d_network->strict);
  ASSERT_EQ(d_network->sandbox_type, kSandboxLocalWithNetwork);
  SecurityDomain privileged{1};
  AllowDomainList none{};
  AllowDomainList all{};
  AllowDomainList all_insecure{};
  AllowDomainList names_a{};
  AllowDomainList names_sd{};
  // The arguments are: any host, insecure, and the URL of a named entry. An insecure entry is one
  // that also lets http code into https content.
  ASSERT_TRUE(all.Add(true, false, nullptr));
  ASSERT_TRUE(all_insecure.Add(true, true, nullptr));
  ASSERT_TRUE(names_a.Add(false, false, "http://other.example"));
  ASSERT_TRUE(names_a.Add(false, false, "http://a.example"));
  ASSERT_TRUE(names_sd.Add(false, false, "file:///sd/net.swf"));
  // The list is handed in directly, so each row tests the rule with just that list. Privilege
  // works one way: it opens other domains to the accessor but keeps the privileged target closed
  // even with "*". The file entry names the local accessor's exact URL and still does not count,
  // while "*" does.
  struct Case {
    const char* name;
    const SecurityDomain* accessor;
    const SecurityDomain* target;
    const AllowDomainList* list;
    bool want;
  } cases[] = {
      {"the same domain", d_plain, d_plain, nullptr, true},
      {"no target", d_plain, nullptr, &all, false},
      {"no accessor", nullptr, d_plain, &all, false},
      {"a privileged accessor", &privileged, d_secure_other, nullptr, true},
      {"a privileged target, even with \"*\"", d_plain, &privileged, &all, false},
      {"secure code to plain content of its host", d_secure, d_plain, nullptr, true},
      {"secure code to secure content of another host", d_secure, d_secure_other, nullptr, false},
      {"and with \"*\" there", d_secure, d_secure_other, &all, true},
      {"plain code to secure content, a secure entry", d_plain, d_secure_other, &all, false},
      {"plain code to secure content, an insecure entry", d_plain, d_secure_other, &all_insecure,
       true},
      {"plain code to plain content, no list", d_plain, d_old, nullptr, false},
      {"a relaxed accessor named by an entry", d_old, d_plain, &names_a, true},
      {"a relaxed accessor, entries for other hosts", d_old, d_plain, &none, false},
      {"a local accessor named by an entry counts only when remote", d_network, d_plain,
       &names_sd, false},
      {"a local accessor, \"*\"", d_network, d_plain, &all, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecurityDomain::AllowsAccess(c.accessor, c.target, c.list), c.want) << c.name;
  // The lists are locals filled by Add, so the test empties them itself; none never got an entry.
  for (AllowDomainList* list : {&all, &all_insecure, &names_a, &names_sd}) list->Clear();
}

// The context rule before the domains: no running code, old movies, the
// trusted-origin option, each pair of local sandboxes, a host call's local
// grant, and contexts that lack the domain the pair needs.
TEST_F(AccessRules, SandboxPairsHostGrantsAndMissingDomains) {
  SecurityContext* remote = Movie("http://a.example/m.swf", 8);
  SecurityContext* remote_old = Movie("http://a.example/old.swf", 6);
  SecurityContext* zero = Movie("http://b.example/zero.swf", 6);
  SecurityContext* file = Movie("file:///sd/f.swf", 8, kSandboxLocalWithFile);
  SecurityContext* file_other = Movie("file:///sd/g.swf", 8, kSandboxLocalWithFile);
  SecurityContext* network = Movie("file:///sd/n.swf", 8, kSandboxLocalWithNetwork);
  SecurityContext* network_other = Movie("file:///sd/o.swf", 8, kSandboxLocalWithNetwork);
  SecurityContext* trusted_origin = Movie("http://c.example/picture.jpg", 8);
  SecurityContext* trusted = Movie("file:///sd/t.swf", 8, kSandboxLocalTrusted);
  ASSERT_TRUE(remote && remote_old && zero && file && file_other && network && network_other &&
              trusted_origin && trusted);
  // Changed after the load, so the context keeps the remote sandbox it was given, as an assertion
  // further down checks.
  zero->set_swf_version(0);
  trusted_origin->set_flags(SecurityContext::kTrustedOrigin);
  // A context with no strict domain: code of an old remote movie that
  // meets a strict target has no domain to be judged by.
  SecurityContext no_strict(nullptr, remote_old->GetDomain(1), 6);
  // A target with no domain at all.
  SecurityContext bare(nullptr, nullptr, 8);
  // no_strict borrows the relaxed domain of remote_old, which the fixture holds until its
  // destructor, so the domain outlives this local context. Neither local context came from Movie,
  // so neither is in held_.
  ASSERT_EQ(no_strict.GetSandboxType(), kSandboxRemote);
  ASSERT_EQ(zero->GetSandboxType(), kSandboxRemote);
  // trusted_option goes to CanAccess, while host_origin and granted are flags put on the accessor
  // for one case. Between two localWithFile movies the answer is yes for ordinary code, no once
  // host_origin is set, and yes again with granted as well.
  struct Case {
    const char* name;
    SecurityContext* accessor;
    SecurityContext* target;
    int trusted_option;
    bool host_origin;
    bool granted;
    bool want;
  } cases[] = {
      {"no running code", nullptr, remote, 0, false, false, true},
      {"version 0 is no old movie", zero, remote, 0, false, false, false},
      {"trusted origin with the option", remote, trusted_origin, 1, false, false, true},
      {"trusted origin without it", remote, trusted_origin, 0, false, false, false},
      {"localWithNetwork to localWithFile", network, file, 0, false, false, false},
      {"localWithFile to localWithNetwork", file, network, 0, false, false, false},
      {"localWithNetwork to localWithNetwork", network, network_other, 0, false, false, true},
      {"localWithNetwork to remote", network, remote, 0, false, false, false},
      {"localWithFile to localWithFile", file, file_other, 0, false, false, true},
      {"localWithFile to localTrusted", file, trusted, 0, false, false, false},
      {"a host call between local files, not granted", file, file_other, 0, true, false, false},
      {"a host call between local files, granted", file, file_other, 0, true, true, true},
      {"no strict domain for a strict target", &no_strict, remote, 0, false, false, false},
      {"a target with no domain", remote, &bare, 0, false, false, false},
  };
  for (const Case& c : cases) {
    if (c.accessor) {
      c.accessor->set_host_origin(c.host_origin);
      c.accessor->set_granted(c.granted);
    }
    EXPECT_EQ(SecurityContext::CanAccess(c.accessor, c.target, c.trusted_option), c.want) << c.name;
    // The contexts serve several cases, so a flag left on file would change the answers of later
    // ones.
    if (c.accessor) {
      c.accessor->set_host_origin(false);
      c.accessor->set_granted(false);
    }
  }
  EXPECT_TRUE(SecurityContext::CanAccess(remote, remote, 0)) << "the same context";
  EXPECT_TRUE(SecurityContext::CanDrawContent(nullptr, trusted_origin)) << "no running code";
  EXPECT_EQ(remote_old->AccessList(nullptr), nullptr) << "an old movie's list is its domain's";
  EXPECT_EQ(remote->AccessList(nullptr), &remote->allowed()) << "from SWF 8 its own";
}

// The quick answer the variable lookups take for a scope object of another
// context says yes only where CanAccess does: for another movie of the
// same site or local code, never across sites or sandboxes, nor for a host
// call between local files; and it is asked anew, so that a change of the
// rights it reads changes it.
TEST_F(AccessRules, SharingRightsIsAYesOnlyWhereCanAccessSaysYes) {
  SecurityContext* a7 = Movie("http://a.example/seven.swf", 7);
  SecurityContext* a7_other = Movie("http://a.example/other7.swf", 7);
  SecurityContext* a6 = Movie("http://a.example/six.swf", 6);
  SecurityContext* a6_other = Movie("http://a.example/other6.swf", 6);
  SecurityContext* b7 = Movie("http://b.example/seven.swf", 7);
  SecurityContext* b5 = Movie("http://b.example/five.swf", 5);
  SecurityContext* a5 = Movie("http://a.example/five.swf", 5);
  SecurityContext* secure7 = Movie("https://a.example/secure.swf", 7);
  SecurityContext* file = Movie("file:///sd/f.swf", 8, kSandboxLocalWithFile);
  SecurityContext* file_other = Movie("file:///sd/g.swf", 8, kSandboxLocalWithFile);
  SecurityContext* network = Movie("file:///sd/n.swf", 8, kSandboxLocalWithNetwork);
  SecurityContext* trusted = Movie("file:///sd/t.swf", 8, kSandboxLocalTrusted);
  std::vector<SecurityContext*> all = {a7, a7_other, a6, a6_other, b7, b5, a5, secure7,
                                       file, file_other, network, trusted};
  for (SecurityContext* c : all) ASSERT_TRUE(c);
  // Added after the check for null. This entry stands for no running code when it is the accessor
  // and for no target when it is the target.
  all.push_back(nullptr);

  struct Case {
    const char* name;
    SecurityContext* accessor;
    SecurityContext* target;
    bool want;
  };
  // A no here is not a refusal: for the two SWF 5 movies, and for https code reaching http content
  // of its host, SharesRights says no where CanAccess says yes. The full rule still has to be
  // asked then.
  const Case cases[] = {
      {"the same context", b7, b7, true},
      {"no running code", nullptr, a7, true},
      {"no target", a7, nullptr, false},
      {"another SWF 7 movie of the site", a7, a7_other, true},
      {"another SWF 6 movie of the site", a6, a6_other, true},
      {"another local file", file, file_other, true},
      {"local-trusted code", trusted, b7, true},
      {"another site", a7, b7, false},
      {"old movies of two sites (CanAccess decides)", a5, b5, false},
      {"https to http of its host (CanAccess decides)", secure7, a7, false},
      {"http to https of its host", a7, secure7, false},
      {"localWithFile to localWithNetwork", file, network, false},
      {"local file to local-trusted", file, trusted, false},
      {"remote to local", a7, file, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SecurityContext::SharesRights(c.accessor, c.target), c.want) << c.name;

  // Every pair, with and without a host call between local files and its
  // grant, and after allowDomain("*") of every movie: a yes is CanAccess's.
  for (int round = 0; round < 2; ++round) {
    for (SecurityContext* accessor : all) {
      for (SecurityContext* target : all) {
        // Bit 0 is the host call and bit 1 its grant, so 1 is a host call not granted and 3 a
        // granted one.
        for (int origin = 0; origin < 4; ++origin) {
          if (accessor) {
            accessor->set_host_origin((origin & 1) != 0);
            accessor->set_granted((origin & 2) != 0);
          }
          // Only a yes is checked against CanAccess; the reverse need not hold.
          if (SecurityContext::SharesRights(accessor, target)) {
            EXPECT_TRUE(SecurityContext::CanAccess(accessor, target, 0))
                << (accessor ? accessor->url() : "none") << " to " << (target ? target->url() : "none")
                << ", host call bits " << origin;
          }
          // Cleared so that the contexts carry no flags when they serve as targets or make the
          // Allow calls.
          if (accessor) {
            accessor->set_host_origin(false);
            accessor->set_granted(false);
          }
        }
      }
    }
    for (SecurityContext* c : all) {
      if (c) Allow(c, "*");
    }
  }

  // A host call between two local files is the host's to grant: asked anew
  // each time, the answer follows the accessor's flags.
  file->set_host_origin(true);
  // granted is still false here, as the loops left it, so the host call alone turns the answer to
  // no.
  EXPECT_FALSE(SecurityContext::SharesRights(file, file_other));
  file->set_host_origin(false);
  EXPECT_TRUE(SecurityContext::SharesRights(file, file_other));
}

}  // namespace
