// MP3 device sounds through SoundObject::PlaySound, with lame files of sox
// tones and /dev/dsp as a regular file: tags and stray bytes, refused
// rates and layers, sound resources, loops, stopping and a broken guard.
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/mp3_sound_object.h"
#include "dorvik/device/sound_object.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/media/mp3_test_support.h"
#include "tests/support/sound_fixtures.h"

namespace {

// The status hook is set as a plain function, which cannot reach the fixture's members, so the
// statuses gather in a global. SetUp clears it, or one test's statuses would count in the next.
std::vector<uint32_t> g_statuses;
void RecordStatus(ZQ_Object*, uint32_t status) { g_statuses.push_back(status); }
// Flipping one bit makes the word differ from whatever it held, so the test need not know the
// guard's value. A null guard is left alone.
void CorruptGuard(MP3SoundObject* sound) {
  if (uint32_t* guard = sound->guard_for_test()) *guard ^= 1;
}

// An ID3v2 tag of `body` bytes.
swftest::Bytes Id3v2(uint32_t body) {
  swftest::Bytes b = {'I', 'D', '3', 3, 0, 0};
  // The length goes in seven bits a byte, highest first, and leaves out the ten bytes of header. A
  // body of 0x100 gives 0, 0, 2, 0, since 256 >> 7 is 2 and the low seven bits are zero.
  b.push_back(static_cast<uint8_t>((body >> 21) & 0x7f));
  b.push_back(static_cast<uint8_t>((body >> 14) & 0x7f));
  b.push_back(static_cast<uint8_t>((body >> 7) & 0x7f));
  b.push_back(static_cast<uint8_t>(body & 0x7f));
  b.resize(10 + body, 0);
  return b;
}

class Mp3SoundTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SoundObject::ResetForTest();
    g_statuses.clear();
    SoundObject::SetStatusHookForTest(&RecordStatus);
    ASSERT_TRUE(root_.MakeDir("/dev"));
    // A regular file keeps all that is written to it, so the tests can read back the samples
    // played.
    ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
    settings_.sound_samples_per_buffer = 1152;
    stream_ = new StreamSoundObject(nullptr, &settings_);
  }
  void TearDown() override {
    // Ends what a test left playing while the stream object still exists. A test may have put
    // another object in stream_, and the one there now is deleted.
    SoundObject::StopSound(nullptr);
    delete stream_;
    SoundObject::SetStatusHookForTest(nullptr);
    MP3SoundObject::SetDecodeHookForTest(nullptr);
    SoundObject::ResetForTest();
    DeviceTest::TearDown();
  }

  // The sound reads from the caller's bytes (the first test finds input() inside them), so data
  // has to outlive the playing.
  int Play(const swftest::Bytes& data, uint32_t count = 1) {
    return SoundObject::PlaySound(nullptr, data.data(), static_cast<uint32_t>(data.size()), count);
  }
  MP3SoundObject* Playing() {
    return static_cast<MP3SoundObject*>(SoundObject::ForPlayerMP3(nullptr));
  }
  // Pumps until the sound has gone (or a bound is reached).
  void PlayOut() {
    // The bound turns a sound that never ends into a failed expectation instead of a hung test.
    for (int i = 0; i < 10000 && Playing(); ++i) SoundObject::Pump();
  }
  // A frame is one 16-bit sample for each channel: 4 bytes in stereo, 2 in mono.
  size_t DspFrames(int channels) const { return root_.ReadFile("/dev/dsp").size() / 2 / channels; }

  ClientSettings settings_;
  StreamSoundObject* stream_ = nullptr;
};

TEST_F(Mp3SoundTest, DecodingStartsAfterTheTagAndTheStrayBytesWhichAreLogged) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2, 0.3);
  ASSERT_FALSE(f.mp3.empty());
  // The tag takes 10 + 256 bytes and three stray ones follow, so the first MP3 frame lies at
  // offset 269.
  swftest::Bytes data = Id3v2(0x100);
  data.insert(data.end(), {0x11, 0x22, 0x33});
  data.insert(data.end(), f.mp3.begin(), f.mp3.end());
  // A 128-byte tag closes the file. The frame_length expected below is the MP3 data alone, without
  // this tail.
  swftest::Bytes v1 = {'T', 'A', 'G'};
  v1.resize(128, ' ');
  data.insert(data.end(), v1.begin(), v1.end());
  // Reading the log also empties it, so the search below sees only what this Play wrote.
  Log();
  ASSERT_EQ(1, Play(data));
  MP3SoundObject* sound = Playing();
  ASSERT_NE(nullptr, sound);
  EXPECT_EQ(data.data() + 10 + 256 + 3, sound->input());
  EXPECT_EQ(3, sound->info().tags);
  EXPECT_EQ(static_cast<int32_t>(f.mp3.size()), sound->info().frame_length);
  EXPECT_NE(std::string::npos, Log().find("got ID3v3 tag with 3 additional bytes of illegal data"));
  EXPECT_EQ(std::vector<uint32_t>{0}, g_statuses);
  PlayOut();
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_statuses);
  // The whole tone reached the device at the file's own rate and channels.
  EXPECT_GE(DspFrames(2), static_cast<size_t>(0.3 * 44100));
  std::vector<int16_t> dsp(root_.ReadFile("/dev/dsp").size() / 2);
  if (!dsp.empty()) memcpy(dsp.data(), root_.ReadFile("/dev/dsp").data(), dsp.size() * 2);
  size_t first = 0, last = 0;
  // The threshold of 3000 leaves out the near silence around the tone, so the frequency is
  // measured over the tone alone.
  ASSERT_TRUE(swftest::HeardSpan(dsp, 2, 0, 3000, &first, &last));
  EXPECT_NEAR(440.0, swftest::ChannelFrequency(dsp, 2, 0, first, last, 44100), 8.0);
}

TEST_F(Mp3SoundTest, Mp3At48kHzAndLayerTwoAreRefusedWithStatusTwo) {
  const mp3test::Mp3Fixture& high = mp3test::LameTone(48000, 1, 0.2);
  ASSERT_FALSE(high.mp3.empty());
  EXPECT_EQ(-1, Play(high.mp3));
  swftest::Bytes layer2 = mp3test::LameTone(22050, 1, 0.2).mp3;
  ASSERT_FALSE(layer2.empty());
  // Bits 1 and 2 of the second header byte name the layer: 01 is layer III, 10 is layer II. A byte
  // of 0xF3 becomes 0xF5, with the sync bits and version untouched.
  layer2[1] = static_cast<uint8_t>((layer2[1] & ~0x06) | 0x04);
  Log();
  EXPECT_EQ(-1, Play(layer2));
  EXPECT_NE(std::string::npos, Log().find("unrecognized header sync word"));
  EXPECT_EQ((std::vector<uint32_t>{2, 2}), g_statuses);
  EXPECT_EQ(nullptr, Playing());
  // Nothing to play, or nothing worth a loop.
  EXPECT_EQ(-1, Play(layer2, 0));
  // A four-byte frame header and one byte more, far short of a whole frame.
  EXPECT_EQ(-1, Play(swftest::Bytes{0xFF, 0xFB, 0x90, 0x64, 0}));
}

TEST_F(Mp3SoundTest, AResourceReferenceLoadsItsFileFromSoundsAndNoOther) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(22050, 1, 0.2);
  ASSERT_FALSE(f.mp3.empty());
  char here[4096];
  // The working directory belongs to the whole process. Between the two chdir calls results are
  // only stored, and they are checked after the return, because a failed ASSERT would leave the
  // later tests in /work.
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_TRUE(root_.MakeDir("/work/sounds"));
  ASSERT_TRUE(root_.WriteFile("/work/sounds/beep", f.mp3.data(), f.mp3.size()));
  // The same good MP3 data as beep, so a refusal can only come from the name and not from the
  // content.
  ASSERT_TRUE(root_.WriteFile("/work/secret", f.mp3.data(), f.mp3.size()));
  ASSERT_TRUE(root_.MakeFifo("/work/sounds/pipe"));
  ASSERT_EQ(0, chdir(root_.Path("/work").c_str()));
  const std::string beep = "KXSR<beep>";
  const int played = Play(swftest::Bytes(beep.begin(), beep.end()));
  MP3SoundObject* sound = Playing();
  // Read before StopSound, after which the pointer may no longer be used. The rate and channel are
  // those of beep, so its file was really opened.
  const bool started_at_22k = sound && sound->settings().sample_rate == 22050 &&
                              sound->settings().channels == 1;
  SoundObject::StopSound(nullptr);
  std::vector<int> refused;
  for (const std::string name : {"KXSR<../secret>", "KXSR<..>", "KXSR<.>", "KXSR<>",
                                 "KXSR<sounds/beep>", "KXSR<pipe>", "KXSR<missing>"}) {
    refused.push_back(Play(swftest::Bytes(name.begin(), name.end())));
  }
  ASSERT_EQ(0, chdir(here));
  EXPECT_EQ(1, played);
  EXPECT_TRUE(started_at_22k);
  EXPECT_EQ(std::vector<int>(7, -1), refused);
}

TEST_F(Mp3SoundTest, ALoopCountPlaysTheFileThatManyTimes) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(22050, 1, 0.25);
  ASSERT_FALSE(f.mp3.empty());
  ASSERT_EQ(1, Play(f.mp3, 1));
  MP3SoundObject* once = Playing();
  ASSERT_NE(nullptr, once);
  PlayOut();
  const size_t single = DspFrames(1);
  // A quarter of a second at 22050 Hz is about 5512 frames. The floor keeps the comparison below
  // from passing on silence, as 3 * 0 == 0.
  ASSERT_GT(single, 5000u);
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  SoundObject::ResetForTest();
  g_statuses.clear();
  ASSERT_EQ(1, Play(f.mp3, 3));
  MP3SoundObject* thrice = Playing();
  ASSERT_NE(nullptr, thrice);
  PlayOut();
  // Exactly three times: no loop loses or adds a frame, and the statuses below show one start and
  // one completion for all three.
  EXPECT_EQ(3 * single, DspFrames(1));
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_statuses);
}

TEST_F(Mp3SoundTest, StoppingReportsCompletionBeforeTheSoundGoes) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2, 0.5);
  ASSERT_FALSE(f.mp3.empty());
  // With this count the sound cannot end by itself here, so the status 1 below comes from
  // StopSound.
  ASSERT_EQ(1, Play(f.mp3, 0x7fffffff));
  ASSERT_NE(nullptr, Playing());
  EXPECT_TRUE(Playing()->HasAudioPending());
  SoundObject::StopSound(nullptr);
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_statuses);
  EXPECT_EQ(nullptr, Playing());
  EXPECT_FALSE(SoundObject::DeviceOpen() && stream_->HasAudioPending());
}

TEST_F(Mp3SoundTest, PausedTheSoundStopsRefillingAndResumedGoesOn) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2, 0.5);
  ASSERT_FALSE(f.mp3.empty());
  settings_.sound_buffers = 4;
  // The old object goes first, so that two never stand for the same null player, and the new one
  // is built with the four buffers set above.
  delete stream_;
  stream_ = new StreamSoundObject(nullptr, &settings_);
  ASSERT_EQ(1, Play(f.mp3));
  SoundObject::PauseSound(nullptr);
  const long before = Playing()->total_frames();
  for (int i = 0; i < 20; ++i) SoundObject::Pump();
  ASSERT_NE(nullptr, Playing());
  EXPECT_EQ(before, Playing()->total_frames());
  SoundObject::ResumeSound(nullptr);
  PlayOut();
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_statuses);
}

TEST_F(Mp3SoundTest, ABrokenGuardWordEndsDecodingWithStatusTwo) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2, 0.3);
  ASSERT_FALSE(f.mp3.empty());
  MP3SoundObject::SetDecodeHookForTest(&CorruptGuard);
  Log();
  EXPECT_EQ(1, Play(f.mp3));
  EXPECT_NE(std::string::npos, Log().find("sig corrupt"));
  ASSERT_GE(g_statuses.size(), 2u);
  // The guard's status is sought next to last because one more status follows it.
  EXPECT_EQ(2u, g_statuses[g_statuses.size() - 2]);
  MP3SoundObject* sound = Playing();
  // Decoding has ended, but the object may stay until the next Pump, which must remove it.
  EXPECT_TRUE(sound == nullptr || !sound->decoding());
  SoundObject::Pump();
  EXPECT_EQ(nullptr, Playing());
}

}  // namespace
