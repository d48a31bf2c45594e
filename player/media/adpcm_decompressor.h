// The SWF ADPCM decoder: blocks of 4096 frames, each a header per channel
// (a 16-bit sample and a 6-bit step index) and 4095 frames of 2- to 5-bit
// codes, the code size read once before the first block. Decodes to 16-bit
// PCM in the sound's channel count.
#ifndef PLAYER_MEDIA_ADPCM_DECOMPRESSOR_H_
#define PLAYER_MEDIA_ADPCM_DECOMPRESSOR_H_

#include <cstdint>

#include "player/media/sound_decompressor.h"

class ADPCMDecompressor : public SoundDecompressor {
 public:
  static constexpr int32_t kBlockFrames = 4096;

  explicit ADPCMDecompressor(const SoundFormat& format);
  int32_t Decompress(uint8_t* out, int32_t frames) override;
  // Clears the bit reader and the code size; the predictors stay (each
  // block header sets them) and so does the read position: a restart needs
  // SetInput.
  void Rewind(bool reset) override;

  int32_t code_bits() const { return code_bits_; }
  int32_t predictor(int channel) const { return predictor_[channel]; }
  int32_t step_index(int channel) const { return step_index_[channel]; }

  // One code applied to a channel's predictor and step index (no bit
  // reading): the decoder's arithmetic, shared with tests.
  static void ApplyCode(int32_t code_bits, uint32_t code, int32_t* predictor, int32_t* step_index);

 private:
  bool ReadBits(int32_t n, uint32_t* value);
  bool ReadSigned16(int32_t* value);
  // Drops bits from the reader, never past the end of the input.
  void DropBits(int64_t bits);
  // Decodes `frames` frames into `out`; returns the frames completed.
  int32_t DecodeFrames(uint8_t* out, int32_t frames);
  // Decodes and discards (stack scratch); false when the input ran out.
  bool DecodeScratch(int32_t frames);

  uint8_t stereo_ = 0;
  int32_t code_bits_ = 0;
  int32_t predictor_[2] = {0, 0};
  int32_t step_index_[2] = {0, 0};
  int32_t sample_counter_ = 0;
  uint32_t bit_buffer_ = 0;
  int32_t bit_count_ = 0;
};

#endif  // PLAYER_MEDIA_ADPCM_DECOMPRESSOR_H_
