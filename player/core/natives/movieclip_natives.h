// What the MovieClip natives (table 900) share with the drawing natives
// (table 901): the procedure that places a clip made by script, in its
// attachMovie and createEmptyMovieClip forms.
//
// Depths: a script depth d lies at d + 16384 in the display list. Internal
// depths above kMaxScriptPlacementDepth are reserved; no method places,
// swaps or looks up a clip there.
#ifndef PLAYER_CORE_MOVIECLIP_NATIVES_H_
#define PLAYER_CORE_MOVIECLIP_NATIVES_H_

#include <cstdint>

class AsObject;
class CharacterInstance;
class Movie;
class Timeline;
struct AsNativeCall;
struct CharacterEntry;

constexpr int64_t kScriptDepthOffset = 0x4000;
constexpr int64_t kMaxScriptPlacementDepth = 0x7efffffc;
// The id of the empty sprite that createEmptyMovieClip places.
constexpr uint16_t kCharIdScriptEmptySprite = 65530;

// The bytes of a clip loaded so far and in all: a loaded non-SWF movie's
// received and expected counts, else the clip's available data and its
// movie's length (a root) or its sprite's body length; false without a
// movie.
bool ClipByteCounts(Timeline* clip, int64_t* loaded, int64_t* total);

// The indices of table 900.
enum MovieClipMethod : int32_t {
  kClipAttachMovie = 0,
  kClipSwapDepths = 1,
  kClipLocalToGlobal = 2,
  kClipGlobalToLocal = 3,
  kClipHitTest = 4,
  kClipGetBounds = 5,
  kClipGetBytesTotal = 6,
  kClipGetBytesLoaded = 7,
  kClipAttachAudio = 8,
  kClipAttachVideo = 9,
  kClipGetDepth = 10,
  kClipSetMask = 11,
  kClipPlay = 12,
  kClipStop = 13,
  kClipNextFrame = 14,
  kClipPrevFrame = 15,
  kClipGotoAndPlay = 16,
  kClipGotoAndStop = 17,
  kClipDuplicateMovieClip = 18,
  kClipRemoveMovieClip = 19,
  kClipStartDrag = 20,
  kClipStopDrag = 21,
  kClipGetNextHighestDepth = 22,
  kClipGetInstanceAtDepth = 23,
  kClipGetSWFVersion = 24,
  kClipAttachBitmap = 25,
  kClipTabIndexGet = 200,
  kClipTabIndexSet = 201,
  kClipLockRootGet = 300,
  kClipLockRootSet = 301,
  kClipTransformGet = 419,
  kClipTransformSet = 420,
};

// Whether the running code may act on the call's receiver, when that is a
// clip: the methods of clips (this table, drawing, text fields) leave a
// clip of a movie it may not reach as it is, however they were reached.
bool MayActOnSelf(AsNativeCall* call);

// One clip placed by script under a parent clip.
struct ScriptClipPlacement {
  Timeline* parent;
  CharacterEntry* character;
  const char* name;
  int64_t depth;     // internal
  AsObject* init;    // may be null
};

// Replaces whatever sits at the depth under the parent with the character;
// the call's result becomes the new clip when the running code is SWF 6 or
// later (or no script runs) and the new instance is a clip.
void PlaceScriptClip(AsNativeCall* call, const ScriptClipPlacement& placement);

// createEmptyMovieClip(name, depth) on the call's receiver: the root movie's
// empty sprite (made on first use) through PlaceScriptClip.
void CreateEmptyMovieClip(AsNativeCall* call);

// The root movie's empty sprite (one frame, no tags) under
// kCharIdScriptEmptySprite, made on first use; null without memory.
CharacterEntry* ScriptEmptySprite(Movie* root);

#endif  // PLAYER_CORE_MOVIECLIP_NATIVES_H_
