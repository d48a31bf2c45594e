// The level list: walks over timelines and levels keep going when the
// timeline under their cursor goes, and an import level is found in the
// import list before the levels.
#include "player/core/movies/level_list.h"

#include <gtest/gtest.h>

#include "tests/core/core_test_env.h"

namespace {

class LevelListTest : public ::testing::Test {
 protected:
  LevelListTest() : levels(engine.context()), a(engine.context(), true), b(engine.context(), true) {
    levels.level_zero()->next_movie = &a;
    a.next_movie = &b;
    a.next_timeline = &b;
    a.depth = 1;
    b.depth = 2;
  }
  ~LevelListTest() override { levels.level_zero()->next_movie = nullptr; }

  EngineEnv engine;
  LevelList levels;
  Movie a;
  Movie b;
};

TEST_F(LevelListTest, ATimelineThatGoesMovesEveryCursorOn) {
  levels.set_timeline_cursor(&a);
  levels.set_load_init_cursor(&a);
  levels.set_synced_level(&a);
  levels.Forget(&b);
  EXPECT_EQ(&a, levels.timeline_cursor()) << "another timeline leaves them alone";
  EXPECT_EQ(&a, levels.load_init_cursor());
  EXPECT_EQ(&a, levels.synced_level());
  levels.Forget(&a);
  EXPECT_EQ(&b, levels.timeline_cursor());
  EXPECT_EQ(&b, levels.load_init_cursor());
  EXPECT_EQ(nullptr, levels.synced_level());
}

// An import level is found only in the import list: a level of the same
// number is another movie, and an import that took it would bind from it
// before its own library came.
TEST_F(LevelListTest, ImportLevelsAreFoundOnlyInTheImportList) {
  EXPECT_EQ(nullptr, levels.FindImportLevel(0));
  EXPECT_EQ(nullptr, levels.FindImportLevel(2));
  EXPECT_EQ(nullptr, levels.FindImportLevel(3));
  Movie library(engine.context(), true);
  library.depth = 2;
  levels.set_import_movies(&library);
  EXPECT_EQ(&library, levels.FindImportLevel(2));
  EXPECT_EQ(nullptr, levels.FindImportLevel(1));
}

}  // namespace
