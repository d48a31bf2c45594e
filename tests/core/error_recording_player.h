// A movie player (movietest::ClockPlayer) that keeps every error code it
// reports, in order, before applying the error policy.
#ifndef TESTS_CORE_ERROR_RECORDING_PLAYER_H_
#define TESTS_CORE_ERROR_RECORDING_PLAYER_H_

#include <vector>

#include "tests/core/movie_player_fixture.h"

class ErrorRecordingPlayer : public movietest::ClockPlayer {
 public:
  explicit ErrorRecordingPlayer(EngineContext* context) : ClockPlayer(context) {}
  void ReportError(EngineError code) override {
    errors.push_back(code);
    ClockPlayer::ReportError(code);
  }
  std::vector<int> errors;
};

#endif  // TESTS_CORE_ERROR_RECORDING_PLAYER_H_
