// Whose work takes the heap: code of a movie without device trust, and the
// requests, messages and socket data it queued (done under its context),
// leave the master a reserve of the host's memory; any other movie's code
// leaves the player's own work a margin; the player's own work takes what
// there is. An allocation that fails during a movie's work stops that work,
// never the player.
#include "player/host/platform_player.h"

#include <cinttypes>

#include "player/core/net/load_queue.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

int64_t PlatformPlayer::HeapReserve() {
  const int32_t option = PortHeapReserve(handle_);
  if (option > 0) return option;
  return kHeapReserveLoads * int64_t{net().LoadSizeLimit()};
}

int64_t PlatformPlayer::HeapFloorOfRunningWork() {
  // The reserve is the master's: a player the host handed no movie of its
  // own keeps none.
  if (host_movie_context_ &&
      (!ContextHasDeviceTrust(CurrentSecurityContext()) || !ContextHasDeviceTrust(heap_work_context()))) {
    return HeapReserve();
  }
  // The trusted movies' loads and parses have their own reserve
  // (OutsideDataRoom); their code leaves the player a margin.
  if (runDepth == 0) return 0;
  const int64_t margin = HeapReserve() / kOwnWorkMarginDivisor;
  return margin > kLeastOwnWorkMargin ? margin : kLeastOwnWorkMargin;
}

bool PlatformPlayer::MayTakeHostMemory(size_t bytes) {
  const int64_t floor = HeapFloorOfRunningWork();
  if (floor <= 0) return true;
  const int32_t free = GetHostFreeMemory();
  // A host that does not say, or says it has less than asked, answers the
  // request itself.
  if (free < 0 || static_cast<uint64_t>(free) < bytes) return true;
  if (int64_t{free} - static_cast<int64_t>(bytes) >= floor) return true;
  // A refused movie may ask again and again: the first few and then every
  // thousandth are said.
  ++heap_refusals_;
  if (PortLogEnabled(kLogDebug) && (heap_refusals_ <= 8 || heap_refusals_ % 1000 == 0)) {
    SecurityContext* running = CurrentSecurityContext();
    if (!running) running = heap_work_context();
    PortLog(kLogDebug,
            "PlatformPlayer::MayTakeHostMemory() - %zu bytes refused to the work of %s: %d bytes free, "
            "%" PRId64 " kept (refusal %" PRIu64 ")\n",
            bytes, running && running->url() ? running->url() : "(no url)", static_cast<int>(free), floor, heap_refusals_);
  }
  return false;
}

void PlatformPlayer::FatalError(EngineError code) {
  if (code != EI_OutOfMemoryError || frame_report().defer_out_of_memory() ||
      net().load_queue().load_state() == kLoadReplacing ||
      (!CurrentSecurityContext() && !heap_work_context() && runDepth == 0)) {
    CorePlayer::FatalError(code);
    return;
  }
  ReportError(code);
  if (frame_report().out_of_memory_fatal()) SetStopping(1);
}

int64_t PlatformPlayer::HeapTotalBytes() {
  const int64_t host = GetHostFreeMemory();
  const int64_t chunks = host_context_ ? static_cast<int64_t>(host_context_->block_heap().ChunkBytes()) : 0;
  return static_cast<int64_t>(memory().pool_bytes()) + memory().host_bytes() + (host > 0 ? host : 0) + chunks;
}

bool PlatformPlayer::StopMovieWorkForMemory() {
  // A movie's build on the display: the display refuses that movie and
  // says so in its own line.
  if (in_movie_build()) {
    display_list()->RefuseBuild();
    collector().set_refused(true);
    return true;
  }
  SecurityContext* running = CurrentSecurityContext();
  if (!running) running = heap_work_context();
  if (!running && runDepth == 0) return false;
  collector().set_refused(true);
  const char* url = running && running->url() ? running->url() : "(no url)";
  if (runDepth > 0) {
    // Every allocation after the first fails too until the run has ended:
    // one line.
    if (!script_stopping()) {
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - out of memory in the script of %s: the script stops, "
              "the player plays on\n",
              url);
      // The host hears that memory ran short, as for a load; not the code
      // that would end the player.
      NotifyHostError(EI_NetworkMemoryError);
    }
    StopScriptForMemory(running);
    return true;
  }
  PortLog(kLogError,
          "PlatformPlayer::ReportError() - out of memory in the work of %s: that work fails, the "
          "player plays on\n",
          url);
  NotifyHostError(EI_NetworkMemoryError);
  return true;
}
