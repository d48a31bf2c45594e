// What a display list asks of its player. While it paints: the display
// rectangle, the host's transparent-area notification, the rendering-time
// counter, and (through the player's input router) the camera notice and the
// focus rectangle to draw. While its tree changes: the construction of new
// clips, what an instance needs of its timeline, and a clip's flag
// variables (the timelines' own life is DisplayTimelines'). The platform
// player answers; the defaults are those of a list with no player (no host,
// no keyboard focus, no scripts).
#ifndef PLAYER_DISPLAY_DISPLAY_HOST_H_
#define PLAYER_DISPLAY_DISPLAY_HOST_H_

#include <cstdint>

#include "player/runtime/int_rect.h"

class CharacterInstance;
class DisplayTextField;
class Movie;
class Timeline;

class DisplayHost {
 public:
  // ---- Painting ----
  // The player's display rectangle in pixels; false when it has none (the
  // whole surface is then shown).
  virtual bool GetDisplayRect(IntRect* /*out*/) { return false; }
  // Part of the display is painted with a background that is not opaque.
  virtual void NotifyTransparentRect(int16_t /*xmin*/, int16_t /*xmax*/, int16_t /*ymin*/,
                                     int16_t /*ymax*/) {}
  virtual void AddRenderingTime(uint32_t /*ms*/) {}
  // The camera changed (the input router maps pointer positions by it).
  virtual void OnCameraChanged() {}
  // The focus rectangle to draw, in sub-pixels, or null; and whether the
  // focused object is a text field.
  virtual const IntRect* VisibleFocusRect() { return nullptr; }
  virtual bool FocusIsTextField() { return false; }

  // ---- Input (the player's input router) ----
  // The instance's contents go: holders naming it are cleared.
  virtual void OnInstanceRemoved(CharacterInstance* /*instance*/) {}
  // A rebuilt timeline keeps new_instance for old_instance: holders move.
  virtual void OnInstanceReplaced(CharacterInstance* /*old_instance*/,
                                  CharacterInstance* /*new_instance*/) {}
  // An instance was placed: holders remembering its identity take it.
  virtual void OnInstanceAppeared(CharacterInstance* /*instance*/) {}
  // Places the records of a button's state in place of the old state's.
  virtual void SetButtonRecords(CharacterInstance* /*instance*/, int /*new_state*/,
                                int /*old_state*/) {}

  // ---- The tree ----
  // The text field of a placed edit-text character, or null (a list with no
  // player has none).
  virtual DisplayTextField* NewTextField(CharacterInstance* /*instance*/) { return nullptr; }
  // A script is running (a clip it places is constructed at once).
  virtual bool ScriptRunning() { return false; }
  // Constructs the clip of the timeline now: its class constructor and its
  // init object.
  virtual void ConstructClip(Timeline* /*timeline*/) {}
  // A variable of the clip timeline's object read as a flag, looked up as
  // the movie's code would; the default when it is missing or undefined.
  virtual bool ReadClipFlag(Timeline* /*clip*/, Movie* /*movie*/, const char* /*name*/,
                            bool default_value) {
    return default_value;
  }
  // ---- An instance's timeline (opaque here) ----
  // The timeline is being sought (its placements are replayed, not moves).
  virtual bool TimelineSeeking(const Timeline* /*timeline*/) { return false; }
  // The instance shows the timeline: its rotation and scale are worked out
  // again.
  virtual void MarkOwnInstance(Timeline* /*timeline*/, CharacterInstance* /*instance*/) {}
  // The SWF version of the timeline's movie; 0 without one.
  virtual int TimelineSwfVersion(const Timeline* /*timeline*/) { return 0; }
  // The instance that shows the timeline as its own, or null.
  virtual CharacterInstance* TimelineOwnInstance(const Timeline* /*timeline*/) { return nullptr; }
  // The clip events the timeline's object and clip actions handle.
  virtual uint32_t ClipEventMask(Timeline* /*timeline*/) { return 0; }
  // A movie of the font level, whose clips have no variables to ask.
  virtual bool IsFontMovie(const Movie* /*movie*/) { return false; }
  // The placed instance of the clip that a variable of the clip names (its
  // "hitArea"), or null.
  virtual CharacterInstance* ReadClipInstance(Timeline* /*clip*/, Movie* /*movie*/,
                                              const char* /*name*/) {
    return nullptr;
  }

  // ---- What a movie's placements may hold (display_account.h) ----
  // Whether the movie's placements are bounded (any movie but level 0's
  // own), with the bytes one such movie may hold and all of them together.
  virtual bool DisplayBounded(const Movie* /*movie*/, uint64_t* /*each_bytes*/,
                              uint64_t* /*together_bytes*/) {
    return false;
  }
  // A bounded movie's build begins and ends: what the heap refuses it there
  // fails that movie's work alone, and its lines are charged to it.
  virtual void BeginMovieBuild(const Movie* /*movie*/) {}
  virtual void EndMovieBuild() {}

 protected:
  ~DisplayHost() = default;
};

#endif  // PLAYER_DISPLAY_DISPLAY_HOST_H_
