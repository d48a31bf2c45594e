// Strings of an older movie (8-bit text in the host's code page) in the code
// of a newer one, end to end: a SWF 5 movie loaded into level 1 stores a
// text with a high byte in the root, and the SWF 8 root joins it with +,
// add, concat and Array.join. Newer code reads texts as UTF-8, so the old
// text is converted from its code page (Latin-1 by default) first; read as
// UTF-8 as it was, the lone high byte took the next character with it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

TEST(LegacyStrings, NewerCodeJoinsAnOlderMoviesTextWithoutLosingACharacter) {
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  // "\xC3" is A with a tilde in Latin-1, and the lead of a two-byte
  // sequence in UTF-8; "caf\xE9" is cafe with an acute e.
  const std::map<std::string, Bytes> bodies = {
      {"http://a.example/old.swf",
       swftest::ScriptMovie::Frames({"_level0.s = \"\xC3\"; _level0.t = \"caf\xE9\"; _level0.done = 1;"}, 5).Finish()},
  };
  swftest::Movie root(8);
  root.DoAction().GetURL("http://a.example/old.swf", "_level1");
  root.ShowFrame();
  // Frames until the old movie ran its frame.
  for (int i = 0; i < 6; ++i) {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&root.DoAction(), R"(
      if (done == 1) {
        trace(s + "x");
        trace("<" + s + ">");
        trace(t + "!");
        trace(s.concat("y"));
        trace([s, "x", t].join());
        trace(["a", "b"].join(s));
        trace(s.length + " " + t.length);
        done = 2;
      }
    )", &error)) << error;
    root.ShowFrame();
  }
  root.DoAction().Stop();
  root.ShowFrame();
  ASSERT_TRUE(driver.Load(root.Finish()));
  for (int i = 0; i < 8; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
  }
  EXPECT_EQ(driver.TakeTraces(), (Strings{"\xC3\x83x", "<\xC3\x83>", "caf\xC3\xA9!",
                                          "\xC3\x83y", "\xC3\x83,x,caf\xC3\xA9",
                                          "a\xC3\x83" "b", "1 4"}));
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
