// The player program keeps a MovieClipLoader's listener that only the
// loader holds: the movie loads a clip from a server on 127.0.0.1 while
// the collector runs at every point where it may (its stress mode), and the
// listener hears the load's start and its init with the target, and the
// program ends as asked.
#include <gtest/gtest.h>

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
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    // The program inherits it; the test process plays no movie.
    setenv(kCollectorStressVariable, "1", 1);
  }
  void TearDown() override {
    unsetenv(kCollectorStressVariable);
    ProgramTest::TearDown();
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

}  // namespace
