// Progressive loads as the host's URL streams deliver them: the movie hands
// out buffers, the test writes the next bytes into them and reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/script/as_object.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// The host side of one stream.
class Stream {
 public:
  Stream(Movie* movie, const Bytes& bytes) : movie_(movie), bytes_(bytes) {}

  // The stream's headers: the announced size (0 when unknown).
  bool Open(int32_t announced) {
    movie_->SetExpectedTotal(announced > 0 ? announced : -1);
    buffer_ = movie_->PrepareReceiveBuffer(announced, &capacity_);
    return buffer_ != nullptr;
  }
  // Writes up to n bytes (at most the capacity handed out) and reports them.
  // False when the movie took nothing more.
  bool Deliver(int32_t n) {
    if (!buffer_) return false;
    n = std::min<int32_t>({n, capacity_, static_cast<int32_t>(bytes_.size() - sent_)});
    memcpy(buffer_, bytes_.data() + sent_, static_cast<size_t>(n));
    sent_ += static_cast<size_t>(n);
    uint8_t* written = buffer_;
    buffer_ = movie_->TakeStreamData(nullptr, &written, n, &capacity_);
    return buffer_ != nullptr;
  }
  bool DeliverAll(int32_t chunk) {
    while (sent_ < bytes_.size()) {
      if (!Deliver(chunk)) return false;
    }
    return true;
  }
  uint8_t* buffer() const { return buffer_; }
  int32_t capacity() const { return capacity_; }
  size_t sent() const { return sent_; }

 private:
  Movie* movie_;
  Bytes bytes_;
  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
  size_t sent_ = 0;
};

Bytes FiveFrames(bool compressed) {
  swftest::Movie b(7);
  if (compressed) b.Compressed();
  b.Background({10, 20, 30});
  for (int i = 0; i < 5; ++i) {
    b.DefineShape(static_cast<uint16_t>(i + 1),
                  swftest::Shape::FilledRect(0, 0, 400 + 40 * i, 400, {200, 0, 0}));
    b.PlaceObject2(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1));
    b.ShowFrame();
  }
  return b.Finish();
}

struct LoadEnv {
  PlayerEnv env;
  Movie movie{env.engine.context(), true};
  LoadEnv() {
    movie.owner_player = &env.player;
    movie.load_stream_id = 1;  // fed by a stream until the load completes
  }
};

TEST(MovieLoading, AnnouncedPlainMovieIsReceivedInPlace) {
  LoadEnv t;
  const Bytes bytes = FiveFrames(false);
  const int32_t size = static_cast<int32_t>(bytes.size());
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(size));
  EXPECT_EQ(size, s.capacity());  // the size, one byte kept for a terminator
  uint8_t* first = s.buffer();
  int32_t last_frames = -1;
  while (s.sent() < bytes.size()) {
    ASSERT_TRUE(s.Deliver(37));
    EXPECT_EQ(size - static_cast<int32_t>(s.sent()), s.capacity());
    EXPECT_EQ(first, t.movie.data());
    EXPECT_EQ(first + s.sent(), s.buffer());
    t.movie.ProcessHeader();
    EXPECT_GE(t.movie.frames_loaded, last_frames);
    last_frames = t.movie.frames_loaded;
  }
  EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
  EXPECT_EQ(0, memcmp(bytes.data(), t.movie.data(), bytes.size()));
  EXPECT_EQ(kContentSwf, t.movie.content_type);
  EXPECT_EQ(7, t.movie.swf_version);
  EXPECT_EQ(5, t.movie.frame_count);
  EXPECT_TRUE(t.env.player.errors.empty());
}

// Frames become playable one by one while the bytes arrive.
TEST(MovieLoading, FramesAreCountedAsTheyArrive) {
  LoadEnv t;
  const Bytes bytes = FiveFrames(false);
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(static_cast<int32_t>(bytes.size())));
  std::vector<int32_t> seen;
  while (s.sent() < bytes.size()) {
    ASSERT_TRUE(s.Deliver(1));
    t.movie.ProcessHeader();
    if (seen.empty() || seen.back() != t.movie.frames_loaded) seen.push_back(t.movie.frames_loaded);
  }
  EXPECT_EQ(std::vector<int32_t>({-1, 0, 1, 2, 3, 4, Movie::kAllFramesLoaded}), seen);
}

TEST(MovieLoading, UnknownSizeTakesTheHeaderFromTheFirstBytes) {
  LoadEnv t;
  const Bytes bytes = FiveFrames(false);
  const int32_t size = static_cast<int32_t>(bytes.size());
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(0));
  EXPECT_EQ(Movie::kFirstReceiveCapacity, s.capacity());
  uint8_t* first = s.buffer();
  // Too few bytes to tell what the data is: one more at a time.
  ASSERT_TRUE(s.Deliver(5));
  EXPECT_EQ(1, s.capacity());
  EXPECT_EQ(first + 5, s.buffer());
  while (s.sent() < 27) ASSERT_TRUE(s.Deliver(1));
  // The header gave the file length: a buffer of that size (+2) holds the
  // bytes so far, and the rest is written in place.
  EXPECT_EQ(size, t.movie.total_length);
  EXPECT_EQ(size - 27, s.capacity());
  EXPECT_NE(first, t.movie.data());
  ASSERT_TRUE(s.DeliverAll(100));
  t.movie.ProcessHeader();
  EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
  EXPECT_EQ(0, memcmp(bytes.data(), t.movie.data(), bytes.size()));
}

// A frame rectangle of 31-bit values takes 17 bytes: the header is read
// only once the rate and count behind it have arrived as well.
TEST(MovieLoading, ALongFrameRectangleIsWaitedFor) {
  swftest::Movie b(7);
  b.SetFrameSize({-0x40000000, 0x3FFFFFFF, 0, 8000}).SetFrameRate88(0x0C00);
  b.Background({1, 2, 3}).ShowFrame().ShowFrame();
  const Bytes bytes = b.Finish();
  ASSERT_EQ(31, bytes[8] >> 3);
  for (int32_t announced : {0, static_cast<int32_t>(bytes.size())}) {
    SCOPED_TRACE(announced);
    LoadEnv t;
    Stream s(&t.movie, bytes);
    ASSERT_TRUE(s.Open(announced));
    while (s.sent() < bytes.size()) {
      ASSERT_TRUE(s.Deliver(1));
      t.movie.ProcessHeader();
      if (t.movie.TestMovieFlag(kMovieHeaderParsed)) {
        EXPECT_EQ(2, t.movie.frame_count);
        EXPECT_EQ(0x0C00 << 8, t.movie.frame_rate);
      }
    }
    EXPECT_TRUE(t.env.player.errors.empty());
    EXPECT_EQ(-0x40000000, t.movie.frame_rect.xmin);
    EXPECT_EQ(8000, t.movie.frame_rect.ymax);
    EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
  }
}

TEST(MovieLoading, CompressedMovieInflatesAsItArrives) {
  for (int announced : {0, 1}) {
    SCOPED_TRACE(announced ? "announced" : "unknown size");
    LoadEnv t;
    const Bytes bytes = FiveFrames(true);
    const Bytes plain = swftest::Uncompress(bytes);
    Stream s(&t.movie, bytes);
    ASSERT_TRUE(s.Open(announced ? static_cast<int32_t>(bytes.size()) : 0));
    ASSERT_TRUE(s.Deliver(40));
    EXPECT_TRUE(t.movie.TestMovieFlag(kMovieCompressed | kMovieOwnsNextReceive));
    EXPECT_EQ(Movie::kLaterReceiveCapacity, s.capacity());
    EXPECT_EQ('F', t.movie.data()[0]);
    ASSERT_TRUE(s.DeliverAll(50));
    EXPECT_EQ(static_cast<int32_t>(plain.size()), t.movie.data_length);
    EXPECT_EQ(0, memcmp(plain.data() + 1, t.movie.data() + 1, plain.size() - 1));
    t.movie.ProcessHeader();
    EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
    EXPECT_TRUE(t.env.player.errors.empty());
  }
}

TEST(MovieLoading, CompressedFirstDeliveryOfNineBytesWaits) {
  LoadEnv t;
  const Bytes bytes = FiveFrames(true);
  // The content was settled before any byte arrived.
  t.movie.content_type = kContentSwf;
  t.movie.SetMovieFlag(kMovieCompressed | kMovieConfirmedSwf, true);
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(static_cast<int32_t>(bytes.size())));
  const int32_t room = s.capacity();
  uint8_t* first = s.buffer();
  ASSERT_TRUE(s.Deliver(9));
  EXPECT_EQ(first + 9, s.buffer());
  EXPECT_EQ(room - 9, s.capacity());
  EXPECT_EQ(nullptr, t.movie.data());
  ASSERT_TRUE(s.Deliver(1));
  EXPECT_EQ('F', t.movie.data()[0]);
  ASSERT_TRUE(s.DeliverAll(64));
  t.movie.ProcessHeader();
  EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
}

// Headers sent again once the movie plays its data: no new buffer, the
// bytes go on where they went.
TEST(MovieLoading, HeadersAgainHandOutWhereTheBytesGoOn) {
  for (bool compressed : {false, true}) {
    for (int32_t announced : {0, 1}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") +
                   (announced ? ", announced" : ", unknown size"));
      LoadEnv t;
      const Bytes bytes = FiveFrames(compressed);
      const int32_t size = static_cast<int32_t>(bytes.size());
      Stream s(&t.movie, bytes);
      ASSERT_TRUE(s.Open(announced ? size : 0));
      ASSERT_TRUE(s.Deliver(60));
      const uint8_t* data = t.movie.data();
      uint8_t* next = s.buffer();
      const int32_t room = s.capacity();
      ASSERT_NE(nullptr, data);
      for (int32_t again : {0, size}) {
        ASSERT_TRUE(s.Open(again));
        EXPECT_EQ(next, s.buffer());
        EXPECT_EQ(room, s.capacity());
        EXPECT_EQ(data, t.movie.data());
      }
      ASSERT_TRUE(s.DeliverAll(50));
      EXPECT_EQ(data, t.movie.data());
      t.movie.ProcessHeader();
      EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
      EXPECT_TRUE(t.env.player.errors.empty());
    }
  }
  // A movie held whole in memory takes no stream.
  LoadEnv t;
  Bytes bytes = FiveFrames(false);
  ASSERT_TRUE(t.movie.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()),
                                     Movie::kLoadCopy));
  const uint8_t* data = t.movie.data();
  int32_t capacity = -1;
  EXPECT_EQ(nullptr, t.movie.PrepareReceiveBuffer(100, &capacity));
  EXPECT_EQ(0, capacity);
  EXPECT_EQ(data, t.movie.data());
}

TEST(MovieLoading, CorruptStreams) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t status;
  };
  Bytes bad_version = FiveFrames(false);
  bad_version[3] = 10;
  Bytes short_length = FiveFrames(false);
  short_length[4] = 5;
  short_length[5] = short_length[6] = short_length[7] = 0;
  Bytes huge_length = FiveFrames(true);
  huge_length[7] = 0x7F;
  // The movie is a loaded one (not level 0): corrupt data fails its load
  // alone, and only what is no corrupt-data verdict reaches the player.
  const Case cases[] = {
      {"version byte 10", bad_version, -1},
      {"file length 5", short_length, -1},
      {"file length beyond what the player takes", huge_length, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadEnv t;
    Stream s(&t.movie, c.bytes);
    ASSERT_TRUE(s.Open(0));
    EXPECT_FALSE(s.DeliverAll(64));
    EXPECT_EQ(c.status, t.movie.load_status);
    for (int error : t.env.player.errors) EXPECT_NE(EI_CorruptSWFDataError, error);
  }
}

// A loaded movie whose zlib stream is corrupt fails its load alone, at its
// first bytes or later on: status -4, and no corrupt-data verdict reaches
// the player.
TEST(MovieLoading, ACorruptZlibStreamFailsItsLoadAlone) {
  for (size_t at : {size_t{8}, size_t{40}}) {
    SCOPED_TRACE(at);
    Bytes bad_zlib = FiveFrames(true);
    ASSERT_GT(bad_zlib.size(), at + 4);
    for (size_t i = at; i < at + 4; ++i) bad_zlib[i] = 0xFF;
    LoadEnv t;
    Stream s(&t.movie, bad_zlib);
    ASSERT_TRUE(s.Open(0));
    EXPECT_FALSE(s.DeliverAll(32));
    EXPECT_EQ(-4, t.movie.load_status);
    for (int error : t.env.player.errors) EXPECT_NE(EI_CorruptSWFDataError, error);
  }
}

// A loaded movie held whole in memory (a buffer stream's) whose compressed
// body inflates to less than its header's length fails its load alone:
// status -4, and no corrupt-data verdict reaches the player.
TEST(MovieLoading, AWholeCompressedMovieShortOfItsLengthFailsItsLoadAlone) {
  Bytes bytes = FiveFrames(true);
  const uint32_t length = (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24) + 10;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  LoadEnv t;
  ASSERT_TRUE(t.movie.FailsOnlyItsLoad());
  EXPECT_FALSE(t.movie.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), Movie::kLoadCopy));
  EXPECT_EQ(-4, t.movie.load_status);
  for (int error : t.env.player.errors) EXPECT_NE(EI_CorruptSWFDataError, error);
  EXPECT_FALSE(t.env.player.stopping());
}

TEST(MovieLoading, AnnouncementsBeyondTheLimitAreRefused) {
  LoadEnv t;
  int32_t capacity = 5;
  EXPECT_EQ(nullptr, t.movie.PrepareReceiveBuffer(0x7FFFFFFF, &capacity));
  EXPECT_EQ(0, capacity);
  EXPECT_NE(nullptr, t.movie.PrepareReceiveBuffer(20, &capacity));
  EXPECT_EQ(32, capacity);  // small announcements get 33, one kept back
}

// A small announcement gets a 33-byte buffer: a stream that fills it sent
// more than it announced.
TEST(MovieLoading, MoreBytesThanAnnouncedLeaveNoRoom) {
  LoadEnv t;
  const Bytes bytes = FiveFrames(false);
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(20));
  ASSERT_EQ(32, s.capacity());
  ASSERT_TRUE(s.Deliver(32));
  EXPECT_EQ(kContentSwf, t.movie.content_type);
  EXPECT_EQ(0, s.capacity());
  EXPECT_EQ(32, t.movie.data_length);
  // A host that reports bytes all the same moves nothing.
  int32_t capacity = -1;
  uint8_t* written = s.buffer();
  EXPECT_EQ(s.buffer(), t.movie.TakeStreamData(nullptr, &written, 5, &capacity));
  EXPECT_EQ(0, capacity);
  EXPECT_EQ(32, t.movie.data_length);
  EXPECT_EQ(32, t.movie.reader.upper_limit());
  t.movie.ProcessHeader();
  EXPECT_EQ(Movie::kAllFramesLoaded, t.movie.frames_loaded);
}

TEST(MovieLoading, ContentSniffing) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t load_flags;
    int32_t want;
  } cases[] = {
      {"XML is never a movie", "<?xml version=\"1.0\"?><a/>", 0, kContentUndecided},
      {"lower-case signature", "fws\x07" + std::string(30, 'x'), 0, kContentSwf},
      {"three bytes", "FWS", 0, kContentMoreData},
      {"signature, too short to check", "CWS\x07" "abcd", 0, kContentMoreData},
      {"plain data for a clip", "GIF89a" + std::string(30, 'x'), 0, kContentUndecided},
      {"sound object load", "ID3" + std::string(30, 'x'), kLoadSoundObject, kContentSound},
      {"data into a script object", "a=1&b=2", kLoadIntoObject, kContentUndecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadEnv t;
    t.movie.load_flags = c.load_flags;
    int32_t capacity = 0;
    uint8_t* buffer = t.movie.PrepareReceiveBuffer(0, &capacity);
    ASSERT_NE(nullptr, buffer);
    memcpy(buffer, c.bytes.data(), c.bytes.size());
    t.movie.receive_bytes = static_cast<int32_t>(c.bytes.size());
    EXPECT_EQ(c.want, t.movie.DetermineContentType(nullptr));
  }
  // A clip target gets plain data as an image, anything else as nothing.
  LoadEnv t;
  int32_t capacity = 0;
  uint8_t* buffer = t.movie.PrepareReceiveBuffer(0, &capacity);
  t.movie.data_target.word = AsValue::kNull;  // defined, but no object
  memcpy(buffer, "GIF89a", 6);
  t.movie.receive_bytes = 6;
  EXPECT_EQ(kContentClipData, t.movie.DetermineContentType(nullptr));
  EXPECT_EQ(kContentClipData, t.movie.content_type);
}

TEST(MovieLoading, ImageDataForAClip) {
  LoadEnv t;
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  gif.resize(300, 0x42);
  Stream s(&t.movie, gif);
  ASSERT_TRUE(s.Open(static_cast<int32_t>(gif.size())));
  ASSERT_TRUE(s.Deliver(100));
  EXPECT_EQ(kContentClipData, t.movie.content_type);
  EXPECT_EQ(200, s.capacity());
  ASSERT_TRUE(s.DeliverAll(64));
  EXPECT_EQ(300, t.movie.data_buffer_length);
  EXPECT_EQ(300, t.movie.non_swf_received);
  EXPECT_EQ(0, memcmp(gif.data(), t.movie.data_buffer, gif.size()));
}

TEST(MovieLoading, XmlTextForAScriptObjectGrowsItsBuffer) {
  LoadEnv t;
  AsObject* target = AsObject::New(&t.env.player, false);
  ASSERT_NE(nullptr, target);
  t.movie.data_target.word = reinterpret_cast<uintptr_t>(target) | AsValue::kTagObject;
  std::string xml = "<?xml version=\"1.0\"?><a>";
  while (xml.size() < 3000) xml += "<b>text</b>";
  xml += "</a>";
  const Bytes bytes(xml.begin(), xml.end());
  Stream s(&t.movie, bytes);
  ASSERT_TRUE(s.Open(0));
  ASSERT_TRUE(s.Deliver(1000));
  EXPECT_EQ(kContentSwf, t.movie.content_type);
  EXPECT_FALSE(t.movie.TestMovieFlag(kMovieConfirmedSwf));
  // The first growth: the bytes needed and 513 more.
  EXPECT_EQ(1000 + Movie::kObjectDataSlack, t.movie.total_length);
  ASSERT_TRUE(s.DeliverAll(1000));
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), t.movie.data_length);
  EXPECT_EQ(0, memcmp(bytes.data(), t.movie.data(), bytes.size()));
  const AsValue* loaded = target->GetPropertyValue("_bytesLoaded");
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), loaded->GetInt());
  char* text = t.movie.GetLoadedText(false);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(xml, std::string(text));
  t.env.player.ScriptAllocator()->Free(text);
}

// Loaded data of unknown length grows its buffer at least twofold, so that
// every byte is copied a bounded number of times whatever the delivery
// size: a 1 MB text (within the load bound) for a script object in 8 KB
// deliveries, and the same as clip data, grow a few dozen times, not once
// per delivery.
TEST(MovieLoading, DataOfUnknownLengthGrowsItsBufferGeometrically) {
  Bytes text(1 << 20, 'a');
  memcpy(text.data(), "v=", 2);
  for (const bool object : {true, false}) {
    SCOPED_TRACE(object ? "script object" : "clip data");
    LoadEnv t;
    AsObject* target = object ? AsObject::New(&t.env.player, false) : nullptr;
    if (object) {
      ASSERT_NE(nullptr, target);
      t.movie.data_target.word = reinterpret_cast<uintptr_t>(target) | AsValue::kTagObject;
      t.movie.load_flags |= kLoadIntoObject;
    }
    Stream s(&t.movie, text);
    ASSERT_TRUE(s.Open(0));
    int growths = 0;
    int64_t last = -1;
    while (s.sent() < text.size()) {
      ASSERT_TRUE(s.Deliver(Movie::kLaterReceiveCapacity)) << s.sent();
      const int64_t room = object ? t.movie.total_length : t.movie.data_buffer_capacity;
      if (room != last) {
        ++growths;
        EXPECT_GE(room, 2 * last) << "growth " << growths << " at " << s.sent();
        last = room;
      }
    }
    EXPECT_EQ(object ? kContentSwf : kContentClipData, t.movie.content_type);
    EXPECT_LE(growths, 16);
    const int32_t have = object ? t.movie.data_length : t.movie.data_buffer_length;
    ASSERT_EQ(static_cast<int32_t>(text.size()), have);
    const uint8_t* data = object ? t.movie.data() : t.movie.data_buffer;
    EXPECT_EQ(0, memcmp(text.data(), data, text.size()));
  }
}

// Data past the load bound fails its load (status kLoadTooBig) once the
// bytes pass it, its buffer never grown beyond what the bound lets in; a
// compressed movie whose header gives more than the bound fails at its
// header, before the buffer of its size is made.
TEST(MovieLoading, DataPastTheLoadBoundFailsItsLoadWithoutOutgrowingIt) {
  for (const bool object : {true, false}) {
    SCOPED_TRACE(object ? "script object" : "clip data");
    LoadEnv t;
    const int64_t bound = t.env.player.net().LoadSizeLimit();
    AsObject* target = object ? AsObject::New(&t.env.player, false) : nullptr;
    if (object) {
      ASSERT_NE(nullptr, target);
      t.movie.data_target.word = reinterpret_cast<uintptr_t>(target) | AsValue::kTagObject;
      t.movie.load_flags |= kLoadIntoObject;
    }
    Bytes text(static_cast<size_t>(bound) + 100000, 'a');
    memcpy(text.data(), "v=", 2);
    Stream s(&t.movie, text);
    ASSERT_TRUE(s.Open(0));
    int64_t largest = 0;
    while (s.Deliver(Movie::kLaterReceiveCapacity)) {
      largest = std::max<int64_t>(largest, object ? t.movie.total_length : t.movie.data_buffer_capacity);
    }
    EXPECT_EQ(Movie::kLoadTooBig, t.movie.load_status);
    EXPECT_GT(static_cast<int64_t>(s.sent()), bound);
    EXPECT_LE(static_cast<int64_t>(s.sent()), bound + Movie::kLaterReceiveCapacity);
    EXPECT_LE(largest, bound + Movie::kObjectDataSlack + 1);
  }
  LoadEnv t;
  const int64_t bound = t.env.player.net().LoadSizeLimit();
  Bytes movie = FiveFrames(true);
  const uint32_t claimed = static_cast<uint32_t>(bound) + 1;
  for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
  Stream s(&t.movie, movie);
  ASSERT_TRUE(s.Open(0));
  EXPECT_FALSE(s.DeliverAll(64));
  EXPECT_EQ(Movie::kLoadTooBig, t.movie.load_status);
  EXPECT_EQ(nullptr, t.movie.data()) << "no buffer of the claimed size";
}

TEST(MovieLoading, LoadedTextByByteOrderMark) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* want;
  } cases[] = {
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, "a\xC3\xA9"},
      {"UTF-16 little-endian", {0xFF, 0xFE, 'h', 0, 'i', 0, 0xE9, 0}, "hi\xC3\xA9"},
      {"UTF-16 big-endian, odd length", {0xFE, 0xFF, 0, 'o', 0, 'k', 0}, "ok"},
      {"no mark", {'x', '=', '1'}, "x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadEnv t;
    Bytes copy = c.bytes;
    t.movie.reader.Detach();
    uint8_t* data = static_cast<uint8_t*>(t.env.player.HeapAllocator()->Alloc(copy.size()));
    memcpy(data, copy.data(), copy.size());
    t.movie.SetMovieFlag(kMovieOwnsData, false);
    t.movie.data_length = static_cast<int32_t>(copy.size());
    t.movie.reader.Attach(&t.movie, data, 0, -1, t.movie.data_length, 0);
    char* text = t.movie.GetLoadedText(false);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.want, text);
    t.env.player.ScriptAllocator()->Free(text);
    t.movie.reader.Detach();
    t.env.player.HeapAllocator()->Free(data);
  }
}

}  // namespace
