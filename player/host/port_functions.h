// The functions and the interface the port provides for the engine, as the
// port sees them: allocation and the block header every heap shares (with
// the tests' allocation-failure hook, which the port's allocators obey), and
// PortInterface, which the port implements and installs before it creates
// a player: the services every layer asks for (PortServices: the log, the
// script trace, the millisecond clock, the option values, the Date class's
// device hooks) and the device natives of table 5. The runtime calls the
// services and so declares them; the port includes this header and no
// runtime header of its own. The port's logger asks the door every line
// passes (log_bound.h).
#ifndef PLAYER_HOST_PORT_FUNCTIONS_H_
#define PLAYER_HOST_PORT_FUNCTIONS_H_

#include "player/runtime/alloc_fault.h"
#include "player/runtime/allocator.h"
#include "player/runtime/log_bound.h"
#include "player/runtime/port_services.h"

class DeviceNativeCall;

class PortInterface : public PortServices {
 public:
  // One call of table 5 (ASnative(5,n)), with the debug line and the
  // selector's refusal or result (device_native_call.h).
  virtual void CallDeviceNative(const DeviceNativeCall& call) = 0;
  // Asked every few milliseconds while a player's script runs long: write
  // what the sound device takes now from the sound already handed over.
  // Called from inside a player's entry point: it may report completed
  // buffers and device-sound states (the entry points made for calls from
  // inside host calls), and enters no other entry point of any player.
  virtual void FeedSoundDevice() {}
  // How long the sound device still plays what it was handed (and what is
  // being handed now) of the instance's buffers it reported used up, in
  // milliseconds: a sound whose last buffer the device took is heard that
  // much later. What the device took of the instance's next buffer is no
  // part of it, so the figure falls below 0 once the device plays that
  // buffer. A device that plays at once holds nothing.
  virtual int32_t SoundDeviceDelayMs(ZQ_Object* /*handle*/) { return 0; }
  // The instance's sound is heard out in ms: it is stepped then, as well
  // as at its frames. A step clears the request.
  virtual void WakeForSound(ZQ_Object* /*handle*/, int32_t /*in_ms*/) {}

 protected:
  ~PortInterface() = default;
};

// Installs the port's interface for the whole process; null puts the
// engine's own answers back (port_services.h; a table-5 call is then
// refused with a log line).
void InstallPortInterface(PortInterface* port);
// The installed interface, or null.
PortInterface* InstalledPortInterface();

#endif  // PLAYER_HOST_PORT_FUNCTIONS_H_
