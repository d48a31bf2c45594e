// The rule every entry point of the engine runs under: it tolerates a null
// or dead handle, does nothing while the player is being torn down, and
// never runs nested inside another entry point of the same player (the
// engine calls the host, and a host callback that came back in would find
// the player in the middle of a frame). A refused call returns its neutral
// result silently and changes nothing.
//
// The guard is a scope: its construction runs the checks an entry point
// asks for and, when they pass and it is asked to, enters (raises the
// player's nesting depth); its destruction leaves, and carries out a
// destroy that was requested meanwhile once the outermost entry leaves.
// The guard is not a lock: the system has one thread.
#ifndef PLAYER_HOST_ENTRY_GUARD_H_
#define PLAYER_HOST_ENTRY_GUARD_H_

#include <cstdint>

#include "player/host/host_records.h"

class PlatformPlayer;

// The checks after the handle and its player, which are always made.
enum EntryCheck : uint32_t {
  kCheckShuttingDown = 1 << 0,
  // Refused while another entry point of the player runs.
  kCheckDepth = 1 << 1,
  // Refused before the root movie started.
  kCheckStarted = 1 << 2,
  // Refused while the player is stopped or suspended.
  kCheckInput = 1 << 3,
  // Refused once the root movie started.
  kCheckNotStarted = 1 << 4,
  // Refused while the player is suspended.
  kCheckSuspended = 1 << 5,
  // Enter when the checks pass.
  kEnterGuard = 1 << 6,
};

// handle, player, shutting down, depth; then enter.
constexpr uint32_t kFullGuard = kCheckShuttingDown | kCheckDepth | kEnterGuard;
// The same without entering (read-only entry points).
constexpr uint32_t kReadGuard = kCheckShuttingDown | kCheckDepth;

class EntryGuard {
 public:
  EntryGuard(ZQ_Object* handle, uint32_t checks);
  ~EntryGuard();
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;

  // The checks passed.
  bool ok() const { return player_ != nullptr; }
  PlatformPlayer* player() const { return player_; }
  // Enters after further checks of the entry point's own; once.
  void Enter();

 private:
  PlatformPlayer* player_ = nullptr;
  bool entered_ = false;
};

// The guard's checks alone, for an entry point that enters no guard.
inline bool PassesEntryChecks(ZQ_Object* handle, uint32_t checks) {
  return EntryGuard(handle, checks).ok();
}

#endif  // PLAYER_HOST_ENTRY_GUARD_H_
