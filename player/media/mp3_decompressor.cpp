#include "player/media/mp3_decompressor.h"

#include <cstring>
#include <new>

#include "player/media/mp3_decoder.h"

namespace {

int32_t SampleBytes(uint16_t bytes_per_sample) { return bytes_per_sample == 1 ? 1 : 2; }
int32_t ChannelCount(uint16_t channels) { return channels == 1 ? 1 : 2; }

}  // namespace

MP3Decompressor::MP3Decompressor(const SoundFormat& format)
    : SoundDecompressor(format), decoder_(new (std::nothrow) MP3Decoder) {}

MP3Decompressor::~MP3Decompressor() { delete decoder_; }

void MP3Decompressor::Rewind(bool reset) {
  if (decoder_) {
    input_base_ = input_data_;
    consumed_ = 0;
    staged_fill_ = 0;
    staged_position_ = 0;
    end_fed_ = false;
    // Input that continues the previous one (a stream's next block) may be
    // followed by more.
    continuing_ = !reset;
    starved_ = false;
    if (reset) decoder_->Reset();
  }
  if (frames_to_skip_ > 0) Decompress(nullptr, frames_to_skip_);
}

int32_t MP3Decompressor::StepOverFrames(int32_t frames_left) {
  int32_t stepped = 0;
  while (input_length_ - consumed_ >= 4) {
    const uint8_t* at = input_base_ + consumed_;
    int32_t bits;
    int32_t samples;
    if (!MP3Decoder::PeekFrame(at, &bits, &samples)) break;
    if (static_cast<int64_t>(samples) + frames_to_skip_ >= frames_left - stepped) break;
    const int32_t bytes = bits / 8;
    // Only whole frames inside the input: the position never passes its end.
    if (bytes <= 0 || bytes > input_length_ - consumed_) break;
    consumed_ += bytes;
    stepped += samples;
  }
  return stepped;
}

int32_t MP3Decompressor::Decompress(uint8_t* out, int32_t frames) {
  if (!decoder_ || frames <= 0) return 0;
  const int32_t frame_bytes = SampleBytes(bytes_per_sample_) * ChannelCount(channels_);
  int64_t wanted = static_cast<int64_t>(frames) * frame_bytes;
  int64_t done = 0;

  const int32_t staged = staged_fill_ - staged_position_;
  if (staged > 0) {
    const int32_t n = wanted < staged ? static_cast<int32_t>(wanted) : staged;
    if (out) memcpy(out, staging_ + staged_position_, static_cast<size_t>(n));
    staged_position_ += n;
    if (staged_position_ >= staged_fill_) staged_position_ = staged_fill_ = 0;
    done += n;
    wanted -= n;
  }

  while (wanted > 0) {
    int32_t produced = 0;
    const int32_t result = decoder_->Decode(staging_ + staged_position_, kStagingBytes, &produced);
    staged_fill_ = produced;
    if (result == MP3Decoder::kPcm) {
      if (produced == 0) break;
      const int32_t n = wanted < produced ? static_cast<int32_t>(wanted) : produced;
      if (out) memcpy(out + done, staging_, static_cast<size_t>(n));
      staged_position_ = n;
      if (staged_position_ >= staged_fill_) staged_position_ = staged_fill_ = 0;
      done += n;
      wanted -= n;
    } else if (result == MP3Decoder::kNeedInput) {
      if (!out && wanted >= frame_bytes) {
        const int32_t stepped = StepOverFrames(static_cast<int32_t>(wanted / frame_bytes));
        wanted -= static_cast<int64_t>(stepped) * frame_bytes;
        if (wanted <= 0) break;
      }
      const int32_t remaining = input_length_ - consumed_;
      if (remaining > 0) {
        const int32_t accepted = decoder_->Feed(remaining, input_base_ + consumed_);
        if (accepted <= 0) break;
        consumed_ += accepted;
      } else if (continuing_ && !starved_) {
        // A block of a stream: its last frame waits for the next block.
        // libmad keeps a frame's bit reservoir for the next one only when
        // it sees that frame's header; ended here, every later frame would
        // lack its reservoir. Asked again without new input, it ends.
        starved_ = true;
        break;
      } else if (!end_fed_) {
        // The input has ended: the last frame still needs its guard bytes.
        end_fed_ = true;
        if (decoder_->FeedEnd() <= 0) break;
      } else {
        break;
      }
    } else if (result == MP3Decoder::kNoSamples) {
      break;
    } else if (result == MP3Decoder::kError) {
      if (out) memset(out + done, 0, static_cast<size_t>(wanted));
      break;
    } else {
      delete decoder_;
      decoder_ = nullptr;
      break;
    }
  }
  return static_cast<int32_t>(done / SampleBytes(bytes_per_sample_) / ChannelCount(channels_));
}
