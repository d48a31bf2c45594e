// The sound records that cross the host interface: rate codes, codec ids,
// the six-byte format, a decoder's input and the stream layout, and the
// functions over a decoder handle. The media layer defines them once;
// player/host re-exports them for the port.
#ifndef PLAYER_MEDIA_SOUND_RECORDS_H_
#define PLAYER_MEDIA_SOUND_RECORDS_H_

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

// What the host announces with its stream format.
struct StreamSoundLayout {
  uint16_t buffer_bytes;
  uint16_t buffer_count;
  uint16_t codec_count;
  const int32_t* codecs;
};

// A decoder of the media layer; the host and the port hold it as an opaque
// handle and reach it through these four functions.
class SoundDecompressor;
// The class of the codec id, or null for an unknown id or a failed
// allocation. Fresh decompressors have no input.
SoundDecompressor* CreateSoundDecompressor(const SoundFormat* format, uint32_t codec_id);
// Sets the input (nothing for a null decompressor).
void ResetSoundDecompressor(SoundDecompressor* decompressor, const SoundInput* input);
// Decompresses and zero-fills what the decoder could not deliver; returns the
// frames delivered, -1 for a null decompressor. A null `out` only skips.
int32_t DecompressSoundFrames(SoundDecompressor* decompressor, void* out, uint32_t frames);
void DestroySoundDecompressor(SoundDecompressor* decompressor);

#endif  // PLAYER_MEDIA_SOUND_RECORDS_H_
