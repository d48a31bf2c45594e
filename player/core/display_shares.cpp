// What a movie's placements hold on the display is charged to that movie
// (the display's accounts, display_account.h): the player says which movies
// are bounded and by how much, runs a bounded movie's builds as that
// movie's work, and fails a movie whose placements were refused, alone.
#include <cinttypes>

#include "player/core/clips/clips.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/net/script_security.h"
#include "player/runtime/log_bound.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

namespace {

// Of the heap's whole size a bounded movie holds at most 3/8, all of them
// together half: level 0's own movie keeps the rest.
constexpr int64_t kEachShareEighths = 3;
constexpr int64_t kTogetherShareEighths = 4;

}  // namespace

bool CorePlayer::DisplayShareOf(const Movie* movie, uint64_t* each_bytes, uint64_t* together_bytes) {
  if (!movie || movie == movies().level_zero() || movie->depth == 0xFFFF) return false;
  const int64_t total = HeapTotalBytes();
  *each_bytes = total > 0 ? static_cast<uint64_t>(total / 8 * kEachShareEighths) : 0;
  *together_bytes = total > 0 ? static_cast<uint64_t>(total / 8 * kTogetherShareEighths) : 0;
  return true;
}

void CorePlayer::BeginMovieBuild(const Movie* movie) {
  SecurityContext* context = movie ? const_cast<Movie*>(movie)->script_object.security_context() : nullptr;
  if (!context || movie_build_context_) return;
  context->AddRef();
  movie_build_context_ = context;
  movie_build_saved_ = heap_work_context_;
  heap_work_context_ = context;
  SetLogAccountInForce(context->log_account());
}

void CorePlayer::EndMovieBuild() {
  if (!movie_build_context_) return;
  heap_work_context_ = movie_build_saved_;
  movie_build_saved_ = nullptr;
  // The running code's account is in force again, as after any charge.
  SecurityContext* current = net().script_security().current();
  SetLogAccountInForce(current ? current->log_account() : nullptr);
  SecurityContext::Release(movie_build_context_);
  movie_build_context_ = nullptr;
}

void CorePlayer::FailMoviesOverDisplay() {
  DisplayAccounts& accounts = displayList.accounts();
  // A run on the stack may be the movie's own: it fails once none is.
  if (!accounts.any_untold() || HasScriptFrame()) return;
  bool failed = false;
  while (DisplayAccount* account = accounts.NextUntold()) {
    Movie* movie = const_cast<Movie*>(account->movie);
    if (!movie) continue;
    PortLog(kLogError,
            "CorePlayer::FailMoviesOverDisplay() the display of %s passed its share of the %s: that movie "
            "fails, the player plays on\n",
            movie->url.full_text().c_str(), account->over_slots ? "fill table" : "heap");
    failed = true;
    SetMovieScriptStopped(movie);
    // What it placed goes: a level's movie with its level, a movie in a clip
    // from its container (the clip stays its parent's). A library, placed
    // only by its importers, stays undrawn.
    const int32_t level = Clips::ParentClipOf(movie) ? -1 : clips_.LevelOf(movie);
    if (level > 0) {
      UnloadLevel(level);
    } else {
      movie->FailDisplay();
    }
  }
  if (!failed) return;
  ReleaseFreeHeapChunks();
  // What its script objects held goes at the next step's collection.
  collector_.set_refused(true);
}

// ---- The display host's side ----

bool PlayerDisplayHost::DisplayBounded(const Movie* movie, uint64_t* each_bytes, uint64_t* together_bytes) {
  return player_->DisplayShareOf(movie, each_bytes, together_bytes);
}

void PlayerDisplayHost::BeginMovieBuild(const Movie* movie) { player_->BeginMovieBuild(movie); }

void PlayerDisplayHost::EndMovieBuild() { player_->EndMovieBuild(); }
