// The frame sequencer of one sprite or one loaded movie.
//
// A timeline reads its tags through its own reader, whose data and limits are
// those of its root movie's buffer; it knows its current frame and frame
// count, owns the clip's script object, its four action queues and its
// stream-sound state, and caches the clip's rotation and scale. A Movie is a
// timeline that also owns the movie's data (movie.h).
//
// The script object is embedded and never counted: values refer to it
// through clip references. Others refer to the timeline itself weakly
// through its self-reference record, which outlives it while referenced.
#ifndef PLAYER_CORE_TIMELINE_H_
#define PLAYER_CORE_TIMELINE_H_

#include <cstdint>

#include "player/core/clips/clip_actions.h"
#include "player/display/character_entry.h"
#include "player/runtime/fixed_number.h"
#include "player/script/action_queue.h"
#include "player/script/as_function_object.h"
#include "player/script/swf_reader.h"

class AsObject;
class CharacterInstance;
struct CharacterEntry;
class CorePlayer;
class DisplayList;
class EngineContext;
class Movie;
class SoundChannel;

// Play-state flags of a timeline.
enum TimelineFlag : uint32_t {
  kTimelinePlaying = 0x1,
  kTimelineLoop = 0x2,
  kTimelineLoadFired = 0x4,        // kept by ClipTimelines
  kTimelineDeviceSound = 0x8,
  kTimelineStreamBlockPending = 0x10,
  kTimelineShownAtCreation = 0x20, // kept by ClipTimelines
  kTimelineSkipActions = 0x40,
  kTimelineSeeking = 0x80,
  kTimelinePlayRequested = 0x100,
  kTimelineStreamWaiting = 0x200,
  kTimelineUnloaded = 0x400,       // set by ClipTimelines
  kTimelineRootStream = 0x800,
  kTimelineEnded = 0x1000,
  kTimelineTransformStale = 0x2000,
  kTimelineConstructQueued = 0x4000, // kept by ClipTimelines: the construct event
                                     // went to the init queue at placement
};

// The stream-sound state of a timeline: the SoundStreamHead values and what
// the stream pump keeps between blocks. A SoundStreamHead clears it all
// before filling it. The record is the stream channel's sound: its data is
// the block being played.
struct StreamSoundHead {
  uint8_t playback_format;
  uint8_t stream_format;     // codec in the high nibble; rate, size, channels below
  uint8_t current_format;
  uint16_t samples_per_block;
  int32_t latency_seek;      // MP3-framed codecs
  SoundRecord record;
  // The pump reads tags on its own from here: the data, the bytes there
  // and its position (a loader's chunk while it pumps, else the movie's).
  const uint8_t* pump_data;
  int32_t pump_available;
  int32_t pump_position;
  int32_t frames_passed;     // ShowFrame tags the pump went past
  // The block handed to the channel: its sample count and seek samples.
  int32_t block_samples;
  int32_t seek_samples;
};

// The shared record through which others refer to a timeline weakly: the
// timeline clears the pointer when it goes; the last reference frees it.
struct TimelineRef {
  Timeline* timeline;
  int32_t count;

  // Drops one reference; frees the record at zero.
  static void Release(TimelineRef* ref, Allocator* allocator);
};

class Timeline {
 public:
  // Indices of the four action queues.
  enum QueueIndex { kInitQueue = 0, kConstructQueue = 1, kMainQueue = 2, kDeferredQueue = 3 };
  static constexpr int kQueueCount = 4;
  // Location kind of data whose origin the host has not reported.
  static constexpr int32_t kDefaultLocationKind = 2;
  // The stream playback format of a reset timeline: 22 kHz, 16-bit stereo.
  static constexpr uint8_t kDefaultPlaybackFormat = 11;
  // Flags of a fresh timeline, and those a reset clears and sets.
  static constexpr uint32_t kConstructionFlags = 0x900;
  static constexpr uint32_t kResetClears = 0x10E8 | kTimelineRootStream;
  static constexpr uint32_t kResetSets = kTimelinePlaying | kTimelineLoop;

  explicit Timeline(EngineContext* context);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Back to frame -1 with no data; playing and looping.
  void Reset();
  void SetFlag(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
  // True when any of the bits is set.
  bool TestFlag(uint32_t bits) const { return (flags & bits) != 0; }
  // Clears the playing flag and stops the stream sound.
  void Stop();
  void StopStreamSound();
  // The cached rotation and scale are stale when the instance is ours.
  void MarkOwnInstance(CharacterInstance* instance);
  // Recomputes rotation and scale from the own instance's matrix.
  void UpdateTransformCache();
  // The frame (counted in ShowFrame tags from the first tag) of the first
  // FrameLabel at or after first_frame that matches the label ignoring
  // case, or -1. The timeline's reader is left as it is.
  int32_t FindLabeledFrame(const char* label, int32_t first_frame);
  // Load status -1 (-6) and a fatal corrupt-data report.
  // Corrupt data: the load of a movie loaded into a level or clip fails
  // (its completion reports the error); the root movie's ends the player.
  void FailCorrupt();
  bool FailsOnlyItsLoad() const;
  void FailAttachment();
  int32_t GetClipEventResult() const { return last_clip_event_result; }
  // The self-reference record, made on first use; null without memory.
  TimelineRef* GetSelfReference();
  // The player of the root movie, or null.
  CorePlayer* player() const;
  bool IsRootMovie() const;
  ActionQueue* queue(int index) { return &queues[index]; }
  // The own instance's matrix, or null while the timeline is not placed.
  const FixedMatrix* OwnInstanceMatrix() const;
  // The timeline of the own instance's parent; false without an instance
  // or a parent.
  bool ParentTimeline(const Timeline** parent) const;

  // ---- Tag dispatcher (tag_dispatcher.cpp) ----
  // Reads and handles one tag: 2 after the End tag, 1 when the tag is not
  // complete yet or an import library is still loading, -1 when the reader
  // is outside its limits, -5 for content of the other script machine (the
  // movie is stopped and reset); otherwise the load status (0 when handled).
  int DoTag();
  // DoTag until the current frame reaches the frame, a call answers
  // non-zero or the player stops; 0 when already there.
  int RunToFrame(int32_t frame);
  // The ImportAssets (version2 false) and ImportAssets2 bodies.
  void DoImportAssets(bool version2);

  // ---- Frame control (frame_control.cpp) ----
  // Stops and goes to the frame (0-based; below 0 gives 0).
  void GotoFrame(int32_t frame);
  // Plays; with rewind a stopped last frame of a non-looping timeline goes
  // back to frame 0 first.
  void Play(bool rewind);
  // Reads on to the frame; with seek_mode the frames passed over run without
  // actions and sounds, and a backward seek rebuilds from the first frame.
  // Results as DoTag, and -2 when the own instance cannot be placed.
  int SeekFrame(int32_t frame, bool seek_mode);
  // The per-tick step: n frames, or a rebuild of the current one.
  void AdvanceFrame(int32_t frames, bool refresh);

  // ---- Clip geometry (later work) ----
  // Copies the held init object's properties onto the clip and lets it go.
  void ApplyInitObject();
  // A new scale (property 2 or 3), size (8, 9) or rotation (10) kept with
  // the other values; the matrix is rebuilt. False when nothing changed.
  bool SetScaleRotation(int property, const FixedNumber& value);

  // ---- Exports (later work) ----
  // The character exported under the linkage name by the root movie, else
  // by the host movie; null when there is none.
  CharacterEntry* FindExportedCharacter(const char* name);

  // ---- Placement tags (timeline_placement.cpp) ----
  void PlaceObject();
  // Tag 26 with one flag byte, tag 70 (two flag bytes) without.
  void PlaceObject2(bool one_flag_byte);
  // Tags 5 and 28.
  void RemoveObject();
  // Takes the child's instance away from this timeline's, or with replace
  // puts an empty sprite with the child's name, transform and clip actions
  // at its depth.
  void ReplaceChild(Timeline* child, bool replace);
  // Puts the entry at the child's depth in its place, with the child's
  // name, transform and clip actions (and clip depth when asked); the new
  // instance, or null (the child is gone either way).
  CharacterInstance* PlaceInsteadOfChild(Timeline* child, CharacterEntry* entry,
                                         bool keep_clip_depth);
  // Runs the clip's construct actions at once, nested in the running script.
  void RunConstructEvent();

  // The font of the root movie, else of the host movie.
  CharacterEntry* FindFont(const char* name, uint32_t style);

  // ---- Bitmaps (jpeg_tables.cpp, bitmap_decoding.cpp) ----
  // Tag 8: the first JPEGTables tag of the root movie gives its DefineBits
  // tags their tables.
  void JpegTables();
  // Makes the pixels of a bitmap entry of this movie present (decoded from
  // its tag on first use and after a purge).
  void DecodeBitmap(CharacterEntry* entry);
  // Decodes the JPEG data the reader covers into the entry's bitmap, with
  // out-of-memory reports deferred and one purge-and-retry when retry is
  // set; false after reporting error 9 (memory) or 6.
  bool DecodeJpegInto(CharacterEntry* entry, SwfReader* jpeg, bool has_alpha, bool retry);

  // ---- Tag bodies of other parts of the player ----
  // Their bodies come with those parts.
  void ExportAssets();
  void DoInitAction();
  void SoundStreamHead();
  void StartStreamBlock();
  // After a start or seek, the latency samples of the block are skipped.
  void ResyncStream();
  // One step of the stream pump: the tags of one SWF frame from the pump's
  // position (false while buffering, at the End tag or without data).
  bool PumpStreamSound();
  // The mixer asks a stream channel for its next block.
  static int32_t StreamSoundCallback(SoundChannel* channel);
  // An event sound: sound_id -1 reads the id and sound info of a
  // StartSound tag from the reader.
  bool StartSound(SwfReader* sound_reader, const FixedNumber* offset_seconds,
                  AsObject* sound_object, int32_t sound_id, int32_t loops);

  // ---- Fields, in their order ----
  SwfReader reader;
  uint32_t flags;
  StreamSoundHead stream;
  SoundChannel* stream_channel;  // one reference, or null
  int32_t stream_start_frame;
  int32_t stream_block_position;
  int32_t display_values[5];     // 100, 100, 0, 0, 100
  int32_t jpeg_tables_position;
  int32_t jpeg_tables_end;
  int32_t frame_markers[2];      // -1: none
  // A device sound's clock: the time it started or resumed and the frame
  // then; -1 while none plays.
  int32_t device_sound_clock[2];
  Movie* root_movie;
  Movie* host_movie;
  Timeline* next_timeline;
  // The one before in the player's running list (ClipTimelines; null at
  // its head and outside it), so that a timeline leaves the list at once.
  Timeline* prev_timeline;
  int32_t first_tag_position;
  int32_t data_length;           // bytes valid from the reader's data
  int32_t current_frame;         // -1 before the first frame
  int32_t frame_count;
  int32_t load_status;           // 0, or -1 corrupt, -2 memory, -4 inflate, -6 attachment
  int32_t depth;
  const char* frame_label;       // inside the data; null after a reset
  DisplayList* display_list;
  CharacterInstance* own_instance;
  ClipActions clip_actions;
  uint32_t fired_events;         // clip events fired since the last enterFrame
  int32_t x_axis_angle;          // 16.16 degrees
  int32_t y_axis_angle;
  FixedNumber rotation;          // degrees
  FixedNumber x_scale;           // percent
  FixedNumber y_scale;
  AsObject* clip_event_handler;  // held
  TimelineRef* self_ref;
  MovieClipObject script_object;
  EngineContext* context;
  ActionQueue queues[kQueueCount];
  int32_t load_stream_id;
  int32_t location_kind;
  int32_t last_clip_event_result;
  AsObject* init_object;         // held until applied
  // The level advance that last found this clip below its level (0: none).
  uint32_t advance_pass;

 private:
  // A control tag of this timeline.
  void RunControlTag(int code);
  // Places the movie-root character that shows this timeline under the
  // display root; false when it cannot.
  bool PlaceOwnInstance();
  // Frames before the target pass without actions and sounds.
  int SeekThrough(int32_t frame);
  // A SoundStreamBlock the pump read: the stream channel's next block.
  void TakeStreamBlock(SwfReader* reader, int32_t tag_end);
};

#endif  // PLAYER_CORE_TIMELINE_H_
