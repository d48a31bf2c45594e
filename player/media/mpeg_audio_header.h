// MPEG audio frame headers: recognising sound data, frame sizes and sample
// counts for the sound code and the MP3-to-movie conversion.
#ifndef PLAYER_MEDIA_MPEG_AUDIO_HEADER_H_
#define PLAYER_MEDIA_MPEG_AUDIO_HEADER_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

struct MpegFrameInfo {
  uint32_t frame_bits;         // frame size in bits
  uint32_t samples_per_frame;
  uint32_t version_index;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t rate_index;         // 0 to 2
  uint32_t channels;           // 1 for mono, else 2
  FixedNumber duration_ms;     // samples per frame * 1000 / sample rate
};

// Reads the first four bytes of a frame. On success the frame size in bits,
// the samples per frame and the low 16 bits of the bit rate; all outputs are
// 0 otherwise. Any output may be null.
bool ParseMpegAudioFrameHeader(const uint8_t* header, uint32_t* frame_bits,
                               uint32_t* samples_per_frame, uint16_t* bitrate);
bool GetMpegFrameInfo(const uint8_t* header, MpegFrameInfo* out);
// The sample count of an MP3 buffer estimated from its first frames (an
// ID3v1 block at the end is left out); false when no frame is found.
bool EstimateMp3SampleCount(const uint8_t* data, int32_t length, uint32_t* samples,
                            uint16_t* bitrate);

#endif  // PLAYER_MEDIA_MPEG_AUDIO_HEADER_H_
