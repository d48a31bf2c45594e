// The player the core's benchmarks run on: its level 0 is a SWF 7 movie
// that has shown its first frame.
#ifndef TESTS_CORE_BENCH_PLAYER_H_
#define TESTS_CORE_BENCH_PLAYER_H_

#include <cstdint>
#include <vector>

#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

class BenchPlayer {
 public:
  // Level 0 plays the movie given (its first frame shown), else an empty
  // SWF 7 movie.
  explicit BenchPlayer(const swftest::Movie* movie = nullptr) {
    swftest::Movie empty(7);
    empty.ShowFrame();
    bytes_ = (movie ? *movie : empty).Finish();
    player_.movies().level_zero()->LoadFromMemory(
        bytes_.data(), static_cast<int32_t>(bytes_.size()), Movie::kLoadCopy);
    player_.movies().MarkMovieSet();
    player_.PlayAndUpdate(0, 0);
  }
  CorePlayer& player() { return player_; }
  Allocator* cells() { return player_.ScriptAllocator(); }

 private:

  EngineEnv engine_;
  TestPlatformPlayer player_{engine_.context()};
  std::vector<uint8_t> bytes_;
};

#endif  // TESTS_CORE_BENCH_PLAYER_H_
