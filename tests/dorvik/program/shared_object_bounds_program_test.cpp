// The player program on a private root: a child of http://127.0.0.1:A/,
// loaded into the master's _level1, stores 2,000 SharedObjects of 3,900
// characters each. The store lies in memory on the device, so one site may
// keep only its share and the other sites together only what leaves the
// device's own movie its room: the writes past the bound are refused at
// once (flush() is false and onStatus says "SharedObject.Flush.Failed"),
// what was stored stays whole and reads back in the next run, and another
// site, "localhost", can still store while only its site is full.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <ostream>
#include <cstdio>
#include <filesystem>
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

// Thirty times what either bound lets in. The movies are of other sites
// than the master's, so together they take the heap only down to the
// master's reserve: site a's objects stay well within it, so that site b
// still finds room for its own.
constexpr int kObjects = 500;

httptest::Response StoreMovieResponse(const std::string& bytes) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, bytes);
}

// The text every object stores: 3,900 characters.
const char kBigText[] =
    "var big = \"0123456789\";\n"
    "while (big.length < 3900) big = big + big;\n"
    "big = big.substr(0, 3900);\n";

// Makes the objects in its first frame and flushes them all in its fifth,
// when their stored sizes were answered; counts what flush() and onStatus
// say and traces the sum once every object has heard.
std::string StoringChild() {
  return std::string(kBigText) +
         "var n = " + std::to_string(kObjects) + ";\n"
         "var objs = [];\n"
         "var accepted = 0; var refused = 0; var ok = 0; var failed = 0; var reported = false;\n"
         "var report = function () {\n"
         "  if (!reported) { if (ok + failed == n) {\n"
         "    reported = true;\n"
         "    trace(\"site a: \" + accepted + \" pending, \" + refused + \" refused at once, \" + ok + \" stored, \" +"
         " failed + \" failed\");\n"
         "  } }\n"
         "};\n"
         "var status = function (info) {\n"
         "  if (info.code == \"SharedObject.Flush.Success\") ok = ok + 1;\n"
         "  if (info.code == \"SharedObject.Flush.Failed\") failed = failed + 1;\n"
         "  report();\n"
         "};\n"
         "var i = 0;\n"
         "while (i < n) {\n"
         "  var so = SharedObject.getLocal(\"o\" + i);\n"
         "  so.data.s = big;\n"
         "  so.data.i = i;\n"
         "  so.onStatus = status;\n"
         "  objs[i] = so;\n"
         "  i = i + 1;\n"
         "}\n"
         "var frames = 0;\n"
         "onEnterFrame = function () {\n"
         "  frames = frames + 1;\n"
         "  if (frames == 5) {\n"
         "    var j = 0;\n"
         "    while (j < n) {\n"
         "      var r = objs[j].flush();\n"
         "      if (r === false) refused = refused + 1;\n"
         "      if (r === \"pending\") accepted = accepted + 1;\n"
         "      j = j + 1;\n"
         "    }\n"
         "    report();\n"
         "  }\n"
         "};\n";
}

// Reads three of the objects back in the next run.
std::string ReadingChild(int stored) {
  std::string script = kBigText;
  script += "var names = [\"o0\", \"o" + std::to_string(stored - 1) + "\", \"o" + std::to_string(stored) + "\"];\n";
  script +=
      "var objs = [];\n"
      "var k = 0;\n"
      "while (k < 3) { objs[k] = SharedObject.getLocal(names[k]); k = k + 1; }\n"
      "var frames = 0;\n"
      "onEnterFrame = function () {\n"
      "  frames = frames + 1;\n"
      "  if (frames == 5) {\n"
      "    var j = 0;\n"
      "    while (j < 3) {\n"
      "      trace(\"read back \" + names[j] + \" \" + objs[j].data.i + \" \" + (objs[j].data.s == big));\n"
      "      j = j + 1;\n"
      "    }\n"
      "  }\n"
      "};\n";
  return script;
}

// The other site stores one object when it is loaded.
const char kOtherSite[] =
    "var so = SharedObject.getLocal(\"b\");\n"
    "so.data.v = \"other site\";\n"
    "so.onStatus = function (info) { trace(\"site b: \" + info.code); };\n"
    "var frames = 0;\n"
    "onEnterFrame = function () {\n"
    "  frames = frames + 1;\n"
    "  if (frames == 5) trace(\"site b flush \" + so.flush());\n"
    "};\n";

// The master loads the storing child at once, and the other site's movie
// into _level2 once the test says so (a file it writes).
std::string Master(const std::string& child_url, const std::string& other_url) {
  std::string script =
      "var asked = false;\n"
      "onEnterFrame = function () {\n"
      "  if (!asked) { if (ASnative(5,50)(\"/tmp/go\") == \"go\") {\n"
      "    asked = true;\n";
  if (!other_url.empty()) script += "    var l = new MovieClipLoader();\n    l.loadClip(\"" + other_url + "\", 2);\n";
  script +=
      "  } }\n"
      "};\n";
  return swftest::ScriptMovie(script).Rate(30).Load(child_url).Text();
}

struct Bound {
  const char* name;
  Strings options;
  int stored;             // objects the bound lets in, 4 KB each
  const char* full;       // which total refuses
  const char* other_flush;  // what the other site's flush() says
  const char* other_status;
};

void PrintTo(const Bound& b, std::ostream* out) { *out << b.name; }

class SharedObjectBoundsProgram : public ProgramTest, public ::testing::WithParamInterface<Bound> {
 protected:
  // The items of the store's folder that holds the most (the mark that
  // names a folder's site is none), and what its mark says.
  std::vector<uintmax_t> FullestSiteFiles(std::string* mark) {
    std::vector<uintmax_t> best;
    const std::filesystem::path store = root_.Path("/tmp/pdata");
    std::error_code ec;
    for (const auto& site : std::filesystem::directory_iterator(store, ec)) {
      if (!site.is_directory()) continue;
      std::vector<uintmax_t> sizes;
      for (const auto& item : std::filesystem::directory_iterator(site.path(), ec))
        if (item.is_regular_file() && item.path().filename() != ".site") sizes.push_back(item.file_size());
      if (sizes.size() > best.size()) {
        best = sizes;
        *mark = root_.ReadFile("/tmp/pdata/" + site.path().filename().string() + "/.site");
      }
    }
    return best;
  }
};

TEST_P(SharedObjectBoundsProgram, OneSitesObjectsStopAtTheBoundAndWhatWasStoredStays) {
  const Bound& b = GetParam();
  httptest::LocalHttpServer site_a;
  ASSERT_TRUE(site_a.Start());
  httptest::LocalHttpServer site_b;
  ASSERT_TRUE(site_b.Start());
  site_a.SetResponse("/so.swf", StoreMovieResponse(swftest::ScriptMovie(StoringChild()).Rate(30).Text()));
  site_b.SetResponse("/other.swf", StoreMovieResponse(swftest::ScriptMovie(kOtherSite).Rate(30).Text()));
  const std::string other_url = "http://localhost:" + std::to_string(site_b.port()) + "/other.swf";
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", Master(site_a.Url("/so.swf"), other_url)));

  Strings words = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"};
  words.insert(words.end(), b.options.begin(), b.options.end());
  std::string first_err;
  {
    ChildProgram player;
    ASSERT_TRUE(player.Start(words));
    ASSERT_TRUE(player.WaitForOutput("TRACE: site a: ", 60000, true)) << player.Err();
    ASSERT_TRUE(root_.WriteFile("/tmp/go", "go"));
    EXPECT_TRUE(player.WaitForOutput("TRACE: site b: ", 30000, true));
    EXPECT_TRUE(player.running()) << "the player ended";
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(30000));
    EXPECT_EQ(player.status(), 0);
    first_err = player.Err();
  }
  for (const std::string& line : ProgramTraces(first_err))
    if (line.compare(0, 5, "site ") == 0) std::printf("%s: %s\n", b.name, line.c_str());
  const int refused = kObjects - b.stored;
  const std::string summary = "TRACE: site a: " + std::to_string(b.stored) + " pending, " + std::to_string(refused) +
                              " refused at once, " + std::to_string(b.stored) + " stored, " +
                              std::to_string(refused) + " failed\n";
  EXPECT_NE(first_err.find(summary), std::string::npos) << summary;
  EXPECT_NE(first_err.find("refused: " + std::string(b.full) + " would hold"), std::string::npos) << b.full;
  EXPECT_NE(first_err.find("TRACE: site b flush " + std::string(b.other_flush) + "\n"), std::string::npos)
      << first_err.substr(first_err.find("TRACE: site b") == std::string::npos ? 0 : first_err.find("TRACE: site b"));
  EXPECT_NE(first_err.find("TRACE: site b: " + std::string(b.other_status) + "\n"), std::string::npos);

  // On the device's memory: the bound's items, each whole.
  std::string mark;
  const std::vector<uintmax_t> files = FullestSiteFiles(&mark);
  EXPECT_EQ(mark, "127.0.0.1");
  std::printf("%s: %zu items of %ju bytes kept of %d asked for\n", b.name, files.size(),
              files.empty() ? uintmax_t{0} : files[0], kObjects);
  EXPECT_EQ(files.size(), static_cast<size_t>(b.stored));
  for (uintmax_t size : files) {
    EXPECT_GT(size, 3900u);
    EXPECT_LE(size, 4096u);
  }

  // The next run reads what was stored, and nothing of what was refused.
  site_a.SetResponse("/so.swf", StoreMovieResponse(swftest::ScriptMovie(ReadingChild(b.stored)).Rate(30).Text()));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", Master(site_a.Url("/so.swf"), "")));
  ChildProgram player;
  ASSERT_TRUE(player.Start(words));
  const std::string last = "TRACE: read back o" + std::to_string(b.stored) + " ";
  EXPECT_TRUE(player.WaitForOutput(last, 30000, true)) << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(30000));
  EXPECT_EQ(player.status(), 0);
  const std::string err = player.Err();
  site_a.Stop();
  site_b.Stop();
  for (const std::string& line :
       Strings{"TRACE: read back o0 0 true\n",
        "TRACE: read back o" + std::to_string(b.stored - 1) + " " + std::to_string(b.stored - 1) + " true\n",
        "TRACE: read back o" + std::to_string(b.stored) + " undefined false\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line;
}

// Ten movies of one site, each the device's movie of its own run (-i from
// http://127.0.0.1:A/), each store the persistent text of a SWF 6 movie
// (fscommand2 SetPersistentData, 4,001 bytes, written when the run ends)
// under its own movie name, a folder of the store. With the site's total
// set to 12 KB by the trusted configuration file, the site's texts stop at
// three, however many movie names it uses; a movie of "localhost" still
// stores its text, and the next run of a stored movie reads it back.
class SharedObjectSiteProgram : public ProgramTest {};

std::string PersistentTextMovie(int n) {
  const std::string script =
      "fscommand2(\"GetPersistentData\", \"\");\n"
      "trace(\"movie " +
      std::to_string(n) +
      " found [\" + mark + \"]\");\n"
      "var pad = \"0123456789\";\n"
      "while (pad.length < 4000) pad = pad + pad;\n"
      "pad = pad.substr(0, 3981);\n"
      "fscommand2(\"SetPersistentData\", \"mark=m" +
      std::to_string(n) +
      "&pad=\" + pad);\n"
      "trace(\"movie " +
      std::to_string(n) + " stored\");\n";
  return swftest::ScriptMovie::Frames({script, ""}, 6).Rate(30).Text();
}

TEST_F(SharedObjectSiteProgram, TenMovieNamesOfOneSiteStopAtThatSitesTotal) {
  httptest::LocalHttpServer site_a;
  ASSERT_TRUE(site_a.Start());
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "SharedObjectSiteK 12\n"));
  ASSERT_EQ(chmod(root_.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  auto run = [&](const std::string& url, int n, const std::string& want) {
    ChildProgram player;
    EXPECT_TRUE(PlayUntil(&player, {"-l", "1023", "-i", url}, "TRACE: movie " + std::to_string(n) + " stored\n"))
        << player.Err();
    EXPECT_EQ(player.status(), 0);
    const std::string err = player.Err();
    EXPECT_NE(err.find("TRACE: movie " + std::to_string(n) + " found [" + want + "]\n"), std::string::npos) << err;
    return err;
  };
  constexpr int kMovies = 10;
  for (int n = 0; n < kMovies; ++n) {
    site_a.SetResponse("/m" + std::to_string(n) + ".swf", StoreMovieResponse(PersistentTextMovie(n)));
    const std::string err = run(site_a.Url("/m" + std::to_string(n) + ".swf"), n, "");
    // Each text takes one 4 KB unit of the site's three.
    if (n >= 3) {
      EXPECT_NE(err.find("refused: the site would hold 16384 bytes, over its limit of 12288 (site 127.0.0.1)\n"),
                std::string::npos)
          << n;
    }
  }
  // What the store holds: three texts of the site, each in its movie's
  // folder, marked as 127.0.0.1's.
  int texts = 0;
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(root_.Path("/tmp/pdata"), ec)) {
    if (!std::filesystem::exists(folder.path() / ".default")) continue;
    ++texts;
    EXPECT_EQ(root_.ReadFile("/tmp/pdata/" + folder.path().filename().string() + "/.site"), "127.0.0.1");
  }
  EXPECT_EQ(texts, 3);

  // Another site has its own total.
  const std::string other = "http://localhost:" + std::to_string(site_a.port()) + "/m10.swf";
  site_a.SetResponse("/m10.swf", StoreMovieResponse(PersistentTextMovie(10)));
  const std::string err = run(other, 10, "");
  EXPECT_EQ(err.find("refused: the site would hold"), std::string::npos) << err;
  // The stored texts read back; a refused one is not there.
  run(other, 10, "m10");
  run(site_a.Url("/m1.swf"), 1, "m1");
  run(site_a.Url("/m5.swf"), 5, "");
  site_a.Stop();
}

// The store keeps the device's own movie its room, and a URL's user part
// makes no new site. With each site's share at 8 KB and the store at 16 KB,
// a child of the local master stores two SharedObjects of 3,900 characters
// (its share) and loads a movie of another site, or of its own host under
// another user part, into _level2, which stores two more. The local
// master's flush of a 2 KB object then goes: the second movie's writes are
// refused, as the other sites' part of the store or as the first one's
// site. The control has no second movie.
struct StoreRoomCase {
  const char* name;
  const char* first;   // the hosts of the two movies (user part and all)
  const char* second;  // "" for none
  const char* refusal;  // the second movie's refusal, "" for none
};

void PrintTo(const StoreRoomCase& c, std::ostream* out) { *out << c.name; }

class StoreRoomProgram : public ProgramTest, public ::testing::WithParamInterface<StoreRoomCase> {};

// Stores two objects once their sizes were answered, traces what became of
// them, then loads next (if any) into _level2.
std::string TwoObjectMovie(const std::string& label, const std::string& next) {
  std::string script = std::string(kBigText) +
                       "var objs = [SharedObject.getLocal(\"o0\"), SharedObject.getLocal(\"o1\")];\n"
                       "var ok = 0; var failed = 0;\n"
                       "var status = function (info) {\n"
                       "  if (info.code == \"SharedObject.Flush.Success\") ok = ok + 1;\n"
                       "  if (info.code == \"SharedObject.Flush.Failed\") failed = failed + 1;\n"
                       "  if (ok + failed == 2) {\n"
                       "    trace(\"" + label + ": \" + ok + \" stored, \" + failed + \" failed\");\n";
  if (!next.empty()) script += "    loadMovieNum(\"" + next + "\", 2);\n";
  script +=
      "  }\n"
      "};\n"
      "var k = 0;\n"
      "while (k < 2) { objs[k].data.s = big; objs[k].onStatus = status; k = k + 1; }\n"
      "var frames = 0;\n"
      "onEnterFrame = function () {\n"
      "  frames = frames + 1;\n"
      "  if (frames == 5) { objs[0].flush(); objs[1].flush(); }\n"
      "};\n";
  return swftest::ScriptMovie(script).Rate(30).Text();
}

TEST_P(StoreRoomProgram, TheMastersFlushGoesAfterTheOtherSitesFilledTheirShares) {
  const StoreRoomCase& c = GetParam();
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  const std::string port = std::to_string(site.port());
  const std::string second = *c.second ? "http://" + std::string(c.second) + ":" + port + "/second.swf" : "";
  site.SetResponse("/first.swf", StoreMovieResponse(TwoObjectMovie("first", second)));
  site.SetResponse("/second.swf", StoreMovieResponse(TwoObjectMovie("second", "")));
  // The master flushes its object once the test says so (a file it writes).
  const std::string master_script =
      "var pad = \"0123456789\";\n"
      "while (pad.length < 2000) pad = pad + pad;\n"
      "var mine = SharedObject.getLocal(\"master\");\n"
      "mine.data.s = pad.substr(0, 2000);\n"
      "mine.onStatus = function (info) { trace(\"master: \" + info.code); };\n"
      "var asked = false;\n"
      "onEnterFrame = function () {\n"
      "  if (!asked) { if (ASnative(5,50)(\"/tmp/go\") == \"go\") {\n"
      "    asked = true;\n"
      "    trace(\"master flush \" + mine.flush());\n"
      "  } }\n"
      "};\n";
  ASSERT_TRUE(root_.WriteFile(
      "/usr/master.swf",
      swftest::ScriptMovie(master_script).Rate(30).Load("http://" + std::string(c.first) + ":" + port + "/first.swf")
          .Text()));

  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "--SharedObjectSiteK=8",
                            "--SharedObjectStoreK=16", "-i", "/usr/master.swf"}));
  const std::string last = *c.second ? "TRACE: second: " : "TRACE: first: ";
  ASSERT_TRUE(player.WaitForOutput(last, 60000, true)) << player.Err();
  ASSERT_TRUE(root_.WriteFile("/tmp/go", "go"));
  EXPECT_TRUE(player.WaitForOutput("TRACE: master: ", 30000, true)) << player.Err();
  EXPECT_TRUE(player.running()) << "the player ended";
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(30000));
  EXPECT_EQ(player.status(), 0);
  const std::string err = player.Err();
  site.Stop();
  for (const std::string& line : ProgramTraces(err))
    if (line.compare(0, 5, "first") == 0 || line.compare(0, 6, "second") == 0 || line.compare(0, 6, "master") == 0)
      std::printf("%s: %s\n", c.name, line.c_str());

  EXPECT_NE(err.find("TRACE: first: 2 stored, 0 failed\n"), std::string::npos) << err;
  if (*c.second) {
    EXPECT_NE(err.find("TRACE: second: 0 stored, 2 failed\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << c.refusal;
  }
  EXPECT_NE(err.find("TRACE: master flush pending\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: master: SharedObject.Flush.Success\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, StoreRoomProgram,
    ::testing::Values(StoreRoomCase{"TwoSites", "localhost", "127.0.0.1",
                               "refused: the other sites' part of the store would hold 12288 bytes, over its limit of "
                               "8192 (site 127.0.0.1)\n"},
                      StoreRoomCase{"UserParts", "u0@localhost", "u1@localhost",
                               "refused: the site would hold 12288 bytes, over its limit of 8192 (site #localhost)\n"},
                      StoreRoomCase{"Control", "localhost", "", ""}),
    [](const ::testing::TestParamInfo<StoreRoomCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Bounds, SharedObjectBoundsProgram,
    ::testing::Values(Bound{"Site", {}, 25, "the site", "pending", "SharedObject.Flush.Success"},
                      // A share larger than half the store: the other sites together
                      // stop at half of it, which the device's own movie keeps.
                      Bound{"Store", {"--SharedObjectStoreK=64"}, 8, "the other sites' part of the store", "false",
                            "SharedObject.Flush.Failed"}),
    [](const ::testing::TestParamInfo<Bound>& info) { return info.param.name; });

}  // namespace
