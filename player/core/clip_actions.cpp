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
