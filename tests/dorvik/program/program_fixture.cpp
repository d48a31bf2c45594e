#include "tests/dorvik/program/program_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "dorvik/process/single_instance.h"
#include "tests/support/build_paths.h"
#include "tests/support/rgb565_png.h"

// A line counts once however often the text occurs in it, and a last line without a line end
// counts too.
size_t LinesWith(const std::string& log, const std::string& text) {
  size_t n = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    // Lines holding " err[" are left out even when they contain the text.
    if (line.find(text) != std::string::npos && line.find(" err[") == std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

// The search goes on right after each mark, not after the line, so a line "TRACE: a TRACE: b"
// gives two entries, "a TRACE: b" and "b". An unfinished last line is returned as far as it goes.
std::vector<std::string> ProgramTraces(const std::string& err) {
  std::vector<std::string> lines;
  const std::string mark = "TRACE: ";
  size_t at = 0;
  while ((at = err.find(mark, at)) != std::string::npos) {
    at += mark.size();
    const size_t end = err.find('\n', at);
    lines.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return lines;
}

RootedPlayer::RootedPlayer(const TempDeviceRoot& root, const std::string& name)
    : base_(root.Path("/runs/" + name)) {}

// mkfifo fails on a path that exists, so a second Start on the same tree returns false without
// starting a child. The extra words go before "-i" and the movie.
bool RootedPlayer::Start(const std::string& movie, const std::vector<std::string>& extra) {
  const bool laid = MakeDirs(base_ + "/var/run") && MakeDirs(base_ + "/tmp") && MakeDirs(base_ + "/dev") &&
                    MakeDirs(base_ + "/proc") && WriteWholeFile(base_ + "/dev/fb0", std::string(153600, '\0')) &&
                    mkfifo((base_ + "/dev/ts").c_str(), 0600) == 0 &&
                    WriteWholeFile(base_ + "/proc/meminfo",
                                   "MemTotal:       62000 kB\nMemFree:        30000 kB\nBuffers:         2000 kB\n"
                                   "Cached:         10000 kB\n");
  std::vector<std::string> words = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023"};
  words.insert(words.end(), extra.begin(), extra.end());
  words.insert(words.end(), {"-i", movie});
  return laid && child_.Start(words, {"DORVIK_ROOT=" + base_});
}

// The checks are EXPECTs, so a text that never comes still leads to the SIGTERM and the wait, and
// the log is returned either way.
std::string RootedPlayer::EndAfter(const std::string& text) {
  EXPECT_TRUE(child_.WaitForOutput(text, 60000, true)) << "no " << text << "\n" << child_.Err();
  EXPECT_TRUE(child_.Signal(SIGTERM));
  EXPECT_TRUE(child_.Wait(20000));
  EXPECT_EQ(child_.status(), 0);
  return child_.Err();
}

// Only the first mark counts, and the search for the text begins at the mark's own start, so a
// text that is part of the mark matches at once.
bool RootedPlayer::WaitAfter(const std::string& mark, const std::string& text) {
  for (int waited = 0; waited < 60000; waited += 20) {
    const std::string err = child_.Err();
    const size_t at = err.find(mark);
    if (at != std::string::npos && err.find(text, at) != std::string::npos) return true;
    usleep(20 * 1000);
  }
  return false;
}

// The tools directory is named from the root's path, so root_ must be constructed before tools_.
ProgramTest::ProgramTest() : tools_(root_.root() + "/fake_bin") {}

// The frame buffer is 320 x 240 pixels of 2 bytes, 153600 in all, which is the least RawScreen
// accepts.
bool LayOutPlayerRoot(const TempDeviceRoot& root) {
  // The screen and the touch screen the player opens once it runs, and the
  // memory figures its monitor reads: plenty free.
  return root.ok() && root.MakeDir("/var/run") && root.MakeDir("/tmp") &&
         root.WriteFile("/dev/fb0", std::string(153600, '\0')) && root.MakeFifo("/dev/ts") && root.MakeDir("/proc") &&
         root.WriteFile("/proc/meminfo",
                        "MemTotal:       62000 kB\nMemFree:        30000 kB\nBuffers:         2000 kB\n"
                        "Cached:         10000 kB\n");
}

void ProgramTest::SetUp() {
  ASSERT_TRUE(LayOutPlayerRoot(root_));
  ASSERT_TRUE(tools_.Add("killall"));
  // The player's library reads these itself; the servers the tests start are
  // on 127.0.0.1 and reached directly.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(name);
}

// Runs the player to its end and keeps its output in out_ and err_. Unlike the play methods it
// adds no words of its own.
int ProgramTest::RunPlayer(const std::vector<std::string>& words, const std::vector<std::string>& env,
                           const std::string& cwd) {
  std::vector<std::string> argv = {dv::PlayerProgram()};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunProgramCaptured(argv, env, &out_, &err_, cwd);
}

bool ProgramTest::StartInstance(ChildProgram* child, const std::vector<std::string>& words,
                                const std::vector<std::string>& env) {
  const std::string dir = root_.root() + "/instance_bin";
  const std::string link = dir + "/dorvikvorlaplayer";
  if (access(link.c_str(), F_OK) != 0 && (!MakeDirs(dir) || symlink(dv::StandInProgram(), link.c_str()) != 0))
    return false;
  std::vector<std::string> argv = {link};
  argv.insert(argv.end(), words.begin(), words.end());
  return child->Start(argv, env) && child->WaitForOutput("ready\n", 10000);
}

namespace {

constexpr int kPlayWaitMs = 30000;
constexpr int kPollMs = 10;

}  // namespace

// Gives an empty vector for a file shorter than a full screen; bytes past the first screen are
// ignored.
std::vector<uint16_t> RawScreen(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  std::vector<uint16_t> pixels;
  if (bytes.size() < 320u * 240u * 2u) return pixels;
  pixels.resize(320u * 240u);
  // Pixels are stored low byte first: bytes 0x00 0xF8 become 0xF800. The casts to uint8_t keep a
  // signed char of 0x80 or more from spreading its sign into the other bits.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return pixels;
}

bool ProgramTest::PlayUntil(ChildProgram* child, const std::vector<std::string>& words,
                            const std::string& text) {
  return PlayUntilAll(child, words, {text});
}

// Each text has its own 30 seconds, but after the first miss the rest are not waited for.
bool ProgramTest::PlayUntilAll(ChildProgram* child, const std::vector<std::string>& words,
                               const std::vector<std::string>& texts) {
  std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
  argv.insert(argv.end(), words.begin(), words.end());
  if (!child->Start(argv)) return false;
  bool seen = true;
  // The output only grows: each text is waited for in turn.
  for (const std::string& text : texts) seen = seen && child->WaitForOutput(text, kPlayWaitMs, true);
  // seen comes last so that the child is signalled and waited for even when a text was missed.
  return child->Signal(SIGTERM) && child->Wait(20000) && seen;
}

bool ProgramTest::PlayUntilScreen(ChildProgram* child, const std::vector<std::string>& words,
                                  const std::function<bool(const std::vector<uint16_t>&)>& shown) {
  std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
  argv.insert(argv.end(), words.begin(), words.end());
  if (!child->Start(argv)) return false;
  const bool seen = WaitForScreen(shown);
  return child->Signal(SIGTERM) && child->Wait(20000) && seen;
}

// The layout's zeroed frame buffer is already a full screen, so a condition that an all-zero
// picture meets holds before the player draws. The file may also be read in the middle of a
// drawing, so the condition should accept only the finished picture.
bool ProgramTest::WaitForScreen(const std::function<bool(const std::vector<uint16_t>&)>& shown) const {
  const std::string fb = root_.Path("/dev/fb0");
  for (int waited = 0; waited < kPlayWaitMs; waited += kPollMs) {
    const std::vector<uint16_t> pixels = RawScreen(fb);
    if (!pixels.empty() && shown(pixels)) return true;
    usleep(kPollMs * 1000);
  }
  return false;
}

::testing::AssertionResult ProgramTest::ReadScreen(const std::string& png_name,
                                                  std::vector<uint16_t>* pixels) const {
  const std::string png = root_.root() + "/" + png_name;
  // The picture goes through the fb2png tool and back, so this checks the tool's output as well as
  // the screen.
  if (RunProgram({dv::Fb2pngTool(), root_.Path("/dev/fb0"), "320", "240", png}) != 0)
    return ::testing::AssertionFailure() << "fb2png failed";
  int32_t width = 0, height = 0;
  if (!ReadPngAsRgb565(png, pixels, &width, &height) || width != 320 || height != 240)
    return ::testing::AssertionFailure() << "no 320 x 240 picture";
  return ::testing::AssertionSuccess();
}

std::string ProgramTest::PidFile() const { return root_.ReadFile(kPidFilePath); }

// The child has been waited for, so its pid names no running process unless the system hands the
// number out again. 0 means the child could not be run.
int ProgramTest::EndedPid() {
  ChildProgram child;
  if (!child.Start({"/bin/true"}) || !child.Wait(10000)) return 0;
  return child.pid();
}
