// The player's keeper of security contexts and domains: it hands out the
// context of a movie by URL, version and sandbox (one per URL and
// strictness, each holding its strict domain and, for old movies, the
// relaxed one), keeps the privileged context of the settings-manager URL,
// and reports a refused cross-sandbox request to the host once per player.
#ifndef PLAYER_DATA_SECURITY_MANAGER_H_
#define PLAYER_DATA_SECURITY_MANAGER_H_

#include <cstdint>

#include "player/script/security_context.h"

class AsObject;
class DataPlayer;
class SecurityContext;
class URL;
struct SecurityDomain;

class SecurityManager final : public SecurityContextOwner {
 public:
  // Warning states: not asked yet, asking, asked; "ignore" makes the
  // warning answer true (the violation is let through).
  static constexpr uint8_t kWarningNotAsked = 0;
  static constexpr uint8_t kWarningAsking = 1;
  static constexpr uint8_t kWarningAsked = 2;
  static constexpr uint8_t kWarningIgnore = 3;

  // Lookup modes: look up only; make a context with strict and relaxed
  // domains (SWF 6 and older); make a strict-only one (SWF 7 and later).
  static constexpr int kLookUpOnly = 0;
  static constexpr int kMakeRelaxed = 1;
  static constexpr int kMakeStrict = 2;

  SecurityManager() {}
  ~SecurityManager();
  SecurityManager(const SecurityManager&) = delete;
  SecurityManager& operator=(const SecurityManager&) = delete;

  // The player whose URL rules match domains (set by its constructor).
  void Init(DataPlayer* player) { player_ = player; }

  // The context of a URL with one reference for the caller, or null (look
  // up only, hint 0, or no memory). Hint: 1 localWithFile, 2
  // localWithNetwork, 3 localTrusted, read only for local files.
  SecurityContext* GetContextForUrl(const URL& url, int hint, int mode);
  // The context of the settings-manager URL, made once and kept (no
  // reference for the caller); null without memory.
  SecurityContext* GetPrivilegedContext();
  // A new context sharing the given one's domains (for the class library
  // run); lookups never return it. One reference for the caller.
  SecurityContext* MakeSharedContext(SecurityContext* context);
  // The strict remote domain of a host ("name" or "scheme://name"), made
  // when missing; null for a text that is not an http or ftp URL.
  SecurityDomain* DomainForHost(const char* host);

  // The _global objects of the domains that have one, in list order: the
  // first `capacity` go to `out`; the answer is how many there are.
  int CollectGlobalObjects(AsObject** out, int capacity) const;

  // Whether the URL text falls in the domain (host or reduced domain as the
  // domain is strict or relaxed; local files, the settings URL).
  bool DomainMatchesText(const SecurityDomain* domain, const char* text) const override;
  DataPlayer* player() const { return player_; }

  // The settings-manager URL prefix: movies under it are privileged. None
  // by default; an empty one matches nothing.
  bool SetSettingsURL(const char* prefix);
  const char* settings_url() const { return settings_url_; }

  // Player teardown: parked requests go unanswered; then every context and
  // domain forgets the manager, so that later releases never reach it.
  void DropAllPendingRequests();
  void DetachAll();

  // A request of the requester's URL to the target was refused by the
  // sandbox rules. The first one of the player asks the host (the asking
  // itself belongs to the host interface); every one is counted and kept
  // as the last. True when the state lets violations through.
  bool WarnSandboxViolation(const char* requester_url, int requester_version,
                            const char* target_url, int target_version) override;

  uint8_t warning_state() const { return warning_state_; }
  void set_warning_state(uint8_t state) { warning_state_ = state; }
  int32_t violations() const { return violations_; }
  // The texts of the last violation, cut to kKeptText - 1 bytes.
  static constexpr int kKeptText = 128;
  const char* last_requester() const { return last_requester_; }
  const char* last_target() const { return last_target_; }

  // The lists, oldest first.
  SecurityContext* first_context() const { return contexts_head_; }
  SecurityDomain* first_domain() const { return domains_head_; }

  // List upkeep for contexts and domains.
  void Append(SecurityContext* context) override;
  void Unlink(SecurityContext* context) override;
  void Unlink(SecurityDomain* domain) override;

 private:
  SecurityDomain* MakeDomain(const char* text, int32_t kind, int sandbox, bool strict);
  SecurityDomain* FindOrMakeDomain(const URL& url, int sandbox, bool strict);
  bool DomainMatches(const SecurityDomain* domain, const URL& url) const;
  // As DomainMatches: 1, 0, or -1 when memory ran out before it could be told.
  int DomainMatch(const SecurityDomain* domain, const URL& url) const;
  bool IsSettingsURL(const char* text) const;

  DataPlayer* player_ = nullptr;
  char* settings_url_ = nullptr;
  SecurityContext* privileged_ = nullptr;  // one reference
  SecurityContext* contexts_head_ = nullptr;
  SecurityContext* contexts_tail_ = nullptr;
  SecurityDomain* domains_head_ = nullptr;
  SecurityDomain* domains_tail_ = nullptr;
  uint8_t warning_state_ = kWarningNotAsked;
  int32_t violations_ = 0;
  char last_requester_[kKeptText] = {};
  char last_target_[kKeptText] = {};
};

#endif  // PLAYER_DATA_SECURITY_MANAGER_H_
