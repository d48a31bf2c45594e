// The player's movies: the levels and movie lists (LevelList), whether the
// host handed a movie and whether its first frame is still to be prepared,
// and the work on levels, font movies and imports that only the movies do.
#ifndef PLAYER_CORE_MOVIES_PLAYER_MOVIES_H_
#define PLAYER_CORE_MOVIES_PLAYER_MOVIES_H_

#include <cstdint>

#include "player/core/movies/level_list.h"

class CorePlayer;
class EngineContext;

class PlayerMovies {
 public:
  PlayerMovies(CorePlayer& player, EngineContext* context) : player_(player), levels_(context) {}
  PlayerMovies(const PlayerMovies&) = delete;
  PlayerMovies& operator=(const PlayerMovies&) = delete;

  LevelList& level_list() { return levels_; }
  const LevelList& level_list() const { return levels_; }
  Movie* level_zero() { return levels_.level_zero(); }
  const Movie* level_zero() const { return levels_.level_zero(); }

  // The host handed a movie: frames may run.
  void MarkMovieSet() { movie_set_ = 1; }
  bool movie_set() const { return movie_set_ != 0; }
  // Level 0's first frame is still to be prepared.
  bool first_frame_pending() const { return first_frame_pending_ != 0; }
  void set_first_frame_pending(bool pending) { first_frame_pending_ = pending ? 1 : 0; }

  // ---- Levels (frame_control.cpp, level_loading.cpp) ----
  // One tick of a level: its running clips, then its own timeline.
  void AdvanceLevel(Movie* level);
  // Every level but the internal ones from its first frame, playing.
  void RestartLevels();
  void ShowLevelZeroFirstFrame();
  // Whether the level's catch-up clock applies (flag 8 and a play start)
  // (catch_up_clock.cpp).
  static bool CatchUpClock(Movie* level, int32_t* start_frame, uint32_t* start_time);
  // The level movie, made when the level does not exist.
  Movie* FindOrLoadLevel(int32_t level);
  // Destroys a level or import movie already taken off its list.
  void DestroyLevelMovie(Movie* movie);
  // The level-0 movie becomes the current movie again when movie was
  // (movie_lists.cpp).
  void ForgetMovie(Movie* movie);

  // ---- Imports and fonts (movie_lists.cpp, font_movies.cpp) ----
  // The movie loaded at an import level, from the import list alone; null
  // while its load is still queued.
  Movie* FindImportLevelMovie(int32_t level) { return levels_.FindImportLevel(level); }
  // Forgets the registered font of exactly this key text (a font file's
  // font that failed after it was registered).
  void UnregisterFont(const char* key) { levels_.RemoveRegisteredFont(key); }
  // A font movie (internal, not playing, in the display list) at the level
  // after the last font movie; *tail gets the link it is to be entered at.
  Movie* NewFontMovie(Movie*** tail);
  // Destroys every font movie (the player goes).
  void ReleaseFontMovies();

 private:
  // Whether the timeline's movie has a run set aside for its share.
  bool HeldTimeline(Timeline* timeline);

  CorePlayer& player_;
  // Level 0 is made before the display list and goes after it.
  LevelList levels_;
  int32_t movie_set_ = 0;
  int32_t first_frame_pending_ = 1;
};

#endif  // PLAYER_CORE_MOVIES_PLAYER_MOVIES_H_
