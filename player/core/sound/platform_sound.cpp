// The platform sound's stream side: the formats the host announces, the
// choice of output format, the host device's states and the two rings of
// output buffers (queued, and held by the host).
#include "player/core/sound/platform_sound.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/player_host.h"
#include "player/display/character_entry.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"
#include "player/script/engine_context.h"

namespace {

// The slot of a rate code: 44100, 32000, 22050, 16000, 11025, 8000, 5512 Hz.
int SlotOfRateCode(uint16_t code) {
  switch (code) {
    case 4: return 0;
    case 7: return 1;
    case 3: return 2;
    case 6: return 3;
    case 2: return 4;
    case 5: return 5;
    case 1: return 6;
    default: return -1;
  }
}

int32_t SlotRate(int slot) {
  static const int32_t kRates[PlatformSound::kSlots] = {44100, 32000, 22050, 16000,
                                                        11025, 8000,  5512};
  return kRates[slot];
}

int32_t Now31() { return static_cast<int32_t>(GetRawTime() & 0x7fffffff); }

}  // namespace

PlatformSound::PlatformSound() = default;

PlatformSound::~PlatformSound() {
  Forget(device_types_);
  Forget(codec_ids_);
  for (Slot& s : slots_) Forget(s.format);
  SoundChannel::Release(heard_device_channel_);
}

void PlatformSound::Forget(void* block) {
  if (block) ::operator delete(block);
}

void PlatformSound::ResetState() {
  stream_format_known_ = 0;
  device_sounds_enabled_ = 0;
  Forget(device_types_);
  device_types_ = nullptr;
  device_type_count_ = 0;
  Forget(codec_ids_);
  codec_ids_ = nullptr;
  codec_id_count_ = 0;
  pending_head_ = pending_count_ = 0;
  host_head_ = host_count_ = handed_over_ = 0;
  device_state_ = kDeviceClosed;
  device_sound_ = nullptr;
  device_channel_ = nullptr;
  current_slot_ = previous_slot_ = -1;
  player_ = nullptr;
}

// ---- SoundMixer ----

int32_t PlatformSound::PlayingBufferIndex() {
  return host_count_ > 0 ? host_ring_[host_head_] : -1;
}

bool PlatformSound::GetOutputFormat(int32_t* samples, int32_t* count, int32_t* rate) {
  for (const Slot& s : slots_) {
    if (!s.format) continue;
    int32_t flags[2] = {0, 0};
    int32_t hz = 0;
    if (!FormatFlags(*s.format, flags, &hz)) continue;
    const int32_t frame = s.format->bytes_per_sample * s.format->channels;
    *samples = (s.buffer_bytes / frame) << SoundRateShift(flags[0]);
    *count = s.buffer_count;
    *rate = hz;
    return true;
  }
  return false;
}

// ---- From the host ----

int32_t PlatformSound::SetStreamFormat(SoundMixer* mixer, CorePlayer* player, const void* format,
                                       const void* layout) {
  PlatformSound* sound = Of(mixer);
  if (!sound || !format || !layout) return 0;
  return sound->RegisterStreamFormat(player, static_cast<const SoundFormat*>(format),
                                     static_cast<const StreamSoundLayout*>(layout));
}

int32_t PlatformSound::GetStreamFormat(SoundMixer* mixer) {
  PlatformSound* sound = Of(mixer);
  return sound ? sound->CurrentRateCode() : kNoStreamSoundFormat;
}

int32_t PlatformSound::BufferCompleted(SoundMixer* mixer) {
  PlatformSound* sound = Of(mixer);
  return sound ? sound->CompleteBuffer() : 0;
}

void PlatformSound::ResetStreamSound(SoundMixer* mixer) {
  if (PlatformSound* sound = Of(mixer)) sound->ResetStream();
}

int32_t PlatformSound::RegisterStreamFormat(CorePlayer* player, const SoundFormat* format,
                                            const StreamSoundLayout* layout) {
  if (current_slot_ >= 0) return 0;
  previous_slot_ = -1;
  stream_format_known_ = 0;
  player_ = player;
  if (!codec_ids_ && layout->codec_count > 0 && layout->codecs) {
    const size_t bytes = sizeof(int32_t) * layout->codec_count;
    codec_ids_ = static_cast<int32_t*>(AllocatorNewArray(bytes, owner_ ? owner_->HeapAllocator()
                                                                       : nullptr, bytes));
    if (codec_ids_) {
      memcpy(codec_ids_, layout->codecs, bytes);
      codec_id_count_ = layout->codec_count;
      for (int32_t i = 0; i < codec_id_count_; ++i) {
        if (static_cast<uint32_t>(codec_ids_[i]) == kSoundCodecMP3 && player) {
          player->host().SetSoundCapability(kDeviceSoundMP3, true);
        }
      }
    }
  }
  const int slot = SlotOfRateCode(format->rate_code);
  if (slot < 0) return 0;
  Slot& s = slots_[slot];
  if (!s.format) {
    void* block = AllocatorNew(sizeof(SoundFormat), owner_ ? owner_->HeapAllocator() : nullptr, 1);
    if (!block) return 0;
    s.format = new (block) SoundFormat();
  }
  *s.format = *format;
  s.buffer_bytes = layout->buffer_bytes;
  s.buffer_count = layout->buffer_count;
  stream_format_known_ = 1;
  if (player) player->host().SetSoundCapability(kDeviceSoundStreamFormat, true);
  return 1;
}

int32_t PlatformSound::CurrentRateCode() const {
  if (current_slot_ < 0 || !slots_[current_slot_].format) return kNoStreamSoundFormat;
  return slots_[current_slot_].format->rate_code;
}

void PlatformSound::AccountCompleted(int32_t index, bool stop_finished) {
  if (index < 0 || index >= kMaxOutputBuffers) return;
  records_[index].in_use = 0;
  for (SoundChannel* c = channels_; c; c = c->next) {
    const int32_t samples = c->buffer_samples[index];
    c->played_samples += samples;
    if (samples) {
      c->buffer_samples[index] = 0;
      c->last_completion_ms = Now31();
    }
    if (stop_finished) --c->buffers_pending;
    if (!c->finished) continue;
    // A stream counts its samples per buffer: it is heard once no buffer
    // in use holds any of them, also when a reset dropped them (nothing of
    // it is left to hear, and its timeline must not wait for it).
    if (c->heard_due_set) continue;
    // An event sound, the same once the device takes its buffers (a reset
    // drops them: nothing of it is left to hear).
    if (c->IsStream() || stop_finished ? HoldsSamples(c) : false) continue;
    // The device took its last buffer: it is heard whole once the device
    // has played what it holds up to the sound's last sample. A sound that
    // a reset dropped, or a device that plays at once, is done now.
    PlayerHost* host = stop_finished ? InstalledPlayerHost() : nullptr;
    const int32_t delay = host ? host->SoundDeviceDelayMs(player_) - c->silent_tail_ms : 0;
    c->heard_due_set = 1;
    c->heard_due_ms = static_cast<int32_t>((static_cast<uint32_t>(Now31()) + (delay > 0 ? delay : 0)) & 0x7fffffff);
  }
  CompleteHeardSounds();
}

namespace {

// Whether a due time of the 31-bit clock has come: the difference's sign
// holds across the clock's wrap.
bool HeardDueCome(int32_t now, int32_t due) {
  const uint32_t past = (static_cast<uint32_t>(now) - static_cast<uint32_t>(due)) & 0x7fffffff;
  return past < 0x40000000;
}

}  // namespace

bool PlatformSound::AwaitsHeardSound() const {
  for (const SoundChannel* c = channels_; c; c = c->next) {
    if (c->heard_due_set) return true;
  }
  return false;
}

void PlatformSound::CompleteHeardSounds() {
  const int32_t now = Now31();
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (!c->heard_due_set) continue;
    if (!HeardDueCome(now, c->heard_due_ms)) continue;
    // Reported once: the channel is no longer finished-and-unheard.
    c->heard_due_set = 0;
    c->stop = 1;
    c->finished = 0;
    if (c->sound_object && c->owner) c->owner->QueueSoundComplete(c->sound_object);
  }
  if (heard_device_channel_ && HeardDueCome(now, heard_device_due_ms_)) {
    SoundChannel* c = heard_device_channel_;
    heard_device_channel_ = nullptr;
    if (c->sound_object && heard_device_player_) heard_device_player_->QueueSoundComplete(c->sound_object);
    SoundChannel::Release(c);
  }
}

bool PlatformSound::HoldsSamples(const SoundChannel* c) const {
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (records_[i].in_use && c->buffer_samples[i] > 0) return true;
  }
  return false;
}

int32_t PlatformSound::CompleteBuffer() {
  if (host_count_ <= 0) return 0;
  AccountCompleted(host_ring_[host_head_], true);
  host_head_ = (host_head_ + 1) % kMaxOutputBuffers;
  if (--host_count_ == 0) drained_ = 1;
  return 1;
}

void PlatformSound::CompleteAllBuffers() {
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (records_[i].in_use) AccountCompleted(i, false);
  }
  pending_head_ = pending_count_ = 0;
  host_head_ = host_count_ = 0;
}

void PlatformSound::ResetStream() {
  previous_slot_ = -1;
  CompleteAllBuffers();
}

// ---- From the mixer ----

int32_t PlatformSound::HostCodecId(uint8_t format) const {
  uint32_t id = 0;
  switch (format >> 4) {
    case kNibblePCM: id = kSoundCodecPCM; break;
    case kNibbleADPCM: id = kSoundCodecADPCM; break;
    case kNibblePCMI: id = kSoundCodecPCMI; break;
    case kNibbleMP3: case kNibbleMP3At8k: id = kSoundCodecMP3; break;
    default: return 0;
  }
  for (int32_t i = 0; i < codec_id_count_; ++i) {
    if (static_cast<uint32_t>(codec_ids_[i]) == id) return static_cast<int32_t>(id);
  }
  return 0;
}

bool PlatformSound::SelectOutputFormat(const SoundRecord* sound) {
  if (current_slot_ >= 0) return true;
  static const int kDesired[4] = {6, 4, 2, 0};
  const int desired = (sound->format >> 4) == kNibbleMP3At8k ? 5 : kDesired[(sound->format >> 2) & 3];
  const int32_t desired_rate = SlotRate(desired);
  int lowest = -1;
  int family = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots_[i].format) continue;
    lowest = i;
    if (!IsOtherRateFamily(SlotRate(i), desired_rate)) family = i;
    if (i >= desired) {
      current_slot_ = static_cast<int16_t>(i);
      break;
    }
  }
  if (current_slot_ < 0) {
    const int chosen = family >= 0 ? family : lowest;
    if (chosen < 0) return false;
    current_slot_ = static_cast<int16_t>(chosen);
  }
  if (current_slot_ == previous_slot_) return true;

  previous_slot_ = -1;
  CompleteAllBuffers();
  for (OutputBuffer& r : records_) r.in_use = 0;
  const Slot& s = slots_[current_slot_];
  int32_t rate = 0;
  if (!FormatFlags(*s.format, output_flags, &rate)) {
    current_slot_ = -1;
    return false;
  }
  output_rate = rate;
  BuildRateTables(rate);
  output_buffer_count_ = s.buffer_count < kMaxOutputBuffers ? s.buffer_count : kMaxOutputBuffers;
  const int32_t frame_bytes = ((output_flags[0] & kSoundFormat16Bit) ? 2 : 1) *
                              ((output_flags[0] & kSoundFormatStereo) ? 2 : 1);
  const int32_t samples = s.buffer_bytes / frame_bytes;
  buffer_units_ = samples << SoundRateShift(output_flags[0]);
  if (player_ && rate > 0) {
    const int32_t per_buffer = samples * 1000 / rate;
    told_latency_ms_ = output_buffer_count_ * per_buffer / 2;
    player_->SetSoundLatency(told_latency_ms_);
  }
  return true;
}

void PlatformSound::ForgetFormat() {
  previous_slot_ = current_slot_;
  current_slot_ = -1;
}

bool PlatformSound::OpenStreamDevice() {
  PlayerHost* host = InstalledPlayerHost();
  return host && host->OpenStreamSoundDevice(player_) != 0;
}

void PlatformSound::CloseStreamDevice() {
  if (PlayerHost* host = InstalledPlayerHost()) host->CloseStreamSoundDevice(player_);
}

void PlatformSound::PlayStreamBuffer(void* data) {
  if (PlayerHost* host = InstalledPlayerHost()) host->PlayStreamSoundBuffer(player_, data);
}

bool PlatformSound::OpenHostDevice(int32_t /*flags*/) {
  if (!stream_format_known_) return false;
  pending_head_ = pending_count_ = 0;
  host_head_ = host_count_ = 0;
  if (device_sound_) StopDeviceSound();
  if (!OpenStreamDevice()) return false;
  device_state_ = kDeviceOpen;
  return true;
}

void PlatformSound::CloseHostDevice() {
  pending_head_ = pending_count_ = 0;
  if (device_state_ == kDeviceOpen) {
    device_state_ = kDeviceClosed;
    CloseStreamDevice();
  }
}

void PlatformSound::PauseDevice() {
  if (device_state_ != kDeviceOpen) return;
  device_state_ = kDevicePaused;
  CloseStreamDevice();
}

void PlatformSound::ResumeDevice() {
  if (device_state_ != kDevicePaused) return;
  if (!OpenStreamDevice()) return;
  device_state_ = kDeviceOpen;
  for (int32_t i = 0; i < host_count_; ++i) {
    OutputBuffer* record = queued_[host_ring_[(host_head_ + i) % kMaxOutputBuffers]];
    if (record) PlayStreamBuffer(record->data);
  }
  if (host_count_ > 0) drained_ = 0;
}

void PlatformSound::QueueBuffer(OutputBuffer* record) {
  if (!record || record->index < 0 || record->index >= kMaxOutputBuffers) return;
  queued_[record->index] = record;
  if (pending_count_ >= kMaxOutputBuffers) return;
  pending_ring_[(pending_head_ + pending_count_) % kMaxOutputBuffers] = record->index;
  ++pending_count_;
}

void PlatformSound::PrepareForSeek() {
  while (pending_count_ > 0) {
    const int32_t index = pending_ring_[pending_head_];
    pending_head_ = (pending_head_ + 1) % kMaxOutputBuffers;
    --pending_count_;
    queued_[index] = nullptr;
    records_[index].in_use = 0;
  }
}

void PlatformSound::SendPending() {
  while (pending_count_ > 0) {
    const int32_t index = pending_ring_[pending_head_];
    OutputBuffer* record = queued_[index];
    // The host ring first: a host that completes the buffer from inside the
    // call finds it there.
    if (host_count_ < kMaxOutputBuffers) {
      host_ring_[(host_head_ + host_count_) % kMaxOutputBuffers] = index;
      ++host_count_;
    }
    ++handed_over_;
    pending_head_ = (pending_head_ + 1) % kMaxOutputBuffers;
    --pending_count_;
    if (record) PlayStreamBuffer(record->data);
  }
}

void PlatformSound::PauseDeviceSound() {
  PlayerHost* host = InstalledPlayerHost();
  if (device_sound_ && host) host->PauseSound(player_);
}

void PlatformSound::ResumeDeviceSound() {
  PlayerHost* host = InstalledPlayerHost();
  if (device_sound_ && host) host->ResumeSound(player_);
}
