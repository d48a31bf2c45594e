/*
 * Drives libmad one frame at a time. After Reset, the owner alternates Decode and Feed: Decode
 * reads a header, decodes and synthesises the frame, and Convert writes as much PCM as fits,
 * leaving the rest in synth_ for the next Decode. When the input breaks off inside a frame, its
 * start is copied to carry_ and Join puts it in front of the next piece. FeedEnd uses the same
 * path to add the closing zeros.
 */
#include "player/media/mp3_decoder.h"

#include <cstring>
#include <new>

#include "player/media/mpeg_audio_header.h"

namespace {

constexpr int32_t kSampleRates[3] = {44100, 48000, 32000};
// libmad's samples are fixed point with 28 fraction bits; one below 1.0 is
// the largest value that still fits 16 bits after the shift.
constexpr int64_t kSampleLimit = 0x0FFFFFFF;
// Takes 28 fraction bits down to 15: a half, 1 << 27, comes out as 16384. kRounding is half of one
// output step, so values go to the nearest sample.
constexpr int32_t kSampleShift = 13;
constexpr int64_t kRounding = 1 << (kSampleShift - 1);

}  // namespace

MP3Decoder::~MP3Decoder() { Finish(); }

void MP3Decoder::FreeBuffers() {
  delete[] joined_;
  delete[] carry_;
  joined_ = nullptr;
  carry_ = nullptr;
}

void MP3Decoder::Reset() {
  // A repeated Reset must first release the previous libmad state and buffers, which the init
  // calls would otherwise overwrite.
  Finish();
  mad_stream_init(&stream_);
  mad_frame_init(&frame_);
  mad_synth_init(&synth_);
  initialised_ = 1;
  state_ = 0;
  pcm_position_ = 0;
  pcm_length_ = 0;
  channels_ = 0;
  synthesised_ = 0;
}

void MP3Decoder::Finish() {
  if (initialised_) {
    mad_synth_finish(&synth_);
    mad_frame_finish(&frame_);
    mad_stream_finish(&stream_);
  }
  FreeBuffers();
  // With the flag and the pointers cleared, a second Finish, such as the destructor's, has nothing
  // left to release.
  initialised_ = 0;
  carried_ = 0;
  guard_start_ = nullptr;
}

bool MP3Decoder::Join(const uint8_t* data, int32_t length, int32_t zeros) {
  const size_t total = static_cast<size_t>(carried_) + static_cast<size_t>(length) + zeros;
  uint8_t* joined = new (std::nothrow) uint8_t[total];
  if (!joined) return false;
  if (carried_ > 0) memcpy(joined, carry_, static_cast<size_t>(carried_));
  if (length > 0) memcpy(joined + carried_, data, static_cast<size_t>(length));
  memset(joined + carried_ + length, 0, static_cast<size_t>(zeros));
  // The old buffer goes only after the new one is complete. If the allocation fails, the stream
  // still points at valid memory and the carried tail is kept.
  delete[] joined_;
  joined_ = joined;
  mad_stream_buffer(&stream_, joined_, total);
  if (zeros > 0) guard_start_ = joined_ + carried_ + length;
  carried_ = 0;
  return true;
}

// With no tail carried, libmad reads the caller's memory directly, without a copy; otherwise the
// data is copied behind the tail. An empty or null feed drops the tail.
int32_t MP3Decoder::Feed(int32_t length, const uint8_t* data) {
  if (length < 1 || !data || !initialised_) {
    carried_ = 0;
    return 0;
  }
  guard_start_ = nullptr;
  if (carried_ == 0) {
    mad_stream_buffer(&stream_, data, static_cast<unsigned long>(length));
    return length;
  }
  return Join(data, length, 0) ? length : 0;
}

int32_t MP3Decoder::FeedEnd() {
  if (!initialised_) return 0;
  return Join(nullptr, 0, MAD_BUFFER_GUARD) ? MAD_BUFFER_GUARD : 0;
}

int16_t MP3Decoder::ConvertSample(mad_fixed_t sample) {
  int64_t v = static_cast<int64_t>(sample) + kRounding;
  if (v > kSampleLimit) v = kSampleLimit;
  // The shift rounds towards minus infinity, so this limit gives -32768, while the positive one
  // gives 32767.
  if (v < -kSampleLimit) v = -kSampleLimit;
  return static_cast<int16_t>(v >> kSampleShift);
}

int32_t MP3Decoder::Convert(uint8_t* out, int32_t capacity) {
  // Never zero here: Decode sets channels_ before the first Convert of any frame. Only whole PCM
  // frames are written, so a capacity of 10 bytes in stereo gives 2 frames, 8 bytes.
  const int32_t frame_bytes = channels_ * 2;
  int32_t n = capacity / frame_bytes;
  if (n > pcm_length_ - pcm_position_) n = pcm_length_ - pcm_position_;
  const mad_fixed_t* left = synth_.pcm.samples[0] + pcm_position_;
  const mad_fixed_t* right = synth_.pcm.samples[1] + pcm_position_;
  for (int32_t i = 0; i < n; ++i) {
    const int16_t l = ConvertSample(left[i]);
    *out++ = static_cast<uint8_t>(l & 0xFF);
    *out++ = static_cast<uint8_t>((l >> 8) & 0xFF);
    if (channels_ == 2) {
      const int16_t r = ConvertSample(right[i]);
      *out++ = static_cast<uint8_t>(r & 0xFF);
      *out++ = static_cast<uint8_t>((r >> 8) & 0xFF);
    }
  }
  pcm_position_ += n;
  // Both at zero tells the next Decode to read a new frame header.
  if (pcm_position_ >= pcm_length_) pcm_position_ = pcm_length_ = 0;
  return n * frame_bytes;
}

int32_t MP3Decoder::Decode(uint8_t* out, int32_t capacity, int32_t* produced) {
  *produced = 0;
  if (!initialised_) return kError;
  if (state_ == 0) {
    // A fresh decoder always asks for input first.
    state_ = 1;
    return kNeedInput;
  }
  if (state_ != 1) return kError;
  if (pcm_position_ < pcm_length_) {
    *produced = Convert(out, capacity);
    return kPcm;
  }

  mad_header header;
  mad_header_init(&header);
  if (mad_header_decode(&header, &stream_) != 0) {
    // The zeros fed after the input are no frame: the input has ended.
    if (guard_start_ && stream_.next_frame >= guard_start_) return kNeedInput;
    if (stream_.error == MAD_ERROR_BUFLEN) {
      // Keep the unfinished frame for the next feed.
      const unsigned char* start = stream_.next_frame;
      const int64_t tail = start ? stream_.bufend - start : 0;
      if (tail <= 0) return kNeedInput;
      // Copied because the stream's buffer is either the caller's memory or joined_, and neither
      // has to outlast the next feed.
      uint8_t* carry = new (std::nothrow) uint8_t[tail];
      if (!carry) return kError;
      memcpy(carry, start, static_cast<size_t>(tail));
      delete[] carry_;
      carry_ = carry;
      carried_ = static_cast<int32_t>(tail);
      return kNeedInput;
    }
    if (stream_.error == MAD_ERROR_BUFPTR) return kNeedInput;
    return kError;
  }

  // The header just read is still flagged as incomplete by libmad, so mad_frame_decode goes on
  // with this frame's body instead of searching for another header.
  frame_.header = header;
  // Recoverable errors, such as a bad checksum, do not stop the frame: it is still synthesised
  // below.
  if (mad_frame_decode(&frame_, &stream_) != 0 && !MAD_RECOVERABLE(stream_.error)) {
    if (capacity > 0) memset(out, 0, static_cast<size_t>(capacity));
    return kPcm;
  }
  mad_synth_frame(&synth_, &frame_);
  ++synthesised_;
  pcm_position_ = 0;
  pcm_length_ = synth_.pcm.length;
  if (pcm_length_ == 0) return kNoSamples;
  channels_ = frame_.header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
  *produced = Convert(out, capacity);
  return kPcm;
}

int32_t MP3Decoder::ParseHeader(const uint8_t* bytes, MP3FrameInfo* info) {
  memset(info, 0, sizeof(*info));
  MpegFrameInfo parsed;
  if (!bytes || !GetMpegFrameInfo(bytes, &parsed)) return 0;
  info->frame_bits = static_cast<int32_t>(parsed.frame_bits);
  info->samples_per_frame = static_cast<int32_t>(parsed.samples_per_frame);
  info->version_index = static_cast<int32_t>(parsed.version_index);
  info->rate_index = static_cast<int32_t>(parsed.rate_index);
  info->channels = static_cast<int32_t>(parsed.channels);
  // Each version step halves the rate: 44100 becomes 22050 for index 1 and 11025 for index 2.
  const int32_t rate = kSampleRates[info->rate_index] >> info->version_index;
  info->duration_ms = static_cast<float>(info->samples_per_frame) * 1000.0f / static_cast<float>(rate);
  return 1;
}

int32_t MP3Decoder::PeekFrame(const uint8_t* bytes, int32_t* bits, int32_t* samples) {
  MP3FrameInfo info;
  const int32_t ok = ParseHeader(bytes, &info);
  if (bits) *bits = info.frame_bits;
  if (samples) *samples = info.samples_per_frame;
  return ok;
}
