// The port's side of the engine's port interface: the log and the script
// trace (DorvikDebug), the millisecond clock (SI_GetRawTime), the option
// values, the termination request, the Date class's device hooks and the
// device natives. Start-up and ClientObject::Initialize install it before
// the engine runs; a test that plays the engine under the port's log or
// clock installs it too.
#ifndef DORVIK_PORT_SERVICES_H_
#define DORVIK_PORT_SERVICES_H_

#include "player/host/port_functions.h"

class DorvikPortInterface final : public PortInterface {
 public:
  // The one instance, installed for the process (idempotent).
  static void Install();

  uint32_t GetRawTime() override;
  void VLog(uint32_t level, const char* format, va_list args) override;
  void VPrint(const char* format, va_list args) override;
  void ScriptTrace(const char* text) override;
  bool LogEnabled(uint32_t level) override;
  bool TerminationOverdue() override;
  int32_t AutoCollectLowMemoryK() override;
  int32_t AutoCollectLowMemoryDivisor() override;
  int32_t MaxFramesPerStep() override;
  int32_t MaxLoadsPerDomain() override;
  int32_t LoadSizeLimit(ZQ_Object* handle) override;
  int32_t PolicyFileSizeLimit() override;
  int32_t QueueLimit(PortQueue which) override;
  int32_t HeapReserve(ZQ_Object* handle) override;
  bool CollectorStress() override;
  // port_date_services.cpp
  int CheckMasterPrivilege(ZQ_Object* handle, const char* message, int number) override;
  char* ReadFileData(const char* path, size_t* length) override;
  void FreeFileData(char* data) override;
  bool SetTimeZone(const char* zone) override;
  void SetSystemClock(int year, int month, int day, int hour, int minute, int second) override;
  // device/device_natives.cpp
  void CallDeviceNative(const DeviceNativeCall& call) override;
  // device/sound_object.cpp
  void FeedSoundDevice() override;
  int32_t SoundDeviceDelayMs(ZQ_Object* handle) override;
  // instance/client_object_loop.cpp
  void WakeForSound(ZQ_Object* handle, int32_t in_ms) override;
};

#endif  // DORVIK_PORT_SERVICES_H_
