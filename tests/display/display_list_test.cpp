/*
 * Checks how the display list orders, moves, swaps and removes instances, how a rebuild merges old
 * children with new ones, and how the display accounts limit what movies may hold. The list tests
 * run on a full player fixture, and each ends by emptying the root and checking that no character
 * is still referenced. A rebuild is a fixed sequence: BeginRebuild takes the old children aside,
 * placements fill the empty list, and MergeRebuiltChildren decides depth by depth which instance
 * stays. The account tests need no player and drive DisplayAccounts directly with byte shares of
 * their own.
 */
#include "player/display/display_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/display/display_account.h"
#include "player/display/placement_record.h"
#include "player/script/as_name.h"
#include "tests/display/player_display_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

class DisplayListTest : public ::testing::Test {
 protected:
  // A test that drops or replaces an instance without returning its character's reference fails
  // here, even if it checks no counts itself.
  void TearDown() override {
    fx.list.DestroyChildren(fx.list.root());
    for (CharacterEntry& c : fx.characters) EXPECT_EQ(c.use_count, 0) << "every reference dropped";
  }

  CharacterEntry* Char(uint8_t type) { return fx.Char(type); }
  // A null character gives a record that can only move what is already at the depth; placing it is
  // refused.
  PlacementRecord Placement(CharacterEntry* c, int32_t depth, const char* name = nullptr) {
    return displaytest::PlayerFixture::Placement(c, depth, name);
  }
  CharacterInstance* Place(CharacterEntry* c, int32_t depth, const char* name = nullptr,
                           CharacterInstance* parent = nullptr) {
    return fx.Place(c, depth, name, parent);
  }
  std::vector<CharacterInstance*> Children(CharacterInstance* parent = nullptr) {
    return fx.Children(parent);
  }
  static std::string NameOf(const CharacterInstance* i) { return displaytest::PlayerFixture::NameOf(i); }

  displaytest::PlayerFixture fx;
};

TEST_F(DisplayListTest, ChildrenAreKeptInAscendingDepth) {
  CharacterEntry* shape = Char(kCharacterShape);
  // Placed in the order 30, 10, 20, so the list has to insert at its front and in its middle as
  // well as at its end.
  CharacterInstance* c = Place(shape, 30);
  CharacterInstance* a = Place(shape, 10);
  CharacterInstance* b = Place(shape, 20);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{a, b, c}));
  EXPECT_EQ(shape->use_count, 3);
  EXPECT_EQ(a->parent, fx.list.root());
  EXPECT_TRUE(a->flags & CharacterInstance::kChanged);
  // Placing only marks the matrices stale; UpdateMatrices has to run before they are current
  // again.
  EXPECT_TRUE(fx.list.matrices_stale());
}

TEST_F(DisplayListTest, SameDepthDependsOnTheMovieVersion) {
  CharacterEntry* shape = Char(kCharacterShape);
  fx.SetVersion(5);
  CharacterInstance* first = Place(shape, 1);
  CharacterInstance* second = Place(shape, 1);
  ASSERT_NE(second, nullptr);
  // The list order is the drawing order, so the second shape goes in front of the first one in the
  // list.
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{second, first})) << "the newer is drawn below";
  // Frees depth 1, so the SWF 6 half starts from an empty stage and only its own two placements
  // compete.
  fx.list.DestroyChildren(fx.list.root());

  fx.SetVersion(6);
  ASSERT_NE(Place(shape, 1), nullptr);
  EXPECT_EQ(Place(shape, 1), nullptr);
  EXPECT_EQ(Children().size(), 1u);
  // A character without a movie does not hold its depth.
  CharacterEntry* loose = fx.Char(kCharacterShape, 0, 1, 0, 1);
  // Without an owner the instance belongs to no movie, so the SWF 6 rule of one instance for each
  // depth does not see it, and the shape after it is accepted at depth 5.
  loose->owner = nullptr;
  ASSERT_NE(Place(loose, 5), nullptr);
  EXPECT_NE(Place(shape, 5), nullptr);
}

TEST_F(DisplayListTest, MissingCharacterIsCorruptData) {
  // The timeline that read the placement reports its movie's corrupt data
  // (Timeline::PlaceObject2); the display list places nothing and ends
  // nothing.
  PlacementRecord p = Placement(nullptr, 1);
  EXPECT_EQ(fx.list.PlaceObject(fx.list.root(), p), nullptr);
  EXPECT_TRUE(Children().empty());
  EXPECT_TRUE(fx.player.errors.empty());
}

TEST_F(DisplayListTest, UnnamedInstancesGetCountedNames) {
  struct Case {
    const char* what;
    uint8_t type;
    int version;
    const char* name;
    std::string want;
  } cases[] = {
      {"sprite", kCharacterSprite, 6, nullptr, "instance1"},
      {"shape", kCharacterShape, 6, nullptr, "(none)"},
      {"second sprite", kCharacterSprite, 5, nullptr, "instance2"},
      {"named sprite", kCharacterSprite, 6, "box", "box"},
      {"button", kCharacterButton, 5, nullptr, "instance3"},
      {"old text field", kCharacterEditText, 5, nullptr, "(none)"},
      {"text field", kCharacterEditText, 6, nullptr, "instance4"},
      {"container", kCharacterLoadedMovie, 7, nullptr, "instance5"},
      {"morph", kCharacterMorphShape, 8, nullptr, "(none)"},
  };
  int depth = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.SetVersion(c.version);
    CharacterInstance* i = Place(Char(c.type), depth++, c.name);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(NameOf(i), c.want);
  }
  // The counter holds the last number given out, not the next one.
  EXPECT_EQ(fx.list.instance_name_counter(), 5);
}

TEST_F(DisplayListTest, PlacementCopiesItsFields) {
  PlacementRecord p = Placement(Char(kCharacterButton), 7);
  p.flags |= PlacementRecord::kHasClipDepth | PlacementRecord::kHasMatrix;
  p.clip_depth = 9;
  p.ratio = 300;
  p.matrix.tx = 55;
  p.script_controlled = 1;
  p.placement = 0x42;
  CharacterInstance* i = fx.list.PlaceObject(fx.list.root(), p);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->clip_depth, 9);
  EXPECT_EQ(i->ratio, 300);
  EXPECT_EQ(i->matrix.tx, 55);
  EXPECT_EQ(i->placement, 0x42);
  EXPECT_TRUE(i->flags & CharacterInstance::kScriptControlled);
  // A new button starts in state 1; the placement record sets no such value.
  EXPECT_EQ(i->button_state, 1);
  // The record still holds clip depth 9, so the 0 read below shows that the value is ignored once
  // the flag is off. The depth moves to 8 because 7 is taken.
  p.flags &= ~PlacementRecord::kHasClipDepth;
  p.depth = 8;
  EXPECT_EQ(fx.list.PlaceObject(fx.list.root(), p)->clip_depth, 0) << "clip depth only with its flag";
}

TEST_F(DisplayListTest, TimelineMovesOfScriptMovedClipsAreIgnored) {
  CharacterInstance* i = Place(Char(kCharacterSprite), 3);
  // Settles the changes of the placement itself, so the move below is the only pending one and can
  // count as a plain move.
  fx.list.UpdateMatrices();
  PlacementRecord move = Placement(nullptr, 3);
  move.flags = PlacementRecord::kHasMatrix | 1;
  move.matrix.tx = 400;
  EXPECT_EQ(fx.list.UpdateObject(fx.list.root(), move), i);
  EXPECT_EQ(i->matrix.tx, 400);
  EXPECT_TRUE(i->move_only);
  // From here the script owns the position: a timeline move returns null and leaves tx at 400.
  i->flags |= CharacterInstance::kScriptControlled;
  move.matrix.tx = 900;
  EXPECT_EQ(fx.list.UpdateObject(fx.list.root(), move), nullptr);
  EXPECT_EQ(i->matrix.tx, 400);
  move.depth = 4;
  EXPECT_EQ(fx.list.UpdateObject(fx.list.root(), move), nullptr) << "nothing at that depth";
}

TEST_F(DisplayListTest, MovesReplaceTheCharacterByType) {
  struct Case {
    uint8_t from, to;
    bool replaced;
  } cases[] = {{kCharacterShape, kCharacterShape, true},       {kCharacterShape, kCharacterMorphShape, true},
               {kCharacterSprite, kCharacterSprite, true},     {kCharacterSprite, kCharacterShape, false},
               {kCharacterShape, kCharacterButton, false},     {kCharacterButton, kCharacterButton, true}};
  int depth = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(depth);
    CharacterEntry* from = Char(c.from);
    CharacterEntry* to = Char(c.to);
    CharacterInstance* i = Place(from, depth);
    PlacementRecord move = Placement(to, depth++);
    // Bit 1 turns the placement into a move, while the record still names the new character.
    move.flags |= 1;
    fx.list.UpdateObject(fx.list.root(), move);
    EXPECT_EQ(i->character, c.replaced ? to : from);
    // The reference moves with the character: when it is replaced, the old one drops to 0 and the
    // new one rises to 1. A refused replacement must leave both counts alone.
    EXPECT_EQ(from->use_count, c.replaced ? 0 : 1);
    EXPECT_EQ(to->use_count, c.replaced ? 1 : 0);
  }
}

TEST_F(DisplayListTest, RemoveAndDestroy) {
  CharacterEntry* shape = Char(kCharacterShape);
  CharacterInstance* parent = Place(Char(kCharacterSprite), 1);
  Place(shape, 1, nullptr, parent);
  Place(shape, 2, nullptr, parent);
  CharacterInstance* keep = Place(shape, 2);
  EXPECT_FALSE(fx.list.RemoveObject(fx.list.root(), 5));
  // While this flag is set the removal is refused and the instance stays linked, so code that is
  // building it can keep its pointer.
  keep->flags |= CharacterInstance::kUnderConstruction;
  EXPECT_FALSE(fx.list.RemoveObject(fx.list.root(), 2)) << "not while it is being built";
  keep->flags &= static_cast<uint8_t>(~CharacterInstance::kUnderConstruction);
  // The focus is on a child of the sprite removed next, so the removal has to clear it for the
  // whole subtree, or the list would keep a pointer to a destroyed instance.
  fx.list.set_focus(parent->first_child);
  EXPECT_TRUE(fx.list.RemoveObject(fx.list.root(), 1));
  EXPECT_EQ(fx.list.focus(), nullptr);
  // Three instances used the shape. Two went with their parent, and the one at depth 2 remains.
  EXPECT_EQ(shape->use_count, 1);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{keep}));
}

TEST_F(DisplayListTest, RemovingADrawnInstanceInvalidatesWhereItWas) {
  CharacterInstance* i = Place(Char(kCharacterShape), 1);
  fx.list.UpdateMatrices();
  // Drops the area marked so far, so what is read below comes from the removal alone.
  fx.ForgetInvalidated();
  // No frame is rendered in this test, so the flag is set by hand; it tells the list that the
  // instance has been on the screen.
  i->flags |= CharacterInstance::kDrawn;
  fx.list.RemoveObject(fx.list.root(), 1);
  EXPECT_EQ(fx.Invalidated().xmin, 0) << "widened, clipped to the screen";
  EXPECT_EQ(fx.Invalidated().xmax, 102);
}

TEST_F(DisplayListTest, SwapDepths) {
  CharacterEntry* shape = Char(kCharacterShape);
  CharacterInstance* a = Place(shape, 1);
  CharacterInstance* b = Place(shape, 2);
  CharacterInstance* c = Place(shape, 3);
  // Clears the changed flags left by the placements. Without this the check that a swap with
  // itself changes nothing would fail.
  fx.list.UpdateMatrices();
  fx.list.SwapDepths(fx.list.root(), 2, fx.list.root(), 2);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{a, b, c})) << "with itself: nothing";
  EXPECT_FALSE(b->flags & CharacterInstance::kScriptControlled);
  EXPECT_FALSE(b->flags & CharacterInstance::kChanged);

  // Both depths are occupied, so the two instances trade places. Both are also taken over by
  // script, which means later timeline moves pass them by.
  fx.list.SwapDepths(fx.list.root(), 1, fx.list.root(), 3);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{c, b, a}));
  EXPECT_EQ(a->depth, 3);
  EXPECT_EQ(c->depth, 1);
  EXPECT_TRUE(a->flags & CharacterInstance::kScriptControlled);
  EXPECT_TRUE(c->flags & CharacterInstance::kChanged);

  // Nothing stands at 0x4000, so the instance just moves there, to the end of the list, and leaves
  // depth 2 empty.
  fx.list.SwapDepths(fx.list.root(), 2, fx.list.root(), 0x4000);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{c, a, b}));
  EXPECT_EQ(b->depth, 0x4000);
  fx.list.SwapDepths(fx.list.root(), 9, fx.list.root(), 1);
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{c, a, b})) << "nothing at depth 9";
}

// Moving a child under another parent never puts an instance below itself.
TEST_F(DisplayListTest, SwapDepthsRefusesToMoveAnInstanceIntoItsOwnSubtree) {
  CharacterEntry* sprite = Char(kCharacterSprite);
  CharacterInstance* outer = Place(sprite, 1);
  CharacterInstance* inner = Place(sprite, 2, nullptr, outer);
  fx.list.SwapDepths(fx.list.root(), 1, outer, 5);  // outer below itself
  // Depth 1 of the root holds the outer sprite. A swap would bring it into the list that the inner
  // one leaves, which is its own child list, so both directions of a swap must be checked.
  fx.list.SwapDepths(outer, 2, fx.list.root(), 1);  // outer into its own list
  fx.list.SwapDepths(outer, 2, inner, 1);           // inner below itself
  EXPECT_EQ(Children(), (std::vector<CharacterInstance*>{outer}));
  EXPECT_EQ(outer->parent, fx.list.root());
  EXPECT_EQ(Children(outer), (std::vector<CharacterInstance*>{inner}));
  EXPECT_EQ(inner->first_child, nullptr);
  // Across parents that do not contain each other it moves.
  CharacterInstance* other = Place(sprite, 2);
  // The other sprite is no ancestor or descendant of the inner one, so this move is allowed. It
  // must change the parent link as well as the depth.
  fx.list.SwapDepths(outer, 2, other, 3);
  EXPECT_EQ(inner->parent, other);
  EXPECT_EQ(inner->depth, 3);
}

TEST_F(DisplayListTest, RebuildMergeBranches) {
  fx.SetVersion(6);
  CharacterEntry* sprite = Char(kCharacterSprite);
  CharacterEntry* other_sprite = Char(kCharacterSprite);
  CharacterEntry* shape = Char(kCharacterShape);
  CharacterEntry* other_shape = Char(kCharacterShape);
  CharacterInstance* root = fx.list.root();
  // Old children: each depth tests one branch.
  CharacterInstance* same_sprite = Place(sprite, 1);          // kept
  CharacterInstance* same_shape = Place(shape, 2);            // kept: same transform
  CharacterInstance* moved_shape = Place(shape, 3);           // replaced: transform differs
  CharacterInstance* other_ratio = Place(sprite, 4);          // replaced: ratio differs
  CharacterInstance* swapped_sprite = Place(sprite, 5);       // kept: both clips
  CharacterInstance* swapped_shape = Place(shape, 6);         // replaced: other character
  CharacterInstance* gone = Place(shape, 7);                  // removed
  // No new child is placed at this depth, and still the instance survives, while the one at depth
  // 7 goes. The difference is the depth, 0x4000, where script content lives.
  CharacterInstance* scripted = Place(shape, 0x4000);         // survives
  CharacterInstance* clip_changed = Place(sprite, 8);         // kept: clip depth differs, both clips
  same_sprite->matrix.tx = 77;  // differs from the new one: the old one takes the new transform
  // The old children leave the root here, so the placements below meet an empty list and are not
  // refused for occupied depths under SWF 6.
  fx.list.BeginRebuild(root);
  EXPECT_EQ(root->first_child, nullptr);
  CharacterInstance* first = Place(shape, 0);                 // new only
  CharacterInstance* n1 = Place(sprite, 1);
  Place(shape, 2);
  PlacementRecord p3 = Placement(shape, 3);
  // The old shape at depth 3 has tx 0. For shapes a different transform is enough to make the new
  // instance win.
  p3.matrix.tx = 10;
  CharacterInstance* n3 = fx.list.PlaceObject(root, p3);
  PlacementRecord p4 = Placement(sprite, 4);
  // The old sprite has ratio 0. A different ratio marks another clip, so even two sprites with the
  // same character are not matched.
  p4.ratio = 5;
  CharacterInstance* n4 = fx.list.PlaceObject(root, p4);
  Place(other_sprite, 5);
  CharacterInstance* n6 = Place(other_shape, 6);
  PlacementRecord p8 = Placement(sprite, 8);
  p8.flags |= PlacementRecord::kHasClipDepth;
  p8.clip_depth = 9;
  fx.list.PlaceObject(root, p8);
  fx.list.MergeRebuiltChildren();
  (void)n1;
  EXPECT_FALSE(fx.list.rebuilding());
  // The order is by depth, 0 to 6, then 8 and 0x4000. Depth 7 is missing because its old shape had
  // no new counterpart.
  std::vector<CharacterInstance*> want = {first,  same_sprite,    same_shape, n3,          n4,
                                          swapped_sprite, n6, clip_changed, scripted};
  EXPECT_EQ(Children(), want);
  EXPECT_EQ(same_sprite->matrix.tx, 0) << "took the new transform";
  // The old clip keeps its own character as well. The character named by the new placement is let
  // go, and the teardown checks its count.
  EXPECT_EQ(swapped_sprite->character, sprite);
  (void)moved_shape;
  (void)other_ratio;
  (void)swapped_shape;
  (void)gone;

  // Survivors come from two lists, so each one's parent link is checked after the merge.
  for (CharacterInstance* c = root->first_child; c; c = c->next_sibling) EXPECT_EQ(c->parent, root);
}

TEST_F(DisplayListTest, ScriptMovedOldClipKeepsItsTransformInARebuild) {
  CharacterEntry* sprite = Char(kCharacterSprite);
  CharacterInstance* old = Place(sprite, 1);
  old->matrix.tx = 500;
  // Without this flag the old clip would take the new placement's transform, and tx would become
  // 0.
  old->flags |= CharacterInstance::kScriptControlled;
  fx.list.BeginRebuild(fx.list.root());
  Place(sprite, 1);
  fx.list.MergeRebuiltChildren();
  ASSERT_EQ(Children(), (std::vector<CharacterInstance*>{old}));
  EXPECT_EQ(old->matrix.tx, 500);
}

}  // namespace

namespace {

// Same character and depth, a moved transform: buttons and text fields keep
// their old instance from SWF 6 on, shapes never do.
TEST_F(DisplayListTest, RebuildKeepsButtonsAndFieldsByVersion) {
  struct Case {
    const char* name;
    uint8_t type;
    int version;
    bool old_kept;
  } cases[] = {{"button, SWF 6", kCharacterButton, 6, true},
               {"button, SWF 5", kCharacterButton, 5, false},
               {"text field, SWF 7", kCharacterEditText, 7, true},
               {"text field, SWF 5", kCharacterEditText, 5, false},
               {"shape, SWF 8", kCharacterShape, 8, false},
               {"sprite, SWF 5", kCharacterSprite, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.SetVersion(c.version);
    CharacterEntry* ch = Char(c.type);
    CharacterInstance* old = Place(ch, 1);
    fx.list.BeginRebuild(fx.list.root());
    PlacementRecord p = Placement(ch, 1);
    // The old instance has tx 0, so the transforms differ in each case, and only type and version
    // decide which instance stays.
    p.matrix.tx = 250;
    CharacterInstance* fresh = fx.list.PlaceObject(fx.list.root(), p);
    fx.list.MergeRebuiltChildren();
    ASSERT_EQ(Children().size(), 1u);
    EXPECT_EQ(Children()[0], c.old_kept ? old : fresh);
    EXPECT_EQ(Children()[0]->matrix.tx, 250) << "the new transform either way";
    // Two instances used the character during the rebuild. A count of 1 shows that the one not
    // kept was really destroyed, whichever it was.
    EXPECT_EQ(ch->use_count, 1);
    // Each case places at depth 1 again, so the stage has to be empty before the next one.
    fx.list.DestroyChildren(fx.list.root());
  }
}

}  // namespace

// The display's accounts of what each movie's placements hold: a bounded
// movie is refused past its slots or bytes, or once all bounded movies
// together would pass theirs, and stays refused; the player hears of each
// refused movie once; an unbounded movie (level 0's own) is counted but
// never refused; an account outlives its movie only while instances give
// back to it.
// Named: the sources of a test batch share one anonymous namespace.
namespace displayaccounts {

// The accounts use the movie's address as a key. No Movie object exists behind it, so the pointer
// must never be followed.
const Movie* MovieAt(const int* stand_in) { return reinterpret_cast<const Movie*>(stand_in); }

class DisplayAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts.set_allocator(&allocator);
    // One bounded movie may hold 1000 bytes, and all bounded movies together 1500.
    accounts.SetByteShares(1000, 1500);
  }
  // Declared before the accounts, so it is destroyed after them and is still there when they free
  // their memory.
  TestAllocator allocator;
  DisplayAccounts accounts;
  // Only the three distinct addresses matter; the values are never read.
  int one = 0, two = 0, own = 0;
};

TEST_F(DisplayAccountsTest, ABoundedMovieIsRefusedPastItsShareAloneAndStaysRefused) {
  DisplayAccount* a = accounts.For(MovieAt(&one), true);
  DisplayAccount* b = accounts.For(MovieAt(&two), true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(accounts.For(MovieAt(&one), true), a) << "one account a movie";
  EXPECT_TRUE(accounts.Take(a, 900, 0));
  // 900 + 200 is 1100, past the 1000 for one movie. The refused amount is not added, so the movie
  // still holds 900.
  EXPECT_FALSE(accounts.Take(a, 200, 0)) << "past its own share";
  EXPECT_TRUE(a->over);
  // 901 bytes would fit, but the earlier refusal is permanent for this movie.
  EXPECT_FALSE(accounts.Take(a, 1, 0)) << "refused for good";
  // The other movie takes its own share, but not past what all bounded
  // movies hold together.
  EXPECT_TRUE(accounts.Take(b, 600, 0));
  EXPECT_FALSE(b->over);
  // The movie would hold only 601 of its own 1000 bytes, so this refusal comes from the total
  // alone.
  EXPECT_FALSE(accounts.Take(b, 1, 0)) << "together past 1,500";
  // Heard of once each.
  EXPECT_EQ(accounts.NextUntold(), b);
  EXPECT_EQ(accounts.NextUntold(), a);
  EXPECT_EQ(accounts.NextUntold(), nullptr);
  // A refused movie still gives back what it took: 1500 - 900 leaves the 600 of the other one.
  accounts.Give(a, 900, 0);
  EXPECT_EQ(accounts.bounded_bytes(), 600u);
}

TEST_F(DisplayAccountsTest, SlotsAreBoundedForEachMovieAndForAllTogether) {
  const uint32_t share = DisplayAccounts::kBoundedSlots;
  DisplayAccount* a = accounts.For(MovieAt(&one), true);
  DisplayAccount* b = accounts.For(MovieAt(&two), true);
  accounts.SetByteShares(0, 0);  // slots alone
  // The first movie stays 10 below the slot limit and the second takes those 10, which reaches the
  // limit for both together exactly. One more slot is refused although the second movie holds
  // almost nothing.
  EXPECT_TRUE(accounts.Take(a, 0, share - 10));
  EXPECT_TRUE(accounts.Take(b, 0, 10));
  EXPECT_FALSE(accounts.Take(b, 0, 1));
  EXPECT_TRUE(b->over_slots);
  // Only the movie that asked for too much is marked; the one that holds nearly all the slots is
  // not.
  EXPECT_FALSE(a->over);
}

TEST_F(DisplayAccountsTest, LevelZerosOwnMovieIsCountedButNeverRefused) {
  DisplayAccount* mine = accounts.For(MovieAt(&own), false);
  // The amounts are far past both shares: about a billion bytes against 1000, and twice the slot
  // limit.
  EXPECT_TRUE(accounts.Take(mine, 1u << 30, DisplayAccounts::kBoundedSlots * 2));
  EXPECT_FALSE(mine->over);
  // The bounded total stays at 0, so what this movie holds takes nothing away from the others.
  EXPECT_EQ(accounts.bounded_bytes(), 0u);
  EXPECT_EQ(accounts.NextUntold(), nullptr);
}

TEST_F(DisplayAccountsTest, AnAccountOutlivesItsMovieOnlyWhileInstancesHoldIt) {
  DisplayAccount* a = accounts.For(MovieAt(&one), true);
  // Stands for one placed instance. This hold keeps the account alive after its movie is
  // forgotten, so reading it below is valid.
  accounts.Hold(a);
  ASSERT_TRUE(accounts.Take(a, 100, 1));
  // This refusal queues the movie to be reported, which gives Forget something to cancel.
  EXPECT_FALSE(accounts.Take(a, 5000, 0));
  accounts.Forget(MovieAt(&one));
  EXPECT_EQ(accounts.NextUntold(), nullptr) << "a movie that went is failed by no one";
  EXPECT_EQ(a->movie, nullptr);
  // A new movie at the same address starts afresh.
  DisplayAccount* fresh = accounts.For(MovieAt(&one), true);
  // The old account is still alive but has lost its movie, so a lookup by the same address can't
  // find it and its refusal does not carry over.
  EXPECT_NE(fresh, a);
  EXPECT_TRUE(accounts.Take(fresh, 100, 0));
  // The last instance gives back and lets go: the old account goes.
  accounts.Give(a, 100, 1);
  accounts.Release(a);
  // Only the new account's 100 bytes are left. It took no slots, and the old account's single slot
  // was given back.
  EXPECT_EQ(accounts.bounded_bytes(), 100u);
  EXPECT_EQ(accounts.bounded_slots(), 0u);
  // No instance holds the new account, so forgetting its movie is enough to end it.
  accounts.Forget(MovieAt(&one));
}

}  // namespace displayaccounts
