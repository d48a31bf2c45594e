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

#include "player/core/clip_actions.h"
#include "player/core/swf_reader.h"
#include "player/runtime/fixed_number.h"
#include "player/script/action_queue.h"
#include "player/script/as_function_object.h"

class AsObject;
class CharacterInstance;
class CorePlayer;
class DisplayList;
class EngineContext;
class Movie;
class SoundChannel;

// Play-state flags of a timeline.
enum TimelineFlag : uint32_t {
  kTimelinePlaying = 0x1,
  kTimelineLoop = 0x2,
  kTimelineLoadFired = 0x4,        // kept by the display code
  kTimelineDeviceSound = 0x8,
  kTimelineStreamBlockPending = 0x10,
  kTimelineShownAtCreation = 0x20, // kept by the display code
  kTimelineSkipActions = 0x40,
  kTimelineSeeking = 0x80,
  kTimelinePlayRequested = 0x100,
  kTimelineStreamWaiting = 0x200,
  kTimelineUnloaded = 0x400,       // set by the display code
  kTimelineRootStream = 0x800,
  kTimelineEnded = 0x1000,
  kTimelineTransformStale = 0x2000,
};

// The stream-sound state of a timeline: the SoundStreamHead values and what
// the stream pump keeps between blocks. A SoundStreamHead clears it all
// before filling it.
struct StreamSoundHead {
  uint8_t playback_format;
  uint8_t stream_format;     // codec in the high nibble; rate, size, channels below
  uint8_t current_format;
  uint16_t samples_per_block;
  int32_t words[2];
  int32_t latency_seek;      // MP3-framed codecs
  int32_t state[2];
  uint16_t state_short;
  uintptr_t block_data;      // the current block, for the stream loader
  int32_t tail[2];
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
  // case, or -1. The reader position is kept.
  int32_t FindLabeledFrame(const char* label, int32_t first_frame);
  // Load status -1 (-6) and a fatal corrupt-data report.
  void FailCorrupt();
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

  // ---- Frame control (frame_control.cpp) ----
  // Stops and goes to the frame (0-based; below 0 gives 0).
  void GotoFrame(int32_t frame);
  // The per-tick step: n frames, or a rebuild of the current one.
  void AdvanceFrame(int32_t frames, bool refresh);
  // Goes to the frame and places its children; seeking backwards rebuilds
  // them. The status of the tag run (as the dispatcher's), -2 when a root
  // instance cannot be placed.
  int SeekFrame(int32_t frame, bool seek_mode);

  // ---- Clip geometry (later work) ----
  // Copies the held init object's properties onto the clip and lets it go.
  void ApplyInitObject();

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
  Movie* root_movie;
  Movie* host_movie;
  Timeline* next_timeline;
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
};

#endif  // PLAYER_CORE_TIMELINE_H_
