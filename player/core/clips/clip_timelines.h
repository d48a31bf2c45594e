// The player's work on the timelines of the clips its display list places:
// made over the character's movie and set up, shown at frame 0, unloaded,
// destroyed, and kept in the list of running timelines (linked through the
// timelines' own links, newest first).
#ifndef PLAYER_CORE_CLIP_TIMELINES_H_
#define PLAYER_CORE_CLIP_TIMELINES_H_

#include <cstdint>

#include "player/display/display_timelines.h"

class CorePlayer;
class DisplayList;

class ClipTimelines final : public DisplayTimelines {
 public:
  explicit ClipTimelines(CorePlayer* player) : player_(player) {}

  Movie* HostMovie(CharacterInstance* parent, const CharacterEntry* character,
                   int version) override;
  Timeline* NewObjectTimeline(CharacterInstance* instance, Movie* host_movie,
                              bool stopped) override;
  Timeline* NewSpriteTimeline(CharacterInstance* instance, const PlacementRecord& placement,
                              Movie* host_movie, int version) override;
  Timeline* ShowLoadedMovie(CharacterInstance* instance, const PlacementRecord& placement,
                            Movie* host_movie, int version) override;
  void ShowFirstFrame(Timeline* timeline, CharacterInstance* instance) override;
  void ShowAtCreation(Timeline* timeline, CharacterInstance* instance) override;
  void SetDepth(Timeline* timeline, int32_t depth) override;
  bool Unload(Timeline* timeline) override;
  bool Unloaded(const Timeline* timeline) override;
  Movie* ReleaseOwnTimeline(CharacterInstance* instance, Timeline* timeline, int type) override;
  void DestroyLoadedMovie(Movie* movie) override;
  void Mark(Timeline* timeline) override;
  void AddRunning(Timeline* timeline) override;
  void RemoveRunning(Timeline* timeline) override;
  Timeline* FirstRunning() override { return running_; }
  Timeline* NextRunning(const Timeline* timeline) override;
  void DetachAll() override;

 private:
  ClipTimelines(const ClipTimelines&) = delete;
  ClipTimelines& operator=(const ClipTimelines&) = delete;

  DisplayList* List();
  // A timeline for the instance over the character's movie, the
  // instance's own; null without memory.
  Timeline* NewTimeline(CharacterInstance* instance, Movie* host_movie);
  void DestroyTimeline(Timeline* timeline);
  // AddRunning for a timeline just made, which cannot be running yet.
  void PushNew(Timeline* timeline);
  // Clip actions and the init object of a placement, and the events fired
  // at once.
  void AttachClipActions(Timeline* timeline, const PlacementRecord& placement, bool fire_load,
                         int version);

  CorePlayer* player_;
  Timeline* running_ = nullptr;
};

#endif  // PLAYER_CORE_CLIP_TIMELINES_H_
