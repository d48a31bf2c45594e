// The entry guard and the destruction of a player.
//
// A destroy asked for while an entry point runs (from a host callback) only
// marks the request; the leave of the outermost entry point carries it out,
// so the outer call still returns its result. Destruction raises the depth
// once and never lowers it: nothing enters a player that is going.
#include "player/host/entry_guard.h"

#include <new>

#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/runtime/arena_heap.h"

EntryGuard::EntryGuard(ZQ_Object* handle, uint32_t checks) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return;
  if ((checks & kCheckShuttingDown) && player->stopping()) return;
  if ((checks & kCheckDepth) && player->entry().depth() >= 1) return;
  const bool started = !player->movies().first_frame_pending();
  if ((checks & kCheckStarted) && !started) return;
  if ((checks & kCheckNotStarted) && started) return;
  const bool suspended = player->render_view().paused();
  if ((checks & kCheckInput) && (suspended || player->movies().level_list().restart_pending())) {
    return;
  }
  if ((checks & kCheckSuspended) && suspended) return;
  player_ = player;
  if (checks & kEnterGuard) Enter();
}

void EntryGuard::Enter() {
  if (!player_ || entered_) return;
  entered_ = true;
  player_->entry().Enter();
}

EntryGuard::~EntryGuard() {
  if (!entered_) return;
  player_->entry().Leave();
  if (!player_->entry().destroy_requested()) return;
  // An inner leave defers it again; the outermost one destroys.
  player_->entry().set_destroy_requested(false);
  EI_DestroyPlayer(player_->handle());
}

namespace {

template <typename Table>
void FreeTable(Allocator* heap, Table*& table) {
  if (table) heap->Free(table);
  table = nullptr;
}

// Every table of the record, then the record.
void FreeInterface(HostContext* context, ZQ_Object* handle) {
  EI_Interface* record = handle->interface;
  handle->interface = nullptr;
  if (!record) return;
  Allocator* heap = &context->heap_allocator();
  FreeTable(heap, record->player);
  FreeTable(heap, record->url_stream);
  FreeTable(heap, record->persistent_data);
  FreeTable(heap, record->key);
  FreeTable(heap, record->mouse);
  FreeTable(heap, record->sound);
  FreeTable(heap, record->memory);
  FreeTable(heap, record->font);
  FreeTable(heap, record->mime_type);
  FreeTable(heap, record->event);
  FreeTable(heap, record->socket);
  FreeTable(heap, record->image);
  FreeTable(heap, record->scripting);
  FreeTable(heap, record->variable);
  FreeTable(heap, record->utility);
  FreeTable(heap, record->allocator);
  FreeTable(heap, record->render);
  FreeTable(heap, record->buffer_stream);
  FreeTable(heap, record->frame);
  heap->Free(record);
}

// The player's last words with the host: the "Shutdown" event, one step for
// its listeners, and the persistent data.
void SayGoodbye(PlatformPlayer* player, uint32_t flags) {
  if (!(flags & kCreateExtendedServices)) return;
  if (flags & kCreateStartupShutdownEvents) {
    // The dispatcher takes engine texts: the name as it is, not the host's
    // form of it (UTF-16 for most hosts).
    const char* const args[] = {"Shutdown"};
    if (player->PostExtendedEvent(1, args)) player->RunPlayStep(1);
  }
  if (flags & kCreatePersistentData) {
    player->SavePersistentTexts();
  }
}

}  // namespace

// Tears down a player and its engine context inside the host's block; the
// block itself stays the host's.
void DestroyPlayerAndContext(HostContext* context, PlatformPlayer* player) {
  ZQ_Object* handle = context->handle();
  FreeInterface(context, handle);
  ArenaHeap::SetFailureHandler(context->pool(), nullptr, nullptr);
  if (player) {
    player->ShutdownForDestroy();
    player->~PlatformPlayer();
    ::operator delete(static_cast<void*>(player));
  }
  handle->player = nullptr;
  context->ShutdownScripting();
  context->DestroyAllocators();
  if (ArenaHeap* pool = context->pool()) {
    pool->FreeLargeBlocks();
    pool->ReleaseMarks();
  }
  // The context is left in place, holding nothing: the host may still ask
  // the handle, which then finds no player.
}

void EI_DestroyPlayer(ZQ_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return;
  if (player->entry().depth() >= 1) {
    player->entry().set_destroy_requested(true);
    return;
  }
  player->entry().Enter();
  player->MarkBeingDestroyed();
  if (!player->stopping()) SayGoodbye(player, handle->flags);
  player->SetStopping(1);
  DestroyPlayerAndContext(handle->context, player);
}
