/*
 * Turns a codec id and a format into a decoder and drives it through wrappers that tolerate a null
 * decoder. A new decoder has no input; SetInput stores the borrowed data and then calls the
 * virtual Rewind, so decoding of each input begins at its start. Decompress continues from where
 * the last call stopped, and DecompressSoundFrames zeroes the part of the buffer that a short
 * delivery left unwritten. PCM keeps a frame size of 0 until its first SetInput, so decoding
 * before that delivers nothing.
 */
#include "player/media/sound_decompressor.h"

#include <cstring>
#include <new>

#include "player/media/adpcm_decompressor.h"
#include "player/media/mp3_decompressor.h"

uint16_t SoundDecompressor::FrameBytes(uint16_t bytes_per_sample, uint16_t channels) {
  if (channels == 1 && (bytes_per_sample == 1 || bytes_per_sample == 2)) return bytes_per_sample;
  if (channels == 2 && bytes_per_sample == 1) return 2;
  if (channels == 2 && bytes_per_sample == 2) return 4;
  return 2;
}

SoundDecompressor::SoundDecompressor(const SoundFormat& format)
    : rate_code_(format.rate_code),
      bytes_per_sample_(format.bytes_per_sample),
      channels_(format.channels),
      bytes_per_frame_(FrameBytes(format.bytes_per_sample, format.channels)) {}

SoundDecompressor::~SoundDecompressor() = default;

void SoundDecompressor::SetInput(const uint8_t* data, int32_t length, int32_t frames_to_skip,
                                 bool reset) {
  input_data_ = data;
  // No data means no input, whatever length comes with it.
  input_length_ = data && length > 0 ? length : 0;
  frames_to_skip_ = frames_to_skip;
  // Must come last: a decoder's Rewind may read the fields stored above.
  Rewind(reset);
}

PCMDecompressor::PCMDecompressor(const SoundFormat& format) : SoundDecompressor(format) {}

void PCMDecompressor::Rewind(bool /*reset*/) {
  position_ = 0;
  frame_bytes_ = FrameBytes(bytes_per_sample_, channels_);
}

// A null out takes the same path without the copy, so a skip moves position_ and returns its count
// just as a read does.
int32_t PCMDecompressor::Decompress(uint8_t* out, int32_t frames) {
  if (frames <= 0 || frame_bytes_ <= 0) return 0;
  // The division drops a partial frame at the end: 10 bytes of 4-byte frames hold 2 frames, so at
  // position 1 a request for 5 delivers 1.
  const int32_t remaining = input_length_ / frame_bytes_ - position_;
  const int32_t n = frames < remaining ? frames : (remaining > 0 ? remaining : 0);
  if (out && n > 0) {
    memcpy(out, input_data_ + static_cast<size_t>(position_) * frame_bytes_,
           static_cast<size_t>(n) * frame_bytes_);
  }
  position_ += n;
  return n;
}

SoundDecompressor* CreateSoundDecompressor(const SoundFormat* format, uint32_t codec_id) {
  if (!format) return nullptr;
  switch (codec_id) {
    case kSoundCodecMP3:
      return new (std::nothrow) MP3Decompressor(*format);
    case kSoundCodecADPCM:
      return new (std::nothrow) ADPCMDecompressor(*format);
    case kSoundCodecPCM:
    case kSoundCodecPCMI:
      return new (std::nothrow) PCMDecompressor(*format);
    default:
      return nullptr;
  }
}

void ResetSoundDecompressor(SoundDecompressor* decompressor, const SoundInput* input) {
  if (!decompressor || !input) return;
  decompressor->SetInput(input->data, input->length, input->frames_to_skip, input->reset_flag != 0);
}

int32_t DecompressSoundFrames(SoundDecompressor* decompressor, void* out, uint32_t frames) {
  if (!decompressor) return -1;
  // A count beyond the int32 range is no request a mixer makes: nothing.
  if (frames > 0x7fffffffu) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(out);
  const int32_t delivered = decompressor->Decompress(bytes, static_cast<int32_t>(frames));
  // With 100 frames asked, 60 delivered and 4 bytes per frame, bytes 240 to 399 become 0. The
  // result stays 60, so the caller can tell where the sound ended.
  if (bytes && static_cast<uint32_t>(delivered) < frames) {
    const size_t frame_bytes = decompressor->bytes_per_frame();
    const size_t done = delivered > 0 ? static_cast<size_t>(delivered) : 0;
    memset(bytes + done * frame_bytes, 0, (frames - done) * frame_bytes);
  }
  return delivered;
}

void DestroySoundDecompressor(SoundDecompressor* decompressor) { delete decompressor; }
