/*
 * Casts the untyped context back, so callers must pass an EngineErrorReporter pointer.
 */
#include "player/runtime/engine_error_report.h"

void ReportHeapExhausted(void* player) {
  if (player) static_cast<EngineErrorReporter*>(player)->ReportError(EI_OutOfMemoryError);
}
