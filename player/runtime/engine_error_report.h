// The error codes that engine code reports to the host, and the interface
// through which the engine's memory layers reach the player that owns them.
// The player implements the interface; the pools know nothing else of it.
#ifndef PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_
#define PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_

// Error codes handed to the host's error notification.
enum EngineErrorCode : int {
  EI_OutOfMemoryError = 1,
  EI_StackLimitReachedError = 2,
  EI_CorruptSWFDataError = 3,
  EI_ActionScriptStuckError = 4,
  EI_InvalidKeyError = 5,
  EI_BadImageDataError = 6,
  EI_BadSoundDataError = 7,
  EI_RootMovieUnloadedError = 8,
  EI_ImageDecodeMemoryError = 9,
  // A root movie of a SWF version the player does not play.
  EI_CorruptSVGDataError = 10,
  // Memory ran short for outside data (a load's buffer, a parse): the
  // player plays on.
  EI_NetworkMemoryError = 11,
  // The display buffer a host offers cannot hold the display rectangle.
  EI_DisplayBufferError = 12,
  // A frame entry point names a frame the movie does not have.
  EI_NoSuchFrameError = 13,
  // A URL stream's record could not be made.
  EI_StreamAllocationError = 14,
  // ActionScript 3 content, which the player does not run.
  EI_ActionScript3Error = 15,
};

// Whatever receives engine error reports (the player applies its error
// policy and tells the host).
class EngineErrorReporter {
 public:
  virtual void ReportError(int code) = 0;

 protected:
  ~EngineErrorReporter() {}
};

// The engine pool's failure handler: reports EI_OutOfMemoryError to the
// EngineErrorReporter given as context (nothing for a null context).
void ReportHeapExhausted(void* player);

#endif  // PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_
