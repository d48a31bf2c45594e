/*
 * Checks tables of path texts against the functions that read level numbers, variable separators
 * and slash paths out of them. LevelName appends a level's name to a buffer and LevelNumber reads
 * it back, answering -1 for text that names no level. LoadTargetLevel goes further and also tells
 * a level apart from a path into it. Where a table carries a SWF version, it is because letter
 * case stops being ignored at version 7. Null input is checked after the tables.
 */
#include "player/data/target_path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_allocator.h"

namespace {

// Copies the text into a std::string before the buffer goes. The allocator is declared first so
// that it outlives the buffer that uses it.
std::string NameOf(int32_t level) {
  TestAllocator allocator;
  StringBuffer buffer(&allocator, 0);
  LevelName(&buffer, level);
  return buffer.c_str();
}

TEST(LevelName, Texts) {
  struct Case {
    int32_t level;
    const char* want;
  };
  // 15999 is the one number here with a name of its own; its neighbours 15998 and 16000 are there
  // to catch a range test in place of an equality test. Negative levels keep their sign.
  const Case cases[] = {
      {0, "_level0"},          {3, "_level3"},           {15998, "_level15998"},
      {15999, "_global"},      {16000, "_level16000"},   {-1, "_level-1"},
      {INT32_MAX, "_level2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(NameOf(c.level), c.want);
  }
}

TEST(LevelName, AppendsToWhatTheBufferHolds) {
  TestAllocator allocator;
  {
    // The inner scope destroys the buffer before the allocator's live count is compared with zero
    // below.
    StringBuffer buffer(&allocator, "path:", 0);
    LevelName(&buffer, 12);
    EXPECT_STREQ(buffer.c_str(), "path:_level12");
    LevelName(&buffer, kGlobalLevel);
    EXPECT_STREQ(buffer.c_str(), "path:_level12_global");
  }
  EXPECT_EQ(allocator.live, 0);
  LevelName(nullptr, 3);  // nothing to write into
}

TEST(LevelName, NumberReadsBackTheName) {
  // 15999 is left out because it does not survive the round trip, as the last check shows. The
  // numbers run up to INT32_MAX, the largest one LevelNumber accepts.
  for (int32_t level : {0, 1, 9, 10, 255, 15998, 16000, 2130706428, INT32_MAX}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(LevelNumber(NameOf(level).c_str(), true, 7), level);
  }
  // "_global" names the class library's level but is no level name.
  EXPECT_EQ(LevelNumber(NameOf(kGlobalLevel).c_str(), true, 7), -1);
}

TEST(LevelNumber, Texts) {
  struct Case {
    const char* text;
    bool exact;
    int version;
    int32_t want;
  };
  // Leading zeros must not count towards overflow: 300 of them and a 7 still read as 7, while
  // 2147483648, one past INT32_MAX, gives -1. The string has to outlive the table, which keeps a
  // pointer to its characters.
  const std::string zeros = "_level" + std::string(300, '0') + "7";
  const Case cases[] = {
      {"_level0", true, 6, 0},
      {"_level3", true, 6, 3},
      {"_level15999", true, 6, 15999},
      {"_level0003", true, 6, 3},
      {"_vorla3", true, 6, 3},
      // Case: ignored up to SWF 6, exact from 7.
      {"_LEVEL3", true, 6, 3},
      {"_LEVEL3", true, 7, -1},
      {"_Vorla2", false, 6, 2},
      {"_Vorla2", false, 7, -1},
      // One closing '/' in exact mode; anything else after the number only
      // without it.
      {"_level3/", true, 7, 3},
      {"_level3//", true, 7, -1},
      {"_level3/x", true, 7, -1},
      {"_level3/x:v", false, 7, 3},
      {"_level3x", true, 7, -1},
      {"_level3x", false, 7, 3},
      // At most one '.'; the value is the whole part.
      {"_level3.5", true, 7, 3},
      {"_level3.", true, 7, 3},
      {"_level.5", true, 7, 0},
      {"_level3.5.1", true, 7, -1},
      {"_level3.5.1", false, 7, 3},
      {"_level-2", true, 7, -2},
      // Bad numbers.
      {"_level", true, 7, -1},
      {"_level", false, 7, -1},
      {"_level-", true, 7, -1},
      {"_level/", true, 7, -1},
      {"_level.", false, 7, -1},
      {"_levelx", false, 7, -1},
      {"_level 3", true, 7, -1},
      {"_level+3", false, 7, -1},
      {"_level2147483647", true, 7, INT32_MAX},
      {"_level2147483648", true, 7, -1},
      {"_level-2147483648", false, 7, -1},
      {"_level99999999999999999999", false, 7, -1},
      {zeros.c_str(), true, 7, 7},
      // Not a level name.
      {"", true, 7, -1},
      {"_lev", false, 7, -1},
      {"level3", false, 7, -1},
      {"_global", false, 7, -1},
      {"_root", false, 6, -1},
      {"a/_level3", false, 6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.exact ? " exact" : "") + " swf " +
                 std::to_string(c.version));
    EXPECT_EQ(LevelNumber(c.text, c.exact, c.version), c.want);
  }
  EXPECT_EQ(LevelNumber(nullptr, true, 7), -1);
}

// A load's target: the level's own name names the level, a path into a
// level names something inside it (no level), and what the loose form
// reads past a number that is no path still names the level.
TEST(TargetPathText, ALoadTargetNamesALevelOnlyByTheLevelsOwnName) {
  // The flag in_level separates the two meanings of -1. For "_level1/holder" it is true, since the
  // path leads into a level; for "holder" it is false, since no level is named. Digits after the
  // dot belong to the number, so "_level1.5" is level 1 but "_level1.5.holder" is a path.
  struct Case {
    const char* text;
    int version;
    int32_t want;
    bool in_level;
  };
  const Case cases[] = {
      {"_level1", 7, 1, false},
      {"_level1/", 7, 1, false},
      {"_level1.5", 7, 1, false},
      {"_level1.", 7, 1, false},
      {"_LEVEL1", 6, 1, false},
      {"_level1.holder", 7, -1, true},
      {"_level1/holder", 7, -1, true},
      {"_level1:v", 7, -1, true},
      {"_level1.holder.inner", 7, -1, true},
      {"_level1.5.holder", 7, -1, true},
      {"_level1.5/holder", 7, -1, true},
      {"_LEVEL1.holder", 6, -1, true},
      {"_vorla2/holder", 7, -1, true},
      {"_level0.box", 8, -1, true},
      {"_level1//", 7, -1, true},
      // No path follows: the loose form's level.
      {"_level1x", 7, 1, false},
      {"_level1 ", 7, 1, false},
      // No level at all.
      {"_LEVEL1.holder", 7, -1, false},
      {"holder", 7, -1, false},
      {"/holder", 7, -1, false},
      {"_level.holder", 7, -1, false},
      {"", 7, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " swf " + std::to_string(c.version));
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // in both directions.
    bool in_level = !c.in_level;
    EXPECT_EQ(LoadTargetLevel(c.text, c.version, &in_level), c.want);
    EXPECT_EQ(in_level, c.in_level);
    EXPECT_EQ(LoadTargetLevel(c.text, c.version, nullptr), c.want);
  }
  // Null text has to clear the flag as well as return -1, hence the start value true.
  bool in_level = true;
  EXPECT_EQ(LoadTargetLevel(nullptr, 7, &in_level), -1);
  EXPECT_FALSE(in_level);
}

// Where the separator sits, as an offset into the path (-1: none).
long SeparatorAt(const char* path, bool old_code, int version) {
  const char* at = FindVariableSeparator(path, old_code, version);
  return at ? at - path : -1;
}

TEST(FindVariableSeparator, Positions) {
  struct Case {
    const char* path;
    bool old_code;
    int version;
    long want;
  };
  // The same path can split differently by mode: "a:b.v" gives 3, the dot, out of old code, but 1,
  // the colon, in it. In old code a dot counts when "scroll" or "maxscroll" is the whole rest of
  // the path, so "a:field.scroll" gives 7 while "a:field.scrolls" falls back to the colon at 1.
  const Case cases[] = {
      // Out of old code: the last ':' or '.'.
      {"/a/b:v", false, 6, 4},
      {"_root.a.b.v", false, 6, 9},
      {"a.b:v", false, 6, 3},
      {"a:b.v", false, 6, 3},
      {"_level3/x:v", false, 7, 9},
      {"v", false, 6, -1},
      {"", false, 6, -1},
      // Old code: dots separate only the scroll properties of text fields.
      {"_root.a.b.v", true, 4, -1},
      {"/a/b:v", true, 4, 4},
      {"a.b:v", true, 4, 3},
      {"a:b.v", true, 4, 1},
      {"field.scroll", true, 4, 5},
      {"field.maxscroll", true, 4, 5},
      {"a:field.scroll", true, 4, 7},
      {"field.SCROLL", true, 6, 5},
      {"field.Scroll", true, 7, -1},
      {"a:field.MaxScroll", true, 7, 1},
      {"field.scrollbar", true, 4, -1},
      {"a:field.scrolls", true, 4, 1},
      {"x.scroll.y", true, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.old_code ? " old" : "") + " swf " +
                 std::to_string(c.version));
    EXPECT_EQ(SeparatorAt(c.path, c.old_code, c.version), c.want);
  }
  EXPECT_EQ(FindVariableSeparator(nullptr, false, 6), nullptr);
  EXPECT_EQ(FindVariableSeparator(nullptr, true, 4), nullptr);
}

TEST(FindLastOf, Positions) {
  struct Case {
    char a, b;
    const char* text;
    long want;
  };
  // The later of the two characters wins, whichever argument it is passed as, and both arguments
  // may be the same character.
  const Case cases[] = {
      {'a', 'b', "abcab", 4}, {'a', 'b', "abcba", 4}, {'b', 'a', "xxbxx", 2},
      {'/', '/', "/a/b", 2},  {'x', 'y', "abc", -1},  {'x', 'y', "", -1},
      {':', '.', "a.b:c", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* at = FindLastOf(c.a, c.b, c.text);
    EXPECT_EQ(at ? at - c.text : -1, c.want);
  }
  EXPECT_EQ(FindLastOf('a', 'b', nullptr), nullptr);
}

TEST(IsSlashPath, Names) {
  struct Case {
    const char* name;
    bool want;
  };
  // A slash is required, and one dot or colon anywhere rules the name out, which is why "../a" is
  // refused.
  const Case cases[] = {
      {"/a/b", true},  {"a/b", true},    {"/", true},         {"_level0/a", true},
      {"a", false},    {"", false},      {"/a.b", false},     {"/a:b", false},
      {"../a", false}, {"a/b:v", false}, {"_root.a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSlashPath(c.name), c.want);
  }
  EXPECT_FALSE(IsSlashPath(nullptr));
}

}  // namespace
