// The URL checks every request passes before it leaves the engine: scheme
// syntax, the sandboxes (local files, network, the schemes a local movie
// may not use), the blocked ports, script-like schemes; and the
// allowScriptAccess rules for fscommands and script URLs with the sandbox
// warnings they give.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/core/core_player.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/support/alloc_failure.h"

namespace {

// A context of a sandbox made as the security manager will make them: its
// own domain of that sandbox type and the movie's URL.
class Sandbox {
 public:
  Sandbox(int type, const char* url, int version = 8) {
    // The type is set before the context is built on the domain. The context is given the domain's
    // address, so the domain has to live as long as the context does.
    domain_.sandbox_type = static_cast<uint8_t>(type);
    context_ = new SecurityContext(&domain_, &domain_, version);
    context_->SetURL(url);
  }
  // The context is released in the destructor's body, which runs before the members are destroyed,
  // so the domain is still there at that moment.
  ~Sandbox() { SecurityContext::Release(context_); }
  // A copy would release the same context twice, and its context would still refer to the domain
  // of the first object.
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  SecurityContext* get() const { return context_; }

 private:
  SecurityDomain domain_{0};
  SecurityContext* context_;
};

constexpr int kRemote = kSandboxRemote;
constexpr int kFile = kSandboxLocalWithFile;
constexpr int kNetwork = kSandboxLocalWithNetwork;
constexpr int kTrusted = kSandboxLocalTrusted;

// Each sandbox type gets a URL of its own, so a warning that records the requester can be traced
// to the caller. Any type not named here gets the local-file URL.
const char* SandboxUrl(int type) {
  switch (type) {
    case kRemote: return "http://www.mine.example/movie.swf";
    case kNetwork: return "file:///sd/network.swf";
    case kTrusted: return "file:///sd/trusted.swf";
    default: return "file:///sd/files.swf";
  }
}

class URLAccess : public ::testing::Test {
 protected:
  CorePlayer& player() { return env_.player; }
  // The caller exists only for the length of this call. Anything a test reads afterwards, such as
  // the last requester, has to come from the player and not from this context.
  int Check(const char* url, int sandbox, int mode) {
    Sandbox caller(sandbox, SandboxUrl(sandbox));
    return CheckURLAccess(env_.engine.context()->url_schemes(), url, caller.get(), &player(),
                          mode);
  }
  // The count only grows while a test runs, so tests that make several checks compare it with an
  // earlier value. Each test has its own environment and starts again from none.
  int32_t violations() { return player().net().security_manager().violations(); }

  PlayerEnv env_;
};

TEST(ScriptURLs, OnlyLettersAndDigitsOfTheSchemeCount) {
  struct Case {
    const char* url;
    bool script;
  };
  // Marks are dropped before the comparison and case is ignored, so "java_script" reads as
  // "javascript". Digits stay: "ascript1" no longer ends in "script" and is not matched, while
  // "DATA1" still begins with "data" and is. An empty scheme, a missing colon and a null URL all
  // answer false.
  const Case cases[] = {
      {"javascript:alert(1)", true},  {"JavaScript:x", true},   {"vb-script:x", true},
      {"java_script:x", true},        {"script:x", true},       {"scrip:x", false},
      {"ascript1:x", false},          {"data:text/html,x", true}, {"DATA1:x", true},
      {"fscommand:quit", true},       {"fs-command:quit", true}, {"http://a.example/", false},
      {"no colon at all", false},     {":script", false},       {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "<null>");
    EXPECT_EQ(IsScriptURL(c.url), c.script);
  }
}

TEST_F(URLAccess, SchemesPortsAndSandboxesDecideWhetherARequestMayLeave) {
  struct Case {
    const char* name;
    const char* url;
    int sandbox;
    // As the case names use it, 0 loads into a clip, 1 loads data and 3 opens a window.
    // Script-like URLs are refused as loads but let through for a window.
    int mode;
    int want;
  };
  // Cases come in pairs that differ in one thing. Port 21 is refused over http but open to ftp,
  // while port 6000 is refused to both, and a trusted movie may name it. A bad character in the
  // scheme refuses the URL, but a blank before the colon means that there is no scheme at all, so
  // "a b:c" passes.
  const Case cases[] = {
      {"scheme with a bad character", "ht%tp://a.example/x", kTrusted, 1, 0},
      {"a blank before the colon: no scheme", "a b:c", kTrusted, 1, 1},
      {"mailto from a local-file movie", "mailto:me@a.example", kFile, 3, 0},
      {"RTSP from a local-file movie, any case", "RTSP://a.example/s", kFile, 1, 0},
      {"mailto from a remote movie's window", "mailto:me@a.example", kRemote, 3, 1},
      {"a script URL as a load", "javascript:x()", kTrusted, 1, 0},
      {"a script URL for a window", "javascript:x()", kTrusted, 3, 1},
      {"data as a load", "data:text/plain,x", kTrusted, 0, 0},
      {"data for a window", "data:text/plain,x", kTrusted, 3, 1},
      {"fscommand as a load", "fscommand:quit", kTrusted, 2, 0},
      {"fscommand for a window", "fscommand:quit", kTrusted, 3, 1},
      {"port 21 over http", "http://a.example:21/x", kRemote, 1, 0},
      {"port 21 over ftp", "ftp://a.example:21/x", kRemote, 1, 1},
      {"port 6000 over http", "http://a.example:6000/x", kRemote, 1, 0},
      {"port 6000 over ftp", "ftp://a.example:6000/x", kRemote, 1, 0},
      {"a trusted movie names any port", "http://a.example:6000/x", kTrusted, 1, 1},
      {"local-file movie, local file", "file:///sd/a.txt", kFile, 1, 1},
      {"local-network movie, network", "http://a.example/x", kNetwork, 1, 1},
      {"local-network movie, local file into a clip", "file:///sd/a.swf", kNetwork, 0, 0},
      {"local-network movie, local file as data", "file:///sd/a.txt", kNetwork, 1, 1},
      {"local-network movie, local file for others", "file:///sd/a.txt", kNetwork, 2, 1},
      {"remote movie, network", "http://a.example/x", kRemote, 1, 1},
      {"remote movie, local file", "file:///sd/a.txt", kRemote, 1, 0},
      {"remote movie, a local path", "C:/a.txt", kRemote, 1, 0},
      {"remote movie, exec URL (no host, invalid)", "exec://run.sh", kRemote, 3, 0},
      {"remote movie, sys URL", "sys://settings", kRemote, 1, 0},
      {"remote movie, mp3 store", "mp3://songs/1", kRemote, 1, 0},
      {"remote movie, mail store", "pop3://inbox", kRemote, 1, 0},
      {"remote movie, music player store", "ipod://songs/1", kRemote, 1, 0},
      {"a digit and a dash in the scheme", "x-1://a.example/", kTrusted, 1, 1},
      {"a sign in the scheme", "ht@p://a.example/", kTrusted, 1, 0},
      {"trusted movie, exec URL", "exec://run.sh", kTrusted, 3, 1},
      {"local-network movie, sys URL", "sys://settings", kNetwork, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.url, c.sandbox, c.mode), c.want);
  }
  // The mailto and RTSP requests of the local-file movie are refused as well, but without a
  // warning, so they must not add to the count.
  EXPECT_EQ(violations(), 0) << "none of these crosses from local files to the network";
}

// No URL and no player refuse; no calling context is the player's own
// request, which names any port a movie may not.
TEST_F(URLAccess, NoURLNoPlayerAndNoCallerDecideAsTheyShould) {
  KnownURLSchemes* schemes = env_.engine.context()->url_schemes();
  Sandbox remote(kRemote, SandboxUrl(kRemote));
  // The same blocked port is asked for twice below, and only the caller differs: the remote movie
  // gets 0 and the null caller gets 1.
  const char* port = "http://a.example:6000/x";
  EXPECT_EQ(CheckURLAccess(schemes, nullptr, remote.get(), &player(), 1), 0) << "no URL";
  EXPECT_EQ(CheckURLAccess(schemes, "http://a.example/x", remote.get(), nullptr, 1), 0)
      << "no player";
  EXPECT_EQ(CheckURLAccess(schemes, port, remote.get(), &player(), 1), 0) << "a movie's request";
  EXPECT_EQ(CheckURLAccess(schemes, port, nullptr, &player(), 1), 1) << "the player's own";
  // A local file in mode 0 is refused to a local-network movie in the table above; without a
  // caller it is allowed.
  EXPECT_EQ(CheckURLAccess(schemes, "file:///sd/a.txt", nullptr, &player(), 0), 1);
}

// Each allocation of the check fails in turn: the request is refused, never
// let through on a URL that could not be read. Once nothing fails, the
// check answers as ever.
TEST_F(URLAccess, AFailedAllocationRefusesTheRequest) {
  struct Case {
    const char* name;
    const char* url;
    int sandbox;
    int mode;
    int want;  // with nothing failing
  };
  const Case cases[] = {
      {"remote movie, network", "http://a.example/x", kRemote, 1, 1},
      {"remote movie, relative", "data/x.txt", kRemote, 1, 1},
      {"remote movie, a blocked port", "http://a.example:6000/x", kRemote, 1, 0},
      {"remote movie, local file", "file:///sd/a.txt", kRemote, 1, 0},
      {"remote movie, exec URL", "exec://run.sh", kRemote, 3, 0},
      {"local-file movie, network", "http://a.example/x", kFile, 1, 0},
      {"local-file movie, local file", "file:///sd/a.txt", kFile, 1, 1},
      {"local-network movie, local file into a clip", "file:///sd/a.swf", kNetwork, 0, 0},
      {"local-network movie, network", "http://a.example/x", kNetwork, 1, 1},
      {"trusted movie, any port", "http://a.example:6000/x", kTrusted, 1, 1},
  };
  player().movies().level_zero()->url.SetFromText("http://a.example/movie.swf", nullptr, false);
  for (const Case& c : cases) {
    int64_t n = 1;
    // Each turn fails one later allocation, until a run gets through with nothing failing. If a
    // check made three allocations, turns 1 to 3 would each have to refuse, and turn 4 would have
    // to give the normal answer and leave the loop.
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      // The caller is built before the failure is armed, so the allocations made for it are not
      // counted and n refers to those of the check alone.
      Sandbox caller(c.sandbox, SandboxUrl(c.sandbox));
      AllocationFailure failing(n);
      const int allowed = CheckURLAccess(env_.engine.context()->url_schemes(), c.url, caller.get(),
                                         &player(), c.mode);
      const bool failed = failing.End();
      if (!failed) {
        EXPECT_EQ(allowed, c.want);
        break;
      }
      // This holds for the cases that are normally allowed too: running out of memory may turn a 1
      // into a 0, but not the other way round.
      EXPECT_EQ(allowed, 0);
    }
    // Leaving at n = 1 would mean that no allocation was ever made to fail, and the case would
    // have tested nothing. The upper bound shows that the loop ended by a full run and not by
    // reaching its limit.
    EXPECT_GT(n, 1) << c.name << ": the URL was resolved";
    EXPECT_LT(n, kMaxAllocationFailures);
  }
}

TEST_F(URLAccess, ALocalFileMovieAskingForTheNetworkIsWarnedAbout) {
  EXPECT_EQ(Check("file:///sd/other.txt", kFile, 1), 1);
  EXPECT_EQ(violations(), 0);
  EXPECT_EQ(Check("http://www.a.example:8080/data.txt", kFile, 1), 0);
  EXPECT_EQ(violations(), 1);
  // The requester is kept as its whole URL, but the target is cut down to the host: scheme, port
  // 8080 and path are gone. The calling context has already been released here, so the text must
  // be held elsewhere.
  EXPECT_STREQ(player().net().security_manager().last_requester(), SandboxUrl(kFile));
  EXPECT_STREQ(player().net().security_manager().last_target(), "www.a.example");
  EXPECT_EQ(player().net().security_manager().warning_state(), SecurityManager::kWarningAsked);
}

TEST(ScriptAccessTable, TheLetterOfEachCallerOriginAndMode) {
  // Rows: caller local-file, local-network, remote; within each the
  // origins local-file, local-trusted, remote; sameDomain, then always.
  const int callers[] = {kFile, kNetwork, kRemote};
  const int origins[] = {kFile, kTrusted, kRemote};
  // Y allows and N refuses silently. D refuses with a warning that names the caller as requester,
  // and d refuses with one that names the origin. X leaves the answer to a comparison of the two
  // URLs. For a remote caller and a local-file origin, "Nd" means silent under sameDomain and a
  // warning under always.
  const char* want[3][3] = {{"DD", "NY", "DD"}, {"NN", "NY", "NY"}, {"Nd", "NY", "XX"}};
  for (int c = 0; c < 3; ++c) {
    for (int o = 0; o < 3; ++o) {
      SCOPED_TRACE(testing::Message() << "caller " << callers[c] << " origin " << origins[o]);
      EXPECT_EQ(ScriptAccessLetter(callers[c], origins[o], kScriptAccessSameDomain), want[c][o][0]);
      EXPECT_EQ(ScriptAccessLetter(callers[c], origins[o], kScriptAccessAlways), want[c][o][1]);
    }
  }
  // Local-trusted counts with local-file as a caller, local-network with
  // local-file as an origin.
  EXPECT_EQ(ScriptAccessLetter(kTrusted, kTrusted, kScriptAccessAlways), 'Y');
  EXPECT_EQ(ScriptAccessLetter(kNetwork, kNetwork, kScriptAccessSameDomain), 'N');
}

class ScriptAccess : public URLAccess {
 protected:
  // The host says a page of the origin's URL and sandbox calls in.
  void SetOrigin(int sandbox, const char* url) {
    // The member keeps the origin's context alive after this call, until the next SetOrigin or the
    // end of the test, because the player is asked about it later.
    origin_.reset(new Sandbox(sandbox, url));
    player().net().SetHostCallerOrigin(0, origin_->get());
  }
  std::unique_ptr<Sandbox> origin_;
};

TEST_F(ScriptAccess, TheTableDecidesForOtherPagesWithTheWarningsOfDAndLowerD) {
  struct Case {
    int caller;
    const char* caller_url;
    int origin;
    const char* origin_url;
    const char* access;
    bool allowed;
    const char* requester;  // the warning, or null for none
    const char* target;
  };
  // One URL serves both the local-file and the local-network callers: the sandbox follows from the
  // domain's type and not from the URL.
  const char* file = "file:///sd/a.swf";
  const char* trusted_page = "file:///sd/page.html";
  const char* remote_page = "http://www.other.example/page.html";
  const char* remote = "http://www.mine.example/movie.swf";
  const Case cases[] = {
      {kFile, file, kFile, "file:///sd/b.html", "sameDomain", false, file, "file:///sd/b.html"},
      {kFile, file, kFile, "file:///sd/b.html", "always", false, file, "file:///sd/b.html"},
      {kFile, file, kTrusted, trusted_page, "sameDomain", false, nullptr, nullptr},
      {kFile, file, kTrusted, trusted_page, "always", true, nullptr, nullptr},
      {kFile, file, kRemote, remote_page, "sameDomain", false, file, "www.other.example"},
      {kFile, file, kRemote, remote_page, "", false, file, "www.other.example"},
      {kNetwork, file, kFile, "file:///sd/b.html", "always", false, nullptr, nullptr},
      {kNetwork, file, kTrusted, trusted_page, "always", true, nullptr, nullptr},
      {kNetwork, file, kRemote, remote_page, "always", true, nullptr, nullptr},
      {kNetwork, file, kRemote, remote_page, "sameDomain", false, nullptr, nullptr},
      {kRemote, remote, kFile, "file:///sd/b.html", "sameDomain", false, nullptr, nullptr},
      {kRemote, remote, kFile, "file:///sd/b.html", "always", false, "file:///sd/b.html",
       "www.mine.example"},
      {kRemote, remote, kTrusted, trusted_page, "sameDomain", false, nullptr, nullptr},
      {kRemote, remote, kTrusted, trusted_page, "always", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.caller << " " << c.origin << " '" << c.access << "'");
    ASSERT_TRUE(player().SetScriptAccessMode(c.access));
    SetOrigin(c.origin, c.origin_url);
    Sandbox caller(c.caller, c.caller_url);
    // The cases share one player, so earlier warnings are still in the count, and only the
    // difference tells whether this case warned.
    const int32_t before = violations();
    // The second argument tells navigation (true) from a call of the page's script (false). The
    // table of letters is used for the script call.
    EXPECT_EQ(player().CanCallScript(caller.get(), false), c.allowed);
    EXPECT_EQ(violations() - before, c.requester ? 1 : 0);
    if (c.requester) {
      EXPECT_STREQ(player().net().security_manager().last_requester(), c.requester);
      EXPECT_STREQ(player().net().security_manager().last_target(), c.target);
    }
  }
}

TEST_F(ScriptAccess, TwoRemoteMoviesCompareSchemesAndHosts) {
  struct Case {
    const char* caller;
    const char* origin;
    const char* access;
    bool allowed;
  };
  const Case cases[] = {
      {"http://a.example/m.swf", "http://a.example/page.html", "sameDomain", true},
      {"http://a.example/m.swf", "http://b.example/page.html", "sameDomain", false},
      {"http://a.example/m.swf", "http://b.example/page.html", "always", true},
      {"http://www.a.example/m.swf", "http://img.a.example/page.html", "sameDomain", false},
      {"http://a.example/m.swf", "https://a.example/page.html", "sameDomain", false},
      {"https://a.example/m.swf", "http://a.example/page.html", "sameDomain", true},
      {"gopher://a.example/m.swf", "http://a.example/page.html", "", false},
      {"http://a.example/m.swf", "gopher://a.example/page.html", "", false},
      {"https://a.example/m.swf", "https://a.example/page.html", "sameDomain", true},
      {nullptr, "http://a.example/page.html", "sameDomain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.caller ? c.caller : "(no URL)") << " from " << c.origin << " "
                                    << c.access);
    ASSERT_TRUE(player().SetScriptAccessMode(c.access));
    SetOrigin(kRemote, c.origin);
    Sandbox caller(kRemote, c.caller);
    EXPECT_EQ(player().CanCallScript(caller.get(), false), c.allowed);
  }
  // Between two remote movies even the refusals are silent.
  EXPECT_EQ(violations(), 0);
}

TEST_F(ScriptAccess, TheHostTheOwnPageAndNavigation) {
  // The four callers share one player. The access mode and the origin set below stay in force
  // until the next line that changes them, so the order of the checks matters.
  Sandbox file(kFile, "file:///sd/a.swf");
  Sandbox network(kNetwork, "file:///sd/n.swf");
  Sandbox remote(kRemote, "http://a.example/m.swf");
  Sandbox trusted(kTrusted, "file:///sd/t.swf");
  EXPECT_FALSE(player().CanCallScript(nullptr, true)) << "no caller";
  // The host itself calls (the default origin).
  EXPECT_TRUE(player().CanCallScript(remote.get(), false));
  EXPECT_TRUE(player().CanCallScript(file.get(), true));
  EXPECT_FALSE(player().CanCallScript(file.get(), false));
  EXPECT_EQ(violations(), 1);
  // The default origin has no page whose URL could be named, so the warning carries this
  // placeholder as its target.
  EXPECT_STREQ(player().net().security_manager().last_target(), "<unknown>");
  ASSERT_TRUE(player().SetScriptAccessMode("never"));
  EXPECT_FALSE(player().CanCallScript(trusted.get(), true)) << "never refuses even the trusted";
  ASSERT_TRUE(player().SetScriptAccessMode(""));
  EXPECT_TRUE(player().CanCallScript(trusted.get(), false));
  // An unknown origin, and a page without a URL.
  player().net().SetHostCallerOrigin(2, nullptr);
  // Even navigation is refused here, although the default origin allowed it to the local-file
  // movie above: not knowing who calls is not the same as the host calling.
  EXPECT_FALSE(player().CanCallScript(remote.get(), true));
  player().net().SetHostCallerOrigin(0, nullptr);
  EXPECT_FALSE(player().CanCallScript(remote.get(), true));
  // The movie's own page.
  SetOrigin(kRemote, "http://a.example/m.swf");
  EXPECT_TRUE(player().CanCallScript(remote.get(), false));
  SetOrigin(kNetwork, "file:///sd/n.swf");
  // Being the movie's own page is enough for navigation, but it doesn't let a local-network movie
  // call script. The remote movie above was allowed to.
  EXPECT_TRUE(player().CanCallScript(network.get(), true));
  EXPECT_FALSE(player().CanCallScript(network.get(), false));
  SetOrigin(kFile, "file:///sd/a.swf");
  EXPECT_TRUE(player().CanCallScript(file.get(), true));
  // This refusal adds no warning, unlike the one for the default origin: the count checked at the
  // end is still 1.
  EXPECT_FALSE(player().CanCallScript(file.get(), false)) << "a local-file movie calls no page's script";
  // Navigation from another page: always lets it, sameDomain only within
  // the sandbox.
  SetOrigin(kNetwork, "file:///sd/page.html");
  // The page's URL differs from that of both movies. The local-network movie shares its sandbox
  // and may navigate, while the local-file movie may not until the mode becomes "always".
  EXPECT_TRUE(player().CanCallScript(network.get(), true));
  EXPECT_FALSE(player().CanCallScript(file.get(), true));
  ASSERT_TRUE(player().SetScriptAccessMode("always"));
  EXPECT_TRUE(player().CanCallScript(file.get(), true));
  EXPECT_EQ(violations(), 1) << "navigation is never warned about";
}

}  // namespace
