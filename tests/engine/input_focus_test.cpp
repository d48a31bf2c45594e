// Holders, watches and the keyboard focus on the real player: what holders
// are told as the timeline and scripts remove, hide and place objects, the
// focus events scripts hear, the focus rectangle, and the list of objects
// that can take the focus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;

// A DefineButton2 with one record showing the character in every state.
swftest::Bytes ButtonBody(uint16_t id, uint16_t shape) {
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0x0F,
          static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8), 1, 0, 0, 0, 0};
}

// What watched holders were told: "<name> <code>" lines.
struct WatchLog {
  Strings lines;
  InstanceHolder* unwatch_on_call = nullptr;
};
struct NamedWatch {
  const char* name;
  WatchLog* log;
};
void RecordWatch(InstanceHolder* /*holder*/, intptr_t value, CharacterInstance* /*previous*/,
                 int code) {
  auto* w = reinterpret_cast<NamedWatch*>(value);
  w->log->lines.push_back(std::string(w->name) + " " + std::to_string(code));
  if (w->log->unwatch_on_call) {
    w->log->unwatch_on_call->Unwatch();
    w->log->unwatch_on_call = nullptr;
  }
}

class InputFocus : public ::testing::Test {
 protected:
  // The movie: a 200 x 100 stage, "mc" (holding "child") at depth 2,
  // "other" at depth 4, each over a 50 x 50 square; a frame per script.
  // Tags of a frame, written before its script.
  using FrameTags = std::function<void(swftest::Movie*, size_t frame)>;
  void Play(int version, const std::vector<std::string>& scripts, FrameTags tags = nullptr) {
    swftest::Movie movie(version);
    movie.SetFrameSize(swftest::PixelRect(200, 100));
    movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 50 * kTw, 50 * kTw, {0, 0, 255}));
    swftest::Sprite& inner = movie.DefineSprite(3);
    inner.PlaceObject2(1, 1);
    inner.ShowFrame();
    swftest::Sprite& outer = movie.DefineSprite(2);
    outer.PlaceObject2(3, 1).SetName("child");
    outer.ShowFrame();
    movie.PlaceObject2(2, 2).SetName("mc");
    movie.PlaceObject2(3, 4).SetName("other").At(100 * kTw, 0);
    for (size_t i = 0; i < scripts.size(); ++i) {
      if (tags) tags(&movie, i);
      swftest::Actions& a = movie.DoAction();
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&a, scripts[i], &error)) << error;
      if (i + 1 == scripts.size()) a.Stop();
      movie.ShowFrame();
    }
    driver_ = std::make_unique<EngineDriver>();
    ASSERT_TRUE(driver_->Load(movie.Finish()));
  }
  CorePlayer* player() { return driver_->player(); }
  InputRouter* router() { return &player()->input().router(); }
  CharacterInstance* Find(const char* path) {
    Timeline* t = player()->FindTarget(player()->level_zero(), path, false);
    return t ? t->own_instance : nullptr;
  }

  std::unique_ptr<EngineDriver> driver_;
};

// Every script hears the focus events.
const char* const kHandlers = R"(
  mc.child.onKillFocus = function (n) { trace("child kill " + n); };
  mc.child.onSetFocus = function (o) { trace("child set " + o); };
  other.onKillFocus = function (n) { trace("other kill " + n); };
  other.onSetFocus = function (o) { trace("other set " + o); };
  watcher = {};
  watcher.onSetFocus = function (o, n) { trace("selection " + o + " " + n); };
  Selection.addListener(watcher);
  mc.child.focusEnabled = true;
  other.focusEnabled = true;
)";

TEST_F(InputFocus, HidingAParentTakesTheFocusFromItsChild) {
  Play(6, {kHandlers, "Selection.setFocus(mc.child);", "mc._visible = false;", "trace(\"end\");"});
  driver_->Run(1);
  // Selection.setFocus in pointer mode gives the focus at once.
  router()->SetMode(InputRouter::kModePointer);
  driver_->Run(3);
  EXPECT_EQ((Strings{"child set null", "selection null _level0.mc.child", "child kill null",
                     "selection _level0.mc.child null", "end"}),
            driver_->TakeTraces());
  EXPECT_EQ(nullptr, router()->current().object);
}

TEST_F(InputFocus, SetFocusNullTakesTheFocusAway) {
  Play(6, {kHandlers, "Selection.setFocus(other);",
           "trace(Selection.setFocus(null) + \" \" + Selection.getFocus());"});
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  driver_->Run(2);
  EXPECT_EQ((Strings{"other set null", "selection null _level0.other", "other kill null",
                     "selection _level0.other null", "true null"}),
            driver_->TakeTraces());
  // Moving the focus from one object to another: both hear it.
  EXPECT_EQ(nullptr, router()->current().object);
}

TEST_F(InputFocus, FocusMovesBetweenObjects) {
  Play(6, {kHandlers, "Selection.setFocus(other);", "Selection.setFocus(mc.child);"});
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  driver_->Run(2);
  EXPECT_EQ((Strings{"other set null", "selection null _level0.other", "other kill _level0.mc.child",
                     "child set _level0.other", "selection _level0.other _level0.mc.child"}),
            driver_->TakeTraces());
  EXPECT_EQ(Find("mc.child"), router()->current().object);
  EXPECT_EQ(InstanceHolder::kStateOver, router()->current().GetState());
}

// A handler that removes clips, and a watch callback that unwatches a
// holder the walk has still to visit: the walk goes on past both.
TEST_F(InputFocus, TheWatcherWalkSurvivesHandlersThatChangeTheTree) {
  Play(6, {std::string(kHandlers) + R"(
             other.onKillFocus = function (n) {
               mc.swapDepths(10);
               mc.removeMovieClip();
               trace("removed " + typeof mc);
             };
           )",
           "Selection.setFocus(other);", "other._visible = false;", "trace(\"end\");"});
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  WatchLog log;
  NamedWatch doomed_name = {"doomed", &log};
  NamedWatch killer_name = {"killer", &log};
  NamedWatch child_name = {"child", &log};
  auto doomed = std::make_unique<InstanceHolder>(router(), Find("other"));
  auto killer = std::make_unique<InstanceHolder>(router(), Find("other"));
  auto child = std::make_unique<InstanceHolder>(router(), Find("mc.child"));
  ASSERT_NE(nullptr, doomed->Watch(&RecordWatch, reinterpret_cast<intptr_t>(&doomed_name)));
  ASSERT_NE(nullptr, killer->Watch(&RecordWatch, reinterpret_cast<intptr_t>(&killer_name)));
  ASSERT_NE(nullptr, child->Watch(&RecordWatch, reinterpret_cast<intptr_t>(&child_name)));
  log.unwatch_on_call = doomed.get();
  driver_->Run(3);
  EXPECT_EQ((Strings{"killer 1", "child 0"}), log.lines)
      << "the unwatched holder is not visited; the removed clip's holder is told";
  EXPECT_EQ(nullptr, doomed->watch);
  EXPECT_EQ(nullptr, child->object);
  EXPECT_EQ(nullptr, killer->object);
  EXPECT_EQ((Strings{"other set null", "selection null _level0.other", "removed undefined",
                     "selection _level0.other null", "end"}),
            driver_->TakeTraces());
  EXPECT_EQ(nullptr, router()->current().object);
}

// The timeline removes the clip whose child has the focus. No script runs
// while the display list changes its tree (the child's handler would
// remove clips under the walk that removes them): the focus change waits
// for the router's step, where the Selection listeners hear it with the
// child's reference naming nothing; the child, gone, hears nothing.
TEST_F(InputFocus, AFocusedClipRemovedByTheTimeline) {
  Play(6,
       {std::string(kHandlers) + R"(
          mc.child.onKillFocus = function (n) {
            mc.swapDepths(10);
            mc.removeMovieClip();
            other.swapDepths(11);
            other.removeMovieClip();
            trace("child kill " + n + " " + typeof mc + " " + typeof other);
          };
        )",
        "Selection.setFocus(mc.child);", "", "trace(\"end \" + typeof mc);"},
       [](swftest::Movie* m, size_t frame) {
         if (frame == 2) m->RemoveObject2(2);
       });
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  driver_->Run(3);
  EXPECT_EQ((Strings{"child set null", "selection null _level0.mc.child", "selection null null",
                     "end undefined"}),
            driver_->TakeTraces());
  EXPECT_EQ(nullptr, router()->current().object);
  EXPECT_FALSE(router()->focus_change_pending());
  EXPECT_NE(nullptr, Find("other")) << "the removed child's handler never ran";
}

// The objects that can take the focus, by the rules of the movie's version.
class FocusableObjects : public InputFocus {
 protected:
  // Besides "mc" and "other": "plain" (depth 3), "tabbed" (tabIndex 3, 5),
  // "pressable" (onPress, 6), the button "btn" (tabEnabled false, 7),
  // "hidden" (8) and "disabled" (9), both with a tabIndex, and two chains
  // of clips whose innermost buttons stand 16 (button 7) and 17 (button 8)
  // levels below the display's root.
  void PlayList(int version) {
    Play(version, {R"(
           pressable.onPress = function () { };
           btn.tabEnabled = false;
           hidden._visible = false;
           disabled.enabled = false;
         )",
                   "trace(\"end\");"},
         [](swftest::Movie* m, size_t frame) {
           if (frame != 0) return;
           m->Tag(34, ButtonBody(7, 1));
           m->Tag(34, ButtonBody(8, 1));
           m->Tag(34, ButtonBody(9, 1));
           // Chains: levels 2 (on level 0's timeline) to n + 1, the button
           // at n + 2.
           const struct {
             uint16_t first_id;
             int clips;
             uint16_t button;
             uint16_t depth;
           } chains[] = {{100, 14, 7, 10}, {200, 15, 8, 11}};
           for (const auto& c : chains) {
             for (int i = c.clips - 1; i >= 0; --i) {
               swftest::Sprite& s = m->DefineSprite(static_cast<uint16_t>(c.first_id + i));
               s.PlaceObject2(i + 1 == c.clips ? c.button : static_cast<uint16_t>(c.first_id + i + 1), 1);
               s.ShowFrame();
             }
             m->PlaceObject2(c.first_id, c.depth);
           }
           const struct {
             uint16_t id;
             uint16_t depth;
             const char* name;
           } clips[] = {{3, 3, "plain"},  {3, 5, "tabbed"}, {3, 6, "pressable"}, {9, 7, "btn"},
                        {3, 8, "hidden"}, {3, 9, "disabled"}};
           for (const auto& c : clips) m->PlaceObject2(c.id, c.depth).SetName(c.name);
         });
    driver_->Run(2);
    // The clips' tabIndex words, as the tabIndex setter keeps them.
    const struct {
      const char* name;
      int32_t index;
    } tabs[] = {{"tabbed", 3}, {"hidden", 1}, {"disabled", 2}};
    for (const auto& t : tabs) {
      CharacterInstance* clip = Find(t.name);
      ASSERT_NE(nullptr, clip) << t.name;
      clip->SetTabIndex(t.index);
    }
  }
  Strings Listed() {
    Strings out;
    FocusableList* list = router()->GetFocusableList();
    for (int32_t i = 0; i < list->count(); ++i) {
      CharacterInstance* object = list->At(i);
      out.push_back(object ? std::to_string(object->character->id) + "@" + std::to_string(object->depth)
                           : "null");
      if (object) {
        EXPECT_TRUE(object->flags & CharacterInstance::kFocusListed);
      }
    }
    return out;
  }
};

TEST_F(FocusableObjects, ByTheRulesOfTheVersion) {
  struct Case {
    int version;
    Strings want;
  };
  const Case cases[] = {
      // From SWF 6: clips with a tabIndex or button handlers, buttons and
      // clips that are tab-enabled and enabled, shown, at most 16 levels
      // down.
      {6, {"3@5", "3@6", "7@1"}},
      // Before: buttons and clips with button handlers as they are.
      {5, {"9@7", "7@1"}},
      {7, {"3@5", "3@6", "7@1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PlayList(c.version);
    EXPECT_EQ(c.want, Listed());
    EXPECT_EQ(c.want, Listed()) << "made afresh on each use";
  }
}

TEST_F(FocusableObjects, TheCurrentClipAndRemovedEntries) {
  PlayList(6);
  CharacterInstance* plain = Find("plain");
  CharacterInstance* tabbed = Find("tabbed");
  ASSERT_TRUE(plain && tabbed);
  router()->SetMode(InputRouter::kModePointer);
  router()->SetCurrentTo(plain, InstanceHolder::kStateOver);
  EXPECT_EQ((Strings{"3@3", "3@5", "3@6", "7@1"}), Listed()) << "the active current clip is in";
  router()->SetCurrentTo(nullptr, InstanceHolder::kStateUp);
  EXPECT_EQ((Strings{"3@5", "3@6", "7@1"}), Listed());
  EXPECT_FALSE(plain->flags & CharacterInstance::kFocusListed) << "left the list, lost the bit";
  // An object removed between uses leaves a null entry and loses the bit.
  router()->OnInstanceRemoved(tabbed);
  EXPECT_FALSE(tabbed->flags & CharacterInstance::kFocusListed);
  FocusableList* list = router()->GetFocusableList();
  ASSERT_EQ(3, list->count());
  router()->OnInstanceRemoved(list->At(1));
  EXPECT_EQ(nullptr, list->At(1));
  EXPECT_EQ(3, list->count());
  // A player that takes no input lists nothing.
  player()->render_view().set_paused(true);
  EXPECT_TRUE(Listed().empty());
  player()->render_view().set_paused(false);
}

TEST_F(InputFocus, WatchCodes) {
  Play(6, {"", "mc._visible = false;", "trace(\"end\");"});
  driver_->Run(1);
  WatchLog log;
  NamedWatch hidden_name = {"hidden", &log};
  NamedWatch copy_name = {"copy", &log};
  InstanceHolder hidden(router(), Find("mc.child"));
  ASSERT_NE(nullptr, hidden.Watch(&RecordWatch, reinterpret_cast<intptr_t>(&hidden_name)));
  // A copy has the object but no watch.
  InstanceHolder copy(hidden);
  EXPECT_EQ(hidden.object, copy.object);
  EXPECT_EQ(nullptr, copy.watch);
  EXPECT_EQ(0, copy.pointer_inside);
  ASSERT_NE(nullptr, copy.Watch(&RecordWatch, reinterpret_cast<intptr_t>(&copy_name)));
  driver_->Run(1);
  EXPECT_EQ((Strings{"copy 1", "hidden 1"}), log.lines);
  EXPECT_EQ(nullptr, hidden.object);
  EXPECT_EQ(1, hidden.watch->fired);
  log.lines.clear();
  // Removed, replaced and placed again, told by the display list.
  CharacterInstance* other = Find("other");
  CharacterInstance* mc = Find("mc");
  hidden.SetObject(other, true);
  router()->OnInstanceReplaced(other, mc);
  EXPECT_EQ(mc, hidden.object);
  router()->OnInstanceAppeared(other);
  EXPECT_EQ(other, hidden.object) << "same depth, character, parent and ratio";
  router()->OnInstanceRemoved(other);
  EXPECT_EQ(nullptr, hidden.object);
  EXPECT_EQ((Strings{"hidden 2", "hidden 3", "hidden 0"}), log.lines);
  EXPECT_EQ(reinterpret_cast<intptr_t>(&copy_name), copy.Unwatch());
  EXPECT_EQ(0, copy.Unwatch());
}

TEST_F(InputFocus, AFocusedButtonPlacedAgainStaysCurrent) {
  // Frame 2 removes the button, frame 3 places it again as it was.
  Play(6, {"", "", "", "trace(\"end\");"}, [](swftest::Movie* m, size_t frame) {
    if (frame == 0) {
      m->Tag(34, ButtonBody(7, 1));
      m->PlaceObject2(7, 6).SetName("btn");
    } else if (frame == 1) {
      m->RemoveObject2(6);
    } else if (frame == 2) {
      m->PlaceObject2(7, 6).SetName("btn");
    }
  });
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  CharacterInstance* button = Find("btn");
  ASSERT_NE(nullptr, button);
  router()->SetCurrentTo(button, InstanceHolder::kStateDown);
  EXPECT_EQ(InstanceHolder::kStateDown, button->button_state);
  // The timeline takes the button away and places it again.
  driver_->Run(1);
  EXPECT_EQ(nullptr, Find("btn"));
  EXPECT_EQ(nullptr, router()->current().object);
  EXPECT_EQ(InstanceHolder::kStateDown, router()->current_state());
  driver_->Run(1);
  CharacterInstance* again = Find("btn");
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(again, router()->current().object);
  EXPECT_EQ(InstanceHolder::kStateUp, again->button_state) << "down comes back as up";
}

TEST_F(InputFocus, AFocusedClipPlacedAgainStaysCurrent) {
  Play(6, {"", "", "again.onSetFocus = function (o) { trace(\"set \" + o); };", "trace(\"end\");"},
       [](swftest::Movie* m, size_t frame) {
         if (frame == 0 || frame == 2) m->PlaceObject2(3, 12).SetName("again");
         if (frame == 1) m->RemoveObject2(12);
       });
  driver_->Run(1);
  router()->SetMode(InputRouter::kModePointer);
  router()->SetCurrentTo(Find("again"), InstanceHolder::kStateOver);
  driver_->Run(3);
  ASSERT_NE(nullptr, Find("again"));
  EXPECT_EQ(Find("again"), router()->current().object);
  EXPECT_EQ(InstanceHolder::kStateOver, router()->current().GetState());
  // At the router's step the new clip hears that it has the focus; the old
  // one it took over from is gone.
  EXPECT_EQ((Strings{"set null", "end"}), driver_->TakeTraces());
}

TEST_F(InputFocus, TheFocusRectangle) {
  Play(6, {"", "mc._focusrect = false;", "mc._focusrect = true;", "trace(\"end\");"});
  driver_->Run(1);
  CharacterInstance* mc = Find("mc");
  router()->SetMode(InputRouter::kModeKeys);
  router()->SetCurrentTo(mc, InstanceHolder::kStateOver);
  const IntRect* rect = router()->VisibleFocusRect();
  ASSERT_NE(nullptr, rect);
  IntRect bounds;
  mc->GetStageBounds(&bounds);
  EXPECT_EQ(bounds.xmin, rect->xmin);
  EXPECT_EQ(bounds.xmax, rect->xmax);
  EXPECT_EQ(bounds.ymin, rect->ymin);
  EXPECT_EQ(bounds.ymax, rect->ymax);
  // A SWF 6 clip's own _focusrect wins over the player's.
  driver_->Run(1);
  EXPECT_EQ(nullptr, router()->VisibleFocusRect());
  driver_->Run(1);
  EXPECT_NE(nullptr, router()->VisibleFocusRect());
  // The player's setting alone.
  mc->focus_rect = -1;
  EXPECT_EQ(0, router()->SetFocusRectEnabled(0)) << "off: nothing to draw";
  router()->InvalidateFocusRect();
  EXPECT_EQ(nullptr, router()->VisibleFocusRect());
  EXPECT_EQ(1, router()->SetFocusRectEnabled(1)) << "key mode and on";
  router()->InvalidateFocusRect();
  EXPECT_NE(nullptr, router()->VisibleFocusRect());
  // Never in pointer mode.
  router()->SetMode(InputRouter::kModePointer);
  router()->SetCurrentTo(mc, InstanceHolder::kStateOver);
  EXPECT_EQ(nullptr, router()->VisibleFocusRect());
  EXPECT_TRUE(router()->focus_rect().IsEmpty());
  EXPECT_EQ(0, router()->SetFocusRectEnabled(1));
}

TEST_F(InputFocus, FscommandTwoRecoloursTheFocusRectangle) {
  Play(6, {"", "", "fscommand2(\"SetFocusRectColor\", \"255\", \"0\", \"0\");",
           "trace(\"end\");"});
  driver_->Run(1);
  CharacterInstance* mc = Find("mc");
  router()->SetMode(InputRouter::kModeKeys);
  router()->SetCurrentTo(mc, InstanceHolder::kStateOver);
  router()->InvalidateFocusRect();
  const IntRect* rect = router()->VisibleFocusRect();
  ASSERT_NE(nullptr, rect);
  const IntRect frame = *rect;
  // The frame's pixels along the rectangle's top edge, halfway across.
  auto edge = [&]() { return driver_->Pixel((frame.xmin + frame.xmax) / 2, frame.ymin); };
  driver_->Run(1);
  EXPECT_EQ(0xFFE0, edge()) << "yellow at first";
  driver_->Run(1);
  EXPECT_EQ(0xF800, edge()) << "redrawn in red";
}

}  // namespace
