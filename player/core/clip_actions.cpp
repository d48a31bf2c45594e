#include "player/core/clip_actions.h"

#include "player/data/security_context.h"

ClipActions::ClipActions() {}

ClipActions::~ClipActions() {
  SecurityContext::Release(context_);
  context_ = nullptr;
}

bool ClipActions::Fire(uint32_t /*type*/, int /*key_code*/, int /*button_arg*/,
                       bool /*to_deferred_queue*/, ActionQueue* /*queue_override*/) {
  // Not built yet: the clip-event actions work fills this in.
  return false;
}

uint32_t ClipActions::Attach(const uint8_t* /*block_start*/, const uint8_t* /*block_end*/,
                             int32_t /*version*/, SecurityContext* /*context*/) {
  // Not built yet: the clip-event actions work fills this in.
  return 0;
}

uint32_t ClipActions::AllEventsMask() const {
  uint32_t mask = 0;
  for (const Record* r = head_; r; r = r->next) mask |= r->all_events;
  return mask;
}
