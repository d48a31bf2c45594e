// Entry points whose work belongs to parts of the host interface that are
// not built yet: font files; the render and buffer-stream tables. Each sits in its slot and runs its own guard checks; a call that
// passes them still gets the neutral result, as from a player without that
// part. The work that builds a part moves its entry points to their own
// file and removes them here.
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"

namespace {

// The guard's checks for an entry point that enters no guard.
bool Passes(ZQ_Object* handle, uint32_t checks) { return EntryGuard(handle, checks).ok(); }

}  // namespace

// ---- Movie data, fonts ----

int32_t EI_AddFontFile(ZQ_Object* handle, const EI_Text*) {
  EntryGuard guard(handle, kFullGuard | kCheckNotStarted);
  return 0;
}

// ---- Render table ----

int32_t EI_InvalidateRectsEx(ZQ_Object* handle, const void*, void*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_GetUpdateInfo(ZQ_Object* handle, void*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
// 1 for a player that is missing or shutting down, 0 when nested.
int32_t EI_AdvanceFrame(ZQ_Object* handle) {
  if (!Passes(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_GetPlayerStatus(ZQ_Object* handle) {
  if (!Passes(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_SetDisplayBufferAt(ZQ_Object* handle, uint16_t, uint16_t, uint32_t, uint16_t,
                              uint16_t) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_ClearBackground(ZQ_Object* handle) { EntryGuard guard(handle, kFullGuard); }
int32_t EI_InvalidateRects(ZQ_Object* handle, const void*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_SetDisplayOffset(ZQ_Object* handle, int32_t) { EntryGuard guard(handle, kFullGuard); }
int32_t EI_FlushDirtyRegion(ZQ_Object* handle) {
  if (!Passes(handle, kCheckShuttingDown)) return 1;
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_RenderRect(ZQ_Object* handle, const int32_t*) { EntryGuard guard(handle, kFullGuard); }

// ---- Buffer-stream table ----

int32_t EI_OpenBufferStream(ZQ_Object* handle, const EI_Text*, int32_t) {
  Passes(handle, kCheckShuttingDown);
  return -1;
}
void EI_SetRequestFlag(ZQ_Object* handle, void*) { Passes(handle, kCheckShuttingDown); }
void EI_SetStreamValues(ZQ_Object* handle, void*, int32_t, int32_t) {
  Passes(handle, kCheckShuttingDown);
}
void EI_ClearRequestFlag(ZQ_Object* handle, void*) { Passes(handle, kCheckShuttingDown); }
int32_t EI_WriteBufferStream(ZQ_Object* handle, int32_t, const uint8_t*, uint32_t) {
  Passes(handle, kCheckShuttingDown);
  return -1;
}
