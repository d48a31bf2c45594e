// The error codes the error policy's tests hand it that the engine makes
// only at its doors: corrupt data, and any number as the host might hear.
#ifndef TESTS_SUPPORT_ENGINE_ERROR_ACCESS_H_
#define TESTS_SUPPORT_ENGINE_ERROR_ACCESS_H_

#include "player/runtime/engine_error_report.h"

struct EngineErrorTestAccess {
  static constexpr EngineError CorruptData() { return EngineError::CorruptData(); }
  static constexpr EngineError Of(int code) { return EngineError(code); }
};

#endif  // TESTS_SUPPORT_ENGINE_ERROR_ACCESS_H_
