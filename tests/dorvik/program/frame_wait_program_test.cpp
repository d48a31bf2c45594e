// The player program plays an old preloader loop, streamed slowly over HTTP
// from a server on 127.0.0.1 (250 bytes every 100 ms, each frame more than
// two such pieces): frame 1 waits with ifFrameLoaded(12) (WaitForFrame of
// the 0-based frame 11, or WaitForFrame2 of the number 12) before it goes
// to frame 3, frame 2 goes back to frame 1. The guarded actions run only
// once frame 12 has arrived: the frames loaded they see are 12 or more.
// From a file the whole movie is there at once and they run on the first
// pass, as ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace framewait {

using Strings = std::vector<std::string>;

constexpr int kFrames = 20;
constexpr uint16_t kPaddingTag = 200;
constexpr size_t kPadding = 600;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error;
}

// The preloader: with `by_number` its wait is WaitForFrame2 of the number
// 12, else WaitForFrame of the 0-based frame 11. The guarded actions note
// the frames loaded as they pass and go to frame 3, which traces them with
// the passes frame 1 made.
std::string PreloaderMovie(bool by_number) {
  swftest::Movie movie(6);
  movie.SetFrameRate(60);
  swftest::Bytes padding(kPadding);
  for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int frame = 0; frame < kFrames; ++frame) {
    movie.Tag(kPaddingTag, padding, true);
    if (frame == 0) {
      swftest::Actions& a = movie.DoAction();
      Script(&a, "if (!started) { started = true; passes = 0; }\npasses = passes + 1;\n");
      if (by_number) {
        a.Push(12).BeginWaitForFrame2();
      } else {
        a.BeginWaitForFrame(11);
      }
      Script(&a, "passed_at = _framesloaded;\n");
      a.GotoFrame(2).Play().EndWait();
    } else if (frame == 1) {
      movie.DoAction().GotoFrame(0).Play();
    } else if (frame == 2) {
      swftest::Actions& a = movie.DoAction();
      Script(&a, "trace(\"passed at \" + passed_at + \" after \" + passes);\n");
      a.Stop();
    }
    movie.ShowFrame();
  }
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// The movie in pieces of 250 bytes, 100 ms apart.
httptest::Response Slowly(const std::string& body) {
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
  for (size_t at = 0; at < body.size(); at += 250) r.Add(body.substr(at, 250), 100);
  return r;
}

// The numbers of the one "passed at <loaded> after <passes>" trace.
bool PassedAt(const std::string& err, int* loaded, int* passes) {
  const Strings traces = ProgramTraces(err);
  return traces.size() == 1 && sscanf(traces[0].c_str(), "passed at %d after %d", loaded, passes) == 2;
}

class FrameWaitProgram : public ProgramTest {};

TEST_F(FrameWaitProgram, IfFrameLoadedRunsItsActionsOnlyOnceTheFrameItNamesHasArrived) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/frame.swf", Slowly(PreloaderMovie(false)));
  server.SetResponse("/number.swf", Slowly(PreloaderMovie(true)));
  const struct Case {
    const char* name;
    const char* path;
  } cases[] = {{"WaitForFrame", "/frame.swf"}, {"WaitForFrame2", "/number.swf"}};
  // Both stream side by side, and each from a file.
  // The player reads a start movie whole before it plays it: a movie from a
  // file loads the streamed one into level 1.
  std::vector<std::unique_ptr<RootedPlayer>> streamed, whole;
  for (const Case& c : cases) {
    streamed.emplace_back(new RootedPlayer(root_, std::string("http-") + c.name));
    RootedPlayer& http = *streamed.back();
    swftest::Movie master(6);
    Script(&master.DoAction(), "loadMovieNum(\"" + server.Url(c.path) + "\", 1);\n");
    master.ShowFrame();
    const swftest::Bytes master_bytes = master.Finish();
    ASSERT_TRUE(MakeDirs(http.Path("/usr/widgets")));
    ASSERT_TRUE(WriteWholeFile(http.Path("/usr/widgets/master.swf"),
                               std::string(master_bytes.begin(), master_bytes.end())));
    ASSERT_TRUE(http.Start("/usr/widgets/master.swf"));
    whole.emplace_back(new RootedPlayer(root_, std::string("file-") + c.name));
    RootedPlayer& file = *whole.back();
    ASSERT_TRUE(MakeDirs(file.Path("/usr/widgets")));
    ASSERT_TRUE(
        WriteWholeFile(file.Path("/usr/widgets/preloader.swf"), PreloaderMovie(std::string(c.path) == "/number.swf")));
    ASSERT_TRUE(file.Start("/usr/widgets/preloader.swf"));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    int loaded = 0, passes = 0;
    {
      const std::string err = streamed[i]->EndAfter("TRACE: passed at ");
      ASSERT_TRUE(PassedAt(err, &loaded, &passes)) << err;
      // Frame 12 had arrived; the loop went round while it had not.
      EXPECT_GE(loaded, 12) << err;
      EXPECT_GT(passes, 1) << err;
    }
    {
      const std::string err = whole[i]->EndAfter("TRACE: passed at ");
      ASSERT_TRUE(PassedAt(err, &loaded, &passes)) << err;
      EXPECT_EQ(loaded, kFrames) << err;
      EXPECT_EQ(passes, 1) << err;
    }
  }
}

}  // namespace framewait
