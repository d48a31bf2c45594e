// Clips found by name among many siblings (through the display list's name
// index): the case rules of the movie's version, the first of two clips of
// one name in depth order, renamed, removed and moved clips, and paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kClips = 150;

// kClips clips "c0".. attached to the root at depths 1.., then the checks,
// then the traces of the values of the slash paths (read by GetVariable).
std::vector<std::string> Play(int version, const std::string& checks,
                              const std::vector<std::string>& paths = {}) {
  swftest::Movie movie(version);
  movie.DefineSprite(1).ShowFrame();
  movie.ExportAssets({{1, "item"}});
  std::string attach;
  for (int i = 0; i < kClips; ++i) {
    attach += "_root.attachMovie(\"item\", \"c" + std::to_string(i) + "\", " + std::to_string(i + 1) + ");\n";
  }
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, attach + checks, &error)) << error;
  for (const std::string& path : paths) a.Push(path).GetVariable().Trace();
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  enginetest::EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

TEST(ClipNames, ChildrenByNameKeepTheVersionsCaseRules) {
  const std::string checks = R"(
    trace(_root.c0._name);
    trace(_root.c149._name);
    trace(typeof _root.C77);
    trace(_root["c42"]._name);
    trace(typeof _root.c150);
    trace(typeof _root.attachMovie);
  )";
  EXPECT_EQ(Play(6, checks), (std::vector<std::string>{"c0", "c149", "movieclip", "c42", "undefined",
                                                       "function"}));
  EXPECT_EQ(Play(7, checks), (std::vector<std::string>{"c0", "c149", "undefined", "c42", "undefined",
                                                       "function"}));
}

TEST(ClipNames, TheFirstOfTwoNamesakesInDepthOrderAnswers) {
  const std::string checks = R"(
    high = _root.attachMovie("item", "twin", 500);
    high.tag = "high";
    trace(_root.twin.tag);
    low = _root.attachMovie("item", "Twin", 300);
    low.tag = "low";
    trace(_root.twin.tag);
    trace(_root.Twin.tag);
    low.removeMovieClip();
    trace(_root.twin.tag);
    trace(_root.Twin.tag);
  )";
  EXPECT_EQ(Play(6, checks), (std::vector<std::string>{"high", "low", "low", "high", "high"}));
  EXPECT_EQ(Play(7, checks), (std::vector<std::string>{"high", "high", "low", "high", "undefined"}));
}

TEST(ClipNames, RenamedRemovedAndMovedClipsAreFoundWhereTheyAreNow) {
  const std::string checks = R"(
    _root.c5._name = "renamed";
    trace(typeof _root.c5);
    trace(_root.renamed._name);
    _root.c6.removeMovieClip();
    trace(typeof _root.c6);
    _root.c7.swapDepths(1000);
    trace(_root.c7._name);
    inner = _root.c8.attachMovie("item", "deep", 1);
    trace(_root.c8.deep._name);
    trace(typeof _root.deep);
  )";
  EXPECT_EQ(Play(7, checks, {"/c8/deep:_name", "/renamed:_name", "/C9:_name", "/c6:_name"}),
            (std::vector<std::string>{"undefined", "renamed", "undefined", "c7", "deep", "undefined",
                                      "deep", "renamed", "undefined", "undefined"}));
  EXPECT_EQ(Play(6, "", {"/C9:_name", "/c149/..:_name"}), (std::vector<std::string>{"c9", ""}));
}

}  // namespace
