// The port's view of the sound records against the engine's own, and the
// decoders handed through to the media layer.
#include "player/host/sound_records.h"

#include <cstddef>

#include "player/media/platform_sound.h"
#include "player/media/sound_decompressor.h"

namespace {

namespace hs = host_sound;

// Checks at compile time that the sound rates, codec ids and record layouts used under host_sound
// agree with the engine's, then passes the port's decoder calls on to the media layer's functions
// of the same names. Formats and inputs are copied field by field into engine records, while a
// decoder crosses as a cast pointer. Create gives the decoder, Reset its input, Decompress reads
// from it and Destroy ends it; nothing is kept here between calls.
constexpr bool SameRate(hs::SoundRateCode port, SoundRateCode engine) {
  return static_cast<int>(port) == static_cast<int>(engine);
}
static_assert(SameRate(hs::kSoundRate5512, kSoundRate5512) &&
                  SameRate(hs::kSoundRate11025, kSoundRate11025) &&
                  SameRate(hs::kSoundRate22050, kSoundRate22050) &&
                  SameRate(hs::kSoundRate44100, kSoundRate44100) &&
                  SameRate(hs::kSoundRate8000, kSoundRate8000) &&
                  SameRate(hs::kSoundRate16000, kSoundRate16000) &&
                  SameRate(hs::kSoundRate32000, kSoundRate32000),
              "rate codes agree");
static_assert(hs::kSoundCodecMP3 == kSoundCodecMP3 && hs::kSoundCodecADPCM == kSoundCodecADPCM &&
                  hs::kSoundCodecPCM == kSoundCodecPCM && hs::kSoundCodecPCMI == kSoundCodecPCMI,
              "codec ids agree");
// The offsets catch a field that moved; the size catches one added at the end, unless it fits into
// padding.
static_assert(sizeof(hs::SoundFormat) == sizeof(SoundFormat) &&
                  offsetof(hs::SoundFormat, rate_code) == offsetof(SoundFormat, rate_code) &&
                  offsetof(hs::SoundFormat, bytes_per_sample) ==
                      offsetof(SoundFormat, bytes_per_sample) &&
                  offsetof(hs::SoundFormat, channels) == offsetof(SoundFormat, channels),
              "the format agrees");
static_assert(sizeof(hs::SoundInput) == sizeof(SoundInput) &&
                  offsetof(hs::SoundInput, data) == offsetof(SoundInput, data) &&
                  offsetof(hs::SoundInput, length) == offsetof(SoundInput, length) &&
                  offsetof(hs::SoundInput, frames_to_skip) == offsetof(SoundInput, frames_to_skip) &&
                  offsetof(hs::SoundInput, reset_flag) == offsetof(SoundInput, reset_flag),
              "the input agrees");
static_assert(sizeof(hs::StreamSoundLayout) == sizeof(StreamSoundLayout) &&
                  offsetof(hs::StreamSoundLayout, buffer_bytes) ==
                      offsetof(StreamSoundLayout, buffer_bytes) &&
                  offsetof(hs::StreamSoundLayout, buffer_count) ==
                      offsetof(StreamSoundLayout, buffer_count) &&
                  offsetof(hs::StreamSoundLayout, codec_count) ==
                      offsetof(StreamSoundLayout, codec_count) &&
                  offsetof(hs::StreamSoundLayout, codecs) == offsetof(StreamSoundLayout, codecs),
              "the stream layout agrees");

::SoundDecompressor* Engine(hs::SoundDecompressor* d) {
  return reinterpret_cast<::SoundDecompressor*>(d);
}

}  // namespace

namespace host_sound {

SoundDecompressor* CreateSoundDecompressor(const SoundFormat* format, uint32_t codec_id) {
  if (!format) return nullptr;
  // Filled by position, so the values must follow the engine record's field order. The record
  // lives on the stack and is gone once this call returns.
  const ::SoundFormat f = {format->rate_code, format->bytes_per_sample, format->channels};
  return reinterpret_cast<SoundDecompressor*>(::CreateSoundDecompressor(&f, codec_id));
}

void ResetSoundDecompressor(SoundDecompressor* decompressor, const SoundInput* input) {
  // Null means no input and goes on as null, since the copy below would read through it.
  if (!input) {
    ::ResetSoundDecompressor(Engine(decompressor), nullptr);
    return;
  }
  // Only the record is copied: the decoder gets the caller's own data pointer, not a copy of the
  // bytes.
  const ::SoundInput in = {input->data, input->length, input->frames_to_skip, input->reset_flag};
  ::ResetSoundDecompressor(Engine(decompressor), &in);
}

// The buffer must hold the full request even near the end of the input, because the rest is
// zero-filled: 1024 frames of two channels at 2 bytes take 4096 bytes.
int32_t DecompressSoundFrames(SoundDecompressor* decompressor, void* out, uint32_t frames) {
  return ::DecompressSoundFrames(Engine(decompressor), out, frames);
}

void DestroySoundDecompressor(SoundDecompressor* decompressor) {
  ::DestroySoundDecompressor(Engine(decompressor));
}

}  // namespace host_sound
