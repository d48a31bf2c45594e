// The sound decoders: one class family behind a 32-bit codec id. The host's
// sound functions create them for the engine's mixer (and for the port's
// MP3 device sounds) and hand them over as opaque handles, so everything the
// mixer needs goes through the four free functions at the end.
//
// A decompressor never owns its input: the caller keeps the data alive until
// it sets new input or destroys the decompressor. All counts are frames (one
// sample for every channel) unless bytes are named.
#ifndef PLAYER_MEDIA_SOUND_DECOMPRESSOR_H_
#define PLAYER_MEDIA_SOUND_DECOMPRESSOR_H_

#include <cstdint>

#include "player/media/sound_records.h"

class SoundDecompressor {
 public:
  explicit SoundDecompressor(const SoundFormat& format);
  virtual ~SoundDecompressor();
  SoundDecompressor(const SoundDecompressor&) = delete;
  SoundDecompressor& operator=(const SoundDecompressor&) = delete;

  // Stores the input and rewinds to its start.
  virtual void SetInput(const uint8_t* data, int32_t length, int32_t frames_to_skip, bool reset);
  // Writes up to `frames` frames of interleaved little-endian PCM in the
  // decompressor's own format; with a null `out` it skips instead. Returns
  // the frames delivered (a skip may return 0).
  virtual int32_t Decompress(uint8_t* out, int32_t frames) = 0;
  // Back to the start of the current input (what the flag adds is the
  // class's own).
  virtual void Rewind(bool reset) = 0;

  uint16_t rate_code() const { return rate_code_; }
  uint16_t bytes_per_sample() const { return bytes_per_sample_; }
  uint16_t channels() const { return channels_; }
  uint16_t bytes_per_frame() const { return bytes_per_frame_; }
  const uint8_t* input_data() const { return input_data_; }
  int32_t input_length() const { return input_length_; }
  int32_t frames_to_skip() const { return frames_to_skip_; }

  // 1 for 8-bit mono, 2 for 16-bit mono and for 8-bit stereo, 4 for 16-bit
  // stereo, 2 for anything else.
  static uint16_t FrameBytes(uint16_t bytes_per_sample, uint16_t channels);

 protected:
  uint16_t rate_code_;
  uint16_t bytes_per_sample_;
  uint16_t channels_;
  uint16_t bytes_per_frame_;
  const uint8_t* input_data_ = nullptr;
  int32_t input_length_ = 0;
  int32_t frames_to_skip_ = 0;
};

// Uncompressed PCM, copied as it stands (PCM and PCMI alike).
class PCMDecompressor : public SoundDecompressor {
 public:
  explicit PCMDecompressor(const SoundFormat& format);
  int32_t Decompress(uint8_t* out, int32_t frames) override;
  void Rewind(bool reset) override;

 private:
  int32_t position_ = 0;  // frames
  int32_t frame_bytes_ = 0;
};

// The four functions the host hands out (CreateSoundDecompressor and the
// rest) are declared with the records, in sound_records.h.

#endif  // PLAYER_MEDIA_SOUND_DECOMPRESSOR_H_
