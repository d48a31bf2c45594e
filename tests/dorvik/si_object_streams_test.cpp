// The URL-stream, sound, image and socket tables of the system interface:
// their lookups by player handle, fixed answers and log lines, and the
// port objects they reach (the instance's image map and stream object, the
// socket list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/device/image_object.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/core/net/host_socket_list.h"
#include "player/media/sound_decompressor.h"
#include "tests/dorvik/client_fixture.h"

namespace {

// The socket list is shared by the whole process. It is emptied before each test so that ids start
// again at 1, and afterwards so that no socket outlives the instance that the base fixture takes
// down.
class SiStreams : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    SocketObject::ResetForTest();
  }
  void TearDown() override {
    // The sockets go before the base fixture's own teardown, the reverse of the order in SetUp.
    SocketObject::ResetForTest();
    ClientTest::TearDown();
  }
};

// The log line is written whether or not a decoder can be made, so even an unsupported codec and
// an unknown rate must be named in it.
TEST_F(SiStreams, SoundFormatsAreNamedInTheLog) {
  // The rate is a code and not a frequency: 4 stands for 44khz but 5 for 8khz, so a higher code
  // need not mean a higher rate. A code without a name, such as 9, is printed as a number.
  const struct {
    uint16_t rate;
    uint32_t codec;
    const char* line;
  } cases[] = {
      {1, 0x1030000, "sampleRate: 5khz, sampleSize: 16 bits, channels: 2, format: 1030000 (PCM)"},
      {4, 0x1010001, "sampleRate: 44khz, sampleSize: 16 bits, channels: 2, format: 1010001 (MP3)"},
      {7, 0x1020000, "sampleRate: 32khz, sampleSize: 16 bits, channels: 2, format: 1020000 (ADPCM)"},
      {9, 0x1030001,
       "sampleRate: (unknown value 9), sampleSize: 16 bits, channels: 2, format: 1030001 (PCMI)"},
      {5, 0, "sampleRate: 8khz, sampleSize: 16 bits, channels: 2, format: 0 (Unsupported)"},
      {6, 0x42, "sampleRate: 16khz, sampleSize: 16 bits, channels: 2, format: 42 (Unknown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The two fixed twos are what give 16 bits and 2 channels in each expected line; only the rate
    // and the codec vary.
    const SoundFormat format = {c.rate, 2, 2};
    Log();
    void* decoder = SI_Object::SI_CreateSoundDecompressor(Stranger(), &format, c.codec);
    EXPECT_EQ("SI_CreateSoundDecompressor: " + std::string(c.line) + "\n", Log());
    // Some codecs may yield no decoder, and the case is about the log alone, so one is given back
    // only if it came. The line this writes is dropped at the start of the next round.
    if (decoder) SI_Object::SI_DestroySoundDecompressor(Stranger(), decoder);
  }
  const SoundFormat pcm = {4, 2, 1};
  void* decoder = SI_Object::SI_CreateSoundDecompressor(Stranger(), &pcm, 0x1030000);
  ASSERT_NE(nullptr, decoder) << "the engine's own PCM decoder";
  Log();
  SI_Object::SI_DestroySoundDecompressor(Stranger(), decoder);
  EXPECT_EQ("SI_DestroySoundDecompressor\n", Log());
}

// The cached-sound calls log their name and give a fixed answer without looking the player up, so
// a stranger's handle gets no lookup error. The stream device calls do look it up.
TEST_F(SiStreams, SoundFixedAnswersAndMissingSoundObjects) {
  Log();
  EXPECT_EQ(-1, SI_Object::SI_CacheSound(Stranger(), "x", 1));
  EXPECT_EQ(0, SI_Object::SI_PlayCachedSound(Stranger(), 1, 1));
  SI_Object::SI_FreeCachedSound(Stranger(), 1);
  EXPECT_EQ(
      "SI_Object::SI_CacheSound\nSI_Object::SI_PlayCachedSound\nSI_Object::SI_FreeCachedSound\n",
      Log());
  // The stream device needs the player's sound object.
  EXPECT_EQ(65535, SI_Object::SI_OpenStreamSoundDevice(Stranger()));
  // Failure is 65535 here, sixteen set bits, and not the -1 of SI_CacheSound; a caller that
  // compares with -1 would miss it.
  EXPECT_EQ(65535, SI_Object::SI_CloseStreamSoundDevice(Stranger()));
  EXPECT_EQ(65535, SI_Object::SI_PlayStreamSoundBuffer(Stranger(), nullptr));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "SI_OpenStreamSoundDevice(mmobj=0x00007a10)\n")) << log;
  EXPECT_TRUE(Contains(log, "SI_CloseStreamSoundDevice(mmobj=0x00007a10)\n")) << log;
  EXPECT_TRUE(Contains(log, "ForPlayer(00007a10) failed at si_object_streams.cpp:")) << log;
}

TEST_F(SiStreams, StreamsNeedThePlayersStreamObject) {
  Log();
  SI_URLStreamOpen open = {};
  EXPECT_EQ(-1, SI_Object::SI_OpenURLStream(Stranger(), &open, 3));
  SI_Object::SI_LoadURLStreamBuffer(Stranger(), 3, 0);
  SI_Object::SI_CancelURLStream(Stranger(), 3);
  const std::string log = Log();
  size_t lines = 0;
  // Counts the matches. Moving one character past each match is what lets the search advance;
  // without that step it would find the same line forever.
  for (size_t at = 0; (at = log.find("failed at si_object_streams.cpp:", at)) != std::string::npos;
       ++at)
    ++lines;
  // One line for each of the three calls, so none of them gave up without reporting its failed
  // lookup.
  EXPECT_EQ(3u, lines) << log;
}

// Follows pictures through the map: refused data is not kept, a cancelled picture leaves at once,
// and an accepted one stays until the instance's steps have dealt with it.
TEST_F(SiStreams, PicturesWaitInTheImageMapUntilTheStep) {
  ClientObject* master = Make(true);
  Log();
  const uint8_t text[] = "plain text, no picture";
  const SI_ImageData unsupported = {text, sizeof text};
  EXPECT_EQ(0, SI_Object::SI_GetImageInfo(master->handle(), 5, &unsupported));
  EXPECT_TRUE(Contains(Log(), "not supported"));
  EXPECT_EQ(0, master->images()->Count()) << "nothing kept";

  // A whole picture of one pixel.
  std::vector<uint8_t> gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // The record only points at the vector's bytes. The map must therefore hold a copy, as the
  // pointer check below demands, since the caller's bytes need not last until the step.
  const SI_ImageData picture = {gif.data(), static_cast<uint32_t>(gif.size())};
  EXPECT_EQ(1, SI_Object::SI_GetImageInfo(master->handle(), 6, &picture));
  // The same bytes under a second id make a second entry, so 7 can be cancelled while 6 stays for
  // the step.
  EXPECT_EQ(1, SI_Object::SI_GetImageInfo(master->handle(), 7, &picture));
  ImageObject* kept = master->FindImage(6);
  ASSERT_NE(nullptr, kept);
  EXPECT_NE(gif.data(), kept->data()) << "the object's own copy";
  EXPECT_EQ(6u, kept->imageId());

  Log();
  EXPECT_EQ(1, SI_Object::SI_CancelImageRequest(master->handle(), 7));
  EXPECT_TRUE(Contains(Log(), "SI_Object::SI_CancelImageRequest() - cancelling GIF image 7\n"));
  EXPECT_EQ(nullptr, master->FindImage(7));
  // One step hands the picture over (the engine has no request of that id,
  // so it ends there), the next lets it go; a later cancel finds nothing.
  master->Pump();
  master->Pump();
  const std::string pumped = Log();
  EXPECT_EQ(nullptr, master->FindImage(6)) << pumped;
  Log();
  EXPECT_EQ(0, SI_Object::SI_CancelImageRequest(master->handle(), 6));
  EXPECT_TRUE(Contains(Log(), "SI_Object::SI_CancelImageRequest(6) - could not find image id\n"));
  // An unknown player gets the same 0 as a refused picture or a missing id, so the answer alone
  // does not tell them apart.
  EXPECT_EQ(0, SI_Object::SI_GetImageInfo(Stranger(), 8, &picture));
  EXPECT_EQ(0, SI_Object::SI_CancelImageRequest(Stranger(), 8));
}

// The open call answers 1 for success and writes the id into the caller's record. Two requests for
// the same address still get ids of their own.
TEST_F(SiStreams, SocketIdsStartAtOneAndCloseOnlyWhatIsOpen) {
  ClientObject* master = Make(true);
  SI_SocketOpenRecord first = {77, 0, "127.0.0.1", 9, 0};
  SI_SocketOpenRecord second = {77, 0, "127.0.0.1", 9, 0};
  EXPECT_EQ(1, SI_Object::SI_OpenSocket(master->handle(), &first, nullptr));
  EXPECT_EQ(1, SI_Object::SI_OpenSocket(master->handle(), &second, nullptr));
  EXPECT_EQ(1u, first.socket_id);
  EXPECT_EQ(2u, second.socket_id);
  // Only ids 1 and 2 were handed out, so 3 names no socket and the close fails.
  EXPECT_EQ(-1, SI_Object::SI_CloseSocket(master->handle(), 3));
  SocketObject* socket = SocketObject::FindById(1);
  ASSERT_NE(nullptr, socket);
  const int state = socket->state();
  // Closing a known socket that has no descriptor counts as success but must not move its state,
  // which is why the state is read beforehand.
  EXPECT_EQ(1, SI_Object::SI_CloseSocket(master->handle(), 1)) << "no descriptor yet";
  EXPECT_EQ(state, socket->state());
  const char bytes[] = "<hello/>";
  const SI_SocketData data = {bytes, sizeof bytes, sizeof bytes};
  // An unknown id answers 0 when sending but -1 when closing, so the two results can't be checked
  // in the same way.
  EXPECT_EQ(0, SI_Object::SI_SendSocket(master->handle(), 9, &data)) << "no such socket";
  EXPECT_EQ(0, SI_Object::SI_OpenSocket(master->handle(), nullptr, nullptr));
}

}  // namespace
