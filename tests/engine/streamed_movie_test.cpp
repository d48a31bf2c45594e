// Movies that arrive in pieces through a host URL stream play while the rest
// is still coming. Queued frame actions, cached constant pools, functions,
// shapes and sprite timelines all point into the movie's data, so the
// buffer the movie plays from must stay where it is until the movie goes:
// each case streams a movie of more than one host unit (its buffer is a host
// block of its own, which the sanitizers watch) and checks that nothing
// read through those pointers after the rest arrived came from elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/action_queue.h"
#include "player/script/script_machine.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_test_util.h"
#include "tests/support/rgb565_colours.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;
using rgb565::kRed;
using rgb565::kGreen;
using rgb565::kBlack;
// A tag the player does not know: it is skipped, and it makes the movie
// larger than a host unit.
constexpr uint16_t kPaddingTag = 200;
constexpr size_t kPadding = 70000;
constexpr int32_t kNoHeaders = -2;

swftest::Shape Square(int32_t x, int32_t y, int32_t size, swftest::RGBA color) {
  return swftest::Shape::FilledRect(x * kTw, y * kTw, (x + size) * kTw, (y + size) * kTw, color);
}

// Frame 0 draws a red square, places a sprite that traces its three frames,
// defines a function and traces its own texts, all through a constant pool;
// frame 1, behind a padding tag that the first pieces do not reach, calls
// the function, places a green square and moves the red one down, so that
// it is drawn again from its definition. The pool's
// text that says every frame is there is read from the pool only when the
// movie comes round to frame 0 again, after the whole movie arrived.
swftest::Bytes PaddedMovie(bool compressed) {
  swftest::Movie movie(7);
  movie.Compressed(compressed);
  movie.Background({0, 0, 0});
  movie.DefineShape(1, Square(20, 20, 40, swftest::RGBA(255, 0, 0)));
  movie.PlaceObject2(1, 1);
  swftest::Sprite& sprite = movie.DefineSprite(2);
  for (int i = 0; i < 3; ++i) {
    sprite.DoAction().Push("s" + std::to_string(i)).Trace();
    sprite.ShowFrame();
  }
  movie.PlaceObject2(2, 2);
  movie.DoAction()
      .ConstantPool({"f0", "every frame is there", "a", "b"})
      .DefineFunction("sum", {"a", "b"},
                      [](swftest::Actions& a) {
                        a.Push(swftest::Const{2}).GetVariable();
                        a.Push(swftest::Const{3}).GetVariable().Add2().Return();
                      })
      .Push(swftest::Const{0})
      .Trace()
      // The last frame (0-based 2) has arrived: every frame is there.
      .BeginWaitForFrame(2)
      .Push(swftest::Const{1})
      .Trace()
      .EndWait();
  movie.ShowFrame();
  swftest::Bytes padding(kPadding);
  for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  movie.Tag(kPaddingTag, padding, true);
  movie.DefineShape(3, Square(100, 20, 40, swftest::RGBA(0, 255, 0)));
  movie.PlaceObject2(3, 3);
  movie.MoveObject2(1).At(0, 80 * kTw);
  movie.DoAction().Push(3, 2, 2, "sum").CallFunction().Trace().Push("f1").Trace();
  movie.ShowFrame();
  movie.DoAction().Push("f2").Trace();
  movie.ShowFrame();
  return movie.Finish();
}

struct DeliveryCase {
  const char* name;
  bool compressed;
  // The size the stream's headers announce: 0 unknown, -1 the true size,
  // else this many bytes more (or, negative, fewer) than the true size.
  int32_t announced;
  int32_t piece;
  // Frames of the root that arrive whole, and whether the root knows it has
  // all of them (and so goes round to frame 0 again).
  int frames;
  bool loops;
  // Headers once more once the first frame shows (as announced), or none.
  int32_t again = kNoHeaders;
};

void PrintTo(const DeliveryCase& c, std::ostream* out) { *out << c.name; }

int32_t Announced(const DeliveryCase& c, size_t size) {
  if (c.announced == 0) return 0;
  if (c.announced == -1) return static_cast<int32_t>(size);
  return static_cast<int32_t>(size) + c.announced;
}

// Delivers pieces until level 0 shows its first frame (its actions queued,
// not yet run); false when the stream ends before.
bool DeliverUntilShown(EngineDriver* driver, int32_t piece) {
  while (!driver->player()->rootMovieLoaded) {
    if (!driver->DeliverStream(piece)) return false;
  }
  return true;
}

bool InMovieData(const Movie& movie, const uint8_t* p) {
  return movie.data() && p >= movie.data() && p < movie.data() + movie.total_length;
}

const DeliveryCase kCases[] = {
    {"announced size", false, -1, 997, 3, true},
    {"unknown size", false, 0, 997, 3, true},
    {"announced size, one byte at a time at first", false, -1, 1, 3, true},
    {"compressed, announced size", true, -1, 613, 3, true},
    {"compressed, unknown size", true, 0, 613, 3, true},
    // The stream stays open for bytes that never come.
    {"announced size larger than the movie", false, 4096, 1500, 3, false},
    // The stream ends where it said: frame 1 never arrives whole.
    {"announced size smaller than the movie", false, -30000, 1500, 1, false},
    // A host that sends the stream's headers again while the body comes.
    {"announced size, the same headers again", false, -1, 997, 3, true, -1},
    {"unknown size, headers again", false, 0, 997, 3, true, 0},
    {"compressed, unknown size, headers again with the size", true, 0, 613, 3, true, -1},
    {"compressed, announced size, headers again without one", true, -1, 613, 3, true, 0},
};

class StreamedMovie : public testing::TestWithParam<DeliveryCase> {};

TEST_P(StreamedMovie, WhatTheFirstFrameSetUpKeepsReadingTheSameBytes) {
  const DeliveryCase& c = GetParam();
  const swftest::Bytes bytes = PaddedMovie(c.compressed);
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.OpenStream(bytes, Announced(c, bytes.size())));
  ASSERT_TRUE(DeliverUntilShown(&driver, c.piece));
  ASSERT_LT(driver.stream_sent(), bytes.size() / 2) << "the first frame comes early";
  Movie& level = *driver.player()->movies().level_zero();
  const uint8_t* data = level.data();
  ASSERT_NE(nullptr, data);
  const ActionBlock* queued = driver.player()->queue(ScriptMachine::kMainQueue)->head();
  ASSERT_NE(nullptr, queued) << "the first frame's actions wait for the next step";
  EXPECT_TRUE(InMovieData(level, queued->data));
  if (c.again != kNoHeaders) {
    DeliveryCase headers = c;
    headers.announced = c.again;
    ASSERT_TRUE(driver.StreamHeaders(Announced(headers, bytes.size())))
        << "the stream goes on";
    EXPECT_EQ(data, level.data());
  }

  // More bytes arrive while the actions still wait; then the first step
  // runs them and draws the square.
  ASSERT_TRUE(driver.DeliverStream(c.piece));
  driver.Step();
  EXPECT_EQ((Strings{"s0", "f0"}), driver.TakeTraces());
  EXPECT_EQ(kRed, driver.Pixel(40, 40));
  EXPECT_EQ(kBlack, driver.Pixel(120, 40)) << "frame 1 has not arrived";

  // The rest arrives, far more than any first buffer holds.
  while (driver.DeliverStream(c.piece)) {
    ASSERT_EQ(data, level.data()) << "the data moved at byte " << driver.stream_sent();
  }
  const int32_t announced = Announced(c, bytes.size());
  const size_t ends_at = announced > 0 ? std::min<size_t>(announced, bytes.size()) : bytes.size();
  EXPECT_EQ(ends_at, driver.stream_sent());
  EXPECT_EQ(data, level.data());

  // The sprite reads on from where its tags were; the shapes are drawn,
  // the red one again where frame 1 moved it.
  const Strings second = c.frames > 1 ? Strings{"s1", "5", "f1"} : Strings{"s1"};
  const Strings third = c.frames > 2 ? Strings{"s2", "f2"} : Strings{"s2"};
  // Frame 0 again: the same pool, and its second text.
  const Strings again = c.loops ? Strings{"s0", "f0", "every frame is there"} : Strings{"s0"};
  driver.Step();
  EXPECT_EQ(second, driver.TakeTraces());
  EXPECT_EQ(c.frames > 1 ? kBlack : kRed, driver.Pixel(40, 40));
  EXPECT_EQ(c.frames > 1 ? kRed : kBlack, driver.Pixel(40, 120));
  EXPECT_EQ(c.frames > 1 ? kGreen : kBlack, driver.Pixel(120, 40));
  driver.Step();
  EXPECT_EQ(third, driver.TakeTraces());
  driver.Step();
  EXPECT_EQ(again, driver.TakeTraces());
  EXPECT_TRUE(driver.host().errors.empty());
}

// The headers of a redirect announce that response's own length; the final
// response announces none. Its small first buffer cannot hold the earlier
// length, so the movie's header sizes the data instead.
TEST(StreamedMovieHeaders, ALengthOfEarlierHeadersDoesNotOutgrowTheFirstBuffer) {
  const swftest::Bytes bytes = PaddedMovie(false);
  const int32_t size = static_cast<int32_t>(bytes.size());
  EngineDriver driver;
  ASSERT_TRUE(driver.OpenStream(bytes, size + 5000));
  ASSERT_TRUE(driver.StreamHeaders(0));
  ASSERT_EQ(Movie::kFirstReceiveCapacity, driver.stream_capacity());
  ASSERT_TRUE(driver.DeliverStream(997));
  const Movie& level = *driver.player()->movies().level_zero();
  ASSERT_EQ(size, level.total_length) << "the room handed out ends with the data's buffer";
  EXPECT_EQ(size - 997, driver.stream_capacity());
  while (driver.DeliverStream(997)) {
  }
  EXPECT_EQ(bytes.size(), driver.stream_sent());
  EXPECT_EQ(0, memcmp(bytes.data(), level.data(), bytes.size()));
  // Every frame is there from the start.
  driver.Run(4);
  EXPECT_EQ((Strings{"s0", "f0", "every frame is there", "s1", "5", "f1", "s2", "f2", "s0", "f0",
                     "every frame is there"}),
            driver.TakeTraces());
  EXPECT_TRUE(driver.host().errors.empty());
}

// Test names from the case names: their words capitalised and joined.
std::string CaseName(const testing::TestParamInfo<DeliveryCase>& info) {
  std::string name;
  bool word_start = true;
  for (const char* p = info.param.name; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (!isalnum(ch)) {
      word_start = true;
      continue;
    }
    name += static_cast<char>(word_start ? toupper(ch) : ch);
    word_start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedMovie, testing::ValuesIn(kCases), CaseName);

// A first frame with content of the other script machine (DoABC) while the
// rest of a movie larger than a host unit is still coming: the movie is
// emptied and the built-in movie takes its place. The room the host was
// handed for the next bytes went with the data, so the stream ends there
// and the host writes nothing more (a write into the freed host block is
// what the sanitizers would report). Announced and unknown sizes alike.
TEST(StreamedMovieReplaced, ContentOfTheOtherScriptMachineEndsTheStream) {
  for (const int32_t announced : {1, 0}) {
    SCOPED_TRACE(announced);
    swftest::Movie movie(6);
    movie.Background({0, 0, 0});
    movie.Tag(82, swftest::Bytes{1, 0, 0, 0, 'a', 0, 0x10, 0, 0x2E, 0});
    movie.ShowFrame();
    movie.Tag(kPaddingTag, swftest::Bytes(kPadding, 0x92), true);
    movie.DoAction().Push("never").Trace();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(driver.OpenStream(bytes, announced ? static_cast<int32_t>(bytes.size()) : 0));
    ASSERT_TRUE(driver.DeliverStream(200));
    const size_t sent = driver.stream_sent();
    ASSERT_LT(sent, bytes.size());
    EXPECT_EQ(0, driver.player()->movies().level_zero()->load_stream_id);
    EXPECT_FALSE(driver.DeliverStream(4096));
    EXPECT_EQ(sent, driver.stream_sent());
    EXPECT_EQ(0, driver.stream_capacity());
    driver.Run(3);
    EXPECT_TRUE(driver.TakeTraces().empty());
  }
}

}  // namespace
