// The sound records that cross the host interface, as the port fills and
// reads them, and the engine's sound decoders, which the port's own sound
// functions (SI_CreateSoundDecompressor and the rest, the MP3 device
// sounds) hand out as opaque handles. The engine's media layer defines the
// same records for itself; sound_records.cpp checks that both agree field
// by field, so the layouts cannot drift apart.
#ifndef PLAYER_HOST_SOUND_RECORDS_H_
#define PLAYER_HOST_SOUND_RECORDS_H_

#include <cstdint>

namespace host_sound {

// Sample-rate codes.
enum SoundRateCode : uint16_t {
  kSoundRate5512 = 1,
  kSoundRate11025 = 2,
  kSoundRate22050 = 3,
  kSoundRate44100 = 4,
  kSoundRate8000 = 5,
  kSoundRate16000 = 6,
  kSoundRate32000 = 7,
};

// Codec ids.
constexpr uint32_t kSoundCodecMP3 = 0x01010001;
constexpr uint32_t kSoundCodecADPCM = 0x01020000;
constexpr uint32_t kSoundCodecPCM = 0x01030000;
constexpr uint32_t kSoundCodecPCMI = 0x01030001;

// The format of a decompressor and of the stream sound device: six bytes.
struct SoundFormat {
  uint16_t rate_code;         // a SoundRateCode
  uint16_t bytes_per_sample;  // 1 or 2
  uint16_t channels;          // 1 or 2
};

// What SI_ResetSoundDecompressor receives.
struct SoundInput {
  const uint8_t* data;
  int32_t length;  // bytes
  int32_t frames_to_skip;
  uint16_t reset_flag;  // nonzero asks for a reset
};

// What EI_SetStreamSoundFormat takes with the format.
struct StreamSoundLayout {
  uint16_t buffer_bytes;
  uint16_t buffer_count;
  uint16_t codec_count;
  const int32_t* codecs;
};

// An engine decoder, opaque to the port.
class SoundDecompressor;

// The decoder of the codec id, or null for an unknown id or a failed
// allocation; it has no input yet.
SoundDecompressor* CreateSoundDecompressor(const SoundFormat* format, uint32_t codec_id);
// Sets the input, which the caller keeps alive until the next reset or the
// destruction (nothing for null).
void ResetSoundDecompressor(SoundDecompressor* decompressor, const SoundInput* input);
// Up to frames frames of interleaved little-endian PCM in the decoder's
// format, zero-filled past what it delivered; the frames delivered, -1 for
// null. A null out only skips.
int32_t DecompressSoundFrames(SoundDecompressor* decompressor, void* out, uint32_t frames);
void DestroySoundDecompressor(SoundDecompressor* decompressor);

}  // namespace host_sound

#endif  // PLAYER_HOST_SOUND_RECORDS_H_
