#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/trace_lines.h"

namespace scripttime {

using enginetest::DriverOptions;
using enginetest::EngineDriver;

constexpr char kMasterUrl[] = "http://a.example/master.swf";
constexpr char kChildUrl[] = "http://b.example/child.swf";
constexpr char kGrandUrl[] = "http://b.example/grand.swf";

TEST(ScriptTimeRepro, Grandchild) {
  DriverOptions options;
  options.movie_url = kMasterUrl;
  options.log_mask = 1;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Looping(
                              {"System.security.allowDomain(\"b.example\");\nn = 0;\nloadMovieNum(\"" +
                                   std::string(kChildUrl) + "\", 1);\n",
                               "n = n + 1;\ntrace(\"master frame \" + n);\n"})
                              .Finish()));
  const auto child = swftest::ScriptMovie::Frames({"trace(\"child start\");\ncreateEmptyMovieClip(\"h\", 1);\nh.loadMovie(\"" +
                                                   std::string(kGrandUrl) + "\");\n"})
                         .Finish();
  const auto grand = swftest::ScriptMovie::Looping({"trace(\"grand start\");\n",
                                                    "a = [3, 1, 2];\nf = function (x, y) { a.sort(f); return 0; };\na.sort(f);\n"})
                         .Finish();
  std::string log;
  for (int i = 0; i < 20; ++i) {
    driver.ServeStreams({{kChildUrl, child}, {kGrandUrl, grand}});
    driver.Step();
    log += driver.TakeLog();
  }
  std::printf("%s\n", log.c_str());
}

}  // namespace scripttime
