// A movie's sound from its DefineSound tag to the OSS device: the real
// engine (through the engine driver) loads a builder movie, its mixer plays
// the sound, the instance's StreamSoundObject queues the buffers and the
// pump appends them to /dev/dsp under the device root, which must then hold
// the tone at its frequency and length.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/sound_object.h"
#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/net/stream_thread.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/script/engine_context.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/device/port_sound_table.h"
#include "tests/support/adpcm_encoder.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"

namespace {

class SoundEndToEnd : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SoundObject::ResetForTest();
    ASSERT_TRUE(root_.MakeDir("/dev"));
  }
  void TearDown() override {
    SoundObject::ResetForTest();
    SoundObject::SetStatusHookForTest(nullptr);
    DeviceTest::TearDown();
  }

  // /dev/dsp as a FIFO the test reads (reader) and can keep full (filler),
  // both without blocking: a device that takes only what the test drains.
  bool OpenDspFifo(int* reader, int* filler) {
    if (!root_.MakeFifo("/dev/dsp")) return false;
    *reader = open(root_.Path("/dev/dsp").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *filler = *reader < 0 ? -1 : open(root_.Path("/dev/dsp").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return *reader >= 0 && *filler >= 0;
  }
  // Writes until the FIFO takes no more.
  static void FillFifo(int filler) {
    const std::vector<uint8_t> stuffing(4096, 0);
    while (write(filler, stuffing.data(), stuffing.size()) > 0) {
    }
  }

  enginetest::DriverOptions Options() {
    enginetest::DriverOptions o;
    o.root = &root_;
    o.prepare_host = &porttest::FillSoundTable;
    return o;
  }
  static PlatformSound* MixerOf(enginetest::EngineDriver& driver) {
    return PlatformSound::Of(driver.player()->GetEngineContext()->sound_mixer());
  }
  std::vector<int16_t> Dsp() const {
    const std::string bytes = root_.ReadFile("/dev/dsp");
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }

  // Plays sound 1 of the movie from frame 1 and steps `frames` frames.
  void PlayDefinedSound(enginetest::EngineDriver& driver, const swftest::Movie& movie,
                        int frames) {
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    Movie* level = driver.player()->movies().level_zero();
    CharacterEntry* entry = level->FindCharacter(1);
    ASSERT_NE(nullptr, entry);
    ASSERT_EQ(kCharacterSound, entry->type);
    SoundChannel* channel = SoundChannel::Create(driver.player());
    channel->sound = entry->u.sound;
    channel->loop_count = 1;
    EXPECT_EQ(1, MixerOf(driver)->StartChannel(channel, level));
    SoundChannel::Release(channel);
    driver.Run(frames);
  }
};

TEST_F(SoundEndToEnd, ADefineSoundToneReachesTheDeviceAtItsFrequencyAndLength) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.frequency = 1000;
  tone_args.seconds = 0.5;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_EQ(11025u, tone.size());
  const swftest::Bytes pcm = swftest::PcmBytes(tone);
  const swftest::Bytes adpcm = swftest::EncodeSwfAdpcm(tone, 1, 4);
  struct Case {
    const char* name;
    uint8_t codec;
    const swftest::Bytes* data;
  } cases[] = {{"PCM", 3, &pcm}, {"ADPCM", 1, &adpcm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;  // 44100 Hz, 16-bit stereo, 16 buffers of 8192
    StreamSoundObject stream(driver.handle(), &settings);
    ASSERT_TRUE(MixerOf(driver)->stream_format_known());
    swftest::Movie movie(6);
    movie.DefineSound(1, c.codec, 2, true, false, static_cast<uint32_t>(tone.size()), *c.data);
    for (int i = 0; i < 10; ++i) movie.ShowFrame();
    PlayDefinedSound(driver, movie, 8);

    const std::vector<int16_t> dsp = Dsp();
    ASSERT_GT(dsp.size(), 2u * 22050);
    size_t first = 0, last = 0;
    ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 3000, &first, &last));
    // 0.5 s at 44100 Hz, give or take a wave.
    EXPECT_NEAR(22050.0, static_cast<double>(last - first), 60.0);
    EXPECT_NEAR(1000.0, swftest::ChannelFrequency(dsp, 2, 0, first, last, 44100), 10.0);
    EXPECT_NEAR(1000.0, swftest::ChannelFrequency(dsp, 2, 1, first, last, 44100), 10.0);
    // Every buffer handed over came back.
    EXPECT_EQ(stream.played_count(), stream.completed_count());
    EXPECT_EQ(0, MixerOf(driver)->host_count());
    driver.player()->StopAllSounds();
  }
}

TEST_F(SoundEndToEnd, AStartSoundTagPlaysItsSoundAndLoopsAsItSays) {
  swftest::Tone tone_args;
  tone_args.rate = 11025;
  tone_args.frequency = 500;
  tone_args.seconds = 0.25;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_FALSE(tone.empty());
  struct Case {
    uint16_t id;
    uint16_t loops;
    double seconds;  // heard
  } cases[] = {{1, 0, 0.25}, {1, 2, 0.5}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    StreamSoundObject stream(driver.handle(), &settings);
    swftest::Movie movie(6);
    movie.DefineSound(1, 3, 1, true, false, static_cast<uint32_t>(tone.size()),
                      swftest::PcmBytes(tone));
    movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 200, 200, {255, 0, 0}));
    movie.StartSound(c.id, c.loops);
    for (int i = 0; i < 10; ++i) movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(8);
    const std::vector<int16_t> dsp = Dsp();
    size_t first = 0, last = 0;
    if (c.seconds == 0) {
      EXPECT_FALSE(swftest::HeardSpan(dsp, 2, 0, 3000, &first, &last));
      EXPECT_EQ(nullptr, MixerOf(driver)->channels());
      continue;
    }
    ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 3000, &first, &last));
    EXPECT_NEAR(c.seconds * 44100, static_cast<double>(last - first), 120.0);
    EXPECT_NEAR(500.0, swftest::ChannelFrequency(dsp, 2, 0, first, last, 44100), 8.0);
    driver.player()->StopAllSounds();
  }
}

// A device that takes nothing holds the engine back: it hands over no more
// buffers than the stream object's queue holds (every buffer of the
// settings, 2 as 16), however many frames pass, and mixes nothing to be
// thrown away. Once the device takes data again, each buffer it took brings
// the next, and every buffer handed over comes back as done.
TEST_F(SoundEndToEnd, ADeviceThatTakesNothingHoldsTheEngineBack) {
  int reader = -1, filler = -1;
  ASSERT_TRUE(OpenDspFifo(&reader, &filler));
  auto drain = [reader] {
    uint8_t buffer[4096];
    size_t n = 0;
    ssize_t got;
    while ((got = read(reader, buffer, sizeof buffer)) > 0) n += static_cast<size_t>(got);
    return n;
  };
  // 10 s of a level, looped: more than any queue.
  swftest::Movie movie(6);
  const std::vector<int16_t> level(44100, 5000);
  movie.DefineSound(1, 3, 3, true, false, static_cast<uint32_t>(level.size()), swftest::PcmBytes(level));
  movie.StartSound(1, 10);
  for (int i = 0; i < 10; ++i) movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  for (const int buffers : {16, 2}) {
    SCOPED_TRACE(buffers);
    drain();
    FillFifo(filler);
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;  // buffers of 8192 frames
    settings.sound_buffers = buffers;
    StreamSoundObject stream(driver.handle(), &settings);
    ASSERT_TRUE(driver.Load(bytes));
    driver.Run(40);
    EXPECT_EQ(buffers, stream.played_count());
    EXPECT_EQ(0, stream.completed_count());
    EXPECT_EQ(buffers, MixerOf(driver)->host_count());
    EXPECT_EQ(std::string::npos, Log().find("discarding buffer!"));
    // The device takes data again: what it takes completes, the engine
    // mixes on, and nothing is thrown away.
    size_t taken = 0;
    for (int i = 0; i < 40; ++i) {
      taken += drain();
      SoundObject::Pump();
      driver.Step();
    }
    EXPECT_GT(stream.played_count(), buffers);
    EXPECT_EQ(stream.played_count() - stream.completed_count(), MixerOf(driver)->host_count());
    EXPECT_LE(MixerOf(driver)->host_count(), buffers);
    EXPECT_GE(taken, static_cast<size_t>(stream.completed_count()) * stream.bytes_per_buffer());
    EXPECT_EQ(std::string::npos, Log().find("discarding buffer!"));
    driver.player()->StopAllSounds();
  }
  close(filler);
  close(reader);
}

// A stream whose data has all been mixed still paces its timeline until
// the device has taken its last buffer: 2 s of stream blocks fit the
// engine's 16 buffers, and while the device takes nothing the timeline
// stays with the sound (within the buffer the device plays now), playing
// and not held; it went on alone at its own rate once the data had all been
// read. As the device takes data the timeline follows, never ahead of its
// sound by more than a frame, to its last frame.
// 40 frames at 10 fps, each with a stream block of 0.05 s (44.1 kHz,
// 16-bit, mono): the sound's pace is 20 frames a second. The last frame
// stops.
constexpr int kPacedStreamFrames = 40;
swftest::Bytes PacedStreamMovie() {
  constexpr uint16_t kPerBlock = 2205;
  swftest::Movie movie(6);
  movie.SetFrameRate(10);
  movie.SoundStreamHead(0x3E, 0x3E, kPerBlock);
  const swftest::Bytes block = swftest::PcmBytes(std::vector<int16_t>(kPerBlock, 5000));
  for (int i = 0; i < kPacedStreamFrames; ++i) {
    movie.SoundStreamBlock(block);
    if (i == kPacedStreamFrames - 1) movie.DoAction().Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

TEST_F(SoundEndToEnd, AStreamPacesItsTimelineUntilTheDeviceHasTakenItsLastBuffer) {
  int reader = -1, filler = -1;
  ASSERT_TRUE(OpenDspFifo(&reader, &filler));
  FillFifo(filler);
  {
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;  // 16 buffers of 8192 frames: 3 s
    StreamSoundObject stream(driver.handle(), &settings);
    constexpr int kFrames = kPacedStreamFrames;
    ASSERT_TRUE(driver.Load(PacedStreamMovie()));
    Movie* level = driver.player()->movies().level_zero();
    driver.Run(kFrames);
    ASSERT_NE(nullptr, level->stream_channel);
    CorePlayer::StreamState state;
    ASSERT_TRUE(driver.player()->GetStreamState(level, &state));
    EXPECT_TRUE(state.playing);
    EXPECT_FALSE(state.held);
    // The buffer the device plays now is 8192 frames, 3.7 blocks.
    EXPECT_LE(level->current_frame, 5);
    EXPECT_EQ(0, stream.completed_count());
    int32_t most_ahead = 0;
    for (int i = 0; i < 200 && level->current_frame < kFrames - 1; ++i) {
      uint8_t buffer[4096];
      while (read(reader, buffer, sizeof buffer) > 0) {
      }
      SoundObject::Pump();
      driver.Step();
      if (SoundChannel* c = level->stream_channel) {
        most_ahead = std::max(most_ahead, level->current_frame - c->StreamBlockPosition());
      }
    }
    EXPECT_EQ(kFrames - 1, level->current_frame);
    EXPECT_LE(most_ahead, 1);
    // The stop of the last frame leaves the rest of the last buffer to play.
    for (int i = 0; i < 20 && stream.HasAudioPending(); ++i) {
      uint8_t buffer[4096];
      while (read(reader, buffer, sizeof buffer) > 0) {
      }
      SoundObject::Pump();
      driver.Step();
    }
    EXPECT_EQ(stream.played_count(), stream.completed_count());
    EXPECT_EQ(std::string::npos, Log().find("discarding buffer!"));
    driver.player()->StopAllSounds();
  }
  close(filler);
  close(reader);
}

// A stream whose blocks end before its timeline does: 8 frames with blocks
// of 0.1 s (10 fps, 44.1 kHz mono) and 30 frames without. The mixer reads
// the stream's end long before the device plays its last block, then mixes
// the silence of the frames without blocks. The frame after the last block
// comes once the device took the buffer that holds that block's end (the
// fifth of 8192 frames): the silence mixed after it is no sound to wait
// for. The timeline stood at the last block until the device had taken the
// buffers of that silence too (twenty-one), and every frame after came
// that much late.
TEST_F(SoundEndToEnd, AStreamsLastBlockIsHeldOnlyUntilTheDeviceTookIt) {
  constexpr int kBlocks = 8;
  constexpr int kSilent = 30;
  constexpr uint16_t kPerBlock = 4410;
  swftest::Movie movie(6);
  movie.SetFrameRate(10);
  movie.SoundStreamHead(0x3E, 0x3E, kPerBlock);
  const swftest::Bytes block = swftest::PcmBytes(std::vector<int16_t>(kPerBlock, 5000));
  for (int i = 0; i < kBlocks + kSilent; ++i) {
    if (i < kBlocks) movie.SoundStreamBlock(block);
    if (i == kBlocks + kSilent - 1) movie.DoAction().Stop();
    movie.ShowFrame();
  }
  int reader = -1, filler = -1;
  ASSERT_TRUE(OpenDspFifo(&reader, &filler));
  {
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;  // 16 buffers of 8192 frames: 3 s
    StreamSoundObject stream(driver.handle(), &settings);
    ASSERT_TRUE(driver.Load(movie.Finish()));
    Movie* level = driver.player()->movies().level_zero();
    // The device takes 4096 bytes (1024 frames) a step.
    int taken_at_last_block = -1;
    for (int i = 0; i < 2000 && level->current_frame < kBlocks + kSilent - 1; ++i) {
      uint8_t buffer[4096];
      (void)read(reader, buffer, sizeof buffer);
      SoundObject::Pump();
      driver.Step();
      if (taken_at_last_block < 0 && level->current_frame >= kBlocks) taken_at_last_block = stream.completed_count();
    }
    EXPECT_EQ(kBlocks + kSilent - 1, level->current_frame);
    // 8 blocks of 4410 frames end in the fifth buffer.
    EXPECT_GE(taken_at_last_block, 5);
    EXPECT_LE(taken_at_last_block, 6);
    driver.player()->StopAllSounds();
  }
  close(filler);
  close(reader);
}

// A stream whose buffers the host's reset of its stream sound drops has
// nothing left to be heard: it stops, and its timeline goes on to its end
// although the device took nothing.
TEST_F(SoundEndToEnd, AStreamWhoseBuffersAResetDropsStopsAndLetsItsTimelineGo) {
  int reader = -1, filler = -1;
  ASSERT_TRUE(OpenDspFifo(&reader, &filler));
  FillFifo(filler);
  {
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    StreamSoundObject stream(driver.handle(), &settings);
    constexpr int kFrames = kPacedStreamFrames;
    ASSERT_TRUE(driver.Load(PacedStreamMovie()));
    Movie* level = driver.player()->movies().level_zero();
    driver.Run(kFrames);
    EXPECT_LE(level->current_frame, 5);
    CallEI_ResetStreamSound(driver.handle());
    CorePlayer::StreamState state;
    ASSERT_TRUE(driver.player()->GetStreamState(level, &state));
    EXPECT_FALSE(state.playing);
    driver.Run(2 * kFrames);
    EXPECT_EQ(kFrames - 1, level->current_frame);
    driver.player()->StopAllSounds();
  }
  close(filler);
  close(reader);
}

// 5512 Hz is 5.5 samples a millisecond: on an output of the 8 kHz family
// its sound keeps its pitch (read as 5 kHz it played about 9% low).
TEST_F(SoundEndToEnd, A5512HzToneKeepsItsPitchOnAnEightKilohertzFamilyOutput) {
  swftest::Tone tone_args;
  tone_args.rate = 5512;
  tone_args.frequency = 500;
  tone_args.seconds = 1.0;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_NEAR(5512.0, static_cast<double>(tone.size()), 2.0);
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    settings.sound_sample_rate = rate;
    StreamSoundObject stream(driver.handle(), &settings);
    ASSERT_TRUE(MixerOf(driver)->stream_format_known());
    swftest::Movie movie(6);
    movie.DefineSound(1, 3, 0, true, false, static_cast<uint32_t>(tone.size()),
                      swftest::PcmBytes(tone));
    movie.StartSound(1);
    for (int i = 0; i < 30; ++i) movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(24);
    EXPECT_EQ(rate, MixerOf(driver)->output_rate);
    const std::vector<int16_t> dsp = Dsp();
    size_t first = 0, last = 0;
    ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 3000, &first, &last));
    // A second of sound, and its crossings at 500 a second.
    EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(last - first), rate / 100.0);
    const double heard = swftest::ChannelFrequency(dsp, 2, 0, first, last, rate);
    EXPECT_NEAR(500.0, heard, 3.0);
    RecordProperty("hz_at_" + std::to_string(rate), std::to_string(heard));
    driver.player()->StopAllSounds();
  }
}

// Once the last channel has ended the device closes, and a sound started
// later opens it again in the format the host announced once.
TEST_F(SoundEndToEnd, ASoundStartedAfterTheLastOneEndedPlays) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.frequency = 1000;
  tone_args.seconds = 0.1;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_FALSE(tone.empty());
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  swftest::Movie movie(6);
  movie.DefineSound(1, 3, 2, true, false, static_cast<uint32_t>(tone.size()),
                    swftest::PcmBytes(tone));
  movie.StartSound(1);
  for (int i = 0; i < 20; ++i) movie.ShowFrame();
  movie.StartSound(1);
  for (int i = 0; i < 20; ++i) movie.ShowFrame();
  movie.DoAction().Stop();
  movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  // The first sound ends.
  driver.Run(15);
  EXPECT_TRUE(MixerOf(driver)->stream_format_known());
  const auto loud = [this]() {
    const std::vector<int16_t> dsp = Dsp();
    size_t n = 0;
    for (size_t i = 0; i + 1 < dsp.size(); i += 2) n += std::abs(dsp[i]) > 3000 ? 1 : 0;
    return n;
  };
  const size_t once = loud();
  EXPECT_GT(once, 0u);
  driver.Run(20);
  EXPECT_NEAR(2.0 * static_cast<double>(once), static_cast<double>(loud()), 50.0);
  driver.player()->StopAllSounds();
}

// The volume and pan of every clip above the one whose Sound plays reach
// its sound, as do the player's own.
TEST_F(SoundEndToEnd, AClipsSoundTakesTheVolumeAndPanOfItsParents) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.frequency = 1000;
  tone_args.seconds = 0.5;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_FALSE(tone.empty());
  const double full = swftest::ChannelRms(tone, 1, 0, 0, tone.size());
  struct Case {
    const char* name;
    const char* settings;  // run before the sound starts
    double left, right;    // of the tone's level
  } cases[] = {
      {"none", "", 1.0, 1.0},
      {"own", "new Sound(mc.inner).setVolume(50);", 0.5, 0.5},
      {"parent", "new Sound(mc).setVolume(50);", 0.5, 0.5},
      {"parent and root", "new Sound(mc).setVolume(50); new Sound(_root).setVolume(50);", 0.25, 0.25},
      {"parent's pan", "new Sound(mc).setPan(-100);", 1.0, 0.0},
      {"parent's pan and player", "new Sound(mc).setPan(100); new Sound().setVolume(50);", 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;  // 44100 Hz, 16-bit stereo
    StreamSoundObject stream(driver.handle(), &settings);
    swftest::Movie movie(6);
    movie.DefineSound(1, 3, 2, true, false, static_cast<uint32_t>(tone.size()),
                      swftest::PcmBytes(tone));
    movie.ExportAssets({{1, "tone"}});
    movie.DefineSprite(2).ShowFrame();
    swftest::Sprite& outer = movie.DefineSprite(3);
    outer.PlaceObject2(2, 1).SetName("inner");
    outer.ShowFrame();
    movie.PlaceObject2(3, 1).SetName("mc");
    std::string error;
    const std::string script = std::string(c.settings) +
                               " s = new Sound(mc.inner); s.attachSound(\"tone\"); s.start();";
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    for (int i = 0; i < 10; ++i) movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Run(8);
    const std::vector<int16_t> dsp = Dsp();
    size_t first = 0, last = 0;
    ASSERT_TRUE(swftest::HeardSpan(dsp, 2, c.left > 0 ? 0 : 1, 1000, &first, &last));
    EXPECT_NEAR(22050.0, static_cast<double>(last - first), 120.0);
    EXPECT_NEAR(c.left * full, swftest::ChannelRms(dsp, 2, 0, first, last), full * 0.03);
    EXPECT_NEAR(c.right * full, swftest::ChannelRms(dsp, 2, 1, first, last), full * 0.03);
    driver.player()->StopAllSounds();
  }
}

TEST_F(SoundEndToEnd, StreamBlocksPlayTheirToneAndTheMovieKeepsTheSoundsPace) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.frequency = 1000;
  tone_args.seconds = 1.0;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_EQ(22050u, tone.size());
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  // Ten frames a second, a tenth of the tone in each frame's block
  // (little-endian PCM, 22 kHz, 16-bit, mono).
  constexpr uint16_t kPerBlock = 2205;
  swftest::Movie movie(6);
  movie.SetFrameRate(10);
  movie.SoundStreamHead(0x3A, 0x3A, kPerBlock);
  for (int i = 0; i < 10; ++i) {
    const std::vector<int16_t> part(tone.begin() + i * kPerBlock, tone.begin() + (i + 1) * kPerBlock);
    movie.SoundStreamBlock(swftest::PcmBytes(part));
    movie.ShowFrame();
  }
  for (int i = 0; i < 9; ++i) movie.ShowFrame();
  movie.DoAction().Stop();
  movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  Movie* level = driver.player()->movies().level_zero();
  int32_t most_ahead = 0;
  int streamed_steps = 0;
  for (int i = 0; i < 24; ++i) {
    driver.Step();
    if (SoundChannel* c = level->stream_channel) {
      ++streamed_steps;
      const int32_t ahead = level->current_frame - c->StreamBlockPosition();
      if (ahead > most_ahead) most_ahead = ahead;
    }
  }
  // The timeline never ran ahead of its sound by more than a frame.
  EXPECT_GE(streamed_steps, 10);
  EXPECT_LE(most_ahead, 1);
  const std::vector<int16_t> dsp = Dsp();
  size_t first = 0, last = 0;
  // A stream fades in over its first buffer: heard from its first sample.
  ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 20, &first, &last));
  EXPECT_NEAR(44100.0, static_cast<double>(last - first), 120.0);
  EXPECT_NEAR(1000.0, swftest::ChannelFrequency(dsp, 2, 0, first, last, 44100), 10.0);
  driver.player()->StopAllSounds();
}

// A stream whose head comes again: the stream of the first head ends there
// and the next starts with its first block. In each of these movies, played
// through the device, nothing is freed twice (the sanitizer build checks the
// pools), the stream is heard, and the movie plays on to its stop.
TEST_F(SoundEndToEnd, AStreamWhoseHeadComesAgainPlaysOn) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.frequency = 1000;
  tone_args.seconds = 1.0;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_EQ(22050u, tone.size());
  constexpr uint16_t kPerBlock = 2205;
  auto block = [&](int i) {
    const size_t at = static_cast<size_t>(i % 10) * kPerBlock;
    return swftest::PcmBytes(std::vector<int16_t>(tone.begin() + static_cast<long>(at),
                                                  tone.begin() + static_cast<long>(at + kPerBlock)));
  };
  // Heads and blocks into a timeline: 'h' a head, 'H' a head2, 'b' a block
  // and its frame, 'f' a frame alone.
  auto stream = [&](swftest::TagList* t, const std::string& plan) {
    int blocks = 0;
    for (char c : plan) {
      if (c == 'h' || c == 'H') t->SoundStreamHead(0x3A, 0x3A, kPerBlock, 0, c == 'H');
      if (c == 'b') t->SoundStreamBlock(block(blocks++));
      if (c == 'b' || c == 'f') t->ShowFrame();
    }
  };
  struct Case {
    const char* name;
    const char* plan;
    bool in_sprite;
  };
  const Case cases[] = {
      {"a second head in the middle", "hbbbbbHbbbbbfffff", false},
      {"two heads before the blocks", "hHbbbbbbbbfffff", false},
      {"a head in each frame", "hbHbhbHbhbHbfffff", false},
      {"a sprite's stream with a second head", "hbbbbHbbbbf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    StreamSoundObject sound(driver.handle(), &settings);
    swftest::Movie movie(6);
    movie.SetFrameRate(10);
    if (c.in_sprite) {
      swftest::Sprite& sprite = movie.DefineSprite(7);
      stream(&sprite, c.plan);
      movie.PlaceObject2(7, 1);
      for (int i = 0; i < 12; ++i) movie.ShowFrame();
      movie.RemoveObject(7, 1);
      movie.ShowFrame();
    } else {
      stream(&movie, c.plan);
    }
    movie.DoAction().Push("stopped").Trace().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    for (int i = 0; i < 26; ++i) driver.Step();
    EXPECT_EQ(driver.TakeTraces(), std::vector<std::string>{"stopped"});
    driver.player()->StopAllSounds();
    const std::vector<int16_t> dsp = Dsp();
    size_t first = 0, last = 0;
    EXPECT_TRUE(swftest::HeardSpan(dsp, 2, 0, 20, &first, &last));
  }
}

// An ID3v2.3 tag naming the song.
swftest::Bytes SongTag(const std::string& song) {
  swftest::Bytes body = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(song.size() + 1), 0, 0, 0};
  for (char ch : song) body.push_back(static_cast<uint8_t>(ch));
  swftest::Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<uint8_t>(body.size())};
  for (uint8_t b : body) tag.push_back(b);
  return tag;
}

// An MP3 file of a second of a 1000 Hz tone behind an ID3v2 tag.
swftest::Bytes TaggedToneFile() {
  swftest::Tone tone_args;
  tone_args.rate = 44100;
  tone_args.frequency = 1000;
  tone_args.seconds = 1.0;
  const swftest::Bytes mp3 =
      swftest::EncodeLameMp3(swftest::MakeSoxTone(tone_args), 44100, 1, 128);
  if (mp3.empty()) return mp3;
  swftest::Bytes file = SongTag("Tone song");
  file.insert(file.end(), mp3.begin(), mp3.end());
  return file;
}

// A SWF 7 movie whose first frame runs the script, then stops after a
// few.
swftest::Bytes ScriptMovie(const std::string& script) {
  return swftest::ScriptMovie::Frames({script, "", "", "", ""}, 7).Finish();
}

// The host answers the stream it opened (the first not answered yet) with
// the file, stepping the player after each delivery, and closes it.
void ServeStream(enginetest::EngineDriver& driver, size_t open, const swftest::Bytes& file) {
  RecordingHost& host = driver.system_host();
  ASSERT_GT(host.stream_opens.size(), open);
  const EI_URLStreamFunctions* streams = driver.entry_points()->url_stream;
  const uint16_t id = static_cast<uint16_t>(host.stream_opens[open].stream);
  const std::string length = std::to_string(file.size());
  const char* names[] = {"Content-Length"};
  const char* values[] = {length.c_str()};
  const EI_URLStreamHeaders headers = {1, names, values};
  int16_t ok = 0;
  EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver.handle(), id, &headers, &ok);
  ASSERT_NE(nullptr, room);
  StreamThread* thread = driver.player()->StreamThreads()->Find(static_cast<uint32_t>(id));
  LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
  ASSERT_NE(nullptr, request);
  EXPECT_EQ(1, request->NotifyFinalURL("http://a.example/t.mp3"));
  size_t sent = 0;
  while (room && sent < file.size()) {
    const size_t n = std::min<size_t>(room->capacity, file.size() - sent);
    ASSERT_GT(n, 0u);
    memcpy(room->buffer, file.data() + sent, n);
    room->length = static_cast<uint32_t>(n);
    sent += n;
    room = streams->WriteURLStreamData(driver.handle(), id, room);
    // The port closes with its last write, in the same step.
    if (sent < file.size()) driver.Step();
  }
  EXPECT_EQ(file.size(), sent);
  EXPECT_EQ(1, streams->CloseURLStream(driver.handle(), id, 1, 200));
}

TEST_F(SoundEndToEnd, AStreamingMp3LoadPlaysAndItsId3TagReachesTheScript) {
  const swftest::Bytes file = TaggedToneFile();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  ASSERT_TRUE(driver.Load(ScriptMovie(R"(
    s = new Sound();
    s.onID3 = function() { trace("id3 " + this.id3.songname); };
    s.onLoad = function(ok) { trace("loaded " + ok); };
    s.loadSound("http://a.example/t.mp3", true);
  )")));
  driver.Step();
  driver.Step();
  RecordingHost& host = driver.system_host();
  ASSERT_EQ(1u, host.stream_opens.size());
  EXPECT_EQ("http://a.example/t.mp3", host.stream_opens[0].protocol + host.stream_opens[0].host +
                                          host.stream_opens[0].location);
  ServeStream(driver, 0, file);
  for (int i = 0; i < 30; ++i) driver.Step();
  EXPECT_EQ((std::vector<std::string>{"id3 Tone song", "loaded true"}), driver.TakeTraces());
  // The sound's movie belongs to the security context of its URL.
  Movie* load = nullptr;
  for (Movie* m = driver.player()->movies().level_list().import_movies(); m; m = m->next_movie) {
    if (m->content_type == kContentMp3Stream) load = m;
  }
  ASSERT_NE(nullptr, load);
  SecurityContext* context = load->script_object.security_context();
  ASSERT_NE(nullptr, context);
  EXPECT_NE(context, driver.player()->movies().level_zero()->script_object.security_context());

  const std::vector<int16_t> dsp = Dsp();
  size_t first = 0, last = 0;
  ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 20, &first, &last));
  // The tone's second, give or take the decoder's frames at its ends.
  EXPECT_NEAR(44100.0, static_cast<double>(last - first), 2400.0);
  EXPECT_NEAR(1000.0, swftest::ChannelFrequency(dsp, 2, 0, first + 2205, last - 2205, 44100), 10.0);
  driver.player()->StopAllSounds();
}

// The port's device-sound status goes to the engine as from an instance
// (the driver's player has no ClientObject to vouch for it).
void StatusToEngine(ZQ_Object* player, uint32_t status) {
  CallEI_NotifyDeviceSoundStatus(player, static_cast<int32_t>(status));
}

// An MP3 file (with an ID3 tag in front, as most have) loaded as an event
// sound, not streamed, plays when its onLoad starts it: the port's MP3
// device sound gets the file, the tone reaches the device (opened mono, as
// the sound is), and onSoundComplete comes once, after onLoad.
TEST_F(SoundEndToEnd, AnMp3LoadedAsAnEventSoundPlaysFromItsOnLoad) {
  const swftest::Bytes file = TaggedToneFile();
  ASSERT_FALSE(file.empty());
  SoundObject::SetStatusHookForTest(&StatusToEngine);
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    StreamSoundObject stream(driver.handle(), &settings);
    swftest::Movie movie(version);
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
      s = new Sound();
      s.onSoundComplete = function() { trace("complete"); };
      s.onLoad = function(ok) { trace("loaded " + ok); s.start(); };
      s.loadSound("http://a.example/t.mp3", false);
    )", &error)) << error;
    movie.ShowFrame();
    for (int i = 0; i < 3; ++i) movie.ShowFrame();
    movie.DoAction().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    driver.Step();
    ASSERT_EQ(1u, driver.system_host().stream_opens.size());
    ServeStream(driver, 0, file);
    // The device sound is decoded as the pump takes it; the file is 1 s.
    for (int i = 0; i < 40; ++i) {
      driver.Step();
      SoundObject::Pump();
    }
    EXPECT_EQ((std::vector<std::string>{"loaded true", "complete"}), driver.TakeTraces());
    const std::vector<int16_t> dsp = Dsp();
    size_t first = 0, last = 0;
    ASSERT_TRUE(swftest::HeardSpan(dsp, 1, 0, 20, &first, &last));
    EXPECT_NEAR(44100.0, static_cast<double>(last - first), 2400.0);
    EXPECT_NEAR(1000.0, swftest::ChannelFrequency(dsp, 1, 0, first + 2205, last - 2205, 44100), 10.0);
    driver.player()->StopAllSounds();
    SoundObject::ResetForTest();
  }
}

// A streamed load whose data all came: the sound plays to its end and the
// Sound object hears onSoundComplete at its full length.
TEST_F(SoundEndToEnd, AStreamingMp3LoadCompletesAtItsEnd) {
  const swftest::Bytes file = TaggedToneFile();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  ASSERT_TRUE(driver.Load(ScriptMovie(R"(
    s = new Sound();
    s.onLoad = function(ok) { trace("loaded " + ok); };
    s.onSoundComplete = function() { trace("complete " + Math.round(s.position / 100)); };
    s.loadSound("http://a.example/t.mp3", true);
  )")));
  driver.Step();
  driver.Step();
  ServeStream(driver, 0, file);
  std::vector<std::string> traces;
  for (int i = 0; i < 200 && (traces.empty() || traces.back().rfind("complete", 0) != 0); ++i) {
    driver.Step();
    for (const std::string& t : driver.TakeTraces()) traces.push_back(t);
  }
  // A second, in tenths, give or take the decoder's frames at its ends.
  ASSERT_EQ(2u, traces.size()) << (traces.empty() ? "" : traces.back());
  EXPECT_EQ("loaded true", traces[0]);
  ASSERT_EQ(0u, traces[1].rfind("complete ", 0)) << traces[1];
  EXPECT_NEAR(10, std::atoi(traces[1].c_str() + 9), 1) << traces[1];
  driver.player()->StopAllSounds();
}

// A streaming load's onSoundComplete comes once its sound has been heard:
// while the device takes nothing the second of sound waits in the queue
// (it fits the engine's buffers, so its data has all been mixed) and the
// handler waits with it; it came as soon as the data had been read.
TEST_F(SoundEndToEnd, AStreamingMp3LoadCompletesOnceItsSoundHasBeenHeard) {
  const swftest::Bytes file = TaggedToneFile();
  ASSERT_FALSE(file.empty());
  int reader = -1, filler = -1;
  ASSERT_TRUE(OpenDspFifo(&reader, &filler));
  FillFifo(filler);
  {
    enginetest::EngineDriver driver(Options());
    ASSERT_TRUE(driver.ok());
    ClientSettings settings;
    StreamSoundObject stream(driver.handle(), &settings);
    ASSERT_TRUE(driver.Load(ScriptMovie(R"(
      s = new Sound();
      s.onSoundComplete = function() { trace("complete"); };
      s.loadSound("http://a.example/t.mp3", true);
    )")));
    driver.Step();
    driver.Step();
    ServeStream(driver, 0, file);
    std::vector<std::string> traces;
    for (int i = 0; i < 100; ++i) {
      driver.Step();
      for (const std::string& t : driver.TakeTraces()) traces.push_back(t);
    }
    EXPECT_TRUE(traces.empty()) << traces.front();
    EXPECT_GT(stream.played_count(), 0);
    EXPECT_EQ(0, stream.completed_count());
    for (int i = 0; i < 200 && traces.empty(); ++i) {
      uint8_t buffer[4096];
      while (read(reader, buffer, sizeof buffer) > 0) {
      }
      SoundObject::Pump();
      driver.Step();
      for (const std::string& t : driver.TakeTraces()) traces.push_back(t);
    }
    ASSERT_EQ(1u, traces.size());
    EXPECT_EQ("complete", traces[0]);
    EXPECT_EQ(stream.played_count(), stream.completed_count());
    driver.player()->StopAllSounds();
  }
  close(filler);
  close(reader);
}

TEST_F(SoundEndToEnd, AStreamingLoadStartedAgainAtAnOffsetPlaysItsRest) {
  const swftest::Bytes file = TaggedToneFile();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  // Frame 1 loads; frame 40, after the sound ended, starts it again at
  // half a second.
  swftest::Movie movie(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    s = new Sound();
    s.loadSound("http://a.example/t.mp3", true);
  )",
                                   &error))
      << error;
  for (int i = 0; i < 39; ++i) movie.ShowFrame();
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    trace("again");
    s.stop();
    s.start(0.5);
  )",
                                   &error))
      << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  driver.Step();
  ServeStream(driver, 0, file);
  // The loud frames of the left channel heard so far.
  auto loud = [this]() {
    const std::vector<int16_t> dsp = Dsp();
    size_t n = 0;
    for (size_t i = 0; i + 1 < dsp.size(); i += 2) n += std::abs(dsp[i]) > 20 ? 1 : 0;
    return static_cast<double>(n);
  };
  for (int i = 0; i < 20; ++i) driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty());
  const double first = loud();
  EXPECT_NEAR(44100.0, first, 3000.0);
  for (int i = 0; i < 54; ++i) driver.Step();
  EXPECT_EQ((std::vector<std::string>{"again"}), driver.TakeTraces());
  // The whole file arrived: the start seeks in what the movie holds, and
  // the second half of the tone follows, give or take the frames the
  // decoder needs to start in the middle of a stream.
  EXPECT_EQ(1u, driver.system_host().stream_opens.size());
  EXPECT_NEAR(22050.0, loud() - first, 2400.0);
  driver.player()->StopAllSounds();
}

TEST_F(SoundEndToEnd, AnIllegalDeviceRateIsAnnouncedAsNoneAndRefused) {
  enginetest::DriverOptions options = Options();
  options.log_mask = kDebugInfo;  // the driver keeps the port's log
  enginetest::EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  settings.sound_sample_rate = 12345;
  StreamSoundObject stream(driver.handle(), &settings);
  EXPECT_NE(std::string::npos, driver.TakeLog().find("Illegal audio sample rate"));
  EXPECT_FALSE(MixerOf(driver)->stream_format_known());
  EXPECT_EQ(kNoStreamSoundFormat, EI_SetStreamSoundFormat(driver.handle(), nullptr, nullptr));
  // The audio/mp3 device sounds are announced all the same.
  EXPECT_TRUE(MixerOf(driver)->device_sounds_enabled());
}

// The instance's stream object announces MP3 as a device sound type in the
// host's text encoding, so MP3 data is played as a device sound of its type.
TEST_F(SoundEndToEnd, AnMp3DeviceSoundGetsItsType) {
  swftest::Tone tone;
  tone.rate = 44100;
  tone.channels = 1;
  const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
  ASSERT_FALSE(pcm.empty());
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, 44100, 1, 128);
  ASSERT_FALSE(mp3.empty());
  enginetest::EngineDriver driver(Options());
  ASSERT_TRUE(driver.ok());
  ClientSettings settings;
  StreamSoundObject stream(driver.handle(), &settings);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // lame's output starts with a frame (no ID3 tag).
  const int32_t code = MixerOf(driver)->FindDeviceSoundType(
      driver.player(), mp3.data(), static_cast<int32_t>(mp3.size()), &data, &length);
  EXPECT_EQ(kDeviceSoundMP3Kind, code) << std::hex << code;
  EXPECT_EQ(mp3.data(), data);
  EXPECT_EQ(static_cast<int32_t>(mp3.size()), length);
}

}  // namespace
