// Entry points whose work belongs to parts of the host interface that are
// not built yet: font files; scripting and the extended
// tables. Each sits in its slot and runs its own guard checks; a call that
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

// ---- Scripting ----

void EI_SetBaseURL(ZQ_Object* handle, const EI_Text*) { EntryGuard guard(handle, kFullGuard); }
void EI_SetScriptAccess(ZQ_Object* handle, int32_t) { EntryGuard guard(handle, kFullGuard); }
int32_t EI_GetScriptAccess(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_GetClipCurrentFrame(ZQ_Object* handle, const EI_Text*, const void*) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  return -1;
}
int32_t EI_GetClipFrameLabel(ZQ_Object* handle, const EI_Text*, const void*, void*) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  return 0;
}
int32_t EI_GetClipProperty(ZQ_Object* handle, const void*, const void*, void*) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  return 0;
}
int32_t EI_SetClipProperty(ZQ_Object* handle, const void*, const void*, const EI_Text*) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  return 0;
}
int32_t EI_GetBackgroundColor(ZQ_Object* handle, uint8_t*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_IsScriptCallerAllowed(ZQ_Object* handle, const void*, int32_t) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_SetScriptCaller(ZQ_Object* handle, const void*) { EntryGuard guard(handle, kFullGuard); }
int32_t EI_LoadMovie(ZQ_Object* handle, const EI_Text*, int32_t, const void*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_SetVariable(ZQ_Object* handle, const EI_Text*, const EI_Text*, const void*) {
  Passes(handle, kCheckShuttingDown | kCheckStarted);
  return 0;
}
int32_t EI_GetVariable(ZQ_Object* handle, const EI_Text*, const void*, void*) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  return 0;
}
int32_t EI_GetScaleMode(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_SetScaleMode(ZQ_Object* handle, int32_t) { EntryGuard guard(handle, kFullGuard); }
int32_t EI_GetStageAlign(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_SetStageAlign(ZQ_Object* handle, int32_t) { EntryGuard guard(handle, kFullGuard); }

// ---- Allocator table ----

void* EI_AllocMemory(ZQ_Object* handle, uint32_t) {
  Passes(handle, kCheckShuttingDown);
  return nullptr;
}
Allocator* EI_GetAllocator(ZQ_Object* handle) {
  Passes(handle, 0);
  return nullptr;
}
void EI_FreeMemory(ZQ_Object* handle, void*) { Passes(handle, kCheckShuttingDown); }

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

// ---- Frame table ----

int32_t EI_FrameExists(ZQ_Object* handle, const char*) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
char* EI_GetVariableAt(ZQ_Object* handle, const char*, const char*) {
  Passes(handle, kCheckShuttingDown);
  return nullptr;
}
int32_t EI_GotoFrame(ZQ_Object* handle, int32_t, int32_t) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
int32_t EI_GotoClipFrame(ZQ_Object* handle, const char*, int32_t) {
  EntryGuard guard(handle, kFullGuard);
  return 0;
}
void EI_FreeString(ZQ_Object* handle, char*) { Passes(handle, kCheckShuttingDown); }
int32_t EI_SetVariableAt(ZQ_Object* handle, const char*, const char*, const char*, int32_t) {
  Passes(handle, kCheckShuttingDown);
  return 0;
}
