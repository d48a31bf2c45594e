// Plays a movie's first frame through a new engine driver, for tests whose
// whole script runs in that frame.
#ifndef TESTS_ENGINE_FIRST_FRAME_H_
#define TESTS_ENGINE_FIRST_FRAME_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace enginetest {

// The frame's script stops; the trace lines of the first step, which must
// report no error.
inline std::vector<std::string> PlayFirstFrame(swftest::Movie* movie, swftest::Actions* script) {
  script->Stop();
  movie->ShowFrame();
  EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie->Finish()));
  driver.Run(1);
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

}  // namespace enginetest

#endif  // TESTS_ENGINE_FIRST_FRAME_H_
