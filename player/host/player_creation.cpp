// Player creation: everything of a player is built inside the block the host
// hands in: the engine context with the handle at the start, the engine
// pool over the rest, then from the pool the player, the copies of the
// host's tables and the record of entry-point tables. The host gets the
// handle back and reaches every entry point through it.
//
// Refusals made before the player exists need no clean-up: all of it lies
// in the host's block. A failure after the player exists tears the player
// and the context down, so that host memory the player already took goes
// back to the host.
#include <cstring>
#include <new>

#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/host/system_interface.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/engine_error_report.h"

// Tears down a player and its context (entry_guard.cpp).
void DestroyPlayerAndContext(HostContext* context, PlatformPlayer* player);

namespace {

// Counts the pool's failures while a player is made: a player that missed
// any of its parts is not handed out half made.
void NoteCreationFailure(void* failures) { ++*static_cast<int*>(failures); }

constexpr uint32_t kMinimumBlock = 131072;

template <typename Table>
bool NewTable(Allocator* heap, Table** out) {
  void* block = heap->Alloc(sizeof(Table));
  if (!block) return false;
  std::memset(block, 0, sizeof(Table));
  *out = static_cast<Table*>(block);
  return true;
}

void FillPlayerTable(EI_PlayerFunctions* t) {
  t->CreatePlayer = &EI_CreatePlayer;
  t->ValidateSWF = &EI_ValidateSWF;
  t->GetPlayerVersion = &EI_GetPlayerVersion;
  t->GetInterfaceVersion = &EI_GetInterfaceVersion;
  t->DestroyPlayer = &EI_DestroyPlayer;
  t->SetDisplayRect = &EI_SetDisplayRect;
  t->SetSWFBuffer = &EI_SetSWFBuffer;
  t->InvalidateRect = &EI_InvalidateRect;
  t->SetClipRect = &EI_SetClipRect;
  t->SetDisplayBuffer = &EI_SetDisplayBuffer;
  t->GetUpdateRect = &EI_GetUpdateRect;
  t->GetUpdateRectCount = &EI_GetUpdateRectCount;
  t->GetUpdateRectAt = &EI_GetUpdateRectAt;
  t->GetMovieSize = &EI_GetMovieSize;
  t->PlayAndUpdate = &EI_PlayAndUpdate;
  t->GetSystemInterruptFlag = &EI_GetSystemInterruptFlag;
  t->SetLoop = &EI_SetLoop;
  t->SetBackgroundColor = &EI_SetBackgroundColor;
  t->SetBackgroundAlpha = &EI_SetBackgroundAlpha;
  t->GetQuality = &EI_GetQuality;
  t->SetQuality = &EI_SetQuality;
  t->Pause = &EI_Pause;
  t->Resume = &EI_Resume;
  t->Stop = &EI_Stop;
  t->IsPlaying = &EI_IsPlaying;
  t->GetCurrentFrame = &EI_GetCurrentFrame;
  t->GetFrameCount = &EI_GetFrameCount;
  t->Rotate = &EI_Rotate;
  t->Pan = &EI_Pan;
  t->Scale = &EI_Scale;
  t->CanZoom = &EI_CanZoom;
  t->ResetView = &EI_ResetView;
  t->ScreenToMovie = &EI_ScreenToMovie;
  t->MovieToScreen = &EI_MovieToScreen;
  t->SetTextEncoding = &EI_SetTextEncoding;
  t->GetSWFMetadata = &EI_GetSWFMetadata;
  t->PlayerReserved41 = &EI_PlayerReserved41;
  t->SetPreInstalledASClass = &EI_SetPreInstalledASClass;
}

void FillScriptingTable(EI_ScriptingFunctions* t) {
  t->SetBaseURL = &EI_SetBaseURL;
  t->SetScriptAccess = &EI_SetScriptAccess;
  t->GetScriptAccess = &EI_GetScriptAccess;
  t->GetClipCurrentFrame = &EI_GetClipCurrentFrame;
  t->GetClipFrameLabel = &EI_GetClipFrameLabel;
  t->GetClipProperty = &EI_GetClipProperty;
  t->SetClipProperty = &EI_SetClipProperty;
  t->GetBackgroundColor = &EI_GetBackgroundColor;
  t->IsScriptCallerAllowed = &EI_IsScriptCallerAllowed;
  t->SetScriptCaller = &EI_SetScriptCaller;
  t->LoadMovie = &EI_LoadMovie;
  t->SetVariable = &EI_SetVariable;
  t->GetVariable = &EI_GetVariable;
  t->GetScaleMode = &EI_GetScaleMode;
  t->SetScaleMode = &EI_SetScaleMode;
  t->GetStageAlign = &EI_GetStageAlign;
  t->SetStageAlign = &EI_SetStageAlign;
}

void FillRenderTable(EI_RenderFunctions* t) {
  t->InvalidateRectsEx = &EI_InvalidateRectsEx;
  t->GetUpdateInfo = &EI_GetUpdateInfo;
  t->AdvanceFrame = &EI_AdvanceFrame;
  t->GetPlayerStatus = &EI_GetPlayerStatus;
  t->SetDisplayBufferAt = &EI_SetDisplayBufferAt;
  t->ClearBackground = &EI_ClearBackground;
  t->InvalidateRects = &EI_InvalidateRects;
  t->SetDisplayOffset = &EI_SetDisplayOffset;
  t->FlushDirtyRegion = &EI_FlushDirtyRegion;
  t->RenderRect = &EI_RenderRect;
}

// The record and its always-present tables (and the event table with
// creation flag 0x10); false when any allocation fails.
bool BuildInterface(Allocator* heap, uint32_t flags, EI_Interface** out) {
  EI_Interface* r;
  if (!NewTable(heap, &r)) return false;
  *out = r;
  r->version = 1;
  r->size = kEiInterfaceSize;
  r->reserved = 0;
  if (!NewTable(heap, &r->player) || !NewTable(heap, &r->key) || !NewTable(heap, &r->mouse) ||
      !NewTable(heap, &r->sound) || !NewTable(heap, &r->url_stream) ||
      !NewTable(heap, &r->persistent_data) || !NewTable(heap, &r->memory) ||
      !NewTable(heap, &r->font) || !NewTable(heap, &r->mime_type) ||
      !NewTable(heap, &r->socket) || !NewTable(heap, &r->image) ||
      !NewTable(heap, &r->variable) || !NewTable(heap, &r->utility) ||
      !NewTable(heap, &r->scripting)) {
    return false;
  }
  if ((flags & kCreateExtendedServices) && !NewTable(heap, &r->event)) return false;

  FillPlayerTable(r->player);
  *r->url_stream = {&EI_SetURLStreamHeaders, &EI_SetURLStreamLocation, &EI_WriteURLStreamData,
                    &EI_CloseURLStream, nullptr};
  *r->persistent_data = {&EI_NotifyPersistentData};
  *r->key = {&EI_CancelKeyInput, &EI_KeyEvent, &EI_KeyPressEvent, &EI_EndKeyInput};
  *r->mouse = {&EI_MouseEvent, &EI_HitTest};
  *r->sound = {&EI_SetDeviceSoundTypes, &EI_SetStreamSoundFormat, &EI_SoundBufferCompleted,
               &EI_ResetStreamSound, &EI_NotifyDeviceSoundStatus};
  *r->memory = {&EI_GetPoolMemoryUsed, &EI_GetHostMemoryUsed, &EI_MemoryReserved2};
  *r->font = {&EI_SetVectorFontData, &EI_SetDeviceFontNames, &EI_AddFontFile};
  *r->mime_type = {&EI_SetImageMimeTypes, &EI_SetVideoMimeTypes};
  if (r->event) *r->event = {&EI_PostExtendedEvent, &EI_NotifyFileDownload};
  *r->socket = {&EI_SocketRecv, &EI_SocketStatus, &EI_SetSocketAddress};
  *r->image = {&EI_GetImageBuffer, &EI_ImageComplete};
  FillScriptingTable(r->scripting);
  *r->variable = {&EI_SetURLVariables};
  *r->utility = {&EI_GetSWFInfo, &EI_GetDateTimeFields};

  if (!(flags & kCreateExtendedRecords)) return true;
  r->size = kEiInterfaceExtendedSize;
  if (!NewTable(heap, &r->allocator) || !NewTable(heap, &r->render) ||
      !NewTable(heap, &r->buffer_stream) || !NewTable(heap, &r->frame)) {
    return false;
  }
  *r->allocator = {&EI_AllocMemory, &EI_GetAllocator, &EI_FreeMemory};
  FillRenderTable(r->render);
  *r->buffer_stream = {&EI_OpenBufferStream, &EI_SetRequestFlag, &EI_SetStreamValues,
                       &EI_ClearRequestFlag, &EI_WriteBufferStream};
  *r->frame = {&EI_FrameExists, &EI_GetVariableAt, &EI_GotoFrame,
               &EI_GotoClipFrame, &EI_FreeString, &EI_SetVariableAt};
  return true;
}

}  // namespace

ZQ_Object* EI_CreatePlayer(void* block, uint32_t size, void* host_context, const SI_Interface* root,
                           uint32_t flags) {
  if (!root || (flags & kCreateRefused) || !block || size < kMinimumBlock) return nullptr;
  // The context at the start of the block, the pool over the rest.
  char* base = static_cast<char*>(block);
  const uintptr_t align = alignof(HostContext) > 16 ? alignof(HostContext) : 16;
  const uintptr_t at = reinterpret_cast<uintptr_t>(base);
  char* start = base + ((align - at % align) % align);
  const size_t context_end = static_cast<size_t>(start - base) + sizeof(HostContext);
  if (context_end >= size) return nullptr;
  const size_t pool_bytes = size - context_end;
  ArenaHeap* pool = ArenaHeap::Create(base + context_end, pool_bytes);
  if (!pool) return nullptr;

  int failures = 0;
  ArenaHeap::SetFailureHandler(pool, &NoteCreationFailure, &failures);
  HostContext* context = ::new (start) HostContext(pool, (flags & kCreateHostMemory) != 0);
  ZQ_Object* handle = context->handle();
  handle->host_context = host_context;
  // A failed creation leaves the block to the host unmarked.
  if (!context->CreateAllocators()) {
    ArenaHeap::SetFailureHandler(pool, nullptr, nullptr);
    pool->ReleaseMarks();
    return nullptr;
  }
  context->InitScripting();
  handle->flags = flags;
  context->set_creation_flags(flags);
  // Checked before the player is made: a player would already take host
  // memory through the copied tables.
  if (failures || !context->CopySystemInterface(root)) {
    ArenaHeap::SetFailureHandler(pool, nullptr, nullptr);
    pool->ReleaseMarks();
    return nullptr;
  }

  Allocator* heap = &context->heap_allocator();
  void* memory = AllocatorNew(sizeof(PlatformPlayer), heap, 1);
  if (!memory) {
    ArenaHeap::SetFailureHandler(pool, nullptr, nullptr);
    pool->ReleaseMarks();
    return nullptr;
  }
  PlatformPlayer* player = ::new (memory) PlatformPlayer(context);
  if (failures) {
    DestroyPlayerAndContext(context, player);
    return nullptr;
  }
  context->buddy_heap().SetPlayer(player);
  player->memory().set_pool_bytes(static_cast<uint32_t>(pool_bytes));
  ArenaHeap::SetFailureHandler(pool, &ReportHeapExhausted,
                               static_cast<EngineErrorReporter*>(player));
  pool->SetLargeBlockHandlers(&HostContext::GrowHeap, &HostContext::ReleaseHeap, context);

  EI_Interface* record = nullptr;
  const bool built = BuildInterface(heap, flags, &record);
  handle->interface = record;
  if (!built) {
    DestroyPlayerAndContext(context, player);
    return nullptr;
  }
  return handle;
}

const char* EI_GetPlayerVersion(ZQ_Object* /*handle*/) { return kEiPlayerVersion; }

int32_t EI_GetInterfaceVersion(ZQ_Object* /*handle*/) { return kEiInterfaceVersion; }

int32_t EI_PlayerReserved41(ZQ_Object* /*handle*/) { return 0; }

int32_t EI_MemoryReserved2(ZQ_Object* /*handle*/) { return 0; }

uint32_t EI_GetPoolMemoryUsed(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok()) return 0;
  PlatformPlayer* player = guard.player();
  return player->memory().pool_bytes() - player->GetPoolRemaining();
}

uint32_t EI_GetHostMemoryUsed(ZQ_Object* handle) {
  EntryGuard guard(handle, kCheckShuttingDown);
  if (!guard.ok()) return 0;
  PlatformPlayer* player = guard.player();
  return static_cast<uint32_t>(player->host_context()->block_heap().ChunkBytes()) +
         player->memory().host_bytes();
}
