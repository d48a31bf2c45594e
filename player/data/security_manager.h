// The player's keeper of security contexts and domains. Of it, so far, the
// sandbox warning: a refused cross-sandbox request is reported to the host
// once per player; the manager remembers the last violation for the
// player's own diagnostics. Contexts by URL and the domain lists come with
// the sandbox work.
#ifndef PLAYER_DATA_SECURITY_MANAGER_H_
#define PLAYER_DATA_SECURITY_MANAGER_H_

#include <cstdint>

class SecurityManager {
 public:
  // Warning states: not asked yet, asking, asked; "ignore" makes the
  // warning answer true (the violation is let through).
  static constexpr uint8_t kWarningNotAsked = 0;
  static constexpr uint8_t kWarningAsking = 1;
  static constexpr uint8_t kWarningAsked = 2;
  static constexpr uint8_t kWarningIgnore = 3;

  SecurityManager() {}
  SecurityManager(const SecurityManager&) = delete;
  SecurityManager& operator=(const SecurityManager&) = delete;

  // A request of the requester's URL to the target was refused by the
  // sandbox rules. The first one of the player asks the host (the asking
  // itself belongs to the host interface); every one is counted and kept
  // as the last. True when the state lets violations through.
  bool WarnSandboxViolation(const char* requester_url, int requester_version,
                            const char* target_url, int target_version);

  uint8_t warning_state() const { return warning_state_; }
  void set_warning_state(uint8_t state) { warning_state_ = state; }
  int32_t violations() const { return violations_; }
  // The texts of the last violation, cut to kKeptText - 1 bytes.
  static constexpr int kKeptText = 128;
  const char* last_requester() const { return last_requester_; }
  const char* last_target() const { return last_target_; }

 private:
  uint8_t warning_state_ = kWarningNotAsked;
  int32_t violations_ = 0;
  char last_requester_[kKeptText] = {};
  char last_target_[kKeptText] = {};
};

#endif  // PLAYER_DATA_SECURITY_MANAGER_H_
