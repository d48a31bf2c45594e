// Sound data through the decoder wrapper the host's sound service uses:
// the first byte picks the codec (MP3, SWF ADPCM, PCM, interleaved PCM),
// the second the format (rate, 8 or 16 bits, mono or stereo), the third the
// frames asked per call (a null buffer every fourth call: a skip); the rest
// is the data, decoded to its end, then rewound with a reset and decoded
// once more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/media/sound_decompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const uint32_t kCodecs[] = {kSoundCodecMP3, kSoundCodecADPCM, kSoundCodecPCM, kSoundCodecPCMI};
  SoundFormat format;
  format.rate_code = data[1] & 3;
  format.bytes_per_sample = (data[1] & 4) ? 2 : 1;
  format.channels = (data[1] & 8) ? 2 : 1;
  SoundDecompressor* decoder = CreateSoundDecompressor(&format, kCodecs[data[0] & 3]);
  if (!decoder) return 0;
  const std::vector<uint8_t> bytes(data + 3, data + size);
  const uint32_t frames = 1 + data[2] * 16u;
  std::vector<uint8_t> out(frames * 4);
  // Every byte of input gives at most a few frames; more calls than that
  // means a decoder that delivers nothing forever.
  const size_t max_calls = 64 + bytes.size() * 8;
  for (int round = 0; round < 2; ++round) {
    SoundInput input = {bytes.data(), static_cast<int32_t>(bytes.size()), round ? (data[2] & 7) : 0,
                        static_cast<uint16_t>(round)};
    ResetSoundDecompressor(decoder, &input);
    for (size_t call = 0; call < max_calls; ++call) {
      if (DecompressSoundFrames(decoder, call % 4 == 3 ? nullptr : out.data(), frames) <= 0 && call % 4 != 3) break;
    }
  }
  DestroySoundDecompressor(decoder);
  return 0;
}
