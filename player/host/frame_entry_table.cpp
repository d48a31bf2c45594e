// The allocator and frame tables of players made with the extended
// records: engine memory for the host, and frames and variables by path.
#include <cstring>

#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/movies/timeline.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"

namespace {

// The timeline a path names from the root; the root for a null path.
Timeline* TargetOf(PlatformPlayer* player, const char* path) {
  Movie* root = player->movies().level_zero();
  // Without a level zero movie even a null path yields null, so callers test the result before
  // using it.
  if (!root) return nullptr;
  return path ? player->FindTarget(root, path, false) : root;
}

// Runs the jump and tells whether it reported an error; an error of the
// frame before stays marked.
template <typename Jump>
bool JumpWithoutError(PlatformPlayer* player, Jump jump) {
  // The report is cleared first, so a mark seen after the jump comes from the jump itself. With an
  // error marked before and none raised by the jump, the caller gets true while the frame keeps
  // its mark.
  FrameReport& report = player->frame_report();
  const bool before = report.error_this_frame();
  report.StartFrame();
  jump();
  const bool failed = report.error_this_frame();
  if (before) report.MarkError();
  return !failed;
}

}  // namespace

// ---- Allocator table ----

void* EI_AllocMemory(ZQ_Object* handle, uint32_t size) {
  // The checks come before the player is used. A size of zero gives null, just as a failed
  // allocation does, and a block that is handed out is zero-filled.
  if (!PassesEntryChecks(handle, kCheckShuttingDown) || size == 0) return nullptr;
  Allocator* heap = PlayerOf(handle)->HeapAllocator();
  void* block = heap ? heap->Alloc(size) : nullptr;
  if (block) memset(block, 0, size);
  return block;
}

Allocator* EI_GetAllocator(ZQ_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  return player ? player->HeapAllocator() : nullptr;
}

void EI_FreeMemory(ZQ_Object* handle, void* block) {
  if (!block || !PassesEntryChecks(handle, kCheckShuttingDown)) return;
  if (Allocator* heap = PlayerOf(handle)->HeapAllocator()) heap->Free(block);
}

// ---- Frame table ----

int32_t EI_FrameExists(ZQ_Object* handle, const char* frame) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !frame || !player->movies().level_zero()) return 0;
  Timeline* clip = nullptr;
  int number = 0;
  // A name can resolve to a number outside its clip, so the range is tested as well: with 10
  // frames, 0 to 9 answer 1 and 10 answers 0. A miss reports no error, unlike in the jumps below.
  return player->ResolveFrame(frame, player->movies().level_zero(), &clip, &number) && clip &&
                 number >= 0 && number < clip->frame_count
             ? 1
             : 0;
}

char* EI_GetVariableAt(ZQ_Object* handle, const char* path, const char* name) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown) || !name) return nullptr;
  PlatformPlayer* player = PlayerOf(handle);
  Timeline* target = TargetOf(player, path);
  if (!target) return nullptr;
  // Two allocators are at work: this text goes back to the script allocator, while the copy comes
  // from the heap that EI_FreeString frees to. Swapping them would return a block to the wrong
  // allocator.
  char* value = player->GetVariableAsText(target, name);
  if (!value) return nullptr;
  // The host frees it with EI_FreeString, through the engine's heap.
  char* copy = StrDupAlloc(player->HeapAllocator(), value);
  player->ScriptAllocator()->Free(value);
  return copy;
}

int32_t EI_GotoFrame(ZQ_Object* handle, int32_t frame, int32_t play) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  Movie* root = player ? player->movies().level_zero() : nullptr;
  if (!root) return 0;
  // Frames count from zero here, so a root of 10 frames takes 0 to 9.
  if (frame < 0 || frame >= root->frame_count) {
    player->ReportError(EI_NoSuchFrameError);
    return 0;
  }
  // The sound side is told before the playhead moves. A player with no engine context or no
  // platform sound simply jumps.
  if (EngineContext* engine = player->GetEngineContext()) {
    if (PlatformSound* sound = PlatformSound::Of(engine->sound_mixer())) sound->PrepareForSeek();
  }
  return JumpWithoutError(player, [&] {
           root->GotoFrame(frame);
           // A zero play clears nothing; the flag stays as the jump leaves it.
           if (play) root->SetFlag(kTimelinePlaying, true);
         })
             ? 1
             : 0;
}

int32_t EI_GotoClipFrame(ZQ_Object* handle, const char* frame, int32_t play) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !player->movies().level_zero()) return 0;
  Timeline* clip = nullptr;
  int number = 0;
  // A null or unresolved frame is reported as an error, whereas a missing player or root above
  // returns 0 with no report.
  if (!frame || !player->ResolveFrame(frame, player->movies().level_zero(), &clip, &number) ||
      !clip) {
    player->ReportError(EI_NoSuchFrameError);
    return 0;
  }
  return JumpWithoutError(player, [&] {
           clip->GotoFrame(number);
           if (play) clip->SetFlag(kTimelinePlaying, true);
         })
             ? 1
             : 0;
}

void EI_FreeString(ZQ_Object* handle, char* text) {
  if (!text || !PassesEntryChecks(handle, kCheckShuttingDown)) return;
  if (Allocator* heap = PlayerOf(handle)->HeapAllocator()) heap->Free(text);
}

int32_t EI_SetVariableAt(ZQ_Object* handle, const char* path, const char* name, const char* value,
                         int32_t /*flag*/) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown) || !name) return 0;
  PlatformPlayer* player = PlayerOf(handle);
  Timeline* target = TargetOf(player, path);
  if (!target) return 0;
  // A null value is stored as empty text, but a null name was refused above.
  return player->SetVariableText(target, name, value ? value : "") ? 1 : 0;
}
