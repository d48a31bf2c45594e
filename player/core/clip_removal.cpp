// Removing a clip for script (removeMovieClip, and unloadMovie of a clip):
// a clip placed under another leaves its parent, or with unload gives its
// place to an empty sprite that keeps its name, transform and clip actions.
#include "player/core/core_player.h"
#include "player/core/timeline.h"

void CorePlayer::RemoveOrUnloadClip(Timeline* clip, bool unload) {
  if (!clip || !clip->own_instance) return;
  Timeline* parent = ParentClipOf(clip);
  // A level root unloads its whole level; that comes with the levels' own
  // loading and unloading.
  if (!parent) return;
  parent->ReplaceChild(clip, unload);
}
