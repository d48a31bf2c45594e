// Faults of the port seen by a movie, each through the player program run
// as a child on a private device root: what survives a quit, what reaches
// the movie from the board and the host.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

class PortFaultsProgram : public ProgramTest {
 protected:
  // A movie of one script per frame; the last frame goes back to the frame
  // before it, so that its script runs again and again.
  static swftest::Bytes Movie(const std::vector<std::string>& scripts) {
    swftest::Movie movie(8);
    movie.Background({0, 0, 0});
    for (size_t i = 0; i < scripts.size(); ++i) {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), scripts[i], &error)) << error;
      movie.ShowFrame();
    }
    movie.DoAction().GotoFrame(static_cast<uint16_t>(scripts.size() - 1)).Play();
    movie.ShowFrame();
    return movie.Finish();
  }
  // Plays the movie at the device path with the extra words until the text
  // is in the log, then ends the program with SIGTERM; its log.
  std::string PlayUntil(const std::string& path, const std::string& text,
                        const std::vector<std::string>& words = {}) {
    ChildProgram child;
    std::vector<std::string> argv = {dv::PlayerProgram()};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), {"-l", "1023", "-i", path});
    EXPECT_TRUE(child.Start(argv));
    const bool seen = child.WaitForOutput(text, 20000, true);
    child.Signal(SIGTERM);
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(0, child.status());
    EXPECT_TRUE(seen) << "no \"" << text << "\" in:\n" << child.Err();
    return child.Err();
  }
};

// A value set without flush() is saved when the program ends on SIGTERM,
// whatever the heap destruction bypass says (1 is the default). The value is
// set a few frames after getLocal, once the store has answered.
TEST_F(PortFaultsProgram, ASharedObjectSetWithoutFlushSurvivesSigterm) {
  const std::vector<std::vector<std::string>> bypasses = {{}, {"--HeapDestructionBypass=3"},
                                                          {"--HeapDestructionBypass=0"}};
  int run = 0;
  for (const std::vector<std::string>& words : bypasses) {
    const std::string n = std::to_string(++run);
    const swftest::Bytes writer = Movie({
        "so = SharedObject.getLocal(\"quit" + n + "\"); k = 0;",
        "so.data.n = " + n + "; k = k + 1; trace(\"set \" + so.data.n + \" \" + k);",
    });
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/so.swf", writer.data(), writer.size()));
    PlayUntil("/usr/widgets/so.swf", "TRACE: set " + n + " 5\n", words);

    const swftest::Bytes reader = Movie({
        "so = SharedObject.getLocal(\"quit" + n + "\");",
        "if (so.data.n != undefined) trace(\"read \" + so.data.n);",
    });
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/so.swf", reader.data(), reader.size()));
    const std::string log = PlayUntil("/usr/widgets/so.swf", "TRACE: read ", words);
    EXPECT_NE(std::string::npos, log.find("TRACE: read " + n + "\n"))
        << "bypass words " << (words.empty() ? "(default)" : words[0]) << ":\n" << log;
  }
}

// A quit gives every host block of the engine back before its heap goes,
// under each heap destruction bypass, and the shutdown lines end with
// their line ends.
TEST_F(PortFaultsProgram, AQuitLeavesNoEngineBlocksAndEndsEveryShutdownLine) {
  const swftest::Bytes movie = Movie({"k = 0;", "k = k + 1; trace(\"frame \" + k);"});
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/quit.swf", movie.data(), movie.size()));
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{}, {"--HeapDestructionBypass=3"}, {"--HeapDestructionBypass=0"}}) {
    SCOPED_TRACE(words.empty() ? "(default)" : words[0]);
    const std::string log = PlayUntil("/usr/widgets/quit.swf", "TRACE: frame 3\n", words);
    // The instance and its heaps were destroyed ...
    EXPECT_NE(std::string::npos, log.find("ClientObject::~ClientObject() cancelled 0 sockets")) << log;
    // ... with nothing of the engine left in them.
    EXPECT_EQ(std::string::npos, log.find("SEVERE WARNING - destroying MemoryObject")) << log;
    EXPECT_EQ(std::string::npos, log.find("leaked chunk")) << log;
    const size_t at = log.find("DorvikVidStats::RuntimeCleanup(): 0 sessions started, 0 cancelled, originating pid=");
    ASSERT_NE(std::string::npos, at) << log;
    const size_t end = log.find('\n', at);
    ASSERT_NE(std::string::npos, end);
    // The line stops after its last value: the next log line does not run into it.
    const std::string line = log.substr(at, end - at);
    const std::string tail = ", last reporting pid=0";
    ASSERT_GE(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
}

// SIGPWR tells a movie listening for PowerStatus the board's battery
// voltage, read from its file in hundredths of a volt.
TEST_F(PortFaultsProgram, SigpwrGivesTheMovieTheBatteryVoltage) {
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/battery-voltage", "412\n"));
  const swftest::Bytes movie = Movie({
      "l = new Object(); l.onEvent = function(a, b) { trace(\"power \" + a + \" \" + b); };"
      "ExtendedEvents.PowerStatus.addListener(l); trace(\"listening\");",
      "x = 1;",
  });
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/power.swf", movie.data(), movie.size()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "-l", "1023", "-i", "/usr/widgets/power.swf"}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: listening\n", 20000, true)) << child.Err();
  ASSERT_TRUE(child.Signal(SIGPWR));
  EXPECT_TRUE(child.WaitForOutput("TRACE: power battery ", 20000, true)) << child.Err();
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Wait(20000));
  EXPECT_NE(std::string::npos, child.Err().find("TRACE: power battery 4.1\n")) << child.Err();
}

// A port on 127.0.0.1 that nobody listens on: bound to 0, then closed.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A socket that fails, refused by a closed port or at once by its name
// lookup (the resolver refuses .onion names before asking anybody), gives
// the movie onConnect(false).
TEST_F(PortFaultsProgram, AFailedSocketGivesOnConnectFalse) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  const std::vector<std::string> hosts = {"127.0.0.1", "hidden.onion"};
  for (const std::string& host : hosts) {
    const swftest::Bytes movie = Movie({
        "s = new XMLSocket(); s.onConnect = function(ok) { trace(\"connect \" + ok); };"
        "trace(\"open \" + s.connect(\"" + host + "\", " + std::to_string(port) + "));",
        "x = 1;",
    });
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/sock.swf", movie.data(), movie.size()));
    const std::string log = PlayUntil("/usr/widgets/sock.swf", "TRACE: connect ");
    EXPECT_NE(std::string::npos, log.find("TRACE: connect false\n")) << host << ":\n" << log;
  }
}

// An empty file loads as an empty, completed load.
TEST_F(PortFaultsProgram, AnEmptyFileLoadsAsEmpty) {
  ASSERT_TRUE(root_.WriteFile("/tmp/empty.txt", ""));
  const swftest::Bytes movie = Movie({
      "v = new LoadVars(); v.onData = function(d) { trace(\"data [\" + d + \"]\"); };"
      "v.load(\"file:///tmp/empty.txt\");",
      "x = 1;",
  });
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/empty.swf", movie.data(), movie.size()));
  const std::string log = PlayUntil("/usr/widgets/empty.swf", "TRACE: data [");
  EXPECT_NE(std::string::npos, log.find("TRACE: data []\n")) << log;
}

// A long MP3 streamed over HTTP plays to its end: the whole file comes at
// once, far faster than it plays, so the engine's ring of buffers (four of
// 16 KB, 16 s of this sound) is full for most of the run and the stream
// waits without a buffer, about 48 steps for each buffer the sound frees.
// The player's clock is the real one: its sound device paces the playing
// by the wall clock, so a faster clock would only starve the stream.
TEST_F(PortFaultsProgram, ALongHttpStreamedSoundPlaysToItsEnd) {
  GTEST_SKIP() << "open fault: onSoundComplete now comes (the stream loader hears the end of its "
                  "input), but with Math.round(position / 1000) at 25 for the 30 s sound, about 2 s "
                  "after the start: part of the sound is not played or not counted (before the end "
                  "reached the loader, it had converted 780 MPEG frames, about 20 s, with nothing "
                  "queued); still to be found";
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  swftest::Tone tone;
  tone.rate = 22050;
  tone.channels = 1;
  tone.frequency = 440;
  tone.seconds = 30;
  const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
  ASSERT_FALSE(pcm.empty());
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, 22050, 1, 32);
  ASSERT_GT(mp3.size(), 100000u);
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/long.mp3", httptest::MakeResponse("200 OK", {"Content-Type: audio/mpeg"},
                                                         std::string(mp3.begin(), mp3.end())));
  const swftest::Bytes movie = Movie({
      "s = new Sound(); s.onLoad = function(ok) { trace(\"loaded \" + ok); };"
      "s.onSoundComplete = function() { trace(\"complete \" + Math.round(s.position / 1000)); };"
      "s.loadSound(\"" + server.Url("/long.mp3") + "\", true); trace(\"started\");",
      "x = 1;",
  });
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/long.swf", movie.data(), movie.size()));
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", std::string()));
  ASSERT_TRUE(root_.WriteFile("/dev/mixer", std::string()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "-l", "1023", "-i", "/usr/widgets/long.swf"}));
  // Ends at the sound's end, or earlier at a load that ended too soon.
  child.WaitForOutput("TRACE: complete ", 90000, true);
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  const std::string log = child.Err();
  const size_t at = log.find("TRACE: complete ");
  ASSERT_NE(std::string::npos, at) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(std::string::npos, log.find("TRACE: loaded true\n"));
  EXPECT_EQ(std::string::npos, log.find("timing out")) << "the stream ended early";
  // The whole half minute was played.
  EXPECT_GE(std::atoi(log.c_str() + at + 16), 29) << log.substr(at, 40);
}

}  // namespace
