// The error codes that engine code reports to the host, and the interface
// through which the engine's memory layers reach the player that owns them.
// The player implements the interface; the pools know nothing else of it.
#ifndef PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_
#define PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_

#include <cstdint>

class Movie;
class ScriptMachine;
struct ZQ_Object;
int32_t EI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length);

// An error engine code reports, as the host hears it (a number). The error
// paths take this type, which no number becomes: each code is one of the
// names below, and the corrupt-data code is none of them. Only its doors
// make it, each deciding first whose data it is (the movie's, its script
// machine's for action data, and the host's own font data, refused before
// any movie plays), so no reader spells a way to end the player over a
// child's data: the number, an alias or a cast does not compile.
class EngineError {
 public:
  constexpr operator int() const { return code_; }
  // The named codes (never the corrupt-data one).
  template <int kCode>
  static constexpr EngineError Named() {
    static_assert(kCode != kCorruptDataNumber, "corrupt data is reported through its door");
    return EngineError(kCode);
  }

 private:
  friend class Movie;          // Movie::ReportCorruptData
  friend class ScriptMachine;  // ScriptMachine::ReportCorruptCode
  friend int32_t EI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length);
  // The tests of the error policy (tests/support); no engine source names it.
  friend struct EngineErrorTestAccess;
  static constexpr int kCorruptDataNumber = 3;
  static constexpr EngineError CorruptData() { return EngineError(kCorruptDataNumber); }
  constexpr explicit EngineError(int code) : code_(code) {}
  int code_;
};

// Error codes handed to the host's error notification.
inline constexpr EngineError EI_OutOfMemoryError = EngineError::Named<1>();
inline constexpr EngineError EI_StackLimitReachedError = EngineError::Named<2>();
// What the host hears for corrupt data: a number, which no error path takes.
inline constexpr int EI_CorruptSWFDataError = 3;
inline constexpr EngineError EI_ActionScriptStuckError = EngineError::Named<4>();
inline constexpr EngineError EI_InvalidKeyError = EngineError::Named<5>();
inline constexpr EngineError EI_BadImageDataError = EngineError::Named<6>();
inline constexpr EngineError EI_BadSoundDataError = EngineError::Named<7>();
inline constexpr EngineError EI_RootMovieUnloadedError = EngineError::Named<8>();
inline constexpr EngineError EI_ImageDecodeMemoryError = EngineError::Named<9>();
// A root movie of a SWF version the player does not play.
inline constexpr EngineError EI_CorruptSVGDataError = EngineError::Named<10>();
// Memory ran short for outside data (a load's buffer, a parse): the
// player plays on.
inline constexpr EngineError EI_NetworkMemoryError = EngineError::Named<11>();
// The display buffer a host offers cannot hold the display rectangle.
inline constexpr EngineError EI_DisplayBufferError = EngineError::Named<12>();
// A frame entry point names a frame the movie does not have.
inline constexpr EngineError EI_NoSuchFrameError = EngineError::Named<13>();
// A URL stream's record could not be made.
inline constexpr EngineError EI_StreamAllocationError = EngineError::Named<14>();
// ActionScript 3 content, which the player does not run.
inline constexpr EngineError EI_ActionScript3Error = EngineError::Named<15>();

// Whatever receives engine error reports (the player applies its error
// policy and tells the host).
class EngineErrorReporter {
 public:
  virtual void ReportError(EngineError code) = 0;

 protected:
  ~EngineErrorReporter() {}
};

// The engine pool's failure handler: reports EI_OutOfMemoryError to the
// EngineErrorReporter given as context (nothing for a null context).
void ReportHeapExhausted(void* player);

#endif  // PLAYER_RUNTIME_ENGINE_ERROR_REPORT_H_
