// The player program changing the device's settings under /psp as its
// control movie asks: the wireless configuration (setWLANConfig), the touch
// calibration (5,12 and 5,13), and any settings file by the movie's own file
// writers (putfile: and 5,51, the latter aimed by the calibration path that
// 5,204 hands the movie). Each file is replaced whole, never caught empty by
// a reader, and keeps the owner, group and mode it had; a wireless
// configuration made afresh is readable by its owner only.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr uid_t kOther = 65534;

struct FileOwner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const FileOwner& o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

std::ostream& operator<<(std::ostream& out, const FileOwner& o) {
  return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

FileOwner OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {0, 0, 07777};
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

mode_t CurrentUmask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// One step of a frame: a script, or an fscommand as a movie compiles it
// (a getURL to "FSCommand:").
struct Step {
  bool fscommand;
  std::string first;
  std::string second;
};

Step Script(const std::string& text) { return Step{false, text, ""}; }
Step FSCommand(const std::string& command, const std::string& arguments) {
  return Step{true, command, arguments};
}

void WriteSteps(swftest::Actions* a, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.fscommand) {
      a->GetURL("FSCommand:" + s.first, s.second);
    } else {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(a, s.first, &error)) << error << "\n" << s.first;
    }
  }
}

// A movie whose first frame gives the steps and whose second traces "done".
swftest::Bytes StepsMovie(const std::vector<Step>& steps) {
  swftest::Movie movie(8);
  WriteSteps(&movie.DoAction(), steps);
  movie.ShowFrame();
  WriteSteps(&movie.DoAction(), {Script("trace(\"done\");")});
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

// The names in /psp that no settings file has: new files left behind.
std::vector<std::string> LeftOver(const std::string& folder, const std::set<std::string>& settings) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && !settings.count(name)) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

class SettingsStoreProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/psp"));
  }

  // A settings file of the content, given to the owner with the mode.
  void Lay(const std::string& device_path, const std::string& content, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_TRUE(root_.WriteFile(device_path, content));
    ASSERT_EQ(chown(root_.Path(device_path).c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(root_.Path(device_path).c_str(), mode), 0);
  }

  // Plays the movie as the device's own until it traces "done"; its log.
  std::string Play(const swftest::Bytes& movie) {
    EXPECT_TRUE(root_.WriteFile("/usr/master.swf", movie.data(), movie.size()));
    ChildProgram child;
    EXPECT_TRUE(PlayUntil(&child, {"-l", "1023", "-i", "/usr/master.swf"}, "TRACE: done\n")) << child.Err();
    return child.Err();
  }

  FileOwner Owner(const std::string& device_path) const { return OwnerOf(root_.Path(device_path)); }
};

// Private settings of another user: the wireless configuration, the
// calibration, the volume and the pan. A movie changes each (the last two
// by its file writers); each holds the new content and keeps its owner,
// group and mode.
TEST_F(SettingsStoreProgram, SettingsAMovieChangesKeepTheirOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  Lay("/psp/wifi_config", "ssid=old", kOther, kOther, 0600);
  Lay("/psp/ts_settings", "0,320,0,240,0\n", kOther, kOther, 0640);
  Lay("/psp/volume", "50\n", kOther, kOther, 0600);
  Lay("/psp/pan", "0\n", 0, kOther, 0640);
  const std::string log = Play(StepsMovie({
      Script("trace(\"calibration \" + ASnative(5, 204)());"),
      FSCommand("setWLANConfig", "ssid=new&key=secret"),
      Script("ASnative(5, 12)(10, 3000, 20, 3100, 1); ASnative(5, 13)();"),
      FSCommand("putfile:/psp/volume", "70\n"),
      Script("ASnative(5, 51)(\"/psp/pan\", \"-30\\n\");"),
  }));
  EXPECT_NE(log.find("TRACE: calibration /psp/ts_settings\n"), std::string::npos) << log;
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=new&key=secret");
  EXPECT_EQ(root_.ReadFile("/psp/ts_settings"), "10,3000,20,3100,1\n");
  EXPECT_EQ(root_.ReadFile("/psp/volume"), "70\n");
  EXPECT_EQ(root_.ReadFile("/psp/pan"), "-30\n");
  EXPECT_EQ(Owner("/psp/wifi_config"), (FileOwner{kOther, kOther, 0600}));
  EXPECT_EQ(Owner("/psp/ts_settings"), (FileOwner{kOther, kOther, 0640}));
  EXPECT_EQ(Owner("/psp/volume"), (FileOwner{kOther, kOther, 0600}));
  EXPECT_EQ(Owner("/psp/pan"), (FileOwner{0, kOther, 0640}));
  EXPECT_EQ(LeftOver(root_.Path("/psp"), {"wifi_config", "ts_settings", "volume", "pan"}),
            std::vector<std::string>());
}

// Made afresh, the wireless configuration (by setWLANConfig or a file
// writer) holds the network's key for its owner's eyes only; any other new
// settings file is made as an open for writing makes it.
TEST_F(SettingsStoreProgram, ANewWirelessConfigurationIsReadableByItsOwnerOnly) {
  Play(StepsMovie({
      FSCommand("setWLANConfig", "ssid=first&key=secret"),
      FSCommand("putfile:/psp/notes", "a note"),
  }));
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=first&key=secret");
  EXPECT_EQ(Owner("/psp/wifi_config"), (FileOwner{geteuid(), getegid(), 0600}));
  EXPECT_EQ(root_.ReadFile("/psp/notes"), "a note");
  EXPECT_EQ(Owner("/psp/notes"), (FileOwner{geteuid(), getegid(), static_cast<mode_t>(0666 & ~CurrentUmask())}));

  ASSERT_EQ(unlink(root_.Path("/psp/wifi_config").c_str()), 0);
  Play(StepsMovie({Script("ASnative(5, 51)(\"/psp/wifi_config\", \"ssid=second\");")}));
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=second");
  EXPECT_EQ(Owner("/psp/wifi_config"), (FileOwner{geteuid(), getegid(), 0600}));
}

// A movie rewrites the wireless configuration (putfile:) and the
// calibration file whose path 5,204 gives it (5,51) every frame, with two
// values in turn, while the test reads both files as fast as it can: every
// read finds one whole value, never an empty or a cut file, and the files
// keep their owner and mode to the end.
TEST_F(SettingsStoreProgram, AMoviesFileWritersReplaceASettingsFileWhole) {
  const bool root = geteuid() == 0;
  const uid_t uid = root ? kOther : geteuid();
  const gid_t gid = root ? kOther : getegid();
  Lay("/psp/wifi_config", "ssid=one", uid, gid, 0600);
  Lay("/psp/ts_settings", "1,2,3,4,0\n", uid, gid, 0640);
  const std::map<std::string, std::set<std::string>> values = {
      {"/psp/wifi_config", {"ssid=one", "ssid=two"}},
      {"/psp/ts_settings", {"1,2,3,4,0\n", "5,6,7,8,1\n"}},
  };

  swftest::Movie movie(8);
  movie.SetFrameRate(60);
  WriteSteps(&movie.DoAction(), {Script("n = 0;")});
  movie.ShowFrame();
  swftest::Actions& first = movie.DoAction();
  WriteSteps(&first, {FSCommand("putfile:/psp/wifi_config", "ssid=one"),
                      Script("ASnative(5, 51)(ASnative(5, 204)(), \"1,2,3,4,0\\n\");")});
  movie.ShowFrame();
  swftest::Actions& second = movie.DoAction();
  WriteSteps(&second, {FSCommand("putfile:/psp/wifi_config", "ssid=two"),
                       Script("ASnative(5, 51)(ASnative(5, 204)(), \"5,6,7,8,1\\n\");"
                              "n = n + 1; again = n < 60;")});
  const swftest::Label back = second.NewLabel();
  const swftest::Label end = second.NewLabel();
  second.Push("again").GetVariable().If(back);
  WriteSteps(&second, {Script("trace(\"rounds \" + n); trace(\"done\");")});
  second.Stop().Jump(end);
  second.Bind(back).GotoFrame(1).Play();
  second.Bind(end);
  movie.ShowFrame();

  std::atomic<bool> over{false};
  std::atomic<long> reads{0};
  std::vector<std::string> faults;
  std::thread watcher([&] {
    while (!over.load()) {
      for (const auto& file : values) {
        const std::string content = ReadWholeFile(root_.Path(file.first));
        ++reads;
        if (!file.second.count(content) && faults.size() < 20)
          faults.push_back(file.first + " read as \"" + content + "\"");
      }
    }
  });
  const std::string log = Play(movie.Finish());
  over = true;
  watcher.join();
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_NE(log.find("TRACE: rounds 60\n"), std::string::npos) << log;
  EXPECT_GT(reads.load(), 20);
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=two");
  EXPECT_EQ(root_.ReadFile("/psp/ts_settings"), "5,6,7,8,1\n");
  EXPECT_EQ(Owner("/psp/wifi_config"), (FileOwner{uid, gid, 0600}));
  EXPECT_EQ(Owner("/psp/ts_settings"), (FileOwner{uid, gid, 0640}));
  EXPECT_EQ(LeftOver(root_.Path("/psp"), {"wifi_config", "ts_settings"}), std::vector<std::string>());
}

}  // namespace
