// Faults of the port seen by a movie, each through the player program run
// as a child on a private device root: what survives a quit, what reaches
// the movie from the board and the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

class PortFaultsProgram : public ProgramTest {
 protected:
  // Starts the program on a movie whose first frame focuses an input field
  // "f" (with the extra script) and traces "ready", with a keyboard FIFO; the
  // FIFO's descriptor, held open for the run, or -1.
  int StartWithFocusedField(ChildProgram* child, const std::string& script, const std::string& next) {
    if (!root_.MakeFifo("/dev/input/event2")) return -1;
    const int keys = open(root_.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const swftest::Bytes movie =
        swftest::ScriptMovie::Looping(
            {
                "createTextField(\"f\", 1, 0, 0, 320, 240); f.type = \"input\"; Selection.setFocus(f);" + script +
                    "trace(\"ready \" + Selection.getFocus());",
                next,
            })
            .Background({0, 0, 0})
            .Finish();
    if (keys < 0 || !root_.WriteFile("/usr/widgets/field.swf", movie.data(), movie.size()) ||
        !child->Start({dv::PlayerProgram(), "--KbdEventInterface=/dev/input/event2", "-l", "1023", "-i",
                       "/usr/widgets/field.swf"}) ||
        !child->WaitForOutput("TRACE: ready _level0.f\n", 20000, true)) {
      if (keys >= 0) close(keys);
      return -1;
    }
    return keys;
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
    const swftest::Bytes writer =
        swftest::ScriptMovie::Looping({
                                          "so = SharedObject.getLocal(\"quit" + n + "\"); k = 0;",
                                          "so.data.n = " + n + "; k = k + 1; trace(\"set \" + so.data.n + \" \" + k);",
                                      })
            .Background({0, 0, 0})
            .Finish();
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/so.swf", writer.data(), writer.size()));
    PlayUntil("/usr/widgets/so.swf", "TRACE: set " + n + " 5\n", words);

    const swftest::Bytes reader =
        swftest::ScriptMovie::Looping({
                                          "so = SharedObject.getLocal(\"quit" + n + "\");",
                                          "if (so.data.n != undefined) trace(\"read \" + so.data.n);",
                                      })
            .Background({0, 0, 0})
            .Finish();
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
  const swftest::Bytes movie =
      swftest::ScriptMovie::Looping({"k = 0;", "k = k + 1; trace(\"frame \" + k);"}).Background({0, 0, 0}).Finish();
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
  const swftest::Bytes movie =
      swftest::ScriptMovie::Looping(
          {
              "l = new Object(); l.onEvent = function(a, b) { trace(\"power \" + a + \" \" + b); };"
              "ExtendedEvents.PowerStatus.addListener(l); trace(\"listening\");",
              "x = 1;",
          })
          .Background({0, 0, 0})
          .Finish();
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

// Text typed on the keyboard into an empty input field reaches the movie:
// enter on the focused field asks the port for key input (with the field's
// empty text), the port captures the typed keys, and enter hands the text
// to the field.
TEST_F(PortFaultsProgram, TextTypedIntoAnEmptyInputFieldReachesTheMovie) {
  ChildProgram child;
  const int keys = StartWithFocusedField(&child, "last = \"\";",
                                         "if (f.text != last) { last = f.text; trace(\"text [\" + f.text + \"]\"); }");
  ASSERT_GE(keys, 0) << child.Err();
  // A key's press and release, then the sync record.
  auto stroke = [](uint16_t code) {
    return InputEventBytes(1, code, 1) + InputEventBytes(1, code, 0) + InputEventBytes(0, 0, 0);
  };
  const std::string enter = stroke(28);
  EXPECT_EQ(write(keys, enter.data(), enter.size()), static_cast<ssize_t>(enter.size()));
  EXPECT_TRUE(child.WaitForOutput("ClientObject::StartTextCapture(", 20000, true)) << child.Err();
  // 'o', 'k' and enter.
  const std::string typed = stroke(24) + stroke(37) + stroke(28);
  EXPECT_EQ(write(keys, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_TRUE(child.WaitForOutput("TRACE: text [", 20000, true));
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  close(keys);
  const std::string log = child.Err();
  EXPECT_NE(std::string::npos, log.find("TRACE: text [ok]\n")) << log;
}

// A capture gives the field back its own text when no key changed it, however
// long and whatever its characters (150 characters, and a euro sign, whose
// low byte is another character's); backspace and typing still edit its end.
// The test tells the movie through /tmp/ask to set one of its texts
// ("s<i>") or to show the field ("t<i>"); each capture's text begins
// differently, so that its start and end show in the log.
TEST_F(PortFaultsProgram, AnUnchangedCaptureGivesTheFieldItsOwnTextBack) {
  const std::string digits = [] { std::string t; for (int i = 0; i < 15; ++i) t += "0123456789"; return t; }();
  const std::string letters = [] { std::string t; for (int i = 0; i < 15; ++i) t += "abcdefghij"; return t; }();
  const std::string euro = "h\xc3\xa9\xe2\x82\xac!";  // "hé€!" in UTF-8
  ASSERT_TRUE(root_.WriteFile("/tmp/ask", "s0"));
  ChildProgram child;
  const int keys = StartWithFocusedField(
      &child, "texts = [\"" + digits + "\", \"" + euro + "\", \"x" + euro + "\", \"" + letters + "\"]; asked = \"\";",
      "var a = ASnative(5,50)(\"/tmp/ask\");"
      "if (a != asked) { asked = a;"
      "  if (a.substr(0, 1) == \"s\") f.text = texts[Number(a.substr(1, 1))];"
      "  trace(\"text \" + a + \" \" + f.text.length + \" [\" + f.text + \"]\"); }");
  ASSERT_GE(keys, 0) << child.Err();
  auto ask = [&](const std::string& what) {
    return root_.WriteFile("/tmp/ask.new", what) &&
           std::rename(root_.Path("/tmp/ask.new").c_str(), root_.Path("/tmp/ask").c_str()) == 0 &&
           child.WaitForOutput("TRACE: text " + what + " ", 20000, true);
  };
  auto stroke = [&](uint16_t code) {
    const std::string bytes = InputEventBytes(1, code, 1) + InputEventBytes(1, code, 0) + InputEventBytes(0, 0, 0);
    return write(keys, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  // Enter on the field, the keys once the capture has the text, then enter.
  auto capture = [&](const std::string& begins, const std::vector<uint16_t>& typed) {
    if (!stroke(28) || !child.WaitForOutput("ClientObject::StartTextCapture(" + begins, 20000, true)) return false;
    for (uint16_t k : typed)
      if (!stroke(k)) return false;
    return stroke(28) && child.WaitForOutput("ClientObject::EndTextCapture() - passing \"" + begins, 20000, true);
  };
  constexpr uint16_t kBackspace = 14, kO = 24, kK = 37;
  EXPECT_TRUE(child.WaitForOutput("TRACE: text s0 ", 20000, true)) << child.Err();
  EXPECT_TRUE(capture("0123", {}));
  EXPECT_TRUE(ask("t0"));
  EXPECT_TRUE(ask("s1"));
  EXPECT_TRUE(capture("h", {}));
  EXPECT_TRUE(ask("t1"));
  EXPECT_TRUE(ask("s2"));
  EXPECT_TRUE(capture("xh", {kBackspace, kO, kK}));
  EXPECT_TRUE(ask("t2"));
  EXPECT_TRUE(ask("s3"));
  EXPECT_TRUE(capture("abc", {kBackspace, kO}));  // no room to type past 127
  EXPECT_TRUE(ask("t3"));
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  close(keys);
  const std::string log = child.Err();
  for (const std::string& line : {"TRACE: text t0 150 [" + digits + "]\n",
                                  "TRACE: text t1 4 [" + euro + "]\n",
                                  "TRACE: text t2 6 [x" + euro.substr(0, euro.size() - 1) + "ok]\n",
                                  "TRACE: text t3 149 [" + letters.substr(0, 149) + "]\n"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log.substr(log.find("TRACE: text s0"));
}

// A touch on an input field asks the port for key input, as enter on it
// does: the field keeps the focus and the capture starts.
TEST_F(PortFaultsProgram, ATouchOnAnInputFieldAsksForKeyInput) {
  ASSERT_TRUE(root_.MakeDir("/psp"));
  ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", std::string("0,320,0,240,0\n")));
  const int touch = open(root_.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(touch, 0);
  ChildProgram child;
  const int keys = StartWithFocusedField(
      &child, "m = new Object(); m.onMouseUp = function() { trace(\"up \" + Selection.getFocus()); };"
              "Mouse.addListener(m);",
      "x = 1;");
  ASSERT_GE(keys, 0) << child.Err();
  // tsdev samples (pressure, x, y, pad): a press on the field and its release.
  const int16_t press[] = {500, 100, 100, 0};
  const int16_t release[] = {0, 100, 100, 0};
  EXPECT_EQ(write(touch, press, sizeof press), static_cast<ssize_t>(sizeof press));
  EXPECT_EQ(write(touch, release, sizeof release), static_cast<ssize_t>(sizeof release));
  EXPECT_TRUE(child.WaitForOutput("TRACE: up ", 20000, true)) << child.Err();
  EXPECT_TRUE(child.WaitForOutput("ClientObject::StartTextCapture(", 20000, true));
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  close(keys);
  close(touch);
  const std::string log = child.Err();
  EXPECT_NE(std::string::npos, log.find("TRACE: up _level0.f\n")) << log;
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
    const swftest::Bytes movie =
        swftest::ScriptMovie::Looping(
            {
                "s = new XMLSocket(); s.onConnect = function(ok) { trace(\"connect \" + ok); };"
                "trace(\"open \" + s.connect(\"" +
                    host + "\", " + std::to_string(port) + "));",
                "x = 1;",
            })
            .Background({0, 0, 0})
            .Finish();
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/sock.swf", movie.data(), movie.size()));
    const std::string log = PlayUntil("/usr/widgets/sock.swf", "TRACE: connect ");
    EXPECT_NE(std::string::npos, log.find("TRACE: connect false\n")) << host << ":\n" << log;
  }
}

// An empty file loads as an empty, completed load.
TEST_F(PortFaultsProgram, AnEmptyFileLoadsAsEmpty) {
  ASSERT_TRUE(root_.WriteFile("/tmp/empty.txt", ""));
  const swftest::Bytes movie =
      swftest::ScriptMovie::Looping({
                                        "v = new LoadVars(); v.onData = function(d) { trace(\"data [\" + d + \"]\"); };"
                                        "v.load(\"file:///tmp/empty.txt\");",
                                        "x = 1;",
                                    })
          .Background({0, 0, 0})
          .Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/empty.swf", movie.data(), movie.size()));
  const std::string log = PlayUntil("/usr/widgets/empty.swf", "TRACE: data [");
  EXPECT_NE(std::string::npos, log.find("TRACE: data []\n")) << log;
}

// A long MP3 streamed over HTTP plays to its end: the whole file comes at
// once, in writes that fill the engine's ring buffers (four of 16 KB, 16 s
// of this sound) whole, and every byte of it is converted and played. The
// sound device is a plain file that takes each write at once, so the half
// minute plays in a few seconds of wall time.
TEST_F(PortFaultsProgram, ALongHttpStreamedSoundPlaysToItsEnd) {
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
  const swftest::Bytes movie =
      swftest::ScriptMovie::Looping(
          {
              "s = new Sound(); s.onLoad = function(ok) { trace(\"loaded \" + ok); };"
              "s.onSoundComplete = function() { trace(\"complete \" + Math.round(s.position / 1000)); };"
              "s.loadSound(\"" +
                  server.Url("/long.mp3") + "\", true); trace(\"started\");",
              "x = 1;",
          })
          .Background({0, 0, 0})
          .Finish();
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
  // The whole half minute was played, and reached the device (44.1 kHz,
  // two channels of 16 bits).
  EXPECT_GE(std::atoi(log.c_str() + at + 16), 29) << log.substr(at, 40);
  EXPECT_GE(root_.ReadFile("/dev/dsp").size(), 29u * 44100 * 4);
}

// Ten minutes of MP3 streamed over HTTP, served in paced pieces, play to
// their end: every byte is taken and converted, the position only grows up
// to the whole duration, onSoundComplete comes, and the device received at
// least the ten minutes. The sound is mono MPEG-2.5 at 11025 Hz and 8 kbit/s
// (600 KB), the device as slow, so that the stand-in file takes 13 MB; the
// player plays it as fast as the file takes it.
TEST_F(PortFaultsProgram, ATenMinuteSoundServedSlowlyOverHttpPlaysToItsEnd) {
  constexpr int kRate = 11025;
  swftest::Tone tone;
  tone.rate = kRate;
  tone.channels = 1;
  tone.frequency = 440;
  tone.seconds = 600;
  const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
  ASSERT_FALSE(pcm.empty());
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, kRate, 1, 8);
  int samples_per_frame = 0;
  const int frames = swftest::CountMp3Frames(mp3, &samples_per_frame);
  ASSERT_EQ(576, samples_per_frame);
  const double duration_ms = 1000.0 * frames * samples_per_frame / kRate;
  ASSERT_GE(duration_ms, 600000.0);
  // 150 pieces of 4 KB, 20 ms apart: the stream goes on across as many reads.
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  httptest::Response response = httptest::MakeResponse(
      "200 OK", {"Content-Type: audio/mpeg", "Content-Length: " + std::to_string(mp3.size())}, "", false);
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < mp3.size(); at += kPiece) {
    const size_t end = std::min(mp3.size(), at + kPiece);
    response.Add(std::string(mp3.begin() + at, mp3.begin() + end), 20);
  }
  ASSERT_GE(response.pieces.size(), 140u);
  server.SetResponse("/ten.mp3", response);
  const swftest::Bytes movie =
      swftest::ScriptMovie::Looping(
          {
              "s = new Sound(); s.onLoad = function(ok) { trace(\"loaded \" + ok); }; last = -1;"
              "s.onSoundComplete = function() { trace(\"complete \" + s.position + \" \" + s.duration + \" \" +"
              " s.getBytesLoaded() + \" \" + s.getBytesTotal() + \" end\"); };"
              "s.loadSound(\"" +
                  server.Url("/ten.mp3") + "\", true); trace(\"started\");",
              "if (s.position != last) { last = s.position; trace(\"at \" + s.position); }",
          })
          .Background({0, 0, 0})
          .Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/ten.swf", movie.data(), movie.size()));
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", std::string()));
  ASSERT_TRUE(root_.WriteFile("/dev/mixer", std::string()));
  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "-p", std::to_string(kRate), "-e", "1", "-l", "1023", "-i",
                           "/usr/widgets/ten.swf"}));
  // Ends at the sound's end; a stalled stream never gets there.
  const bool completed = child.WaitForOutput(" end\n", 120000, true);
  child.Signal(SIGTERM);
  EXPECT_TRUE(child.Wait(20000));
  const std::string log = child.Err();
  ASSERT_TRUE(completed) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(std::string::npos, log.find("TRACE: loaded true\n"));
  EXPECT_EQ(std::string::npos, log.find("timing out")) << "the stream ended early";
  // Every position the movie saw, in order: it only grows, and stays within
  // the sound.
  std::vector<long> positions;
  for (size_t at = log.find("TRACE: at "); at != std::string::npos; at = log.find("TRACE: at ", at + 1))
    positions.push_back(std::atol(log.c_str() + at + 10));
  ASSERT_GE(positions.size(), 5u) << log;
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_GT(positions[i], positions[i - 1]) << "position " << i;
    EXPECT_LE(positions[i], std::lround(duration_ms) + 1) << "position " << i;
  }
  // At the end: the position is the whole duration, every byte was taken,
  // and all of them were converted into the duration of all the frames.
  long position = 0, duration = 0, loaded = 0, total = 0;
  const size_t at = log.find("TRACE: complete ");
  ASSERT_EQ(4, sscanf(log.c_str() + at, "TRACE: complete %ld %ld %ld %ld", &position, &duration, &loaded, &total))
      << log.substr(at, 80);
  EXPECT_EQ(static_cast<long>(mp3.size()), loaded);
  EXPECT_EQ(static_cast<long>(mp3.size()), total);
  EXPECT_NEAR(duration_ms, duration, 1.0);
  EXPECT_EQ(duration, position);
  // The device got the ten minutes (16-bit mono at the sound's rate).
  EXPECT_GE(root_.ReadFile("/dev/dsp").size(), static_cast<size_t>(600.0 * kRate * 2));
}

}  // namespace
