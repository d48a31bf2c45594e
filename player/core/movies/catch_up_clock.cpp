// The wall clock a level catches up with in catch-up mode: the frame and
// time at which its device sound started playing, kept on the timeline by
// the platform sound (-1 while none plays).
#include "player/core/movies/movie.h"
#include "player/core/movies/player_movies.h"

bool PlayerMovies::CatchUpClock(Movie* level, int32_t* start_frame, uint32_t* start_time) {
  if (!level) return false;
  const int32_t time = level->device_sound_clock[0];
  const int32_t frame = level->device_sound_clock[1];
  if (time < 0 || frame < 0) return false;
  *start_time = static_cast<uint32_t>(time);
  *start_frame = frame;
  return true;
}
