/*
 * Decides whether a reported error stops the player, and turns the flags it leaves behind into the
 * frame's closing status.
 */
#include "player/core/frame_report.h"

#include "player/runtime/engine_error_report.h"

uint16_t FrameReport::EndStatus(bool frame_buffer_updated) const {
  if (error_this_frame_) {
    return frame_buffer_updated && !out_of_memory_fatal_ ? EI_FrameBufferUpdatedWithError
                                                         : EI_FrameBufferNotUpdatedWithError;
  }
  return frame_buffer_updated ? EI_FrameBufferUpdated : EI_FrameBufferNotUpdated;
}

bool FrameReport::ApplyErrorPolicy(int code) {
  error_this_frame_ = 1;
  if (code == EI_OutOfMemoryError) {
    // Deferral is tested before the network request, so with both on the error is still
    // remembered; the request alone leaves only this frame's error mark.
    if (defer_out_of_memory_) {
      deferred_out_of_memory_ = 1;
      return false;
    }
    if (network_request_active_) return false;
    out_of_memory_fatal_ = 1;
    return true;
  }
  return code == EI_StackLimitReachedError || code == EI_CorruptSWFDataError ||
         code == EI_RootMovieUnloadedError;
}
