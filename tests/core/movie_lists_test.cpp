// The player's import list and its fonts known by name, in the real player.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/core/movies/movie.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

constexpr uint32_t kBold = 1;
constexpr uint32_t kItalic = 2;

class MovieLists : public MoviePlayerTest {
 protected:
  void TearDown() override {
    // The levels and libraries made here go before the player.
    while (Movie* m = player().movies().level_list().import_movies()) {
      player().movies().level_list().set_import_movies(m->next_movie);
      Movie::Delete(m);
    }
    player().movies().level_list().set_font_movies(nullptr);
    fonts.clear();
    level0().next_movie = nullptr;
    extra_level.reset();
    MoviePlayerTest::TearDown();
  }
  // A font movie whose font table holds the family in the given styles,
  // one font entry each (ids from 1).
  Movie* FontMovie(const std::string& family, std::initializer_list<uint32_t> styles) {
    fonts.push_back(std::make_unique<Movie>(engine->context(), true));
    Movie* m = fonts.back().get();
    uint16_t id = 1;
    for (uint32_t style : styles) {
      CharacterEntry* font = m->CreateCharacter(id++);
      font->type = kCharacterFont;
      const std::string key = std::string(1, static_cast<char>(0x20 + style)) + family;
      char* owned = StrDupAlloc(engine->context()->SmallObjectAllocator(), key.c_str());
      m->font_table.Set(owned, reinterpret_cast<uintptr_t>(font));
    }
    m->next_movie = player().movies().level_list().font_movies();
    player().movies().level_list().set_font_movies(m);
    return m;
  }
  CharacterEntry* FontOf(Movie* m, uint16_t id) { return m->FindCharacter(id); }

  std::vector<std::unique_ptr<Movie>> fonts;
  std::unique_ptr<Movie> extra_level;
  // Names of registered fonts, as the font table keeps them.
  const char* kSansBold = "\x21Sans";
  const char* kSerifItalic = "\x22Serif";
};

TEST_F(MovieLists, ImportLevelsAreNewLibrariesUnlessASoundOnlyLevelIsThere) {
  Movie* library = player().GetImportLevelMovie(3, nullptr);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->TestMovieFlag(kMovieImportLibrary));
  EXPECT_EQ(library->depth, 3);
  EXPECT_EQ(library->owner_player, &player());
  EXPECT_EQ(player().movies().level_list().import_movies(), library);
  EXPECT_EQ(player().movies().FindImportLevelMovie(3), library);

  extra_level = std::make_unique<Movie>(engine->context(), true);
  extra_level->depth = 4;
  level0().next_movie = extra_level.get();
  EXPECT_NE(player().GetImportLevelMovie(4, nullptr), extra_level.get())
      << "a level that plays more than a sound";
  extra_level->SetFlag(kTimelineSkipActions, true);
  EXPECT_EQ(player().GetImportLevelMovie(4, nullptr), extra_level.get());
  // A Sound object's load gets the next import level.
  Movie* sound = player().GetImportLevelMovie(-1, nullptr);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(player().movies().level_list().import_movies(), sound);
}

TEST_F(MovieLists, WithoutRegisteredFontsNoFontIsFound) {
  FontMovie("Sans", {kBold});
  EXPECT_EQ(player().FindFont("Sans", kBold), nullptr);
}

TEST_F(MovieLists, FontMoviesAnswerFirstRelaxingTheStyleToBold) {
  Movie* sans = FontMovie("Sans", {kBold, 0});
  Movie* serif = FontMovie("Serif", {kItalic});
  ASSERT_TRUE(player().RegisterFont(kSansBold, FontOf(sans, 1), sans));
  ASSERT_TRUE(player().RegisterFont(kSerifItalic, FontOf(serif, 1), serif));
  struct Case {
    const char* name;
    uint32_t style;
    CharacterEntry* expected;
  };
  const Case cases[] = {
      {"Sans", kBold | kItalic, FontOf(sans, 1)},
      {"Sans", kBold | 0x40, FontOf(sans, 1)},
      {"Sans", 0, FontOf(sans, 2)},
      {"serif", kItalic, FontOf(serif, 1)},
      // Not in a font movie in that style: the registered family.
      {"Serif", kBold, FontOf(serif, 1)},
      // An unknown family: the first registered font of the style, else
      // the first of all.
      {"Mono", kItalic, FontOf(serif, 1)},
      {"Mono", 0, FontOf(sans, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.style);
    EXPECT_EQ(player().FindFont(c.name, c.style), c.expected);
  }
}

TEST_F(MovieLists, ASingleRegisteredFontAnswersEveryLookup) {
  Movie* serif = FontMovie("Serif", {kItalic});
  ASSERT_TRUE(player().RegisterFont(kSerifItalic, FontOf(serif, 1), serif));
  EXPECT_EQ(player().FindFont("Anything", kBold), FontOf(serif, 1));
}

}  // namespace
