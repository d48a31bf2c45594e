// The player program keeps a MovieClipLoader's listener that only the
// loader holds: the movie loads a clip from a server on 127.0.0.1 while
// the collector runs at every point where it may (its stress mode), and the
// listener hears the load's start and its init with the target, and the
// program ends as asked. So do a Sound only its playing channel holds
// (onSoundComplete) and a FileManager only its download holds (onDownload).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/runtime/port_services.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// Error lines and script traces only.
constexpr const char kHeldLogLevel[] = "33";

class HeldListenerProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The program inherits it; the test process plays no movie.
    setenv(kCollectorStressVariable, "1", 1);
  }
  void TearDown() override {
    unsetenv(kCollectorStressVariable);
    ProgramTest::TearDown();
  }
  // Writes a movie of one frame that runs the script and stops.
  bool WriteMovie(const char* path, const std::string& script, swftest::Movie* movie) {
    std::string error;
    swftest::Actions& a = movie->DoAction();
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
    a.Stop();
    movie->ShowFrame();
    const swftest::Bytes bytes = movie->Finish();
    return root_.WriteFile(path, bytes.data(), bytes.size());
  }
  httptest::LocalHttpServer server_;
};

TEST_F(HeldListenerProgram, ALoadersOnlyListenerHearsTheLoad) {
  ASSERT_TRUE(server_.Start());
  swftest::Movie child(8);
  std::string error;
  swftest::Actions& c = child.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&c, "mark = \"child\";", &error)) << error;
  c.Stop();
  child.ShowFrame();
  const swftest::Bytes child_bytes = child.Finish();
  server_.SetResponse("/child.swf",
                      httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                             std::string(child_bytes.begin(), child_bytes.end())));

  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  swftest::Actions& a = movie.DoAction();
  const std::string script =
      "createEmptyMovieClip(\"h\", 1);\n"
      "mcl = new MovieClipLoader();\n"
      "mcl.addListener({onLoadStart: function (t) { trace(\"start \" + t); },\n"
      "  onLoadInit: function (t) { trace(\"init \" + t + \" \" + t.mark); }});\n"
      "trace(\"asked \" + mcl.loadClip(\"" + server_.Url("/child.swf") + "\", _root.h));\n";
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/held.swf", bytes.data(), bytes.size()));

  ChildProgram program;
  EXPECT_TRUE(PlayUntil(&program, {"-l", kHeldLogLevel, "-i", "/usr/widgets/held.swf"},
                        "TRACE: init "))
      << program.Err();
  EXPECT_EQ(program.status(), 0) << program.Err();
  const std::string log = program.Err();
  EXPECT_NE(log.find("TRACE: asked true\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE: start _level0.h\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE: init _level0.h child\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIGSEGV"), std::string::npos) << log;
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A Sound made in a function that has returned, with a completion handler
// and a value of its own: only the channel that plays it keeps it. The
// sound device is a plain file that takes the samples at once.
TEST_F(HeldListenerProgram, ASoundOnlyItsChannelHoldsHearsItsCompletion) {
  // A fifth of a second of a square wave, 16-bit mono little-endian PCM at
  // 11025 Hz.
  constexpr uint32_t kSamples = 2205;
  swftest::Bytes pcm;
  for (uint32_t i = 0; i < kSamples; ++i) {
    const int16_t v = (i / 25) % 2 ? 8000 : -8000;
    pcm.push_back(static_cast<uint8_t>(v & 0xff));
    pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
  }
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  movie.DefineSound(1, 3, 1, true, false, kSamples, pcm);
  movie.ExportAssets({{1, "snd"}});
  ASSERT_TRUE(WriteMovie("/usr/widgets/sound.swf",
                         "(function () { var s = new Sound(); s.attachSound(\"snd\");\n"
                         "  s.onSoundComplete = function () { trace(\"complete \" + this.v); };\n"
                         "  s.v = 7; s.start(); })();\n"
                         "trace(\"started\");\n",
                         &movie));
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", std::string()));
  ASSERT_TRUE(root_.WriteFile("/dev/mixer", std::string()));

  ChildProgram program;
  EXPECT_TRUE(PlayUntil(&program, {"-l", kHeldLogLevel, "-i", "/usr/widgets/sound.swf"},
                        "TRACE: complete "))
      << program.Err();
  EXPECT_EQ(program.status(), 0) << program.Err();
  const std::string log = program.Err();
  EXPECT_NE(log.find("TRACE: started\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE: complete 7\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIGSEGV"), std::string::npos) << log;
  EXPECT_GT(root_.ReadFile("/dev/dsp").size(), 0u);
}

// A FileManager made in a function that has returned, with a download
// handler and a value of its own: only its download under way keeps it.
TEST_F(HeldListenerProgram, AFileManagerOnlyItsDownloadHoldsHearsTheDownload) {
  ASSERT_TRUE(server_.Start());
  server_.SetResponse("/item", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                      "downloaded"));
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  ASSERT_TRUE(WriteMovie("/usr/master.swf",
                         "(function () { var f = new FileManager(); f.v = 5;\n"
                         "  f.onDownload = function (ok) {\n"
                         "    trace(\"download \" + ok + \" \" + this.v + \" \" + this.loaded); };\n"
                         "  trace(\"asked \" + f.download(\"" + server_.Url("/item") + "\", \"widgets\")); })();\n",
                         &movie));

  ChildProgram program;
  EXPECT_TRUE(PlayUntil(&program, {"-l", kHeldLogLevel, "-i", "/usr/master.swf"}, "TRACE: download "))
      << program.Err();
  EXPECT_EQ(program.status(), 0) << program.Err();
  const std::string log = program.Err();
  EXPECT_NE(log.find("TRACE: download true 5 true\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIGSEGV"), std::string::npos) << log;
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/item"), "downloaded");
}

}  // namespace
