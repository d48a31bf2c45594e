// The mixer's signal routines that need no mixer state: rate halving and
// doubling within a rate family, averaging decimation, gain ramps, volume
// envelopes and the volume-and-pan transform. All work in place (the
// decimators excepted) on interleaved PCM, 8-bit unsigned (silence 128) or
// 16-bit signed, with integer arithmetic; divisions truncate toward zero.
//
// Format flags are the SWF layout: rate bits 3-2, bit 1 16-bit, bit 0
// stereo. Rate bits 0..3 give a rate shift of 3..0: positions count samples
// at the top rate of the family and a sound at rate bits r has
// (units >> shift) real samples.
#ifndef PLAYER_MEDIA_SOUND_SIGNAL_H_
#define PLAYER_MEDIA_SOUND_SIGNAL_H_

#include <cstdint>

#include "player/media/sound_info.h"

constexpr int32_t kSoundFlagStereo = 1;
constexpr int32_t kSoundFlag16Bit = 2;

inline int32_t SoundRateBits(int32_t flags) { return (flags >> 2) & 3; }
inline int32_t SoundRateShift(int32_t flags) { return 3 - SoundRateBits(flags); }

// Volume and pan in percent: volume, left to left, right to left, left to
// right, right to right.
struct SoundTransform {
  int32_t volume;
  int32_t ll;
  int32_t lr;
  int32_t rl;
  int32_t rr;
};
constexpr SoundTransform kIdentitySoundTransform = {100, 100, 0, 0, 100};

// True when one rate is of the 8 kHz family (8000, 16000, 32000) and the
// other of the 44.1 kHz family (5512, 11025, 22050, 44100).
bool IsOtherRateFamily(int32_t rate_a, int32_t rate_b);

// Frames become (frames + 1) / 2: stereo averages pairs of frames, mono
// keeps every second sample.
void HalveRate8(uint8_t* samples, int32_t frames, bool stereo);
void HalveRate16(int16_t* samples, int32_t frames, bool stereo);
// Frames double, working from the end: output 2k + 1 is input k, output 2k
// the average of inputs k - 1 and k, `previous` (one frame) standing in for
// input -1 (its bytes as the channel keeps them).
void DoubleRate8(uint8_t* samples, int32_t frames, bool stereo, const uint8_t* previous);
void DoubleRate16(int16_t* samples, int32_t frames, bool stereo, const uint8_t* previous);

// Averages 2.75 input frames per output frame when source kHz / output kHz
// is exactly 2, else 5.5, whatever the exact ratio. Writes at most
// `out_capacity` frames; returns the frames written.
int32_t DecimateMono16(const int16_t* in, int32_t in_frames, int16_t* out, int32_t out_capacity,
                       int32_t source_khz, int32_t output_khz);
int32_t DecimateStereo16(const int16_t* in, int32_t in_frames, int16_t* out, int32_t out_capacity,
                         int32_t source_khz, int32_t output_khz);

// A gain ramp over `count` samples `stride` apart: level is 0..32768 (unity)
// times 2^15 and grows by delta after every sample.
void ApplyGain8(uint8_t* samples, int32_t count, int32_t stride, int32_t level, int32_t delta);
void ApplyGain16(int16_t* samples, int32_t count, int32_t stride, int32_t level, int32_t delta);

// The envelope's levels over `frames` frames of a buffer in the format of
// `flags`, starting at `position` (rate units).
void ApplyEnvelope(int32_t flags, void* samples, int32_t frames, int32_t position,
                   int32_t point_count, const SoundEnvelopePoint* points);

// result := next applied after accumulated; result may be accumulated.
void ComposeSoundTransform(SoundTransform* result, const SoundTransform* accumulated,
                           const SoundTransform* next);
// Only 16-bit output changes; the identity changes nothing.
void ApplySoundTransform(void* samples, int32_t frames, int32_t flags, const SoundTransform* transform);

#endif  // PLAYER_MEDIA_SOUND_SIGNAL_H_
