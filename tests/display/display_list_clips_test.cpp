// Clips on a real player's display list: their timelines, construction,
// unload with the parked state, the running-timeline list, the script
// machine's queues and frames, and the collector walk.
#include <gtest/gtest.h>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/display/raster_context.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/display/player_display_fixture.h"

namespace {

// The tests place clips on the fixture player's list and then read the timelines, queues and
// frames that result. Each placement hangs under the stage root or under a clip below it, so
// emptying the root in the teardown reaches what a test leaves linked.
class ClipPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blocks need a security context to be queued.
    context = new SecurityContext(&domain, &domain, 6);
    // This has to come before the first placement: the button and text field test expects
    // timelines made later to carry this same context.
    fx.player.movies().level_zero()->script_object.SetSecurityContext(context);
  }
  void TearDown() override {
    // The order matters: destroying the children returns their characters' use counts to zero,
    // which the next line checks, and drops the script objects that still point at the context
    // released last.
    fx.list.DestroyChildren(fx.list.root());
    for (CharacterEntry& c : fx.characters) EXPECT_EQ(c.use_count, 0) << "every reference dropped";
    SecurityContext::Release(context);
  }

  // A null parent means the stage root. Each call makes a new character entry, so two sprites from
  // here never share a character. The tests pass ratio 0xFFFF for a clip that a script makes.
  CharacterInstance* Sprite(int32_t depth, CharacterInstance* parent = nullptr, uint16_t ratio = 0) {
    PlacementRecord p = fx.Placement(fx.Char(kCharacterSprite), depth);
    p.ratio = ratio;
    return fx.list.PlaceObject(parent ? parent : fx.list.root(), p);
  }
  // Compares addresses and never reads through the argument, so a test may ask about a timeline
  // whose clip has already been removed.
  bool Running(Timeline* t) {
    for (Timeline* r = fx.list.timelines(); r; r = r->next_timeline) {
      if (r == t) return true;
    }
    return false;
  }
  // Counts the blocks still linked in one queue for one timeline. A block whose target was reset
  // to null by a removal no longer counts for its old timeline.
  int Blocks(int queue, Timeline* target) {
    int n = 0;
    for (ActionBlock* b = fx.list.queue(queue)->head(); b; b = b->next) {
      if (b->target == target) ++n;
    }
    return n;
  }

  displaytest::PlayerFixture fx;
  SecurityDomain domain{0};
  SecurityContext* context = nullptr;
};

TEST_F(ClipPlacementTest, SpritesGetTheirOwnRunningTimeline) {
  CharacterEntry* c = fx.Char(kCharacterSprite);
  c->u.sprite.frame_count = 3;
  c->u.sprite.body_length = 0;
  CharacterInstance* s = fx.Place(c, 7);
  ASSERT_NE(s, nullptr);
  Timeline* t = s->timeline;
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t, fx.list.root()->timeline);
  EXPECT_EQ(t->own_instance, s);
  EXPECT_EQ(t->root_movie, fx.player.movies().level_zero());
  EXPECT_EQ(t->display_list, &fx.list);
  // The timeline keeps its own copy of the instance's depth, so code that moves a clip has to
  // change both.
  EXPECT_EQ(t->depth, 7);
  EXPECT_EQ(t->frame_count, 3);
  EXPECT_TRUE(Running(t));
  EXPECT_TRUE(t->TestFlag(kTimelineTransformStale)) << "marked as the instance's own";
  // This flag is set only for a clip that a script makes while script runs; the construction test
  // below shows that case.
  EXPECT_FALSE(t->TestFlag(kTimelineShownAtCreation));
  // A child of the sprite lives in the sprite's timeline.
  CharacterInstance* shape = fx.Place(fx.Char(kCharacterShape), 1, nullptr, s);
  EXPECT_EQ(shape->timeline, t);
  // The shape has no version of its own: the answer comes through the sprite's timeline. Without a
  // timeline the answer would be 9, as the root timeline test shows.
  EXPECT_EQ(shape->GetSWFVersion(), 6);
  fx.list.RemoveObject(fx.list.root(), 7);
  EXPECT_FALSE(Running(t)) << "a removed sprite's timeline leaves the list";
}

TEST_F(ClipPlacementTest, ButtonsAndTextFieldsHaveObjectsFromSwf6) {
  struct Case {
    const char* what;
    uint8_t type;
    int version;
    bool own;
  } cases[] = {{"button, SWF 5", kCharacterButton, 5, false},
               {"button, SWF 6", kCharacterButton, 6, true},
               {"text field, SWF 5", kCharacterEditText, 5, false},
               {"text field, SWF 7", kCharacterEditText, 7, true}};
  // The depth rises with each case because the earlier instances stay on the stage, and from SWF 6
  // on an occupied depth refuses a second placement.
  int depth = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.SetVersion(c.version);
    CharacterInstance* i = fx.Place(fx.Char(c.type), depth++);
    ASSERT_NE(i, nullptr);
    // Below SWF 6 the instance shares its parent's timeline. These are placed on the stage root,
    // which has none, so the pointer is null.
    if (!c.own) {
      EXPECT_EQ(i->timeline, nullptr) << "the parent's (the stage has none)";
      EXPECT_FALSE(i->flags & CharacterInstance::kConstructionQueued);
      continue;
    }
    ASSERT_NE(i->timeline, nullptr);
    EXPECT_EQ(i->timeline->own_instance, i);
    EXPECT_EQ(i->timeline->load_status, 2) << "a timeline that never plays";
    EXPECT_FALSE(Running(i->timeline));
    EXPECT_EQ(i->timeline->script_object.security_context(), context);
    // The button's timeline carries the playing flag and the text field's does not, yet neither is
    // in the running list.
    EXPECT_EQ(i->timeline->TestFlag(kTimelinePlaying), c.type == kCharacterButton);
    // Constructed at once, and no longer under construction afterwards.
    EXPECT_TRUE(i->flags & CharacterInstance::kConstructionQueued);
    EXPECT_FALSE(i->flags & CharacterInstance::kUnderConstruction);
  }
}

TEST_F(ClipPlacementTest, ConstructionByVersionAndMaker) {
  fx.SetVersion(5);
  CharacterInstance* old_clip = Sprite(1);
  EXPECT_FALSE(old_clip->flags & CharacterInstance::kConstructionQueued) << "SWF 5: none";
  EXPECT_EQ(Blocks(DisplayList::kConstructQueue, old_clip->timeline), 0);

  fx.SetVersion(6);
  CharacterInstance* timeline_clip = Sprite(2);
  EXPECT_TRUE(timeline_clip->flags & CharacterInstance::kConstructionQueued);
  EXPECT_EQ(Blocks(DisplayList::kConstructQueue, timeline_clip->timeline), 1);
  // The SWF 5 clip queued nothing, so the head of the construct queue is the block of the clip at
  // depth 2.
  ActionBlock* block = fx.list.queue(DisplayList::kConstructQueue)->head();
  EXPECT_EQ(block->data, nullptr);
  EXPECT_EQ(block->event, ActionBlock::kActions);
  // Queued once only.
  fx.list.QueueInitActions(timeline_clip);
  EXPECT_EQ(Blocks(DisplayList::kConstructQueue, timeline_clip->timeline), 1);

  // A clip a script makes while script runs is built at once and keeps its
  // first frame for the next advance.
  ScriptFrame* frame = fx.player.PushQueueFrame(fx.list.queue(DisplayList::kMainQueue));
  ASSERT_NE(frame, nullptr);
  // Both clips made by script use ratio 0xFFFF and a depth above 0x4000. Only the pushed frame
  // differs between this one and the later one.
  CharacterInstance* script_clip = Sprite(0x4001, nullptr, 0xFFFF);
  // The frame must go before the last placement, or that clip too would be built at once and no
  // block would be queued for it.
  fx.list.script_frames()->PopAllFrames();
  EXPECT_EQ(Blocks(DisplayList::kConstructQueue, script_clip->timeline), 0);
  EXPECT_TRUE(script_clip->timeline->TestFlag(kTimelineShownAtCreation));
  EXPECT_FALSE(script_clip->flags & CharacterInstance::kUnderConstruction);
  // Made by script outside a script run: queued like the others.
  CharacterInstance* later = Sprite(0x4002, nullptr, 0xFFFF);
  EXPECT_EQ(Blocks(DisplayList::kConstructQueue, later->timeline), 1);
  EXPECT_FALSE(later->timeline->TestFlag(kTimelineShownAtCreation));
}

TEST_F(ClipPlacementTest, ClipWithPendingUnloadWorkIsParkedUntilTheRemovalsFinish) {
  CharacterInstance* parent = Sprite(5);
  CharacterInstance* child = Sprite(1, parent);
  CharacterInstance* shape = fx.Place(fx.Char(kCharacterShape), 2, nullptr, parent);
  (void)shape;
  CharacterInstance* other = Sprite(9);
  // The child's unload already queued work that has not run.
  child->timeline->SetFlag(kTimelineUnloaded, true);
  fx.list.UpdateMatrices();

  EXPECT_TRUE(fx.list.RemoveObject(fx.list.root(), 5));
  // The order comes from the depths: the parked clip now sits at -6, in front of the other one at
  // 9.
  EXPECT_EQ(fx.Children(), (std::vector<CharacterInstance*>{parent, other}))
      << "still shown, below every timeline depth";
  // The parked depth is -1 minus the old depth, so 5 gives -6. Depths from 0 upward thus land
  // below 0, and the freed depth can be used again.
  EXPECT_EQ(parent->depth, -6);
  EXPECT_TRUE(parent->timeline->TestFlag(kTimelineUnloaded));
  EXPECT_EQ(fx.Children(parent), (std::vector<CharacterInstance*>{child}))
      << "children without pending work went at once";
  EXPECT_TRUE(fx.list.removals_pending());

  // Removing it again meanwhile does nothing.
  EXPECT_FALSE(fx.list.RemoveObject(fx.list.root(), 5));
  EXPECT_TRUE(fx.list.RemoveObject(fx.list.root(), -6));
  EXPECT_EQ(fx.Children().size(), 2u);

  // After the script ran, the player finishes the removals.
  fx.player.AfterScriptRun();
  EXPECT_EQ(fx.Children(), (std::vector<CharacterInstance*>{other}));
  EXPECT_FALSE(fx.list.removals_pending());
  // The other clip's timeline is both head and tail of the running list, so the parent's and the
  // child's timelines have been unlinked.
  EXPECT_EQ(fx.list.timelines(), other->timeline);
  EXPECT_EQ(other->timeline->next_timeline, nullptr) << "both unloaded timelines went";
}

// A backward seek of the parent while a removed clip waits for its unload
// work: the parked clip is no frame's child, yet it stays in the list until
// the removals finish.
TEST_F(ClipPlacementTest, ParkedClipSurvivesARebuildOfItsParent) {
  CharacterInstance* parked = Sprite(5);
  // The pending child is what makes the removal of depth 5 park the clip instead of destroying it.
  Sprite(1, parked)->timeline->SetFlag(kTimelineUnloaded, true);
  CharacterInstance* shown = Sprite(7);
  ASSERT_TRUE(fx.list.RemoveObject(fx.list.root(), 5));
  ASSERT_EQ(parked->depth, -6);
  struct Case {
    const char* name;
    bool new_child_at_its_depth;
  } cases[] = {{"no new child there", false}, {"a new child at the parked depth", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.list.BeginRebuild(fx.list.root());
    // Another ratio: the new child stays beside the old one.
    CharacterInstance* fresh = c.new_child_at_its_depth ? Sprite(-6, nullptr, 1) : nullptr;
    // This clip has another character than the one shown at depth 7, but both are clips with equal
    // ratio, so the merge keeps the old instance.
    Sprite(7);
    fx.list.MergeRebuiltChildren();
    // The wanted order is by depth, -6 before 7. At equal depth the old parked clip comes before
    // the new one, hence the insertion at index 1.
    std::vector<CharacterInstance*> want = {parked, shown};
    if (fresh) want.insert(want.begin() + 1, fresh);
    EXPECT_EQ(fx.Children(), want);
    // The call takes the address of the link that points at the instance, here the parked clip's
    // sibling link. Without it the new clip would still be on the stage in the last check.
    if (fresh) fx.list.UnlinkObject(&parked->next_sibling);
  }
  fx.player.AfterScriptRun();
  EXPECT_EQ(fx.Children(), (std::vector<CharacterInstance*>{shown}));
}

TEST_F(ClipPlacementTest, OncePendingLaterClipsStayAndOtherChildrenGo) {
  CharacterInstance* parent = Sprite(1);
  CharacterInstance* before = Sprite(1, parent);
  CharacterInstance* busy = Sprite(2, parent);
  fx.Place(fx.Char(kCharacterShape), 3, nullptr, parent);
  CharacterInstance* after = Sprite(4, parent);
  busy->timeline->SetFlag(kTimelineUnloaded, true);
  // True tells the caller that work is still pending below, so the parent itself may not be
  // destroyed yet.
  EXPECT_TRUE(parent->UnloadChildren());
  // The children are handled in depth order. The clip at depth 1 comes before the pending one and
  // goes at once; the clip at depth 4 comes after it and is kept although it has no work of its
  // own. Shapes go wherever they stand.
  EXPECT_EQ(fx.Children(parent), (std::vector<CharacterInstance*>{busy, after}))
      << "a clip before the pending one and the shape went";
  EXPECT_TRUE(after->timeline->TestFlag(kTimelineUnloaded)) << "unloaded but kept";
  (void)before;
  Timeline* t = after->timeline;
  // A clip that is unloaded but kept stays in the running list until it is destroyed.
  EXPECT_TRUE(Running(t));
  fx.list.DestroyChildren(parent);
  EXPECT_FALSE(Running(t));
}

TEST_F(ClipPlacementTest, ParkedDepthOfTheLowestDepthDoesNotOverflow) {
  CharacterInstance* parent = Sprite(INT32_MIN);
  CharacterInstance* child = Sprite(1, parent);
  child->timeline->SetFlag(kTimelineUnloaded, true);
  EXPECT_TRUE(fx.list.RemoveObject(fx.list.root(), INT32_MIN));
  // Negating INT32_MIN would overflow, but -1 minus INT32_MIN is exactly INT32_MAX. The lowest
  // depth therefore parks at the highest one.
  EXPECT_EQ(parent->depth, INT32_MAX);
  fx.list.FinishDeferredRemovals();
  EXPECT_TRUE(fx.Children().empty());
}

TEST_F(ClipPlacementTest, RemovedTimelinesLeaveQueuesAndScriptFrames) {
  CharacterInstance* s = Sprite(3);
  CharacterInstance* keep = Sprite(4);
  Timeline* t = s->timeline;
  static const uint8_t kCode[] = {0};
  // Each queue gets a block for the doomed timeline followed by one for the survivor. Placing the
  // two sprites already queued such a pair in the construct queue, so head and next follow the
  // same pattern there.
  for (int q = 0; q < DisplayList::kQueueCount; ++q) {
    ASSERT_TRUE(fx.list.queue(q)->Push(&fx.player, kCode, 0, t, ActionBlock::kActions, nullptr,
                                       ActionBlock::kNoLimit));
    ASSERT_TRUE(fx.list.queue(q)->Push(&fx.player, kCode, 0, keep->timeline, ActionBlock::kActions,
                                       nullptr, ActionBlock::kNoLimit));
  }
  ScriptFrame* frame = fx.player.PushQueueFrame(fx.list.queue(DisplayList::kMainQueue));
  ASSERT_NE(frame, nullptr);
  // The frame refers to the timeline in two places, and the removal must clear both, together with
  // the flag that says a target is set.
  frame->set_target = t;
  frame->has_set_target = 1;
  frame->this_timeline = t;
  fx.list.RemoveObject(fx.list.root(), 3);
  for (int q = 0; q < DisplayList::kQueueCount; ++q) {
    SCOPED_TRACE(q);
    ActionBlock* gone = fx.list.queue(q)->head();
    // The block stays linked with a null target, so the blocks behind it keep their place in the
    // queue.
    EXPECT_EQ(gone->target, nullptr) << "reset";
    EXPECT_EQ(gone->next->target, keep->timeline);
  }
  EXPECT_EQ(frame->set_target, nullptr);
  EXPECT_EQ(frame->has_set_target, 0);
  EXPECT_EQ(frame->this_timeline, nullptr);
  fx.list.script_frames()->PopAllFrames();
}

TEST_F(ClipPlacementTest, SwappingClipsMovesTheirTimelineDepths) {
  CharacterInstance* a = Sprite(1);
  CharacterInstance* b = Sprite(2);
  fx.list.SwapDepths(fx.list.root(), 1, fx.list.root(), 2);
  EXPECT_EQ(a->timeline->depth, 2);
  EXPECT_EQ(b->timeline->depth, 1);
  // Nothing stands at 0x4005, so this is a plain move of one clip, and its timeline's depth must
  // follow as it does in a real swap.
  fx.list.SwapDepths(fx.list.root(), 2, fx.list.root(), 0x4005);
  EXPECT_EQ(a->timeline->depth, 0x4005);
}

TEST_F(ClipPlacementTest, VersionAndRootTimeline) {
  CharacterInstance* stage_shape = fx.Place(fx.Char(kCharacterShape), 1);
  EXPECT_EQ(stage_shape->GetSWFVersion(), 9) << "no timeline";
  EXPECT_EQ(stage_shape->GetRootTimeline(), nullptr);

  CharacterInstance* clip = Sprite(2);
  CharacterInstance* button = fx.Place(fx.Char(kCharacterButton), 1, nullptr, clip);
  CharacterInstance* in_button = fx.Place(fx.Char(kCharacterShape), 1, nullptr, button);
  EXPECT_EQ(clip->GetRootTimeline(), clip->timeline);
  // The search starts at the instance's timeline, not at the instance itself, so a shape inside a
  // button stops at the button's timeline.
  EXPECT_EQ(in_button->GetRootTimeline(), button->timeline) << "its timeline is the button's";
  EXPECT_EQ(button->GetRootTimeline(), clip->timeline) << "buttons are passed over";

  fx.SetVersion(5);
  EXPECT_EQ(clip->GetSWFVersion(), 5);
  // The version is read when the question is asked: the button was made under SWF 6 and still has
  // its timeline, but under SWF 5 the search no longer passes over it.
  EXPECT_EQ(button->GetRootTimeline(), button->timeline) << "below SWF 6 its timeline's owner";
}

TEST_F(ClipPlacementTest, ButtonEventsAndFlagProperties) {
  CharacterInstance* clip = Sprite(1);
  CharacterInstance* shape = fx.Place(fx.Char(kCharacterShape), 2);
  AsObject* object = &clip->timeline->script_object;
  EXPECT_FALSE(clip->HasButtonEvents());
  EXPECT_FALSE(shape->HasButtonEvents());
  AsValue yes = AsValue::Undefined();
  yes.SetBoolean(nullptr, true);
  object->SetPropertyByName("onEnterFrame", &yes, 0, 0, false);
  EXPECT_FALSE(clip->HasButtonEvents()) << "not a button event";
  object->SetPropertyByName("onRollOut", &yes, 0, 0, false);
  EXPECT_TRUE(clip->HasButtonEvents());
  // The handler property is still on the object; only the movie's version changed, and that alone
  // turns the answer to false.
  fx.SetVersion(5);
  EXPECT_FALSE(clip->HasButtonEvents()) << "no handler methods before SWF 6";
  fx.SetVersion(6);

  EXPECT_TRUE(clip->GetFlagProperty("focusEnabled", true)) << "missing: the default";
  EXPECT_FALSE(clip->GetFlagProperty("focusEnabled", false));
  AsValue no = AsValue::Undefined();
  no.SetBoolean(nullptr, false);
  object->SetPropertyByName("focusEnabled", &no, 0, 0, false);
  EXPECT_FALSE(clip->GetFlagProperty("focusEnabled", true));
  object->SetPropertyByName("focusEnabled", &yes, 0, 0, false);
  EXPECT_TRUE(clip->GetFlagProperty("focusEnabled", false));
  AsValue undefined = AsValue::Undefined();
  object->SetPropertyByName("focusEnabled", &undefined, 0, 0, false);
  // The stored value was true just before, so false shows that an undefined property counts as
  // missing and the caller's default is used.
  EXPECT_FALSE(clip->GetFlagProperty("focusEnabled", false)) << "undefined: the default";
  EXPECT_FALSE(shape->GetFlagProperty("focusEnabled", false)) << "no timeline of its own";
}

TEST_F(ClipPlacementTest, MovesWhileSeekingAndMatrixChanges) {
  CharacterInstance* clip = Sprite(1);
  CharacterInstance* shape = fx.Place(fx.Char(kCharacterShape), 1, nullptr, clip);
  fx.list.UpdateMatrices();
  PlacementRecord move = fx.Placement(nullptr, 1);
  // The record has no character, and flag bit 1 makes it a move of what already stands at that
  // depth.
  move.flags = PlacementRecord::kHasMatrix | 1;
  move.matrix.tx = 300;
  clip->timeline->SetFlag(kTimelineSeeking, true);
  fx.list.UpdateObject(clip, move);
  EXPECT_FALSE(shape->move_only) << "a seek is no plain move";
  // Settles the change made by the seek, so that the next move is judged by itself.
  fx.list.UpdateMatrices();
  clip->timeline->SetFlag(kTimelineSeeking, false);
  move.matrix.tx = 600;
  fx.list.UpdateObject(clip, move);
  EXPECT_TRUE(shape->move_only);

  // Cleared by hand, because the flag is set from the clip's creation and would hide what
  // SetMatrix does.
  clip->timeline->SetFlag(kTimelineTransformStale, false);
  FixedMatrix m = clip->matrix;
  m.tx += 20;
  clip->SetMatrix(m);
  EXPECT_FALSE(clip->timeline->TestFlag(kTimelineTransformStale)) << "a move keeps the cache";
  // Unlike tx, a is not part of the translation, so a cached transform can't be kept after this
  // change.
  m.a = 0x8000;
  clip->SetMatrix(m);
  EXPECT_TRUE(clip->timeline->TestFlag(kTimelineTransformStale));
}

TEST_F(ClipPlacementTest, InitObjectIsHeldByTheClip) {
  AsObject* init = AsObject::New(&fx.player, false);
  ASSERT_NE(init, nullptr);
  PlacementRecord p = fx.Placement(fx.Char(kCharacterSprite), 1);
  p.init_object = init;
  fx.SetVersion(7);
  CharacterInstance* later = fx.list.PlaceObject(fx.list.root(), p);
  EXPECT_EQ(later->timeline->init_object, init) << "applied at construction";
  // The one hold is the SWF 7 clip's, which keeps the object until it is constructed. The SWF 6
  // clip uses the object during the placement and leaves the count at 1.
  EXPECT_EQ(init->hold_count(), 1);
  fx.SetVersion(6);
  p.depth = 2;
  CharacterInstance* now = fx.list.PlaceObject(fx.list.root(), p);
  EXPECT_EQ(now->timeline->init_object, nullptr) << "applied at once";
  EXPECT_EQ(init->hold_count(), 1);
  fx.list.RemoveObject(fx.list.root(), 1);
  EXPECT_EQ(init->hold_count(), 0) << "let go with the timeline";
  // The hold count does not include the test's own reference, which is given back here, after the
  // last read of the object.
  init->Release(fx.player.ScriptAllocator());
}

TEST_F(ClipPlacementTest, CollectorWalkMarksAndStopsWhenTheFrameIsOverTime) {
  Sprite(1);
  CharacterInstance* parent = Sprite(2);
  Sprite(1, parent);
  fx.player.frameStartTime = CorePlayer::Now();
  EXPECT_TRUE(fx.list.MarkReachable());
  // Moves the frame's start 20000 clock units into the past. The mask keeps the result within the
  // clock's range if the subtraction goes below zero.
  fx.player.frameStartTime = (CorePlayer::Now() - 20000) & CorePlayer::kClockMask;
  EXPECT_FALSE(fx.list.MarkReachable()) << "stops for time";
  // The start time is still overdue, so the walk completes only because time checks are off.
  fx.player.timeChecksOff = 1;
  EXPECT_TRUE(fx.list.MarkReachable());
}

TEST_F(ClipPlacementTest, DeviceMatrixIsTheCameraAtPixelScale) {
  FixedMatrix camera;
  camera.SetIdentity();
  camera.a = camera.d = 0x40000;
  camera.tx = 400;
  fx.list.set_camera(camera);
  ASSERT_NE(fx.list.raster(), nullptr);
  // The last argument is the antialias factor that the list reports below.
  fx.list.raster()->SetTarget(fx.screen.surface(), nullptr, 4);
  const int factor = fx.list.AntialiasFactor();
  ASSERT_EQ(factor, 4);
  FixedMatrix device;
  fx.list.GetDeviceMatrix(&device);
  // With factor 4, the camera's 0x40000 becomes 0x10000 and its tx of 400 becomes 100. Multiplying
  // back avoids writing those results into the test.
  EXPECT_EQ(device.a * factor, camera.a);
  EXPECT_EQ(device.tx * factor, camera.tx);
}

}  // namespace
