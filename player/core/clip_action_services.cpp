// What the SWF 4 clip actions ask of the player: duplicating a clip named by
// path (a clip already under the new name goes first) and removing a clip
// that script made. Only clips at the depths script places on can be
// removed; clips of the timeline's own frames stay.
#include "player/core/core_player.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"

namespace {

// The depths of clips made by duplicateMovieClip, attachMovie and the like.
constexpr int64_t kDynamicDepthEnd = kScriptDepthOffset + 0x100000;

}  // namespace

void CorePlayer::CloneSprite(Timeline* target, const char* source_path, const char* name,
                             int32_t depth) {
  if (!target || !name || depth < 0) return;
  Timeline* source = target;
  if (source_path && *source_path) {
    source = FindTarget(target, source_path, false);
    // The clip under the new name makes room, unless it is the clip copied
    // or the one whose code runs (an empty name names the target itself).
    Timeline* existing = *name ? FindTarget(target, name, false) : nullptr;
    if (existing && existing != source && existing != target) RemoveOrUnloadClip(existing, false);
  }
  if (source) DuplicateClip(source, name, depth, nullptr);
}

void CorePlayer::RemoveSprite(Timeline* clip) {
  const CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  if (!instance || instance->timeline != clip) return;
  if (instance->depth < kScriptDepthOffset || instance->depth >= kDynamicDepthEnd) return;
  RemoveOrUnloadClip(clip, false);
}
