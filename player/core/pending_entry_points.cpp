// Entry points of the player, its movies and timelines whose bodies belong
// to parts of the player that are not built yet. Each answers as a player
// without that part would; the work that builds the part moves the body to
// its own file and removes it here.
#include "player/core/core_player.h"
#include "player/core/movie.h"
#include "player/core/load_request.h"
#include "player/core/security_request.h"
#include "player/data/security_context.h"
#include "player/core/timeline.h"

// ---- Display list ----

void CorePlayer::AppendDeferredQueue() {
  // The deferred queue's blocks go behind the main queue's.
  ActionQueue* main = queue(kMainQueue);
  ActionQueue* deferred = queue(kDeferredQueue);
  if (deferred->head()) {
    deferred->Prepend(main);
    main->Prepend(deferred);
  }
}

// ---- Frame control and character dictionary ----

void CorePlayer::ShowLevelZeroFirstFrame() { level_zero()->ShowFirstFrame(); }

void CorePlayer::RestartLevels() {
  for (Movie* level = level_zero(); level; level = level->next_movie) {
    if (level->TestMovieFlag(kMovieInternal)) continue;
    if (level->current_frame == 0) level->current_frame = 1;
    level->GotoFrame(0);
    level->SetFlag(kTimelinePlaying, true);
  }
}

// ---- Loads, URL requests and streams ----


// ---- Clip geometry, variables and loaded movies ----

Movie* Movie::NewPrivateCopy() { return nullptr; }
