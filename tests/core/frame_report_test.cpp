// The error policy and the statuses a frame reports: which errors stop the
// player, how out of memory is deferred or forgiven during a network
// request, and the status codes with and without an error in the frame.
#include "player/core/frame_report.h"

#include <gtest/gtest.h>

#include "player/runtime/engine_error_report.h"

namespace {

TEST(FrameReport, TheErrorPolicyStopsOnlyOnItsCodes) {
  struct Case {
    const char* name;
    int code;
    bool defer;
    bool network;
    bool stops;
    uint16_t end_after_drawing;
  } cases[] = {
      {"out of memory", EI_OutOfMemoryError, false, false, true,
       EI_FrameBufferNotUpdatedWithError},
      {"out of memory, deferred", EI_OutOfMemoryError, true, false, false,
       EI_FrameBufferUpdatedWithError},
      {"out of memory in a network request", EI_OutOfMemoryError, false, true, false,
       EI_FrameBufferUpdatedWithError},
      {"stack limit", EI_StackLimitReachedError, false, false, true,
       EI_FrameBufferUpdatedWithError},
      {"corrupt movie", EI_CorruptSWFDataError, false, false, true,
       EI_FrameBufferUpdatedWithError},
      {"level 0 unloaded", EI_RootMovieUnloadedError, false, false, true,
       EI_FrameBufferUpdatedWithError},
      {"script stuck", EI_ActionScriptStuckError, false, false, false,
       EI_FrameBufferUpdatedWithError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReport report;
    report.set_defer_out_of_memory(c.defer ? 1 : 0);
    report.set_network_request_active(c.network ? 1 : 0);
    EXPECT_EQ(c.stops, report.ApplyErrorPolicy(c.code));
    EXPECT_TRUE(report.error_this_frame());
    EXPECT_EQ(c.defer, report.out_of_memory_deferred());
    EXPECT_EQ(c.end_after_drawing, report.EndStatus(true));
    EXPECT_EQ(EI_FrameBufferNotUpdatedWithError, report.EndStatus(false));
  }
}

TEST(FrameReport, StatusesFollowTheErrorOfTheFrame) {
  FrameReport report;
  EXPECT_EQ(EI_FrameBufferUpdated, report.EndStatus(true));
  EXPECT_EQ(EI_FrameBufferNotUpdated, report.EndStatus(false));
  EXPECT_EQ(EI_SystemError, report.InterruptStatus());
  EXPECT_EQ(EI_ActionScriptInterruptedByTimeout, report.TimeoutStatus());
  report.MarkError();
  EXPECT_EQ(EI_SystemInterruptWithError, report.InterruptStatus());
  EXPECT_EQ(EI_ActionScriptInterruptedByTimeoutWithError, report.TimeoutStatus());
  // The repaint path's status does not look at an out-of-memory stop.
  EXPECT_EQ(EI_FrameBufferUpdatedWithError, FrameReport::ErrorStatus(true));
  report.StartFrame();
  EXPECT_FALSE(report.error_this_frame());
  EXPECT_EQ(EI_FrameBufferUpdated, report.EndStatus(true));
}

}  // namespace
