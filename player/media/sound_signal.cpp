// Rate halving and doubling, decimation, gain ramps, envelopes and the
// volume-and-pan transform. Levels carry 15 fraction bits beyond their
// 0..32768 range; products are formed in 64 bits so that no level or sample
// from a movie can overflow them, and results saturate to the sample range.
#include "player/media/sound_signal.h"

#include <cstring>

namespace {

// Unity is 2^30 and fits int32_t; twice that would not.
constexpr int32_t kUnityLevel = 32768 << 15;
// Levels carry 15 fraction bits; differences may be negative, so they are
// scaled by multiplying.
constexpr int64_t kLevelOne = 1 << 15;

bool IsEightKilohertzFamily(int32_t rate) { return rate == 8000 || rate == 16000 || rate == 32000; }
bool IsFortyFourFamily(int32_t rate) {
  return rate == 5512 || rate == 11025 || rate == 22050 || rate == 44100;
}

int16_t Saturate16(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

uint8_t Saturate8(int64_t v) {
  if (v > 255) return 255;
  if (v < 0) return 0;
  return static_cast<uint8_t>(v);
}

// Averages of two samples as each width takes them.
inline uint8_t Average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }
// Division rounds toward zero: -3 and 0 give -1, where a shift would give -2. The sum is formed in
// int, so two extreme samples cannot overflow it.
inline int16_t Average(int16_t a, int16_t b) { return static_cast<int16_t>((a + b) / 2); }

// Works forward in place: output k is written at or before input 2k, so no frame is overwritten
// before it is read. Stereo computes both averages before storing either. With 5 stereo frames the
// third output is frame 4 averaged with itself.
template <typename T>
void Halve(T* s, int32_t frames, bool stereo) {
  const int32_t out = (frames + 1) / 2;
  if (!stereo) {
    for (int32_t k = 0; k < out; ++k) s[k] = s[2 * k];
    return;
  }
  for (int32_t k = 0; k < out; ++k) {
    // An odd last frame has no partner: it stands alone.
    const int32_t b = 2 * k + 1 < frames ? 2 * k + 1 : 2 * k;
    const T l = Average(s[4 * k], s[2 * b]);
    const T r = Average(s[4 * k + 1], s[2 * b + 1]);
    s[2 * k] = l;
    s[2 * k + 1] = r;
  }
}

// The buffer must have room for twice the frames. Walking down from the last frame keeps inputs k
// and k - 1 intact until they are read, since the writes go to 2k and 2k + 1. Mono 10, 20 after a
// previous sample of 0 becomes 5, 10, 15, 20. A null previous counts as zeros.
template <typename T>
void Double(T* s, int32_t frames, bool stereo, const uint8_t* previous) {
  const int32_t channels = stereo ? 2 : 1;
  T prev[2] = {0, 0};
  if (previous) memcpy(prev, previous, sizeof(T) * channels);
  for (int32_t k = frames - 1; k >= 0; --k) {
    for (int32_t c = channels - 1; c >= 0; --c) {
      const T cur = s[k * channels + c];
      const T before = k > 0 ? s[(k - 1) * channels + c] : prev[c];
      s[(2 * k + 1) * channels + c] = cur;
      s[2 * k * channels + c] = Average(before, cur);
    }
  }
}

// Each output averages n input frames, or n + 1 when the accumulator overflows. Input left over
// with fewer than n frames is dropped, not carried to the next call.
template <int kChannels>
int32_t Decimate(const int16_t* in, int32_t in_frames, int16_t* out, int32_t out_capacity,
                 int32_t source_khz, int32_t output_khz) {
  if (output_khz <= 0) return 0;
  // This is an integer quotient, so 44 kHz to 16 kHz also counts as 2; any other quotient takes
  // groups of 5.
  const int32_t n = source_khz / output_khz == 2 ? 2 : 5;
  const int32_t gain = n == 2 ? 750 : 500;
  int32_t acc = 0;
  int32_t i = 0;
  int32_t o = 0;
  while (in_frames - i >= n && o < out_capacity) {
    int32_t sum[kChannels] = {};
    for (int32_t f = 0; f < n; ++f, ++i) {
      for (int c = 0; c < kChannels; ++c) sum[c] += in[i * kChannels + c];
    }
    // The accumulator counts thousandths of an extra frame. A gain of 750 gives groups of 2, 3, 3,
    // 3, which is 11 inputs for 4 outputs or 2.75 each; a gain of 500 alternates 5 and 6.
    acc += gain;
    int32_t divisor = n;
    // The group's n frames may have used up the input, so the extra frame is taken only if one is
    // left; the divisor follows the frames actually summed.
    if (i < in_frames && acc >= 1000) {
      for (int c = 0; c < kChannels; ++c) sum[c] += in[i * kChannels + c];
      ++i;
      acc -= 1000;
      divisor = n + 1;
    }
    for (int c = 0; c < kChannels; ++c) out[o * kChannels + c] = static_cast<int16_t>(sum[c] / divisor);
    ++o;
  }
  return o;
}

}  // namespace

// A rate in neither list makes this false, as do two rates of the same family.
bool IsOtherRateFamily(int32_t rate_a, int32_t rate_b) {
  return (IsEightKilohertzFamily(rate_a) && IsFortyFourFamily(rate_b)) ||
         (IsFortyFourFamily(rate_a) && IsEightKilohertzFamily(rate_b));
}

void HalveRate8(uint8_t* samples, int32_t frames, bool stereo) { Halve(samples, frames, stereo); }
void HalveRate16(int16_t* samples, int32_t frames, bool stereo) { Halve(samples, frames, stereo); }

void DoubleRate8(uint8_t* samples, int32_t frames, bool stereo, const uint8_t* previous) {
  Double(samples, frames, stereo, previous);
}
void DoubleRate16(int16_t* samples, int32_t frames, bool stereo, const uint8_t* previous) {
  Double(samples, frames, stereo, previous);
}

int32_t DecimateMono16(const int16_t* in, int32_t in_frames, int16_t* out, int32_t out_capacity,
                       int32_t source_khz, int32_t output_khz) {
  return Decimate<1>(in, in_frames, out, out_capacity, source_khz, output_khz);
}
int32_t DecimateStereo16(const int16_t* in, int32_t in_frames, int16_t* out, int32_t out_capacity,
                         int32_t source_khz, int32_t output_khz) {
  return Decimate<2>(in, in_frames, out, out_capacity, source_khz, output_khz);
}

namespace {

// Silence and the sample's value around it, by width.
inline int64_t Centred(uint8_t s) { return s - 128; }
inline int64_t Centred(int16_t s) { return s; }
inline void Store(uint8_t* s, int64_t v) { *s = Saturate8(v + 128); }
inline void Store(int16_t* s, int64_t v) { *s = Saturate16(v); }

// The level applies to the distance from silence, so an 8-bit 228 at half gain becomes 178: 100
// above 128 turns into 50.
template <typename T>
void Gain(T* samples, int32_t count, int32_t stride, int32_t level, int32_t delta) {
  // Only a constant unity level may return here; a ramp that starts at unity still has to change
  // the later samples.
  if (delta == 0 && level == kUnityLevel) return;
  if (delta == 0 && level == 0) {
    for (int32_t i = 0; i < count; ++i) Store(samples + static_cast<int64_t>(i) * stride, 0);
    return;
  }
  // 64 bits, because the step after the last sample may leave the int32 range.
  int64_t l = level;
  for (int32_t i = 0; i < count; ++i, l += delta) {
    T* s = samples + static_cast<int64_t>(i) * stride;
    // The first shift removes the fraction bits and the second divides by unity. Shifts round
    // down, so a 16-bit -1 at half gain stays -1.
    Store(s, (Centred(*s) * (l >> 15)) >> 15);
  }
}

}  // namespace

void ApplyGain8(uint8_t* samples, int32_t count, int32_t stride, int32_t level, int32_t delta) {
  Gain(samples, count, stride, level, delta);
}

void ApplyGain16(int16_t* samples, int32_t count, int32_t stride, int32_t level, int32_t delta) {
  Gain(samples, count, stride, level, delta);
}

namespace {

// One ramp over g frames of the buffer at `frame`.
void RampFrames(int32_t flags, void* samples, int32_t frame, int32_t g, int64_t left, int64_t right,
                int64_t left_delta, int64_t right_delta) {
  const bool stereo = flags & kSoundFlagStereo;
  const bool wide = flags & kSoundFlag16Bit;
  const int32_t channels = stereo ? 2 : 1;
  const int64_t first = static_cast<int64_t>(frame) * channels;
  if (!stereo) {
    // Mono has a single ramp, the mean of the left and right ones.
    const int32_t level = static_cast<int32_t>((left + right) / 2);
    const int32_t delta = static_cast<int32_t>((left_delta + right_delta) / 2);
    if (wide) ApplyGain16(static_cast<int16_t*>(samples) + first, g, 1, level, delta);
    else ApplyGain8(static_cast<uint8_t*>(samples) + first, g, 1, level, delta);
    return;
  }
  // Each channel is its own ramp: start at sample c of the frame and step by 2.
  for (int c = 0; c < 2; ++c) {
    const int32_t level = static_cast<int32_t>(c == 0 ? left : right);
    const int32_t delta = static_cast<int32_t>(c == 0 ? left_delta : right_delta);
    if (wide) ApplyGain16(static_cast<int16_t*>(samples) + first + c, g, 2, level, delta);
    else ApplyGain8(static_cast<uint8_t*>(samples) + first + c, g, 2, level, delta);
  }
}

}  // namespace

// Splits the buffer at the envelope points and gives each piece one linear ramp. Positions stay in
// top-rate units while frames are real samples, 1 << d units apart. At d = 1, points at 0 with
// level 0 and at 8 with level 32768 give four samples at 0, 8192, 16384 and 24576.
void ApplyEnvelope(int32_t flags, void* samples, int32_t frames, int32_t position,
                   int32_t point_count, const SoundEnvelopePoint* points) {
  if (point_count <= 0 || !points || frames <= 0) return;
  const int32_t count = point_count < kMaxEnvelopePoints ? point_count : kMaxEnvelopePoints;
  const int32_t d = SoundRateShift(flags);
  int64_t pos = position;
  int32_t i = 0;
  int32_t frame = 0;
  int32_t remaining = frames;
  while (remaining > 0) {
    while (i < count && points[i].position <= pos) ++i;
    int32_t g = remaining;
    if (i == 0 || i == count) {
      // Before the first point its levels hold, and after the last point the last levels hold.
      const SoundEnvelopePoint& p = points[i == 0 ? 0 : count - 1];
      RampFrames(flags, samples, frame, g, int64_t{p.left} << 15, int64_t{p.right} << 15, 0, 0);
    } else {
      const SoundEnvelopePoint& a = points[i - 1];
      const SoundEnvelopePoint& b = points[i];
      const int64_t len = (static_cast<int64_t>(b.position) - a.position) >> d;
      const int64_t until = (b.position - pos) >> d;
      // A point that falls between two samples still ends its segment one
      // sample later: the walk always moves on.
      if (until < g) g = until > 0 ? static_cast<int32_t>(until) : 1;
      // Points less than one sample apart have no length to divide by, so the later point's levels
      // apply at once.
      if (len <= 0) {
        RampFrames(flags, samples, frame, g, int64_t{b.left} << 15, int64_t{b.right} << 15, 0, 0);
      } else {
        const int64_t left_delta = (static_cast<int64_t>(b.left) - a.left) * kLevelOne / len;
        const int64_t right_delta = (static_cast<int64_t>(b.right) - a.right) * kLevelOne / len;
        // Samples already passed since point a, which lets a buffer that starts inside a segment
        // pick up the ramp midway: position 4 in the example above gives w = 2 and level 16384.
        const int64_t w = (pos >> d) - (a.position >> d);
        RampFrames(flags, samples, frame, g, (int64_t{a.left} << 15) + left_delta * w,
                   (int64_t{a.right} << 15) + right_delta * w, left_delta, right_delta);
      }
    }
    frame += g;
    remaining -= g;
    // Back to top-rate units, so that the next pass compares like with like against the points.
    pos += static_cast<int64_t>(g) << d;
  }
}

// Multiplies the two channel matrices, next on the left, and the volumes. Each product of
// percentages is divided by 100 to stay a percentage: volumes 50 and 50 give 25.
void ComposeSoundTransform(SoundTransform* result, const SoundTransform* accumulated,
                           const SoundTransform* next) {
  // Copies, because result may be one of the inputs and every field written below would otherwise
  // feed into later ones.
  const SoundTransform a = *accumulated;
  const SoundTransform b = *next;
  auto percent = [](int64_t v) { return static_cast<int32_t>(v / 100); };
  result->volume = percent(int64_t{b.volume} * a.volume);
  result->ll = percent(int64_t{a.ll} * b.ll + int64_t{a.rl} * b.lr);
  result->lr = percent(int64_t{b.ll} * a.lr + int64_t{b.lr} * a.rr);
  result->rl = percent(int64_t{a.rl} * b.rr + int64_t{a.ll} * b.rl);
  result->rr = percent(int64_t{a.rr} * b.rr + int64_t{a.lr} * b.rl);
}

void ApplySoundTransform(void* samples, int32_t frames, int32_t flags, const SoundTransform* t) {
  if (!(flags & kSoundFlag16Bit) || !t) return;
  if (t->volume == 100 && t->ll == 100 && t->lr == 0 && t->rl == 0 && t->rr == 100) return;
  int16_t* s = static_cast<int16_t*>(samples);
  const int64_t volume = t->volume;
  // Mono has no second channel to mix, so the four pan factors are ignored and only the volume
  // counts.
  if (!(flags & kSoundFlagStereo)) {
    for (int32_t i = 0; i < frames; ++i) s[i] = Saturate16(volume * s[i] / 100);
    return;
  }
  for (int32_t i = 0; i < frames; ++i, s += 2) {
    // Both inputs are read before either output is stored, since each output mixes both. Volume
    // and pan are both percentages, hence the 10000: volume 50 and ll 100 turn 1000 into 500 when
    // lr is 0.
    const int64_t l = s[0];
    const int64_t r = s[1];
    s[0] = Saturate16(volume * (t->ll * l + t->lr * r) / 10000);
    s[1] = Saturate16(volume * (t->rl * l + t->rr * r) / 10000);
  }
}
