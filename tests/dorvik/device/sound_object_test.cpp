// The port's sound output against a private device root: /dev/dsp and
// /dev/mixer are regular files (the OSS ioctls fail there and are logged,
// and the PCM is appended), or a FIFO that the test fills or drains when a
// device must stop taking data.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/sound_object.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

std::vector<ZQ_Object*> g_completed;
void RecordCompletion(ZQ_Object* player) { g_completed.push_back(player); }

class SoundObjectTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SoundObject::ResetForTest();
    g_completed.clear();
    SoundObject::SetCompletionHookForTest(&RecordCompletion);
    ASSERT_TRUE(root_.MakeDir("/dev"));
  }
  void TearDown() override {
    SoundObject::ResetForTest();
    SoundObject::SetCompletionHookForTest(nullptr);
    if (fifo_read_ >= 0) close(fifo_read_);
    if (fifo_fill_ >= 0) close(fifo_fill_);
    DeviceTest::TearDown();
  }

  // Small buffers: 64 frames of 16-bit stereo (256 bytes).
  static SoundSettings Small(int buffers = 16) {
    SoundSettings s = SoundSettings::From(nullptr);
    s.buffers = buffers;
    s.samples_per_buffer = 64;
    return s;
  }
  static std::vector<uint8_t> Buffer16(const SoundSettings& s, int16_t value) {
    std::vector<uint8_t> b;
    for (int i = 0; i < s.samples_per_buffer * s.channels; ++i) {
      b.push_back(static_cast<uint8_t>(value & 0xff));
      b.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
    }
    return b;
  }
  std::vector<int16_t> DspSamples() const {
    const std::string bytes = root_.ReadFile("/dev/dsp");
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
  // /dev/dsp as a FIFO with its reading end open, and stuffed full from a
  // second writer so that it takes nothing more.
  void MakeFullFifo() {
    ASSERT_TRUE(root_.MakeFifo("/dev/dsp"));
    fifo_read_ = open(root_.Path("/dev/dsp").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo_read_, 0);
    fifo_fill_ = open(root_.Path("/dev/dsp").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo_fill_, 0);
    const std::vector<uint8_t> filler(4096, 0x5A);
    while (write(fifo_fill_, filler.data(), filler.size()) > 0) {
    }
  }
  // Empties the FIFO; the bytes read.
  std::vector<uint8_t> DrainFifo() {
    std::vector<uint8_t> all;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fifo_read_, buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + n);
    return all;
  }

  int fifo_read_ = -1;
  int fifo_fill_ = -1;
};

TEST_F(SoundObjectTest, TheDeviceIsConfiguredInOrderAndTheFailuresAreLogged) {
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  ASSERT_TRUE(root_.WriteFile("/dev/mixer", ""));
  SoundObject source(nullptr, Small());
  ASSERT_EQ(1, source.Start());
  EXPECT_TRUE(SoundObject::DeviceOpen());
  const std::string log = Log();
  const size_t setfmt = log.find("SNDCTL_DSP_SETFMT(16) failed, errno = 25");  // AFMT_S16_LE
  const size_t speed = log.find("SNDCTL_DSP_SPEED(44100) failed");
  const size_t stereo = log.find("SNDCTL_DSP_STEREO(1) failed");
  const size_t channels = log.find("SNDCTL_DSP_CHANNELS(2) failed");
  ASSERT_NE(std::string::npos, setfmt) << log;
  EXPECT_LT(setfmt, speed);
  EXPECT_LT(speed, stereo);
  EXPECT_LT(stereo, channels);
  EXPECT_NE(std::string::npos, channels);
  EXPECT_NE(std::string::npos, log.find("opened /dev/dsp, fd = "));
}

TEST_F(SoundObjectTest, OneSourceIsWrittenUnchangedAndItsBufferReportedUsedUp) {
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", ""));
  {
    const SoundSettings s = Small();
    SoundObject source(nullptr, s);
    ASSERT_EQ(1, source.Start());
    std::vector<uint8_t> b = Buffer16(s, 1234);
    b[0] = 7;  // the first sample's low byte
    ASSERT_EQ(1, source.Play(b.data()));
    const std::vector<int16_t> written = DspSamples();
    ASSERT_EQ(128u, written.size());
    EXPECT_EQ(0x0400 | 7, written[0]);
    for (size_t i = 1; i < written.size(); ++i) ASSERT_EQ(1234, written[i]) << i;
    EXPECT_FALSE(source.HasAudioPending());
  }
}

TEST_F(SoundObjectTest, TwoSourcesAreAveraged) {
  MakeFullFifo();
  const SoundSettings s = Small();
  SoundObject a(nullptr, s);
  SoundObject b(nullptr, s);
  ASSERT_EQ(1, a.Start());
  ASSERT_EQ(1, b.Start());
  ASSERT_EQ(1, a.Play(Buffer16(s, 30000).data()));
  ASSERT_EQ(1, b.Play(Buffer16(s, 20000).data()));
  EXPECT_TRUE(a.HasAudioPending());
  EXPECT_TRUE(b.HasAudioPending());
  DrainFifo();
  EXPECT_EQ(8, SoundObject::Pump());  // 64 frames in units of 8
  const std::vector<uint8_t> bytes = DrainFifo();
  ASSERT_EQ(256u, bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 2) {
    ASSERT_EQ(25000, static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8)) << i;
  }
}

// The stream object's queue holds every buffer of its settings (with 2 as
// with 16; 1 gets the two the engine needs), the count the engine is told.
TEST_F(SoundObjectTest, AFullQueueDrainsOnceThenDiscardsTheBufferAndReportsItDone) {
  for (const int asked : {16, 2, 1}) {
    SCOPED_TRACE(asked);
    const int buffers = asked < 2 ? 2 : asked;
    MakeFullFifo();
    ClientSettings settings;
    settings.sound_buffers = asked;
    settings.sound_samples_per_buffer = 64;
    StreamSoundObject source(nullptr, &settings);
    ASSERT_EQ(1, source.Start());
    const std::vector<uint8_t> b = Buffer16(source.settings(), 99);
    for (int i = 0; i < buffers; ++i) ASSERT_EQ(1, source.Play(b.data())) << i;
    EXPECT_EQ(0, source.FreeBufferCount());
    EXPECT_TRUE(g_completed.empty());
    Log();
    EXPECT_EQ(0, source.Play(b.data()));
    EXPECT_NE(std::string::npos,
              Log().find("buffer is still full after attempting drain, discarding buffer!"));
    EXPECT_EQ(buffers + 1, source.played_count());
    // The engine hears of the discarded buffer at once.
    EXPECT_EQ(1u, g_completed.size());
    // Once the device takes data again the queued buffers play and complete.
    DrainFifo();
    SoundObject::Pump();
    EXPECT_EQ(static_cast<size_t>(buffers) + 1, g_completed.size());
    EXPECT_FALSE(source.HasAudioPending());
    source.Stop(false);
    SoundObject::ResetForTest();
    g_completed.clear();
    close(fifo_read_);
    close(fifo_fill_);
    fifo_read_ = fifo_fill_ = -1;
    ASSERT_EQ(0, unlink(root_.Path("/dev/dsp").c_str()));
  }
}

// A stop that leaves buffers queued (the device took nothing meanwhile):
// they play on while the object is closed, and the next start drops them
// unreported, as the engine no longer counts them; the buffers of the new
// start then have the whole queue.
TEST_F(SoundObjectTest, AStartDropsWhatTheLastStopLeftQueued) {
  MakeFullFifo();
  ClientSettings settings;
  settings.sound_buffers = 16;
  settings.sound_samples_per_buffer = 64;
  StreamSoundObject source(nullptr, &settings);
  const std::vector<uint8_t> b = Buffer16(source.settings(), 99);
  ASSERT_EQ(1, source.Start());
  for (int i = 0; i < 15; ++i) ASSERT_EQ(1, source.Play(b.data())) << i;
  ASSERT_EQ(1, source.Stop(false));
  EXPECT_TRUE(source.HasAudioPending());
  ASSERT_EQ(1, source.Start());
  EXPECT_NE(std::string::npos, Log().find(std::string("SoundObject::Start[") + source.letter() +
                                          "]() dropping 15 buffers queued before the stop"));
  EXPECT_FALSE(source.HasAudioPending());
  EXPECT_TRUE(g_completed.empty());
  for (int i = 0; i < 15; ++i) ASSERT_EQ(1, source.Play(b.data())) << i;
  EXPECT_EQ(std::string::npos, Log().find("discarding buffer!"));
  // A stop whose buffers all played leaves nothing to drop.
  DrainFifo();
  SoundObject::Pump();
  EXPECT_EQ(15u, g_completed.size());
  ASSERT_EQ(1, source.Stop(false));
  ASSERT_EQ(1, source.Start());
  EXPECT_EQ(std::string::npos, Log().find("dropping"));
}

// What the device still plays of the buffers the engine heard are used up:
// what the FIFO holds, less what it took of the next buffer, which the
// engine still counts as unplayed. Once the device plays into that buffer
// the figure falls below 0 by as much; a buffer used up counts whole again.
// (When the part taken counted as unplayed, the engine's position stood
// still while a buffer played and then leapt by the whole buffer.)
TEST_F(SoundObjectTest, TheDelayLeavesOutWhatTheDeviceTookOfTheNextBuffer) {
  ASSERT_TRUE(root_.MakeFifo("/dev/dsp"));
  fifo_read_ = open(root_.Path("/dev/dsp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_read_, 0);
  const long pipe = fcntl(fifo_read_, F_GETPIPE_SZ);
  ASSERT_GT(pipe, 0);
  ClientSettings settings;
  settings.sound_buffers = 4;
  // A buffer twice the FIFO: the device takes half of it at once.
  settings.sound_samples_per_buffer = static_cast<int>(pipe / 2);
  StreamSoundObject source(nullptr, &settings);
  ASSERT_EQ(1, source.Start());
  const long per_second = 44100L * 4;
  auto ms = [&](long bytes) { return static_cast<int32_t>(bytes * 1000 / per_second); };
  ASSERT_EQ(1, source.Play(Buffer16(source.settings(), 99).data()));
  EXPECT_TRUE(g_completed.empty());
  // The FIFO holds the half the device took: nothing of a used-up buffer.
  EXPECT_EQ(0, SoundObject::UnplayedMs(nullptr));
  // Another player's buffers are not this one's.
  EXPECT_EQ(ms(pipe) + 1, SoundObject::UnplayedMs(reinterpret_cast<ZQ_Object*>(0x10)));
  // The device plays a quarter of the FIFO: that much of the buffer is
  // heard.
  std::vector<uint8_t> sink(static_cast<size_t>(pipe / 4));
  ASSERT_EQ(static_cast<ssize_t>(sink.size()), read(fifo_read_, sink.data(), sink.size()));
  EXPECT_EQ(-ms(pipe / 4), SoundObject::UnplayedMs(nullptr));
  // The rest of the buffer goes in; it is used up, and the FIFO holds its
  // unplayed part.
  std::vector<uint8_t> all(static_cast<size_t>(pipe));
  ASSERT_EQ(static_cast<ssize_t>(3 * pipe / 4), read(fifo_read_, all.data(), all.size()));
  SoundObject::Pump();
  ASSERT_EQ(1u, g_completed.size());
  EXPECT_FALSE(source.HasAudioPending());
  EXPECT_EQ(ms(pipe) + 1, SoundObject::UnplayedMs(nullptr));
  source.Stop(false);
}

TEST_F(SoundObjectTest, FreeBufferCountByReadAndWriteIndexes) {
  SoundObject source(nullptr, Small(16));
  struct Case {
    int read, write, free;
  } cases[] = {{3, 3, 15}, {3, 2, 0}, {0, 0, 15}, {0, 15, 0}, {5, 9, 11}, {9, 5, 3}};
  for (const Case& c : cases) {
    source.SetIndexesForTest(c.read, c.write);
    EXPECT_EQ(c.free, source.FreeBufferCount()) << c.read << " " << c.write;
  }
}

TEST_F(SoundObjectTest, WithAudioDisabledStartRefuses) {
  SoundSettings s = Small();
  s.audio_enabled = false;
  SoundObject source(nullptr, s);
  EXPECT_EQ(0, source.Start());
  EXPECT_FALSE(SoundObject::DeviceOpen());
}

TEST_F(SoundObjectTest, WithoutADeviceEveryBufferIsDoneAtOnce) {
  StreamSoundObject stream(nullptr, nullptr);
  ASSERT_EQ(1, stream.Start());
  EXPECT_FALSE(SoundObject::DeviceOpen());
  const std::vector<uint8_t> b(static_cast<size_t>(stream.bytes_per_buffer()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, stream.Play(b.data()));
  EXPECT_EQ(3u, g_completed.size());
  EXPECT_EQ(3, stream.completed_count());
  EXPECT_FALSE(stream.HasAudioPending());
  // Closed, it drops what comes.
  stream.Stop(true);
  EXPECT_EQ(1, stream.Play(b.data()));
  EXPECT_EQ(3, stream.played_count());
}

TEST_F(SoundObjectTest, AnIllegalRateIsLoggedAndAnnouncedAsNone) {
  EXPECT_EQ(0xffff, SampleRateCode(12345));
  EXPECT_NE(std::string::npos, Log().find("Illegal audio sample rate"));
  struct Case {
    int rate;
    uint16_t code;
  } cases[] = {{5000, 1}, {8000, 5}, {11025, 2}, {16000, 6}, {22050, 3}, {32000, 7}, {44100, 4}};
  for (const Case& c : cases) EXPECT_EQ(c.code, SampleRateCode(c.rate)) << c.rate;
}

TEST_F(SoundObjectTest, ForPlayerFindsTheStreamObjectAndListsTheCandidatesWhenNone) {
  ClientSettings settings;
  ZQ_Object* const handle = nullptr;
  StreamSoundObject stream(handle, &settings);
  EXPECT_EQ(&stream, SoundObject::ForPlayer(handle));
  Log();
  ZQ_Object* const other = reinterpret_cast<ZQ_Object*>(&settings);
  EXPECT_EQ(nullptr, SoundObject::ForPlayer(other));
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("can't find player"));
  EXPECT_NE(std::string::npos, log.find(">> Candidate list (1 total):"));
  EXPECT_NE(std::string::npos, log.find("stream=Y mp3=N"));
}

}  // namespace
