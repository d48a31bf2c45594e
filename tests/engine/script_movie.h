// Movies whose frames run script texts, played from a fresh engine driver:
// what the end-to-end tests of the natives share.
#ifndef TESTS_ENGINE_SCRIPT_MOVIE_H_
#define TESTS_ENGINE_SCRIPT_MOVIE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace enginetest {

// Adds a frame to the movie for each script (the last one stops the
// timeline) and an empty frame after them, loads it into a new driver made
// with the options, plays `steps` steps and expects no error reported to
// the host. The trace lines.
inline std::vector<std::string> PlayScripts(std::unique_ptr<EngineDriver>* driver,
                                            swftest::Movie* movie,
                                            const std::vector<std::string>& scripts, int steps,
                                            const DriverOptions& options = DriverOptions()) {
  for (size_t i = 0; i < scripts.size(); ++i) {
    swftest::Actions& a = movie->DoAction();
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, scripts[i], &error)) << error;
    if (i + 1 == scripts.size()) a.Stop();
    movie->ShowFrame();
  }
  movie->ShowFrame();
  driver->reset();
  driver->reset(new EngineDriver(options));
  EXPECT_TRUE((*driver)->Load(movie->Finish()));
  (*driver)->Run(steps);
  EXPECT_TRUE((*driver)->host().errors.empty());
  return (*driver)->TakeTraces();
}

}  // namespace enginetest

#endif  // TESTS_ENGINE_SCRIPT_MOVIE_H_
