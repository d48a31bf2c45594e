// Clip events of placed sprites through the real player: which onClipEvent
// records are queued where, the once-per-frame rule, key-press records,
// SWF 5 blocks, the button-like frames and the event methods of SWF 6
// clips. The clips come from builder movies placed by the tag dispatcher.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/core/clips/clip_actions.h"
#include "player/core/movies/timeline.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/swf_bytes.h"

namespace {

using movietest::MoviePlayerTest;
using swftest::Actions;

constexpr uint16_t kEventSprite = 1;

// The clip-event flags by their short names.
constexpr uint32_t kLoad = swftest::kClipLoad;
constexpr uint32_t kEnterFrame = swftest::kClipEnterFrame;
constexpr uint32_t kUnload = swftest::kClipUnload;
constexpr uint32_t kMouseDown = swftest::kClipMouseDown;
constexpr uint32_t kKeyDown = swftest::kClipKeyDown;
constexpr uint32_t kData = swftest::kClipData;
constexpr uint32_t kInitialize = swftest::kClipInitialize;
constexpr uint32_t kPress = swftest::kClipPress;
constexpr uint32_t kRelease = swftest::kClipRelease;
constexpr uint32_t kReleaseOutside = swftest::kClipReleaseOutside;
constexpr uint32_t kRollOver = swftest::kClipRollOver;
constexpr uint32_t kRollOut = swftest::kClipRollOut;
constexpr uint32_t kDragOver = swftest::kClipDragOver;
constexpr uint32_t kDragOut = swftest::kClipDragOut;
constexpr uint32_t kKeyPress = swftest::kClipKeyPress;
constexpr uint32_t kConstruct = swftest::kClipConstruct;

// Place or PlaceRaw puts a clip on stage with empty queues, Fire delivers an event to it, and
// Blocks and Events count what was queued. Most checks look at the queued blocks without running
// them, so the record traces mainly serve to give the blocks some content.
class ClipEventActions : public MoviePlayerTest {
 protected:
  // Sprite 1 with frames labelled "_up", "_over", "_down" (and a fourth
  // frame), placed at depth 1 as "a" with a record per event list; each
  // record traces its index.
  void Place(int version, const std::vector<uint32_t>& records, uint8_t key_code = 0) {
    swftest::Movie movie(version);
    swftest::Sprite& sprite = movie.DefineSprite(kEventSprite);
    // The labels fall on frames 0, 1 and 2. The fourth frame belongs to no button state, so a clip
    // parked there shows whether an event moved it.
    for (const char* label : {"_up", "_over", "_down", "rest"}) {
      sprite.FrameLabel(label);
      sprite.ShowFrame();
    }
    swftest::Placement& place = movie.PlaceObject2(kEventSprite, 1).SetName("a");
    for (size_t i = 0; i < records.size(); ++i) {
      place.OnClipEvent(records[i], key_code).Push(static_cast<int>(i)).Trace();
    }
    movie.ShowFrame();
    PlaceRaw(movie);
  }
  void PlaceRaw(const swftest::Movie& movie) {
    // Each case plays in a player of its own.
    if (clip) {
      TearDown();
      SetUp();
    }
    Load(movie);
    level0().ShowFirstFrame();
    CharacterInstance* instance = ChildAt(1);
    ASSERT_NE(instance, nullptr);
    clip = instance->timeline;
    ASSERT_NE(clip, nullptr);
    // Putting the clip on stage can queue blocks and mark events as delivered. Both are wiped so
    // that a test starts with empty queues and with its once-per-frame events still to come.
    ClearQueues();
    clip->fired_events = 0;
  }
  void ClearQueues() {
    for (int i = 0; i < 4; ++i) player().queue(i)->Clear();
  }
  // Returns whether the event found a taker, which is not the same as whether a block was queued.
  // With a null queue the clip's actions choose the queue themselves.
  bool Fire(uint32_t type, int key = 0, int button_arg = 0, bool deferred = false,
            ActionQueue* queue = nullptr) {
    return clip->clip_actions.Fire(type, key, button_arg, deferred, queue);
  }
  // Action blocks of a queue, and its event blocks by code.
  static int Blocks(ActionQueue* q) {
    // Counts only blocks of record bytecode; blocks that call an event method carry an event code
    // instead and are left to Events.
    int n = 0;
    for (ActionBlock* b = q->head(); b; b = b->next) n += b->event == ActionBlock::kActions;
    return n;
  }
  // The code is the bit number of the event flag: 0 for load, 1 for enterFrame, 6 for keyDown, 9
  // for initialize.
  static int Events(ActionQueue* q, int code) {
    int n = 0;
    for (ActionBlock* b = q->head(); b; b = b->next) n += b->event == code;
    return n;
  }
  ActionQueue* Main() { return player().queue(ScriptMachine::kMainQueue); }
  ActionQueue* Init() { return player().queue(ScriptMachine::kInitQueue); }
  ActionQueue* Deferred() { return player().queue(ScriptMachine::kDeferredQueue); }

  Timeline* clip = nullptr;
};

// Firing enterFrame opens the next frame for the other events. Its own record lands in the main
// queue, so the count there is 3: two of the tested event and one enterFrame. Initialize has its
// own queue and ends with 2.
TEST_F(ClipEventActions, OncePerFrameEventsQueueOnceUntilTheNextEnterFrame) {
  for (uint32_t type : {kLoad, kUnload, kData, kConstruct, kInitialize}) {
    SCOPED_TRACE(type);
    Place(6, {type, kEnterFrame});
    ActionQueue* q = type == kInitialize ? Init() : Main();
    EXPECT_TRUE(Fire(type));
    EXPECT_FALSE(Fire(type)) << "a second delivery in the same frame";
    EXPECT_EQ(Blocks(q), 1);
    EXPECT_TRUE(Fire(kEnterFrame));
    EXPECT_TRUE(Fire(type)) << "again after the enterFrame";
    EXPECT_EQ(Blocks(q), type == kInitialize ? 2 : 3);
  }
}

// Release is not held to once per frame. The refused types are no flag at all and bits 19 and 20,
// which lie above the highest known event, bit 18.
TEST_F(ClipEventActions, OtherEventsAlwaysPassAndOddTypesAreRefused) {
  Place(6, {kRelease, kData});
  EXPECT_TRUE(Fire(kRelease));
  EXPECT_TRUE(Fire(kRelease));
  EXPECT_EQ(Blocks(Main()), 2);
  for (uint32_t odd : {0u, 0x80000u, 0x100000u}) {
    EXPECT_FALSE(Fire(odd)) << odd;
  }
  EXPECT_EQ(Blocks(Main()), 2);
}

// A single record carries both flags, so the same actions can be sent to different queues. The
// deferred argument moves data out of the main queue, and a queue passed in wins over the one that
// initialize would normally use.
TEST_F(ClipEventActions, QueueChoiceFollowsTheEventTheCallerAndTheOverride) {
  Place(6, {kData | kInitialize});
  EXPECT_TRUE(Fire(kData, 0, 0, true));
  EXPECT_EQ(Blocks(Deferred()), 1);
  EXPECT_EQ(Blocks(Main()), 0);
  ActionQueue own;
  own.Init();
  EXPECT_TRUE(Fire(kInitialize, 0, 0, false, &own));
  EXPECT_EQ(Blocks(&own), 1);
  EXPECT_EQ(Blocks(Init()), 0);
  // A queued block runs in the clip with the actions' context.
  EXPECT_EQ(own.head()->target, clip);
  EXPECT_EQ(own.head()->context, clip->clip_actions.security_context());
  // The queue lives on the stack of this test, and its blocks hold the actions' context; they are
  // dropped here while the player still exists.
  own.Clear();
}

// Every record is stored with key 13. A key-press event must match both the flag and that key,
// whereas keyDown is matched by its flag alone, so key 0 passes in the fourth case. A record with
// only the key-press flag ignores keyDown.
TEST_F(ClipEventActions, KeyPressRecordsMatchTheirKeyAndKeyDownByFlags) {
  struct Case {
    uint32_t record;
    uint32_t type;
    int key;
    bool match;
  };
  const Case cases[] = {
      {kKeyPress, kKeyPress, 13, true},
      {kKeyPress, kKeyPress, 14, false},
      {kKeyPress, kKeyDown, 13, false},
      {kKeyPress | kKeyDown, kKeyDown, 0, true},
      {kKeyPress | kKeyDown, kKeyPress, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record << " " << c.type << " " << c.key);
    Place(6, {c.record}, 13);
    EXPECT_EQ(Fire(c.type, c.key), c.match);
    EXPECT_EQ(Blocks(Main()), c.match ? 1 : 0);
    if (c.match) {
      // The key byte is not run as an action: the block starts at the push.
      EXPECT_EQ(Main()->head()->data[0], 0x96);
    }
  }
}

// Press would send a SWF 6 clip to "_down", frame 2, and load would add an event block with code
// 0. In version 5 the two firings leave just their two record blocks, and the clip stays at frame
// 0.
TEST_F(ClipEventActions, Swf5BlocksRunRecordsWithoutFramesOrMethods) {
  Place(5, {kPress, kLoad});
  EXPECT_TRUE(Fire(kPress));
  EXPECT_EQ(Blocks(Main()), 1);
  EXPECT_EQ(clip->current_frame, 0) << "no button-like frame below SWF 6";
  EXPECT_TRUE(Fire(kLoad));
  EXPECT_EQ(Events(Main(), 0), 0) << "no event method below SWF 6";
  EXPECT_EQ(Blocks(Main()), 2);
}

// The result stays true without a mouse because a record matched; only the queueing is skipped.
// Callers cannot take true as proof of a queued block.
TEST_F(ClipEventActions, PointerEventsWithoutAMouseMatchButAreNotQueued) {
  for (bool mouse : {false, true}) {
    SCOPED_TRACE(mouse);
    Place(6, {kMouseDown});
    // Set after the placement, as a second round of the loop builds a new player.
    player().device_capabilities = mouse ? CorePlayer::kDeviceMouse : 0;
    EXPECT_TRUE(Fire(kMouseDown));
    EXPECT_EQ(Blocks(Main()), mouse ? 1 : 0);
  }
}

// The clip has a data record only, so the move to a state frame does not depend on a record for
// the button event. For dragOut the button argument decides: 1 leads to "_up", 0 to "_over".
TEST_F(ClipEventActions, ButtonEventsGoToTheirStateFrames) {
  struct Case {
    uint32_t type;
    int button_arg;
    int32_t frame;  // 0 "_up", 1 "_over", 2 "_down"
  };
  const Case cases[] = {
      {kPress, 0, 2},   {kDragOver, 0, 2},       {kRelease, 0, 1}, {kRollOver, 0, 1},
      {kRollOut, 0, 0}, {kReleaseOutside, 0, 0}, {kDragOut, 1, 0}, {kDragOut, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.button_arg);
    Place(6, {kData});
    player().device_capabilities = CorePlayer::kDeviceMouse;
    clip->GotoFrame(3);
    Fire(c.type, 0, c.button_arg);
    EXPECT_EQ(clip->current_frame, c.frame);
  }
}

// The clip's one record is for data, so whatever is queued here comes from the method side. Load
// gets its block even without a handler, while enterFrame and initialize, which have none, report
// false and leave no block.
TEST_F(ClipEventActions, LoadAlwaysGetsAnEventBlockOtherEventsOnlyWithAHandler) {
  Place(6, {kData});
  EXPECT_FALSE(Fire(kEnterFrame)) << "no record and no onEnterFrame";
  EXPECT_EQ(Events(Main(), 1), 0);
  EXPECT_TRUE(Fire(kLoad)) << "load is queued without an onLoad";
  EXPECT_EQ(Events(Main(), 0), 1);
  EXPECT_FALSE(Fire(kInitialize));
  EXPECT_EQ(Events(Init(), 9), 0);
}

TEST_F(ClipEventActions, HandlerMethodsAreQueuedAndKeyMethodsOnlyForTheFocus) {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(kEventSprite);
  sprite.ShowFrame();
  movie.PlaceObject2(kEventSprite, 1).SetName("a");
  // a.onEnterFrame = a.onKeyDown = function () {}
  Actions& a = movie.DoAction();
  // Each round pushes the clip, the method name and an unnamed function, the three values
  // SetMember takes.
  for (const char* method : {"onEnterFrame", "onKeyDown"}) {
    a.Push("a").GetVariable().Push(method);
    a.DefineFunction("", {}, [](Actions&) {});
    a.SetMember();
  }
  movie.ShowFrame();
  // The movie is opened and stepped instead of placed with PlaceRaw, because the frame's actions
  // have to run before the clip has its methods.
  Open(movie);
  Step();
  clip = ChildAt(1)->timeline;
  ClearQueues();
  EXPECT_TRUE(Fire(kEnterFrame));
  EXPECT_EQ(Events(Main(), 1), 1);
  // Nothing holds the focus: the key method waits for it.
  EXPECT_FALSE(Fire(kKeyDown));
  EXPECT_EQ(Events(Main(), 6), 0);
}

// The starts are gathered in firing order: load, enterFrame, unload. A bytecode block is
// recognised by its exact start address, so one byte further on no longer counts. A method block
// has no data and is judged by its code, where 0 and 2 are load and unload.
TEST_F(ClipEventActions, LoadAndUnloadBlocksAreKnownAsTheClipsOwn) {
  Place(6, {kLoad, kEnterFrame, kUnload});
  EXPECT_TRUE(Fire(kLoad));
  EXPECT_TRUE(Fire(kEnterFrame));
  EXPECT_TRUE(Fire(kUnload));
  std::vector<const uint8_t*> starts;
  for (ActionBlock* b = Main()->head(); b; b = b->next) {
    if (b->event == ActionBlock::kActions) starts.push_back(b->data);
  }
  ASSERT_EQ(starts.size(), 3u);
  const ClipActions& actions = clip->clip_actions;
  EXPECT_TRUE(actions.HasLoadOrUnloadBlock(starts[0], ActionBlock::kActions));
  EXPECT_FALSE(actions.HasLoadOrUnloadBlock(starts[1], ActionBlock::kActions));
  EXPECT_TRUE(actions.HasLoadOrUnloadBlock(starts[2], ActionBlock::kActions));
  EXPECT_FALSE(actions.HasLoadOrUnloadBlock(starts[0] + 1, ActionBlock::kActions));
  EXPECT_TRUE(actions.HasLoadOrUnloadBlock(nullptr, 0));
  EXPECT_TRUE(actions.HasLoadOrUnloadBlock(nullptr, 2));
  EXPECT_FALSE(actions.HasLoadOrUnloadBlock(nullptr, 1));
}

// A reset block stays linked in the queue with its target and data cleared, so the walk still
// meets it. Of the three record blocks, two keep their target and one is emptied.
TEST_F(ClipEventActions, AResetKeepsTheClipsLoadAndUnloadBlocks) {
  Place(6, {kLoad, kEnterFrame, kUnload});
  Fire(kLoad);
  Fire(kEnterFrame);
  Fire(kUnload);
  Main()->ResetTimelineBlocks(&player(), clip, true);
  int kept = 0;
  int reset = 0;
  for (ActionBlock* b = Main()->head(); b; b = b->next) {
    if (b->target == clip && b->event == ActionBlock::kActions) ++kept;
    if (!b->target && !b->data) ++reset;
  }
  EXPECT_EQ(kept, 2) << "load and unload";
  EXPECT_EQ(reset, 1) << "enterFrame";
}

TEST_F(ClipEventActions, FiringOnEveryRunningTimeline) {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(kEventSprite);
  sprite.ShowFrame();
  movie.PlaceObject2(kEventSprite, 1).OnClipEvent(kData).Push("x").Trace();
  movie.PlaceObject2(kEventSprite, 2).OnClipEvent(kData).Push("y").Trace();
  movie.ShowFrame();
  PlaceRaw(movie);
  // PlaceRaw clears the delivered marks of the clip at depth 1 only; without this line the second
  // clip might refuse its event.
  ChildAt(2)->timeline->fired_events = 0;
  EXPECT_TRUE(player().FireClipEventAll(kData));
  EXPECT_EQ(Blocks(Main()), 2);
  EXPECT_FALSE(player().FireClipEventAll(kData)) << "once per frame for each";
}

// The index is the position of the single set bit: 0x200 is 2^9 and gives 9. Zero, two flags at
// once (0x3) and bits above 18 give -1.
TEST(ClipEventIndex, SingleFlagsOnly) {
  EXPECT_EQ(ClipEventIndexOf(0x1), 0);
  EXPECT_EQ(ClipEventIndexOf(0x200), 9);
  EXPECT_EQ(ClipEventIndexOf(0x20000), 17);
  EXPECT_EQ(ClipEventIndexOf(0x40000), 18);
  for (uint32_t bad : {0u, 0x3u, 0x80000u, 0x80000000u}) EXPECT_EQ(ClipEventIndexOf(bad), -1);
}

// A block written by hand: one record of the flags and the stated length
// (its actions a single Stop), then the terminator.
swftest::Bytes RawPlacement(uint32_t flags, uint32_t length, size_t body_bytes) {
  swftest::Writer w;
  w.U8(0x80 | 0x20 | 0x02).U16(1).U16(kEventSprite).String("a");
  w.U16(0).U32(flags);
  w.U32(flags).U32(length);
  for (size_t i = 0; i < body_bytes; ++i) w.U8(0x07);
  w.U32(0);
  return w.bytes();
}

// In each case the stated length cannot be met: a key-press record needs at least its key byte,
// 0x80000001 would be negative as a signed number, and 64 reaches past the few bytes left. The
// walk must stop without a match and without queueing anything.
TEST_F(ClipEventActions, BadRecordLengthsEndTheWalkInsideTheBlock) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t length;
    size_t body;
    uint32_t fire;
  };
  const Case cases[] = {
      {"key press without room for its key", kKeyPress, 0, 0, kKeyPress},
      {"length with the top bit", kData, 0x80000001u, 1, kData},
      {"length past the block", kData, 64, 1, kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swftest::Movie movie(6);
    swftest::Sprite& sprite = movie.DefineSprite(kEventSprite);
    sprite.ShowFrame();
    movie.Tag(26, RawPlacement(c.flags, c.length, c.body));
    movie.ShowFrame();
    PlaceRaw(movie);
    // Key 0 matters for the first case: the zero terminator follows the empty record, so a key
    // read beyond the record's end would be 0 and would match.
    EXPECT_FALSE(Fire(c.fire, 0));
    EXPECT_EQ(Blocks(Main()), 0);
  }
}

}  // namespace
