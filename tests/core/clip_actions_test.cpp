// The SWF 4 clip, drag, device-command, random and time actions, run from
// the first frame of movies built by the SWF builder in a real player: what
// they pop, what they push, and what they ask of the player (clips removed,
// drags, device commands, which a test player records).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/movies/timeline.h"
#include "player/script/engine_context.h"
#include "player/script/fscommand2_call.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::Layers;
using movietest::Strings;
using swftest::Actions;

// One drag request as the player received it. StartDrag fills it by position, so the fields must
// stay in the order of that call. The clip is a plain pointer, to be compared only while its movie
// is still loaded.
struct Drag {
  Timeline* clip;
  bool lock_center;
  bool constrain;
  int32_t left, top, right, bottom;
};

// A copy of one device command. The texts become strings of their own so that a test can read them
// after the call has returned; the target stays a bare pointer, compared by address.
struct Command {
  std::string command;
  Strings arguments;  // "<null>" for an argument without text
  std::string target_path;
  Timeline* target;
  uint16_t capacity;
};

// Records the drags and device commands it is asked for; a mouse only when
// the test gives it one.
class ActionPlayer : public movietest::ClockPlayer {
 public:
  explicit ActionPlayer(EngineContext* context) : ClockPlayer(context) {}
  void StartDrag(Timeline* clip, bool lock_center, bool constrain, int32_t left, int32_t top,
                 int32_t right, int32_t bottom) override {
    drags.push_back({clip, lock_center, constrain, left, top, right, bottom});
  }
  void StopDrag() override { ++stops; }
  // A null text is stored as "<null>" because a std::string cannot be built from a null pointer,
  // and because the tests must tell a missing text from an empty one. The returned number is what
  // the action pushes, so it shows up in the traces.
  int32_t RunFSCommand2(FSCommand2Call* call) override {
    Command c{call->command ? call->command : "<null>", {},
              call->target_path ? call->target_path : "<null>", call->target,
              call->result_capacity};
    for (int i = 0; i < call->argument_count; ++i) {
      c.arguments.push_back(call->arguments[i] ? call->arguments[i] : "<null>");
    }
    commands.push_back(c);
    return answer;
  }

  std::vector<Drag> drags;
  int stops = 0;
  std::vector<Command> commands;
  // The result of each device command; a test that wants another one sets it before its movie
  // runs.
  int32_t answer = 7;
};

// Each test builds a movie, runs its first frame through Run, and then checks three things: the
// traces, the children of level 0 and the calls recorded in the player. Tests that loop over cases
// install a new player each time and must store it in p again, or they would check the records of
// the earlier one.
class ClipActionsTest : public movietest::MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    p = UsePlayer<ActionPlayer>();
  }
  // Shows the first frame and runs its actions (nothing else of a frame).
  void Run(const swftest::Movie& movie) {
    Load(movie);
    level0().ShowFirstFrame();
    // A failed ASSERT leaves only this helper: the actions are then not run, but the calling test
    // goes on to its own checks.
    ASSERT_EQ(player().rootMovieLoaded, 1);
    player().RunActionQueue(1, 0);
  }
  // A movie with a sprite "a" at depth 1 and one "b" at depth 16384 (where
  // script-made clips lie), then the code.
  void TwoClips(int version, void (*code)(Actions&)) {
    // The code comes as a plain function pointer, so the lambdas passed in cannot capture; tests
    // with varying values hand them over in static locals.
    swftest::Movie movie(version);
    swftest::Sprite& s = movie.DefineSprite(1);
    // Three frames, so that the total of a clip ("3") differs from that of level 0, which has a
    // single frame.
    s.ShowFrame();
    s.ShowFrame();
    s.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("a");
    movie.PlaceObject2(1, 16384).SetName("b");
    code(movie.DoAction());
    movie.ShowFrame();
    Run(movie);
  }
  // Gives null both for an empty depth and for a child without a timeline.
  Timeline* Clip(int32_t depth) {
    CharacterInstance* c = ChildAt(depth);
    return c ? c->timeline : nullptr;
  }

  ActionPlayer* p = nullptr;
};

// The path is pushed first and the property number on top of it. When the lookup fails the whole
// path comes back, not just the missing part: "/a/missing" is returned in full although "a"
// exists.
TEST_F(ClipActionsTest, GetPropertyReadsAClipOrPushesThePathBack) {
  TwoClips(4, [](Actions& a) {
    a.Push("a").Push(5).GetProperty().Trace();           // _totalframes of a
    a.Push("").Push(5).GetProperty().Trace();            // of the target (level 0)
    a.Push("nowhere").Push(5).GetProperty().Trace();     // no clip: the path
    a.Push("/a/missing").Push(11).GetProperty().Trace();
  });
  EXPECT_EQ(Traces(), (Strings{"3", "1", "nowhere", "/a/missing"}));
}

// Path, property number and value are pushed in that order. Reading both clips afterwards shows
// that the write reached "a" alone and that the unknown path changed neither of them.
TEST_F(ClipActionsTest, SetPropertyChangesTheNamedClipOnly) {
  TwoClips(4, [](Actions& a) {
    a.Push("a").Push(7).Push(0).SetProperty();        // a._visible = 0
    a.Push("nowhere").Push(7).Push(0).SetProperty();  // nothing
    a.Push("a").Push(7).GetProperty().Trace();
    a.Push("b").Push(7).GetProperty().Trace();
  });
  EXPECT_EQ(Traces(), (Strings{"0", "1"}));
}

// Children lists pairs of depth and character. "a" at depth 1 survives its removal, "b" at 16384
// goes, and the unknown name has no effect on the list.
TEST_F(ClipActionsTest, RemoveSpriteRemovesOnlyClipsAtScriptDepths) {
  TwoClips(4, [](Actions& a) {
    a.Push("a").RemoveSprite();
    a.Push("b").RemoveSprite();
    a.Push("nowhere").RemoveSprite();
  });
  EXPECT_EQ(Children(), (Layers{{1, 1}}));
}

// The stack holds the source, the new name and the depth. With depth 16385 the old "b" leaves
// 16384 and the copy of "a" lands at exactly the pushed depth; with -1 the action gives up before
// it clears the name, so the old "b" is still there.
TEST_F(ClipActionsTest, CloneSpriteClearsTheNewNameUnlessTheDepthIsNegative) {
  struct Case {
    const char* name;
    int32_t depth;
    Layers want;
  };
  const Case cases[] = {
      {"negative depth: nothing", -1, {{1, 1}, {16384, 1}}},
      // ... and the copy of "a" takes its depth.
      {"the clip under the new name goes", 16385, {{1, 1}, {16385, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static int32_t depth;
    // Assigned apart from the declaration, because the initializer of a static local runs only in
    // the first round of the loop.
    depth = c.depth;
    p = UsePlayer<ActionPlayer>();
    TwoClips(4, [](Actions& a) { a.Push("a", "b").Push(depth).CloneSprite(); });
    EXPECT_EQ(Children(), c.want);
  }
}

// Source and new name are both "b", so clearing the name without a check would delete the clip
// about to be copied.
TEST_F(ClipActionsTest, CloneSpriteNeverRemovesTheClipItCopies) {
  TwoClips(4, [](Actions& a) {
    a.Push("b", "b").Push(16390).CloneSprite();
    a.Push("", "").Push(16390).CloneSprite();
  });
  // The copy of "b" stands beside it; level 0 itself is never copied.
  EXPECT_EQ(Children(), (Layers{{1, 1}, {16384, 1}, {16390, 1}}));
}

// The text "under" lies below the arguments and is traced after the action. If StartDrag popped
// one value too many or too few, the trace would show something else. A constrained drag takes
// seven values, a free one three, and the count must hold even when no drag starts for want of a
// mouse or a clip.
TEST_F(ClipActionsTest, StartDragPopsTheRectangleOnlyWhenConstrained) {
  struct Case {
    const char* name;
    bool mouse;
    bool constrain;
    const char* path;
    size_t drags;
  };
  const Case cases[] = {
      {"constrained, no mouse", false, true, "a", 0},
      {"constrained, mouse", true, true, "a", 1},
      {"free, mouse", true, false, "a", 1},
      {"free, no mouse", false, false, "a", 0},
      {"no such clip", true, true, "nowhere", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static bool constrain;
    static const char* path;
    constrain = c.constrain;
    path = c.path;
    p = UsePlayer<ActionPlayer>();
    // Set before the movie runs, since the actions look for a mouse at the time they are executed.
    p->device_capabilities = c.mouse ? CorePlayer::kDeviceMouse : 0;
    TwoClips(4, [](Actions& a) {
      a.Push("under");
      if (constrain) a.Push(1, 2, 30, 40).Push(1);  // x1, y1, x2, y2, constrain
      else a.Push(0);
      a.Push(1).Push(path).StartDrag();  // lock centre, path
      a.Trace();
      a.EndDrag();
    });
    EXPECT_EQ(Traces(), Strings{"under"});
    ASSERT_EQ(p->drags.size(), c.drags);
    // The stop depends on the mouse alone: in the "no such clip" case no drag was started, yet
    // EndDrag still reaches the player once.
    EXPECT_EQ(p->stops, c.mouse ? 1 : 0);
    if (c.drags) {
      const Drag& d = p->drags[0];
      EXPECT_EQ(d.clip, Clip(1));
      EXPECT_TRUE(d.lock_center);
      EXPECT_EQ(d.constrain, c.constrain);
      if (c.constrain) {
        EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom}),
                  (std::vector<int32_t>{1, 2, 30, 40}));
      } else {
        // A free drag has no rectangle on the stack, and the player gets zeros for it.
        EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom}),
                  (std::vector<int32_t>{0, 0, 0, 0}));
      }
    }
  }
}

// The count on top of the stack includes the command name, so 3 means the name and two arguments.
// Arguments are numbered in the order they are popped, which is why "first" is pushed after
// "second". The call with count 0 sends no command, hence four traces but three records.
TEST_F(ClipActionsTest, FSCommand2HandsTheCommandItsArgumentsAndPath) {
  TwoClips(5, [](Actions& a) {
    a.Push("keep").Push(0).FSCommand2().Trace();  // count 0 pops only the count
    a.Push("second", "first", "Vibrate").Push(3).FSCommand2().Trace();
    // Undefined and null stay without text for setsoftkeys only.
    a.Push(swftest::Undefined{}, swftest::Null{}).Push("SetSoftKeys").Push(3).FSCommand2().Trace();
    // Null is popped first and becomes argument 0, undefined becomes argument 1. For this command
    // they are turned into the texts "null" and "".
    a.Push(swftest::Undefined{}, swftest::Null{}).Push("other").Push(3).FSCommand2().Trace();
  });
  EXPECT_EQ(Traces(), (Strings{"keep", "7", "7", "7"}));
  ASSERT_EQ(p->commands.size(), 3u);
  EXPECT_EQ(p->commands[0].command, "Vibrate");
  EXPECT_EQ(p->commands[0].arguments, (Strings{"first", "second"}));
  EXPECT_EQ(p->commands[0].target_path, "_level0");
  EXPECT_EQ(p->commands[0].target, &level0());
  EXPECT_EQ(p->commands[0].capacity, FSCommand2Call::kResultCapacity);
  EXPECT_EQ(p->commands[1].arguments, (Strings{"<null>", "<null>"}));
  EXPECT_EQ(p->commands[2].arguments, (Strings{"null", ""})) << "SWF 5 writes undefined as an empty text";
}

// The counts far exceed the one or two values present. The name is taken first and the arguments
// end where the stack does: "cmd" gets one argument, "x" none.
TEST_F(ClipActionsTest, FSCommand2PopsNoMoreThanTheStackHolds) {
  p->answer = -1;
  TwoClips(5, [](Actions& a) {
    a.Push("only", "cmd").Push(1000000).FSCommand2().Trace();
    a.Push("x").Push(2000000000).FSCommand2().Trace();
  });
  EXPECT_EQ(Traces(), (Strings{"-1", "-1"}));
  ASSERT_EQ(p->commands.size(), 2u);
  EXPECT_EQ(p->commands[0].command, "cmd");
  EXPECT_EQ(p->commands[0].arguments, Strings{"only"});
  EXPECT_EQ(p->commands[1].command, "x");
  EXPECT_TRUE(p->commands[1].arguments.empty());
}

// The command is issued by the sprite's own frame action, so the target is the clip's timeline and
// not level 0, whose path reads "_level0" in the test above.
TEST_F(ClipActionsTest, FSCommand2FromAClipNamesItsSlashPath) {
  swftest::Movie movie(5);
  swftest::Sprite& s = movie.DefineSprite(1);
  s.DoAction().Push("cmd").Push(1).FSCommand2().Pop();
  s.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("a");
  movie.ShowFrame();
  Run(movie);
  ASSERT_EQ(p->commands.size(), 1u);
  EXPECT_EQ(p->commands[0].target_path, "/a");
  EXPECT_EQ(p->commands[0].target, Clip(1));
}

// Maximums of 0 and below give 0; a maximum of 3 gives 0, 1 or 2. The 22 lines are these two edge
// cases and twenty draws.
TEST_F(ClipActionsTest, RandomNumberStaysBelowItsMaximum) {
  TwoClips(4, [](Actions& a) {
    a.Push(0).RandomNumber().Trace();
    a.Push(-5).RandomNumber().Trace();
    for (int i = 0; i < 20; ++i) a.Push(3).RandomNumber().Trace();
  });
  const Strings lines = Traces();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "0");
  EXPECT_EQ(lines[1], "0");
  Strings seen;
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == "0" || lines[i] == "1" || lines[i] == "2") << lines[i];
    if (std::find(seen.begin(), seen.end(), lines[i]) == seen.end()) seen.push_back(lines[i]);
  }
  // With even draws, twenty equal results out of three values come up about once in 3^19 runs, so
  // this check hardly fails by chance.
  EXPECT_GT(seen.size(), 1u) << "draws from the engine's generator";
}

TEST_F(ClipActionsTest, GetTimeCountsFromThePlayersCreation) {
  // The clock moves before the movie is loaded, so a count from the load would trace 0 instead of
  // 1500.
  clock->Advance(1500);
  TwoClips(4, [](Actions& a) { a.GetTime().Trace(); });
  clock->Advance(1000);
  // Runs the frame's actions a second time, which gives the second trace: 1500 + 1000 = 2500.
  player().RunMovieActions(&level0());
  const Strings lines = Traces();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1500");
  EXPECT_EQ(lines[1], "2500");
}

}  // namespace
