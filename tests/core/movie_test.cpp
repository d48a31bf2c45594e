/*
 * Loads built movies into Movie objects without playing them, then checks the header fields,
 * flags, data buffer and load status. Bytes go through Load into LoadFromMemory; a failure shows
 * in the movie's load_status and in the errors the player collected. Some tests use the player's
 * own level 0, others a local Movie, which needs owner_player set to belong to a player. A local
 * Movie is declared after its PlayerEnv so that it is destroyed before the engine it was made on.
 */
#include "player/core/movies/movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "player/core/movies/broken_swf_movie.h"
#include "tests/core/core_test_env.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// With kLoadCopy the movie keeps its own copy and bytes may change afterwards. With kLoadShare it
// reads from bytes, which must then outlive the movie's use of them.
bool Load(Movie& movie, Bytes& bytes, int mode = Movie::kLoadCopy) {
  return movie.LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), mode);
}

TEST(Movie, FreshMovie) {
  PlayerEnv env;
  Movie m(env.engine.context(), false);
  EXPECT_EQ(&m, m.root_movie);
  EXPECT_EQ(-1, m.total_length);
  EXPECT_EQ(-1, m.frames_loaded);
  EXPECT_EQ(-1, m.import_wait);
  EXPECT_EQ(1, m.frame_interval);
  EXPECT_EQ(1, m.frame_size_multiplier);
  EXPECT_EQ(kMovieOwnsData, m.movie_flags);
  EXPECT_EQ(0, m.swf_version);
  EXPECT_EQ(AsValue::kTypeUndefined, m.data_target.GetType());
  EXPECT_EQ(2, m.url.kind());
  // No version yet and not inside a clip: the newest.
  EXPECT_EQ(9, m.GetSwfVersion());
  // The 7s show that a failed query leaves its outputs alone.
  int32_t w = 7, h = 7;
  EXPECT_FALSE(m.GetFrameSizePixels(&w, &h));
  EXPECT_EQ(7, w);
  // The second constructor argument adds kMovieRealMovie to the flags.
  Movie real(env.engine.context(), true);
  EXPECT_EQ(kMovieOwnsData | kMovieRealMovie, real.movie_flags);
}

TEST(Movie, FrameSizeInPixels) {
  PlayerEnv env;
  struct Case {
    swftest::Rect frame;
    int32_t width, height;
  } cases[] = {
      {{0, 11000, 0, 8000}, 550, 400},
      {{0, 19, 0, 39}, 0, 1},
      {{-100, 100, 20, 60}, 10, 2},
  };
  // The frame is in twips, 20 to a pixel, and the size is the span between the edges, rounded
  // down. From -100 to 100 is 200 twips, so 10 pixels; 19 twips give 0 and 39 give 1.
  for (const Case& c : cases) {
    swftest::Movie b(6);
    b.SetFrameSize(c.frame).ShowFrame();
    Bytes bytes = b.Finish();
    Movie m(env.engine.context(), true);
    m.owner_player = &env.player;
    ASSERT_TRUE(Load(m, bytes));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(m.GetFrameSizePixels(&w, &h));
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    // A failed load has no size, even though the header was parsed before.
    m.load_status = -1;
    EXPECT_FALSE(m.GetFrameSizePixels(&w, &h));
  }
}

TEST(Movie, LoadsAWholeMovieFromMemory) {
  PlayerEnv env;
  Movie& m = *env.player.movies().level_zero();
  swftest::Movie b(7);
  // The rate is 8.8 fixed point: 0x1800 is 24 frames a second.
  b.SetFrameSize({0, 11000, 0, 8000}).SetFrameRate88(0x1800);
  b.Background({1, 2, 3}).ShowFrame().ShowFrame();
  Bytes bytes = b.Finish();
  ASSERT_TRUE(Load(m, bytes));
  EXPECT_EQ(Movie::kAllFramesLoaded, m.frames_loaded);
  EXPECT_EQ(7, m.swf_version);
  EXPECT_TRUE(m.TestMovieFlag(kMovieCaseSensitive | kMovieHeaderParsed | kMovieConfirmedSwf));
  EXPECT_EQ(2, m.frame_count);
  EXPECT_EQ(0x1800 << 8, m.frame_rate);
  // The rate is stored as 16.16, here 1572864, so the whole division gives 41, the milliseconds of
  // a frame rounded down.
  EXPECT_EQ(65536000 / (0x1800 << 8), m.frame_interval);
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), m.total_length);
  EXPECT_EQ(m.total_length, m.data_length);
  // The reader is left at the first tag, ready for playing to begin.
  EXPECT_EQ(m.first_tag_position, m.reader.Position());
  EXPECT_NE(bytes.data(), m.data());  // copied
  EXPECT_EQ(0, memcmp(bytes.data(), m.data(), bytes.size()));
  // Level 0 tells the host its size.
  EXPECT_EQ(550, env.player.root_width);
  EXPECT_EQ(400, env.player.root_height);
  EXPECT_TRUE(env.player.errors.empty());
}

TEST(Movie, SharedAndAdoptedBuffers) {
  PlayerEnv env;
  swftest::Movie b(6);
  b.ShowFrame();
  Bytes bytes = b.Finish();
  Movie shared(env.engine.context(), true);
  ASSERT_TRUE(Load(shared, bytes, Movie::kLoadShare));
  EXPECT_EQ(bytes.data(), shared.data());
  EXPECT_FALSE(shared.TestMovieFlag(kMovieOwnsData));
  // Reset drops the pointer without freeing or writing the buffer, since the movie never owned it;
  // byte 3, the version, still reads 6 afterwards.
  shared.Reset();
  EXPECT_EQ(nullptr, shared.data());
  EXPECT_EQ(0x06, bytes[3]);  // the caller's buffer is untouched
}

TEST(Movie, CompressedMovieInflatesThroughZlib) {
  PlayerEnv env;
  swftest::Movie b(8);
  b.Compressed();
  b.Background({9, 9, 9});
  // Twenty shapes of different widths, from 20 to 1920 twips, give the stream a body to inflate.
  for (int i = 0; i < 20; ++i) b.DefineShape(static_cast<uint16_t>(i + 1),
                                             swftest::Shape::FilledRect(0, 0, 100 * i + 20, 300, {1, 2, 3}));
  b.ShowFrame().ShowFrame().ShowFrame();
  Bytes bytes = b.Finish();
  const Bytes plain = swftest::Uncompress(bytes);
  ASSERT_FALSE(plain.empty());
  Movie& m = *env.player.movies().level_zero();
  ASSERT_TRUE(Load(m, bytes));
  EXPECT_TRUE(m.TestMovieFlag(kMovieCompressed));
  // The data length is the inflated size, not that of the compressed bytes handed in.
  EXPECT_EQ(static_cast<int32_t>(plain.size()), m.data_length);
  // The signature's first letter is checked by itself, and the comparison below starts at byte 1.
  // The movie in memory says 'F', uncompressed, while the flag still records how it arrived.
  EXPECT_EQ('F', m.data()[0]);
  EXPECT_EQ(0, memcmp(plain.data() + 1, m.data() + 1, plain.size() - 1));
  EXPECT_EQ(3, m.frame_count);
  EXPECT_EQ(Movie::kAllFramesLoaded, m.frames_loaded);
  // The inflater is gone once the whole movie is in.
  EXPECT_EQ(nullptr, m.inflate);
}

TEST(Movie, CorruptMoviesFailTheLoad) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t status;
  };
  swftest::Movie good(8);
  good.Compressed().Background({1, 1, 1}).ShowFrame();
  Bytes zlib_broken = good.Finish();
  // The zlib stream starts at byte 8, so bytes 12 and 13 lie inside its compressed data, and the
  // plain header before it stays intact.
  zlib_broken[12] ^= 0x55;
  zlib_broken[13] ^= 0x55;
  swftest::Movie longer(8);
  longer.Compressed().ShowFrame();
  Bytes length_lies = longer.Finish();
  // Byte 4 is the lowest byte of the length field, which counts the inflated movie. The stream
  // itself stays valid and merely ends too early.
  length_lies[4] = static_cast<uint8_t>(length_lies[4] + 40);  // claims 40 more bytes
  Bytes not_swf(40, 'x');
  const Case cases[] = {
      {"not a movie", not_swf, -1},
      {"corrupt zlib stream", zlib_broken, -4},
      {"inflates shorter than its length field", length_lies, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The errors and the stopping state belong to the player, so each row needs a new one.
    PlayerEnv env;
    Bytes bytes = c.bytes;
    EXPECT_FALSE(Load(*env.player.movies().level_zero(), bytes));
    EXPECT_EQ(c.status, env.player.movies().level_zero()->load_status);
    ASSERT_FALSE(env.player.errors.empty());
    EXPECT_EQ(EI_CorruptSWFDataError, env.player.errors[0]);
    EXPECT_TRUE(env.player.stopping());
  }
}

TEST(Movie, ActionScript3IsReplacedByTheBrokenMovie) {
  PlayerEnv env;
  swftest::Movie b(9);
  b.FileAttributes(swftest::kAttrActionScript3).Background({0, 0, 0}).ShowFrame();
  Bytes bytes = b.Finish();
  Movie& m = *env.player.movies().level_zero();
  ASSERT_TRUE(Load(m, bytes));
  // Everything checked from here on, the length, version 7 and the size of 176 by 208, comes from
  // the built-in movie instead of the bytes loaded.
  EXPECT_EQ(static_cast<int32_t>(kBrokenSwfMovieSize), m.total_length);
  EXPECT_EQ(m.total_length, m.data_length);
  EXPECT_EQ(0, memcmp(kBrokenSwfMovie, m.data(), kBrokenSwfMovieSize));
  EXPECT_EQ(7, m.swf_version);
  EXPECT_EQ(std::vector<int>({15}), env.player.errors);
  EXPECT_EQ(176, env.player.root_width);
  EXPECT_EQ(208, env.player.root_height);
  // The same movie as version 8 plays.
  PlayerEnv env8;
  // Only the version byte changes; the ActionScript 3 attribute stays set, so it forces the
  // replacement in version 9 but not in version 8.
  bytes[3] = 8;
  ASSERT_TRUE(Load(*env8.player.movies().level_zero(), bytes));
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), env8.player.movies().level_zero()->total_length);
  EXPECT_TRUE(env8.player.errors.empty());
}

TEST(Movie, ReferencesAndPendingLoadInit) {
  PlayerEnv env;
  Movie m(env.engine.context(), true);
  m.owner_player = &env.player;
  MovieRef* ref = m.GetMovieReference();
  ASSERT_NE(nullptr, ref);
  EXPECT_EQ(&m, ref->movie);
  // The reference is made on the first call and handed out again on later ones.
  EXPECT_EQ(ref, m.GetMovieReference());
  // One call sets both totals.
  m.SetExpectedTotal(1234);
  EXPECT_EQ(1234, m.expected_total);
  EXPECT_EQ(1234, m.receive_expected_total);
  m.NoteFinalLocation();
  EXPECT_TRUE(m.TestMovieFlag(kMovieAwaitingPolicy));
  EXPECT_FALSE(m.TestMovieFlag(kMovieCompletionDeferred));
}

TEST(Movie, ResetFreesTheDictionaryAndTables) {
  PlayerEnv env;
  Movie& m = *env.player.movies().level_zero();
  swftest::Movie b(6);
  b.ShowFrame();
  Bytes bytes = b.Finish();
  ASSERT_TRUE(Load(m, bytes));
  Allocator* heap = &env.engine.context()->heap_allocator();
  for (uint16_t id = 1; id <= 70; ++id) ASSERT_NE(nullptr, m.dictionary.Create(heap, &m, id));
  // The key comes from the engine's small object allocator and isn't freed here, because it stays
  // with the table once set. Four bytes hold "Sym" and its NUL.
  char* key = static_cast<char*>(env.engine.context()->SmallObjectAllocator()->Alloc(4));
  memcpy(key, "Sym", 4);
  ASSERT_TRUE(m.export_table.Set(key, 1));
  ASSERT_EQ(70u, m.dictionary.Count());
  m.Reset();
  EXPECT_EQ(0u, m.dictionary.Count());
  EXPECT_EQ(0u, m.export_table.count());
  EXPECT_EQ(nullptr, m.data());
  EXPECT_EQ(-1, m.total_length);
  EXPECT_EQ(-1, m.frames_loaded);
  // Reset drops the flags gained by loading but keeps kMovieRealMovie, which was given at
  // construction, so the movie can be loaded again as the same kind.
  EXPECT_EQ(kMovieOwnsData | kMovieRealMovie, m.movie_flags);
  EXPECT_EQ(-1, m.current_frame);
}

TEST(Movie, LevelZeroBelongsToThePlayer) {
  PlayerEnv env;
  Movie& m = *env.player.movies().level_zero();
  EXPECT_TRUE(m.IsLevelZero());
  EXPECT_EQ(&env.player, m.player());
  ASSERT_NE(nullptr, env.player.display_list()->raster());
  EXPECT_EQ(env.player.display_list(), m.display_list);
  // Having the player as owner is enough for player() to find it, but doesn't make a movie level
  // 0.
  Movie other(env.engine.context(), true);
  other.owner_player = &env.player;
  EXPECT_FALSE(other.IsLevelZero());
  EXPECT_EQ(&env.player, other.player());
}

}  // namespace
