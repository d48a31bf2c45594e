// What the player keeps while it builds a _global object: the mark that a
// build runs (a second one does not start inside it), the temporary movie
// (level 15999) whose actions set up the class library, and the script
// frame that runs them. The _global objects themselves are held by the
// security contexts whose code uses them; the player only counts the
// builds.
#ifndef PLAYER_CORE_GLOBAL_OBJECTS_H_
#define PLAYER_CORE_GLOBAL_OBJECTS_H_

#include <cstdint>

class Movie;
struct ScriptFrame;

class GlobalObjects {
 public:
  GlobalObjects() {}
  GlobalObjects(const GlobalObjects&) = delete;
  GlobalObjects& operator=(const GlobalObjects&) = delete;

  bool building() const { return building_ != 0; }
  void set_building(bool on) { building_ = on ? 1 : 0; }
  // The movie that runs the class library; null outside a build.
  Movie* library_movie() const { return library_movie_; }
  void set_library_movie(Movie* movie) { library_movie_ = movie; }
  // The frame that runs the library movies' top level; null outside it.
  ScriptFrame* library_frame() const { return library_frame_; }
  void set_library_frame(ScriptFrame* frame) { library_frame_ = frame; }
  // Builds that ran the class library.
  int32_t builds() const { return builds_; }
  void CountBuild() { ++builds_; }

 private:
  int32_t building_ = 0;
  Movie* library_movie_ = nullptr;
  ScriptFrame* library_frame_ = nullptr;
  int32_t builds_ = 0;
};

#endif  // PLAYER_CORE_GLOBAL_OBJECTS_H_
