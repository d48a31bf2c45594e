// The script movie writes what the movie writer would be told by hand: the
// script's actions, the fscommands and loads in the order asked, and the
// ending asked for.
#include "tests/support/script_movie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/script_text.h"

namespace {

// Builds the expected bytes with direct Movie calls. The ending is 0 for a stop and 2 for an added
// frame that repeats the last one; another number, such as the 1 used below, adds nothing. The
// rate is fixed at 30, so a movie compared with the result has to ask for Rate(30).
swftest::Bytes ByHand(const std::vector<std::string>& frames, int version,
                      const std::function<void(swftest::Actions&)>& after, int ending) {
  swftest::Movie movie(version);
  movie.SetFrameRate(30);
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool last = i + 1 == frames.size();
    if (!frames[i].empty() || last) {
      swftest::Actions& a = movie.DoAction();
      EXPECT_TRUE(swftest::WriteScript(&a, frames[i]));
      // Runs before the stop, since the loads belong between the script and its ending.
      if (last) after(a);
      if (last && ending == 0) a.Stop();
    }
    movie.ShowFrame();
  }
  if (ending == 2) {
    movie.DoAction().GotoFrame(static_cast<uint16_t>(frames.size() - 1)).Play();
    movie.ShowFrame();
  }
  return movie.Finish();
}

TEST(ScriptMovie, WritesTheScriptThenWhatComesAfterItThenItsEnding) {
  const std::string script = "trace(\"up\");";
  // The expected calls keep the order asked for and spell out the default target _level1.
  EXPECT_EQ(swftest::ScriptMovie(script, 6).Rate(30).FSCommand("quit", "").Load("http://a/b.swf").Finish(),
            ByHand({script}, 6,
                   [](swftest::Actions& a) {
                     a.GetURL("FSCommand:quit", "");
                     a.GetURL("http://a/b.swf", "_level1");
                   },
                   0));
  // The empty middle frame gets a ShowFrame but no action block.
  EXPECT_EQ(swftest::ScriptMovie::Frames({"x = 1;", "", "y = 2;"}, 8)
                .Rate(30)
                .Load("http://a/c.swf", "_level2")
                .End(swftest::ScriptMovie::Ending::kNone)
                .Finish(),
            ByHand({"x = 1;", "", "y = 2;"}, 8, [](swftest::Actions& a) { a.GetURL("http://a/c.swf", "_level2"); },
                   1));
  // Two scripts give three frames; the third holds GotoFrame(1) and Play.
  EXPECT_EQ(swftest::ScriptMovie::Looping({"k = 0;", "k = k + 1;"}).Rate(30).Finish(),
            ByHand({"k = 0;", "k = k + 1;"}, 8, [](swftest::Actions&) {}, 2));
  // An empty URL loads nothing.
  EXPECT_EQ(swftest::ScriptMovie(script).Rate(30).Load("").Finish(),
            ByHand({script}, 8, [](swftest::Actions&) {}, 0));
}

}  // namespace
