/*
 * Reads four-byte MPEG audio frame headers and works out frame sizes and sample counts from them.
 * Parse does the bit work and refuses reserved values; the public functions clear their outputs,
 * call it and copy out the fields they need. EstimateMp3SampleCount also searches a buffer for its
 * first believable frame and extrapolates from that frame's size, so its answer fits streams of
 * constant bit rate.
 */
#include "player/media/mpeg_audio_header.h"

#include <cstring>

namespace {

// Bit rates in kbit/s by bitrate index 1..14 (0 and 15 are refused).
const uint16_t kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
const uint16_t kMpeg2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layers II, III
};
const uint32_t kSampleRates[3] = {44100, 48000, 32000};

struct FrameHeader {
  int version_index;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int layer;          // 1 to 3
  int rate_index;
  uint32_t bitrate;   // bits per second
  uint32_t sample_rate;
  uint32_t frame_bits;
  uint32_t samples;
};

// Needs four readable bytes, though it looks at the first three. Some fields of h may already be
// set when it returns false, so callers use h only on success.
bool Parse(const uint8_t* b, FrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  // The two layer bits count backwards: 3 is Layer I, 2 is Layer II, 1 is Layer III, and the
  // reserved 0 turns into 4.
  const int layer = 4 - ((b[1] >> 1) & 3);
  if (layer == 4) return false;
  switch ((b[1] >> 3) & 3) {
    case 3: h->version_index = 0; break;
    case 2: h->version_index = 1; break;
    case 0: h->version_index = 2; break;
    default: return false;
  }
  const int bitrate_index = b[2] >> 4;
  if (bitrate_index == 0 || bitrate_index == 15) return false;
  const int rate_index = (b[2] >> 2) & 3;
  if (rate_index == 3) return false;
  const uint32_t padding = (b[2] >> 1) & 1;
  h->layer = layer;
  h->rate_index = rate_index;
  h->sample_rate = kSampleRates[rate_index] >> h->version_index;
  const uint16_t kbits = h->version_index == 0 ? kMpeg1Rates[layer - 1][bitrate_index]
                                               : kMpeg2Rates[layer == 1 ? 0 : 1][bitrate_index];
  h->bitrate = kbits * 1000u;
  if (layer == 1) {
    h->frame_bits = (12 * h->bitrate / h->sample_rate + padding) * 32;
    h->samples = 384;
  } else if (layer == 3 && h->version_index != 0) {
    h->frame_bits = (72 * h->bitrate / h->sample_rate + padding) * 8;
    h->samples = 576;
  } else {
    // 144 is 1152 samples over 8 bits, so the quotient is in bytes, cut to a whole number before
    // padding is added: 128000 bit/s at 44100 Hz gives 417 bytes, or 418 with padding. The 72
    // above is the same for 576 samples.
    h->frame_bits = (144 * h->bitrate / h->sample_rate + padding) * 8;
    h->samples = 1152;
  }
  return true;
}

// Looks for the ID3v1 tag that fills the last 128 bytes of a file. Callers must first make sure
// that end is at least 128.
bool StartsWithTagBlock(const uint8_t* data, int32_t end) {
  return memcmp(data + end - 128, "TAG", 3) == 0;
}

}  // namespace

bool ParseMpegAudioFrameHeader(const uint8_t* header, uint32_t* frame_bits,
                               uint32_t* samples_per_frame, uint16_t* bitrate) {
  if (frame_bits) *frame_bits = 0;
  if (samples_per_frame) *samples_per_frame = 0;
  if (bitrate) *bitrate = 0;
  FrameHeader h;
  if (!header || !Parse(header, &h)) return false;
  if (frame_bits) *frame_bits = h.frame_bits;
  if (samples_per_frame) *samples_per_frame = h.samples;
  // The field is 16 bits wide: 128000 arrives as 62464.
  if (bitrate) *bitrate = static_cast<uint16_t>(h.bitrate);
  return true;
}

bool GetMpegFrameInfo(const uint8_t* header, MpegFrameInfo* out) {
  out->frame_bits = 0;
  out->samples_per_frame = 0;
  out->version_index = 0;
  out->rate_index = 0;
  out->channels = 0;
  out->duration_ms.SetZero();
  FrameHeader h;
  if (!header || !Parse(header, &h)) return false;
  out->frame_bits = h.frame_bits;
  out->samples_per_frame = h.samples;
  out->version_index = static_cast<uint32_t>(h.version_index);
  out->rate_index = static_cast<uint32_t>(h.rate_index);
  // The top two bits of the fourth byte are the channel mode; 3 is single channel, and the other
  // modes all carry two.
  out->channels = (header[3] >> 6) == 3 ? 1 : 2;
  FixedNumber rate(static_cast<int64_t>(h.sample_rate));
  out->duration_ms.AssignInt(static_cast<int64_t>(h.samples) * 1000).Div(rate);
  return true;
}

bool EstimateMp3SampleCount(const uint8_t* data, int32_t length, uint32_t* samples,
                            uint16_t* bitrate) {
  if (samples) *samples = 0;
  if (bitrate) *bitrate = 0;
  if (!data || length <= 3) return false;
  // Setting bit 0x20 folds the letters to lower case, so a RIFF container is refused in any mix of
  // cases.
  if (length >= 4 && (data[0] | 0x20) == 'r' && (data[1] | 0x20) == 'i' &&
      (data[2] | 0x20) == 'f' && (data[3] | 0x20) == 'f') {
    return false;
  }
  for (int32_t p = 0; length - p > 3; ++p) {
    if (data[p] != 0xFF) continue;
    FrameHeader first;
    if (!Parse(data + p, &first)) continue;
    if (bitrate) *bitrate = static_cast<uint16_t>(first.bitrate);
    const int32_t f = static_cast<int32_t>(first.frame_bits / 8);
    int32_t n = length - p;
    // A single frame that fills the rest of the data exactly has no successor to check, so it is
    // accepted on its own header.
    if (n == f) {
      if (n > 127 && StartsWithTagBlock(data, length)) n -= 128;
      if (samples) *samples = static_cast<uint32_t>(n / f) * first.samples;
      return true;
    }
    // The next header must lie wholly inside the data. Requiring it to parse weeds out bytes that
    // look like a header by chance; on failure the search moves on by one byte.
    if (static_cast<int64_t>(f) + 4 > n) continue;
    FrameHeader second;
    if (!Parse(data + p + f, &second)) continue;
    if (bitrate) *bitrate = static_cast<uint16_t>(second.bitrate);
    if (n > 127 && StartsWithTagBlock(data, length)) n -= 128;
    // The added 1 lets the last frame be one byte short: with f 417 and n 4169, 4170 / 417 counts
    // 10 frames, or 11520 samples at 1152 each. f cannot be zero, as even the lowest bit rates
    // give frames of many bytes.
    if (samples) *samples = static_cast<uint32_t>((n + 1) / f) * second.samples;
    return true;
  }
  return false;
}
