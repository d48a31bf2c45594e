// The MP3 decompressor: staging between calls, skips and frame stepping,
// lame files of sox tones at three rates, and cut or corrupted files.
#include "player/media/mp3_decompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "player/media/mp3_decoder.h"
#include "tests/media/mp3_test_support.h"

namespace {

using mp3test::LameTone;
using mp3test::Mp3Fixture;

SoundFormat FormatOf(const Mp3Fixture& f) {
  return SoundFormat{mp3test::RateCodeOf(f.rate), 2, static_cast<uint16_t>(f.channels)};
}

// The whole file through the host's functions, `piece` frames a call.
std::vector<int16_t> DecodeWhole(const Mp3Fixture& f, int32_t piece = 1000) {
  const SoundFormat format = FormatOf(f);
  SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecMP3);
  SoundInput in = {f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, 1};
  ResetSoundDecompressor(d, &in);
  std::vector<int16_t> pcm = mp3test::DecodeAll(d, f.channels, piece);
  DestroySoundDecompressor(d);
  return pcm;
}

// The frames-to-skip margin as the engine would leave it, set without the
// skip that SetInput makes of it.
class MarginProbe : public MP3Decompressor {
 public:
  using MP3Decompressor::MP3Decompressor;
  void SetMargin(int32_t frames) { frames_to_skip_ = frames; }
};

TEST(MP3DecompressorTest, HundredFrameReadsComeFromStagingBetweenMpegFrames) {
  const Mp3Fixture& f = LameTone(44100, 2);
  ASSERT_GT(f.frames, 4);
  MP3Decompressor d(FormatOf(f));
  d.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, true);
  ASSERT_NE(d.decoder(), nullptr);
  uint8_t out[400];
  EXPECT_EQ(d.Decompress(out, 100), 100);
  EXPECT_EQ(d.decoder()->frames_synthesised(), 1);
  EXPECT_EQ(d.staged_bytes(), (1152 - 100) * 4);
  for (int call = 2; call <= 11; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(d.Decompress(out, 100), 100);
    EXPECT_EQ(d.decoder()->frames_synthesised(), 1);
  }
  EXPECT_EQ(d.staged_bytes(), 52 * 4);
  EXPECT_EQ(d.Decompress(out, 100), 100);  // 52 staged, 48 of the next frame
  EXPECT_EQ(d.decoder()->frames_synthesised(), 2);
  EXPECT_EQ(d.staged_bytes(), (1152 - 48) * 4);
}

TEST(MP3DecompressorTest, PiecesOfAnySizeJoinToTheSameSound) {
  const Mp3Fixture& f = LameTone(22050, 2);
  ASSERT_GT(f.frames, 4);
  std::vector<std::vector<int16_t>> runs;
  for (int32_t piece : {4096, 100, 577, 1}) {
    SCOPED_TRACE(piece);
    runs.push_back(DecodeWhole(f, piece));
    EXPECT_EQ(runs.back().size(), static_cast<size_t>(f.frames) * f.samples_per_frame * 2);
  }
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], runs[0]);
}

TEST(MP3DecompressorTest, SkipAfterRewindDiscardsDecodedFrames) {
  const Mp3Fixture& f = LameTone(44100, 1);
  const std::vector<int16_t> reference = DecodeWhole(f);
  ASSERT_GT(reference.size(), 5000u);

  MP3Decompressor d(FormatOf(f));
  d.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, true);
  EXPECT_EQ(d.Decompress(nullptr, 10), 10);
  EXPECT_EQ(d.decoder()->frames_synthesised(), 1);
  EXPECT_EQ(d.staged_bytes(), (1152 - 10) * 2);
  uint8_t out[2 * 3000];
  ASSERT_EQ(d.Decompress(out, 3000), 3000);
  const std::vector<int16_t> got = swftest::PcmSamples(out, 3000, 1);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + 10));

  // SetInput with a count skips that many from the start.
  d.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 2500, true);
  ASSERT_EQ(d.Decompress(out, 1000), 1000);
  const std::vector<int16_t> later = swftest::PcmSamples(out, 1000, 1);
  EXPECT_TRUE(std::equal(later.begin(), later.end(), reference.begin() + 2500));
}

TEST(MP3DecompressorTest, LongSkipStepsOverWholeFramesOutsideTheMargin) {
  const Mp3Fixture& f = LameTone(44100, 1, 1.0);
  ASSERT_GT(f.frames, 10);
  const std::vector<int16_t> reference = DecodeWhole(f);

  MarginProbe d(FormatOf(f));
  d.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, true);
  d.SetMargin(1105);
  EXPECT_EQ(d.Decompress(nullptr, 5000), 1544);
  // Three frames stepped over (1152 + 1105 below 5000, 3848, 2696; not below
  // 1544), two decoded for the 1544 that remained.
  EXPECT_EQ(d.decoder()->frames_synthesised(), 2);
  EXPECT_EQ(d.staged_bytes(), (2 * 1152 - 1544) * 2);
  EXPECT_EQ(d.consumed_input(), static_cast<int32_t>(f.mp3.size()));
  // What follows is the sound from frame 5000 on: the margin let the frame
  // whose data the next one needs be decoded.
  uint8_t out[2 * 4000];
  ASSERT_EQ(d.Decompress(out, 4000), 4000);
  const std::vector<int16_t> got = swftest::PcmSamples(out, 4000, 1);
  EXPECT_GT(mp3test::Correlation(got, 0, reference, 5000, 4000, 1, 0), 0.98);

  // Without a margin the whole skip but the last part of a frame is stepped.
  MarginProbe bare(FormatOf(f));
  bare.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, true);
  EXPECT_EQ(bare.Decompress(nullptr, 5000), 5000 - 4 * 1152);
  EXPECT_EQ(bare.decoder()->frames_synthesised(), 1);
}

// The MPEG frames of a file, each as its own block, as stream blocks hand
// them over one SetInput at a time.
std::vector<std::pair<const uint8_t*, int32_t>> FrameBlocks(const swftest::Bytes& mp3) {
  std::vector<std::pair<const uint8_t*, int32_t>> out;
  size_t at = 0;
  while (at + 4 <= mp3.size()) {
    int32_t bits = 0;
    int32_t samples = 0;
    if (!MP3Decoder::PeekFrame(mp3.data() + at, &bits, &samples) || bits < 32) {
      ++at;
      continue;
    }
    const size_t bytes = static_cast<size_t>(bits / 8);
    if (at + bytes > mp3.size()) break;
    out.push_back({mp3.data() + at, static_cast<int32_t>(bytes)});
    at += bytes;
  }
  return out;
}

int32_t Loudest(const std::vector<uint8_t>& pcm) {
  int32_t most = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const int32_t v = std::abs(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8));
    most = std::max(most, v);
  }
  return most;
}

TEST(MP3DecompressorTest, AStreamFedBlockByBlockKeepsItsBitReservoir) {
  // Frames draw on the data of the frames before them: a block's last frame
  // waits for the next block, whose header tells libmad what to keep. Once
  // under way, every block gives the file's sound one frame later.
  const Mp3Fixture& f = LameTone(44100, 2, 1.0);
  const auto blocks = FrameBlocks(f.mp3);
  ASSERT_GT(blocks.size(), 30u);
  MP3Decompressor whole(FormatOf(f));
  whole.SetInput(f.mp3.data(), static_cast<int32_t>(f.mp3.size()), 0, true);
  MP3Decompressor stream(FormatOf(f));
  std::vector<std::vector<uint8_t>> from_whole;
  std::vector<std::vector<uint8_t>> from_blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::vector<uint8_t> a(1152 * 4);
    std::vector<uint8_t> b(1152 * 4);
    ASSERT_EQ(whole.Decompress(a.data(), 1152), 1152);
    stream.SetInput(blocks[i].first, blocks[i].second, 0, i == 0);
    const int32_t got = stream.Decompress(b.data(), 1152);
    // The second block waits for the third.
    EXPECT_EQ(got, i == 1 ? 0 : 1152) << i;
    from_whole.push_back(a);
    from_blocks.push_back(b);
  }
  for (size_t i = 3; i < blocks.size(); ++i) EXPECT_EQ(from_blocks[i], from_whole[i - 1]) << i;
  // Asked on without input, the stream ends: its last frame comes out.
  std::vector<uint8_t> last(1152 * 4);
  EXPECT_EQ(stream.Decompress(last.data(), 1152), 0);
  EXPECT_EQ(stream.Decompress(last.data(), 1152), 1152);
  EXPECT_GT(Loudest(last), 10000);
  EXPECT_EQ(stream.Decompress(last.data(), 1152), 0);
}

TEST(MP3DecompressorTest, AStreamStartedInItsMiddleSoundsAfterAFewFrames) {
  const Mp3Fixture& f = LameTone(44100, 2, 1.0);
  const auto blocks = FrameBlocks(f.mp3);
  ASSERT_GT(blocks.size(), 30u);
  MP3Decompressor stream(FormatOf(f));
  std::vector<int32_t> loudest;
  for (size_t i = 18; i < 28; ++i) {
    std::vector<uint8_t> out(1152 * 4);
    stream.SetInput(blocks[i].first, blocks[i].second, 0, i == 18);
    stream.Decompress(out.data(), 1152);
    loudest.push_back(Loudest(out));
  }
  // The first frames lack the data of the frames before the start; then
  // the tone.
  for (size_t i = 5; i < loudest.size(); ++i) EXPECT_GT(loudest[i], 10000) << i;
}

TEST(MP3DecompressorTest, PartOfOneFrameGivesNothingAndKeepsItsBytes) {
  const Mp3Fixture& f = LameTone(44100, 2);
  for (int32_t n : {0, 3, 4, 200, 416}) {
    SCOPED_TRACE(n);
    // The Info frame lame writes first is a whole frame: cut the second.
    std::vector<uint8_t> part(f.mp3.begin() + 417, f.mp3.begin() + 417 + n);
    MP3Decompressor d(FormatOf(f));
    d.SetInput(part.data(), n, 0, true);
    uint8_t out[400];
    EXPECT_EQ(d.Decompress(out, 100), 0);
    EXPECT_EQ(d.Decompress(nullptr, 100), 0);
    EXPECT_GE(d.decoder()->carried_bytes(), n);
    EXPECT_EQ(d.decoder()->frames_synthesised(), 0);
  }
}

TEST(MP3DecompressorTest, LameFilesDecodeToTheirTonesLastFrameIncluded) {
  struct Case {
    int rate;
    int channels;
  };
  const Case cases[] = {{44100, 1}, {44100, 2}, {22050, 1}, {22050, 2}, {48000, 1}, {48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate * 10 + c.channels);
    const Mp3Fixture& f = LameTone(c.rate, c.channels);
    ASSERT_FALSE(f.mp3.empty()) << "sox or lame failed";
    ASSERT_GT(f.frames, 2);
    ASSERT_EQ(f.samples_per_frame, c.rate == 22050 ? 576 : 1152);
    const std::vector<int16_t> pcm = DecodeWhole(f, 999);
    // Every MPEG frame of the file, the last one too.
    const size_t frames = pcm.size() / c.channels;
    EXPECT_EQ(frames, static_cast<size_t>(f.frames) * f.samples_per_frame);
    const size_t tone_frames = f.tone.size() / c.channels;
    for (int ch = 0; ch < c.channels; ++ch) {
      SCOPED_TRACE(ch);
      size_t first = 0, last = 0;
      ASSERT_TRUE(swftest::HeardSpan(pcm, c.channels, ch, 4000, &first, &last));
      // Heard as long as the tone, to within a period.
      EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(tone_frames), c.rate / 400.0);
      EXPECT_NEAR(swftest::ChannelFrequency(pcm, c.channels, ch, first, last, c.rate), ch ? 1000 : 440, 4);
      const double rms = swftest::ChannelRms(pcm, c.channels, ch, first + 500, last - 500);
      const double want = swftest::ChannelRms(f.tone, c.channels, ch, 500, tone_frames - 500);
      EXPECT_NEAR(rms / want, 1.0, 0.1);
      // Lined up with the tone, the two correlate closely.
      EXPECT_GT(mp3test::Correlation(pcm, first + 200, f.tone, 200, tone_frames - 1000, c.channels, ch), 0.9);
    }
  }
}

TEST(MP3DecompressorTest, CutAndCorruptedFilesEndEarlyOrGiveSilence) {
  const Mp3Fixture& f = LameTone(44100, 2);
  const size_t full = static_cast<size_t>(f.frames) * f.samples_per_frame;
  std::mt19937 random(341);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> data(f.mp3.begin(), f.mp3.end());
    const bool cut = round % 2 == 0;
    if (cut) {
      data.resize(random() % data.size());
    } else {
      for (int i = 0; i < 1 + round; ++i) data[random() % data.size()] = static_cast<uint8_t>(random());
    }
    const SoundFormat format = FormatOf(f);
    SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecMP3);
    SoundInput in = {data.data(), static_cast<int32_t>(data.size()), 0, 1};
    ResetSoundDecompressor(d, &in);
    const std::vector<int16_t> pcm = mp3test::DecodeAll(d, 2, 700);
    DestroySoundDecompressor(d);
    const size_t frames = pcm.size() / 2;
    if (cut) {
      // Only the whole frames before the cut.
      EXPECT_LE(frames, (data.size() / 417 + 1) * 1152);
      EXPECT_EQ(frames % 1152, 0u);
    }
    EXPECT_LE(frames, full + 1152);
  }
}

TEST(MP3DecompressorTest, RandomInputAndCallsUnderTheSanitizers) {
  const Mp3Fixture& f = LameTone(22050, 1);
  std::mt19937 random(3434);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> data;
    switch (round % 3) {
      case 0:
        data.resize(random() % 6000);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        break;
      case 1:
        // Sync words everywhere: headers that lie about their frames.
        data.resize(random() % 3000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 ? static_cast<uint8_t>(random() | 0xE0) : 0xFF;
        break;
      default:
        data.assign(f.mp3.begin() + random() % f.mp3.size(), f.mp3.end());
        for (int i = 0; i < 5 && !data.empty(); ++i) data[random() % data.size()] ^= 0x40;
        break;
    }
    const SoundFormat format = {kSoundRate22050, 2, static_cast<uint16_t>(1 + round % 2)};
    SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecMP3);
    SoundInput in = {data.data(), static_cast<int32_t>(data.size()), static_cast<int32_t>(random() % 3000), 1};
    ResetSoundDecompressor(d, &in);
    std::vector<uint8_t> out(4 * 5000);
    for (int call = 0; call < 30; ++call) {
      const uint32_t n = random() % 5000;
      const int32_t got = DecompressSoundFrames(d, random() % 5 ? out.data() : nullptr, n);
      ASSERT_GE(got, 0);
      ASSERT_LE(static_cast<uint32_t>(got), n);
      if (call == 15) ResetSoundDecompressor(d, &in);
    }
    DestroySoundDecompressor(d);
  }
}

}  // namespace
