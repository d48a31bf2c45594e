#include "player/data/security_manager.h"

#include <cstring>

namespace {

void Keep(char* out, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= static_cast<size_t>(SecurityManager::kKeptText)) n = SecurityManager::kKeptText - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

bool SecurityManager::WarnSandboxViolation(const char* requester_url, int /*requester_version*/,
                                           const char* target_url, int /*target_version*/) {
  ++violations_;
  Keep(last_requester_, requester_url);
  Keep(last_target_, target_url);
  if (warning_state_ == kWarningNotAsked) {
    // This port shows no warning dialog: the host's slot stays empty, so
    // asking ends at once.
    warning_state_ = kWarningAsking;
    warning_state_ = kWarningAsked;
  }
  return warning_state_ == kWarningIgnore;
}
