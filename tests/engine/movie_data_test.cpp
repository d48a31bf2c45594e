// Movie data handed over as the host does, played end to end: the engine
// driver gives its root movie to EI_SetSWFBuffer, a movie of a later
// version shows the built-in broken-content movie, and a class-library
// movie of the host's runs its init and frame actions once, before the
// root's first frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/movies/broken_swf_movie.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/host/entry_points.h"
#include "player/runtime/engine_error_report.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Pure green in 5-6-5 bits: {0, 255, 0} fills the six green bits, 63 << 5 = 0x07E0, and leaves red
// and blue at 0.
constexpr uint16_t kGreen565 = 0x07E0;

// One frame on a green background, with the script when one is given.
std::vector<uint8_t> GreenMovie(int version, const std::string& script = "") {
  swftest::Movie movie(version);
  movie.Background({0, 255, 0});
  if (!script.empty()) {
    std::string error;
    // A script that fails to compile is recorded here, but the movie is still built and returned:
    // the ASSERT macros need a function returning void.
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  }
  movie.ShowFrame();
  return movie.Finish();
}

TEST(MovieData, TheDriversRootMovieGoesThroughSetSWFBuffer) {
  enginetest::DriverOptions options;
  options.movie_url = "http://example.com/dir/m.swf";
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  const std::vector<uint8_t> movie = GreenMovie(6);
  ASSERT_TRUE(driver.Load(movie));
  EXPECT_TRUE(driver.player()->movies().movie_set());
  EXPECT_STREQ("http://example.com/dir/m.swf",
               driver.player()->movies().level_zero()->url.full_text().c_str());
  // The entry point copied the movie (the driver's copy mode) and sets a
  // root movie only once.
  EXPECT_NE(nullptr, driver.player()->movies().level_zero()->data());
  const EI_Text url = {"", kTextCodePage, 0};
  // These are the bytes the first hand-over accepted, so the 0 comes from the root already being
  // set and not from the movie's content.
  EXPECT_EQ(0, driver.entry_points()->player->SetSWFBuffer(
                   driver.handle(), &url, movie.data(), static_cast<uint32_t>(movie.size()), 0, 1,
                   kLocationURL));
  EXPECT_FALSE(driver.Load(movie)) << "a second hand-over is refused";
  // Stepping after both refusals shows that the first movie still plays: the middle of the screen
  // is its green.
  driver.Step();
  EXPECT_EQ(kGreen565, driver.Pixel(160, 120));
}

TEST(MovieData, AMovieOfALaterVersionShowsTheBrokenContentMovie) {
  std::vector<uint16_t> later;
  {
    // The inner block ends this player before the second one is made; its last frame lives on in
    // the copy held by later.
    EngineDriver driver;
    std::vector<uint8_t> movie = GreenMovie(9);
    // Byte 3 of an SWF header is the version, right after the three-letter signature. Patching 9
    // to 10 changes nothing else, so the declared version alone brings on the error.
    movie[3] = 10;
    // Load still succeeds: the refusal reaches the host as an error, already there before the
    // first step.
    ASSERT_TRUE(driver.Load(movie));
    EXPECT_EQ(std::vector<int>{EI_CorruptSVGDataError}, driver.host().errors);
    driver.Run(2);
    later = driver.pixels();
    EXPECT_NE(kGreen565, driver.Pixel(160, 120)) << "not the movie's own frame";
  }
  EngineDriver driver;
  // The built-in movie played as an ordinary root gives the reference picture. Both players run
  // two steps, so the same moment is compared.
  const std::vector<uint8_t> broken(kBrokenSwfMovie, kBrokenSwfMovie + kBrokenSwfMovieSize);
  ASSERT_TRUE(driver.Load(broken));
  driver.Run(2);
  EXPECT_TRUE(driver.host().errors.empty());
  EXPECT_EQ(driver.pixels(), later);
}

TEST(MovieData, AHostClassLibraryRunsOnceBeforeTheFirstFrame) {
  EngineDriver driver;
  // Loaded but not stepped yet, so the root's script has still to run when the library arrives.
  ASSERT_TRUE(driver.Load(GreenMovie(6, "trace(\"root sees \" + _global.order);")));
  swftest::Movie library(6);
  std::string error;
  // The text shows the order: had these actions run first, the init actions would then overwrite
  // _global.order, and the root would see "init actions" alone.
  ASSERT_TRUE(swftest::WriteScript(&library.DoAction(), R"(
    trace("frame actions");
    _global.order = _global.order + ", frame actions";
  )", &error)) << error;
  // Placed after the frame actions in the file, run before them.
  ASSERT_TRUE(swftest::WriteScript(&library.DoInitAction(5), R"(
    trace("init actions");
    _global.order = "init actions";
  )", &error)) << error;
  library.ShowFrame();
  const std::vector<uint8_t> bytes = library.Finish();

  // The library's actions run inside this call; their traces are read below with no step in
  // between.
  EXPECT_EQ(1, driver.entry_points()->player->SetPreInstalledASClass(
                   driver.handle(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ((Strings{"init actions", "frame actions"}), driver.TakeTraces());
  // Three steps give the root's line and no second run of the library. The earlier TakeTraces
  // emptied the list.
  driver.Run(3);
  EXPECT_EQ((Strings{"root sees init actions, frame actions"}), driver.TakeTraces());
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(MovieData, VectorFontMoviesAreKeptStillAndSilent) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(GreenMovie(6, "trace(\"root\");")));
  std::vector<std::vector<uint8_t>> fonts;
  for (int i = 0; i < 2; ++i) {
    swftest::Movie font(7);
    // Red background, trace and second frame are there to be noticed: if a font movie played, the
    // pixel, the trace list or current_frame would give it away.
    font.Background({255, 0, 0});
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&font.DoAction(), "trace(\"font movie\");", &error)) << error;
    // Defined but not placed, so FindCharacter(1) can tell that the definitions were read without
    // anything being drawn.
    font.DefineShape(1, swftest::Shape::FilledRect(0, 0, 200, 200, swftest::RGBA(0, 0, 255)));
    // Two frames are needed: in a movie of one frame, current_frame would be 0 even if it played.
    font.ShowFrame().ShowFrame();
    fonts.push_back(font.Finish());
  }
  const EI_FontFunctions* entry = driver.entry_points()->font;
  for (const std::vector<uint8_t>& font : fonts) {
    // The bytes stay with the host while the player lives.
    EXPECT_EQ(1, entry->SetVectorFontData(driver.handle(), font.data(),
                                          static_cast<uint32_t>(font.size())));
  }
  Movie* first = driver.player()->movies().level_list().font_movies();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, first->next_movie) << "appended in order";
  // Equal addresses, not just equal bytes: the player reads the font movie in the host's own
  // buffer.
  EXPECT_EQ(fonts[0].data(), first->data());
  EXPECT_EQ(fonts[1].data(), first->next_movie->data());
  driver.Run(3);
  for (Movie* font = first; font; font = font->next_movie) {
    EXPECT_EQ(0, font->current_frame) << "stands at its first frame";
    EXPECT_NE(nullptr, font->FindCharacter(1)) << "its definitions were read";
  }
  EXPECT_EQ((Strings{"root"}), driver.TakeTraces()) << "no actions of font movies";
  EXPECT_EQ(kGreen565, driver.Pixel(160, 120)) << "nor their background colour";
  EXPECT_TRUE(driver.host().errors.empty());
  // The same bytes were accepted after Load and before Run, so it is the steps in between that
  // close this entry point.
  EXPECT_EQ(0, entry->SetVectorFontData(driver.handle(), fonts[0].data(),
                                        static_cast<uint32_t>(fonts[0].size())))
      << "refused once the root movie started";
}

}  // namespace
