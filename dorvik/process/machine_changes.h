// What would change the machine itself (its clock, its power, other
// processes) is never done while a private device root is in force: the
// change is written as one line to /tmp/machine_changes.log under the root
// instead, so that a desktop run or a test sees what the device would do.
#ifndef DORVIK_MACHINE_CHANGES_H_
#define DORVIK_MACHINE_CHANGES_H_

#include <cstdint>
#include <ctime>

// The log's device path.
constexpr const char* kMachineChangesLog = "/tmp/machine_changes.log";

// With DORVIK_ROOT set: appends the formatted line to the log and returns
// true (the caller must not make the change). Without it: false, nothing
// written, and the caller makes the change itself.
bool RecordMachineChange(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The machine's wall clock under a device root. The clock is never set
// there: the stand-in keeps how far the machine's clock stands from the
// host's in this file (one decimal number of seconds, negative when
// behind), and the port's wall-clock reads add it. A test writes the file
// to move the clock under a running player, as the network would.
constexpr const char* kMachineClockOffsetFile = "/tmp/machine_clock_offset";

// Seconds the machine's clock stands ahead of the host's: 0 without a root
// or without a readable offset.
int64_t MachineClockOffset();
// With DORVIK_ROOT set: keeps the clock as set to `seconds` since the epoch
// (the offset from the host's clock now) and returns true. Without it:
// false, nothing written.
bool SetMachineClock(int64_t seconds);
// The machine's wall clock now (the host's, moved by the offset).
struct timespec MachineWallClock();

// Starts one of the device's helper commands (argv as for backtick_argv,
// argv[0] the tool's name) as a child the main loop reaps; its output is
// not read and nobody waits for it. Under a device root the
// tool runs only from the root's own folders (DeviceToolPath); where the
// root has none the command is logged and recorded as above instead.
void RunDeviceTool(const char* const* argv);

#endif  // DORVIK_MACHINE_CHANGES_H_
