// Format flags, the samples a channel needs per buffer, and the conversion
// between the 44.1 kHz rate family (5512, 11025, 22050, 44100 Hz) and the
// 8 kHz family (8000, 16000, 32000 Hz). Within a family rates differ by
// powers of two (halving and doubling, sound_signal.cpp); across families
// a table per source rate turns the per-sample division into byte lookups:
// over one period of L output frames (L = output kHz) the input advances by
// step[j] frames and output j + 1 lies fraction[j] / L of the way to the
// next input frame. A 5512 Hz source is 5.5 frames a millisecond: its
// period is two milliseconds, 2L output frames from 11 input frames, so
// that it keeps its pitch (read as 5 kHz it would play a tenth low).
#include <cstring>
#include <new>

#include "player/core/sound/sound_mixer.h"
#include "player/display/character_entry.h"
#include "player/media/sound_decompressor.h"
#include "player/media/sound_signal.h"

namespace {

// The one rate whose samples a millisecond (5.5) are far from whole.
constexpr int32_t kRate5512 = 5512;

struct RateCodeEntry {
  int32_t rate;
  int32_t bits;
};
// By rate code 1..7.
constexpr RateCodeEntry kRateCodes[8] = {{0, 0},     {kRate5512, 0},  {11025, 1}, {22050, 2},
                                         {44100, 3}, {8000, 0},  {16000, 1}, {32000, 2}};

bool IsEightKilohertzRate(int32_t rate) { return rate == 8000 || rate == 16000 || rate == 32000; }

// The table serving a source of `khz` whole kilohertz, or -1.
int TableFor(int32_t khz) {
  switch (khz) {
    case 5: case 8: return 0;
    case 11: case 16: return 1;
    case 22: case 32: return 2;
    case 44: return 3;
    default: return -1;
  }
}

// One table of `length` output frames over `khz` input frames: the
// accumulator wraps at 256 before the division.
void FillTable(uint8_t* step, uint8_t* fraction, int32_t length, int32_t khz) {
  int32_t acc = 0;
  for (int32_t j = 0; j < length; ++j) {
    acc = (acc + khz) % 256;
    step[j] = static_cast<uint8_t>(acc / length);
    if (step[j] != 0) acc %= length;
    fraction[j] = static_cast<uint8_t>(acc);
  }
}

// Sample access for both widths: values are widened to full integers and
// scaled by 2^kShift so that the interpolation keeps its fraction.
template <typename T>
struct SampleWidth;
template <>
struct SampleWidth<uint8_t> {
  static constexpr int kShift = 8;
};
template <>
struct SampleWidth<int16_t> {
  static constexpr int kShift = 16;
};

template <typename T, int kChannels>
void Resample(const T* in, T* out, int32_t in_frames, int32_t period_in, int32_t length,
              const uint8_t* step, const uint8_t* fraction, int32_t out_frames) {
  constexpr int kShift = SampleWidth<T>::kShift;
  // Samples may be negative: scaled up by multiplying, down by shifting.
  constexpr int64_t kScale = int64_t{1} << kShift;
  if (in_frames <= 0 || out_frames <= 0) return;
  // Reads past the converted input repeat its last frame.
  auto at = [&](int64_t frame, int c) -> int64_t {
    if (frame >= in_frames) frame = in_frames - 1;
    return static_cast<int64_t>(in[frame * kChannels + c]) * kScale;
  };
  int64_t periods = in_frames / period_in;
  if (periods * length > out_frames) periods = out_frames / length;
  int64_t cur = 0;
  int64_t o = 0;
  for (int64_t p = 0; p < periods; ++p) {
    for (int c = 0; c < kChannels; ++c) out[o * kChannels + c] = static_cast<T>(at(cur, c) >> kShift);
    int64_t a[kChannels];
    int64_t b[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      a[c] = at(cur, c);
      b[c] = at(cur + 1, c);
    }
    for (int32_t j = 0; j < length - 1; ++j) {
      if (step[j] != 0) {
        cur += step[j];
        for (int c = 0; c < kChannels; ++c) {
          a[c] = at(cur, c);
          b[c] = at(cur + 1, c);
        }
      }
      for (int c = 0; c < kChannels; ++c) {
        out[(o + j + 1) * kChannels + c] =
            static_cast<T>((a[c] + ((b[c] - a[c]) / length) * fraction[j]) >> kShift);
      }
    }
    cur += step[length - 1];
    o += length;
  }
  // The rest of the buffer: a straight line towards the next input frame.
  const int64_t rest = out_frames - o;
  for (int c = 0; c < kChannels; ++c) {
    const int64_t last = o > 0 ? static_cast<int64_t>(out[(o - 1) * kChannels + c]) * kScale : at(0, c);
    const int64_t delta = (at(cur, c) - last) / (rest + 1);
    for (int64_t r = 1; r <= rest; ++r) {
      out[(o + r - 1) * kChannels + c] = static_cast<T>((last + delta * r) >> kShift);
    }
  }
}

}  // namespace

int32_t SoundMixer::FormatFlags(const SoundFormat& format, int32_t* flags_pair, int32_t* rate) {
  if (format.rate_code < 1 || format.rate_code > 7) return 0;
  if (format.bytes_per_sample != 1 && format.bytes_per_sample != 2) return 0;
  if (format.channels != 1 && format.channels != 2) return 0;
  const RateCodeEntry& e = kRateCodes[format.rate_code];
  const int32_t flags = (e.bits << 2) | (format.bytes_per_sample == 2 ? kSoundFlag16Bit : 0) |
                        (format.channels == 2 ? kSoundFlagStereo : 0);
  if (flags_pair) flags_pair[0] = flags_pair[1] = flags;
  if (rate) *rate = e.rate;
  return 1;
}

int32_t SoundMixer::ChannelSampleCount(const SoundChannel* channel, int32_t units, int32_t output_rate,
                                       int32_t sound_rate) const {
  if (!IsOtherRateFamily(sound_rate, output_rate)) {
    const int32_t flags = channel && channel->sound ? channel->sound->current_format : 0;
    return units >> SoundRateShift(flags);
  }
  const int32_t output_khz = output_rate / 1000;
  if (output_khz <= 0) return 0;
  const int64_t out_units = units >> SoundRateShift(output_flags[0]);
  if (sound_rate == kRate5512) return static_cast<int32_t>(11 * out_units / (2 * output_khz));
  return static_cast<int32_t>(sound_rate / 1000 * out_units / output_khz);
}

void SoundMixer::FreeRateTables() {
  for (int k = 0; k < kRateTables; ++k) {
    delete[] rate_step[k];
    delete[] rate_fraction[k];
    rate_step[k] = rate_fraction[k] = nullptr;
    rate_period_in[k] = rate_period_out[k] = 0;
  }
  rate_table_length = 0;
}

void SoundMixer::BuildRateTables(int32_t rate) {
  FreeRateTables();
  const int32_t length = rate / 1000;
  if (length <= 0) return;
  rate_table_length = length;
  struct Plan {
    int table;
    int32_t khz;          // input frames a period
    int32_t milliseconds; // the period
  };
  const bool eight = IsEightKilohertzRate(rate);
  const Plan from_44[] = {{0, 8, 1}, {1, 16, 1}, {2, 32, 1}};
  const Plan from_8[] = {{1, 11, 1}, {2, 22, 1}, {3, 44, 1}, {0, 11, 2}};
  const Plan* plans = eight ? from_8 : from_44;
  const int count = eight ? 4 : 3;
  for (int i = 0; i < count; ++i) {
    const int32_t out = length * plans[i].milliseconds;
    uint8_t* step = new (std::nothrow) uint8_t[out];
    uint8_t* fraction = new (std::nothrow) uint8_t[out];
    if (!step || !fraction) {
      // The rest stay empty: their conversions play silence.
      delete[] step;
      delete[] fraction;
      return;
    }
    FillTable(step, fraction, out, plans[i].khz);
    const int k = plans[i].table;
    rate_step[k] = step;
    rate_fraction[k] = fraction;
    rate_period_in[k] = plans[i].khz;
    rate_period_out[k] = out;
  }
}

namespace {

// Converts with the table of the source rate; without one the output stays
// as the caller cleared it. 16-bit sources at twice the output rate or more
// are averaged down instead.
template <typename T, int kChannels>
void Convert(const SoundMixer& m, const T* in, T* out, int32_t in_frames, int32_t source_khz) {
  const int32_t length = m.output_rate / 1000;
  if (sizeof(T) == 2 && length > 0 && source_khz / length >= 2) {
    const int16_t* in16 = reinterpret_cast<const int16_t*>(in);
    int16_t* out16 = reinterpret_cast<int16_t*>(out);
    if (kChannels == 2) DecimateStereo16(in16, in_frames, out16, m.output_samples, source_khz, length);
    else DecimateMono16(in16, in_frames, out16, m.output_samples, source_khz, length);
    return;
  }
  const int k = TableFor(source_khz);
  if (k < 0 || m.rate_period_in[k] <= 0 || !m.rate_step[k] || !m.rate_fraction[k]) return;
  Resample<T, kChannels>(in, out, in_frames, m.rate_period_in[k], m.rate_period_out[k], m.rate_step[k],
                         m.rate_fraction[k], m.output_samples);
}

}  // namespace

void SoundMixer::ResampleMono8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const {
  Convert<uint8_t, 1>(*this, in, out, in_frames, source_khz);
}

void SoundMixer::ResampleStereo8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const {
  Convert<uint8_t, 2>(*this, in, out, in_frames, source_khz);
}

void SoundMixer::ResampleMono16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const {
  Convert<int16_t, 1>(*this, in, out, in_frames, source_khz);
}

void SoundMixer::ResampleStereo16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const {
  Convert<int16_t, 2>(*this, in, out, in_frames, source_khz);
}
