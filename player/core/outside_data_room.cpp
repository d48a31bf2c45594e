// Outside data within the heap: a load's buffers and the parse of an XML
// text, loaded variables or a style sheet (which may expand many times
// over) take the heap down to a reserve and no further, so that the rest
// of the player always finds room; an allocation that fails meanwhile
// fails the load or stops the parse instead of the player. Work the player
// does for what a movie queued takes the heap as that movie (HeapWorkScope).
#include "player/core/core_player.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

int64_t CorePlayer::OutsideDataRoom(int64_t wanted) {
  const int32_t host_free = host().FreeMemory();
  if (host_free < 0) return -1;
  int64_t free = host_free;
  EngineContext* context = engineContext;
  if (context && free - OutsideDataReserve() < wanted) {
    // Asked once per buffer of a load, never per byte.
    if (ArenaHeap* pool = context->heap_allocator().heap()) free += static_cast<int64_t>(pool->FreeBytes());
    if (context->decode_heap()) free += static_cast<int64_t>(context->block_heap().FreeBytes());
  }
  const int64_t room = free - OutsideDataReserve();
  return room > 0 ? room : 0;
}

void CorePlayer::BeginOutsideParse() {
  if (outside_parse_depth_++ > 0) return;
  // A decode that deferred the reports already keeps them (and its mark).
  outside_parse_defers_ = !report_.defer_out_of_memory();
  if (outside_parse_defers_) {
    report_.ClearOutOfMemoryDeferred();
    SetDeferOutOfMemory(1);
  }
  outside_parse_host_free_ = host().FreeMemory();
}

void CorePlayer::EndOutsideParse() {
  if (outside_parse_depth_ <= 0 || --outside_parse_depth_ > 0) return;
  bool short_of_memory = outside_parse_short_;
  if (outside_parse_defers_) {
    short_of_memory = short_of_memory || report_.out_of_memory_deferred();
    SetDeferOutOfMemory(0);
    report_.ClearOutOfMemoryDeferred();
  }
  outside_parse_defers_ = false;
  outside_parse_short_ = false;
  // The host hears that memory ran short, as for a load's buffer; the
  // player plays on.
  if (short_of_memory) ReportError(EI_NetworkMemoryError);
}

bool CorePlayer::ParseHasRoom() {
  if (outside_parse_depth_ > 0 && report_.out_of_memory_deferred()) return false;
  const int32_t free = host().FreeMemory();
  // A host that does not say leaves it to the allocations.
  if (free < 0 || free >= OutsideDataReserve()) return true;
  // The heap's own free memory serves a parse before the host is asked:
  // only what the parse took from the host counts against it.
  if (outside_parse_host_free_ >= 0 && outside_parse_host_free_ - int64_t{free} < kParseAllowance) return true;
  outside_parse_short_ = true;
  return false;
}

HeapWorkScope::HeapWorkScope(CorePlayer* player, SecurityContext* context)
    : player_(player), saved_(player ? player->heap_work_context_ : nullptr) {
  if (!player_) return;
  if (context) context->AddRef();
  player_->heap_work_context_ = context;
}

HeapWorkScope::~HeapWorkScope() {
  if (!player_) return;
  SecurityContext::Release(player_->heap_work_context_);
  player_->heap_work_context_ = saved_;
}
