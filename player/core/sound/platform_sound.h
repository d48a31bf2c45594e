// The concrete sound mixer of a player: it keeps the stream formats and
// decompressor ids the host announces, chooses the output format for the
// sounds that play, opens, pauses, resumes and closes the host's stream
// device, hands full output buffers to the host in order and accounts for
// every buffer the host completes. It also plays the device sounds the host
// decodes itself (device_sound.cpp).
#ifndef PLAYER_CORE_PLATFORM_SOUND_H_
#define PLAYER_CORE_PLATFORM_SOUND_H_

#include <cstdint>

#include "player/core/sound/sound_mixer.h"
#include "player/media/sound_decompressor.h"

class AsObject;
struct CharacterEntry;
class CorePlayer;
class Timeline;

// No stream sound format selected.
constexpr int32_t kNoStreamSoundFormat = 0xFFFF;

// Device-sound type codes: the kind in bits 30-16; bit 31 asks for caching.
enum : int32_t {
  kDeviceSoundMFiKind = 0x10000,
  kDeviceSoundMidiKind = 0x20000,
  kDeviceSoundCMidiKind = 0x30000,
  kDeviceSoundSMAFKind = 0x40000,
  kDeviceSoundMP3Kind = 0x50000,
  kDeviceSoundOther = 0x2000000,
  kDeviceSoundContainer = 0x1000,
};

// Device-sound capability bits.
enum DeviceSoundBit : uint16_t {
  kDeviceSoundMFi = 1,
  kDeviceSoundCompactMidi = 2,
  kDeviceSoundMidi = 4,
  kDeviceSoundSMAF = 8,
  kDeviceSoundMP3 = 16,
  kDeviceSoundStreamFormat = 0x8000,
};

// The kind of a device sound's data.
int32_t DetectDeviceSoundType(const uint8_t* data, int32_t length);

class PlatformSound : public SoundMixer {
 public:
  enum DeviceState : uint8_t { kDeviceClosed = 0, kDevicePaused = 1, kDeviceOpen = 2 };
  static constexpr int kSlots = 7;

  PlatformSound();
  ~PlatformSound() override;

  // The platform sound of a context's mixer (null for null).
  static PlatformSound* Of(SoundMixer* mixer) {
    return mixer ? mixer->GetPlatformSound() : nullptr;
  }

  // ---- SoundMixer ----
  PlatformSound* GetPlatformSound() override { return this; }
  void Lock() override {}
  void Unlock() override {}
  int32_t PlayingBufferIndex() override;
  bool GetOutputFormat(int32_t* samples, int32_t* count, int32_t* rate) override;

  // ---- From the host (the sound entry points; each takes null) ----
  static int32_t SetStreamFormat(SoundMixer* mixer, CorePlayer* player, const void* format,
                                 const void* layout);
  // The current slot's rate code, kNoStreamSoundFormat when none.
  static int32_t GetStreamFormat(SoundMixer* mixer);
  static int32_t BufferCompleted(SoundMixer* mixer);
  static void ResetStreamSound(SoundMixer* mixer);
  static void SetDeviceSoundTypes(SoundMixer* mixer, CorePlayer* player, int32_t count,
                                  const uint32_t* codes);
  static void NotifyDeviceSoundStatus(SoundMixer* mixer, CorePlayer* player, int32_t status);

  int32_t RegisterStreamFormat(CorePlayer* player, const SoundFormat* format,
                               const StreamSoundLayout* layout);
  int32_t CurrentRateCode() const;
  int32_t CompleteBuffer();
  void ResetStream();
  int32_t SetDeviceTypes(CorePlayer* player, int32_t count, const int32_t* codes);
  void NotifyDeviceStatus(CorePlayer* player, int32_t status);

  // ---- From the mixer ----
  // The host's id for a format byte's codec, 0 when the host lacks it.
  int32_t HostCodecId(uint8_t format) const;
  bool SelectOutputFormat(const SoundRecord* sound);
  void ForgetFormat();
  bool OpenHostDevice(int32_t flags);
  void CloseHostDevice();
  void PauseDevice();
  void ResumeDevice();
  bool IsDeviceOpen() const { return device_state_ == kDeviceOpen; }
  void QueueBuffer(OutputBuffer* record);
  // Before a jump of the host's: buffers mixed but not handed to the host
  // hold the sound of the frames being left; they go back unplayed.
  void PrepareForSeek();
  void SendPending();
  void PauseDeviceSound();
  void ResumeDeviceSound();
  // Accounts every output buffer in use as completed and frees it; both
  // rings empty.
  void CompleteAllBuffers();
  // Reports the sounds whose last sample the device has played by now
  // (asked each step, and as buffers complete), and asks the host for a
  // step when the next one is due.
  void CompleteHeardSounds();
  // Whether an output buffer in use holds samples of the channel.
  bool HoldsSamples(const SoundChannel* c) const;
  // Whether one holds decoded samples of a stream (not the silence of its
  // frames without blocks).
  bool HoldsSound(const SoundChannel* c) const;
  // A sound waits to be heard whole: the device stays open for it.
  bool AwaitsHeardSound() const;

  // ---- Completions owed once heard ----
  // An event sound mixed whole in output buffer `index`: its Sound object
  // is owed onSoundComplete once the device has played the buffers that
  // hold its samples, whatever becomes of the channel meanwhile.
  void OweCompletion(SoundChannel* c, int32_t index);
  // The host took a device sound's last sample: owed once the device has
  // played what it holds.
  void OweDeviceCompletion(CorePlayer* player, SoundChannel* c);
  // A script stop: what the channels it stops owe goes with them.
  void CancelCompletions(const SoundRecord* sound);
  void CancelTargetCompletions(const Timeline* timeline, const char* name);
  void CancelAllCompletions();
  // A timeline goes: the completions it started keep no pointer to it.
  void ForgetTimeline(const Timeline* timeline);
  // Marks for the collector the owed Sound objects of a player.
  void MarkCompletions(const CorePlayer* owner) const;
  int32_t owed_completions() const;
  // The player that announced formats or types (the host calls go to it).
  CorePlayer* host_player() const { return player_; }

  // ---- Device sounds (device_sound.cpp) ----
  // The registered code to play data with, or 0; the part to play goes out.
  // A container whose chunks run past the data gives
  // DefinitionHost::kDeviceSoundCorrupt.
  int32_t FindDeviceSoundType(CorePlayer* player, const uint8_t* data, int32_t length,
                              const uint8_t** out_data, int32_t* out_length);
  void PlayDeviceSound(CorePlayer* player, SoundChannel* channel, Timeline* target);
  void StopDeviceSound();
  void DetachTarget(Timeline* timeline);
  bool device_sounds_enabled() const { return device_sounds_enabled_ != 0; }
  const SoundRecord* playing_device_sound() const { return device_sound_; }
  SoundChannel* device_sound_channel() const { return device_channel_; }

  // ---- State read by the tests ----
  bool stream_format_known() const { return stream_format_known_ != 0; }
  int32_t current_slot() const { return current_slot_; }
  int32_t pending_count() const { return pending_count_; }
  int32_t host_count() const { return host_count_; }
  int32_t host_ring_at(int i) const { return host_ring_[(host_head_ + i) % kMaxOutputBuffers]; }
  int32_t handed_over() const { return handed_over_; }
  // The latency the player was last told, in milliseconds.
  int32_t told_latency_ms() const { return told_latency_ms_; }
  DeviceState device_state() const { return static_cast<DeviceState>(device_state_); }

 private:
  struct Slot {
    SoundFormat* format;
    uint16_t buffer_bytes;
    uint16_t buffer_count;
  };

  void ResetState();
  void AccountCompleted(int32_t index, bool stop_finished);
  // The host's stream device, through the installed player host.
  bool OpenStreamDevice();
  void CloseStreamDevice();
  void PlayStreamBuffer(void* data);
  void ClearDeviceClock(Timeline* timeline);
  void StartDeviceClock(Timeline* timeline);
  bool StartPlayingDevice(CorePlayer* player, SoundChannel* channel, Timeline* target,
                          int32_t loops);
  void Forget(void* block);

  uint8_t device_state_ = kDeviceClosed;
  int32_t stream_format_known_ = 0;
  int32_t device_sounds_enabled_ = 0;
  int32_t pending_ring_[kMaxOutputBuffers] = {};
  int32_t pending_head_ = 0;
  int32_t pending_count_ = 0;
  int32_t host_ring_[kMaxOutputBuffers] = {};
  int32_t host_head_ = 0;
  int32_t host_count_ = 0;
  int32_t handed_over_ = 0;
  int32_t* device_types_ = nullptr;
  int32_t device_type_count_ = 0;
  SoundRecord* device_sound_ = nullptr;
  SoundChannel* device_channel_ = nullptr;
  int32_t* codec_ids_ = nullptr;
  int32_t codec_id_count_ = 0;
  Slot slots_[kSlots] = {};
  int16_t current_slot_ = -1;
  int16_t previous_slot_ = -1;
  OutputBuffer* queued_[kMaxOutputBuffers] = {};
  CorePlayer* player_ = nullptr;
  int32_t told_latency_ms_ = 0;
  // A Sound object owed onSoundComplete once its sound is heard: apart
  // from the channel, which another sound's start may remove meanwhile.
  // A fixed table: a full one reports the newest at once.
  struct HeardCompletion {
    AsObject* object;  // a counted reference; null: the slot is free
    CorePlayer* owner;
    // What a script stop matches, as it matches a channel.
    const SoundRecord* sound;
    const Timeline* starting_timeline;
    const CharacterEntry* character;
    // Output buffers that still hold its samples (bit per buffer).
    uint32_t buffers;
    // The silence after its last sample in the last of them (ms).
    int32_t silent_tail_ms;
    int32_t due_ms;
    uint8_t due_set;
  };
  static constexpr int kHeardCompletions = 16;
  HeardCompletion* FreeCompletion();
  void ReleaseCompletion(HeardCompletion* r);
  // The buffers in use, a bit each.
  uint32_t InUseBuffers() const;
  // Sets the due time of a completion whose buffers the device took: what
  // the device still holds, less its silent tail (dropped: none).
  void SetHeardDue(HeardCompletion* r, bool dropped);
  HeardCompletion completions_[kHeardCompletions] = {};

  friend class SoundMixer;
};

#endif  // PLAYER_CORE_PLATFORM_SOUND_H_
