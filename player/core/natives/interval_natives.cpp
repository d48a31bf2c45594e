// Table 250: setInterval (0), clearInterval and clearTimeout (1), setTimeout
// (2), over the player's interval table.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/interval_table.h"
#include "player/core/native_args.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"

namespace {

// (function, interval, args...) or (object, method name, interval, args...).
void SetTimer(const NativeArgs& c, bool repeat) {
  IntervalTable* table = c.player->interval_table();
  if (!table || c.argc() < 2 || c.IsUndefined(1)) return;
  AsObject* object = c.player->ObjectOfValue(c.Arg(0));
  if (!object) return;
  int first_extra = 2;
  const AsValue* interval = c.Arg(1);
  char* method = nullptr;
  if (!object->IsFunction()) {
    if (!c.Given(2)) return;
    method = c.player->ValueToString(c.Arg(1));
    if (!method) return;
    interval = c.Arg(2);
    first_extra = 3;
  }
  ScopedText method_text(c.player, method);
  const int32_t interval_ms = c.player->ValueToInt(interval);
  // The timer calls as this code; code of SWF 8 and later also keeps other
  // contexts from clearing it.
  SecurityContext* creator = c.player->CurrentSecurityContext();
  const bool guard_clear = creator && creator->swf_version() >= 8;
  const int32_t extra = c.argc() > first_extra ? c.argc() - first_extra : 0;
  int32_t id = 0;
  if (table->Add(object, method, interval_ms, repeat, extra,
                 extra ? c.Arg(first_extra) : nullptr, creator, guard_clear, &id)) {
    c.call->result.SetInt(c.cells, id);
  }
}

void ClearTimer(const NativeArgs& c) {
  IntervalTable* table = c.player->interval_table();
  if (!table || !c.Given(0)) return;
  const int32_t id = c.player->ValueToInt(c.Arg(0));
  if (table->IsClearRefused(id, c.player->CurrentSecurityContext())) return;
  table->Clear(id);
}

}  // namespace

void IntervalProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  switch (call->index) {
    case 0:
      SetTimer(c, true);
      break;
    case 1:
      ClearTimer(c);
      break;
    case 2:
      SetTimer(c, false);
      break;
    default:
      break;
  }
}
