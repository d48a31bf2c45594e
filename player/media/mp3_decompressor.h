// MP3 sounds as a SoundDecompressor: drives an MP3Decoder and keeps decoded
// PCM in a staging buffer so that callers can ask for any number of frames.
// The stream's channel count must match the decompressor's format: decoded
// bytes are only copied. Input set without a reset continues the previous
// input (a stream's blocks): its last frame is decoded with the next block,
// so such a stream comes out one MPEG frame late.
#ifndef PLAYER_MEDIA_MP3_DECOMPRESSOR_H_
#define PLAYER_MEDIA_MP3_DECOMPRESSOR_H_

#include <cstdint>

#include "player/media/sound_decompressor.h"

class MP3Decoder;

class MP3Decompressor : public SoundDecompressor {
 public:
  static constexpr int32_t kStagingBytes = 8192;

  explicit MP3Decompressor(const SoundFormat& format);
  ~MP3Decompressor() override;
  int32_t Decompress(uint8_t* out, int32_t frames) override;
  // Back to the input's start (with the flag the decoder restarts too), then
  // skips the frames-to-skip count.
  void Rewind(bool reset) override;

  MP3Decoder* decoder() const { return decoder_; }
  int32_t consumed_input() const { return consumed_; }
  int32_t staged_bytes() const { return staged_fill_ - staged_position_; }

 private:
  // Steps over whole MPEG frames while that leaves more than the
  // frames-to-skip margin to skip; returns the frames stepped over.
  int32_t StepOverFrames(int32_t frames_left);

  MP3Decoder* decoder_ = nullptr;
  int32_t consumed_ = 0;
  int32_t staged_fill_ = 0;
  int32_t staged_position_ = 0;
  const uint8_t* input_base_ = nullptr;
  // The guard bytes after the input have been fed.
  bool end_fed_ = false;
  // The input continues the previous one; it ran out once already.
  bool continuing_ = false;
  bool starved_ = false;
  uint8_t staging_[kStagingBytes];
};

#endif  // PLAYER_MEDIA_MP3_DECOMPRESSOR_H_
