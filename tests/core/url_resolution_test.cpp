// URL texts made absolute against the player's base, and import libraries
// found by their resolved URL.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/core/net/load_queue.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

// Gives level 0 a known URL, then checks what the player makes of relative texts and which import
// library a name finds. Both lookups start from the same base: level 0's URL, or the override
// stored in the load queue while one is set. Import movies are linked by hand through next_movie
// and only lent to the level list, so each test keeps their ownership.
class Resolve : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    level0().url.SetFromText("http://a.example/dir/movie.swf", nullptr, false);
  }
  void TearDown() override {
    // The movies a test lends to the list are its locals and are already destroyed here, so the
    // list must let go of them before the player is torn down.
    player().level_list().set_import_movies(nullptr);
    MoviePlayerTest::TearDown();
  }
  // The result as a string ("<null>" for none); the text is freed.
  std::string Take(char* text) {
    std::string out = text ? text : "<null>";
    if (text) player().ScriptAllocator()->Free(text);
    return out;
  }
  void Override(const char* text) {
    ASSERT_TRUE(player().net().load_queue().SetBaseURLOverride(player().ScriptAllocator(), text));
  }
};

TEST_F(Resolve, AgainstTheLevelZeroMovieOrTheHostsOverride) {
  struct Case {
    const char* override_text;  // null: none
    const char* text;
    const char* load;        // ResolveURL and ResolveLoadURL
    // Without an override a navigation text stays as written, while loads are made absolute. With
    // one, "." included, both give the same URL.
    const char* navigation;  // ResolveNavigationURL
  };
  const Case cases[] = {
      {nullptr, "x.txt", "http://a.example/dir/x.txt", "x.txt"},
      {nullptr, "/top.swf", "http://a.example/top.swf", "/top.swf"},
      {nullptr, "http://b.example/y", "http://b.example/y", "http://b.example/y"},
      {"http://c.example/base/", "x.txt", "http://c.example/base/x.txt",
       "http://c.example/base/x.txt"},
      // "." stands for the level-0 movie's own URL.
      {".", "x.txt", "http://a.example/dir/x.txt", "http://a.example/dir/x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.override_text ? c.override_text : "none") + " " + c.text);
    if (c.override_text) {
      Override(c.override_text);
    } else {
      // One player serves all cases, so an override left by an earlier row would change this one.
      player().net().load_queue().ClearBaseURLOverride(player().ScriptAllocator());
    }
    EXPECT_EQ(Take(player().ResolveURL(c.text)), c.load);
    EXPECT_EQ(Take(player().ResolveLoadURL(c.text)), c.load);
    EXPECT_EQ(Take(player().ResolveNavigationURL(c.text)), c.navigation);
  }
  player().net().load_queue().ClearBaseURLOverride(player().ScriptAllocator());
  EXPECT_EQ(Take(player().ResolveURL(nullptr)), "<null>");
}

TEST_F(Resolve, ImportLibrariesAreFoundByTheirResolvedUrlInAnyCase) {
  auto first = std::make_unique<Movie>(engine->context(), true);
  auto second = std::make_unique<Movie>(engine->context(), true);
  first->url.SetFromText("http://a.example/dir/lib.swf", nullptr, false);
  second->url.SetFromText("http://a.example/other/LIB2.swf", nullptr, false);
  first->next_movie = second.get();
  player().level_list().set_import_movies(first.get());
  EXPECT_EQ(player().FindImportLibrary("lib.swf"), first.get());
  EXPECT_EQ(player().FindImportLibrary("../other/lib2.SWF"), second.get());
  EXPECT_EQ(player().FindImportLibrary("http://A.EXAMPLE/dir/LIB.swf"), first.get());
  EXPECT_EQ(player().FindImportLibrary("lib3.swf"), nullptr);
  // The base override changes what a relative name means.
  Override("http://a.example/other/");
  EXPECT_EQ(player().FindImportLibrary("lib2.swf"), second.get());
  EXPECT_EQ(player().FindImportLibrary("lib.swf"), nullptr);
  // Locals die in reverse order, second before first, so the link is cut before it can dangle.
  first->next_movie = nullptr;
}

}  // namespace
