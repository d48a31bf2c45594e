// Table 250: setInterval (0), clearInterval and clearTimeout (1), setTimeout
// (2), over the player's interval table.
#include "player/core/callbacks.h"
#include "player/core/core_player.h"
#include "player/core/interval_table.h"
#include "player/data/security_context.h"
#include "player/script/as_object.h"

namespace {

bool IsUndefined(const AsValue& value) { return value.GetType() == AsValue::kTypeUndefined; }

// (function, interval, args...) or (object, method name, interval, args...).
void SetTimer(AsNativeCall* call, bool repeat) {
  CorePlayer* player = call->player;
  IntervalTable* table = player->interval_table();
  if (!table || call->argc < 2 || IsUndefined(call->args[1])) return;
  AsObject* object = player->ObjectOfValue(&call->args[0]);
  if (!object) return;
  char* method = nullptr;
  int first_extra = 2;
  const AsValue* interval = &call->args[1];
  // The first argument's type picks the form. For (f, 100, "a") the interval is args[1] and one
  // extra starts at index 2; for (o, "m", 100, "a") the interval is args[2] and one extra starts
  // at index 3.
  if (!object->IsFunction()) {
    if (call->argc < 3 || IsUndefined(call->args[2])) return;
    method = player->ValueToString(&call->args[1]);
    if (!method) return;
    interval = &call->args[2];
    first_extra = 3;
  }
  const int32_t interval_ms = player->ValueToInt(interval);
  SecurityContext* current = player->CurrentSecurityContext();
  // Without a creator the record's guards_clear stays 0, so IsClearRefused lets any caller clear
  // the timer.
  SecurityContext* creator = current && current->swf_version() >= 8 ? current : nullptr;
  int32_t id = 0;
  const int32_t extra = call->argc - first_extra;
  const bool added = table->Add(object, method, interval_ms, repeat, extra > 0 ? extra : 0,
                                extra > 0 ? call->args + first_extra : nullptr, creator, &id);
  // The record holds its own copy of the name, so this one goes whether or not a timer was made.
  if (method) player->ScriptAllocator()->Free(method);
  // When no record could be had the script gets 0, an id no timer has; when the ids are used up
  // the result is left untouched.
  if (added) call->result.SetInt(player->ScriptAllocator(), id);
}

void ClearTimer(AsNativeCall* call) {
  CorePlayer* player = call->player;
  IntervalTable* table = player->interval_table();
  if (!table || call->argc < 1 || IsUndefined(call->args[0])) return;
  const int32_t id = player->ValueToInt(&call->args[0]);
  // Clear checks no access itself, so the refusal must be asked first.
  if (table->IsClearRefused(id, player->CurrentSecurityContext())) return;
  table->Clear(id);
}

}  // namespace

void IntervalProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  switch (call->index) {
    case 0:
      SetTimer(call, true);
      break;
    // Both kinds of timer share one table and one run of ids, so either clearing function stops
    // either kind.
    case 1:
      ClearTimer(call);
      break;
    case 2:
      SetTimer(call, false);
      break;
    default:
      break;
  }
}
