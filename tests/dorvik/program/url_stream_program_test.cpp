// The player program (the master) plays a builder movie that loads
// variables over http:// from the local server and over file:// from the
// device root, and traces both values: the whole road from the script's
// load through the port's stream manager and back to onLoad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

class UrlStreamProgram : public ProgramTest {
 protected:
  httptest::LocalHttpServer server_;
};

TEST_F(UrlStreamProgram, AMovieLoadsVariablesOverHttpAndFromAFile) {
  ASSERT_TRUE(server_.Start());
  server_.SetResponse("/v.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "v=from%20http"));
  ASSERT_TRUE(root_.WriteFile("/tmp/w.txt", "w=from%20file&n=2"));
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  const std::string script =
      "var h = new LoadVars();\n"
      "h.onLoad = function (ok) { trace(\"http \" + ok + \" \" + this.v); };\n"
      "h.load(\"" + server_.Url("/v.txt") + "\");\n"
      "var f = new LoadVars();\n"
      "f.onLoad = function (ok) { trace(\"file \" + ok + \" \" + this.w + \" \" + this.n); };\n"
      "f.load(\"file:///tmp/w.txt\");\n";
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/loads.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(PlayUntilAll(&child, {"-l", "1023", "-i", "/usr/widgets/loads.swf"},
                           {"TRACE: http ", "TRACE: file "}))
      << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_NE(err.find("TRACE: http true from http\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: file true from file 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("FileStreamRequest::Open(): Opening file '/tmp/w.txt'"), std::string::npos) << err;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v.txt");
}

}  // namespace
