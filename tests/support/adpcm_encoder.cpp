/*
 * Quantizes PCM into ADPCM codes of 2 to 5 bits and writes them to a bit stream. For each sample,
 * Quantize picks the code for the distance from the channel's predictor, and Track then moves that
 * predictor as decoding the code would. The next difference therefore already includes the
 * rounding error of earlier codes.
 */
#include "tests/support/adpcm_encoder.h"

#include <cstdlib>

#include "adpcm_tables.h"

namespace swftest {

namespace {

struct ChannelState {
  int32_t predictor = 0;
  int32_t index = 0;
};

// The code nearest the difference: sign bit, then magnitude bits from the
// step downwards, as a decoder adds them back.
uint32_t Quantize(int32_t diff, int32_t step, int code_bits) {
  uint32_t code = 0;
  if (diff < 0) {
    code = 1u << (code_bits - 1);
    diff = -diff;
  }
  // With 4 code bits, step 16 and difference 20, 16 fits (4), 8 doesn't and 4 does (1), so the
  // code is 5.
  for (uint32_t k = 1u << (code_bits - 2); k != 0; k >>= 1) {
    if (diff >= step) {
      code |= k;
      diff -= step;
    }
    step >>= 1;
  }
  return code;
}

// What a decoder does with the code.
void Track(ChannelState* s, uint32_t code, int code_bits) {
  int32_t step = kAdpcmSteps[s->index];
  const uint32_t sign = 1u << (code_bits - 1);
  int32_t diff = 0;
  for (uint32_t k = 1u << (code_bits - 2); k != 0; k >>= 1) {
    if (code & k) diff += step;
    step >>= 1;
  }
  // The leftover step is always added: code 5 above decodes as 16 + 4 + 2 = 22.
  diff += step;
  int32_t p = (code & sign) ? s->predictor - diff : s->predictor + diff;
  s->predictor = p < -32768 ? -32768 : (p > 32767 ? 32767 : p);
  int32_t index = s->index + kAdpcmIndexAdjust[code_bits - 2][code & ~sign];
  s->index = index < 0 ? 0 : (index > 88 ? 88 : index);
}

}  // namespace

Bytes EncodeSwfAdpcm(const std::vector<int16_t>& samples, int channels, int code_bits) {
  Writer w;
  w.UBits(static_cast<uint32_t>(code_bits - 2), 2);
  ChannelState state[2];
  const size_t frames = samples.size() / channels;
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int16_t x = samples[f * channels + c];
      ChannelState& s = state[c];
      // A block restarts the predictor from a raw sample, but the step index carries over.
      if (f % 4096 == 0) {
        // The header's index field has 6 bits.
        if (s.index > 63) s.index = 63;
        s.predictor = x;
        w.UBits(static_cast<uint16_t>(x), 16);
        w.UBits(static_cast<uint32_t>(s.index), 6);
        continue;
      }
      const uint32_t code = Quantize(x - s.predictor, kAdpcmSteps[s.index], code_bits);
      w.UBits(code, code_bits);
      Track(&s, code, code_bits);
    }
  }
  return w.Take();
}

int64_t SwfAdpcmBits(int64_t frames, int channels, int code_bits) {
  // Rounds up: 4097 mono frames at 4 bits make 2 blocks and 2 + 2 * 22 + 4095 * 4 = 16426 bits.
  const int64_t blocks = (frames + 4095) / 4096;
  return 2 + (blocks * 22 + (frames - blocks) * code_bits) * channels;
}

}  // namespace swftest
