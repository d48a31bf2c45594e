// Strings, interval timers and movie clips as movies see them: the class
// library binds the String, timer and MovieClip tables, and movies played by
// the engine driver through the real player split and search texts, set
// timers that fire on later frames, and work with the clips of their
// timelines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

class CoreNatives : public ::testing::Test {
 protected:
  // Plays frames of a movie whose first frame runs the script (and stops
  // its timeline); the trace lines of all of them. Clips for the script may
  // be placed first.
  Strings Play(int version, const std::string& script, int frames = 1,
               void (*place)(swftest::Movie&) = nullptr) {
    swftest::Movie movie(version);
    if (place) place(movie);
    return enginetest::PlayScripts(&driver_, &movie, {script}, frames);
  }

  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(CoreNatives, StringsSplitAndSearch) {
  EXPECT_EQ(Play(6, R"(
    p = "a,b,c".split(",", 2);
    trace(p.length);
    trace(p[0] + p[1]);
    trace("a,b,,c".split(",").length);
    trace("abc".split("").length);
    trace("abc".split().length);
    trace("".split(",").length);
    trace("".split("").length);
    trace("hello".indexOf("l"));
    trace("hello".lastIndexOf("l"));
    trace("hello".indexOf("l", 3));
    trace("hello".slice(-3));
    trace("hello".substring(3, 1));
    trace("hello".substring(-1, 2));
    trace("hello".substr(-3, 2));
    trace("abc".charAt(-1) == "");
    trace("abc".charCodeAt(1));
    trace("Mixed".toUpperCase() + "Mixed".toLowerCase());
    trace(String.fromCharCode(72, 105));
    s = new String("abc");
    trace(s.length);
    trace(s.charAt(2));
    trace(typeof String());
  )"),
            (Strings{"2", "ab", "4", "3", "1", "1", "0", "2", "3", "3", "llo", "el", "he", "ll",
                     "true", "98", "MIXEDmixed", "Hi", "3", "c", "undefined"}));
}

// Indexes of the device, Sound and Date tables that nothing handles, or
// called on an object of another kind, leave the result undefined when a
// real player makes the call; a handled index beside each answers.
TEST_F(CoreNatives, UnbuiltTablesLeaveTheResultUndefined) {
  EXPECT_EQ(Play(8, R"(
    trace(typeof ASnative(5, 0)());
    trace(typeof ASnative(5, 9)());
    trace(typeof ASnative(5, 23)());
    trace(typeof ASnative(5, 421)());
    trace(typeof ASnative(5, 300)());
    s = new Sound();
    trace(typeof ASnative(500, 10).call(s));
    trace(typeof ASnative(500, 20).call(s));
    trace(typeof ASnative(500, 2).call(s));
    trace(typeof ASnative(500, 2).call({}));
    d = new Date(0);
    trace(typeof ASnative(103, 16).call({}));
    trace(typeof ASnative(103, 16).call(d));
  )"),
            (Strings{"undefined", "undefined", "undefined", "undefined", "number", "undefined",
                     "undefined", "number", "undefined", "undefined", "number"}));
}

TEST_F(CoreNatives, Swf5SplitsAtACommaByDefault) {
  EXPECT_EQ(Play(5, R"(
    p = "a,b".split();
    trace(p.length);
    trace(p[1]);
    trace("a--b".split("--").length);
    trace("ab".split("").length);
  )"),
            (Strings{"2", "b", "1", "1"}));
}

TEST_F(CoreNatives, TimersFireOnLaterFrames) {
  EXPECT_EQ(Play(7, R"(
    n = 0;
    id = setInterval(function () {
      n = n + 1;
      trace("tick " + n);
      if (n == 3) clearInterval(id);
    }, 0);
    trace(id);
    trace(setTimeout(function (a, b) { trace("once " + a + b); }, 0, "x", "y"));
    o = {};
    o.m = function (v) { trace("method " + v); clearInterval(mid); };
    mid = setInterval(o, "m", 0, "arg");
    trace(setInterval("no function", 100));
  )", 5),
            (Strings{"1", "2", "undefined", "tick 1", "once xy", "method arg", "tick 2",
                     "tick 3"}));
}

// The timeline places a sprite with two frames at depth 1 (script depth
// -16383) and another at depth 2.
void PlaceTwoClips(swftest::Movie& movie) {
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.ShowFrame().ShowFrame();
  movie.PlaceObject2(1, 1).SetName("a");
  movie.PlaceObject2(1, 2).SetName("b");
}

TEST_F(CoreNatives, TimelineClipsAnswerTheirMethods) {
  EXPECT_EQ(Play(7, R"(
    trace(a.getDepth());
    trace(_root.getNextHighestDepth());
    a.removeMovieClip();
    trace(typeof a);
    a.swapDepths(b);
    trace(a.getDepth());
    a.gotoAndStop(2);
    trace(a._currentframe);
    trace(a.getSWFVersion());
    r = a.getBounds();
    trace(r.xMin);
    trace(typeof _root.attachMovie("none", "x", 1));
  )", 1, &PlaceTwoClips),
            (Strings{"-16383", "0", "movieclip", "-16382", "2", "7", "-107374182.4",
                     "undefined"}));
}

}  // namespace
