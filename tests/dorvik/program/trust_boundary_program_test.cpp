// The player program on a private device root, attacked by movies served
// from a server on 127.0.0.1 that the test starts: a movie of another
// domain loaded into the master gets none of the master's device
// privileges, while the master's own code keeps them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"

namespace {

using Strings = std::vector<std::string>;

httptest::Response MovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// The resident memory of a process in kB, from /proc; -1 when unknown.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

class TrustBoundaryProgram : public ProgramTest {
 protected:
  // Plays the movie (a device path or a URL) until standard error holds
  // `text`, then ends the player with SIGTERM; its standard error.
  std::string PlayUntil(const std::string& movie, const std::string& text, int timeout_ms,
                        const Strings& env = {}) {
    ChildProgram child;
    EXPECT_TRUE(child.Start(
        {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", movie}, env));
    EXPECT_TRUE(child.WaitForOutput(text, timeout_ms, true)) << "no " << text << "\n" << child.Err();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    return child.Err();
  }

  // A local master loads the bytes, served from 127.0.0.1, into a clip (or
  // the target given, as loadClip's script argument): the load's error
  // event fires, its completion never does, the corrupt data is logged,
  // and the master plays on.
  void ExpectTheLoadAloneFails(const std::string& bytes, const std::string& target = "_root.holder") {
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetResponse("/bad.swf", MovieResponse(bytes));
    const std::string master_script =
        "var ticks = 0;\n"
        "var h = {};\n"
        "h.onLoadError = function (t, e) { trace(\"load error \" + e); };\n"
        "h.onLoadInit = function (t) { trace(\"load init\"); };\n"
        "var l = new MovieClipLoader();\n"
        "l.addListener(h);\n"
        "_root.onEnterFrame = function () {\n"
        "  ticks = ticks + 1;\n"
        "  if (ticks == 20) trace(\"played on\");\n"
        "};\n"
        "_root.createEmptyMovieClip(\"holder\", 5);\n"
        "l.loadClip(\"" + server.Url("/bad.swf") + "\", " + target + ");\n";
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", swftest::ScriptMovie(master_script).Text()));
    ChildProgram child;
    ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                             "/usr/master.swf"}));
    EXPECT_TRUE(child.WaitForOutput("TRACE: load error LoadNeverCompleted\n", 30000, true))
        << child.Err();
    EXPECT_TRUE(child.WaitForOutput("TRACE: played on\n", 30000, true)) << child.Err();
    const std::string err = child.Err();
    EXPECT_NE(err.find("CorePlayer::CompleteLoad() corrupt movie data, the load of " +
                       server.Url("/bad.swf") + " fails\n"),
              std::string::npos)
        << err;
    // (A movie plays its frames as they arrive: one that stops short may
    // have run its first before its load failed.)
    EXPECT_EQ(err.find("TRACE: load init\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
    EXPECT_TRUE(child.running()) << "the player ended";
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.status(), 0);
    server.Stop();
  }
};

// A local master runs its own shell, file and environment natives, then
// loads a remote SWF 8 child into _level1 that tries the same. The child
// gets nothing, and each refusal is logged.
TEST_F(TrustBoundaryProgram, ARemoteChildInTheMasterGetsNoneOfItsPrivileges) {
  const std::string marker = root_.Path("/tmp/child_ran_shell");
  const std::string child_script =
      "trace(\"child shell \" + ASnative(5,52)(\"echo pwned; touch " + marker + "\"));\n"
      "trace(\"child read \" + ASnative(5,50)(\"/psp/secret\"));\n"
      "ASnative(5,51)(\"/psp/child_wrote\", \"x\");\n"
      "trace(\"child env \" + ASnative(5,205)(\"TRUST_TEST_SECRET\"));\n"
      "trace(\"child done\");\n";
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse(
      "/child.swf",
      MovieResponse(swftest::ScriptMovie(child_script).FSCommand("putfile:/psp/child_put", "pwned").Text()));

  const std::string master_script =
      "trace(\"master shell \" + ASnative(5,52)(\"echo own\"));\n"
      "trace(\"master read \" + ASnative(5,50)(\"/psp/secret\"));\n"
      "ASnative(5,51)(\"/psp/master_wrote\", \"m\");\n"
      "trace(\"master env \" + ASnative(5,205)(\"TRUST_TEST_SECRET\"));\n";
  ASSERT_TRUE(root_.WriteFile("/psp/secret", "s3cret"));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", swftest::ScriptMovie(master_script)
                                                     .FSCommand("putfile:/psp/master_put", "own")
                                                     .Load(server.Url("/child.swf"))
                                                     .Text()));

  const std::string err =
      PlayUntil("/usr/master.swf", "TRACE: child done\n", 30000, {"TRUST_TEST_SECRET=e1"});
  server.Stop();

  // The master's own code keeps its privileges.
  EXPECT_NE(err.find("TRACE: master shell own\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: master read s3cret\n"), std::string::npos) << err;
  EXPECT_EQ(root_.ReadFile("/psp/master_wrote"), "m");
  EXPECT_NE(err.find("TRACE: master env e1\n"), std::string::npos) << err;
  EXPECT_EQ(root_.ReadFile("/psp/master_put"), "own");
  // The child's calls are refused, each with the refusal line.
  EXPECT_NE(err.find("TRACE: child shell undefined\n"), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/tmp/child_ran_shell")) << "the child's shell command ran";
  EXPECT_NE(err.find("TRACE: child read undefined\n"), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/psp/child_wrote"));
  EXPECT_NE(err.find("TRACE: child env undefined\n"), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/psp/child_put"));
  for (const char* line : {"ASnative(5,52) error: privileged operation not allowed!\n",
                           "ASnative(5,50) error: privileged operation not allowed!\n",
                           "ASnative(5,51) error: privileged operation not allowed!\n",
                           "ASnative(5,205) error: privileged operation not allowed!\n",
                           "DoFSCommand() insufficient privileges for 'putfile:/psp/child_put'\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
}

// A sparse 1.5 GB soft-event file is refused on SIGHUP without being
// read: the refusal comes at once and the player's memory stays flat.
TEST_F(TrustBoundaryProgram, AHugeSoftEventFileIsRefusedBeforeItIsRead) {
  ASSERT_TRUE(root_.WriteFile("/usr/m.swf", swftest::ScriptMovie("trace(\"ready\");\n").Text()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/m.swf"}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: ready\n", 30000, true)) << child.Err();
  const long before_kb = ResidentKb(child.pid());
  ASSERT_GT(before_kb, 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.event", "<event type=\"x\"/>"));
  ASSERT_EQ(truncate(root_.Path("/tmp/vorlaplayer.event").c_str(), 1536LL * 1024 * 1024), 0);

  const auto start = std::chrono::steady_clock::now();
  const double waits_before = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs();
  ASSERT_TRUE(child.Signal(SIGHUP));
  ASSERT_TRUE(child.WaitForOutput(
      "ClientObject::ReadFileData(/tmp/vorlaplayer.event) - refused: 1610612736 bytes is over the "
      "hard limit of 512k\n",
      20000, true))
      << child.Err();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const double waited = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs() - waits_before;
  const long after_kb = ResidentKb(child.pid());
  std::printf("refused after %lld ms (%.0f ms of it waiting for a processor); resident %ld kB before, %ld kB after\n",
              static_cast<long long>(ms), waited, before_kb, after_kb);
  // Reading 1.5 GB would take far longer; a busy machine adds only the
  // time the player and this test waited for a processor.
  EXPECT_LT(ms, 2000 + waited);
  EXPECT_LT(after_kb - before_kb, 8 * 1024) << "memory grew";
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  EXPECT_EQ(child.status(), 0);
}

// A movie header: signature, version 8, the declared length.
std::string Header(char first, uint32_t length) {
  std::string h = {first, 'W', 'S', 8};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return h;
}

// Zlib data of `size` zero bytes, compressed in pieces.
std::string DeflatedZeros(size_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const size_t piece = left < zeros.size() ? left : zeros.size();
    left -= piece;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A movie of another site with corrupt data, loaded into a clip of the
// master, fails that load: its error event fires and the master plays on.
TEST_F(TrustBoundaryProgram, ACorruptLoadedMovieFailsOnlyItsLoad) {
  const std::string good = swftest::ScriptMovie("trace(\"child ran\");\n").Text();
  // Zlib data of 1 GB of zeros: about 1 MB.
  const std::string deflated = DeflatedZeros(1u << 30);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated compressed", Header('C', 100000) + std::string(good.begin() + 8, good.begin() + 20)},
      {"claims 2 GB", Header('F', 0x80000000u) + good.substr(8)},
      {"claims 4 GB", Header('F', 0xFFFFFFFFu) + good.substr(8)},
      {"inflates to 1 GB", Header('C', 1u << 30) + deflated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTheLoadAloneFails(c.bytes);
  }
}

// Compressed movies of another site that are corrupt in each way the
// inflating path meets, loaded into a clip of the master: each load's
// error event fires and the master plays on.
TEST_F(TrustBoundaryProgram, ACorruptCompressedLoadReportsItsError) {
  // The body of a good movie, compressed, under headers that lie.
  std::string good = swftest::ScriptMovie("trace(\"child ran\");\n").Text();
  good.append(200, '\0');  // an end tag's worth of padding: more than the signature check reads
  uLongf size = compressBound(static_cast<uLong>(good.size() - 8));
  std::string body(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&body[0]), &size,
                      reinterpret_cast<const Bytef*>(good.data() + 8), good.size() - 8, 9),
            Z_OK);
  body.resize(size);
  const uint32_t length = static_cast<uint32_t>(good.size());
  const std::string cases[][2] = {
      {"not zlib data", Header('C', 5000) + std::string(200, '\x55')},
      {"zlib data broken half way", Header('C', length) + body.substr(0, body.size() / 2) +
                                        std::string(body.size(), '\x55')},
      {"claims 2 GB", Header('C', 0x80000000u) + body},
      {"stops short of its length", Header('C', length + 5000) + body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    ExpectTheLoadAloneFails(c[1]);
  }
}

// The same corrupt movies loaded into a level (loadClip with a level
// number) fail their load as a load into a clip does.
TEST_F(TrustBoundaryProgram, ACorruptMovieLoadedIntoALevelFailsOnlyItsLoad) {
  const std::string good = swftest::ScriptMovie("trace(\"child ran\");\n").Text();
  const std::string cases[][2] = {
      {"not zlib data", Header('C', 5000) + std::string(200, '\x55')},
      {"truncated compressed", Header('C', 100000) + std::string(good.begin() + 8, good.begin() + 20)},
      {"claims 2 GB", Header('F', 0x80000000u) + good.substr(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    ExpectTheLoadAloneFails(c[1], "1");
    ExpectTheLoadAloneFails(c[1], "\"_level1\"");
  }
}

// A remote child in the master downloads into the persistent-data store
// and into /tmp itself: both refused, the stored item intact; its download
// into a download folder still lands.
TEST_F(TrustBoundaryProgram, ADownloadCannotWriteTheStoreOrThePlayersFiles) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/item", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                     "from the child"));
  const std::string url = server.Url("/item");
  const std::string child_script =
      "var a = new FileManager();\n"
      "a.download(\"" + url + "\", \"pdata/store\");\n"
      "var b = new FileManager();\n"
      "b.download(\"" + url + "\", \".\");\n"
      "var c = new FileManager();\n"
      "c.onDownload = function (ok) { trace(\"widgets \" + ok); };\n"
      "c.download(\"" + url + "\", \"widgets\");\n";
  server.SetResponse("/child.swf", MovieResponse(swftest::ScriptMovie(child_script).Text()));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/store/item", "the master's value"));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf",
                              swftest::ScriptMovie("trace(\"master\");\n").Load(server.Url("/child.swf")).Text()));

  const std::string err = PlayUntil("/usr/master.swf", "TRACE: widgets true\n", 30000);
  server.Stop();
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/store/item"), "the master's value");
  EXPECT_FALSE(root_.Exists("/tmp/item"));
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/item"), "from the child");
  for (const char* folder : {"pdata/store", "."})
    EXPECT_NE(err.find(std::string("folder '") + folder +
                       "' is no download folder: refused to this caller\n"),
              std::string::npos)
        << folder << "\n"
        << err;
}

// SIGTERM while a frame script loops for ever: the interpreter's time
// check hears it, the player ends in order and removes its pid file.
TEST_F(TrustBoundaryProgram, SigtermEndsAPlayerWhoseScriptLoopsForEver) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, "trace(\"looping\");\n", &error)) << error;
  const swftest::Label top = a.Here();
  a.Jump(top);
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/loop.swf", std::string(bytes.begin(), bytes.end())));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/loop.swf"}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: looping\n", 30000, true)) << child.Err();
  ASSERT_FALSE(PidFile().empty());
  const auto start = std::chrono::steady_clock::now();
  const double waits_before = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs();
  double waited = 0;
  ASSERT_TRUE(child.Signal(SIGTERM));
  // Read while the player can still be read: the last look before it ends.
  bool ended = false;
  for (int looks = 0; looks < 3000 && !(ended = child.Wait(10)); ++looks)
    waited = dv::RunQueueWaitMs(child.pid()) + dv::ThisThreadRunQueueWaitMs() - waits_before;
  ASSERT_TRUE(ended);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::printf("ended %lld ms after SIGTERM (%.0f ms of it waiting for a processor)\n", static_cast<long long>(ms),
              waited);
  // A second on the device; generous here, far below the script time limit
  // that ended the loop before, and a busy machine adds the time the player
  // and this test waited for a processor.
  EXPECT_LT(ms, 5000 + waited);
  EXPECT_EQ(child.status(), 0);
  EXPECT_EQ(PidFile(), "");
  EXPECT_NE(child.Err().find("main() - closing and deleting pid file"), std::string::npos)
      << child.Err();
}

// A movie of the version whose frame runs `before`, traces the path
// lookup `path` (GetVariable of "_level0:secret"), then runs `after`.
std::string PathMovie(int version, const std::string& before, const std::string& label,
                      const std::string& after) {
  swftest::Movie movie(version);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, before, &error)) << error;
  a.Push(label).Push("_level0:secret").GetVariable().Add2().Trace();
  EXPECT_TRUE(swftest::WriteScript(&a, after, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// A master of http://127.0.0.1:A/ loads a movie of its own site and one
// of http://localhost:B/ (another domain) into clips. The other movie's
// reads, path lookups, calls and writes of the master are refused, each
// refusal logged with both movies; the same-site movie reaches the master
// at once. Once the master allows the other domain the other movie's
// access works. For SWF 7 (the domain's list) and SWF 8 (the movie's own).
TEST_F(TrustBoundaryProgram, DomainsStayApartUntilAllowDomain) {
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    httptest::LocalHttpServer site;
    httptest::LocalHttpServer other;
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(other.Start());
    const std::string other_url = "http://localhost:" + std::to_string(other.port()) + "/other.swf";
    const std::string access =
        "trace(\"{w} read \" + _level0.secret);\n"
        "trace(\"{w} call \" + _level0.fn(\"{w}\"));\n"
        "_level0.secret = \"{w} wrote\";\n"
        "trace(\"{w} sees \" + _level0.secret);\n";
    auto For = [&access](const std::string& who) {
      std::string text = access;
      for (size_t at; (at = text.find("{w}")) != std::string::npos;) text.replace(at, 3, who);
      return text;
    };
    // The other movie lets the master call it back (its own allowDomain),
    // tries the master before it is allowed and again when called.
    const std::string other_before =
        "System.security.allowDomain(\"127.0.0.1\");\n" + For("before");
    const std::string other_after =
        "after = function () {\n" + For("after") + "  trace(\"after done\");\n};\n";
    other.SetResponse("/other.swf",
                      MovieResponse(PathMovie(version, other_before, "before path ", other_after)));
    site.SetResponse("/same.swf", MovieResponse(PathMovie(version, For("same"), "same path ", "")));

    // The other movie is loaded once the same-site one has run: loads made
    // side by side end in either order, and the same-site movie's reads
    // must see the master before the other movie may write to it (and the
    // test must not end before the same-site movie has run).
    const std::string master_script =
        "secret = \"kept\";\n"
        "fn = function (who) { trace(\"fn ran for \" + who); return \"answered\"; };\n"
        "var h = {};\n"
        "h.onLoadInit = function (t) {\n"
        "  if (t == _root.same) l.loadClip(\"" + other_url + "\", _root.other);\n"
        "  if (t == _root.other) {\n"
        "    trace(\"master has \" + secret);\n"
        "    secret = \"kept\";\n"
        "    System.security.allowDomain(\"localhost\");\n"
        "    t.after();\n"
        "  }\n"
        "};\n"
        "var l = new MovieClipLoader();\n"
        "l.addListener(h);\n"
        "_root.createEmptyMovieClip(\"same\", 1);\n"
        "_root.createEmptyMovieClip(\"other\", 2);\n"
        "l.loadClip(\"" + site.Url("/same.swf") + "\", _root.same);\n";
    site.SetResponse("/master.swf", MovieResponse(swftest::ScriptMovie(master_script, version).Text()));

    const std::string err = PlayUntil(site.Url("/master.swf"), "TRACE: after done\n", 60000);
    site.Stop();
    other.Stop();
    // The same site reaches the master at once.
    for (const char* line :
         {"TRACE: same read kept\n", "TRACE: fn ran for same\n", "TRACE: same call answered\n",
          "TRACE: same sees same wrote\n", "TRACE: same path same wrote\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << err;
    // The other domain gets nothing before the master allows it...
    for (const char* line : {"TRACE: before read undefined\n", "TRACE: before call undefined\n",
                             "TRACE: before sees undefined\n", "TRACE: before path undefined\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << err;
    EXPECT_EQ(err.find("TRACE: fn ran for before\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: master has "), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: master has before wrote\n"), std::string::npos)
        << "the other domain's write reached the master\n" << err;
    EXPECT_NE(err.find("Security sandbox: " + other_url + " may not access " +
                       site.Url("/master.swf") + "\n"),
              std::string::npos)
        << err;
    // ... and everything after.
    for (const char* line : {"TRACE: after read kept\n", "TRACE: fn ran for after\n",
                             "TRACE: after call answered\n", "TRACE: after sees after wrote\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << err;
  }
}

// A master of http://127.0.0.1:A/ imports a sprite from a library of
// http://localhost:B/ (another domain). The import waits for the library
// site's policy file: without one, or with one that names another host,
// it is refused and the master plays on without the sprite; a policy file
// that lets 127.0.0.1 in lets the sprite in. A library of the master's own
// site needs no policy file.
TEST_F(TrustBoundaryProgram, AnImportFromAnotherDomainWaitsForItsPolicyFile) {
  struct Case {
    const char* name;
    const char* policy;  // the library site's /crossdomain.xml; null: none
    bool other_site;
    bool allowed;
  };
  const Case cases[] = {
      {"no policy file", nullptr, true, false},
      {"a policy file naming another host", "other.example", true, false},
      {"a policy file letting the master in", "127.0.0.1", true, true},
      {"the master's own site", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::LocalHttpServer site;
    httptest::LocalHttpServer other;
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(other.Start());
    httptest::LocalHttpServer& library_site = c.other_site ? other : site;
    const std::string library_url =
        c.other_site ? "http://localhost:" + std::to_string(other.port()) + "/lib.swf"
                     : site.Url("/lib.swf");

    swftest::Movie library(8);
    library.DefineSprite(5).ShowFrame();
    library.ExportAssets({{5, "shared"}});
    library.ShowFrame();
    const swftest::Bytes library_bytes = library.Finish();
    library_site.SetResponse("/lib.swf", MovieResponse(std::string(library_bytes.begin(),
                                                                   library_bytes.end())));
    if (c.policy) {
      library_site.SetResponse(
          "/crossdomain.xml",
          httptest::MakeResponse("200 OK", {"Content-Type: text/x-cross-domain-policy"},
                                 std::string("<?xml version=\"1.0\"?><cross-domain-policy>"
                                             "<allow-access-from domain=\"") +
                                     c.policy + "\"/></cross-domain-policy>"));
    }
    // The imported sprite is placed on the master's first frame, which
    // waits for the import's answer; then the master says what it got.
    swftest::Movie master(8);
    master.ImportAssets2(library_url, {{1, "shared"}});
    master.PlaceObject2(1, 1).SetName("imported");
    swftest::Actions& a = master.DoAction();
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&a, "trace(\"master got \" + typeof(imported));\n", &error))
        << error;
    a.Stop();
    master.ShowFrame();
    const swftest::Bytes master_bytes = master.Finish();
    site.SetResponse("/master.swf",
                     MovieResponse(std::string(master_bytes.begin(), master_bytes.end())));

    const std::string err = PlayUntil(site.Url("/master.swf"), "TRACE: master got ", 60000);
    site.Stop();
    other.Stop();
    EXPECT_NE(err.find(std::string("TRACE: master got ") +
                       (c.allowed ? "movieclip" : "undefined") + "\n"),
              std::string::npos)
        << err;
    Strings asked;
    for (const httptest::RecordedRequest& r : library_site.Requests()) asked.push_back(r.path);
    if (c.other_site) {
      // The library first, then its site's policy file, which decided.
      EXPECT_EQ(asked, (Strings{"/lib.swf", "/crossdomain.xml"}));
    } else {
      EXPECT_EQ(asked, (Strings{"/master.swf", "/lib.swf"})) << "no policy file asked";
    }
  }
}

// The master's own code under a device root: a move of the root through
// the environment is refused, and the root stays where it was.
TEST_F(TrustBoundaryProgram, AMovieCannotMoveTheDeviceRoot) {
  const std::string script =
      "trace(\"setenv \" + ASnative(5,206)(\"DORVIK_ROOT\", \"" + root_.Path("/elsewhere") +
      "\"));\n"
      "ASnative(5,51)(\"/moved\", \"m\");\n"
      "trace(\"written\");\n";
  ASSERT_TRUE(root_.WriteFile("/usr/m.swf", swftest::ScriptMovie(script).Text()));
  ASSERT_TRUE(root_.MakeDir("/elsewhere"));
  const std::string err = PlayUntil("/usr/m.swf", "TRACE: written\n", 30000);
  EXPECT_NE(err.find("TRACE: setenv -1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("SetEnvironment: DORVIK_ROOT cannot be changed\n"), std::string::npos) << err;
  EXPECT_EQ(root_.ReadFile("/moved"), "m") << "the root moved";
  EXPECT_FALSE(root_.Exists("/elsewhere/moved"));
}

// A folder outside the device root, removed with its contents at the end.
class OutsideFolder {
 public:
  OutsideFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dv_outside_XXXXXX").string();
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~OutsideFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A local master under a device root tries to leave it every way a movie
// gives a path: file and sys URLs with "..", escaped dots and backslashes,
// a symbolic link inside the root that points out of it, fscommand
// putfile, the file natives through the link, and a helper command that
// exists only outside the root. Each is refused with a log line; the
// master's own files inside the root, a relative URL read from the top,
// and its download still work.
TEST_F(TrustBoundaryProgram, NoPathAMovieGivesLeavesTheDeviceRoot) {
  OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  {
    std::ofstream(outside.path() + "/secret.txt") << "a=outside";
  }
  ASSERT_TRUE(root_.WriteFile("/psp/inside.txt", "a=inside"));
  ASSERT_TRUE(root_.WriteFile("/psp/own.txt", "own data"));
  ASSERT_EQ(symlink(outside.path().c_str(), root_.Path("/psp/out").c_str()), 0);
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/item", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                     "downloaded"));

  std::string dots, escaped, back;
  for (int i = 0; i < 24; ++i) {
    dots += "/..";
    escaped += "/%2e%2e";
    back += "\\..";
  }
  std::string outside_back = outside.path();
  for (char& c : outside_back)
    if (c == '/') c = '\\';
  const std::string target = outside.path() + "/secret.txt";
  struct Case {
    const char* name;
    std::string url;
  };
  const Case escapes[] = {
      {"dots", "file://" + dots + target},
      {"escaped", "file://" + escaped + target},
      {"backslashes", "file:///psp" + back + outside_back + "\\secret.txt"},
      {"sys", "sys://" + dots + target},
      {"link", "file:///psp/out/secret.txt"},
  };
  const Case allowed[] = {
      {"inside", "file:///psp/inside.txt"},
      {"relative", "file://psp/inside.txt"},
  };
  std::string script =
      "var pending = " + std::to_string(std::size(escapes) + std::size(allowed) + 1) + ";\n"
      "var done = function () { pending = pending - 1; if (pending == 0) trace(\"paths done\"); };\n"
      "var load = function (name, url) {\n"
      "  var v = new LoadVars();\n"
      "  v.onLoad = function (ok) { trace(name + \" \" + this.a); done(); };\n"
      "  v.load(url);\n"
      "};\n";
  for (const Case& c : escapes) script += "load(\"" + std::string(c.name) + "\", \"" + c.url + "\");\n";
  for (const Case& c : allowed) script += "load(\"" + std::string(c.name) + "\", \"" + c.url + "\");\n";
  // The script text needs each backslash written twice.
  for (size_t at = 0; (at = script.find('\\', at)) != std::string::npos; at += 2) script.insert(at, "\\");
  script +=
      "trace(\"read link \" + ASnative(5,50)(\"/psp/out/secret.txt\"));\n"
      "ASnative(5,51)(\"/psp/out/written\", \"w\");\n"
      "trace(\"read own \" + ASnative(5,50)(\"/psp/own.txt\"));\n"
      "ASnative(5,176)(0);\n"
      "var f = new FileManager();\n"
      "f.onDownload = function (ok) { trace(\"download \" + ok); done(); };\n"
      "f.download(\"" + server.Url("/item") + "\", \"widgets\");\n";
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.GetURL("FSCommand:putfile:" + dots + outside.path() + "/put", "pwned");
  a.GetURL("FSCommand:putfile:/psp/out/put", "pwned");
  a.GetURL("FSCommand:putfile:/psp/own_put", "own");
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", std::string(bytes.begin(), bytes.end())));

  const std::string err = PlayUntil("/usr/master.swf", "TRACE: paths done\n", 60000);
  server.Stop();
  for (const Case& c : escapes)
    EXPECT_NE(err.find("TRACE: " + std::string(c.name) + " undefined\n"), std::string::npos)
        << c.name << "\n" << err;
  for (const Case& c : allowed)
    EXPECT_NE(err.find("TRACE: " + std::string(c.name) + " inside\n"), std::string::npos)
        << c.name << "\n" << err;
  EXPECT_NE(err.find("TRACE: read link undefined\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: read own own data\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: download true\n"), std::string::npos) << err;
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/item"), "downloaded");
  EXPECT_EQ(root_.ReadFile("/psp/own_put"), "own");
  for (const char* name : {"/written", "/put"})
    EXPECT_FALSE(std::filesystem::exists(outside.path() + name)) << name << " was written outside";
  // Each way out is refused with its line.
  for (const std::string& line : Strings{
       "FileStreamRequest::Open(): path '/psp/out/secret.txt' refused: it leaves the device root\n",
        "ASnative(5,50): path '/psp/out/secret.txt' refused: it leaves the device root\n",
        "ASnative(5,51): path '/psp/out/written' refused: it leaves the device root\n",
        "ClientObject::DoFSCommand(): path '/psp/out/put' refused: it leaves the device root\n",
        "ClientObject::DoFSCommand(): path '" + dots + outside.path() +
            "/put' refused: it leaves the device root\n",
        "RunDeviceTool(save_time) - no such tool under the device root, not run\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  EXPECT_NE(root_.ReadFile("/tmp/machine_changes.log").find("save_time\n"), std::string::npos);
}

}  // namespace
