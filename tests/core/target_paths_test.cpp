// Target paths on a real player: slash, dot and level paths to clips, the
// special names, _lockroot, the 127-character segments and the path texts
// of clips.
#include <gtest/gtest.h>

#include <string>

#include "player/runtime/string_buffer.h"
#include "player/script/as_object_ref.h"
#include "tests/core/variable_player_fixture.h"

namespace {

using vartest::VariablesTest;

// A movie of one frame that shows one empty clip of the name.
void OneClip(swftest::Movie* movie, const char* name) {
  // The sprite must be defined before it is placed. It has a frame but no content, so the clip
  // serves purely as a named target.
  movie->DefineSprite(1).ShowFrame();
  movie->PlaceObject2(1, 1).SetName(name);
  movie->ShowFrame();
}

class TargetPaths : public VariablesTest {
 protected:
  std::string PathOf(Timeline* t, char separator) {
    StringBuffer out(player.ScriptAllocator(), 5);
    if (!player.GetTargetPath(&out, t, separator)) return "<none>";
    return out.c_str();
  }
};

// The nested movie holds a, in it b, and in that c. Paths that begin with a slash, _root or a
// level name give the same clip from any start, while the others depend on "from". Climbing above
// the root gives null, not the root.
TEST_F(TargetPaths, SlashDotAndRelativePathsNameTheSameClip) {
  OpenNested(7);
  struct Case {
    const char* path;
    Timeline* from;
    Timeline* want;
  } cases[] = {
      {"/a/b", c, b},       {"_root.a.b", c, b},   {"a.b", root(), b},
      {"a/b", root(), b},   {"..", c, b},          {"../..", c, a},
      {"_parent._parent", c, a}, {"_level0.a.b.c", a, c}, {"_level0/a/b/c", a, c},
      {"/", c, root()},     {"_root", b, root()},  {"a.nothing", root(), nullptr},
      {"..", root(), nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(k.want, player.FindTargetFrom(k.from, k.path));
  }
}

TEST_F(TargetPaths, LevelNamesReachOtherLevelsEvenWithoutClips) {
  OpenNested(7);
  swftest::Movie three(7);
  OneClip(&three, "x");
  Movie* level3 = AddLevel(3, three);
  swftest::Movie empty(7);
  empty.ShowFrame();
  Movie* level5 = AddLevel(5, empty);
  // Level 3 has a clip x and level 5 has none, which separates "the level exists" from "the level
  // has children". Level 4 is never added and must answer null.
  Timeline* x3 = Child(level3, "x");
  ASSERT_NE(x3, nullptr);
  EXPECT_EQ(player.FindLevel(3), level3);
  EXPECT_EQ(player.FindTargetFrom(c, "_level3/x"), x3);
  EXPECT_EQ(player.FindTargetFrom(c, "_level3.x"), x3);
  EXPECT_EQ(player.FindTargetFrom(c, "_level5"), level5) << "a level without clips";
  EXPECT_EQ(player.FindTargetFrom(c, "_level4"), nullptr) << "no such level";
  EXPECT_EQ(player.FindTargetFrom(root(), "_level3x"), nullptr) << "not a level name";
  EXPECT_EQ(player.FindTargetFrom(root(), "a._level3"), level3)
      << "later segments reach levels as members of the clip";
  EXPECT_EQ(PathOf(x3, '/'), "_level3/x");
  EXPECT_EQ(PathOf(x3, '.'), "_level3.x");
  EXPECT_EQ(PathOf(level3, '/'), "_level3");
  // Variables of another level's clips, by either syntax; a level's name
  // alone is that level's clip, with or without clips of its own.
  SetMember(&x3->script_object, "v", 5);
  EXPECT_EQ(Get(c, "_level3/x:v"), "5");
  EXPECT_EQ(Get(root(), "_level3.x.v"), "5");
  // An unknown variable on a clip that exists and a path through a level that does not both read
  // as absent.
  EXPECT_EQ(Get(root(), "_level3/x:w"), "<absent>");
  EXPECT_EQ(Get(root(), "_level5"), "_level5");
  EXPECT_EQ(Get(root(), "_level4/x:v"), "<absent>");
}

TEST_F(TargetPaths, PathTextsOfClips) {
  OpenNested(7);
  EXPECT_EQ(PathOf(root(), '/'), "/");
  // The slash form writes level 0 as a bare "/", while the dot form names it. Other levels are
  // named in both forms, as "_level3" above.
  EXPECT_EQ(PathOf(root(), '.'), "_level0");
  EXPECT_EQ(PathOf(c, '/'), "/a/b/c");
  EXPECT_EQ(PathOf(c, '.'), "_level0.a.b.c");
  char* dot = player.GetTargetPath(b);
  ASSERT_NE(dot, nullptr);
  EXPECT_STREQ(dot, "_level0.a.b");
  // The returned text comes from the script allocator and belongs to the caller, who must free it
  // there.
  player.ScriptAllocator()->Free(dot);
  // A clip reference finds its clip again by that path.
  EXPECT_EQ(player.FindClipByTargetPath("_level0.a.b"), &b->script_object);
  EXPECT_EQ(player.FindClipByTargetPath("_level0.a.zz"), nullptr);
}

TEST_F(TargetPaths, ClipReferencesKeepPathsUpToTheirLimit) {
  // Nine clips nested, each named with 127 characters: the innermost path
  // passes the 1,024 characters a reference keeps.
  const std::string name(127, 'k');
  swftest::Movie movie(7);
  movie.DefineSprite(1).ShowFrame();
  // Sprite 9 is the outermost and sprite 1 the empty innermost one, each placed by the next higher
  // id. Walking down from the root therefore gives chain[0] for sprite 9 and chain[8] for sprite
  // 1.
  for (uint16_t id = 2; id <= 9; ++id) {
    swftest::Sprite& s = movie.DefineSprite(id);
    s.PlaceObject2(static_cast<uint16_t>(id - 1), 1).SetName(name);
    s.ShowFrame();
  }
  movie.PlaceObject2(9, 1).SetName(name);
  movie.ShowFrame();
  Open(movie);
  Timeline* t = root();
  std::vector<Timeline*> chain;
  for (int i = 0; i < 9; ++i) {
    t = Child(t, name.c_str());
    ASSERT_NE(t, nullptr);
    chain.push_back(t);
  }
  AsObjectRef* shallow = chain[6]->script_object.GetRef();
  AsObjectRef* deep = chain[8]->script_object.GetRef();
  ASSERT_TRUE(shallow && deep);
  // Each name adds a dot and 127 characters to the 7 of "_level0": seven names give 7 + 896 = 903,
  // which fits the limit, and nine give 7 + 1152 = 1159, which does not. A path that is too long
  // is left empty, not cut off.
  EXPECT_EQ(std::string(shallow->target_path).size(), 7 + 7 * 128u) << "_level0 and 7 names";
  EXPECT_STREQ(deep->target_path, "") << "too long to keep";
  char* full = player.GetTargetPath(chain[8]);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::string(full).size(), 7 + 9 * 128u) << "the path itself is whole";
  player.ScriptAllocator()->Free(full);
}

TEST_F(TargetPaths, TheClassLibraryLevelIsWrittenGlobal) {
  OpenNested(7);
  swftest::Movie library(7);
  OneClip(&library, "lib");
  // Level 15999 is the one written as "_global" in place of its number, both alone and at the
  // front of its clips' paths.
  Movie* level = AddLevel(15999, library);
  Timeline* clip = Child(level, "lib");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(PathOf(level, '.'), "_global");
  EXPECT_EQ(PathOf(clip, '.'), "_global.lib");
}

TEST_F(TargetPaths, LockRootStopsRootAtTheClip) {
  OpenNested(7);
  struct Case {
    const char* name;
    bool lock;
    bool override_lock;
    bool stops_at_b;
  } cases[] = {
      {"no lock", false, false, false},
      {"locked", true, false, true},
      {"the player overrides locks", true, true, false},
  };
  // One movie serves all the cases. Lock and override are both set anew on each pass, so no case
  // depends on the one before.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AsValue lock = AsValue::Undefined();
    lock.SetBoolean(player.ScriptAllocator(), k.lock);
    b->script_object.SetPropertyByName("_lockroot", &lock, 0, 0, true);
    player.net().script_security().set_lock_root_override(k.override_lock);
    Timeline* want = k.stops_at_b ? b : root();
    EXPECT_EQ(player.FindTargetFrom(c, "_root"), want);
    EXPECT_EQ(player.FindTargetFrom(c, "/"), want);
    EXPECT_EQ(player.FindTargetFrom(b, "_root"), want) << "the locking clip itself";
    // With the lock in force _root is b, which contains c but no a, so _root.a is absent. Without
    // it _root is the real root, and a is found.
    EXPECT_EQ(Get(c, "_root.a") == "<absent>", k.stops_at_b)
        << "variables through _root stop there too";
    // The way up from a does not pass b, so a lock on b has no effect there.
    EXPECT_EQ(player.FindTargetFrom(a, "_root"), root()) << "above the lock nothing changes";
  }
}

TEST_F(TargetPaths, LockRootNeedsSwf7) {
  OpenNested(6);
  AsValue lock = AsValue::Undefined();
  lock.SetBoolean(player.ScriptAllocator(), true);
  // The same lock on the same clip that stops the search in a version 7 movie is ignored in
  // version 6.
  b->script_object.SetPropertyByName("_lockroot", &lock, 0, 0, true);
  EXPECT_EQ(player.FindTargetFrom(c, "_root"), root());
}

// A path segment is cut to 127 characters before it is compared. The 127-character name plus "xyz"
// still finds its clip, but a 128-character name is cut to 127 and no longer equals the clip's
// full name.
TEST_F(TargetPaths, SegmentsStopAt127Characters) {
  const std::string name127(127, 'n');
  const std::string name128(128, 'm');
  swftest::Movie movie(7);
  swftest::Sprite& s = movie.DefineSprite(1);
  s.ShowFrame();
  movie.PlaceObject2(1, 1).SetName(name127);
  movie.PlaceObject2(1, 2).SetName(name128);
  movie.ShowFrame();
  Open(movie);
  Timeline* long127 = Child(root(), name127.c_str());
  Timeline* long128 = Child(root(), name128.c_str());
  ASSERT_TRUE(long127 && long128);
  EXPECT_EQ(player.FindTargetFrom(root(), name127.c_str()), long127);
  EXPECT_EQ(player.FindTargetFrom(root(), (name127 + "xyz").c_str()), long127)
      << "what passes 127 characters is cut off";
  EXPECT_EQ(player.FindTargetFrom(root(), ("/" + name127 + "tail").c_str()), long127);
  EXPECT_EQ(player.FindTargetFrom(root(), name128.c_str()), nullptr)
      << "a 128-character name cannot be reached";
  // The same cut must hold for a segment far longer than any name: the lookup fails cleanly with
  // null.
  const std::string huge(100000, 'q');
  EXPECT_EQ(player.FindTargetFrom(root(), huge.c_str()), nullptr);
}

TEST_F(TargetPaths, OldCodeReadsDotsAndSpecialNamesAsPlainText) {
  OpenNested(7);
  // The movie stays at version 7 throughout. The pushed frame changes how paths are read, and
  // after PopFrame the same "a.b" finds b again.
  PushFrame(4);
  EXPECT_EQ(player.FindTargetFrom(root(), "a.b"), nullptr) << "one name with a dot in it";
  EXPECT_EQ(player.FindTargetFrom(root(), "a/b"), b);
  EXPECT_EQ(player.FindTargetFrom(c, "../.."), a) << ".. still climbs";
  EXPECT_EQ(player.FindTargetFrom(c, "_parent"), nullptr) << "_parent is a plain name";
  PopFrame();
  EXPECT_EQ(player.FindTargetFrom(root(), "a.b"), b);
}

// Frame numbers in text count from 1 and results from 0, so "3" gives 2. Labels ignore case here,
// and the part before a colon is a target path that picks the timeline. An unknown label or path
// fails and leaves the timeline null.
TEST_F(TargetPaths, FramesResolveByNumberLabelAndPath) {
  swftest::Movie movie(7);
  swftest::Sprite& s = movie.DefineSprite(1);
  s.ShowFrame();
  s.FrameLabel("two");
  s.ShowFrame();
  s.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("clip");
  movie.ShowFrame();
  Open(movie);
  Timeline* clip = Child(root(), "clip");
  ASSERT_NE(clip, nullptr);
  struct Case {
    const char* reference;
    Timeline* from;
    bool resolves;
    Timeline* timeline;
    int frame;
  } cases[] = {
      {"3", clip, true, clip, 2},          {"two", clip, true, clip, 1},
      {"TWO", clip, true, clip, 1},        {"/clip:two", root(), true, clip, 1},
      {"clip:3", root(), true, clip, 2},   {"_root.clip:2", root(), true, clip, 1},
      {"nolabel", clip, false, nullptr, 0}, {"none:2", root(), false, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reference);
    Timeline* t = nullptr;
    // -7 is no valid frame, so a call that claims success without setting the frame is caught
    // below.
    int frame = -7;
    EXPECT_EQ(k.resolves, player.ResolveFrame(k.reference, k.from, &t, &frame));
    EXPECT_EQ(k.timeline, t);
    if (k.resolves) {
      EXPECT_EQ(k.frame, frame);
    }
  }
}

}  // namespace
