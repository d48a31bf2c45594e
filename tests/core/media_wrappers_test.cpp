// The player's image requests and the device-sound wrapper, on a player
// whose level-0 movie plays from the SWF builder: completions and buffer
// requests by id, their error reports (8 too for the level-0 movie), and
// the movie a device-sound load becomes, read back with the SWF reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/core/net/image_request_list.h"
#include "player/runtime/allocator.h"
#include "player/script/swf_reader.h"
#include "tests/core/error_recording_player.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

using RecordingPlayer = ErrorRecordingPlayer;

class MediaWrappers : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    // The recording player has to be in place before the movie is opened. Open and Step then make
    // level 0 a playing movie, which the level-0 cases need.
    recorder = UsePlayer<RecordingPlayer>();
    swftest::Movie movie(7);
    movie.ShowFrame();
    Open(movie);
    Step();
  }
  // The request is made by hand with its target set and no URL, so the tests choose when it
  // completes. NewRequest can return null, which is passed on for the caller to check.
  ImageRequest* Request(Movie* target) {
    ImageRequest* r = player().net().image_requests().NewRequest();
    if (r) r->target = target;
    return r;
  }
  RecordingPlayer* recorder = nullptr;
};

TEST_F(MediaWrappers, CompletionsFindTheirRequestByIdOnce) {
  Movie* level = player().LoadLevel(2);
  ASSERT_NE(level, nullptr);
  struct Case {
    const char* name;
    bool level_zero;
    std::vector<int> want;
  };
  // For level 0 the error of the picture itself comes first and EI_RootMovieUnloadedError second;
  // comparing the vectors checks the order too.
  const Case cases[] = {
      {"a level", false, {EI_BadImageDataError}},
      {"level 0", true, {EI_BadImageDataError, EI_RootMovieUnloadedError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->errors.clear();
    ImageRequest* r = Request(c.level_zero ? &level0() : level);
    ASSERT_NE(r, nullptr);
    // The id is copied because the completion ends the request, and r must not be read after that.
    const int32_t id = r->id;
    EXPECT_EQ(player().net().image_requests().Find(id), r);
    EXPECT_EQ(ImageRequestList::Complete(&player(), id, 1), 1);
    EXPECT_EQ(recorder->errors, c.want);
    EXPECT_EQ(player().net().image_requests().Find(id), nullptr);
    recorder->errors.clear();
    EXPECT_EQ(ImageRequestList::Complete(&player(), id, 0), 0) << "no longer open";
    EXPECT_TRUE(recorder->errors.empty());
  }
  EXPECT_EQ(player().net().image_requests().count(), 0);
}

TEST_F(MediaWrappers, APictureNoMovieCouldHoldIsRefusedBeforeAllocating) {
  Movie* level = player().LoadLevel(2);
  ASSERT_NE(level, nullptr);
  struct Case {
    const char* name;
    EI_ImageRequest info;
    bool level_zero;
    std::vector<int> want;
  };
  // 0x7FFF by 0x7FFF is 32767 squared, over a thousand million pixels, and the empty picture has
  // width 0. Both get the same memory error, and the refusal ends the request just as a completion
  // does.
  const Case cases[] = {
      {"too large", {0x7FFF, 0x7FFF, 1, 0}, false, {EI_ImageDecodeMemoryError}},
      {"empty", {0, 10, 0, 0}, false, {EI_ImageDecodeMemoryError}},
      {"level 0", {0x7FFF, 0x7FFF, 1, 0}, true,
       {EI_ImageDecodeMemoryError, EI_RootMovieUnloadedError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->errors.clear();
    ImageRequest* r = Request(c.level_zero ? &level0() : level);
    ASSERT_NE(r, nullptr);
    const int32_t id = r->id;
    EXPECT_EQ(ImageRequestList::GetDestination(&player(), id, c.info), nullptr);
    EXPECT_EQ(recorder->errors, c.want);
    EXPECT_EQ(player().net().image_requests().Find(id), nullptr) << "the request ended";
  }
}

TEST_F(MediaWrappers, ADestinationLeavesRoomForThePixelsInsideTheWrapper) {
  Movie* level = player().LoadLevel(2);
  ImageRequest* r = Request(level);
  ASSERT_NE(r, nullptr);
  const EI_ImageRequest info = {101, 10, 0, 0};
  EI_ImageDestination* d = ImageRequestList::GetDestination(&player(), r->id, info);
  ASSERT_NE(d, nullptr);
  // 101 pixels of 2 bytes take 202 bytes, rounded up to a multiple of 4, which is 204. Ten such
  // lines are the 2040 bytes checked below.
  EXPECT_EQ(d->bytes_per_line, 204u);
  EXPECT_EQ(d->format, kImageRGB565);
  const uint8_t* buffer = r->wrapper.buffer;
  ASSERT_NE(buffer, nullptr);
  const ptrdiff_t area = d->pixels - buffer;
  EXPECT_EQ(area % 4, 0);
  // Tag 199 ends right after the pixel area; its header precedes the
  // picture's fields.
  SwfReader reader;
  // The wrapper is a small movie of its own. The reader starts behind the 8 bytes of signature,
  // version and length, reads the frame rectangle in twips, 20 to a pixel, and skips rate and
  // frame count to reach the tag.
  reader.AttachBuffer(nullptr, buffer, r->wrapper.length);
  reader.Seek(8);
  IntRect frame;
  reader.ReadRect(&frame);
  EXPECT_EQ(frame.xmax, 101 * 20);
  EXPECT_EQ(frame.ymax, 10 * 20);
  reader.Skip(4);
  ASSERT_EQ(reader.NextTag(SwfReader::kOpenTagEnd), 199);
  EXPECT_EQ(reader.ReadU16(), 1);
  EXPECT_EQ(reader.ReadU8(), 0) << "no alpha";
  EXPECT_EQ(reader.ReadU16(), 101);
  EXPECT_EQ(reader.ReadU16(), 10);
  reader.ReadU8();
  // The pad byte says how many filler bytes follow, 0 to 3, so that the pixels start at an offset
  // divisible by 4.
  const uint8_t pad = reader.ReadU8();
  EXPECT_LE(pad, 3);
  reader.Skip(pad);
  EXPECT_EQ(reader.Position(), area);
  EXPECT_EQ(reader.tag_end() - area, 2040);
  // The file-length field counts every byte written.
  uint32_t length;
  memcpy(&length, buffer + 4, 4);
  EXPECT_EQ(length, static_cast<uint32_t>(r->wrapper.length));
  // Nothing completes this request, so the test releases it itself.
  player().net().image_requests().Release(r, false);
}

TEST_F(MediaWrappers, ADeviceSoundBecomesOneDefineSoundWithTheFilesBytes) {
  Movie* level = player().LoadLevel(3);
  ASSERT_NE(level, nullptr);
  std::vector<uint8_t> file(300);
  // Seven is odd, so the pattern repeats only after 256 bytes, and a shifted or cut copy shows.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  // The buffer comes from the player's heap and the test never frees it: once set on the level, it
  // is the level's.
  uint8_t* buffer = static_cast<uint8_t*>(
      AllocatorNewArray(file.size(), player().HeapAllocator(), file.size()));
  ASSERT_NE(buffer, nullptr);
  memcpy(buffer, file.data(), file.size());
  level->content_type = kContentSound;
  level->data_buffer = buffer;
  level->data_buffer_length = static_cast<int32_t>(file.size());
  level->data_buffer_capacity = static_cast<int32_t>(file.size());
  // EndOfData makes the movie out of the buffer; afterwards data() is the wrapper and data_buffer
  // is null.
  level->EndOfData(nullptr);
  ASSERT_NE(level->data(), nullptr);
  EXPECT_EQ(level->data_buffer, nullptr);
  const uint8_t* data = level->data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 3), "FWS");
  EXPECT_EQ(data[3], 6) << "the target's version is below 7";
  uint32_t length;
  memcpy(&length, data + 4, 4);
  EXPECT_EQ(static_cast<int32_t>(length), level->data_length);
  SwfReader reader;
  reader.AttachBuffer(nullptr, data, level->data_length);
  reader.Seek(8);
  IntRect frame;
  reader.ReadRect(&frame);
  EXPECT_EQ(frame.xmax, 20);
  EXPECT_EQ(frame.ymax, 20);
  EXPECT_EQ(reader.ReadU16(), 0x0C00);
  EXPECT_EQ(reader.ReadU16(), 1);
  // The one tag holds a sound id of 1, a format byte, a sample count of 0 and then the 300 bytes
  // of the file unchanged. It reaches to the end of the data.
  ASSERT_EQ(reader.NextTag(SwfReader::kOpenTagEnd), 14);
  EXPECT_EQ(reader.ReadU16(), 1);
  EXPECT_EQ(reader.ReadU8(), 0xF0);
  EXPECT_EQ(reader.ReadU32(), 0u);
  EXPECT_EQ(std::vector<uint8_t>(reader.Here(), reader.Here() + file.size()), file);
  EXPECT_EQ(reader.tag_end(), level->data_length) << "no ShowFrame, no End";
  EXPECT_EQ(level->content_type, kContentSound) << "no Sound object took it";
}

}  // namespace
