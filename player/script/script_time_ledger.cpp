#include "player/script/script_time_ledger.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/script/security_context.h"

ScriptTimeSite* ScriptTimeLedger::Find(const char* text, const void* domain) {
  for (ScriptTimeSite* s = head_; s; s = s->next) {
    if (text ? (s->text && strcmp(s->text, text) == 0) : (!s->text && s->domain == domain)) return s;
  }
  return nullptr;
}

ScriptTimeSite* ScriptTimeLedger::SiteOf(SecurityContext* context) {
  // The strict domain's site: scheme and host, without user part or port.
  const SecurityDomain* domain = context ? context->GetDomain(2) : nullptr;
  const char* text = domain ? domain->site : nullptr;
  if (ScriptTimeSite* found = Find(text, domain)) return found;
  const size_t length = text ? strlen(text) + 1 : 0;
  void* block = heap_ ? heap_->TryAlloc(sizeof(ScriptTimeSite) + length) : nullptr;
  if (!block) return &shared_;
  auto* site = static_cast<ScriptTimeSite*>(block);
  site->next = head_;
  site->domain = text ? nullptr : domain;
  site->frame_ms = 0;
  site->unended_ms = 0;
  site->waiting = 0;
  site->over = false;
  site->text = nullptr;
  if (text) {
    site->text = reinterpret_cast<char*>(site + 1);
    memcpy(site->text, text, length);
  }
  head_ = site;
  return site;
}

void ScriptTimeLedger::StartFrame(const ScriptTimeSite* held, uint32_t share) {
  auto start = [held, share](ScriptTimeSite* s) {
    if (s->over || s->waiting > 0 || s == held) {
      s->unended_ms += s->frame_ms;
    } else {
      const uint32_t unused = share > s->frame_ms ? share - s->frame_ms : 0;
      s->unended_ms -= unused < s->unended_ms ? unused : s->unended_ms;
    }
    s->frame_ms = 0;
    s->over = false;
  };
  start(&shared_);
  ScriptTimeSite** link = &head_;
  while (ScriptTimeSite* s = *link) {
    start(s);
    if (s->waiting == 0 && s->unended_ms == 0 && s != held) {
      *link = s->next;
      heap_->Free(s);
      continue;
    }
    link = &s->next;
  }
}

void ScriptTimeLedger::Clear() {
  while (ScriptTimeSite* s = head_) {
    head_ = s->next;
    if (heap_) heap_->Free(s);
  }
  shared_ = ScriptTimeSite{nullptr, nullptr, 0, 0, 0, false, nullptr};
  waiting_sites_ = 0;
}
