// The player program on a private device root, with movies and data served
// from http://127.0.0.1:A/ and http://localhost:B/, two sites, by servers
// the test starts. An answer the player keeps (in its HTTP cache, or on the
// capture folder for a later run) is given again the way the network gave
// it: from the site it really came from. A redirect to another site stays
// refused the second time, when its answer comes from the cache, for data
// and for a movie in a level of a trusted master, and through an open
// redirect on the master's own site; a redirect within the site is still
// kept and delivered. A copy on the capture folder is given in a later run
// only to a URL of the site it came from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using Strings = std::vector<std::string>;

httptest::Response CachedMovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

httptest::Response RedirectResponse(const std::string& to) {
  return httptest::MakeResponse("302 Found", {"Location: " + to}, "");
}

httptest::Response TextResponse(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, body);
}

// A script text for a list of texts: ["a", "b"].
std::string ScriptList(const Strings& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
  return out + "]";
}

// Loads the URLs as variables one after the other; each answer is traced
// as "data <i> <ok> <a>", and "data done" after the last.
std::string CachedDataLoads(const Strings& urls) {
  return "var urls = " + ScriptList(urls) + ";\n" +
         "var i = 0;\n"
         "next = function () {\n"
         "  if (i == urls.length) {\n"
         "    trace(\"data done\");\n"
         "  } else {\n"
         "    var v = new LoadVars();\n"
         "    v.n = i;\n"
         "    v.onLoad = function (ok) { trace(\"data \" + this.n + \" \" + ok + \" \" + this.a); next(); };\n"
         "    i = i + 1;\n"
         "    v.load(urls[i - 1]);\n"
         "  }\n"
         "};\n"
         "next();\n";
}

// Loads the URLs into the levels one after the other, the level emptied
// first; "<who> init <i>" (or "<who> error <i>") for each, "<who> done"
// after the last.
std::string CachedLevelLoads(const std::string& who, const Strings& urls, const Strings& levels) {
  return "var urls = " + ScriptList(urls) + ";\n" + "var levels = " + ScriptList(levels) + ";\n" +
         "var i = 0;\n"
         "var h = {};\n"
         "h.onLoadInit = function (t) { trace(\"" + who + " init \" + i); step(); };\n"
         "h.onLoadError = function (t, e) { trace(\"" + who + " error \" + i + \" \" + e); step(); };\n"
         "var l = new MovieClipLoader();\n"
         "l.addListener(h);\n"
         "step = function () {\n"
         "  if (i == urls.length) {\n"
         "    trace(\"" + who + " done\");\n"
         "  } else {\n"
         "    l.unloadClip(Number(levels[i]));\n"
         "    i = i + 1;\n"
         "    l.loadClip(urls[i - 1], Number(levels[i - 1]));\n"
         "  }\n"
         "};\n"
         "step();\n";
}

// A loaded movie that reads the master's variable, writes a device file
// through the file native and says it ran.
std::string IntruderMovie(const std::string& name) {
  const std::string script = "trace(\"" + name +
                             " reads \" + _level0.secret);\n"
                             "ASnative(5,51)(\"/psp/" +
                             name +
                             "_wrote\", \"x\");\n"
                             "trace(\"" +
                             name + " ran\");\n";
  return swftest::ScriptMovie(script).Text();
}

// How many lines hold the part, leaving out the errors' summary at the end
// ("<time> err[<n>]: <the line again>").
size_t CachedCountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t line = text.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    n += text.substr(start, at - start).find("err[") == std::string::npos ? 1 : 0;
  }
  return n;
}

size_t RequestsFor(const httptest::LocalHttpServer& server, const std::string& path) {
  size_t n = 0;
  for (const httptest::RecordedRequest& r : server.Requests()) n += r.path == path ? 1 : 0;
  return n;
}

class CachedAnswerProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/psp"));
    ASSERT_TRUE(site_.Start());
    ASSERT_TRUE(other_.Start());
  }
  void TearDown() override {
    site_.Stop();
    other_.Stop();
  }

  std::string OtherUrl(const std::string& path) const {
    return "http://localhost:" + std::to_string(other_.port()) + path;
  }

  // Plays the URL with the options until standard error holds `text`, then
  // ends the player; its standard error.
  std::string PlayUntil(const Strings& options, const std::string& url, const std::string& text) {
    ChildProgram child;
    Strings argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-i");
    argv.push_back(url);
    EXPECT_TRUE(child.Start(argv));
    EXPECT_TRUE(child.WaitForOutput(text, kWithinMs, true)) << "no " << text << "\n" << child.Err();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.status(), 0);
    return child.Err();
  }

  // The sanitizer build on a machine running the whole suite is slow; only
  // a fault takes this long.
  static constexpr int kWithinMs = 120000;

  httptest::LocalHttpServer site_;   // 127.0.0.1:A, the master's site
  httptest::LocalHttpServer other_;  // localhost:B, another site
};

// A movie loads its own /redir twice, which answers with a redirect to the
// other site's text (the other site has no policy file), and its own /same
// twice, which redirects within its site. The second /redir comes from the
// cache (the site is asked once) and is refused as the first was; /same is
// kept and delivered both times. With libcurl (-H 9) and with the socket
// transport (-H 8), which follows a redirect itself.
TEST_F(CachedAnswerProgram, DataRedirectedToAnotherSiteStaysRefusedWhenItComesFromTheCache) {
  for (const char* transport : {"9", "8"}) {
    SCOPED_TRACE(transport);
    httptest::LocalHttpServer site;
    httptest::LocalHttpServer other;
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(other.Start());
    const std::string other_v = "http://localhost:" + std::to_string(other.port()) + "/v.txt";
    site.SetResponse("/redir", RedirectResponse(other_v));
    site.SetResponse("/same", RedirectResponse(site.Url("/sv.txt")));
    site.SetResponse("/sv.txt", TextResponse("a=own"));
    other.SetResponse("/v.txt", TextResponse("a=leaked"));
    site.SetResponse("/m.swf",
                     CachedMovieResponse(swftest::ScriptMovie(CachedDataLoads({site.Url("/redir"), site.Url("/redir"),
                                                                               site.Url("/same"), site.Url("/same")}))
                                             .Text()));

    const std::string err = PlayUntil({"-H", transport}, site.Url("/m.swf"), "TRACE: data done\n");
    EXPECT_NE(err.find("TRACE: data 0 false undefined\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: data 1 false undefined\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("leaked"), std::string::npos) << err;
    // The control: the redirect within the site is delivered both times.
    EXPECT_NE(err.find("TRACE: data 2 true own\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: data 3 true own\n"), std::string::npos) << err;
    if (std::string(transport) == "9") {
      // libcurl follows the redirect inside one transfer: the answer is kept
      // under the URL asked for, with the URL it came from.
      EXPECT_EQ(RequestsFor(site, "/redir"), 1u) << "the second answer came from the cache";
      EXPECT_NE(err.find("answering " + site.Url("/redir") + " from cache entry "), std::string::npos) << err;
      EXPECT_NE(err.find(", which came from " + other_v + "\n"), std::string::npos) << err;
      EXPECT_EQ(RequestsFor(site, "/same"), 1u);
      EXPECT_EQ(RequestsFor(site, "/sv.txt"), 1u);
    } else {
      // The socket transport asks again and keeps the answer under the URL
      // it came from.
      EXPECT_EQ(RequestsFor(other, "/v.txt"), 1u) << "the second answer came from the cache";
      EXPECT_EQ(RequestsFor(site, "/sv.txt"), 1u);
    }
    site.Stop();
    other.Stop();
  }
}

// A trusted master of http://127.0.0.1:A/ loads its own /redir.swf, which
// redirects to the other site's movie, into _level1, unloads it and loads
// it again. Neither copy gets the master's domain: neither reads the
// master's secret nor writes a file through the file native. Its own
// /same.swf, redirected within the site, is kept and runs with the
// master's domain both times.
TEST_F(CachedAnswerProgram, AMovieRedirectedToAnotherSiteGetsNoneOfTheMastersRightsFromTheCache) {
  site_.SetResponse("/redir.swf", RedirectResponse(OtherUrl("/evil.swf")));
  other_.SetResponse("/evil.swf", CachedMovieResponse(IntruderMovie("evil")));
  site_.SetResponse("/same.swf", RedirectResponse(site_.Url("/real.swf")));
  site_.SetResponse("/real.swf", CachedMovieResponse(IntruderMovie("real")));
  const std::string master =
      "secret = \"s3\";\n" + CachedLevelLoads("master", {site_.Url("/redir.swf"), site_.Url("/redir.swf"),
                                                   site_.Url("/same.swf"), site_.Url("/same.swf")},
                                        {"1", "1", "2", "2"});
  site_.SetResponse("/master.swf", CachedMovieResponse(swftest::ScriptMovie(master).Text()));

  const std::string err = PlayUntil({}, site_.Url("/master.swf"), "TRACE: master done\n");
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil ran\n"), 2u) << err;
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil reads undefined\n"), 2u) << err;
  EXPECT_EQ(err.find("TRACE: evil reads s3\n"), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/psp/evil_wrote")) << "the redirected movie wrote a file";
  EXPECT_EQ(CachedCountOf(err, "ASnative(5,51) error: privileged operation not allowed!\n"), 2u) << err;
  EXPECT_EQ(RequestsFor(site_, "/redir.swf"), 1u) << "the second copy came from the cache";
  // The control: a movie of the master's own site, redirected within it.
  EXPECT_EQ(CachedCountOf(err, "TRACE: real reads s3\n"), 2u) << err;
  EXPECT_EQ(root_.ReadFile("/psp/real_wrote"), "x");
  EXPECT_EQ(RequestsFor(site_, "/same.swf"), 1u);
  EXPECT_EQ(RequestsFor(site_, "/real.swf"), 1u);
}

// The attacker's child (of the other site, in _level1 of the trusted
// master) has only an open redirect on the master's site: /go?to=<its
// movie>. It loads that into _level2 twice; neither copy gets the master's
// domain.
TEST_F(CachedAnswerProgram, AnOpenRedirectOnTheMastersSiteGivesTheCachedCopyNoRights) {
  const std::string go = "/go?to=" + OtherUrl("/evil.swf");
  site_.SetResponse(go, RedirectResponse(OtherUrl("/evil.swf")));
  other_.SetResponse("/evil.swf", CachedMovieResponse(IntruderMovie("evil")));
  other_.SetResponse(
      "/child.swf",
      CachedMovieResponse(
          swftest::ScriptMovie(CachedLevelLoads("child", {site_.Url(go), site_.Url(go)}, {"2", "2"})).Text()));
  const std::string master =
      "secret = \"s3\";\n"
      "new MovieClipLoader().loadClip(\"" + OtherUrl("/child.swf") + "\", 1);\n";
  site_.SetResponse("/master.swf", CachedMovieResponse(swftest::ScriptMovie(master).Text()));

  const std::string err = PlayUntil({}, site_.Url("/master.swf"), "TRACE: child done\n");
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil ran\n"), 2u) << err;
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil reads undefined\n"), 2u) << err;
  EXPECT_FALSE(root_.Exists("/psp/evil_wrote")) << "the redirected movie wrote a file";
  EXPECT_EQ(CachedCountOf(err, "ASnative(5,51) error: privileged operation not allowed!\n"), 2u) << err;
  EXPECT_EQ(RequestsFor(site_, go), 1u) << "the second copy came from the cache";
}

// An answer that is no redirect names no other site: a child of
// http://localhost:B/ in _level1 of the trusted master loads its own
// /evil.swf into _level2, answered "200 OK" with a Location header naming
// the master's site. The movie keeps the child's site: it neither reads
// the master's secret nor writes a file, from the network or the cache.
TEST_F(CachedAnswerProgram, ALocationHeaderOfAnAnswerThatIsNoRedirectNamesNoOtherSite) {
  other_.SetResponse("/evil.swf",
                     httptest::MakeResponse("200 OK",
                                            {"Content-Type: application/x-shockwave-flash",
                                             "Location: " + site_.Url("/evil.swf")},
                                            IntruderMovie("evil")));
  other_.SetResponse(
      "/child.swf",
      CachedMovieResponse(
          swftest::ScriptMovie(CachedLevelLoads("child", {OtherUrl("/evil.swf"), OtherUrl("/evil.swf")}, {"2", "2"}))
              .Text()));
  const std::string master =
      "secret = \"s3\";\n"
      "new MovieClipLoader().loadClip(\"" + OtherUrl("/child.swf") + "\", 1);\n";
  site_.SetResponse("/master.swf", CachedMovieResponse(swftest::ScriptMovie(master).Text()));

  const std::string err = PlayUntil({}, site_.Url("/master.swf"), "TRACE: child done\n");
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil ran\n"), 2u) << err;
  EXPECT_EQ(CachedCountOf(err, "TRACE: evil reads undefined\n"), 2u) << err;
  EXPECT_FALSE(root_.Exists("/psp/evil_wrote")) << "the movie wrote a file";
  EXPECT_EQ(RequestsFor(site_, "/evil.swf"), 0u);
}

// A policy file redirected to another site governs nothing: the master (of
// http://127.0.0.1:A/) reads data of http://localhost:B/, whose
// /crossdomain.xml redirects to a policy of the master's own site letting
// everyone in. Then the master starts a slave, whose engine asks for the
// same policy file again and gets it from the cache. Both are refused the
// data. The control: a policy file of the data's site itself, kept and
// given again, lets both in.
TEST_F(CachedAnswerProgram, APolicyFileRedirectedToAnotherSiteGovernsNothingWhenItComesFromTheCache) {
  struct Case {
    const char* name;
    bool redirected;
  };
  for (const Case& c : {Case{"redirected to another site", true}, Case{"the site's own", false}}) {
    SCOPED_TRACE(c.name);
    httptest::LocalHttpServer site;
    httptest::LocalHttpServer other;
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(other.Start());
    const std::string other_base = "http://localhost:" + std::to_string(other.port());
    const httptest::Response policy = httptest::MakeResponse(
        "200 OK", {"Content-Type: text/x-cross-domain-policy"},
        "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>");
    site.SetResponse("/crossdomain.xml", policy);
    other.SetResponse("/crossdomain.xml", c.redirected ? RedirectResponse(site.Url("/crossdomain.xml")) : policy);
    other.SetResponse("/d.txt", TextResponse("a=theirs"));
    const std::string load = "var v = new LoadVars();\n"
                             "v.onLoad = function (ok) { trace(\"{who} \" + ok + \" \" + this.a); {then} };\n"
                             "v.load(\"" + other_base + "/d.txt\");\n";
    auto Script = [&load](const std::string& who, const std::string& then) {
      std::string text = load;
      text.replace(text.find("{who}"), 5, who);
      text.replace(text.find("{then}"), 6, then);
      return text;
    };
    swftest::Movie master(8);
    swftest::Actions& a = master.DoAction();
    a.DefineFunction("startSlave", {}, [&](swftest::Actions& f) {
      f.GetURL("FSCommand:startSlave:" + site.Url("/slave.swf"), "");
    });
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&a, Script("master", "startSlave();"), &error)) << error;
    a.Stop();
    master.ShowFrame();
    const swftest::Bytes master_bytes = master.Finish();
    site.SetResponse("/master.swf", CachedMovieResponse(std::string(master_bytes.begin(), master_bytes.end())));
    site.SetResponse("/slave.swf",
                     CachedMovieResponse(swftest::ScriptMovie(Script("slave", "trace(\"slave done\");")).Text()));
    // The slave's screen.
    ASSERT_TRUE(root_.WriteFile("/dev/fb1", std::string(153600, '\0')));

    const std::string err = PlayUntil({}, site.Url("/master.swf"), "TRACE: slave done\n");
    const std::string answer = c.redirected ? "false undefined\n" : "true theirs\n";
    EXPECT_NE(err.find("TRACE: master " + answer), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: slave " + answer), std::string::npos) << err;
    EXPECT_EQ(RequestsFor(other, "/crossdomain.xml"), 1u) << "the slave's policy file came from the cache";
    if (c.redirected) {
      EXPECT_NE(err.find("answering " + other_base + "/crossdomain.xml from cache entry "), std::string::npos)
          << err;
    }
    site.Stop();
    other.Stop();
  }
}

// The capture folder across two runs: the first run captures (-c 1), the
// second answers from the folder (-c 2). A redirected answer is not kept,
// so the second run cannot give the other site's text as the master's
// site's; a plain answer is kept and delivered without asking the site.
TEST_F(CachedAnswerProgram, TheCaptureFolderKeepsNoRedirectedAnswerForTheNextRun) {
  site_.SetResponse("/redir.txt", RedirectResponse(OtherUrl("/v.txt")));
  other_.SetResponse("/v.txt", TextResponse("a=leaked"));
  site_.SetResponse("/plain.txt", TextResponse("a=own"));
  site_.SetResponse(
      "/m.swf", CachedMovieResponse(
                    swftest::ScriptMovie(CachedDataLoads({site_.Url("/redir.txt"), site_.Url("/plain.txt")})).Text()));

  const std::string first = PlayUntil({"-c", "1"}, site_.Url("/m.swf"), "TRACE: data done\n");
  EXPECT_NE(first.find("TRACE: data 0 false undefined\n"), std::string::npos) << first;
  EXPECT_NE(first.find("TRACE: data 1 true own\n"), std::string::npos) << first;
  EXPECT_NE(first.find("came from " + OtherUrl("/v.txt") + ": not kept in /mnt/usb/cache//redir.txt/data\n"),
            std::string::npos)
      << first;
  EXPECT_FALSE(root_.Exists("/mnt/usb/cache/redir.txt/data"));
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/plain.txt/data"), "a=own");

  const std::string second = PlayUntil({"-c", "2"}, site_.Url("/m.swf"), "TRACE: data done\n");
  EXPECT_NE(second.find("TRACE: data 0 false undefined\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("leaked"), std::string::npos) << second;
  EXPECT_NE(second.find("TRACE: data 1 true own\n"), std::string::npos) << second;
  EXPECT_EQ(RequestsFor(site_, "/plain.txt"), 1u) << "the second run asked the site";
  EXPECT_EQ(RequestsFor(other_, "/v.txt"), 1u);
}

// The capture folder across two runs is keyed by the URL's path alone, so
// it also keeps the site each copy came from, and gives a copy only to a
// URL of that site. In the first run (-c 1) the trusted master of
// http://127.0.0.1:A/ loads the other site's /lib.swf into _level1, its
// own /own.swf into _level2 and its own /lib.swf (which its site does not
// have) into _level3; the first two are kept. In the second run (-c 2) the
// same master loads them again: the other site's copy of /lib.swf is not
// given as the master's site's /lib.swf (that load fails, as a missing
// copy does), so it neither reads the master's secret nor writes a file;
// the other site still gets its own copy, with its own rights, and the
// master's /own.swf is given from the folder and runs with the master's
// domain.
TEST_F(CachedAnswerProgram, TheCaptureFolderGivesACopyOnlyToAURLOfTheSiteItCameFrom) {
  other_.SetResponse("/lib.swf", CachedMovieResponse(IntruderMovie("evil")));
  site_.SetResponse("/own.swf", CachedMovieResponse(IntruderMovie("real")));
  const std::string master =
      "secret = \"s3\";\n" +
      CachedLevelLoads("master", {OtherUrl("/lib.swf"), site_.Url("/own.swf"), site_.Url("/lib.swf")},
                       {"1", "2", "3"});
  site_.SetResponse("/master.swf", CachedMovieResponse(swftest::ScriptMovie(master).Text()));

  const std::string first = PlayUntil({"-c", "1"}, site_.Url("/master.swf"), "TRACE: master done\n");
  EXPECT_NE(first.find("TRACE: master init 1\n"), std::string::npos) << first;
  EXPECT_NE(first.find("TRACE: master init 2\n"), std::string::npos) << first;
  EXPECT_NE(first.find("TRACE: master error 3 "), std::string::npos) << first;
  EXPECT_EQ(CachedCountOf(first, "TRACE: evil reads undefined\n"), 1u) << first;
  EXPECT_EQ(CachedCountOf(first, "TRACE: real reads s3\n"), 1u) << first;
  ASSERT_EQ(root_.ReadFile("/mnt/usb/cache/lib.swf/data"), IntruderMovie("evil"));
  ASSERT_TRUE(root_.Exists("/mnt/usb/cache/own.swf/data"));
  ASSERT_EQ(root_.ReadFile("/psp/real_wrote"), "x");
  ASSERT_EQ(unlink(root_.Path("/psp/real_wrote").c_str()), 0);

  const std::string second = PlayUntil({"-c", "2"}, site_.Url("/master.swf"), "TRACE: master done\n");
  // The attack: the other site's copy as the master's site's /lib.swf.
  EXPECT_NE(second.find("TRACE: master error 3 "), std::string::npos) << second;
  EXPECT_EQ(second.find("TRACE: evil reads s3\n"), std::string::npos) << second;
  EXPECT_FALSE(root_.Exists("/psp/evil_wrote")) << "the other site's copy wrote a file";
  EXPECT_EQ(CachedCountOf(second, "ASnative(5,51) error: privileged operation not allowed!\n"), 1u) << second;
  EXPECT_NE(second.find("/mnt/usb/cache//lib.swf/data not given for " + site_.Url("") +
                        ": it came from " + OtherUrl("") + "\n"),
            std::string::npos)
      << second;
  // The other site's own copy, to its own URL, with its own rights.
  EXPECT_NE(second.find("TRACE: master init 1\n"), std::string::npos) << second;
  EXPECT_EQ(CachedCountOf(second, "TRACE: evil reads undefined\n"), 1u) << second;
  // The control: the master's own copy, given from the folder.
  EXPECT_NE(second.find("TRACE: master init 2\n"), std::string::npos) << second;
  EXPECT_EQ(CachedCountOf(second, "TRACE: real reads s3\n"), 1u) << second;
  EXPECT_EQ(root_.ReadFile("/psp/real_wrote"), "x");
  EXPECT_EQ(RequestsFor(site_, "/own.swf"), 1u) << "the second run asked the site";
  EXPECT_EQ(RequestsFor(other_, "/lib.swf"), 1u) << "the second run asked the site";
}

}  // namespace
