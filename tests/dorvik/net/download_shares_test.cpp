// What downloads may keep below /tmp and who wrote each file there: the
// key of a download's path, the owner records, the counts taken from them
// and the charges against a site's share and the folders' total.
#include "dorvik/net/download_shares.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/temp_device_root.h"

namespace {

class DownloadSharesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    ASSERT_TRUE(root_.MakeDir("/var/run"));
    DownloadShares::Reset();
    DownloadShares::SetLimits(0, 0);
  }
  void TearDown() override {
    DownloadShares::Reset();
    DownloadShares::SetLimits(0, 0);
  }

  TempDeviceRoot root_;
};

TEST_F(DownloadSharesTest, AKeyIsThePathBelowTmpWithoutDotsOrEmptyNames) {
  struct Case {
    const char* path;
    const char* key;  // null: none
  };
  const Case cases[] = {
      {"/tmp/widgets/a.bin", "widgets/a.bin"},
      {"/tmp/dl//./b.bin", "dl/b.bin"},
      {"/tmp/x/../y", nullptr},
      {"/psp/a.bin", nullptr},
      {"/tmpx/a.bin", nullptr},
      {"/tmp/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char key[DownloadShares::kMaxKey + 1];
    const bool made = DownloadShares::KeyOf(c.path, key, sizeof key);
    EXPECT_EQ(made, c.key != nullptr);
    if (made && c.key) EXPECT_STREQ(key, c.key);
  }
  const std::string deep = "/tmp/" + std::string(DownloadShares::kMaxKey + 10, 'a');
  char key[DownloadShares::kMaxKey * 2];
  EXPECT_FALSE(DownloadShares::KeyOf(deep.c_str(), key, sizeof key)) << "too long to keep track of";
}

TEST_F(DownloadSharesTest, OnlyTheRecordedSiteOwnsAFile) {
  char recorded[64];
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kNoFile);
  // A file the device put there is no download's.
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a.bin", "device"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_STREQ(recorded, "");
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/a.bin", "http://a.example"));
  EXPECT_EQ(root_.ReadFile("/var/run/dorvik-download-owner/dl/a.bin"), "http://a.example\n");
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kSame);
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://b.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_STREQ(recorded, "http://a.example");
  // An earlier build's record, with the host's case and a URL's user part,
  // names the host's site.
  ASSERT_TRUE(root_.WriteFile("/var/run/dorvik-download-owner/dl/a.bin", "http://U0@A.Example\n"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kSame);
  // A record that is not one line of ours names no one.
  ASSERT_TRUE(root_.WriteFile("/var/run/dorvik-download-owner/dl/a.bin", "http://a.example"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  // A folder in the way is never replaced.
  ASSERT_TRUE(root_.MakeDir("/tmp/dl/f"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/f", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_FALSE(DownloadShares::RecordOwner("dl/b.bin", "two\nlines"));
  DownloadShares::DropOwner("dl/a.bin");
  EXPECT_FALSE(root_.Exists("/var/run/dorvik-download-owner/dl/a.bin"));
}

// The other sites together leave the device's own movie its room (one
// share, at most half the folders); past a share larger than half, the
// folders' total stops the device's movie too.
TEST_F(DownloadSharesTest, CountsComeFromTheRecordedFilesAndChargesStopAtEitherBound) {
  DownloadShares::SetLimits(1000, 3000);
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a1", std::string(300, 'a')));
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/sub/a2", std::string(200, 'a')));
  ASSERT_TRUE(root_.WriteFile("/tmp/other/b1", std::string(350, 'b')));
  // A dot name is some download's file too.
  ASSERT_TRUE(root_.WriteFile("/tmp/other/.b2", std::string(50, 'b')));
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/device", std::string(5000, 'd')));  // no record: not counted
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/a1", "http://a"));
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/sub/a2", "http://a"));
  ASSERT_TRUE(DownloadShares::RecordOwner("other/b1", "http://b"));
  ASSERT_TRUE(DownloadShares::RecordOwner("other/.b2", "http://b"));
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/gone", "http://a"));  // its file is gone
  DownloadShares::Recount();
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 500u);
  EXPECT_EQ(DownloadShares::SiteUsed("http://b"), 400u);
  EXPECT_EQ(DownloadShares::AllUsed(), 900u);
  EXPECT_EQ(DownloadShares::SiteFiles("http://a"), 2u);
  EXPECT_EQ(DownloadShares::SiteFiles("http://b"), 2u);
  EXPECT_EQ(DownloadShares::AllFiles(), 4u);
  EXPECT_FALSE(root_.Exists("/var/run/dorvik-download-owner/dl/gone")) << "the record of a gone file goes";

  DownloadShares::Refusal refusal = {0, 0};
  EXPECT_EQ(DownloadShares::Charge("http://a", 500), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("http://a", 1, &refusal), "the site's share");
  EXPECT_EQ(refusal.limit, 1000u);
  EXPECT_EQ(refusal.held, 1000u);
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 1000u) << "a refused charge takes nothing";
  // The other sites hold 1400 of their 2000.
  EXPECT_EQ(DownloadShares::Charge("http://c", 600), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("http://c", 1, &refusal), "the other sites' part of the download folders");
  EXPECT_EQ(refusal.limit, 2000u);
  EXPECT_EQ(refusal.held, 2000u);
  EXPECT_STREQ(DownloadShares::Judge("http://d", 1), "the other sites' part of the download folders");
  // The device's own movie keeps its share.
  DownloadShares::SetOwn("file://");
  EXPECT_EQ(DownloadShares::Judge("file://", 1000), nullptr);
  EXPECT_EQ(DownloadShares::Charge("file://", 1000), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("file://", 1), "the site's share");
  EXPECT_EQ(DownloadShares::AllUsed(), 3000u);
  DownloadShares::Refund("http://a", 600);
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 400u);
  EXPECT_EQ(DownloadShares::AllUsed(), 2400u);
  EXPECT_EQ(DownloadShares::Charge("http://d", 600), nullptr);
  // A new count forgets what was charged and takes the files again; the
  // device's site stays its own.
  DownloadShares::Recount();
  EXPECT_EQ(DownloadShares::SiteUsed("http://c"), 0u);
  EXPECT_EQ(DownloadShares::SiteUsed("file://"), 0u);
  EXPECT_EQ(DownloadShares::AllUsed(), 900u);

  // With a share larger than half the folders, the device's movie keeps
  // half and stops at the folders' total.
  DownloadShares::SetLimits(1000, 1500);
  EXPECT_STREQ(DownloadShares::Judge("http://c", 1), "the other sites' part of the download folders");
  EXPECT_EQ(DownloadShares::Charge("file://", 600), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("file://", 1, &refusal), "the download folders");
  EXPECT_EQ(refusal.limit, 1500u);
  EXPECT_EQ(refusal.held, 1500u);
}

// Each file (with its record) counts, whatever its length: one site's stop
// at its share, the others' at their part, and the device's movie keeps
// its room.
TEST_F(DownloadSharesTest, FilesAreCountedAsWellAsBytes) {
  DownloadShares::SetLimits(0, 0, 2, 6);
  EXPECT_EQ(DownloadShares::SiteFileLimit(), 2u);
  EXPECT_EQ(DownloadShares::FolderFileLimit(), 6u);
  for (const char* name : {"dl/e1", "dl/e2", "dl/e3"}) {
    ASSERT_TRUE(root_.WriteFile(std::string("/tmp/") + name, ""));
    ASSERT_TRUE(DownloadShares::RecordOwner(name, std::string(name) == "dl/e3" ? "http://b" : "http://a"));
  }
  DownloadShares::Recount();
  EXPECT_EQ(DownloadShares::SiteFiles("http://a"), 2u);
  EXPECT_EQ(DownloadShares::AllUsed(), 0u);
  DownloadShares::Refusal refusal = {0, 0};
  EXPECT_STREQ(DownloadShares::ChargeFile("http://a", &refusal), "the site's share");
  EXPECT_EQ(refusal.limit, 2u);
  EXPECT_EQ(DownloadShares::ChargeFile("http://b"), nullptr);
  EXPECT_STREQ(DownloadShares::ChargeFile("http://c", &refusal), "the other sites' part of the download folders");
  EXPECT_EQ(refusal.limit, 4u);
  DownloadShares::SetOwn("file://");
  EXPECT_EQ(DownloadShares::ChargeFile("file://"), nullptr);
  EXPECT_EQ(DownloadShares::ChargeFile("file://"), nullptr);
  EXPECT_STREQ(DownloadShares::ChargeFile("file://"), "the site's share");
  DownloadShares::RefundFile("http://b");
  EXPECT_EQ(DownloadShares::ChargeFile("http://c"), nullptr);
  EXPECT_EQ(DownloadShares::AllFiles(), 6u);
}

TEST_F(DownloadSharesTest, ZeroLimitsAreTheDefaults) {
  DownloadShares::SetLimits(0, 0);
  EXPECT_EQ(DownloadShares::SiteLimit(), DownloadShares::kDefaultSiteBytes);
  EXPECT_EQ(DownloadShares::FolderLimit(), DownloadShares::kDefaultFolderBytes);
  EXPECT_EQ(DownloadShares::SiteFileLimit(), DownloadShares::kDefaultSiteFiles);
  EXPECT_EQ(DownloadShares::FolderFileLimit(), DownloadShares::kDefaultFolderFiles);
  DownloadShares::SetLimits(5, 7, 3, 4);
  EXPECT_EQ(DownloadShares::SiteLimit(), 5u);
  EXPECT_EQ(DownloadShares::FolderLimit(), 7u);
  EXPECT_EQ(DownloadShares::SiteFileLimit(), 3u);
  EXPECT_EQ(DownloadShares::FolderFileLimit(), 4u);
}

}  // namespace

namespace {

// A child of this test: running this program (it waits until killed),
// another program (sleep), or one that ended; reaped by Stop.
pid_t StartChild(bool other_program) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (other_program) execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    pause();
    _exit(0);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Stops the children when the test ends, however it ends.
struct Children {
  std::vector<pid_t> pids;
  ~Children() {
    for (pid_t pid : pids) Stop(pid);
  }
  pid_t Start(bool other_program) {
    const pid_t pid = StartChild(other_program);
    if (pid > 0) pids.push_back(pid);
    return pid;
  }
};

bool g_own_running = true;
bool OwnRunning(const char*) { return g_own_running; }

}  // namespace

// A download's temporary is no site's file: a running player's (another
// instance of this program, or this one's own running download) stays and
// is not counted; one whose player no longer runs, or whose process id
// another program has now, goes with its record, at a count or when its
// folder is swept.
TEST_F(DownloadSharesTest, TemporariesAreNeverCountedAndAStaleOneGoesWithItsRecord) {
  struct Name {
    const char* leaf;
    bool temporary;
  };
  for (const Name& n : {Name{".download.12.3", true}, Name{".download.1.1", true}, Name{".download.12", false},
                        Name{".download.12.3x", false}, Name{".download..3", false}, Name{".download.-1.3", false},
                        Name{"download.12.3", false}, Name{".download.12.", false},
                        // More digits than a long holds (a count past it would overflow).
                        Name{".download.99999999999999999999999.1", false},
                        Name{".download.1.99999999999999999999999", false}}) {
    long pid = 0;
    EXPECT_EQ(DownloadShares::IsTemporary(n.leaf, &pid), n.temporary) << n.leaf;
  }
  char made[64];
  ASSERT_TRUE(DownloadShares::TemporaryName(77, 5, made, sizeof made));
  EXPECT_STREQ(made, ".download.77.5");

  Children children;
  const pid_t running = children.Start(false);
  const pid_t other = children.Start(true);
  const pid_t ended = StartChild(false);
  Stop(ended);
  ASSERT_GT(running, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(ended, 0);
  // The other program has replaced the forked image once /proc names it.
  for (int i = 0; i < 500 && ReadWholeFile("/proc/" + std::to_string(other) + "/stat").find("(sleep)") ==
                                 std::string::npos;
       ++i)
    usleep(10 * 1000);
  auto temporary = [](pid_t pid, int n) { return ".download." + std::to_string(pid) + "." + std::to_string(n); };
  const std::string of_running = temporary(running, 1), of_other = temporary(other, 2),
                    of_ended = temporary(ended, 3), own = temporary(getpid(), 4);
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a", std::string(100, 'a')));
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/a", "http://a"));
  int size = 300;
  for (const std::string& leaf : {of_running, of_other, of_ended, own}) {
    ASSERT_TRUE(root_.WriteFile("/tmp/dl/" + leaf, std::string(size += 100, 't')));
    ASSERT_TRUE(DownloadShares::RecordOwner(("dl/" + leaf).c_str(), "http://a"));
  }
  g_own_running = true;
  DownloadShares::Recount(&OwnRunning);
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 100u);
  EXPECT_EQ(DownloadShares::SiteFiles("http://a"), 1u);
  for (const std::string& leaf : {of_running, own}) {
    EXPECT_TRUE(root_.Exists("/tmp/dl/" + leaf)) << leaf;
    EXPECT_TRUE(root_.Exists("/var/run/dorvik-download-owner/dl/" + leaf)) << leaf;
  }
  for (const std::string& leaf : {of_other, of_ended}) {
    EXPECT_FALSE(root_.Exists("/tmp/dl/" + leaf)) << leaf;
    EXPECT_FALSE(root_.Exists("/var/run/dorvik-download-owner/dl/" + leaf)) << leaf;
  }
  // This process's own temporary that none of its downloads writes (its
  // id was an earlier player's) is stale too.
  g_own_running = false;
  DownloadShares::Recount(&OwnRunning);
  EXPECT_FALSE(root_.Exists("/tmp/dl/" + own));
  EXPECT_TRUE(root_.Exists("/tmp/dl/" + of_running));
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 100u);

  // A folder outside /tmp keeps no records, and one in /tmp may have lost
  // them (/var/run emptied by a reboot): its stale temporaries go when it
  // is swept, through the descriptor a download holds (O_PATH) or a plain
  // one.
  for (const bool o_path : {true, false}) {
    SCOPED_TRACE(o_path ? "O_PATH" : "O_RDONLY");
    for (const char* at : {"/psp/dl/", "/tmp/dl/"}) {
      const std::string dir = at;
      ASSERT_TRUE(root_.WriteFile(dir + of_ended, "x"));
      ASSERT_TRUE(root_.WriteFile(dir + of_running, "x"));
      ASSERT_TRUE(root_.WriteFile(dir + "kept.bin", "x"));
      ASSERT_TRUE(RemoveTree(root_.Path("/var/run/dorvik-download-owner")));
      const int folder =
          open(root_.Path(dir).c_str(), (o_path ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(folder, 0);
      EXPECT_EQ(DownloadShares::RemoveStaleTemporaries(folder, dir == "/tmp/dl/" ? "dl/x" : nullptr, &OwnRunning),
                1)
          << dir;
      close(folder);
      EXPECT_FALSE(root_.Exists(dir + of_ended)) << dir;
      EXPECT_TRUE(root_.Exists(dir + of_running)) << dir;
      EXPECT_TRUE(root_.Exists(dir + "kept.bin")) << dir;
    }
  }
}
