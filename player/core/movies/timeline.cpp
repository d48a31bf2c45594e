/*
 * Builds, resets and tears down the state a clip keeps while it plays, and answers questions about
 * its transform, labels and parent. The player is reached through root_movie, so until that is set
 * there is no player and IsRootMovie is false. MarkOwnInstance only marks the cached rotation and
 * scale stale; UpdateTransformCache recomputes them from the instance's matrix. Failures are kept
 * in load_status, which DoTag returns, so RunToFrame stops on them.
 */
#include "player/core/movies/timeline.h"

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/sound_mixer.h"
#include "player/display/character_instance.h"
#include "player/runtime/fixed_point.h"
#include "player/runtime/point_math.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"

namespace {

constexpr int kTagShowFrame = 1;
constexpr int kTagFrameLabel = 43;
constexpr int32_t kAngle180 = 180 << 16;

ScriptPlayer* PlayerOf(EngineContext* context) { return context ? context->player() : nullptr; }

}  // namespace

void TimelineRef::Release(TimelineRef* ref, Allocator* allocator) {
  if (!ref || --ref->count > 0) return;
  if (allocator) allocator->Free(ref);
}

Timeline::Timeline(EngineContext* engine_context)
    : flags(kConstructionFlags),
      stream(),
      stream_channel(nullptr),
      stream_start_frame(0),
      stream_block_position(0),
      display_values{100, 100, 0, 0, 100},
      jpeg_tables_position(0),
      jpeg_tables_end(0),
      frame_markers{-1, -1},
      device_sound_clock{-1, -1},
      root_movie(nullptr),
      host_movie(nullptr),
      next_timeline(nullptr),
      prev_timeline(nullptr),
      first_tag_position(0),
      data_length(0),
      current_frame(-1),
      frame_count(0),
      load_status(0),
      depth(0),
      frame_label(nullptr),
      display_list(nullptr),
      own_instance(nullptr),
      fired_events(0),
      x_axis_angle(0),
      y_axis_angle(0),
      rotation(),
      x_scale(int64_t{100}),
      y_scale(int64_t{100}),
      clip_event_handler(nullptr),
      self_ref(nullptr),
      script_object(engine_context, this, PlayerOf(engine_context)),
      context(engine_context),
      load_stream_id(0),
      location_kind(kDefaultLocationKind),
      last_clip_event_result(0),
      init_object(nullptr),
      advance_pass(0) {
  clip_actions.SetTimeline(this);
  for (ActionQueue& q : queues) q.Init();
  // The timeline keeps its own object; values never count it.
  script_object.Hold();
  // Reset needs the initialized members above, since it reads flags, stream_channel and
  // root_movie. The flags go from 0x900 to 0x103 here: the root-stream bit goes, the
  // play-requested bit stays, and playing and looping are added.
  Reset();
  frame_markers[0] = frame_markers[1] = -1;
  location_kind = kDefaultLocationKind;
  flags |= kTimelineTransformStale;
}

Timeline::~Timeline() {
  CorePlayer* p = player();
  if (p) p->ForgetTimeline(this);
  StopStreamSound();
  if (context && context->sound_mixer()) context->sound_mixer()->RetargetChannels(this);
  if (clip_event_handler) {
    clip_event_handler->Unhold();
    clip_event_handler = nullptr;
  }
  if (init_object) {
    init_object->Unhold();
    init_object = nullptr;
  }
  if (p) p->RemoveTimelineFromDisplay(this);
  // The record can outlive the timeline, so its pointer is cleared before the timeline's own
  // reference is dropped; remaining holders then find null, and the last of them frees the record.
  if (self_ref) {
    self_ref->timeline = nullptr;
    TimelineRef::Release(self_ref, context ? &context->heap_allocator() : nullptr);
    self_ref = nullptr;
  }
  for (ActionQueue& q : queues) q.Clear();
}

void Timeline::Reset() {
  current_frame = -1;
  frame_label = nullptr;
  // The ended bit must go, or DoTag would keep answering 2. Bits outside the mask, such as
  // play-requested, unloaded and transform-stale, survive a reset.
  flags = (flags & ~kResetClears) | kResetSets;
  data_length = 0;
  reader.Detach();
  rotation.SetZero();
  x_axis_angle = y_axis_angle = 0;
  x_scale.AssignInt(100);
  y_scale.AssignInt(100);
  StopStreamSound();
  stream.playback_format = kDefaultPlaybackFormat;
  frame_count = 0;
  load_status = 0;
  frame_markers[0] = frame_markers[1] = -1;
}

void Timeline::Stop() {
  SetFlag(kTimelinePlaying, false);
  StopStreamSound();
}

void Timeline::StopStreamSound() {
  if (stream_channel) {
    SoundMixer* mixer = context ? context->sound_mixer() : nullptr;
    if (mixer) mixer->RemoveChannel(stream_channel);
    SoundChannel::Release(stream_channel);
    stream_channel = nullptr;
  }
  // Runs even when there was no channel: Reset has just cleared this bit and relies on this line
  // to set it again for a root movie.
  SetFlag(kTimelineRootStream, IsRootMovie());
}

bool Timeline::IsRootMovie() const {
  return root_movie && static_cast<const Timeline*>(root_movie) == this;
}

CorePlayer* Timeline::player() const { return root_movie ? root_movie->owner_player : nullptr; }

void Timeline::MarkOwnInstance(CharacterInstance* instance) {
  if (instance && instance == own_instance) flags |= kTimelineTransformStale;
}

void Timeline::UpdateTransformCache() {
  const FixedMatrix* matrix = OwnInstanceMatrix();
  // An unplaced timeline keeps its old values and its stale bit, so a later call can still fill
  // the cache.
  if (!matrix) return;
  const FixedMatrix& m = *matrix;
  // x axis from (a, b), y axis from (c, d).
  if (m.b == 0) {
    x_scale.FromFixed(m.a < 0 ? -m.a : m.a);
    // With b zero the axis lies flat and its sign alone decides. For a = -65536 (-1.0 in 16.16)
    // the scale becomes 100 percent and the angle 180 degrees; a = 0 also gives 180, with scale 0.
    x_axis_angle = m.a <= 0 ? kAngle180 : 0;
  } else {
    x_scale.FromFixed(VectorLength(m.a, m.b));
    x_axis_angle = FixedAtan2(m.b, m.a);
  }
  x_scale.Mul(FixedNumber(int64_t{100}));
  if (m.c == 0) {
    y_scale.FromFixed(m.d < 0 ? -m.d : m.d);
    y_axis_angle = m.d <= 0 ? kAngle180 : 0;
  } else {
    y_scale.FromFixed(VectorLength(m.c, m.d));
    // A plain rotation has c = -sin and d = cos, so negating c makes both axis angles agree: a
    // quarter turn (a 0, b 1, c -1, d 0) gives 90 degrees for each. They differ only when the clip
    // is skewed or mirrored.
    y_axis_angle = FixedAtan2(-m.c, m.d);
  }
  y_scale.Mul(FixedNumber(int64_t{100}));
  rotation.FromFixed(x_axis_angle);
  flags &= ~kTimelineTransformStale;
}

int32_t Timeline::FindLabeledFrame(const char* label, int32_t first_frame) {
  if (!label || !reader.data()) return -1;
  // A script may search while this timeline is inside a tag: the search
  // runs on a copy, so the tag being read stays as it is.
  SwfReader scan = reader;
  scan.Seek(first_tag_position);
  int32_t frame = 0;
  for (;;) {
    // A malformed tag ends the search; the reader reported it to the movie.
    const int code = scan.NextTag(data_length);
    // Only the bytes that have arrived are searched, so during a load -1 can also mean that the
    // label is not there yet.
    if (code <= 0) return -1;
    if (code == kTagShowFrame) {
      // ShowFrame closes a frame, so a label after two of them belongs to frame 2, and a
      // first_frame of 3 passes it over.
      ++frame;
    } else if (code == kTagFrameLabel && frame >= first_frame) {
      const char* text = scan.ReadStringChecked();
      if (text && StrICmp(text, label) == 0) return frame;
    }
    scan.SkipToTagEnd();
  }
}

bool Timeline::FailsOnlyItsLoad() const {
  CorePlayer* p = player();
  return p && IsRootMovie() && static_cast<const Timeline*>(p->movies().level_zero()) != this;
}

void Timeline::FailCorrupt() {
  // The status is set on both paths, so a sprite inside a movie stops with -1 as well, before its
  // root movie gets the report.
  load_status = -1;
  // A loaded movie's load fails by its status (with its own line); any
  // other timeline's movie hears of it through its one door.
  if (FailsOnlyItsLoad()) return;
  if (root_movie) root_movie->ReportCorruptData();
}

void Timeline::FailAttachment() {
  load_status = -6;
  if (FailsOnlyItsLoad()) return;
  if (root_movie) root_movie->ReportCorruptData();
}

TimelineRef* Timeline::GetSelfReference() {
  if (self_ref) return self_ref;
  if (!context) return nullptr;
  void* block = context->heap_allocator().Alloc(sizeof(TimelineRef));
  if (!block) return nullptr;
  self_ref = static_cast<TimelineRef*>(block);
  self_ref->timeline = this;
  // This one reference is the timeline's own, given up in the destructor. Callers get the pointer
  // without a reference and must raise the count if they keep it.
  self_ref->count = 1;
  return self_ref;
}

const FixedMatrix* Timeline::OwnInstanceMatrix() const {
  return own_instance ? &own_instance->matrix : nullptr;
}

bool Timeline::ParentTimeline(const Timeline** parent) const {
  *parent = nullptr;
  // True means only that a parent instance exists; the pointer handed back is whatever that
  // instance's timeline field holds, so test it as well.
  if (!own_instance || !own_instance->parent) return false;
  *parent = own_instance->parent->timeline;
  return true;
}
