// What a frame reports to the host: the frame status code (kept, because a
// frame that does nothing returns the previous one again), whether an error
// was reported during the frame, and the pending-work bits that go with the
// status. It also holds the error policy: which reported errors stop the
// player, and the out-of-memory deferral that the host turns on and off.
#ifndef PLAYER_CORE_FRAME_REPORT_H_
#define PLAYER_CORE_FRAME_REPORT_H_

#include <cstdint>

// Frame status codes of PlayAndUpdate. Bit 0: the frame buffer was updated;
// bit 1: an error was reported; bits 2-3: 1 system interrupt, 2 drawing
// interrupted, 3 script interrupted.
enum FrameStatus : uint16_t {
  EI_FrameBufferNotUpdated = 0,
  EI_FrameBufferUpdated = 1,
  EI_FrameBufferNotUpdatedWithError = 2,
  EI_FrameBufferUpdatedWithError = 3,
  EI_SystemError = 4,
  EI_SystemInterruptWithError = 6,
  EI_RenderingInterruptedByTimeout = 8,
  EI_RenderingInterruptedByTimeoutWithError = 10,
  EI_ActionScriptInterruptedByTimeout = 12,
  EI_ActionScriptInterruptedByTimeoutWithError = 14,
};

// Pending-work bits.
enum PendingWork : uint32_t {
  kWorkURLRequests = 1,
  kWorkLate = 4,
  kWorkEvents = 8,
};

class FrameReport {
 public:
  // ---- The status ----
  uint16_t last_status() const { return last_status_; }
  void set_last_status(uint16_t status) { last_status_ = status; }
  // A system interrupt ended the frame.
  uint16_t InterruptStatus() const {
    return error_this_frame_ ? EI_SystemInterruptWithError : EI_SystemError;
  }
  // A script or the collector ran out of time.
  uint16_t TimeoutStatus() const {
    return error_this_frame_ ? EI_ActionScriptInterruptedByTimeoutWithError
                             : EI_ActionScriptInterruptedByTimeout;
  }
  // A frame that ran to its end; an out-of-memory stop hides the drawing.
  uint16_t EndStatus(bool frame_buffer_updated) const;
  // The same, without the out-of-memory test.
  static uint16_t ErrorStatus(bool frame_buffer_updated) {
    return frame_buffer_updated ? EI_FrameBufferUpdatedWithError
                                : EI_FrameBufferNotUpdatedWithError;
  }

  // ---- Errors and their policy ----
  bool error_this_frame() const { return error_this_frame_ != 0; }
  void StartFrame() { error_this_frame_ = 0; }
  void MarkError() { error_this_frame_ = 1; }
  // Notes an error of this frame; true when it stops the player: codes 2,
  // 3 and 8, and out of memory unless it is deferred or a network request
  // is under way.
  bool ApplyErrorPolicy(int code);
  void set_defer_out_of_memory(int flag) { defer_out_of_memory_ = flag; }
  void set_network_request_active(int flag) { network_request_active_ = flag; }
  bool defer_out_of_memory() const { return defer_out_of_memory_ != 0; }
  bool network_request_active() const { return network_request_active_ != 0; }
  // An out-of-memory report came while deferral was on.
  bool out_of_memory_deferred() const { return deferred_out_of_memory_ != 0; }
  void MarkOutOfMemoryDeferred() { deferred_out_of_memory_ = 1; }
  void ClearOutOfMemoryDeferred() { deferred_out_of_memory_ = 0; }
  // Out of memory stopped the player.
  void MarkOutOfMemoryFatal() { out_of_memory_fatal_ = 1; }
  bool out_of_memory_fatal() const { return out_of_memory_fatal_ != 0; }

  // ---- Busy state the host reads (non-zero: busy) ----
  uint16_t busy_state() const { return busy_state_; }
  void set_busy_state(uint16_t state) { busy_state_ = state; }

  // ---- Pending work ----
  uint32_t pending_work() const { return pending_work_; }
  void MarkWork(uint32_t bits) { pending_work_ |= bits; }
  void ClearWork(uint32_t bits) { pending_work_ &= ~bits; }

 private:
  uint16_t last_status_ = EI_FrameBufferNotUpdated;
  int32_t error_this_frame_ = 0;
  int32_t out_of_memory_fatal_ = 0;
  int32_t defer_out_of_memory_ = 0;
  int32_t deferred_out_of_memory_ = 0;
  int32_t network_request_active_ = 0;
  uint32_t pending_work_ = 0;
  uint16_t busy_state_ = 0;
};

#endif  // PLAYER_CORE_FRAME_REPORT_H_
