// Native table 5: the device functions movies reach through ASnative(5,n).
// The engine's table-5 dispatcher hands every call here; this file holds
// the dispatcher, its gates, conversions and result forms, and the board,
// sensor and touch selectors. Each other family of selectors has one entry
// below; its file holds the cases.
#ifndef DORVIK_DEVICE_DEVICE_NATIVES_H_
#define DORVIK_DEVICE_DEVICE_NATIVES_H_

#include <cstdint>

#include "player/host/device_native_call.h"

class PlatformPlayer;

namespace device_natives {

// Selectors 10 to 420 are looked up here; the rest is unhandled.
constexpr int32_t kFirstSelector = 10;
constexpr int32_t kLastSelector = 420;

// What one call works with: the engine's call record, the calling platform
// player, and the conversions and result forms every family uses.
struct Call {
  const DeviceNativeCall* native;
  PlatformPlayer* player;
  int32_t selector;

  int argc() const;
  // The integer part of the argument's number (times scale), its low 32
  // bits, its low 16 bits and byte.
  int64_t IntegerPart(int i, int64_t scale = 1) const;
  int32_t Integer(int i) const;
  uint16_t Value16(int i) const;
  uint8_t Byte(int i) const;
  // A new text of the argument (script allocator), or null; free with
  // FreeText.
  char* Text(int i) const;
  void FreeText(char* text) const;

  void ResultSigned(int32_t value) const;
  void ResultUnsigned(uint32_t value) const;
  void ResultBoolean(bool value) const;
  void ResultString(const char* text) const;

  // The master gate and the privilege gate with a bit; a refusal logs
  // the refusal line.
  bool Master() const;
  bool Privileged(uint32_t bit) const;
  // The gate of the device changes open to every instance: the calling
  // code must be trusted in its own instance (a movie of another domain
  // loaded into it is not); a refusal logs the refusal line.
  bool Trusted() const;
};

// The debug bits of table 5 (option ASNativeTSOpts, low four bits).
uint32_t DebugBits();

// The dispatcher.
void Dispatch(const DeviceNativeCall& native);

// ---- The families; each returns false for a selector it does not handle
// ----
bool BoardCall(const Call& call);        // board values, sensors, touch screen
bool MediaPlayerCall(const Call& call);  // the media daemon's player
bool InstanceCall(const Call& call);     // master and slave instances, displays
bool FileCall(const Call& call);         // files, directories, environment, processes
bool InputDriverCall(const Call& call);  // input rings, HTTP cache, frame-buffer driver
bool SystemCall(const Call& call);       // power, restart, time, settings

}  // namespace device_natives

#endif  // DORVIK_DEVICE_DEVICE_NATIVES_H_
