// Script load calls and device commands end to end through the engine
// driver: a SWF 8 movie sends an fscommand by getURL, posts LoadVars data
// with sendAndLoad, loads a clip into level 1 through a MovieClipLoader and
// asks the device through fscommand2. The calls answer as scripts see them,
// the frame's servicing takes every queued request, and the player reports
// no error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

std::vector<uint8_t> LoadingMovie() {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  a.GetURL("FSCommand:beep", "x");
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a,
                                   "var out = new LoadVars(); out.q = \"rain\";"
                                   "var back = new LoadVars();"
                                   "back.onLoad = function (ok) { trace(\"loaded \" + ok); };"
                                   "trace(out.sendAndLoad(\"http://a.example/ask\", back, \"POST\"));"
                                   "trace(back.loaded);"
                                   "var l = new MovieClipLoader();"
                                   "trace(l.loadClip(\"http://a.example/clip.swf\", 1));",
                                   &error))
      << error;
  a.Push("GetDevice").Push(1).FSCommand2().Trace();
  movie.ShowFrame();
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ScriptLoads, RequestsOfAMovieAreQueuedAndServiced) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(LoadingMovie()));
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), (Strings{"true", "false", "true", "-1"}))
      << "sendAndLoad and loadClip were queued; no device command is known yet";
  driver.Step();
  EXPECT_FALSE(driver.player()->load_queue().has_requests()) << "the servicing took them all";
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
