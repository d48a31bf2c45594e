// The streaming MP3 loader: its byte ring, the output queue's budget and
// order, the input queue over the movie's receive ring, and the conversion
// of MP3 data (from lame, and frames made here) into the movie's chunks.
#include "player/core/sound/sound_stream_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/core/movies/movie.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/allocator.h"
#include "player/script/engine_context.h"
#include "player/script/swf_reader.h"
#include "tests/core/core_test_env.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_bytes.h"

namespace {

using swftest::Bytes;

// ---- ByteRing ----

TEST(ByteRing, WritingExactlyTheFreeSpaceIsRefused) {
  PlayerEnv env;
  Allocator* heap = &env.engine.context()->heap_allocator();
  ByteRing ring;
  ASSERT_TRUE(ring.Init(heap));
  std::vector<uint8_t> bytes(ByteRing::kCapacity, 7);
  // A write is all or nothing: asking for the full capacity stores no byte and returns 0, so the
  // ring is still empty for the 100 bytes that follow.
  EXPECT_EQ(0, ring.Write(bytes.data(), ByteRing::kCapacity));
  EXPECT_EQ(100, ring.Write(bytes.data(), 100));
  EXPECT_EQ(0, ring.Write(bytes.data(), ring.Room())) << "the ring never fills completely";
  const int32_t most = ring.Room() - 1;
  EXPECT_EQ(most, ring.Write(bytes.data(), most));
  // 100 plus Room() - 1 makes kCapacity - 1, so Room() counts one byte more than a write can take:
  // a producer that asks for exactly Room() gets nothing stored.
  EXPECT_EQ(ByteRing::kCapacity - 1, ring.Used());
  ring.Free(heap);
}

TEST(ByteRing, ReadsAndPeeksWrapAroundAndStayInsideTheUsedBytes) {
  PlayerEnv env;
  Allocator* heap = &env.engine.context()->heap_allocator();
  ByteRing ring;
  ASSERT_TRUE(ring.Init(heap));
  std::vector<uint8_t> a(6000), b(4000);
  // One pattern rises and the other falls, so bytes taken from the wrong place differ: at the seam
  // a[5999] is 111 and b[0] is 200.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(200 - i);
  ASSERT_EQ(6000, ring.Write(a.data(), 6000));
  std::vector<uint8_t> out(6000);
  EXPECT_EQ(5000, ring.Read(out.data(), 5000, true));
  EXPECT_EQ(0, memcmp(out.data(), a.data(), 5000));
  // The second write wraps around the buffer's end.
  ASSERT_EQ(4000, ring.Write(b.data(), 4000));
  EXPECT_EQ(5000, ring.Used());
  uint8_t peek[8];
  EXPECT_EQ(8, ring.PeekAt(1000, peek, 8));
  EXPECT_EQ(0, memcmp(peek, b.data(), 8));
  EXPECT_EQ(0, ring.PeekAt(5000, peek, 8)) << "an offset past the used bytes";
  EXPECT_EQ(3, ring.PeekAt(4997, peek, 8)) << "cut at the used bytes";
  EXPECT_EQ(5000, ring.Read(out.data(), 6000, false)) << "no more than the used bytes";
  EXPECT_EQ(5000, ring.Used()) << "without consume the bytes stay";
  EXPECT_EQ(0, memcmp(out.data() + 1000, b.data(), 4000));
  ring.Free(heap);
}

// ---- SwfChunkQueue ----

class ChunkQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(queue.Init(heap())); }
  void TearDown() override { queue.Free(); }
  Allocator* heap() { return &env.engine.context()->heap_allocator(); }
  // A chunk as the converter makes them, filled with its index.
  uint8_t* Chunk(int32_t n, uint8_t fill) {
    // The bytes come from the decode allocator, not from the heap given to Init. The fixture
    // doesn't free them, as Append hands them to the queue; a failed allocation reaches Append as
    // null.
    auto* data = static_cast<uint8_t*>(AllocatorNewArray(static_cast<size_t>(n),
                                                         env.engine.context()->DecodeAllocator(),
                                                         static_cast<size_t>(n)));
    if (data) memset(data, fill, static_cast<size_t>(n));
    return data;
  }
  bool Append(int32_t n, int32_t first, int32_t last, bool* was_empty = nullptr) {
    return queue.Append(Chunk(n, static_cast<uint8_t>(first)), n, first, last, was_empty);
  }

  // Declared before the queue so that it is destroyed after it: the queue is given this engine's
  // heap in SetUp and must be freed while the engine still stands.
  PlayerEnv env;
  SwfChunkQueue queue;
};

TEST_F(ChunkQueueTest, AThirdChunkGrowsTheEntriesAndKeepsTheOrder) {
  bool was_empty = false;
  ASSERT_TRUE(Append(100, 0, 9, &was_empty));
  EXPECT_TRUE(was_empty);
  ASSERT_TRUE(Append(100, 10, 19, &was_empty));
  EXPECT_FALSE(was_empty);
  EXPECT_EQ(2, queue.capacity());
  // The head wraps before the growth: the order comes from the head.
  queue.Release(-1);
  // Two chunks fill both slots, so this append has to enlarge the array. Release(-1) freed neither
  // of them: three chunks and 300 bytes are counted afterwards.
  ASSERT_TRUE(Append(100, 20, 29));
  EXPECT_EQ(4, queue.capacity());
  EXPECT_EQ(3, queue.Count());
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(10 * i, queue.entry((queue.head() + i) % queue.capacity()).first_frame);
  }
  EXPECT_EQ(300, queue.total_bytes());
  EXPECT_EQ(1, queue.FindFrame(15));
  EXPECT_EQ(-1, queue.FindFrame(30));
  const uint8_t* second = queue.entry(1).data;
  EXPECT_EQ(0, queue.FindBefore(second + 50));
  EXPECT_EQ(-1, queue.FindBefore(queue.entry(0).data)) << "the head has none before it";
}

TEST_F(ChunkQueueTest, AFullBudgetRefusesAnyAppend) {
  ASSERT_TRUE(Append(SwfChunkQueue::kBudget, 0, 0));
  EXPECT_EQ(144179, queue.total_bytes());
  EXPECT_FALSE(queue.HasRoom(1));
  EXPECT_TRUE(queue.HasRoom(0));
}

TEST_F(ChunkQueueTest, APlayedChunkStaysOnlyWhileThereIsRoomAndItIsRecent) {
  struct Case {
    const char* name;
    int32_t held;        // bytes of the first chunk
    int32_t last_frame;  // of the second chunk
    bool head_freed;
  };
  // The first chunk ends at frame 0, so last_frame is also the distance: 40 is kept, 41 freed. In
  // the third case the chunks hold 126158 of 144179 bytes, which leaves 18021, one short of the
  // room needed, and the head goes though it is only 5 frames back.
  const Case cases[] = {
      {"room and recent: kept", 1000, 40, false},
      {"room but 41 frames on: freed", 1000, 41, true},
      {"under 18022 free, recent: freed", SwfChunkQueue::kBudget - 1000 - 18021, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue.Reset();
    ASSERT_TRUE(Append(c.held, 0, 0));
    ASSERT_TRUE(Append(1000, 1, c.last_frame));
    const int32_t second = (queue.head() + 1) % queue.capacity();
    // Release names the chunk now in use, and the one before it is what may be freed. The slot is
    // counted from the head, which need not be 0.
    queue.Release(second);
    EXPECT_EQ(c.head_freed ? 1 : 2, queue.Count());
    EXPECT_EQ(c.head_freed ? 1000 : c.held + 1000, queue.total_bytes());
  }
}

TEST_F(ChunkQueueTest, NextChunkWalksFromTheCurrentEntry) {
  ASSERT_TRUE(Append(10, 0, 0));
  ASSERT_TRUE(Append(20, 1, 1));
  int32_t offset = 5;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // The result is the start of the head's chunk and its whole length, not data + 5 and the 5 bytes
  // left: the caller applies the offset itself.
  queue.NextChunk(&offset, &data, &length);
  EXPECT_EQ(queue.entry(queue.head()).data, data);
  EXPECT_EQ(10, length);
  offset = 10;
  // Offset 10 is the end of the 10-byte chunk, so the walk steps on to the next and sets the
  // offset back to 0.
  queue.NextChunk(&offset, &data, &length);
  EXPECT_EQ(0, offset);
  EXPECT_EQ(20, length);
  offset = 0;
  queue.NextChunk(&offset, &data, &length);
  EXPECT_EQ(nullptr, data) << "the tail at its start";
}

TEST_F(ChunkQueueTest, DrainingCarriesItsOvershoot) {
  queue.set_drain_threshold(150);
  ASSERT_TRUE(Append(100, 0, 0));
  // 100 bytes are under the threshold of 150, so a plain step has nothing to do. The forced one
  // starts a drain all the same, and plain steps then report it until Release ends it.
  EXPECT_FALSE(queue.DrainStep(false));
  EXPECT_TRUE(queue.DrainStep(true)) << "forced with bytes accumulated";
  EXPECT_TRUE(queue.DrainStep(false)) << "pending until released";
  queue.Release(queue.head());
  EXPECT_FALSE(queue.DrainStep(false));
}

// ---- The loader over a streaming movie ----

// A movie receiving a streaming sound load, as the host delivers it.
class StreamingMovie {
 public:
  explicit StreamingMovie(PlayerEnv* env) : movie(env->engine.context(), false) {
    movie.load_flags = kLoadStreamingSound | kLoadSoundObject;
  }
  bool Open(int32_t announced) {
    movie.SetExpectedTotal(announced > 0 ? announced : -1);
    room_ = movie.PrepareReceiveBuffer(announced, &capacity_);
    return room_ != nullptr;
  }
  // Hands over the bytes in the pieces the movie makes room for.
  void Deliver(const Bytes& bytes) {
    size_t sent = 0;
    // A null room_ ends the loop early and the remaining bytes are dropped without a sign, so a
    // test sees that only in what was converted. room_ outlives the call, so a second Deliver goes
    // on where the first stopped.
    while (room_ && sent < bytes.size()) {
      const int32_t n =
          static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(capacity_), bytes.size() - sent));
      memcpy(room_, bytes.data() + sent, static_cast<size_t>(n));
      sent += static_cast<size_t>(n);
      // Kept because room_ is replaced by the next buffer in the statement below; the loader has
      // to be given the buffer just filled.
      uint8_t* written = room_;
      room_ = movie.TakeStreamData(nullptr, &written, n, &capacity_);
      if (SoundStreamLoader* loader = movie.GetSoundStreamLoader()) {
        loader->OnData(nullptr, written, n);
        loader->PumpFrame();
      }
    }
  }
  // The chunks' bytes in order.
  Bytes Output() {
    Bytes out;
    SoundStreamLoader* loader = movie.GetSoundStreamLoader();
    SwfChunkQueue& q = loader->output();
    for (int32_t i = 0; i < q.Count(); ++i) {
      const SwfChunkQueue::Entry& e = q.entry((q.head() + i) % q.capacity());
      out.insert(out.end(), e.data, e.data + e.length);
    }
    return out;
  }

  Movie movie;

 private:
  uint8_t* room_ = nullptr;
  int32_t capacity_ = 0;
};

TEST(SoundInputQueue, ConsumedBuffersGoBackToTheRing) {
  PlayerEnv env;
  StreamingMovie s(&env);
  ASSERT_TRUE(s.Open(100000));
  SoundStreamLoader* loader = s.movie.GetSoundStreamLoader();
  ASSERT_NE(nullptr, loader);
  ReceiveRing* ring = s.movie.receive_ring;
  ASSERT_NE(nullptr, ring);
  // Take a free buffer of the ring as the host would fill it.
  uint8_t* b = ring->buffers[0];
  ASSERT_NE(nullptr, b);
  // An empty slot marks the buffer as handed out; left in place it would be in the ring and in the
  // input queue at once.
  ring->buffers[0] = nullptr;
  SoundInputQueue& in = loader->input();
  in.Push(b, ring->buffer_size);
  const uint8_t* p = nullptr;
  int32_t n = 0;
  in.Peek(&p, &n);
  EXPECT_EQ(b, p);
  EXPECT_EQ(ring->buffer_size, n);
  in.Consume(1000);
  in.Peek(&p, &n);
  EXPECT_EQ(b + 1000, p);
  EXPECT_EQ(ring->buffer_size - 1000, n);
  // Read before the last Consume, since the emptied buffer is expected in the slot that was next
  // for writing at that moment.
  const int32_t write_index = ring->write_index;
  in.Consume(n);
  in.Peek(&p, &n);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(b, ring->buffers[write_index]) << "back in the ring";
  EXPECT_EQ(ring->buffer_size, in.consumed());
}

// An ID3v2 tag of the given size in all (a text frame, then padding).
Bytes Id3v2Block(size_t size) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  // The size field leaves out the 10-byte header and holds 7 bits a byte: a 300-byte tag has a
  // body of 290 = 2 * 128 + 34, stored as 0, 0, 2, 34. The size must be at least 43, as offsets up
  // to 42 are written below.
  const uint32_t body = static_cast<uint32_t>(size - 10);
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
  const char frame[] = "TIT2\0\0\0\x04\0\0\0Hi!";
  tag.insert(tag.end(), frame, frame + sizeof frame - 1);
  tag.resize(size, 0);
  // Bytes that look like an MPEG header without a second one behind.
  tag[40] = 0xFF;
  tag[41] = 0xFB;
  tag[42] = 0x90;
  return tag;
}

Bytes LameMp3(int rate, int kbps, double seconds) {
  swftest::Tone tone;
  tone.rate = rate;
  tone.seconds = seconds;
  return swftest::EncodeLameMp3(swftest::MakeSoxTone(tone), rate, 1, kbps);
}

struct Tag {
  int code;
  int32_t body;    // offset of the body
  int32_t length;
};

std::vector<Tag> Tags(const Bytes& swf, int32_t from) {
  std::vector<Tag> tags;
  int32_t p = from;
  while (p + 2 <= static_cast<int32_t>(swf.size())) {
    // The low 6 bits are the length and the rest the code: code 18 with length 6 is 18 * 64 + 6 =
    // 0x0486, stored low byte first.
    const uint16_t head = static_cast<uint16_t>(swf[p] | swf[p + 1] << 8);
    int32_t length = head & 0x3F;
    p += 2;
    // 63 is no length but says that the real one follows in 4 bytes. They are copied as they lie,
    // which needs a little-endian host.
    if (length == 0x3F) {
      memcpy(&length, &swf[p], 4);
      p += 4;
    }
    tags.push_back({head >> 6, p, length});
    p += length;
  }
  return tags;
}

TEST(Mp3Conversion, ALameFileWithAnId3Block) {
  const Bytes mp3 = LameMp3(44100, 128, 1.0);
  ASSERT_FALSE(mp3.empty());
  int samples_per_frame = 0;
  const int frames = swftest::CountMp3Frames(mp3, &samples_per_frame);
  ASSERT_GT(frames, 30);
  Bytes file = Id3v2Block(300);
  file.insert(file.end(), mp3.begin(), mp3.end());

  PlayerEnv env;
  StreamingMovie s(&env);
  ASSERT_TRUE(s.Open(static_cast<int32_t>(file.size())));
  s.Deliver(file);
  SoundStreamLoader* loader = s.movie.GetSoundStreamLoader();
  ASSERT_NE(nullptr, loader);
  loader->EndOfStream();
  EXPECT_EQ(frames, loader->frames_converted());
  EXPECT_EQ(kContentMp3Stream, s.movie.content_type);

  const Bytes swf = s.Output();
  ASSERT_GT(swf.size(), 30u);
  EXPECT_EQ(0, memcmp(swf.data(), "FWS\x06", 4));
  // RECT 0..200 twips in 15-bit fields, the rate, then 1000 frames.
  SwfReader r;
  r.Attach(nullptr, swf.data(), 8, 6, static_cast<int32_t>(swf.size()), 0);
  IntRect stage;
  r.ReadRect(&stage);
  EXPECT_EQ(0, stage.xmin);
  EXPECT_EQ(200, stage.xmax);
  EXPECT_EQ(200, stage.ymax);
  const uint16_t rate = r.ReadU16();
  // 8.8 frames a second of 1152-sample frames at 44.1 kHz: 38.28.
  EXPECT_NEAR(256.0 * 44100 / 1152, rate, 1.0);
  EXPECT_EQ(1000, r.ReadU16());
  const std::vector<Tag> tags = Tags(swf, r.Position());
  ASSERT_GE(tags.size(), 5u);
  EXPECT_EQ(18, tags[0].code);
  ASSERT_EQ(6, tags[0].length);
  // 0x2E is 0010 1110: format 2 for MP3, rate code 3, then a 1 for 16-bit samples and a 0 for
  // mono.
  EXPECT_EQ(0x2E, swf[tags[0].body + 1]) << "MP3, 44 kHz, 16-bit, mono";
  EXPECT_EQ(1152, swf[tags[0].body + 2] | swf[tags[0].body + 3] << 8);
  EXPECT_EQ(1, tags[1].code);
  // The first frame: a block of zeros as long as the frame, then its own.
  EXPECT_EQ(19, tags[2].code);
  EXPECT_EQ(19, tags[3].code);
  EXPECT_EQ(tags[2].length, tags[3].length);
  // The check starts at 4 because a block opens with two 16-bit fields, the sample count and the
  // seek samples, before the MP3 data.
  for (int32_t i = 4; i < tags[2].length; ++i) ASSERT_EQ(0, swf[tags[2].body + i]);
  EXPECT_EQ(0xFF, swf[tags[3].body + 4]);
  EXPECT_EQ(1152, swf[tags[3].body] | swf[tags[3].body + 1] << 8);
  EXPECT_EQ(1152, swf[tags[3].body + 2] | swf[tags[3].body + 3] << 8);
  int show_frames = 0;
  int blocks = 0;
  for (const Tag& t : tags) {
    show_frames += t.code == 1;
    blocks += t.code == 19;
  }
  // One ShowFrame stands before any sound, as tags[1], and is part of this count; the blocks have
  // one more for the leading zeros.
  EXPECT_EQ(frames, show_frames);
  EXPECT_EQ(frames + 1, blocks);
  // End follows the input's end.
  EXPECT_EQ(0, tags.back().code);
  EXPECT_EQ(0, tags.back().length);
  // A seek point per whole second converted.
  EXPECT_EQ(0, loader->GetSeekPoint(1) < 0 ? 0 : 1) << "no second second in one second of sound";
  // Seek points are offsets in the delivered input, so the first lies behind the 300-byte tag.
  EXPECT_GE(loader->GetSeekPoint(0), 300);
}

// A stream of synthetic frames: each a header and zeros up to its length.
Bytes SyntheticFrames(uint8_t b1, uint8_t b2, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const uint8_t h[4] = {0xFF, b1, b2, 0xC0};
    // The parser gives the frame's length in bits: for 0xFB 0x90 it is 144 * 128000 / 44100 bytes,
    // cut to 417. A header it rejects gives an empty stream, which callers have to tell from a
    // real one.
    uint32_t bits = 0;
    if (!ParseMpegAudioFrameHeader(h, &bits, nullptr, nullptr)) return Bytes();
    Bytes frame(bits / 8, 0);
    memcpy(frame.data(), h, 4);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(Mp3Conversion, TheHeadsRateCodeFollowsTheVersionAndRate) {
  struct Case {
    const char* name;
    uint8_t b1;
    uint8_t b2;
    int rate_code;
  };
  const Case cases[] = {
      {"MPEG-2 22050 Hz", 0xF3, 0x80, 2},   {"MPEG-2 24000 Hz", 0xF3, 0x84, 3},
      {"MPEG-2.5 11025 Hz", 0xE3, 0x80, 1}, {"MPEG-2.5 12000 Hz", 0xE3, 0x84, 2},
      {"MPEG-1 44100 Hz", 0xFB, 0x90, 3},   {"MPEG-2.5 8000 Hz", 0xE3, 0x88, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes mp3 = SyntheticFrames(c.b1, c.b2, 6);
    ASSERT_FALSE(mp3.empty());
    PlayerEnv env;
    StreamingMovie s(&env);
    ASSERT_TRUE(s.Open(0));
    s.Deliver(mp3);
    s.movie.GetSoundStreamLoader()->EndOfStream();
    const Bytes swf = s.Output();
    ASSERT_GT(swf.size(), 30u);
    // RECT of 15-bit fields: 9 bytes; rate and count: 4; tag header: 6.
    const uint8_t stream_format = swf[8 + 9 + 4 + 6 + 1];
    EXPECT_EQ(c.rate_code, (stream_format >> 2) & 3);
    EXPECT_EQ(0x20, stream_format & 0xF0);
    EXPECT_EQ(6, s.movie.GetSoundStreamLoader()->frames_converted());
  }
}

TEST(Mp3Conversion, AnOversizedFrameIsDroppedIn1050ByteSteps) {
  // MPEG-1 Layer III at 320 kbit/s and 32 kHz: 1440-byte frames; then
  // ordinary 417-byte ones, whose headers follow at once.
  const Bytes big = SyntheticFrames(0xFB, 0xE8, 1);
  ASSERT_EQ(1440u, big.size());
  Bytes data = big;
  const Bytes small = SyntheticFrames(0xFB, 0x90, 8);
  data.insert(data.end(), small.begin(), small.end());
  PlayerEnv env;
  StreamingMovie s(&env);
  ASSERT_TRUE(s.Open(0));
  s.Deliver(data);
  s.movie.GetSoundStreamLoader()->EndOfStream();
  // One step of 1050 leaves 390 zeros of the big frame. A second blind step would cut 660 bytes
  // into the ordinary frames and lose some, so the next header has to be found first for all 8 to
  // count.
  EXPECT_EQ(8, s.movie.GetSoundStreamLoader()->frames_converted());
  const Bytes swf = s.Output();
  const std::vector<Tag> tags = Tags(swf, 8 + 9 + 4);
  ASSERT_GE(tags.size(), 4u);
  EXPECT_EQ(417 + 4, tags[3].length) << "the first frame taken is an ordinary one";
}

TEST(Mp3Conversion, ASeekGoesToAConvertedFrameWaitsForALaterOneOrFailsPastTheEnd) {
  const Bytes mp3 = LameMp3(44100, 128, 3.0);
  ASSERT_GT(mp3.size(), 40000u);
  PlayerEnv env;
  StreamingMovie s(&env);
  ASSERT_TRUE(s.Open(static_cast<int32_t>(mp3.size())));
  // At 128 kbit/s 20000 bytes are 1.25 s, about 47 frames of some 115 in all, so converted + 20 is
  // still to come and lies inside the file.
  const Bytes head(mp3.begin(), mp3.begin() + 20000);
  s.Deliver(head);
  SoundStreamLoader* loader = s.movie.GetSoundStreamLoader();
  SoundStreamStatus* status = loader->status();
  ASSERT_NE(nullptr, status);
  const int32_t converted = loader->frames_converted();
  ASSERT_GT(converted, 10);

  // Converted: the movie goes to the chunk that holds it.
  EXPECT_TRUE(loader->Seek(converted / 2));
  EXPECT_EQ(SoundStreamStatus::kSeekNone, status->seek_state);
  EXPECT_NE(nullptr, s.movie.reader.data());

  // Later than converted: the movie waits without data.
  const int32_t later = converted + 20;
  // Seek returns true for a wait as well; the status, not the result, tells whether the movie has
  // data to go on with.
  EXPECT_TRUE(loader->Seek(later));
  EXPECT_EQ(SoundStreamStatus::kSeekWaiting, status->seek_state);
  EXPECT_EQ(later, status->seek_frame);
  EXPECT_EQ(nullptr, s.movie.reader.data());
  // The rest arrives: the seek completes in the chunk holding the frame.
  const Bytes rest(mp3.begin() + 20000, mp3.end());
  s.Deliver(rest);
  loader->EndOfStream();
  EXPECT_EQ(SoundStreamStatus::kSeekNone, status->seek_state);
  ASSERT_NE(nullptr, s.movie.reader.data());
  EXPECT_LE(s.movie.current_frame, later);
  EXPECT_TRUE(s.movie.TestFlag(kTimelinePlaying));

  // Past the end of an ended input the seek fails.
  EXPECT_FALSE(loader->Seek(loader->frames_converted() + 50));
  EXPECT_EQ(SoundStreamStatus::kSeekFailed, status->seek_state);
}

TEST(Mp3Conversion, EveryCutOfAFileIsConvertedSafely) {
  const Bytes mp3 = LameMp3(22050, 32, 0.3);
  ASSERT_FALSE(mp3.empty());
  // Cuts of 0, 37 and so on up to 592 fall at different places in the first frames, which are
  // about 104 bytes long at 32 kbit/s and 22050 Hz, so a stream can open in the middle of a frame.
  for (size_t cut = 0; cut < 600 && cut < mp3.size(); cut += 37) {
    SCOPED_TRACE(cut);
    PlayerEnv env;
    StreamingMovie s(&env);
    ASSERT_TRUE(s.Open(0));
    Bytes part(mp3.begin() + static_cast<long>(cut), mp3.end());
    s.Deliver(part);
    s.movie.GetSoundStreamLoader()->EndOfStream();
    EXPECT_GE(s.movie.GetSoundStreamLoader()->frames_converted(), 0);
  }
}

}  // namespace
