/*
 * Decodes ADPCM blocks into 16-bit PCM, or skips over them when Decompress gets no output buffer.
 * Rewind must run before a two-channel sound is decoded, because stereo_ is 0 until then. The
 * first Decompress call reads the code size, and DecodeFrames then takes each frame from a block
 * header or from codes passed to ApplyCode. The bit reader, sample_counter_, predictors and step
 * indexes carry over between calls, so a call may end anywhere inside a block.
 */
#include "player/media/adpcm_decompressor.h"

#include "adpcm_tables.h"

namespace {

constexpr int32_t kMaxStepIndex = 88;
// Header bits of one channel: a 16-bit sample and a 6-bit step index.
constexpr int32_t kHeaderBits = 22;
// The skip decodes into this much stack scratch at a time.
constexpr int32_t kScratchSamples = 1024;

void PutSample(uint8_t* out, int32_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

ADPCMDecompressor::ADPCMDecompressor(const SoundFormat& format) : SoundDecompressor(format) {}

// A zero code_bits_ makes the next Decompress read the code size again, and a zero sample_counter_
// makes its first frame a block header.
void ADPCMDecompressor::Rewind(bool /*reset*/) {
  stereo_ = channels_ == 2 ? 1 : 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
  code_bits_ = 0;
  sample_counter_ = 0;
}

// Bits are taken from the high end, and used ones stay above bit_count_ until the left shift
// pushes them out. With 8 bits 0xB4 held, n = 6 gives 45 and leaves 2. On failure the bytes
// already loaded stay buffered and *value is not set.
bool ADPCMDecompressor::ReadBits(int32_t n, uint32_t* value) {
  while (bit_count_ < n && bit_count_ <= 24) {
    if (input_length_ <= 0) return false;
    bit_buffer_ = (bit_buffer_ << 8) | *input_data_++;
    --input_length_;
    bit_count_ += 8;
  }
  *value = (bit_buffer_ << (32 - bit_count_)) >> (32 - n);
  bit_count_ -= n;
  return true;
}

bool ADPCMDecompressor::ReadSigned16(int32_t* value) {
  uint32_t bits;
  if (!ReadBits(16, &bits)) return false;
  *value = static_cast<int16_t>(bits);
  return true;
}

void ADPCMDecompressor::DropBits(int64_t bits) {
  if (bits <= 0) return;
  if (bits <= bit_count_) {
    bit_count_ -= static_cast<int32_t>(bits);
    return;
  }
  bits -= bit_count_;
  bit_count_ = 0;
  const int64_t bytes = bits / 8;
  // A skip past the end stops at the end: the decoder then reports nothing.
  if (bytes >= input_length_) {
    input_data_ += input_length_;
    input_length_ = 0;
    return;
  }
  input_data_ += bytes;
  input_length_ -= static_cast<int32_t>(bytes);
  uint32_t unused;
  // At least one byte is left here, so this read succeeds.
  if (bits % 8) ReadBits(static_cast<int32_t>(bits % 8), &unused);
}

// Needs code_bits of at least 2: a sign bit above the magnitude bits. For a 4-bit code 5 at step
// 16, diff is 16 + 4 + the final 2 = 22.
void ADPCMDecompressor::ApplyCode(int32_t code_bits, uint32_t code, int32_t* predictor,
                                  int32_t* step_index) {
  int32_t step = kAdpcmSteps[*step_index];
  const uint32_t sign = 1u << (code_bits - 1);
  int32_t diff = 0;
  for (uint32_t k = 1u << (code_bits - 2); k != 0; k >>= 1) {
    if (code & k) diff += step;
    step >>= 1;
  }
  diff += step;
  int32_t p = (code & sign) ? *predictor - diff : *predictor + diff;
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  *predictor = p;
  int32_t index = *step_index + kAdpcmIndexAdjust[code_bits - 2][code & ~sign];
  if (index < 0) index = 0;
  if (index > kMaxStepIndex) index = kMaxStepIndex;
  *step_index = index;
}

int32_t ADPCMDecompressor::DecodeFrames(uint8_t* out, int32_t frames) {
  const int32_t channels = stereo_ ? 2 : 1;
  for (int32_t i = 0; i < frames; ++i) {
    const bool header = sample_counter_ == 0;
    sample_counter_ = (sample_counter_ + 1) % kBlockFrames;
    for (int32_t c = 0; c < channels; ++c) {
      if (header) {
        uint32_t index;
        if (!ReadSigned16(&predictor_[c]) || !ReadBits(6, &index)) return i;
        step_index_[c] = index > kMaxStepIndex ? kMaxStepIndex : static_cast<int32_t>(index);
      } else {
        uint32_t code;
        if (!ReadBits(code_bits_, &code)) return i;
        ApplyCode(code_bits_, code, &predictor_[c], &step_index_[c]);
      }
      PutSample(out, predictor_[c]);
      out += 2;
    }
  }
  return frames;
}

bool ADPCMDecompressor::DecodeScratch(int32_t frames) {
  uint8_t scratch[kScratchSamples * 2];
  // Stereo frames take two samples, so a piece is 512 frames.
  const int32_t piece = kScratchSamples / (stereo_ ? 2 : 1);
  while (frames > 0) {
    const int32_t n = frames < piece ? frames : piece;
    if (DecodeFrames(scratch, n) < n) return false;
    frames -= n;
  }
  return true;
}

int32_t ADPCMDecompressor::Decompress(uint8_t* out, int32_t frames) {
  if (frames <= 0) return 0;
  if (code_bits_ == 0) {
    uint32_t size;
    if (!ReadBits(2, &size)) return 0;
    code_bits_ = static_cast<int32_t>(size) + 2;
  }
  if (out) return DecodeFrames(out, frames);

  // A skip: whole blocks are dropped undecoded. One that starts inside a
  // block first decodes to the block's end, so that the decoder meets the
  // next header it needs.
  const int32_t channels = stereo_ ? 2 : 1;
  int32_t left = frames;
  if (sample_counter_ != 0) {
    const int32_t lead = kBlockFrames - sample_counter_;
    const int32_t n = left < lead ? left : lead;
    if (!DecodeScratch(n)) return 0;
    left -= n;
  }
  // For 4-bit stereo this is (4 * 4095 + 22) * 2 = 32804 bits. A long skip exceeds 32 bits, hence
  // the 64-bit product.
  const int64_t block_bits = (static_cast<int64_t>(code_bits_) * (kBlockFrames - 1) + kHeaderBits) * channels;
  DropBits(static_cast<int64_t>(left / kBlockFrames) * block_bits);
  // The remainder is decoded to leave the predictors right for the next call: 10000 frames from a
  // block start drop 2 blocks and decode 1808.
  DecodeScratch(left % kBlockFrames);
  return 0;
}
