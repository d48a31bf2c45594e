// What the player program stores survives bad files, kills and a full
// store, each on a private device root:
// - an item file far larger than any item the store writes fails that
//   object's load alone (the object starts empty, its next flush replaces
//   the file, one log line) and so does such a persistent text;
// - downloads killed mid-transfer (the server stalls half way, so the kill
//   lands then, whatever the machine's speed) leave nothing charged to
//   their site: the next start removes their temporaries, while a running
//   player's temporary stays, and a site near its share refreshes its own
//   file;
// - a save at exit that the store refuses is logged as failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/trace_lines.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr size_t kLargestItem = 4096;

// The regular files below a folder of the root whose content holds the
// text (a folder's ".site" mark is no item).
Strings FilesHolding(const TempDeviceRoot& root, const std::string& folder, const std::string& text) {
  Strings found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root.Path(folder), ec)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".site") continue;
    if (ReadWholeFile(entry.path().string()).find(text) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// ---- Oversized items ----

struct Oversize {
  const char* name;
  size_t bytes;
};

const Oversize kOversizes[] = {{"20 MB", 20u * 1024 * 1024}, {"one byte past the largest item", kLargestItem + 1}};

class OversizedItemProgram : public ProgramTest {
 protected:
  // Plays the movie at /usr/widgets/<file> until standard error shows the
  // texts, then ends it with SIGTERM; its standard error. The run must end
  // as asked, by that signal.
  std::string Play(const std::string& file, const std::string& script, int version, const Strings& texts) {
    EXPECT_TRUE(root_.WriteFile("/usr/widgets/" + file, swftest::ScriptMovie(script, version).Rate(30).Text()));
    ChildProgram player;
    EXPECT_TRUE(PlayUntilAll(&player, {"-l", "1023", "-i", "/usr/widgets/" + file}, texts)) << player.Err();
    EXPECT_EQ(player.status(), 0) << player.Err();
    EXPECT_EQ(player.Err().find("FATAL"), std::string::npos) << player.Err();
    return player.Err();
  }
  // Puts `bytes` bytes in place of the file: its own content, then filler.
  void Oversized(const std::string& path, size_t bytes) {
    std::string content = ReadWholeFile(path);
    ASSERT_FALSE(content.empty()) << path;
    content.resize(bytes, 'x');
    ASSERT_TRUE(WriteWholeFile(path, content));
  }
};

TEST_F(OversizedItemProgram, AnOversizedSharedObjectFileFailsThatObjectAlone) {
  // Stores "a" and "b"; each flush waits for its object's first load and
  // writes when it ends.
  const std::string store =
      "var a = SharedObject.getLocal(\"a\");\n"
      "var b = SharedObject.getLocal(\"b\");\n"
      "a.onStatus = function (info) { trace(\"stored a \" + info.code); };\n"
      "b.onStatus = function (info) { trace(\"stored b \" + info.code); };\n"
      "a.data.v = \"AAAA-first\";\n"
      "b.data.v = \"BBBB-first\";\n"
      "a.flush();\n"
      "b.flush();\n";
  // Reads both; once b's value is there (asked after a's, so a's load is
  // over), tells both and stores a new value in a.
  const std::string read =
      "var a = SharedObject.getLocal(\"a\");\n"
      "var b = SharedObject.getLocal(\"b\");\n"
      "a.onStatus = function (info) { trace(\"a \" + info.code); };\n"
      "var frames = 0; var told = false;\n"
      "onEnterFrame = function () {\n"
      "  frames = frames + 1;\n"
      "  if (!told && (b.data.v != undefined || frames == 300)) {\n"
      "    told = true;\n"
      "    trace(\"read a=\" + a.data.v + \" b=\" + b.data.v);\n"
      "    a.data.v = \"AAAA-fresh\";\n"
      "    trace(\"flush a \" + a.flush());\n"
      "  }\n"
      "};\n";
  for (const Oversize& c : kOversizes) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RemoveTree(root_.Path("/tmp/pdata")));
    std::string err = Play("so.swf", store, 8,
                           {"TRACE: stored a SharedObject.Flush.Success\n", "TRACE: stored b SharedObject.Flush.Success\n"});
    const Strings a_files = FilesHolding(root_, "/tmp/pdata", "AAAA-first");
    const Strings b_files = FilesHolding(root_, "/tmp/pdata", "BBBB-first");
    ASSERT_EQ(a_files.size(), 1u);
    ASSERT_EQ(b_files.size(), 1u);
    const std::string b_record = ReadWholeFile(b_files[0]);
    Oversized(a_files[0], c.bytes);

    err = Play("so.swf", read, 8, {"TRACE: a SharedObject.Flush.Success\n"});
    // The player plays on: a starts empty, b reads, a's flush writes.
    EXPECT_EQ(ProgramTraces(err), (Strings{"read a=undefined b=BBBB-first", "flush a pending",
                                           "a SharedObject.Flush.Success"}))
        << err;
    const std::string line = " - " + std::to_string(c.bytes) + " bytes, more than 4096, not read: its object starts "
                             "empty and its next write replaces it\n";
    EXPECT_EQ(swftest::Occurrences(err, line), 1u) << err;
    EXPECT_EQ(swftest::Occurrences(err, "more than 4096, not read"), 1u) << err;
    const std::string a_now = ReadWholeFile(a_files[0]);
    EXPECT_LE(a_now.size(), kLargestItem);
    EXPECT_NE(a_now.find("AAAA-fresh"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(b_files[0]), b_record);
  }
}

TEST_F(OversizedItemProgram, AnOversizedPersistentTextIsNotReadAndTheNextSaveReplacesIt) {
  // The same movie both runs: its text's key is its data's digest.
  const std::string script =
      "fscommand2(\"GetPersistentData\", \"\");\n"
      "trace(\"reads [\" + note + \"]\");\n"
      "fscommand2(\"SetPersistentData\", \"note=stored\");\n"
      "trace(\"text done\");\n";
  for (const Oversize& c : kOversizes) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RemoveTree(root_.Path("/tmp/pdata")));
    std::string err = Play("text.swf", script, 6, {"TRACE: text done\n"});
    EXPECT_NE(err.find("TRACE: reads []\n"), std::string::npos) << err;
    const Strings texts = FilesHolding(root_, "/tmp/pdata", "note=stored");
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(fs::path(texts[0]).filename(), ".default");
    Oversized(texts[0], c.bytes);

    err = Play("text.swf", script, 6, {"TRACE: text done\n"});
    EXPECT_NE(err.find("TRACE: reads []\n"), std::string::npos) << err;
    EXPECT_EQ(swftest::Occurrences(err, " - " + std::to_string(c.bytes) + " bytes, more than 4096, not read"), 1u) << err;
    EXPECT_EQ(ReadWholeFile(texts[0]), std::string("note=stored", 12));
  }
}

// ---- Downloads killed mid-transfer ----

constexpr size_t kStalledBytes = 1024 * 1024;
constexpr size_t kLandBytes = 1536 * 1024;

class KilledDownloadProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // A site may hold 2 MB: two killed transfers, or one of them and a
    // landed file, would fill it if their temporaries counted.
    ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "DownloadSiteK 2048\n"));
    ASSERT_EQ(chmod(root_.Path("/psp").c_str(), 0755), 0);
    ASSERT_EQ(chmod(root_.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  }
  // The temporaries in the download folder (names).
  Strings Temporaries(const std::string& folder) const {
    Strings names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_.Path(folder), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, 10, ".download.") == 0) names.push_back(name);
    }
    return names;
  }
  // Waits until the player's temporary holds all the bytes the server sent
  // before it stalled; its name, or empty after 60 s.
  std::string WaitForStalledTemporary(pid_t pid) const {
    const std::string prefix = ".download." + std::to_string(pid) + ".";
    for (int waited = 0; waited < 60000; waited += 20) {
      for (const std::string& name : Temporaries("/tmp/dl")) {
        struct stat st;
        if (name.compare(0, prefix.size(), prefix) == 0 && stat(root_.Path("/tmp/dl/" + name).c_str(), &st) == 0 &&
            static_cast<size_t>(st.st_size) >= kStalledBytes)
          return name;
      }
      usleep(20 * 1000);
    }
    return std::string();
  }
  // Starts the movie at the device path (-z: another player may run).
  void Start(ChildProgram* player, const std::string& movie) {
    ASSERT_TRUE(player->Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-z", "-l", "1023", "-i", movie}));
  }
  void Kill(ChildProgram* player) {
    EXPECT_TRUE(player->Signal(SIGKILL));
    EXPECT_TRUE(player->Wait(20000));
    EXPECT_EQ(player->term_signal(), SIGKILL);
  }
};

// Downloads the URL into /tmp/dl with a FileManager the root keeps, traces
// "<label> <ok>" when it ends and calls after().
std::string DownloadScript(const std::string& url, const std::string& label) {
  const std::string f = "_root.fm_" + label;
  return f + " = new FileManager();\n" + f + ".onDownload = function (ok) { trace(\"" + label +
         " \" + ok); after(); };\n"
         "trace(\"asked " + label + " \" + " + f + ".download(\"" + url + "\", \"dl\"));\n";
}

TEST_F(KilledDownloadProgram, AKilledTransferLeavesNothingChargedAndARunningPlayersTemporaryStays) {
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  // Half of a file, then nothing until the server stops: a kill lands
  // mid-transfer.
  httptest::Response stall;
  stall.Add("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" +
                httptest::GeneratedBytes(0, kStalledBytes),
            600000);
  site.SetResponse("/big.bin", stall);
  // The file, then its refresh (other bytes, the same length).
  const std::string first = httptest::GeneratedBytes(0, kLandBytes);
  const std::string second(kLandBytes, 'z');
  site.SetResponses("/land.bin", {httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, first),
                                  httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, second)});
  ASSERT_TRUE(root_.WriteFile(
      "/usr/stall.swf",
      swftest::ScriptMovie("var after = function () {};\n" + DownloadScript(site.Url("/big.bin"), "big"), 8).Text()));
  // Downloads land.bin, then once more: a refresh by a site near its share.
  ASSERT_TRUE(root_.WriteFile(
      "/usr/land.swf",
      swftest::ScriptMovie("var step = 0;\n"
                           "var after = function () {\n"
                           "  step = step + 1;\n"
                           "  if (step == 1) {\n" +
                               DownloadScript(site.Url("/land.bin"), "refresh") +
                               "  }\n"
                               "};\n" +
                               DownloadScript(site.Url("/land.bin"), "land"),
                           8)
          .Text()));

  // Killed mid-transfer: its temporary stays on the root.
  ChildProgram first_player;
  Start(&first_player, "/usr/stall.swf");
  const std::string first_temporary = WaitForStalledTemporary(first_player.pid());
  ASSERT_FALSE(first_temporary.empty()) << first_player.Err();
  Kill(&first_player);

  // The next player's download removes it as it opens the folder, and
  // stalls in turn.
  ChildProgram second_player;
  Start(&second_player, "/usr/stall.swf");
  const std::string second_temporary = WaitForStalledTemporary(second_player.pid());
  ASSERT_FALSE(second_temporary.empty()) << second_player.Err();
  EXPECT_EQ(Temporaries("/tmp/dl"), Strings{second_temporary});
  EXPECT_NE(second_player.Err().find("DownloadShares: removed the temporary " + first_temporary +
                                     ", left by a download whose player no longer runs\n"),
            std::string::npos)
      << second_player.Err();

  // A third player on the same root, while the second runs: the running
  // player's temporary is neither removed nor counted, the file lands and
  // its refresh too.
  {
    ChildProgram third;
    Start(&third, "/usr/land.swf");
    EXPECT_TRUE(third.WaitForOutput("TRACE: refresh ", 60000, true)) << third.Err();
    EXPECT_TRUE(third.Signal(SIGTERM));
    EXPECT_TRUE(third.Wait(20000));
    const std::string err = third.Err();
    EXPECT_NE(err.find("TRACE: land true\n"), std::string::npos) << err;
    EXPECT_NE(err.find("TRACE: refresh true\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    EXPECT_EQ(root_.ReadFile("/tmp/dl/land.bin"), second);
  }
  EXPECT_EQ(Temporaries("/tmp/dl"), Strings{second_temporary});
  EXPECT_TRUE(second_player.running());
  Kill(&second_player);

  // A restart: the next download of the site removes what the kill left
  // and lands.
  site.SetResponse("/land.bin", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, first));
  ChildProgram last;
  Start(&last, "/usr/land.swf");
  EXPECT_TRUE(last.WaitForOutput("TRACE: refresh ", 60000, true)) << last.Err();
  EXPECT_TRUE(last.Signal(SIGTERM));
  EXPECT_TRUE(last.Wait(20000));
  EXPECT_NE(last.Err().find("TRACE: land true\n"), std::string::npos) << last.Err();
  EXPECT_NE(last.Err().find("TRACE: refresh true\n"), std::string::npos) << last.Err();
  EXPECT_NE(last.Err().find("DownloadShares: removed the temporary " + second_temporary), std::string::npos)
      << last.Err();
  EXPECT_TRUE(Temporaries("/tmp/dl").empty());
  EXPECT_TRUE(Temporaries("/var/run/dorvik-download-owner/dl").empty()) << "no record of a temporary stays";
  EXPECT_EQ(root_.ReadFile("/tmp/dl/land.bin"), first);
  site.Stop();
}

// A reboot empties /var/run but /tmp keeps the downloads: a killed
// download's temporary has then no record, and it goes when its folder is
// next opened for a download (not only at a count of the records); a
// running player's temporary, record or none, stays.
TEST_F(KilledDownloadProgram, AKilledDownloadsTemporaryWithoutItsRecordGoesAtTheNextDownloadOfItsFolder) {
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  httptest::Response stall;
  stall.Add("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" +
                httptest::GeneratedBytes(0, kStalledBytes),
            600000);
  site.SetResponse("/big.bin", stall);
  const std::string v1 = httptest::GeneratedBytes(0, kLandBytes);
  const std::string v3(kLandBytes, 'v');
  site.SetResponses("/land.bin", {httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, v1),
                                  httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, v3)});
  ASSERT_TRUE(root_.WriteFile(
      "/usr/stall.swf",
      swftest::ScriptMovie("var after = function () {};\n" + DownloadScript(site.Url("/big.bin"), "big"), 8).Text()));
  ASSERT_TRUE(root_.WriteFile(
      "/usr/land.swf",
      swftest::ScriptMovie("var after = function () {};\n" + DownloadScript(site.Url("/land.bin"), "land"), 8)
          .Text()));
  auto land = [&](const std::string& what) {
    ChildProgram player;
    Start(&player, "/usr/land.swf");
    EXPECT_TRUE(player.WaitForOutput("TRACE: land ", 60000, true)) << player.Err();
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(20000));
    EXPECT_NE(player.Err().find("TRACE: land true\n"), std::string::npos) << player.Err();
    EXPECT_EQ(root_.ReadFile("/tmp/dl/land.bin"), what);
    return player.Err();
  };
  auto reboot = [&] {
    ASSERT_TRUE(RemoveTree(root_.Path("/var/run")));
    ASSERT_TRUE(root_.MakeDir("/var/run"));
  };
  const std::string records = "/var/run/dorvik-download-owner/dl";
  // Room for the landed file beside the stalled transfers.
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "DownloadSiteK 8192\n"));

  // v1 lands whole; a download of another file is killed mid-transfer.
  land(v1);
  ChildProgram killed;
  Start(&killed, "/usr/stall.swf");
  const std::string dead = WaitForStalledTemporary(killed.pid());
  ASSERT_FALSE(dead.empty()) << killed.Err();
  Kill(&killed);
  ASSERT_TRUE(root_.Exists(records + "/" + dead));
  reboot();

  // The next download of the folder removes the dead temporary, and stalls
  // in turn.
  ChildProgram running;
  Start(&running, "/usr/stall.swf");
  const std::string kept = WaitForStalledTemporary(running.pid());
  ASSERT_FALSE(kept.empty()) << running.Err();
  EXPECT_EQ(Temporaries("/tmp/dl"), Strings{kept});
  EXPECT_NE(running.Err().find("DownloadShares: removed the temporary " + dead +
                               ", left by a download whose player no longer runs\n"),
            std::string::npos)
      << running.Err();

  // The running player's temporary loses its record too; another download
  // of the folder lands and leaves it.
  reboot();
  const std::string err = land(v3);
  EXPECT_EQ(err.find("removed the temporary"), std::string::npos) << err;
  EXPECT_EQ(Temporaries("/tmp/dl"), Strings{kept});
  EXPECT_TRUE(running.running());
  Kill(&running);
  site.Stop();
}

// ---- A save at exit the store refuses ----

class FailedSaveProgram : public ProgramTest {};

// The store's folder of the movie's persistent text (a 32-digit digest),
// empty when there is none.
std::string TextFolder(const TempDeviceRoot& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root.Path("/tmp/pdata"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 32 && fs::exists(entry.path() / ".default")) return "/tmp/pdata/" + name;
  }
  return std::string();
}

// Whether this machine lets a process mount a small file system of its own
// (a private mount namespace); the reason when not.
bool CanMountPrivately(std::string* reason) {
  std::string out, err;
  const int status = RunProgramCaptured(
      {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"}, {}, &out, &err);
  if (status != 0) *reason = "no private mount here: " + err;
  return status == 0;
}

TEST_F(FailedSaveProgram, AnExitSaveTheStoreRefusesIsLoggedAsFailed) {
  // The same movie each run: it reads its text and sets another; the exit
  // saves it after the player is gone.
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/text.swf",
                              swftest::ScriptMovie("fscommand2(\"GetPersistentData\", \"\");\n"
                                                   "trace(\"reads [\" + note + \"]\");\n"
                                                   "var n = Number(note);\n"
                                                   "if (isNaN(n)) n = 0;\n"
                                                   "fscommand2(\"SetPersistentData\", \"note=\" + (n + 1) + "
                                                   "\"&pad=" + std::string(1000, 'p') + "\");\n"
                                                   "trace(\"text done\");\n",
                                                   6)
                                  .Text()));
  struct Case {
    const char* name;
    bool full;  // the store's file system is full; else the new file's name is taken
  };
  const Case cases[] = {{"a full store", true}, {"the new file's name is taken", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RemoveTree(root_.Path("/tmp/pdata")));
    ChildProgram seed;
    ASSERT_TRUE(PlayUntil(&seed, {"-l", "1023", "-i", "/usr/widgets/text.swf"}, "TRACE: text done\n")) << seed.Err();
    EXPECT_NE(seed.Err().find("no longer exists, data saved anyway\n"), std::string::npos) << seed.Err();
    const std::string folder = TextFolder(root_);
    ASSERT_FALSE(folder.empty()) << seed.Err();
    const std::string stored = root_.ReadFile(folder + "/.default");
    ASSERT_EQ(stored.compare(0, 7, "note=1&"), 0);

    std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                                     "/usr/widgets/text.swf"};
    if (c.full) {
      std::string reason;
      if (!CanMountPrivately(&reason)) {
        std::printf("%s: skipped, %s\n", c.name, reason.c_str());
        continue;
      }
      // The store becomes a small file system of the player's own (gone
      // with it), holding what the store held, filled to its last block.
      const std::string stash = root_.root() + "/pdata-stash";
      ASSERT_TRUE(RemoveTree(stash));
      argv.insert(argv.begin(), {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                 "set -e; cp -a \"$1/.\" \"$2\"; mount -t tmpfs -o size=64k tmpfs \"$1\"; "
                                 "cp -a \"$2/.\" \"$1\"; dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null || "
                                 "true; shift 2; exec \"$@\"",
                                 "sh", root_.Path("/tmp/pdata"), stash});
      ASSERT_TRUE(MakeDirs(stash));
    } else {
      // A folder where the new bytes' file would go.
      ASSERT_TRUE(root_.MakeDir(folder + "/..default.new/x"));
    }
    ChildProgram player;
    ASSERT_TRUE(player.Start(argv));
    const bool seen = player.WaitForOutput("TRACE: text done\n", 30000, true);
    EXPECT_TRUE(player.Signal(SIGTERM));
    EXPECT_TRUE(player.Wait(20000));
    ASSERT_TRUE(seen) << player.Err();
    const std::string err = player.Err();
    EXPECT_EQ(player.status(), 0) << err;
    EXPECT_NE(err.find("TRACE: reads [1]\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("data saved anyway"), std::string::npos) << err;
    EXPECT_NE(err.find("no longer exists, data NOT saved: the write of 1012 bytes to " + folder + "/.default FAILED\n"),
              std::string::npos)
        << err;
    if (c.full) {
      EXPECT_NE(err.find("/.default failed after "), std::string::npos) << err;
      EXPECT_NE(err.find("errno = 28 (No space left on device): the item stays as it was\n"), std::string::npos)
          << err;
    }
    // What was stored stays (the full store's copy went with its file
    // system; the old text lies under it untouched).
    EXPECT_EQ(root_.ReadFile(folder + "/.default"), stored);
    if (!c.full) ASSERT_TRUE(RemoveTree(root_.Path(folder + "/..default.new")));
  }
}

}  // namespace
