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
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/object_list.h"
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
  // The player's reset cancels them first (its sounds stop); what is left
  // goes as a channel's object would.
  for (HeardCompletion& r : completions_) ReleaseCompletion(&r);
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

namespace {

// A time of the 31-bit clock `ms` from now (none for a negative count).
int32_t Due31(int32_t ms) { return static_cast<int32_t>((static_cast<uint32_t>(Now31()) + (ms > 0 ? ms : 0)) & 0x7fffffff); }

// Whether a due time of the 31-bit clock has come: the difference's sign
// holds across the clock's wrap.
bool HeardDueCome(int32_t now, int32_t due) {
  const uint32_t past = (static_cast<uint32_t>(now) - static_cast<uint32_t>(due)) & 0x7fffffff;
  return past < 0x40000000;
}

// Milliseconds from now to a due time that has not come.
int32_t MsUntil(int32_t now, int32_t due) {
  return static_cast<int32_t>((static_cast<uint32_t>(due) - static_cast<uint32_t>(now)) & 0x7fffffff);
}

}  // namespace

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
    const int32_t sounding = c->buffer_sounding[index];
    c->buffer_sounding[index] = 0;
    if (sounding > 0 && stop_finished && c->IsStream()) {
      // The device took a buffer with sound of the stream: its last sample
      // there is heard once the device has played what it holds, less what
      // follows it in the buffer. The last such buffer tells when the
      // stream is heard out.
      PlayerHost* host = InstalledPlayerHost();
      const int32_t delay = host ? host->SoundDeviceDelayMs(player_) : 0;
      const int32_t rate = c->sound ? c->sound->rate_hz : 0;
      const int64_t buffer_ms = output_rate > 0 ? int64_t{output_samples} * 1000 / output_rate : 0;
      const int64_t after = rate > 0 ? buffer_ms - int64_t{sounding} * 1000 / rate : 0;
      c->last_sample_due_ms = Due31(delay - static_cast<int32_t>(after > 0 ? after : 0));
      c->last_sample_due_set = 1;
    }
    // An event sound owes its completion apart from its channel
    // (OweCompletion). A stream is heard once no buffer in use holds any
    // of its decoded samples, also when a reset dropped them (nothing of
    // it is left to hear, and its timeline must not wait for it). The
    // silence of its frames without blocks is no sound to wait for: the
    // timeline goes on by the clock past its last block.
    if (!c->finished || !c->IsStream() || c->heard_due_set || HoldsSound(c)) continue;
    // All mixed, and the device took the last buffer with its sound: it is
    // heard whole when its last sample is (which a buffer before may have
    // held: the end was known only later). A sound that a reset dropped is
    // done now.
    c->heard_due_set = 1;
    c->heard_due_ms = stop_finished && c->last_sample_due_set ? c->last_sample_due_ms : Now31();
  }
  const uint32_t in_use = InUseBuffers();
  for (HeardCompletion& r : completions_) {
    if (!r.object || r.due_set) continue;
    r.buffers &= ~(1u << index);
    if ((r.buffers & in_use) == 0) SetHeardDue(&r, !stop_finished);
  }
  CompleteHeardSounds();
}

uint32_t PlatformSound::InUseBuffers() const {
  uint32_t in_use = 0;
  for (int i = 0; i < kMaxOutputBuffers; ++i) in_use |= records_[i].in_use ? 1u << i : 0;
  return in_use;
}

void PlatformSound::SetHeardDue(HeardCompletion* r, bool dropped) {
  PlayerHost* host = dropped ? nullptr : InstalledPlayerHost();
  r->due_ms = Due31(host ? host->SoundDeviceDelayMs(player_) - r->silent_tail_ms : 0);
  r->due_set = 1;
}

PlatformSound::HeardCompletion* PlatformSound::FreeCompletion() {
  for (HeardCompletion& r : completions_) {
    if (!r.object) return &r;
  }
  // Full: the soonest due is reported now, early rather than never.
  HeardCompletion* soonest = nullptr;
  for (HeardCompletion& r : completions_) {
    if (r.due_set && (!soonest || !soonest->due_set || HeardDueCome(soonest->due_ms, r.due_ms))) soonest = &r;
  }
  if (!soonest) soonest = &completions_[0];
  if (soonest->owner) soonest->owner->QueueSoundComplete(soonest->object);
  ReleaseCompletion(soonest);
  return soonest;
}

void PlatformSound::ReleaseCompletion(HeardCompletion* r) {
  if (r->object) r->object->Release(r->owner ? r->owner->ScriptAllocator() : nullptr);
  *r = HeardCompletion{};
}

void PlatformSound::OweCompletion(SoundChannel* c, int32_t index) {
  if (!c->sound_object || !c->owner) return;
  HeardCompletion* r = FreeCompletion();
  c->sound_object->AddRef();
  r->object = c->sound_object;
  r->owner = c->owner;
  r->sound = c->sound;
  r->starting_timeline = c->starting_timeline;
  r->character = c->character;
  // The buffers in use that hold its samples, and the one just mixed
  // (in use once handed over) when it holds any.
  uint32_t buffers = 0;
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (c->buffer_samples[i] > 0 && (records_[i].in_use || i == index)) buffers |= 1u << i;
  }
  r->buffers = buffers;
  r->silent_tail_ms = index >= 0 && index < kMaxOutputBuffers && c->buffer_samples[index] > 0 ? c->silent_tail_ms : 0;
  if (!buffers) SetHeardDue(r, false);
}

void PlatformSound::OweDeviceCompletion(CorePlayer* player, SoundChannel* c) {
  if (!c->sound_object || !player) return;
  HeardCompletion* r = FreeCompletion();
  c->sound_object->AddRef();
  r->object = c->sound_object;
  r->owner = player;
  r->sound = c->sound;
  r->starting_timeline = c->starting_timeline;
  r->character = c->character;
  SetHeardDue(r, false);
  CompleteHeardSounds();
}

void PlatformSound::CancelCompletions(const SoundRecord* sound) {
  for (HeardCompletion& r : completions_) {
    if (r.object && r.sound == sound) ReleaseCompletion(&r);
  }
}

void PlatformSound::CancelTargetCompletions(const Timeline* timeline, const char* name) {
  for (HeardCompletion& r : completions_) {
    if (!r.object || r.starting_timeline != timeline) continue;
    if (name && !StrIEqual(r.character ? r.character->export_name : nullptr, name)) continue;
    ReleaseCompletion(&r);
  }
}

void PlatformSound::CancelAllCompletions() {
  for (HeardCompletion& r : completions_) ReleaseCompletion(&r);
}

void PlatformSound::ForgetTimeline(const Timeline* timeline) {
  for (HeardCompletion& r : completions_) {
    if (r.starting_timeline == timeline) r.starting_timeline = nullptr;
  }
}

void PlatformSound::MarkCompletions(const CorePlayer* owner) const {
  for (const HeardCompletion& r : completions_) {
    if (r.object && r.owner == owner) GCMarkObject(r.object);
  }
}

int32_t PlatformSound::owed_completions() const {
  int32_t n = 0;
  for (const HeardCompletion& r : completions_) n += r.object ? 1 : 0;
  return n;
}

bool PlatformSound::AwaitsHeardSound() const {
  for (const SoundChannel* c = channels_; c; c = c->next) {
    if (c->heard_due_set) return true;
  }
  return owed_completions() > 0;
}

void PlatformSound::CompleteHeardSounds() {
  const int32_t now = Now31();
  // The soonest due time still ahead, and whose.
  bool ahead = false;
  int32_t next = 0;
  CorePlayer* next_owner = nullptr;
  auto wait_for = [&](int32_t due, CorePlayer* owner) {
    if (ahead && MsUntil(now, due) >= MsUntil(now, next)) return;
    ahead = true;
    next = due;
    next_owner = owner;
  };
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (!c->heard_due_set) continue;
    if (!HeardDueCome(now, c->heard_due_ms)) {
      wait_for(c->heard_due_ms, c->owner);
      continue;
    }
    // Reported once: the channel is no longer finished-and-unheard.
    c->heard_due_set = 0;
    c->stop = 1;
    c->finished = 0;
    c->heard_out = c->IsStream() ? 1 : 0;
    if (c->sound_object && c->owner) c->owner->QueueSoundComplete(c->sound_object);
  }
  // Buffers a closed device let go without completing them: what the
  // device holds is all that is left to hear.
  const uint32_t in_use = InUseBuffers();
  for (HeardCompletion& r : completions_) {
    if (!r.object) continue;
    if (!r.due_set) {
      if (r.buffers & in_use) continue;
      SetHeardDue(&r, false);
    }
    if (!HeardDueCome(now, r.due_ms)) {
      wait_for(r.due_ms, r.owner);
      continue;
    }
    r.owner->QueueSoundComplete(r.object);
    ReleaseCompletion(&r);
  }
  // The host steps the player when the next one is due, not at its next
  // frame only.
  PlayerHost* host = ahead ? InstalledPlayerHost() : nullptr;
  if (host) host->WakeForSound(next_owner ? next_owner : player_, MsUntil(now, next));
}

bool PlatformSound::HoldsSamples(const SoundChannel* c) const {
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (records_[i].in_use && c->buffer_samples[i] > 0) return true;
  }
  return false;
}

bool PlatformSound::HoldsSound(const SoundChannel* c) const {
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (records_[i].in_use && c->buffer_sounding[i] > 0) return true;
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
