// The mixer's channels, its output device and its ring of output buffers.
// Mixing one buffer is sound_mix_buffer.cpp; the host side is
// platform_sound.cpp.
#include "player/core/sound/sound_mixer.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/script/object_list.h"
#include "player/media/sound_decompressor.h"
#include "player/media/sound_signal.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"

namespace {

// Stands for "play to the end": shifted down by the rate shift it is still huge (0x0fffffff at
// shift 3), so StartChannel cuts it to the sound's sample count.
constexpr int32_t kNoOutPoint = 0x7fffffff;
// Samples per output buffer before the host's format is known: 4096 at
// rate bits 0, in rate units.
constexpr int32_t kInitialBufferUnits = 4096 << 3;

// Masked to 31 bits, so a reading is never negative but wraps to 0. Whoever subtracts two readings
// has to allow for that wrap.
int32_t Clock31() { return static_cast<int32_t>(GetRawTime() & 0x7fffffff); }

bool IsEightKFamily(int32_t rate) { return rate == 8000 || rate == 16000 || rate == 32000; }

// The decoder's rate code and rate for a format byte on an output rate.
void DecoderRate(uint8_t format, int32_t output_rate, uint16_t* code, int32_t* hz) {
  // Bits 2 and 3 of the format byte index the tables below, and the high four bits name the codec.
  const int bits = (format >> 2) & 3;
  const bool mp3_8k = (format >> 4) == kNibbleMP3At8k;
  const bool eight_k_out = IsEightKFamily(output_rate);
  static const int32_t kRates[4] = {5512, 11025, 22050, 44100};
  static const int32_t kRates8k[4] = {8000, 16000, 32000, 32000};
  static const uint16_t kCodes[4] = {1, 2, 3, 4};
  static const uint16_t kCodes8k[4] = {2, 2, 3, 4};
  static const uint16_t kCodesOn8k[4] = {5, 5, 6, 7};
  // The rate in hz depends on the sound alone, the code also on the output. Rate bits 1 give 11025
  // Hz in both cases, with code 2 on a 44100 output and code 5 on a 16000 one.
  if (mp3_8k) {
    *hz = kRates8k[bits];
    *code = eight_k_out ? kCodesOn8k[bits] : kCodes8k[bits];
  } else {
    *hz = kRates[bits];
    *code = eight_k_out ? kCodesOn8k[bits] : kCodes[bits];
  }
}

// Rate bits of a rate code.
int RateBitsOfCode(uint16_t code) {
  // Not a plain inverse of DecoderRate: codes 5 to 7 fold onto the bits of 1 to 3. A sound with
  // rate bits 3 on an 8 kHz family output gets code 7 and comes back as bits 2, the rate its
  // decoded samples are then treated as having.
  switch (code) {
    case 1: case 5: return 0;
    case 2: case 6: return 1;
    case 3: case 7: return 2;
    default: return 3;
  }
}

// Both MP3 nibbles give one codec, since the rate reaches the decoder separately in its
// SoundFormat. An unknown nibble gives 0.
uint32_t HostCodecOfNibble(int nibble) {
  switch (nibble) {
    case kNibblePCM: return kSoundCodecPCM;
    case kNibbleADPCM: return kSoundCodecADPCM;
    case kNibbleMP3: case kNibbleMP3At8k: return kSoundCodecMP3;
    case kNibblePCMI: return kSoundCodecPCMI;
    default: return 0;
  }
}

}  // namespace

// ---- SoundChannel ----

SoundChannel::SoundChannel(CorePlayer* player)
    : owner(player),
      mixer(nullptr),
      next(nullptr),
      ref_count(1),
      stop(0),
      buffers_pending(0),
      finished(0),
      starting_timeline(nullptr),
      target(nullptr),
      character(nullptr),
      sound(nullptr),
      envelope_count(0),
      envelope{},
      sync_flags(0),
      loop_count(0),
      in_point(0),
      out_point(kNoOutPoint),
      stream_feed(nullptr),
      stream_timeline(nullptr),
      buffer_samples{},
      played_samples(0),
      last_completion_ms(0),
      frames_left(0),
      pending_offset(0),
      pending_offset_set(0),
      first_buffer(1),
      block_done(0),
      end_of_stream(0),
      envelope_position(0),
      position(0),
      end(0),
      previous_sample_flag(0),
      previous_frame{},
      decompressor(nullptr),
      sound_object(nullptr),
      silent_tail_ms(0),
      buffer_sounding{},
      mixed_samples(0),
      sounding_end(0),
      last_sample_due_ms(0),
      last_sample_due_set(0),
      heard_due_ms(0),
      heard_due_set(0),
      heard_out(0) {}

// Null without an owner, without its engine context or when the allocation fails. The new
// channel's count of 1 belongs to the caller; the mixer adds its own reference in StartChannel.
SoundChannel* SoundChannel::Create(CorePlayer* owner) {
  EngineContext* context = owner ? owner->GetEngineContext() : nullptr;
  void* block = context ? AllocatorNew(sizeof(SoundChannel), context->HeapAllocator(), 1) : nullptr;
  return block ? new (block) SoundChannel(owner) : nullptr;
}

SoundChannel::~SoundChannel() {
  if (mixer) {
    ++ref_count;
    mixer->RemoveChannel(this);
    --ref_count;
  }
  if (decompressor) {
    if (PlayerHost* host = InstalledPlayerHost()) host->DestroySoundDecompressor(owner, decompressor);
    decompressor = nullptr;
  }
  // Only the channel that is the current device sound stops it, so an older channel that dies late
  // does not cut off the one that replaced it.
  if (IsDeviceSound() && owner && owner->GetEngineContext()) {
    PlatformSound* platform = PlatformSound::Of(owner->GetEngineContext()->sound_mixer());
    if (platform && platform->device_sounds_enabled() && platform->device_sound_channel() == this) {
      platform->StopDeviceSound();
    }
  }
  if (sound_object) {
    sound_object->Release(owner ? owner->ScriptAllocator() : nullptr);
    sound_object = nullptr;
  }
}

// Destructor and delete are separate steps because Create builds the channel with placement new in
// a block from the allocator.
void SoundChannel::Release(SoundChannel* channel) {
  if (!channel) return;
  if (--channel->ref_count > 0) return;
  channel->~SoundChannel();
  ::operator delete(channel);
}

// Removal drops the mixer's reference, which may be the last one. A caller that goes on using the
// channel must hold a reference of its own.
void SoundChannel::Stop() {
  if (mixer) mixer->RemoveChannel(this);
}

bool SoundChannel::IsDeviceSound() const { return sound && sound->format == kSoundFormatDevice; }

bool SoundChannel::IsAudible() const {
  if (!mixer || stop) return false;
  PlatformSound* platform = mixer->GetPlatformSound();
  return platform && platform->IsDeviceOpen();
}

// The new reference is taken before the old one is dropped, so setting the same object again
// cannot free it in between.
void SoundChannel::SetSoundObject(AsObject* object) {
  if (object) object->AddRef();
  if (sound_object) sound_object->Release(owner ? owner->ScriptAllocator() : nullptr);
  sound_object = object;
}

void SoundChannel::SetInfo(const SoundInfo& info) {
  // The count is copied as it comes, while exactly kMaxEnvelopePoints points are copied. Code that
  // walks the envelope therefore has to limit the count first, as StartChannel and MixBuffer do.
  envelope_count = info.envelope_count;
  for (int i = 0; i < kMaxEnvelopePoints; ++i) envelope[i] = info.envelope[i];
  sync_flags = info.sync_flags;
  loop_count = info.loop_count;
  in_point = info.in_point;
  out_point = info.out_point;
}

// Gives the stream block being heard: the samples played, less those the device has not sounded
// yet, plus a guess of how far it is into the current buffer. Without a mixer, a sound or a block
// length it is 0.
int32_t SoundChannel::StreamBlockPosition() {
  if (!mixer || !sound) return 0;
  const int32_t block = static_cast<int32_t>(sound->sample_count);
  if (block <= 0) return 0;
  const int shift = SoundRateShift(sound->current_format);
  int32_t elapsed_units = 0;
  const int32_t index = mixer->PlayingBufferIndex();
  // Its samples in the buffer the device plays now.
  const int32_t in_buffer = index >= 0 && index < kMaxOutputBuffers ? buffer_samples[index] : 0;
  if (index >= 0 && index < kMaxOutputBuffers && !stop) {
    // The buffer's length in ms is the most that can have elapsed in it. With 2048 samples at
    // shift 1 that is 4096 units, or 92 ms; if at least that much time has passed, 92 * 44 = 4048
    // units give 2024 samples.
    int64_t ms = (int64_t{in_buffer} << shift) * 10 / 441;
    int32_t since = Clock31() - last_completion_ms;
    if (since < 0) since = 0;
    if (ms > since) ms = since;
    const int64_t units = ms * (IsEightKFamily(mixer->output_rate) ? 64 : 44);
    elapsed_units = end_of_stream ? 0 : static_cast<int32_t>(units >> shift);
  }
  // The device still holds what it took last: its timeline keeps to what
  // is heard. A device that tells it needs no guess of how far it is into
  // the buffer it plays (it tells how much of that it played: a delay
  // below 0). Once it took every buffer that holds the stream's samples,
  // what it holds past the last of them is silence: the rest is heard by
  // that one's due time.
  int32_t unheard_ms = 0;
  PlatformSound* platform = mixer->GetPlatformSound();
  if (last_sample_due_set && platform && !platform->HoldsSamples(this)) {
    // A due time already past wraps to a large value and counts as 0. Due at 150 with the clock at
    // 100 leaves 50 ms; due at 100 with the clock at 150 gives 0x7fffffce, which is above the
    // half-way mark.
    const int32_t left = (last_sample_due_ms - Clock31()) & 0x7fffffff;
    unheard_ms = left < 0x40000000 ? left : 0;
    elapsed_units = 0;
  } else if (PlayerHost* host = InstalledPlayerHost()) {
    // Any delay the host reports, negative ones included, replaces the clock's guess; using both
    // would count the same time twice.
    unheard_ms = host->SoundDeviceDelayMs(owner);
    if (unheard_ms != 0) elapsed_units = 0;
  }
  int32_t unheard = sound->rate_hz > 0 ? static_cast<int32_t>(int64_t{unheard_ms} * sound->rate_hz / 1000) : 0;
  // Of the buffer it plays, no more than that holds of the stream.
  if (unheard < -in_buffer) unheard = -in_buffer;
  const int32_t heard = played_samples - unheard;
  // Half a block is added to round to the nearest block: with blocks of 1000 samples and no
  // elapsed guess, 2400 heard samples give block 2 and 2600 give block 3.
  return ((heard > 0 ? heard : 0) + block / 2 + elapsed_units) / block;
}

int32_t SoundChannel::LastSoundingBlock() const {
  const int32_t block = sound ? static_cast<int32_t>(sound->sample_count) : 0;
  // sounding_end is one past the last decoded sample, hence the -1: with blocks of 1000, an end of
  // 2000 is still block 1 and 2001 is block 2. The result is -1 when nothing has sounded.
  return block > 0 && sounding_end > 0 ? (sounding_end - 1) / block : -1;
}

// ---- SoundMixer: life ----

SoundMixer::SoundMixer() = default;

SoundMixer::~SoundMixer() { Release(); }

CorePlayer* SoundMixer::player() const {
  return owner_ ? static_cast<CorePlayer*>(owner_->player()) : nullptr;
}

// The channel list and the output buffer pointers are overwritten, not released, so this must run
// before a channel is started or a buffer allocated.
void SoundMixer::Init(EngineContext* context) {
  owner_ = context;
  output_flags[0] = output_flags[1] = 0;
  channels_ = nullptr;
  output_buffer_count_ = 4;
  buffer_units_ = kInitialBufferUnits;
  if (PlatformSound* platform = GetPlatformSound()) platform->ResetState();
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    buffers_[i] = nullptr;
    records_[i] = OutputBuffer{0, nullptr, 0, i};
  }
  channel_buffers_used_ = 0;
  FreeRateTables();
}

// The buffer pointers are set to null as they are freed, so a repeated call finds no buffer to
// free twice. The channels are not released here.
void SoundMixer::Release() {
  FreeRateTables();
  FreeBuffers();
  FreeChannelBuffers();
}

// The records are reset along with the buffers, so that none keeps pointing at freed memory or
// stays marked in use.
void SoundMixer::FreeBuffers() {
  for (int i = 0; i < kMaxOutputBuffers; ++i) {
    if (buffers_[i]) ::operator delete(buffers_[i]);
    buffers_[i] = nullptr;
    records_[i] = OutputBuffer{0, nullptr, 0, i};
  }
}

// The recorded sizes may stay as they are, because GetChannelBuffer looks at a size only when its
// slot holds a buffer.
void SoundMixer::FreeChannelBuffers() {
  for (uint8_t*& b : channel_buffers_) {
    if (b) ::operator delete(b);
    b = nullptr;
  }
  channel_buffers_used_ = 0;
}

// ---- Channels ----

int32_t SoundMixer::StartChannel(SoundChannel* channel, Timeline* target) {
  // The result is 1 only when the channel has joined the mixer's list and the device is open. A 0
  // is not always a failure: device sounds and requests to stop a sound also end that way.
  if (!channel || !channel->sound) return 0;
  PlatformSound* platform = GetPlatformSound();
  if (paused_) Resume(channel->owner);
  SoundRecord* sound = channel->sound;
  if (sound->format == kSoundFormatDevice) {
    if (platform) platform->PlayDeviceSound(channel->owner, channel, target);
    return 0;
  }
  if (channels_ && channels_->IsDeviceSound()) RemoveChannel(channels_);
  channel->target = target;
  // Comes before the output format is selected, because emptying the list can close the device and
  // make the platform forget its format.
  RemoveStoppedChannels();

  if (!platform || !platform->stream_format_known()) return 0;
  if (!platform->HostCodecId(sound->format)) return 0;
  if (!platform->SelectOutputFormat(sound)) return 0;

  // Counted before this channel is linked, so it is not included. Each channel mixed takes one of
  // the kMaxChannelBuffers work buffers, which is the limit tested further down.
  Lock();
  int32_t playing = 0;
  for (SoundChannel* c = channels_; c; c = c->next) playing += c->stop ? 0 : 1;
  Unlock();

  SoundFormat format;
  format.bytes_per_sample = (sound->format & kSoundFormat16Bit) ? 2 : 1;
  format.channels = (sound->format & kSoundFormatStereo) ? 2 : 1;
  int32_t hz = 0;
  DecoderRate(sound->format, output_rate, &format.rate_code, &hz);
  sound->rate_hz = hz;
  // The mask 0xF3 clears only the rate bits and keeps codec, width and channels. On an 8 kHz
  // family output, format 0x2F becomes 0x23 and, with rate bits 2, 0x2B. Rate and current format
  // live in the record, so channels playing the same sound share them.
  sound->current_format = static_cast<uint8_t>((sound->format & 0xF3) |
                                               (RateBitsOfCode(format.rate_code) << 2));

  // Envelope positions count 44 units per ms and are rescaled in place to the output's rate. At
  // 32000 Hz, position 44100 becomes 32 * 44100 / 44 = 32072, before the shift.
  if (IsEightKFamily(output_rate)) {
    const int shift = SoundRateShift(output_flags[0]);
    const int32_t n = channel->envelope_count < kMaxEnvelopePoints ? channel->envelope_count
                                                                    : kMaxEnvelopePoints;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t scaled = int64_t{output_rate / 1000} * channel->envelope[i].position / 44;
      channel->envelope[i].position = static_cast<int32_t>(scaled << shift);
    }
  }

  CorePlayer* host = platform->host_player() ? platform->host_player() : channel->owner;
  PlayerHost* calls = InstalledPlayerHost();
  // A decoder the channel already has is kept, since ResetDecoder rewinds it below. If none can be
  // made, the channel has not been linked yet and nothing needs undoing.
  if (!channel->decompressor) {
    channel->decompressor =
        calls ? calls->CreateSoundDecompressor(host, &format, HostCodecOfNibble(sound->format >> 4))
              : nullptr;
    if (!channel->decompressor) return 0;
  }

  // With no work buffer left, a request to stop an event sound is still carried out, as it needs
  // none.
  if (playing >= kMaxChannelBuffers) {
    if (!channel->IsStream() && (channel->sync_flags & SoundInfo::kSyncStop)) StopSoundData(sound);
    return 0;
  }

  if (channel->IsStream()) {
    for (int32_t& n : channel->buffer_samples) n = 0;
    for (int32_t& n : channel->buffer_sounding) n = 0;
    // Mixing goes on counting from the samples already played, so that block positions stay on one
    // scale when a stream is started again.
    channel->mixed_samples = channel->played_samples;
    channel->sounding_end = 0;
    channel->last_sample_due_set = 0;
    ResetDecoder(channel);
    channel->last_completion_ms = Clock31();
  } else {
    if (channel->sync_flags & SoundInfo::kSyncStop) {
      StopSoundData(sound);
      return 0;
    }
    // Just the channels that are not marked stopped count as playing; one that is about to be
    // removed does not block the new start.
    if ((channel->sync_flags & SoundInfo::kSyncNoMultiple) && IsSoundPlaying(sound)) return 0;
    const int shift = SoundRateShift(sound->current_format);
    // In and out points are in rate units: with shift 1, an in point of 22050 is sample 11025.
    channel->position = channel->in_point >> shift;
    int32_t end = channel->out_point >> shift;
    // The unsigned comparison also catches a negative end, which is then replaced by the sample
    // count like one that is too large.
    if (static_cast<uint32_t>(end) > sound->sample_count) {
      end = static_cast<int32_t>(sound->sample_count);
    }
    channel->end = end;
    channel->envelope_position = 0;
    if (channel->position >= channel->end || channel->position < 0) return 0;
    ResetDecoder(channel);
    // The decoder can only run forward from the start of the data, so the samples before the in
    // point are decoded into no buffer.
    if (channel->position > 0 && calls) {
      calls->DecompressSound(host, channel->decompressor, nullptr,
                             static_cast<uint32_t>(channel->position));
    }
    MarkPlayed(channel, sound->data);
  }

  // Makes ConvertChannel take its previous frame from the first frame of this run, not from
  // whatever the channel played before.
  channel->previous_sample_flag = 0;
  Lock();
  // This reference belongs to the list, and RemoveStoppedChannels releases it.
  channel->AddRef();
  channel->mixer = this;
  channel->next = nullptr;
  SoundChannel** tail = &channels_;
  while (*tail) tail = &(*tail)->next;
  *tail = channel;
  // Four bytes per rate unit hold a 16-bit stereo frame at shift 0, so the in-place rate, width
  // and channel conversions have room to grow. The initial 32768 units take 131072 bytes.
  channel_buffer_bytes_ = 4 * buffer_units_;
  if (!platform->IsDeviceOpen()) OpenDevice();
  if (!platform->IsDeviceOpen()) {
    // Takes the new channel out again with the others. The mixer's lock is already held here and
    // is taken again during the removal, so it must allow nesting.
    StopAllChannels();
    Unlock();
    return 0;
  }
  Unlock();
  return 1;
}

// Rewinds the decoder to the start of the data and leaves the channel's position alone. Callers
// that begin at an in point must skip forward themselves.
void SoundMixer::ResetDecoder(SoundChannel* c) {
  SoundInput input;
  input.data = c->sound->data;
  input.length = c->sound->data_length;
  input.frames_to_skip = c->sound->latency_seek;
  input.reset_flag = 1;
  PlatformSound* platform = GetPlatformSound();
  CorePlayer* host = platform && platform->host_player() ? platform->host_player() : c->owner;
  if (PlayerHost* calls = InstalledPlayerHost()) {
    calls->ResetSoundDecompressor(host, c->decompressor, &input);
  }
}

// The loader is found through the target's root movie; a channel without a target, such as one
// detached by RetargetChannels, marks nothing.
void SoundMixer::MarkPlayed(SoundChannel* c, const uint8_t* data) {
  Timeline* t = c->target;
  Movie* movie = t ? t->root_movie : nullptr;
  SoundStreamLoader* loader = movie ? movie->GetSoundStreamLoader() : nullptr;
  if (loader) loader->MarkPlayed(data);
}

// The sweep removes every channel marked stopped, not just this one, and may free the channel
// before returning.
void SoundMixer::RemoveChannel(SoundChannel* channel) {
  if (!channel) return;
  channel->stop = 1;
  RemoveStoppedChannels();
}

void SoundMixer::StopSoundData(SoundRecord* sound) {
  // A sound mixed to its end is owed its completion apart from its channel, so marking channels
  // alone would not cancel it.
  if (PlatformSound* platform = GetPlatformSound()) platform->CancelCompletions(sound);
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (c->sound == sound) c->stop = 1;
  }
  RemoveStoppedChannels();
}

void SoundMixer::StopTargetSounds(Timeline* timeline, const char* name) {
  if (PlatformSound* platform = GetPlatformSound()) platform->CancelTargetCompletions(timeline, name);
  for (SoundChannel* c = channels_; c; c = c->next) {
    // Compares the timeline that started the sound, not the target whose volume it follows, which
    // RetargetChannels may have changed. A null name stops all sounds the timeline started.
    if (c->starting_timeline != timeline) continue;
    if (name) {
      const char* export_name = c->character ? c->character->export_name : nullptr;
      if (!StrIEqual(export_name, name)) continue;
    }
    c->stop = 1;
  }
  RemoveStoppedChannels();
}

void SoundMixer::StopAllChannels() {
  if (PlatformSound* platform = GetPlatformSound()) {
    platform->StopDeviceSound();
    platform->CancelAllCompletions();
  }
  for (SoundChannel* c = channels_; c; c = c->next) c->stop = 1;
  RemoveStoppedChannels();
}

void SoundMixer::StopAllSounds() {
  if (PlatformSound* platform = GetPlatformSound()) platform->StopDeviceSound();
  CloseDevice(true);
  // A closed device still holds its channels when it was never open.
  StopAllChannels();
}

void SoundMixer::RemoveStoppedChannels() {
  Lock();
  // The link points at the pointer that leads to the current channel, so the head is unlinked in
  // the same way as the others.
  SoundChannel** link = &channels_;
  while (SoundChannel* c = *link) {
    if (!c->stop) {
      link = &c->next;
      continue;
    }
    *link = c->next;
    // The state is cleared before the release because another holder may keep the channel and
    // start it again. With mixer null, a destructor run by this release does not come back to the
    // list.
    c->buffers_pending = 0;
    c->finished = 0;
    c->heard_due_set = 0;
    c->stop = 0;
    c->next = nullptr;
    c->mixer = nullptr;
    SoundChannel::Release(c);
  }
  // The device stays open while a sound it took waits to be heard (a
  // close would drop what it still queues): the drained fill closes it.
  PlatformSound* platform = channels_ ? nullptr : GetPlatformSound();
  if (platform && !platform->AwaitsHeardSound()) {
    if (platform->IsDeviceOpen()) CloseDevice(false);
    platform->ForgetFormat();
  }
  Unlock();
}

// Channels hold their target as a plain pointer, so this has to run before the timeline is freed.
// Its sounds move to level zero; when level zero itself goes, they have no target and only the
// global transform applies.
void SoundMixer::RetargetChannels(Timeline* timeline) {
  CorePlayer* p = player();
  Timeline* root = p ? p->movies().level_zero() : nullptr;
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (c->target == timeline) c->target = timeline == root ? nullptr : root;
  }
  if (PlatformSound* platform = GetPlatformSound()) {
    platform->DetachTarget(timeline);
    platform->ForgetTimeline(timeline);
  }
}

bool SoundMixer::IsSoundPlaying(const SoundRecord* sound) {
  Lock();
  bool playing = false;
  for (SoundChannel* c = channels_; c && !playing; c = c->next) {
    playing = c->sound == sound && !c->stop;
  }
  Unlock();
  return playing;
}

bool SoundMixer::IsAudible() {
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (c->IsAudible()) return true;
  }
  return false;
}

// ---- Device and buffers ----

void SoundMixer::OpenDevice() {
  drained_ = 0;
  PlatformSound* platform = GetPlatformSound();
  if (!platform || platform->IsDeviceOpen()) return;
  AllocateBuffers();
  int32_t allocated = 0;
  for (int i = 0; i < output_buffer_count_; ++i) allocated += buffers_[i] ? 1 : 0;
  // AllocateBuffers gives the whole ring or nothing. On failure the device stays closed, which
  // StartChannel checks right after this call.
  if (allocated < 2) {
    CloseDevice(false);
    return;
  }
  platform->OpenHostDevice(output_flags[0]);
}

void SoundMixer::CloseDevice(bool stop_all) {
  PlatformSound* platform = GetPlatformSound();
  if (!platform) return;
  if (platform->device_state() != PlatformSound::kDeviceClosed) {
    drained_ = 0;
    platform->CloseHostDevice();
    // A closed device gives no buffers back, so they are all marked free here; otherwise the next
    // fill would skip them.
    for (OutputBuffer& r : records_) r.in_use = 0;
  }
  if (stop_all) StopAllChannels();
}

void SoundMixer::AllocateBuffers() {
  const int32_t samples = buffer_units_ >> SoundRateShift(output_flags[0]);
  if (buffers_[0] && output_samples == samples) return;
  FreeBuffers();
  output_samples = samples;
  const int32_t frame_bytes =
      ((output_flags[0] & kSoundFormat16Bit) ? 2 : 1) * ((output_flags[0] & kSoundFormatStereo) ? 2 : 1);
  buffer_bytes_ = samples * frame_bytes;
  if (buffer_bytes_ <= 0) return;
  Allocator* allocator = owner_ ? owner_->DecodeAllocator() : nullptr;
  for (int i = 0; i < output_buffer_count_; ++i) {
    void* block = AllocatorNewArray(static_cast<size_t>(buffer_bytes_), allocator,
                                    static_cast<size_t>(buffer_bytes_));
    if (!block) {
      // Dropping the whole ring leaves buffers_[0] null, so the next call tries again and does not
      // take a partial ring for a complete one.
      FreeBuffers();
      return;
    }
    memset(block, 0, static_cast<size_t>(buffer_bytes_));
    buffers_[i] = static_cast<uint8_t*>(block);
    records_[i] = OutputBuffer{0, buffers_[i], buffer_bytes_, i};
  }
}

void SoundMixer::FillBuffers(bool may_close) {
  PlatformSound* platform = GetPlatformSound();
  // The first test of filling_ turns away a call made from inside a mix, which a nested lock would
  // let through. The second, under the lock, catches a fill that began while this thread waited.
  if (!platform || !platform->IsDeviceOpen() || filling_) return;
  Lock();
  if (filling_) {
    Unlock();
    return;
  }
  filling_ = 1;
  int32_t filled = 0;
  // One call fills at most one buffer fewer than the ring has, so 3 of the 4 set by Init. Buffers
  // still in use are passed over.
  for (int i = 0; i < output_buffer_count_ && filled < output_buffer_count_ - 1; ++i) {
    if (records_[i].in_use) continue;
    if (!FillBuffer(i)) break;
    ++filled;
  }
  if (filled > 0) {
    // The device is closed only when this fill mixed nothing, the drained mark was already set and
    // no sound waits to be heard. A feed made while a script runs passes may_close as false and
    // leaves it open.
    drained_ = 0;
  } else if (drained_ && may_close && !platform->AwaitsHeardSound()) {
    CloseDevice(false);
    if (!channels_) platform->ForgetFormat();
  }
  Unlock();
  filling_ = 0;
}

int32_t SoundMixer::FillBuffer(int32_t index) {
  // A slot without memory counts as filled, so the loop goes on to the next one; 0 means there was
  // nothing to mix and ends the fill.
  if (!buffers_[index]) return 1;
  if (!MixBuffer(index)) return 0;
  records_[index].in_use = 1;
  PlatformSound* platform = GetPlatformSound();
  platform->QueueBuffer(&records_[index]);
  platform->SendPending();
  return 1;
}

// The pause covers the whole mixer, whichever player asks. The channels stay in the list, and
// StartChannel lifts the pause when a new sound starts.
void SoundMixer::Pause(CorePlayer* /*player*/) {
  paused_ = 1;
  if (PlatformSound* platform = GetPlatformSound()) {
    platform->PauseDevice();
    platform->PauseDeviceSound();
  }
}

void SoundMixer::Resume(CorePlayer* player) {
  if (!paused_) return;
  paused_ = 0;
  PlatformSound* platform = GetPlatformSound();
  if (!platform) return;
  platform->ResumeDeviceSound();
  if (platform->IsDeviceOpen()) return;
  bool wanted = false;
  for (SoundChannel* c = channels_; c && !wanted; c = c->next) {
    // The device is resumed only if this player owns a channel other than the playing device
    // sound, which has been resumed separately above.
    wanted = c->owner == player && c->sound != platform->playing_device_sound();
  }
  if (!wanted) return;
  platform->ResumeDevice();
  FillBuffers();
}

void SoundMixer::MarkSoundObjects(const CorePlayer* owner) {
  // The lock keeps the list from changing during the walk. The device sound's channel is marked
  // separately, because StartChannel hands it to the platform without linking it, and objects owed
  // a completion may no longer have a channel.
  Lock();
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (c->owner == owner) GCMarkObject(c->sound_object);
  }
  PlatformSound* platform = GetPlatformSound();
  SoundChannel* device = platform ? platform->device_sound_channel() : nullptr;
  if (device && device->owner == owner) GCMarkObject(device->sound_object);
  if (platform) platform->MarkCompletions(owner);
  Unlock();
}
