// The per-player sound mixer and its channels. Every playing sound (event
// sounds of timelines and Sound objects, the stream sound of a timeline) is
// a SoundChannel in the mixer's list; the mixer decodes each channel through
// a host decompressor, mixes them into a ring of output buffers and hands
// every full buffer to the host's stream device. The concrete mixer is the
// PlatformSound (platform_sound.h), which talks to the host through the
// installed PlayerHost.
//
// Positions, in and out points, envelope points and the output buffer's
// length count rate units: samples at the top rate of a rate family (rate
// bits 3); a rate with shift s has (units >> s) real samples.
#ifndef PLAYER_CORE_SOUND_MIXER_H_
#define PLAYER_CORE_SOUND_MIXER_H_

#include <cstdint>

#include "player/media/sound_info.h"
#include "player/media/sound_signal.h"

class AsObject;
struct CharacterEntry;
class CorePlayer;
class EngineContext;
class PlatformSound;
class SoundMixer;
class Timeline;
struct SoundFormat;
struct SoundRecord;

// The SWF sound format byte.
enum : uint8_t {
  kSoundFormatStereo = 0x01,
  kSoundFormat16Bit = 0x02,
  kSoundFormatDevice = 0xF0,  // a device sound the host plays itself
};
// Codec nibbles the mixer decodes.
enum : int {
  kNibblePCM = 0,
  kNibbleADPCM = 1,
  kNibbleMP3 = 2,
  kNibblePCMI = 3,
  kNibbleMP3At8k = 14,
  kNibbleDevice = 15,
};

constexpr int kMaxOutputBuffers = 32;
constexpr int kMaxChannelBuffers = 8;

class SoundChannel {
 public:
  // The next block of a stream sound: 0 at the end of the stream; otherwise
  // sets frames_left when a block is ready (with the decompressor pointed at
  // it).
  using StreamFeed = int32_t (*)(SoundChannel* channel);

  // A channel of the player, from the player's allocator; null when memory
  // runs out. The caller holds the one reference.
  static SoundChannel* Create(CorePlayer* owner);
  // A channel that lives elsewhere (a record for the signal routines);
  // channels that play are made by Create and go by Release.
  explicit SoundChannel(CorePlayer* player = nullptr);
  ~SoundChannel();
  void AddRef() { ++ref_count; }
  // Drops one reference; the channel is destroyed at the last.
  static void Release(SoundChannel* channel);
  // Marks the channel and removes stopped channels of its mixer.
  void Stop();
  // In a mixer whose stream device is open, and not marked for stop.
  bool IsAudible() const;
  // The stream block (SWF frame) heard now.
  int32_t StreamBlockPosition();
  // The last stream block (SWF frame) with sound mixed of it; -1 for none.
  int32_t LastSoundingBlock() const;
  bool IsDeviceSound() const;
  bool IsStream() const { return stream_feed != nullptr; }
  // Takes a counted reference of the object to tell when the sound ends.
  void SetSoundObject(AsObject* object);
  // Envelope, sync flags, loops and in and out points of a start record.
  void SetInfo(const SoundInfo& info);

  // ---- Fields, in their order ----
  CorePlayer* owner;
  SoundMixer* mixer;        // while in a mixer's list
  SoundChannel* next;
  int32_t ref_count;
  int32_t stop;             // marked for removal
  int32_t buffers_pending;  // output buffers holding its samples
  int32_t finished;         // all its data have been mixed
  Timeline* starting_timeline;
  Timeline* target;
  CharacterEntry* character;
  SoundRecord* sound;
  int32_t envelope_count;
  SoundEnvelopePoint envelope[kMaxEnvelopePoints];
  int32_t sync_flags;
  int32_t loop_count;
  int32_t in_point;
  int32_t out_point;
  StreamFeed stream_feed;
  Timeline* stream_timeline;
  int32_t buffer_samples[kMaxOutputBuffers];
  int32_t played_samples;
  int32_t last_completion_ms;
  int32_t frames_left;
  int32_t pending_offset;
  uint8_t pending_offset_set;
  uint8_t first_buffer;
  uint8_t block_done;
  uint8_t end_of_stream;
  int32_t envelope_position;
  int32_t position;
  int32_t end;
  // The last frame of the previous buffer, for the halving and doubling
  // filters.
  int32_t previous_sample_flag;
  uint8_t previous_frame[4];
  void* decompressor;
  AsObject* sound_object;
  // An event sound: the silence after its last sample in the last output
  // buffer that holds any (ms); the device plays that before the buffer's
  // end.
  int32_t silent_tail_ms;
  // A stream: per output buffer, where its last decoded sample ends (its
  // frames; 0 for none), and when the last one the device took is heard
  // (PlatformSound::AccountCompleted).
  int32_t buffer_sounding[kMaxOutputBuffers];
  // Samples mixed so far and the end of the last decoded one, counted as
  // played_samples is (from the stream's first frame).
  int32_t mixed_samples;
  int32_t sounding_end;
  int32_t last_sample_due_ms;
  uint8_t last_sample_due_set;
  // Mixed whole and taken by the device: heard whole at heard_due_ms
  // (PlatformSound::CompleteHeardSounds).
  int32_t heard_due_ms;
  uint8_t heard_due_set;
  // A stream heard out: its level's frame sync moves the timeline on at
  // once (CorePlayer::SyncToStreamSound takes it).
  uint8_t heard_out;
};

// An output buffer of the ring.
struct OutputBuffer {
  int32_t in_use;
  uint8_t* data;
  int32_t bytes;
  int32_t index;
};

class SoundMixer {
 public:
  virtual ~SoundMixer();
  virtual PlatformSound* GetPlatformSound() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The output buffer the host plays now, -1 when it holds none.
  virtual int32_t PlayingBufferIndex() = 0;
  // The host's first stream format: samples per buffer in rate units,
  // buffer count and rate; false without one.
  virtual bool GetOutputFormat(int32_t* samples, int32_t* count, int32_t* rate) = 0;

  void Init(EngineContext* context);
  void Release();

  // ---- Channels ----
  // 1 when the channel was added (with a reference), else 0.
  int32_t StartChannel(SoundChannel* channel, Timeline* target);
  void RemoveChannel(SoundChannel* channel);
  // Marks for the collector the Sound objects of the player's channels
  // (and of the device's channel): a playing sound still moves its
  // object's position and owes it onSoundComplete.
  void MarkSoundObjects(const CorePlayer* owner);
  // A sound record is going: its channels stop.
  void StopSoundData(SoundRecord* sound);
  // The channels a timeline started (with that export name, when given).
  void StopTargetSounds(Timeline* timeline, const char* name = nullptr);
  void StopAllChannels();
  // Stops the device sound and closes the device with every channel.
  void StopAllSounds();
  void RemoveStoppedChannels();
  // Channels targeting a timeline that goes now target its root movie.
  void RetargetChannels(Timeline* timeline);
  bool IsSoundPlaying(const SoundRecord* sound);
  bool IsAudible();

  // ---- Device and buffers ----
  void OpenDevice();
  void CloseDevice(bool stop_all);
  void AllocateBuffers();
  // Once per frame: fills free output buffers, at most count - 1; a
  // drained device with nothing to mix closes, unless asked from inside a
  // run of script (may_close false), which leaves that to the frame.
  void FillBuffers(bool may_close = true);
  int32_t FillBuffer(int32_t index);
  // Builds one output buffer; 0 when there was nothing to mix.
  int32_t MixBuffer(int32_t index);
  void Pause(CorePlayer* player);
  void Resume(CorePlayer* player);

  // ---- Rate conversion over the mixer's state (sound_rate_conversion) ----
  static constexpr int kRateTables = 4;
  // The format flags and rate of a format record: writes both words of
  // `flags_pair` and the rate, and returns 1; 0 (nothing written) for a rate
  // code, sample size or channel count out of range.
  static int32_t FormatFlags(const SoundFormat& format, int32_t* flags_pair, int32_t* rate);
  // The channel's samples for `units` rate units of output.
  int32_t ChannelSampleCount(const SoundChannel* channel, int32_t units, int32_t output_rate,
                             int32_t sound_rate) const;
  // The cross-family step and fraction tables for an output rate.
  void BuildRateTables(int32_t output_rate);
  void FreeRateTables();
  // Converts `in_frames` frames of a source at `source_khz` (whole kHz) of
  // the other rate family into the output rate, filling `output_samples`
  // frames of `out`.
  void ResampleMono8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleStereo8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleMono16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleStereo16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const;

  // The player's own sound transform {volume, ll, lr, rl, rr} (percent),
  // over every channel.
  int32_t global_transform[5] = {100, 100, 0, 0, 100};
  // Output rate in Hz and samples per output buffer at that rate.
  int32_t output_rate = 0;
  int32_t output_samples = 0;
  // Output format flags, twice.
  int32_t output_flags[2] = {0, 0};
  // Cross-family conversion: table k serves sources of 5 or 8 kHz (0), 11 or
  // 16 (1), 22 or 32 (2), 44 (3), or is null. A period of a table gives
  // rate_period_out[k] output frames from rate_period_in[k] input frames:
  // output-kHz frames from source-kHz frames, except that a 5512 Hz source
  // on an 8 kHz family output takes 11 frames over two milliseconds.
  uint8_t* rate_fraction[kRateTables] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* rate_step[kRateTables] = {nullptr, nullptr, nullptr, nullptr};
  int32_t rate_period_in[kRateTables] = {0, 0, 0, 0};
  int32_t rate_period_out[kRateTables] = {0, 0, 0, 0};
  int32_t rate_table_length = 0;  // output kHz

  // ---- State read by the platform sound and the tests ----
  SoundChannel* channels() const { return channels_; }
  int32_t output_buffer_count() const { return output_buffer_count_; }
  int32_t samples_per_buffer_units() const { return buffer_units_; }
  int32_t bytes_per_buffer() const { return buffer_bytes_; }
  const OutputBuffer& output_record(int i) const { return records_[i]; }
  bool drained() const { return drained_ != 0; }
  void set_drained(bool drained) { drained_ = drained ? 1 : 0; }
  bool paused() const { return paused_ != 0; }
  EngineContext* owner() const { return owner_; }
  // The player of the owning context.
  CorePlayer* player() const;
  int32_t channel_buffer_bytes() const { return channel_buffer_bytes_; }
  // The player's Sound objects alive: raised by their constructor, lowered
  // by their finalizer.
  int32_t sound_object_count() const { return sound_objects_; }
  void CountSoundObject(int32_t delta) { sound_objects_ += delta; }

 protected:
  SoundMixer();
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  void FreeBuffers();
  void FreeChannelBuffers();
  // The next zeroed channel buffer; null once 8 are in use or without
  // memory.
  uint8_t* GetChannelBuffer();
  // Decoding, loops and stream blocks of one channel into its buffer; the
  // frames produced.
  void DecodeStream(SoundChannel* c, uint8_t* out, int32_t frames, int32_t frame_bytes,
                    int32_t index);
  void DecodeEvent(SoundChannel* c, uint8_t* out, int32_t frames, int32_t frame_bytes);
  // Rate, width and channels into the output format; false when a
  // conversion buffer cannot be had.
  bool ConvertChannel(SoundChannel* c, uint8_t* buffer, int32_t frames);
  void ApplyTargetTransform(SoundChannel* c, uint8_t* buffer);
  void SumChannels(uint8_t* out, int32_t count);
  void MarkPlayed(SoundChannel* c, const uint8_t* data);
  void ResetDecoder(SoundChannel* c);

  SoundChannel* channels_ = nullptr;
  int32_t buffer_units_ = 0;
  int32_t output_buffer_count_ = 4;
  int32_t buffer_bytes_ = 0;
  uint8_t* buffers_[kMaxOutputBuffers] = {};
  int32_t channel_buffer_bytes_ = 0;
  int32_t channel_buffers_used_ = 0;
  uint8_t* channel_buffers_[kMaxChannelBuffers] = {};
  int32_t channel_buffer_sizes_[kMaxChannelBuffers] = {};
  OutputBuffer records_[kMaxOutputBuffers] = {};
  EngineContext* owner_ = nullptr;
  int32_t drained_ = 0;
  uint8_t paused_ = 0;
  // Set while buffers are filled: a nested fill returns at once.
  uint8_t filling_ = 0;
  int32_t sound_objects_ = 0;

  friend class SoundChannel;
};

#endif  // PLAYER_CORE_SOUND_MIXER_H_
