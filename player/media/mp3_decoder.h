// MPEG audio frames through libmad: input arrives in pieces (the unfinished
// tail of a frame is carried to the next piece), one frame is synthesised at
// a time and converted to 16-bit PCM straight into the caller's buffer. A
// header parser of its own lets the owner step over whole frames undecoded.
#ifndef PLAYER_MEDIA_MP3_DECODER_H_
#define PLAYER_MEDIA_MP3_DECODER_H_

#include <mad.h>

#include <cstdint>

struct MP3FrameInfo {
  int32_t frame_bits;
  int32_t samples_per_frame;  // 384, 576 or 1152
  int32_t version_index;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int32_t rate_index;         // 0 to 2
  int32_t channels;           // 1 for single channel, else 2
  float duration_ms;
};

class MP3Decoder {
 public:
  enum Result : int32_t { kPcm = 0, kNeedInput = 1, kNoSamples = 2, kError = 4 };

  MP3Decoder() = default;
  ~MP3Decoder();
  MP3Decoder(const MP3Decoder&) = delete;
  MP3Decoder& operator=(const MP3Decoder&) = delete;

  // (Re)initialises libmad; must come before the first Feed or Decode.
  void Reset();
  void Finish();
  // Hands input to libmad, joined behind a carried tail when there is one.
  // Returns the bytes accepted (0 for no data or a failed join). The caller
  // keeps `data` alive while the decoder reads it.
  int32_t Feed(int32_t length, const uint8_t* data);
  // libmad decodes a frame only when MAD_BUFFER_GUARD bytes follow it: once
  // the input has ended, this joins that many zeros behind the carried tail
  // so that the last frame decodes. Returns the zeros fed (0 on failure).
  int32_t FeedEnd();
  // Writes PCM into `out` (capacity in bytes); see Result.
  int32_t Decode(uint8_t* out, int32_t capacity, int32_t* produced);

  // 1 and the record filled for a valid four-byte header, else 0 with the
  // record zeroed.
  static int32_t ParseHeader(const uint8_t* bytes, MP3FrameInfo* info);
  static int32_t PeekFrame(const uint8_t* bytes, int32_t* bits, int32_t* samples);
  // libmad's fixed point to a 16-bit sample.
  static int16_t ConvertSample(mad_fixed_t sample);

  int32_t carried_bytes() const { return carried_; }
  bool initialised() const { return initialised_ != 0; }
  // MPEG frames synthesised since the last Reset.
  int32_t frames_synthesised() const { return synthesised_; }

 private:
  void FreeBuffers();
  // Hands libmad the carried tail, then `length` bytes of data, then `zeros`
  // zero bytes, in a new joined buffer.
  bool Join(const uint8_t* data, int32_t length, int32_t zeros);
  int32_t Convert(uint8_t* out, int32_t capacity);

  mad_frame frame_{};
  mad_stream stream_{};
  mad_synth synth_{};
  int32_t state_ = 0;
  int32_t pcm_position_ = 0;
  int32_t pcm_length_ = 0;
  int32_t carried_ = 0;
  uint8_t initialised_ = 0;
  uint8_t* joined_ = nullptr;
  uint8_t* carry_ = nullptr;
  int32_t channels_ = 0;  // of the last synthesised frame
  int32_t synthesised_ = 0;
  // Where the zeros of FeedEnd begin in the joined buffer, or null.
  const uint8_t* guard_start_ = nullptr;
};

#endif  // PLAYER_MEDIA_MP3_DECODER_H_
