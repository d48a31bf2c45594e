// The sound mixer of a real player (made by EI_CreatePlayer) over the
// host's sound table: starting and refusing channels, the output device and
// its buffers, mixing with saturation, loops and stream blocks, the choice
// of output format, pause and resume, and completed buffers.
#include <gtest/gtest.h>

#include <vector>

#include "tests/media/sound_mixer_fixture.h"

namespace {

// ---- Channels ----

TEST_F(SoundMixerTest, ANinthEventSoundIsRefusedAndWithTheStopFlagStopsThePlayingCopies) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  SoundRecord* tone = Sound16(100, 20000);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(1, Start(Channel(tone))) << i;
  EXPECT_EQ(0, Start(Channel(tone)));
  int playing = 0;
  for (SoundChannel* c = mixer()->channels(); c; c = c->next) ++playing;
  EXPECT_EQ(8, playing);
  EXPECT_TRUE(mixer()->IsSoundPlaying(tone));

  SoundChannel* stopper = Channel(tone);
  stopper->sync_flags = SoundInfo::kSyncStop;
  EXPECT_EQ(0, Start(stopper));
  EXPECT_EQ(nullptr, mixer()->channels());
  EXPECT_FALSE(mixer()->IsSoundPlaying(tone));
  EXPECT_EQ(1, sound.Count("CloseStreamSoundDevice"));
}

TEST_F(SoundMixerTest, AStartOutsideTheSoundOrWithAnEmptyRangeIsRefused) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  SoundRecord* tone = Sound16(100, 1000);
  struct Case {
    int32_t in, out;
    int32_t result;
  } cases[] = {{2000, 1000, 0}, {1000, 1000, 0}, {1000, 0x7fffffff, 0}, {999, 0x7fffffff, 1},
               {0, 500, 1}};
  for (const Case& k : cases) {
    SoundChannel* c = Channel(tone);
    c->in_point = k.in;
    c->out_point = k.out;
    EXPECT_EQ(k.result, Start(c)) << k.in << " " << k.out;
    mixer()->StopAllChannels();
  }
}

TEST_F(SoundMixerTest, TheNoMultipleFlagLeavesAPlayingSoundAlone) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  SoundRecord* tone = Sound16(100, 1000);
  ASSERT_EQ(1, Start(Channel(tone)));
  SoundChannel* again = Channel(tone);
  again->sync_flags = SoundInfo::kSyncNoMultiple;
  EXPECT_EQ(0, Start(again));
  EXPECT_EQ(nullptr, again->mixer);
}

TEST_F(SoundMixerTest, OnA32kHzOutputEnvelopePointsMoveIntoItsRateUnits) {
  ASSERT_EQ(1, Announce(7, 2, 1, 4096, 4));
  SoundChannel* c = Channel(Sound16(100, 50000));
  c->envelope_count = 2;
  c->envelope[0] = {0, 0, 0};
  c->envelope[1] = {44100, 32768, 32768};
  ASSERT_EQ(1, Start(c));
  EXPECT_EQ(32000, mixer()->output_rate);
  EXPECT_EQ(0, c->envelope[0].position);
  EXPECT_EQ(64144, c->envelope[1].position);
}

TEST_F(SoundMixerTest, OneFillOfFourBuffersFillsThreeAndANestedFillReturnsAtOnce) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  size_t nested_added = 99;
  sound.on_buffer = [&](ZQ_Object*, const void*) {
    const size_t before = sound.handed.size();
    mixer()->FillBuffers();
    nested_added = sound.handed.size() - before;
  };
  mixer()->FillBuffers();
  EXPECT_EQ(3u, sound.handed.size());
  EXPECT_EQ(0u, nested_added);
  // The next fill takes the fourth; then nothing is free until the host
  // completes one.
  sound.on_buffer = nullptr;
  mixer()->FillBuffers();
  EXPECT_EQ(4u, sound.handed.size());
  mixer()->FillBuffers();
  EXPECT_EQ(4u, sound.handed.size());
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  mixer()->FillBuffers();
  EXPECT_EQ(5u, sound.handed.size());
  EXPECT_EQ(sound.handed[0], sound.handed[4]);
}

TEST_F(SoundMixerTest, RemovingTheLastChannelClosesTheDeviceAndTheNextSoundChoosesAgain) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  ASSERT_EQ(1, Announce(3, 2, 1, 4096, 4));
  SoundChannel* low = Channel(Sound(0x0A, Constant16(5, 1000), 1000));  // 22050 Hz
  ASSERT_EQ(1, Start(low));
  EXPECT_EQ(22050, mixer()->output_rate);
  EXPECT_EQ(3, mixer()->CurrentRateCode());
  mixer()->RemoveChannel(low);
  EXPECT_EQ(1, sound.Count("CloseStreamSoundDevice"));
  EXPECT_EQ(kNoStreamSoundFormat, mixer()->CurrentRateCode());
  ASSERT_EQ(1, Start(Channel(Sound16(5, 1000))));
  EXPECT_EQ(44100, mixer()->output_rate);
  EXPECT_EQ(2, sound.Count("OpenStreamSoundDevice"));
}

// The host announces its format once: a sound that ends, however its
// channel goes, leaves the format known, and the next sound plays.
TEST_F(SoundMixerTest, TheHostsFormatOutlivesTheLastChannel) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    SoundChannel* c = Channel(Sound16(300, 1000));
    ASSERT_EQ(1, Start(c));
    mixer()->FillBuffers();
    if (how == 0) {
      // Heard to its end: every buffer comes back, the drained device
      // closes and the finished channel is let go.
      while (EI_SoundBufferCompleted(handle) == 1) {
      }
      mixer()->FillBuffers();
      mixer()->RemoveStoppedChannels();
    } else if (how == 1) {
      mixer()->RemoveChannel(c);
    } else {
      mixer()->StopAllSounds();
    }
    EXPECT_EQ(nullptr, mixer()->channels());
    EXPECT_FALSE(mixer()->IsDeviceOpen());
    EXPECT_TRUE(mixer()->stream_format_known());
    sound.data.clear();
    SoundChannel* next = Channel(Sound16(700, 1000));
    ASSERT_EQ(1, Start(next));
    EXPECT_TRUE(mixer()->IsDeviceOpen());
    mixer()->FillBuffers();
    ASSERT_FALSE(sound.data.empty());
    EXPECT_EQ(700, Samples16(0)[500]);
    mixer()->StopAllSounds();
  }
}

TEST_F(SoundMixerTest, WithoutAStreamFormatOrWithADeviceThatWillNotOpenNothingStarts) {
  SoundRecord* tone = Sound16(100, 1000);
  EXPECT_EQ(0, Start(Channel(tone)));
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  sound.open_result = 0;
  EXPECT_EQ(0, Start(Channel(tone)));
  EXPECT_EQ(nullptr, mixer()->channels());
  // Codec 5 (Nellymoser) is none the host decodes.
  EXPECT_EQ(0, Start(Channel(Sound(0x5E, Constant16(1, 10), 10))));
}

// ---- Mixing ----

TEST_F(SoundMixerTest, SixteenBitChannelsSumWithSaturation) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  struct Case {
    std::vector<int16_t> sources;
    int16_t expected;
  } cases[] = {{{30000, 30000}, 32767},
               {{-30000, -30000}, -32768},
               {{1000, -300, 20}, 720},
               {{1234}, 1234}};
  for (const Case& k : cases) {
    sound.data.clear();
    sound.handed.clear();
    for (int16_t v : k.sources) ASSERT_EQ(1, Start(Channel(Sound16(v, 5000))));
    mixer()->FillBuffers();
    ASSERT_FALSE(sound.data.empty());
    for (int16_t s : Samples16(0)) ASSERT_EQ(k.expected, s) << k.sources.size();
    mixer()->StopAllChannels();
  }
}

TEST_F(SoundMixerTest, EightBitChannelsSumAroundTheirMidpointWithClamping) {
  ASSERT_EQ(1, Announce(4, 1, 1, 2048, 4));
  struct Case {
    std::vector<uint8_t> sources;
    uint8_t expected;
  } cases[] = {{{200, 200, 128}, 255}, {{10, 10, 128}, 0}, {{150, 120, 128}, 142}, {{77}, 77}};
  for (const Case& k : cases) {
    sound.data.clear();
    for (uint8_t v : k.sources) ASSERT_EQ(1, Start(Channel(Sound8(v, 5000))));
    mixer()->FillBuffers();
    ASSERT_FALSE(sound.data.empty());
    for (uint8_t s : sound.data[0]) ASSERT_EQ(k.expected, s);
    mixer()->StopAllChannels();
  }
}

TEST_F(SoundMixerTest, ALoopCountPlaysTheSoundThatManyTimesFromItsInPoint) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 8));
  struct Case {
    int32_t loops;
    int expected;
  } cases[] = {{3, 3}, {1, 1}, {0, 1}};
  for (const Case& k : cases) {
    sound.data.clear();
    // 700 samples of which the first 100 lie before the in point.
    std::vector<uint8_t> bytes = Constant16(-7, 100);
    const std::vector<uint8_t> body = Constant16(1234, 600);
    bytes.insert(bytes.end(), body.begin(), body.end());
    SoundChannel* c = Channel(Sound(kPCM16Mono44, bytes, 700), k.loops);
    c->in_point = 100;  // 44.1 kHz samples
    ASSERT_EQ(1, Start(c));
    mixer()->FillBuffers();
    int heard = 0;
    int other = 0;
    for (size_t b = 0; b < sound.data.size(); ++b) {
      for (int16_t s : Samples16(b)) {
        heard += s == 1234;
        other += s != 1234 && s != 0;
      }
    }
    EXPECT_EQ(600 * k.expected, heard) << k.loops;
    EXPECT_EQ(0, other);
    EXPECT_TRUE(c->stop);
    mixer()->StopAllChannels();
  }
}

// A stream whose first block is not there yet, then one block of 1000
// frames of 555, then the end.
int32_t g_feeds = 0;
int32_t FeedLateBlock(SoundChannel* c) {
  ++g_feeds;
  if (g_feeds == 1) return 1;  // nothing ready
  if (g_feeds == 2) {
    c->frames_left = 1000;
    return 1;
  }
  return 0;
}

TEST_F(SoundMixerTest, AStreamWithNoBlockReadyPlaysOneBlockOfSilenceAndKeepsItsTiming) {
  ASSERT_EQ(1, Announce(4, 2, 1, 8192, 4));
  g_feeds = 0;
  SoundRecord* stream = Sound16(555, 1000);
  stream->sample_count = 735;  // frames per block (60 fps at 44.1 kHz)
  SoundChannel* c = Channel(stream);
  c->stream_feed = &FeedLateBlock;
  c->first_buffer = 0;  // no fade-in, to see the levels
  ASSERT_EQ(1, Start(c));
  mixer()->FillBuffers();
  ASSERT_FALSE(sound.data.empty());
  const std::vector<int16_t> s = Samples16(0);
  ASSERT_EQ(4096u, s.size());
  for (int i = 0; i < 735; ++i) ASSERT_EQ(0, s[i]) << i;
  for (int i = 735; i < 735 + 1000; ++i) ASSERT_EQ(555, s[i]) << i;
  for (size_t i = 735 + 1000; i < s.size(); ++i) ASSERT_EQ(0, s[i]) << i;
  // The silent block counts as played time; what follows the end does not.
  EXPECT_EQ(735 + 1000, c->buffer_samples[0]);
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(735 + 1000, c->played_samples);
}

// Unsigned 8-bit samples are silent at 128; a zero byte is the lowest
// level (-32768 once widened). An 8-bit stream is silent where it has no
// block, after its end, and where a block's data gives out early; the
// stream's level 152 widens to 6144.
int32_t g_block_frames = 0;
int32_t FeedOneLateBlock8(SoundChannel* c) {
  ++g_feeds;
  if (g_feeds == 1) return 1;  // nothing ready
  if (g_feeds == 2) {
    c->frames_left = g_block_frames;
    return 1;
  }
  return 0;
}

TEST_F(SoundMixerTest, AnEightBitStreamIsSilentWhereItHasNoSamples) {
  ASSERT_EQ(1, Announce(4, 2, 1, 8192, 4));
  struct Case {
    const char* name;
    int32_t block_frames;  // the block as the feed tells it
    int data_frames;       // what its data holds
  } cases[] = {{"a whole block", 1000, 1000}, {"a block whose data gives out", 1000, 600}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sound.data.clear();
    g_feeds = 0;
    g_block_frames = k.block_frames;
    SoundRecord* stream = Sound8(152, k.data_frames);
    stream->sample_count = 735;  // frames per block
    SoundChannel* c = Channel(stream);
    c->stream_feed = &FeedOneLateBlock8;
    c->first_buffer = 0;  // no fade-in, to see the levels
    ASSERT_EQ(1, Start(c));
    mixer()->FillBuffers();
    ASSERT_FALSE(sound.data.empty());
    const std::vector<int16_t> s = Samples16(0);
    ASSERT_EQ(4096u, s.size());
    const int heard_end = 735 + k.data_frames;
    for (int i = 0; i < 735; ++i) ASSERT_EQ(0, s[i]) << i << ": no block yet";
    for (int i = 735; i < heard_end; ++i) ASSERT_EQ(6144, s[i]) << i;
    for (size_t i = heard_end; i < s.size(); ++i) ASSERT_EQ(0, s[i]) << i << ": after the samples";
    mixer()->StopAllChannels();
  }
}

// An 8-bit event sound whose data holds fewer samples than its count says
// plays silence for the rest, as it does after its end.
TEST_F(SoundMixerTest, AnEightBitEventSoundShortOfDataIsSilentForTheRest) {
  ASSERT_EQ(1, Announce(4, 2, 1, 8192, 4));
  SoundRecord* short_sound = Sound(kPCM8Mono44, std::vector<uint8_t>(300, 152), 1000);
  ASSERT_EQ(1, Start(Channel(short_sound)));
  mixer()->FillBuffers();
  ASSERT_FALSE(sound.data.empty());
  const std::vector<int16_t> s = Samples16(0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(6144, s[i]) << i;
  for (size_t i = 300; i < s.size(); ++i) ASSERT_EQ(0, s[i]) << i;
}

TEST_F(SoundMixerTest, AStreamsFirstBufferFadesIn) {
  ASSERT_EQ(1, Announce(4, 2, 1, 8192, 4));
  g_feeds = 1;  // the block comes at once
  SoundRecord* stream = Sound16(20000, 1000);
  stream->sample_count = 1000;
  SoundChannel* c = Channel(stream);
  c->stream_feed = &FeedLateBlock;
  ASSERT_EQ(1, Start(c));
  mixer()->FillBuffers();
  const std::vector<int16_t> s = Samples16(0);
  EXPECT_EQ(0, s[0]);
  EXPECT_LT(s[100], s[900]);
  EXPECT_LT(s[900], 20000);
}

// ---- The platform sound ----

TEST_F(SoundMixerTest, OnlyTheRegisteredRateIsUsedWhateverTheSoundsRate) {
  ASSERT_EQ(1, Announce(4, 2, 2, 8192, 4));
  for (uint8_t format : {0x02, 0x06, 0x0A, 0x0E, 0xE2, 0x2E}) {
    SoundRecord* s = Sound(format, Constant16(0, 10), 10);
    ASSERT_TRUE(mixer()->SelectOutputFormat(s)) << int{format};
    EXPECT_EQ(44100, mixer()->output_rate) << int{format};
    mixer()->ForgetFormat();
  }
}

TEST_F(SoundMixerTest, TheOutputIsTheHighestRegisteredRateNotAboveTheFirstSounds) {
  ASSERT_EQ(1, Announce(3, 2, 1, 8192, 4));  // 22050
  ASSERT_EQ(1, Announce(2, 2, 1, 8192, 4));  // 11025
  struct Case {
    uint8_t format;
    int32_t rate;
  } cases[] = {{0x0E, 22050}, {0x0A, 22050}, {0x06, 11025}, {0x02, 11025}};
  for (const Case& k : cases) {
    ASSERT_TRUE(mixer()->SelectOutputFormat(Sound(k.format, Constant16(0, 4), 4)));
    EXPECT_EQ(k.rate, mixer()->output_rate) << int{k.format};
    mixer()->ForgetFormat();
  }
  // A second announcement while a format is in use is refused.
  ASSERT_TRUE(mixer()->SelectOutputFormat(Sound(0x0E, Constant16(0, 4), 4)));
  EXPECT_EQ(0, Announce(4, 2, 1, 8192, 4));
  EXPECT_EQ(3, EI_SetStreamSoundFormat(handle, nullptr, nullptr));
}

TEST_F(SoundMixerTest, SixteenBuffersOf32KBAt44kHzStereoTellALatencyOf1480Ms) {
  ASSERT_EQ(1, Announce(4, 2, 2, 32768, 16));
  ASSERT_TRUE(mixer()->SelectOutputFormat(Sound16(0, 4)));
  EXPECT_EQ(16, mixer()->output_buffer_count());
  EXPECT_EQ(8192, mixer()->samples_per_buffer_units());
  EXPECT_EQ(1480, mixer()->told_latency_ms());
  EXPECT_EQ(0x8000 | 16, player()->settings().device_sound_bits() & (0x8000 | 16));
}

TEST_F(SoundMixerTest, PauseThenResumeHandsTheSameBuffersOverAgainInOrder) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  mixer()->FillBuffers();
  ASSERT_EQ(3u, sound.handed.size());
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  const std::vector<const void*> held(sound.handed.begin() + 1, sound.handed.end());
  mixer()->Pause(player());
  EXPECT_EQ(PlatformSound::kDevicePaused, mixer()->device_state());
  EXPECT_EQ("CloseStreamSoundDevice", sound.calls.back());
  sound.handed.clear();
  mixer()->Resume(player());
  EXPECT_EQ("OpenStreamSoundDevice", sound.calls.back());
  ASSERT_GE(sound.handed.size(), held.size());
  EXPECT_EQ(held, std::vector<const void*>(sound.handed.begin(), sound.handed.begin() + 2));
}

TEST_F(SoundMixerTest, AFinishedChannelsSoundObjectIsQueuedWhenItsLastBufferCompletes) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 8));
  AsObject* object = AsObject::New(player(), false);
  ASSERT_NE(nullptr, object);
  object->AddRef();
  object->set_kind(AsObject::kKindSound);
  SoundChannel* short_one = Channel(Sound16(100, 3000));  // ends in the second buffer
  short_one->SetSoundObject(object);
  ASSERT_EQ(1, Start(short_one));
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  mixer()->FillBuffers();
  ASSERT_GE(sound.handed.size(), 3u);
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(0, player()->sound().complete_list().count());
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(1, player()->sound().complete_list().count());
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(1, player()->sound().complete_list().count());
  EXPECT_TRUE(short_one->stop);
  object->Release(player()->ScriptAllocator());
}

// A Sound object with the test's reference.
AsObject* OwedSoundObject(CorePlayer* player) {
  AsObject* object = AsObject::New(player, false);
  if (!object) return nullptr;
  object->AddRef();
  object->set_kind(AsObject::kKindSound);
  return object;
}

bool ChannelStillMixed(PlatformSound* mixer, const SoundChannel* channel) {
  for (const SoundChannel* c = mixer->channels(); c; c = c->next) {
    if (c == channel) return true;
  }
  return false;
}

// A sound mixed whole waits for the device to take its buffers: another
// sound that starts meanwhile removes its channel, yet its onSoundComplete
// comes, once, as its last buffer is taken; the device stays open for it.
TEST_F(SoundMixerTest, ASoundMixedWholeCompletesOnceThoughAnotherSoundStartsBeforeTheDeviceTookIt) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 8));
  AsObject* object = OwedSoundObject(player());
  ASSERT_NE(nullptr, object);
  SoundChannel* short_one = Channel(Sound16(100, 3000));  // ends in the second buffer
  short_one->SetSoundObject(object);
  ASSERT_EQ(1, Start(short_one));
  mixer()->FillBuffers();
  ASSERT_EQ(2u, sound.handed.size()) << "its two buffers, then nothing to mix";
  EXPECT_EQ(1, mixer()->owed_completions());
  ASSERT_EQ(1, Start(Channel(Sound16(200, 100000))));
  EXPECT_FALSE(ChannelStillMixed(mixer(), short_one)) << "the finished channel went with the start";
  EXPECT_TRUE(mixer()->IsDeviceOpen());
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(0, player()->sound().complete_list().count()) << "its last buffer is still held";
  EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(1, player()->sound().complete_list().count());
  EXPECT_EQ(object, player()->sound().complete_list().slot(0));
  EXPECT_EQ(0, mixer()->owed_completions());
  mixer()->FillBuffers();
  while (EI_SoundBufferCompleted(handle) == 1) {
  }
  EXPECT_EQ(1, player()->sound().complete_list().count()) << "once";
  object->Release(player()->ScriptAllocator());
}

// A script stop of a sound mixed whole but not yet heard cancels its
// onSoundComplete, as it does for a sound still playing: by its data (stop
// by name, its movie's sound data going), by its timeline, or all sounds.
TEST_F(SoundMixerTest, AScriptStopCancelsTheCompletionOfASoundMixedWholeButNotYetHeard) {
  enum Stop { kSoundData, kTimeline, kTimelineByName, kOtherTimeline, kAll };
  const struct {
    Stop stop;
    int completions;
  } cases[] = {{kSoundData, 0}, {kTimeline, 0}, {kTimelineByName, 0}, {kOtherTimeline, 1}, {kAll, 0}};
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 8));
  Timeline* level = player()->movies().level_zero();
  ASSERT_NE(nullptr, level);
  CharacterEntry entry{};
  char name[] = "tone";
  entry.export_name = name;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop));
    AsObject* object = OwedSoundObject(player());
    ASSERT_NE(nullptr, object);
    SoundRecord* record = Sound16(100, 3000);
    SoundChannel* short_one = Channel(record);
    short_one->SetSoundObject(object);
    short_one->starting_timeline = level;
    short_one->character = &entry;
    ASSERT_EQ(1, Start(short_one));
    mixer()->FillBuffers();
    ASSERT_EQ(1, mixer()->owed_completions());
    switch (c.stop) {
      case kSoundData: mixer()->StopSoundData(record); break;
      case kTimeline: mixer()->StopTargetSounds(level); break;
      case kTimelineByName: mixer()->StopTargetSounds(level, "TONE"); break;
      case kOtherTimeline: mixer()->StopTargetSounds(nullptr); break;
      case kAll: mixer()->StopAllChannels(); break;
    }
    while (EI_SoundBufferCompleted(handle) == 1) {
    }
    EXPECT_EQ(c.completions, player()->sound().complete_list().count());
    EXPECT_EQ(0, mixer()->owed_completions());
    player()->sound().complete_list().Clear(player()->ScriptAllocator());
    mixer()->StopAllSounds();
    sound.handed.clear();
    object->Release(player()->ScriptAllocator());
  }
}

TEST_F(SoundMixerTest, ACompletionWithNoBufferHeldChangesNothing) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  EXPECT_EQ(0, EI_SoundBufferCompleted(handle));
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  mixer()->FillBuffers();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, EI_SoundBufferCompleted(handle));
  EXPECT_EQ(0, EI_SoundBufferCompleted(handle));
  EXPECT_TRUE(mixer()->drained());
}

TEST_F(SoundMixerTest, ASeekDropsBuffersNotYetHandedToTheHost) {
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  uint8_t data[16] = {};
  OutputBuffer first{1, data, 16, 1};
  OutputBuffer second{1, data, 16, 2};
  mixer()->QueueBuffer(&first);
  mixer()->QueueBuffer(&second);
  EXPECT_EQ(2, mixer()->pending_count());
  mixer()->PrepareForSeek();
  EXPECT_EQ(0, mixer()->pending_count());
  mixer()->SendPending();
  EXPECT_TRUE(sound.handed.empty()) << "the dropped buffers never reach the host";
}

}  // namespace
