// Mixing one output buffer: every channel decodes the samples that fall into
// the buffer's time span (loops, in and out points, stream blocks), is
// brought to the output's rate, width and channel count, gets its envelope
// and its clip's volume and pan, and the channels are summed with
// saturation.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/media/sound_decompressor.h"
#include "player/media/sound_signal.h"
#include "player/runtime/allocator.h"
#include "player/script/engine_context.h"

namespace {

bool ShuttingDown(const SoundChannel* c) { return c->owner && c->owner->IsBeingDestroyed(); }

CorePlayer* MixingPlayerOf(SoundMixer* mixer, SoundChannel* c) {
  PlatformSound* platform = mixer->GetPlatformSound();
  return platform && platform->host_player() ? platform->host_player() : c->owner;
}

// The host's decoder; -1 (no frames) without a host.
int32_t DecodeFromHost(CorePlayer* player, void* decoder, void* out, uint32_t frames) {
  PlayerHost* host = InstalledPlayerHost();
  return host ? host->DecompressSound(player, decoder, out, frames) : -1;
}

void FillSilence(uint8_t* out, int32_t bytes, bool sixteen_bit) {
  if (out && bytes > 0) memset(out, sixteen_bit ? 0 : 128, static_cast<size_t>(bytes));
}

// A decode that gave fewer frames than asked: the host fills the rest with
// zero bytes, silence only for 16-bit samples (for unsigned 8-bit ones, the
// lowest level).
void SilenceShortDecode(uint8_t* out, int32_t got, int32_t asked, int32_t frame_bytes,
                        bool sixteen_bit) {
  if (sixteen_bit || got >= asked) return;
  const int32_t done = got > 0 ? got : 0;
  if (out) FillSilence(out + done * frame_bytes, (asked - done) * frame_bytes, false);
}

// The play-state flag of a timeline whose stream pump has read its last
// block: the stream channel has all its data.
constexpr uint32_t kStreamAllReadFlag = 16;
// A stream's first buffer fades in over at most this many rate units.
constexpr int32_t kFadeInUnits = 11025;

}  // namespace

uint8_t* SoundMixer::GetChannelBuffer() {
  if (channel_buffers_used_ >= kMaxChannelBuffers) return nullptr;
  const int32_t bytes = channel_buffer_bytes_;
  if (bytes <= 0) return nullptr;
  uint8_t*& slot = channel_buffers_[channel_buffers_used_];
  // A buffer made before the output format grew is made again.
  if (slot && channel_buffer_sizes_[channel_buffers_used_] < bytes) {
    ::operator delete(slot);
    slot = nullptr;
  }
  if (!slot) {
    Allocator* allocator = owner_ ? owner_->DecodeAllocator() : nullptr;
    slot = static_cast<uint8_t*>(
        AllocatorNewArray(static_cast<size_t>(bytes), allocator, static_cast<size_t>(bytes)));
    if (!slot) return nullptr;
    channel_buffer_sizes_[channel_buffers_used_] = bytes;
  }
  memset(slot, 0, static_cast<size_t>(bytes));
  ++channel_buffers_used_;
  return slot;
}

void SoundMixer::DecodeEvent(SoundChannel* c, uint8_t* out, int32_t frames, int32_t frame_bytes) {
  SoundRecord* s = c->sound;
  CorePlayer* host = MixingPlayerOf(this, c);
  const int shift = SoundRateShift(s->current_format);
  int32_t wanted = frames;
  while (wanted > 0 && !ShuttingDown(c)) {
    const int32_t left = c->end - c->position;
    const int32_t o = wanted < left ? wanted : left;
    if (o <= 0) {
      if (c->loop_count-- <= 1) {
        FillSilence(out, wanted * frame_bytes, (s->format & kSoundFormat16Bit) != 0);
        c->silent_tail_ms = s->rate_hz > 0 ? static_cast<int32_t>(int64_t{wanted} * 1000 / s->rate_hz) : 0;
        c->stop = 1;
        c->finished = 1;
        return;
      }
      c->position = c->in_point >> shift;
      ResetDecoder(c);
      if (c->position > 0) {
        DecodeFromHost(host, c->decompressor, nullptr, static_cast<uint32_t>(c->position));
      }
      MarkPlayed(c, s->data);
      continue;
    }
    const int32_t got = DecodeFromHost(host, c->decompressor, out, static_cast<uint32_t>(o));
    SilenceShortDecode(out, got, o, frame_bytes, (s->format & kSoundFormat16Bit) != 0);
    MarkPlayed(c, s->data);
    c->position += o;
    if (c->sound_object) c->sound_object->SetSoundPosition(static_cast<uint32_t>(c->position));
    if (out) out += o * frame_bytes;
    wanted -= o;
  }
}

void SoundMixer::DecodeStream(SoundChannel* c, uint8_t* out, int32_t frames, int32_t frame_bytes,
                              int32_t index) {
  SoundRecord* s = c->sound;
  CorePlayer* host = MixingPlayerOf(this, c);
  const bool sixteen_bit = (s->format & kSoundFormat16Bit) != 0;
  c->buffer_samples[index] = 0;
  int32_t produced = 0;
  int32_t written = 0;
  // Where the last decoded sample ends in the buffer: the silence of
  // frames without a block counts for the timeline, not as sound.
  int32_t sounding = 0;
  while (written < frames && !ShuttingDown(c)) {
    int32_t v = frames - written;
    if (v > c->frames_left) v = c->frames_left;
    if (v > 0) {
      if (!c->block_done) {
        const int32_t got =
            DecodeFromHost(host, c->decompressor, out, static_cast<uint32_t>(v));
        if (got <= 0 && c->end_of_stream) break;
        MarkPlayed(c, s->data);
        // A block that gives out early is over; the rest stays silent, so
        // the timing holds.
        SilenceShortDecode(out, got, v, frame_bytes, sixteen_bit);
        if (got > 0 && !c->end_of_stream) sounding = written + (got < v ? got : v);
        if (got < v) c->frames_left = v;
      } else {
        // No block: silence in the sound's own width (a zero byte is the
        // lowest level of an 8-bit sound).
        FillSilence(out, v * frame_bytes, sixteen_bit);
      }
      c->frames_left -= v;
      if (out) out += v * frame_bytes;
      written += v;
      if (!c->end_of_stream) produced += v;
      continue;
    }
    const int32_t more = c->stream_feed(c);
    c->end_of_stream = more == 0 ? 1 : 0;
    if (c->frames_left > 0) {
      c->block_done = 0;
    } else {
      if (c->pending_offset_set) {
        c->pending_offset_set = 0;
        if (c->pending_offset < 0) c->frames_left = -c->pending_offset;
        c->pending_offset = 0;
      } else {
        c->frames_left = static_cast<int32_t>(s->sample_count);
      }
      c->block_done = 1;
      // A stream without block length has nothing to time: the rest is
      // silence.
      if (c->frames_left <= 0) break;
    }
    if (more && c->sound_object) {
      const AsObjectExtra* extra = c->sound_object->extra();
      const uint32_t at = extra ? extra->sound_position : 0;
      c->sound_object->SetSoundPosition(at + s->sample_count);
    }
  }
  // A stream that ended within the buffer leaves the rest silent.
  if (written < frames) FillSilence(out, (frames - written) * frame_bytes, sixteen_bit);
  c->buffer_samples[index] = produced;
  c->buffer_sounding[index] = sounding;
  if (sounding > 0) c->sounding_end = c->mixed_samples + sounding;
  c->mixed_samples += produced;
}

bool SoundMixer::ConvertChannel(SoundChannel* c, uint8_t* buffer, int32_t frames) {
  SoundRecord* s = c->sound;
  const bool in16 = (s->format & kSoundFormat16Bit) != 0;
  const bool in_stereo = (s->format & kSoundFormatStereo) != 0;
  const int32_t out_flags = output_flags[0];
  const bool out16 = (out_flags & kSoundFormat16Bit) != 0;
  const bool out_stereo = (out_flags & kSoundFormatStereo) != 0;
  const int32_t e = (in16 ? 2 : 1) * (in_stereo ? 2 : 1);
  int32_t b = frames;

  if (IsOtherRateFamily(s->rate_hz, output_rate)) {
    const size_t bytes = static_cast<size_t>(e) * static_cast<size_t>(output_samples);
    Allocator* allocator = owner_ ? owner_->HeapAllocator() : nullptr;
    auto* conv = static_cast<uint8_t*>(AllocatorNewArray(bytes, allocator, bytes));
    if (!conv) return false;
    memset(conv, 0, bytes);
    const int32_t khz = s->rate_hz / 1000;
    if (in16) {
      const auto* in = reinterpret_cast<const int16_t*>(buffer);
      auto* to = reinterpret_cast<int16_t*>(conv);
      if (in_stereo) {
        ResampleStereo16(in, to, frames, khz);
      } else {
        ResampleMono16(in, to, frames, khz);
      }
    } else if (in_stereo) {
      ResampleStereo8(buffer, conv, frames, khz);
    } else {
      ResampleMono8(buffer, conv, frames, khz);
    }
    memcpy(buffer, conv, bytes);
    ::operator delete(conv);
    b = output_samples;
  } else if (frames > 0) {
    uint8_t last[4] = {0, 0, 0, 0};
    memcpy(last, buffer + (frames - 1) * e, static_cast<size_t>(e));
    if (!c->previous_sample_flag) {
      memcpy(c->previous_frame, buffer, static_cast<size_t>(e));
      c->previous_sample_flag = 1;
    }
    int shift = SoundRateShift(s->current_format);
    const int out_shift = SoundRateShift(out_flags);
    while (shift < out_shift) {
      if (in16) {
        HalveRate16(reinterpret_cast<int16_t*>(buffer), b, in_stereo);
      } else {
        HalveRate8(buffer, b, in_stereo);
      }
      b = (b + 1) / 2;
      ++shift;
    }
    while (shift > out_shift) {
      if (in16) {
        DoubleRate16(reinterpret_cast<int16_t*>(buffer), b, in_stereo, c->previous_frame);
      } else {
        DoubleRate8(buffer, b, in_stereo, c->previous_frame);
      }
      b *= 2;
      --shift;
    }
    memcpy(c->previous_frame, last, sizeof(last));
  }

  // Width, in place: widening works from the end.
  const int32_t count = b * (in_stereo ? 2 : 1);
  if (out16 && !in16) {
    auto* wide = reinterpret_cast<int16_t*>(buffer);
    for (int32_t i = count - 1; i >= 0; --i) {
      wide[i] = static_cast<int16_t>((buffer[i] - 128) * 256);
    }
  } else if (!out16 && in16) {
    const auto* wide = reinterpret_cast<const int16_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>((wide[i] >> 8) + 128);
  }

  // Channels.
  if (in_stereo && !out_stereo) {
    if (out16) {
      auto* p = reinterpret_cast<int16_t*>(buffer);
      for (int32_t i = 0; i < b; ++i) p[i] = static_cast<int16_t>((p[2 * i] + p[2 * i + 1]) / 2);
    } else {
      for (int32_t i = 0; i < b; ++i) {
        buffer[i] = static_cast<uint8_t>((buffer[2 * i] + buffer[2 * i + 1]) >> 1);
      }
    }
  } else if (!in_stereo && out_stereo) {
    if (out16) {
      auto* p = reinterpret_cast<int16_t*>(buffer);
      for (int32_t i = b - 1; i >= 0; --i) p[2 * i] = p[2 * i + 1] = p[i];
    } else {
      for (int32_t i = b - 1; i >= 0; --i) buffer[2 * i] = buffer[2 * i + 1] = buffer[i];
    }
  }
  return true;
}

namespace {

SoundTransform TransformOf(const Timeline* t) {
  const int32_t* v = t->display_values;
  return SoundTransform{v[0], v[1], v[2], v[3], v[4]};
}

// Clips whose sound transform reaches the sounds of the clips below them.
bool PassesSoundTransform(const CharacterInstance* instance) {
  if (!instance->timeline || !instance->character) return false;
  const uint8_t type = instance->character->type;
  return type == kCharacterSprite || type == kCharacterLoadedMovie || type == kCharacterMovieRoot;
}

}  // namespace

void SoundMixer::ApplyTargetTransform(SoundChannel* c, uint8_t* buffer) {
  const int32_t* g = global_transform;
  const SoundTransform global = {g[0], g[1], g[2], g[3], g[4]};
  const bool global_identity = memcmp(g, &kIdentitySoundTransform, sizeof(global)) == 0;
  if (!c->target && global_identity) return;
  // The clip's own transform, then each container's above it, then the
  // player's: a parent's volume and pan apply to every sound below it.
  SoundTransform t = kIdentitySoundTransform;
  if (const Timeline* target = c->target) {
    const CharacterInstance* instance = target->own_instance;
    if (!instance) {
      const SoundTransform own = TransformOf(target);
      ComposeSoundTransform(&t, &t, &own);
    }
    for (int depth = 0; instance && depth < kMaxTreeDepth; instance = instance->parent, ++depth) {
      if (!PassesSoundTransform(instance)) continue;
      const SoundTransform clip = TransformOf(instance->timeline);
      ComposeSoundTransform(&t, &t, &clip);
    }
  }
  ComposeSoundTransform(&t, &t, &global);
  ApplySoundTransform(buffer, output_samples, output_flags[0], &t);
}

void SoundMixer::SumChannels(uint8_t* out, int32_t n) {
  const int32_t out_flags = output_flags[0];
  const int32_t samples = output_samples * ((out_flags & kSoundFormatStereo) ? 2 : 1);
  if (out_flags & kSoundFormat16Bit) {
    auto* o = reinterpret_cast<int16_t*>(out);
    if (n == 0) {
      memset(out, 0, static_cast<size_t>(samples) * 2);
      return;
    }
    if (n == 1) {
      memcpy(out, channel_buffers_[0], static_cast<size_t>(samples) * 2);
      return;
    }
    const int16_t* in[kMaxChannelBuffers];
    for (int32_t k = 0; k < n; ++k) in[k] = reinterpret_cast<const int16_t*>(channel_buffers_[k]);
    for (int32_t i = 0; i < samples; ++i) {
      int32_t sum = 0;
      for (int32_t k = 0; k < n; ++k) sum += in[k][i];
      o[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
    }
    return;
  }
  if (n == 0) {
    memset(out, 128, static_cast<size_t>(samples));
    return;
  }
  if (n == 1) {
    memcpy(out, channel_buffers_[0], static_cast<size_t>(samples));
    return;
  }
  const int32_t bias = (n - 1) * 128;
  for (int32_t i = 0; i < samples; ++i) {
    int32_t sum = -bias;
    for (int32_t k = 0; k < n; ++k) sum += channel_buffers_[k][i];
    out[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum < 0 ? 0 : sum);
  }
}

int32_t SoundMixer::MixBuffer(int32_t index) {
  if (!channels_ || index < 0 || index >= kMaxOutputBuffers || !buffers_[index]) return 0;
  int32_t visited = 0;
  bool shutting_down = false;
  for (SoundChannel* c = channels_; c; c = c->next) {
    if (c->stop || c->IsDeviceSound() || !c->sound) continue;
    // A stream that has all its data plays out what is queued: nothing more
    // is mixed of it.
    if (c->IsStream() && c->finished) {
      c->buffer_samples[index] = 0;
      continue;
    }
    if (c->owner && c->owner->render_view().paused()) continue;
    ++visited;
    const bool room = channel_buffers_used_ < kMaxChannelBuffers;
    uint8_t* buffer = GetChannelBuffer();
    if (ShuttingDown(c) || (!buffer && room)) {
      shutting_down = ShuttingDown(c);
      break;
    }
    SoundRecord* s = c->sound;
    const int32_t frames = ChannelSampleCount(c, buffer_units_, output_rate, s->rate_hz);
    const int32_t frame_bytes =
        ((s->format & kSoundFormat16Bit) ? 2 : 1) * ((s->format & kSoundFormatStereo) ? 2 : 1);
    if (c->IsStream()) {
      DecodeStream(c, buffer, frames, frame_bytes, index);
      if (c->first_buffer) {
        c->first_buffer = 0;
        if (buffer) {
          const int32_t fade = buffer_units_ < kFadeInUnits ? buffer_units_ : kFadeInUnits;
          const SoundEnvelopePoint ramp[2] = {{0, 0, 0}, {fade, 32768, 32768}};
          ApplyEnvelope(s->current_format, buffer, frames, 0, 2, ramp);
        }
      }
      // Its data all mixed, the stream still paces its timeline until the
      // device has played it: it stops (and its Sound object hears
      // onSoundComplete) once the last buffer holding its samples is done
      // (PlatformSound::AccountCompleted).
      Timeline* t = c->stream_timeline;
      if (t && t->TestFlag(kStreamAllReadFlag)) c->finished = 1;
    } else {
      // The buffer holds its samples unless it ended right at the start.
      c->silent_tail_ms = 0;
      DecodeEvent(c, buffer, frames, frame_bytes);
      const int64_t tail = s->rate_hz > 0 ? int64_t{c->silent_tail_ms} * s->rate_hz / 1000 : 0;
      c->buffer_samples[index] = !c->finished || tail < frames ? 1 : 0;
      // Mixed whole: its Sound object is owed onSoundComplete once the
      // device has played it, apart from the channel (stopped now, and
      // removed whenever another sound starts).
      if (c->finished) {
        if (PlatformSound* platform = GetPlatformSound()) platform->OweCompletion(c, index);
        c->finished = 0;
      }
    }
    if (ShuttingDown(c)) {
      shutting_down = true;
      break;
    }
    if (buffer) {
      if (!ConvertChannel(c, buffer, frames)) {
        channel_buffers_used_ = 0;
        return 0;
      }
      if (c->envelope_count > 0) {
        ApplyEnvelope(output_flags[0], buffer, output_samples, c->envelope_position,
                      c->envelope_count < kMaxEnvelopePoints ? c->envelope_count
                                                              : kMaxEnvelopePoints,
                      c->envelope);
      }
      ApplyTargetTransform(c, buffer);
    }
    if (c->envelope_count > 0) c->envelope_position += buffer_units_;
    ++c->buffers_pending;
  }
  if (visited == 0) {
    if (channels_->buffers_pending == 1 || channels_->buffers_pending == 2) {
      --channels_->buffers_pending;
    }
    channel_buffers_used_ = 0;
    return 0;
  }
  if (!shutting_down) SumChannels(buffers_[index], channel_buffers_used_);
  channel_buffers_used_ = 0;
  return 1;
}
