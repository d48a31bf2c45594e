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

// Sample-rate codes as they cross the host interface.
enum SoundRateCode : uint16_t {
  kSoundRate5512 = 1,
  kSoundRate11025 = 2,
  kSoundRate22050 = 3,
  kSoundRate44100 = 4,
  kSoundRate8000 = 5,
  kSoundRate16000 = 6,
  kSoundRate32000 = 7,
};

// Codec ids of the factory.
constexpr uint32_t kSoundCodecMP3 = 0x01010001;
constexpr uint32_t kSoundCodecADPCM = 0x01020000;
constexpr uint32_t kSoundCodecPCM = 0x01030000;
constexpr uint32_t kSoundCodecPCMI = 0x01030001;

// The format a decompressor is made for: three 16-bit fields, six bytes.
struct SoundFormat {
  uint16_t rate_code;         // a SoundRateCode
  uint16_t bytes_per_sample;  // 1 or 2
  uint16_t channels;          // 1 or 2
};
static_assert(sizeof(SoundFormat) == 6, "the host passes the format as six bytes");

// What the host's reset function receives.
struct SoundInput {
  const uint8_t* data;
  int32_t length;          // bytes
  int32_t frames_to_skip;
  uint16_t reset_flag;     // nonzero asks for a reset
};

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

// The class of the codec id, or null for an unknown id or a failed
// allocation. Fresh decompressors have no input.
SoundDecompressor* CreateSoundDecompressor(const SoundFormat* format, uint32_t codec_id);
// Sets the input (nothing for a null decompressor).
void ResetSoundDecompressor(SoundDecompressor* decompressor, const SoundInput* input);
// Decompresses and zero-fills what the decoder could not deliver; returns the
// frames delivered, -1 for a null decompressor. A null `out` only skips.
int32_t DecompressSoundFrames(SoundDecompressor* decompressor, void* out, uint32_t frames);
void DestroySoundDecompressor(SoundDecompressor* decompressor);

#endif  // PLAYER_MEDIA_SOUND_DECOMPRESSOR_H_
