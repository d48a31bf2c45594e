/*
 * Pins down the two lookups that sort a tag code, one into definition kinds and one into control
 * kinds. Each is checked against a table of codes, where the "none" rows matter as much as the
 * others because they mark gaps and limits. A last loop ties the lookups together: a code that one
 * of them knows must be "none" in the other.
 */
#include "player/core/movies/tag_kinds.h"

#include <gtest/gtest.h>

namespace {

TEST(TagKinds, DefinitionTable) {
  struct Case {
    int code;
    DefinitionKind kind;
  };
  // The rows include the edges: 199 still counts as a character while 200 does not, and -1 and
  // 1023, the largest code a 10-bit field holds, must answer kNone.
  const Case cases[] = {
      {0, DefinitionKind::kEnd},           {1, DefinitionKind::kNone},
      {2, DefinitionKind::kCharacter},     {3, DefinitionKind::kFreeCharacter},
      {4, DefinitionKind::kNone},          {6, DefinitionKind::kCharacter},
      {8, DefinitionKind::kJPEGTables},    {12, DefinitionKind::kNone},
      {14, DefinitionKind::kCharacter},    {17, DefinitionKind::kCharacter},
      {23, DefinitionKind::kCharacter},    {39, DefinitionKind::kCharacter},
      {56, DefinitionKind::kExportAssets}, {57, DefinitionKind::kImportAssets},
      {59, DefinitionKind::kNone},         {65, DefinitionKind::kCharacter},
      {67, DefinitionKind::kCharacter},    {68, DefinitionKind::kCharacter},
      {69, DefinitionKind::kIgnored},      {70, DefinitionKind::kNone},
      {71, DefinitionKind::kImportAssets2}, {72, DefinitionKind::kActionScript3},
      {76, DefinitionKind::kActionScript3}, {77, DefinitionKind::kNone},
      {82, DefinitionKind::kActionScript3}, {85, DefinitionKind::kActionScript3},
      {86, DefinitionKind::kActionScript3}, {87, DefinitionKind::kActionScript3},
      {199, DefinitionKind::kCharacter},   {200, DefinitionKind::kNone},
      {-1, DefinitionKind::kNone},         {1023, DefinitionKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DefinitionKindOf(c.code), c.kind);
  }
}

TEST(TagKinds, ControlTable) {
  struct Case {
    int code;
    ControlKind kind;
  };
  // Several codes may share a kind, as 5 and 28 or 18 and 45 do. Code 71 is a definition, so it is
  // kNone here.
  const Case cases[] = {
      {0, ControlKind::kNone},          {1, ControlKind::kShowFrame},
      {2, ControlKind::kNone},          {4, ControlKind::kPlaceObject},
      {5, ControlKind::kRemoveObject},  {28, ControlKind::kRemoveObject},
      {9, ControlKind::kSetBackgroundColor}, {12, ControlKind::kDoAction},
      {15, ControlKind::kStartSound},   {18, ControlKind::kSoundStreamHead},
      {45, ControlKind::kSoundStreamHead}, {19, ControlKind::kSoundStreamBlock},
      {26, ControlKind::kPlaceObject2}, {43, ControlKind::kFrameLabel},
      {59, ControlKind::kDoInitAction}, {70, ControlKind::kPlaceObject3},
      {71, ControlKind::kNone},         {94, ControlKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ControlKindOf(c.code), c.kind);
  }
  // No code is both: a definition never runs as a control tag.
  for (int code = 0; code < 256; ++code) {
    EXPECT_FALSE(DefinitionKindOf(code) != DefinitionKind::kNone &&
                 ControlKindOf(code) != ControlKind::kNone)
        << code;
  }
}

}  // namespace
