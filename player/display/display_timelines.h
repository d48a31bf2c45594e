// What a display list asks of the timelines of the clips it places. The
// player makes them, sets them up, shows their first frame, unloads and
// destroys them, and keeps the list of running timelines; the display list
// holds a timeline only as a handle. A list without it (no player) places
// no clips with timelines of their own.
#ifndef PLAYER_DISPLAY_DISPLAY_TIMELINES_H_
#define PLAYER_DISPLAY_DISPLAY_TIMELINES_H_

#include <cstdint>

class CharacterInstance;
class Movie;
class Timeline;
struct CharacterEntry;
struct PlacementRecord;

class DisplayTimelines {
 public:
  // ---- Made and shown with their instances ----
  // The movie a timeline placed below parent plays in when the character
  // comes from an import library (SWF 6 and later), else null.
  virtual Movie* HostMovie(CharacterInstance* parent, const CharacterEntry* character,
                           int version) = 0;
  // The script object of a SWF 6 button or text field: a timeline that
  // never advances, the instance's own; a stopped one for a text field.
  // Null without memory.
  virtual Timeline* NewObjectTimeline(CharacterInstance* instance, Movie* host_movie,
                                      bool stopped) = 0;
  // A sprite's timeline over the character's tags, running, with the
  // placement's clip actions and init object; null without memory.
  virtual Timeline* NewSpriteTimeline(CharacterInstance* instance,
                                      const PlacementRecord& placement, Movie* host_movie,
                                      int version) = 0;
  // The loaded movie (or a private copy of it) shown by a container
  // instance, running, with the placement's clip actions; null when there
  // is none.
  virtual Timeline* ShowLoadedMovie(CharacterInstance* instance, const PlacementRecord& placement,
                                    Movie* host_movie, int version) = 0;
  // Frame 0 of a new clip, unless its construction showed it already.
  virtual void ShowFirstFrame(Timeline* timeline, CharacterInstance* instance) = 0;
  // Frame 0 of a clip constructed at once, marked so that the next advance
  // does not move it on.
  virtual void ShowAtCreation(Timeline* timeline, CharacterInstance* instance) = 0;
  virtual void SetDepth(Timeline* timeline, int32_t depth) = 0;

  // ---- Unloaded and released ----
  // The unload event fired and the timeline marked unloading; true when the
  // event queued work.
  virtual bool Unload(Timeline* timeline) = 0;
  virtual bool Unloaded(const Timeline* timeline) = 0;
  // The instance's own timeline goes with its contents (of the given
  // character type). Answers the loaded movie the instance showed, which
  // goes later through DestroyLoadedMovie, or null.
  virtual Movie* ReleaseOwnTimeline(CharacterInstance* instance, Timeline* timeline,
                                    int type) = 0;
  // A loaded movie whose container went; level 0 lives on.
  virtual void DestroyLoadedMovie(Movie* movie) = 0;
  // The collector marks the timeline's script object.
  virtual void Mark(Timeline* timeline) = 0;

  // ---- The running timelines (newest first) ----
  // Added once: a timeline already running stays where it is.
  virtual void AddRunning(Timeline* timeline) = 0;
  // A walk of the list that would visit it next moves past it, then it
  // leaves the list (when it is in it).
  virtual void RemoveRunning(Timeline* timeline) = 0;
  virtual Timeline* FirstRunning() = 0;
  virtual Timeline* NextRunning(const Timeline* timeline) = 0;
  // The list goes; timelines that outlive it (levels) forget the display
  // list.
  virtual void DetachAll() = 0;

 protected:
  ~DisplayTimelines() = default;
};

#endif  // PLAYER_DISPLAY_DISPLAY_TIMELINES_H_
