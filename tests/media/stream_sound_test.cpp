// Stream sound and event sound of movies made in code, played by the real
// player over the sound table double: the stream-sound tags, the channel a
// block starts, the pump's buffering and its one frame per call, the sample
// counts of MP3 blocks, and event sounds from tags and scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/engine_error_report.h"
#include "tests/media/sound_mixer_fixture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr uint8_t kPcm16Mono22 = 0x0A;  // codec 0, 22 kHz, 16-bit, mono

class StreamSoundTest : public SoundMixerTest {
 protected:
  StreamSoundTest() { opens_empty_movie_ = false; }

  // Opens the movie as level 0 with the host's 22 kHz 16-bit stereo
  // format announced, and plays its first frame.
  void Play(const swftest::Movie& movie, bool announce = true) {
    if (announce) {
      ASSERT_EQ(1, Announce(3, 2, 2, 8192, 4));
    }
    ASSERT_TRUE(Open(movie));
    GiveDisplayBuffer();
    EI_PlayAndUpdate(handle, 1);
  }
  Movie& level() { return *player()->movies().level_zero(); }

 public:
  // Plays the movie and pumps its first stream block; the block's samples,
  // -1 without a stream channel.
  int32_t PumpFirstBlock(const swftest::Movie& movie) {
    Play(movie);
    Movie& m = level();
    if (!m.stream_channel) return -1;
    m.SetFlag(kTimelineRootStream | kTimelineStreamBlockPending, false);
    m.stream.pump_position = m.stream_block_position;
    if (!m.PumpStreamSound()) return -1;
    EXPECT_EQ(0xFF, m.stream.record.data[0]);
    return m.stream.block_samples;
  }

 protected:
  const std::vector<int32_t>& errors() const { return host.errors; }

  // A movie of PCM stream blocks of `per_block` samples, one per frame.
  static void PcmStream(swftest::Movie* movie, int frames, uint16_t per_block) {
    movie->SetFrameRate(30);
    movie->SoundStreamHead(kPcm16Mono22, kPcm16Mono22, per_block);
    for (int i = 0; i < frames; ++i) {
      movie->SoundStreamBlock(Constant16(static_cast<int16_t>(1000 + i), per_block));
      movie->ShowFrame();
    }
  }
};

TEST_F(StreamSoundTest, AHeadWithACodecTheHostLacksReportsBadSoundData) {
  swftest::Movie movie(6);
  movie.SoundStreamHead(0x6A, 0x6A, 100, 0, true).ShowFrame().ShowFrame();
  Play(movie);
  EXPECT_EQ(0x6A, level().stream.stream_format);
  EXPECT_EQ(100, level().stream.samples_per_block);
  EXPECT_EQ(1, std::count(errors().begin(), errors().end(), EI_BadSoundDataError));
}

TEST_F(StreamSoundTest, AHeadThatThePlayerPlaysOrWithoutBlocksReportsNothing) {
  swftest::Movie movie(6);
  // A stream the host plays, then one of a codec it lacks but no blocks.
  movie.SoundStreamHead(kPcm16Mono22, kPcm16Mono22, 100).ShowFrame();
  movie.SoundStreamHead(0x6A, 0x6A, 0).ShowFrame().ShowFrame();
  Play(movie);
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(0x6A, level().stream.stream_format);
  EXPECT_EQ(0, level().stream.samples_per_block);
  EXPECT_EQ(0, std::count(errors().begin(), errors().end(), EI_BadSoundDataError));
}

TEST_F(StreamSoundTest, ABlockWithoutSamplesPerBlockIsCorruptAndStartsNothing) {
  swftest::Movie movie(6);
  movie.SoundStreamHead(kPcm16Mono22, kPcm16Mono22, 0);
  movie.SoundStreamBlock(Constant16(5, 10)).ShowFrame().ShowFrame();
  Play(movie);
  EXPECT_EQ(nullptr, level().stream_channel);
  EXPECT_NE(std::find(errors().begin(), errors().end(), EI_CorruptSWFDataError), errors().end());
}

TEST_F(StreamSoundTest, ABlockStartsAChannelAtItsFramesSamples) {
  // The first block comes in frame 3 (counted from 0), read while frame 2
  // is current: the sound starts at frame 3, level with the timeline once
  // that frame shows.
  swftest::Movie movie(6);
  movie.SetFrameRate(30);
  movie.SoundStreamHead(kPcm16Mono22, kPcm16Mono22, 735);
  movie.ShowFrame().ShowFrame().ShowFrame();
  for (int i = 0; i < 4; ++i) movie.SoundStreamBlock(Constant16(700, 735)).ShowFrame();
  Play(movie);
  for (int i = 0; i < 3 && !level().stream_channel; ++i) EI_PlayAndUpdate(handle, 1);
  SoundChannel* c = level().stream_channel;
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(3, level().current_frame);
  EXPECT_EQ(3, level().stream_start_frame);
  EXPECT_EQ(735 * 3, c->played_samples);
  EXPECT_EQ(level().current_frame, c->StreamBlockPosition());
  EXPECT_TRUE(c->IsStream());
  EXPECT_EQ(&level().stream.record, c->sound);
  EXPECT_FALSE(level().TestFlag(kTimelineStreamBlockPending));
}

TEST_F(StreamSoundTest, AStoppedTimelineOrASilencedMovieStartsNoStream) {
  swftest::Movie movie(6);
  PcmStream(&movie, 3, 100);
  ASSERT_EQ(1, Announce(3, 2, 2, 8192, 4));
  ASSERT_TRUE(Open(movie));
  level().SetMovieFlag(kMovieSoundsOff, true);
  GiveDisplayBuffer();
  EI_PlayAndUpdate(handle, 1);
  EI_PlayAndUpdate(handle, 1);
  EXPECT_EQ(nullptr, level().stream_channel);
}

TEST_F(StreamSoundTest, ThePumpWaitsForTheBufferTimesFrames) {
  swftest::Movie movie(6);
  PcmStream(&movie, 4, 100);
  Play(movie);
  ASSERT_NE(nullptr, level().stream_channel);
  Movie& m = level();
  // 5 s of 83 ms frames: 60 frames beyond the ones already passed.
  m.frame_interval = 83;
  m.stream.frames_passed = 7;
  // Back at the first block (the mixer pumped some already).
  m.stream.pump_position = m.stream_block_position;
  m.SetFlag(kTimelineStreamBlockPending, false);
  m.SetFlag(kTimelineRootStream, true);
  const int32_t position = m.stream.pump_position;
  m.frames_loaded = 66;
  EXPECT_FALSE(m.PumpStreamSound());
  EXPECT_TRUE(m.TestFlag(kTimelineRootStream));
  EXPECT_EQ(position, m.stream.pump_position);
  m.frames_loaded = 67;
  EXPECT_TRUE(m.PumpStreamSound());
  EXPECT_FALSE(m.TestFlag(kTimelineRootStream));
  EXPECT_EQ(8, m.stream.frames_passed);
}

TEST_F(StreamSoundTest, ThePumpReadsOneFramePerCallWithoutMovingTheTimeline) {
  swftest::Movie movie(6);
  PcmStream(&movie, 4, 100);
  Play(movie);
  Movie& m = level();
  ASSERT_NE(nullptr, m.stream_channel);
  m.SetFlag(kTimelineRootStream | kTimelineStreamBlockPending, false);
  m.stream.frames_passed = 0;
  m.stream.pump_position = m.stream_block_position;
  const int32_t reader = m.reader.Position();
  const int32_t frame = m.current_frame;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m.PumpStreamSound());
    EXPECT_EQ(i + 1, m.stream.frames_passed);
    EXPECT_EQ(100, m.stream.block_samples);
    EXPECT_EQ(100, m.stream_channel->frames_left);
    ASSERT_EQ(200, m.stream.record.data_length);
    // Each block carries its own samples (1000 + its frame).
    const uint8_t* d = m.stream.record.data;
    EXPECT_EQ(1000 + i, static_cast<int16_t>(d[0] | d[1] << 8));
  }
  EXPECT_EQ(reader, m.reader.Position()) << "the timeline's reader stays";
  EXPECT_EQ(frame, m.current_frame);
  // Past the last frame: the End tag, then nothing more.
  EXPECT_TRUE(m.PumpStreamSound());
  EXPECT_TRUE(m.TestFlag(kTimelineStreamBlockPending));
  EXPECT_FALSE(m.PumpStreamSound());
}

// A second head ends the stream of the first: the pump stops in front of it
// and never hands the first head's channel a block of the next stream, whose
// format may differ (here 11 kHz, 50 samples a block).
TEST_F(StreamSoundTest, ThePumpStopsAtASecondHead) {
  constexpr uint8_t kPcm16Mono11 = 0x06;  // codec 0, 11 kHz, 16-bit, mono
  swftest::Movie movie(6);
  PcmStream(&movie, 2, 100);
  movie.SoundStreamHead(kPcm16Mono11, kPcm16Mono11, 50);
  for (int i = 0; i < 2; ++i) {
    movie.SoundStreamBlock(Constant16(static_cast<int16_t>(2000 + i), 50));
    movie.ShowFrame();
  }
  Play(movie);
  Movie& m = level();
  ASSERT_NE(nullptr, m.stream_channel);
  m.SetFlag(kTimelineRootStream | kTimelineStreamBlockPending, false);
  m.stream.frames_passed = 0;
  m.stream.pump_position = m.stream_block_position;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m.PumpStreamSound());
    const uint8_t* d = m.stream.record.data;
    EXPECT_EQ(1000 + i, static_cast<int16_t>(d[0] | d[1] << 8));
  }
  // The head: the stream ends there, with its last block its own.
  EXPECT_TRUE(m.PumpStreamSound());
  EXPECT_TRUE(m.TestFlag(kTimelineStreamBlockPending));
  EXPECT_FALSE(m.PumpStreamSound());
  EXPECT_EQ(2, m.stream.frames_passed);
  EXPECT_EQ(kPcm16Mono22, m.stream.stream_format);
  EXPECT_EQ(100, m.stream.block_samples);
  ASSERT_EQ(200, m.stream.record.data_length);
  const uint8_t* d = m.stream.record.data;
  EXPECT_EQ(1001, static_cast<int16_t>(d[0] | d[1] << 8)) << "a block of the next stream was taken";
}

// The MPEG audio frames of a lame file of a tone, each as its own bytes.
std::vector<swftest::Bytes> LameFrames(int rate, int kbps) {
  swftest::Tone tone;
  tone.rate = rate;
  tone.seconds = 0.5;
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(swftest::MakeSoxTone(tone), rate, 1, kbps);
  std::vector<swftest::Bytes> frames;
  size_t at = 0;
  while (at + 4 <= mp3.size() && !(mp3[at] == 0xFF && (mp3[at + 1] & 0xE0) == 0xE0)) ++at;
  while (at + 4 <= mp3.size()) {
    uint32_t bits = 0;
    if (!ParseMpegAudioFrameHeader(&mp3[at], &bits, nullptr, nullptr)) break;
    const size_t n = bits / 8;
    if (at + n > mp3.size()) break;
    frames.emplace_back(mp3.begin() + static_cast<long>(at), mp3.begin() + static_cast<long>(at + n));
    at += n;
  }
  return frames;
}

// A block of three MPEG audio frames of the bit rate and a frame's length
// of zeros behind them: the samples the pump counts for it.
int32_t Mp3BlockSamples(StreamSoundTest* t, int rate, int kbps, uint8_t format, size_t* block_bytes,
                        size_t* frame_bytes) {
  const std::vector<swftest::Bytes> frames = LameFrames(rate, kbps);
  if (frames.size() < 3) return -1;
  swftest::Bytes block;
  for (int i = 0; i < 3; ++i) block.insert(block.end(), frames[i].begin(), frames[i].end());
  block.insert(block.end(), frames[0].size(), 0);
  *block_bytes = block.size();
  *frame_bytes = frames[0].size();
  swftest::Movie movie(6);
  movie.SoundStreamHead(format, format, 9999);
  movie.SoundStreamBlockMp3(9999, 0, block).ShowFrame();
  movie.SoundStreamBlockMp3(9999, 0, block).ShowFrame();
  return t->PumpFirstBlock(movie);
}

TEST_F(StreamSoundTest, ALowRateMp3BlockCountsEachOfItsFrames) {
  size_t block = 0, frame = 0;
  // 16 kbit/s at 16 kHz: MPEG-2, 576 samples a frame; the zeros do not
  // count.
  EXPECT_EQ(3 * 576, Mp3BlockSamples(this, 16000, 16, 0xE6, &block, &frame));
  EXPECT_EQ(4 * frame, block);
}

TEST_F(StreamSoundTest, AnMp3BlockOfOtherRatesCountsByItsFirstFramesLength) {
  size_t block = 0, frame = 0;
  const int32_t samples = Mp3BlockSamples(this, 44100, 128, 0x2E, &block, &frame);
  ASSERT_GT(frame, 0u);
  EXPECT_EQ(static_cast<int32_t>(block / frame) * 1152, samples);
  EXPECT_EQ(4 * 1152, samples) << "the zeros count as a frame";
}

TEST_F(StreamSoundTest, EventSoundsStartFromTagsAndScripts) {
  swftest::Movie movie(6);
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 20, 20, {255, 0, 0}));
  // 22 kHz, long enough for a start at 2.5 s.
  movie.DefineSound(1, 0, 2, true, false, 60000, Constant16(3000, 60000));
  swftest::StartSoundInfo info;
  info.in_point = 441;
  info.loops = 2;
  movie.StartSound(2).StartSound(1, info).ShowFrame().ShowFrame();
  Play(movie);
  SoundChannel* c = mixer()->channels();
  ASSERT_NE(nullptr, c) << "the sound starts; the shape id starts nothing";
  EXPECT_EQ(nullptr, c->next);
  EXPECT_EQ(441, c->in_point);
  EXPECT_EQ(2, c->loop_count);

  // A script start at 2.5 s joins it.
  const FixedNumber offset(int64_t{2}, 0x80000000u);
  EXPECT_TRUE(level().StartSound(nullptr, &offset, nullptr, 1, 3));
  ASSERT_NE(nullptr, c->next);
  EXPECT_EQ(110250, c->next->in_point);
  EXPECT_EQ(3, c->next->loop_count);

  // A movie whose sounds are off starts none.
  level().SetMovieFlag(kMovieSoundsOff, true);
  EXPECT_FALSE(level().StartSound(nullptr, &offset, nullptr, 1, 0));
  EXPECT_EQ(nullptr, c->next->next);
}

}  // namespace
