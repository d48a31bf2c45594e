// The player program starts on a movie served over HTTP and HTTPS by the
// local server: the first frame of a builder movie shows in the
// frame-buffer file, also over the plain transport across a redirect; a peer the certificate list does not certify fails as
// a missing movie; a movie larger than the cache pool still plays, its
// capture ended at the headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace {

using rgb565::kRed;

class HttpMovieProgram : public ProgramTest {
 protected:
  // A white stage with a red square from (10, 10) to (110, 110); padding
  // bytes of an unknown tag make the file as large as wanted.
  static std::string SquareMovie(size_t padding = 0) {
    swftest::Movie movie(6);
    movie.Background({255, 255, 255});
    movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 2000, {255, 0, 0}));
    movie.PlaceObject2(1, 1).SetMatrix(swftest::Matrix::Translate(200, 200));
    if (padding) movie.Tag(1000, swftest::Bytes(padding, 0x5a));
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    return std::string(bytes.begin(), bytes.end());
  }

  static httptest::Response MovieResponse(const std::string& movie) {
    return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash",
                                              "Cache-Control: max-age=60"},
                                  movie);
  }

  // Plays the URL and checks the square on the screen.
  void ExpectSquareShown(const std::vector<std::string>& words, std::string* err) {
    ChildProgram child;
    std::vector<std::string> all = {"-l", "1023"};
    all.insert(all.end(), words.begin(), words.end());
    // Drawn: the white stage outside the square.
    ASSERT_TRUE(PlayUntilScreen(&child, all, [](const std::vector<uint16_t>& shown) {
      return shown[200 * 320 + 200] == 0xFFFF;
    })) << child.Err();
    *err = child.Err();
    EXPECT_EQ(child.status(), 0) << *err;
    std::vector<uint16_t> shown;
    ASSERT_TRUE(ReadScreen("http.png", &shown));
    int wrong = 0;
    for (int y = 20; y < 100; ++y)
      for (int x = 20; x < 100; ++x) wrong += shown[static_cast<size_t>(y) * 320 + x] != kRed;
    EXPECT_EQ(wrong, 0) << *err;
    EXPECT_EQ(shown[200 * 320 + 200], 0xFFFF) << "outside the square";
  }

  httptest::LocalHttpServer server_;
};

TEST_F(HttpMovieProgram, AMovieOverHttpShowsItsFirstFrame) {
  ASSERT_TRUE(server_.Start());
  server_.SetResponse("/m.swf", MovieResponse(SquareMovie()));
  std::string err;
  ExpectSquareShown({"-i", server_.Url("/m.swf")}, &err);
  EXPECT_NE(err.find("ClientObject::LoadSwfToMemFromURL(" + server_.Url("/m.swf") + ") - widget opened"),
            std::string::npos)
      << err;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].text.find("Pragma: Dorvik\r\n"), std::string::npos);
  EXPECT_NE(requests[0].text.find("Connection: close\r\n"), std::string::npos);
}

TEST_F(HttpMovieProgram, AMovieOverPlainSocketsFollowsARedirectAndShowsItsFirstFrame) {
  ASSERT_TRUE(server_.Start());
  server_.SetResponse("/r.swf", httptest::MakeResponse("302 Found", {"Location: /m.swf"}, "moved"));
  server_.SetResponse("/m.swf", MovieResponse(SquareMovie()));
  std::string err;
  // Option bit 0 clear: HTTP/1.0 over the player's own sockets.
  ExpectSquareShown({"-H", "8", "-i", server_.Url("/r.swf")}, &err);
  EXPECT_NE(err.find("HTTPSocketObject::ProcessStatus() id="), std::string::npos) << err.substr(0, 20000);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text.find("GET /r.swf HTTP/1.0\r\n"), 0u) << requests[0].text;
  EXPECT_EQ(requests[1].text.find("GET /m.swf HTTP/1.0\r\n"), 0u) << requests[1].text;
  EXPECT_NE(requests[1].text.find("Pragma: no-cache\r\nAccept: */*\r\n\r\n"), std::string::npos);
}

TEST_F(HttpMovieProgram, AMovieOverHttpsShowsItsFirstFrameOnlyWithTheListedCa) {
  std::string message;
  httptest::TestPki pki;
  const std::string dir = root_.root() + "/pki";
  ASSERT_TRUE(MakeDirs(dir));
  ASSERT_TRUE(httptest::MakeTestPki(dir, &pki, &message)) << message;
  ASSERT_TRUE(server_.StartTls(pki.cert, pki.key));
  server_.SetResponse("/m.swf", MovieResponse(SquareMovie()));
  std::string err;
  ExpectSquareShown({"-E", pki.ca, "-i", server_.Url("/m.swf")}, &err);

  // Another CA: the fetch fails as for a missing movie.
  EXPECT_EQ(RunPlayer({"-E", pki.other_ca, "-i", server_.Url("/m.swf")}), 255);
  EXPECT_NE(err_.find("ClientObject::LoadSwfToMemFromURL(" + server_.Url("/m.swf") + ") - fetch failed"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("ClientObject::OpenSWFFile(): cannot open swf file " + server_.Url("/m.swf")),
            std::string::npos)
      << err_;
  EXPECT_EQ(server_.Requests().size(), 1u) << "the uncertified peer got no request";
}

TEST_F(HttpMovieProgram, AMovieLargerThanTheCachePoolPlaysWithItsCaptureEnded) {
  ASSERT_TRUE(server_.Start());
  const std::string movie = SquareMovie(70000);
  ASSERT_GT(movie.size(), 65536u);
  server_.SetResponse("/big.swf", MovieResponse(movie));
  std::string err;
  ExpectSquareShown({"-u", "64", "-i", server_.Url("/big.swf")}, &err);
  EXPECT_NE(err.find("because Content-Length: " + std::to_string(movie.size()) +
                     " exceeds cache pool size of 65536"),
            std::string::npos)
      << err;
}

}  // namespace
