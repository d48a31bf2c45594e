// The steps of the player's close, reset and shutdown, in their fixed order
// (ORDER TEARDOWN: the bodies in player_reset.cpp run them in this order).
// A player reports each step as it takes it, so that the order can be
// watched.
#ifndef PLAYER_CORE_PLAYER_TEARDOWN_H_
#define PLAYER_CORE_PLAYER_TEARDOWN_H_

#include <cstdint>

enum class TeardownStep : uint8_t {
  // CloseAll
  kCloseTimers,
  kFlushSharedObjects,
  kDestroyLocalConnection,
  kHaltFrameTimer,
  kCloseView,
  kClearXmlRegistry,
  kReleaseLevels,
  kResetFocus,
  // Reset
  kStopSounds,
  kResetSoftKeys,
  kDeliverFinishedSounds,
  kFreeDeviceSounds,
  kCloseAll,
  kFreeCaches,
  kDeleteKeyEvents,
  kCompletePendingCall,
  kReleaseSavedRegisters,
  kPopFrames,
  kDiscardEvents,
  kFreeHostHandles,
  kDropOperandStack,
  kDiscardURLRequests,
  kResetSecurity,
  kClearTables,
  kDestroyExtendedEvents,
  kClearFields,
  // Shutdown
  kReset,
  kReleaseCallerOrigin,
  kReleaseFonts,
  kClearSecurityContexts,
  kDestroyTimers,
  kStopStreams,
  kReleasePlatformResources,
  kDestroyObjects,
  kReleaseNames,
  kFreeMimeTypes,
};

#endif  // PLAYER_CORE_PLAYER_TEARDOWN_H_
