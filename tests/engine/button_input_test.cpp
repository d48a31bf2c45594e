// The state machine of buttons in a movie played by the real player: the
// numbered inputs of the trackers, through the input router's holders,
// change the state, the records shown, the current object and queue the
// actions of the event; Enter and Space work the focused button in key
// mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/input/button_events.h"
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/as_name.h"
#include "player/text/key_event_data.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::RGBA;

using swftest::kTw;
// Each state test builds a small movie, lets a player load it and step one frame, and then feeds
// numbered inputs to an InstanceHolder bound to the button or clip under the pointer. An accepted
// input changes the state at once, while its actions wait in a queue, so the tests step the driver
// before they compare traces. Keys are the exception, since their actions run during the key call
// itself. The last test needs no movie and checks how an event and a state select a sound index.
constexpr uint16_t kButtonId = 50;

// A DefineButton2 whose condition records trace "c0" to "c8" (one per
// event), showing shape 1 when up, 2 when over and 3 when down.
class StateMachine : public ::testing::Test {
 protected:
  // Must run before Run or any use of router and btn, which it fills from the loaded movie.
  void Play(bool menu) {
    swftest::Movie movie(6);
    for (uint16_t id = 1; id <= 3; ++id) {
      movie.DefineShape(id, swftest::Shape::FilledRect(0, 0, 100 * kTw, 100 * kTw,
                                                       RGBA(id == 1 ? 255 : 0, id == 2 ? 255 : 0,
                                                            id == 3 ? 255 : 0)));
    }
    swftest::Button& b = movie.DefineButton2(kButtonId, menu);
    // The three visible records use the shape id as depth, so the id of the single child tells
    // which state is shown. The hit record repeats shape 1 at depth 4 and would give a second
    // child if it were ever displayed.
    b.Record(swftest::kButtonUp, 1, 1)
        .Record(swftest::kButtonOver, 2, 2)
        .Record(swftest::kButtonDown, 3, 3)
        .Record(swftest::kButtonHit, 1, 4);
    for (int event = 0; event <= 8; ++event) {
      // The bit number is the event number: event 2 gives the mask 4 and traces "c2", which the
      // tables expect for a press.
      b.OnCondition(static_cast<uint16_t>(1u << event)).Push("c" + std::to_string(event)).Trace();
    }
    movie.PlaceObject2(kButtonId, 5).SetName("btn");
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    // Drops what the first frame traced, so that the first step of a table sees its own output
    // alone.
    driver.TakeTraces();
    router = &driver.player()->input().router();
    DisplayList* list = driver.display_list();
    for (CharacterInstance* i = list->root(); i; i = i->NextInSubtree(list->root())) {
      if (i->CharacterTypeOrNone() == 2) btn = i;
    }
    ASSERT_NE(btn, nullptr);
  }
  // The character shown below the button (0: none, -1: more than one).
  int Shown() const {
    if (!btn->first_child) return 0;
    return btn->first_child->next_sibling ? -1 : btn->first_child->character->id;
  }

  // One row of a table: the input, 1 if it is accepted or 0 if it is ignored, and the state
  // afterwards. The states are 1 for up, 2 for over and 4 for down.
  struct Step {
    int input;
    int result;
    int state;
    const char* trace;  // null: none
  };
  // The rows form one sequence on one button, so each starts in the state the row before it left.
  // Moving or removing a row changes what the later ones mean.
  void Run(const std::vector<Step>& steps) {
    InstanceHolder holder(router, btn);
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "input " << s.input << " to " << s.state);
      EXPECT_EQ(s.result, holder.Input(s.input, 0, 0));
      EXPECT_EQ(s.state, btn->button_state);
      // States are bit values but shapes are numbered in sequence, so state 4 has to show shape 3.
      EXPECT_EQ(s.state == 4 ? 3 : s.state, Shown()) << "the shape of the state";
      // The router is compared after accepted inputs only. Going back to up clears its current
      // object, and the other states keep the button there.
      if (s.result) {
        EXPECT_EQ(s.state, router->current_state());
        EXPECT_EQ(s.state == 1 ? nullptr : btn, router->current().object);
      }
      // Runs the queued actions. Without this step the trace would turn up in the next row.
      driver.Step();
      const std::vector<std::string> want =
          s.trace ? std::vector<std::string>{s.trace} : std::vector<std::string>{};
      EXPECT_EQ(want, driver.TakeTraces());
    }
    EXPECT_TRUE(driver.host().errors.empty());
  }

  EngineDriver driver;
  InputRouter* router = nullptr;
  CharacterInstance* btn = nullptr;
};

// Dragging a held press out of a push button gives state 2, not 1, and dragging back gives 4
// again. In state 1 the drag-out, release-outside and roll-out inputs are ignored, as are the
// numbers 7 and -1, which are no inputs at all.
TEST_F(StateMachine, APushButtonPressedDraggedOutAndBackAndReleasedOutside) {
  Play(false);
  Run({
      {InstanceHolder::kInputPress, 1, 4, "c2"},
      {InstanceHolder::kInputDragOut, 1, 2, "c4"},
      {InstanceHolder::kInputDragOver, 1, 4, "c5"},
      {InstanceHolder::kInputDragOut, 1, 2, "c4"},
      {InstanceHolder::kInputReleaseOutside, 1, 1, "c6"},
      {InstanceHolder::kInputDragOut, 0, 1, nullptr},
      {InstanceHolder::kInputReleaseOutside, 0, 1, nullptr},
      {InstanceHolder::kInputRollOut, 0, 1, nullptr},
      {InstanceHolder::kInputRollOver, 1, 2, "c0"},
      {InstanceHolder::kInputRollOver, 0, 2, nullptr},
      {InstanceHolder::kInputRelease, 0, 2, nullptr},
      {InstanceHolder::kInputPress, 1, 4, "c2"},
      {InstanceHolder::kInputDragOver, 0, 4, nullptr},
      {InstanceHolder::kInputRelease, 1, 2, "c3"},
      {InstanceHolder::kInputRollOut, 1, 1, "c1"},
      {7, 0, 1, nullptr},
      {-1, 0, 1, nullptr},
  });
}

// Unlike a push button, which goes to state 2 with "c4", a menu button drops straight to state 1
// with "c8". A drag over it from state 1 then presses it with "c7".
TEST_F(StateMachine, AMenuButtonLetsGoWhenDraggedOutAndTakesAHeldPress) {
  Play(true);
  Run({
      {InstanceHolder::kInputPress, 1, 4, "c2"},
      {InstanceHolder::kInputDragOut, 1, 1, "c8"},
      {InstanceHolder::kInputDragOver, 1, 4, "c7"},
      {InstanceHolder::kInputDragOver, 0, 4, nullptr},
      {InstanceHolder::kInputRelease, 1, 2, "c3"},
      {InstanceHolder::kInputDragOut, 0, 2, nullptr},
      {InstanceHolder::kInputDragOver, 0, 2, nullptr},
      {InstanceHolder::kInputReleaseOutside, 0, 2, nullptr},
      {InstanceHolder::kInputRollOut, 1, 1, "c1"},
  });
}

TEST_F(StateMachine, EnterAndSpacePressAndReleaseTheFocusedButtonInKeyMode) {
  Play(false);
  InstanceHolder holder(router, btn);
  struct Case {
    const char* name;
    uint16_t key;
    uint16_t flags;
    int mode;
    bool works;
  } cases[] = {
      {"Enter", 13, KeyEventData::kFilled, InputRouter::kModeKeys, true},
      {"Space", ' ', KeyEventData::kFilled, InputRouter::kModeKeys, true},
      {"Tab", 18, KeyEventData::kFilled | KeyEventData::kHostKey, InputRouter::kModeKeys, false},
      {"a letter", 'a', KeyEventData::kFilled, InputRouter::kModeKeys, false},
      {"Enter in pointer mode", 13, KeyEventData::kFilled, InputRouter::kModePointer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A change of mode lets go of the current object: it is taken again.
    router->SetMode(c.mode);
    // The case before leaves the button in state 2, where a roll over is refused with 0. Rolling
    // out first makes the next roll over succeed in every case; in the first case the button is
    // already up, so this result is not checked.
    holder.Input(InstanceHolder::kInputRollOut, 0, 0);
    ASSERT_EQ(1, holder.Input(InstanceHolder::kInputRollOver, 0, 0));
    ASSERT_EQ(router->current().object, btn);
    driver.Step();
    driver.TakeTraces();
    KeyEventData key;
    key.key = c.key;
    key.flags = c.flags;
    // The key tracker works the keys inside a frame's input dispatch.
    CorePlayer* player = driver.player();
    player->inFrame = 1;
    EXPECT_EQ(c.works ? 1 : 0, holder.KeyPress(&key));
    player->inFrame = 0;
    EXPECT_EQ(c.works ? 4 : 2, btn->button_state);
    // The actions ran at once, without a frame.
    EXPECT_EQ(c.works ? std::vector<std::string>{"c2"} : std::vector<std::string>{},
              driver.TakeTraces());
    // An action that had run at once but also stayed in the queue would trace a second time here.
    driver.Step();
    EXPECT_EQ(std::vector<std::string>{}, driver.TakeTraces()) << "nothing was left queued";
    player->inFrame = 1;
    // A working key brings the button from 4 back to 2 and traces "c3". Any other key finds it at
    // 2 and must leave it there silently.
    holder.KeyRelease(&key);
    player->inFrame = 0;
    EXPECT_EQ(2, btn->button_state);
    EXPECT_EQ(c.works ? std::vector<std::string>{"c3"} : std::vector<std::string>{},
              driver.TakeTraces());
  }
}

TEST(ClipAsButton, InputsRunItsHandlersAndMoveItToItsStateFrames) {
  swftest::Movie movie(6);
  const RGBA colours[] = {RGBA(255, 0, 0), RGBA(0, 255, 0), RGBA(0, 0, 255)};
  for (uint16_t id = 1; id <= 3; ++id) {
    movie.DefineShape(id, swftest::Shape::FilledRect(0, 0, 100 * kTw, 100 * kTw, colours[id - 1]));
  }
  swftest::Sprite& clip = movie.DefineSprite(10);
  const char* labels[] = {"_up", "_over", "_down"};
  for (uint16_t frame = 0; frame < 3; ++frame) {
    clip.FrameLabel(labels[frame]);
    if (frame == 0) {
      // The later frames replace the shape at this same depth, so the clip has exactly one child
      // in every frame.
      clip.PlaceObject2(1, 1);
    } else {
      clip.ReplaceObject2(static_cast<uint16_t>(frame + 1), 1);
    }
    // Every frame stops, so only an input can move the clip to another frame.
    clip.DoAction().Stop();
    clip.ShowFrame();
  }
  movie.PlaceObject2(10, 1).SetName("clip");
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                   "clip.onRollOver = function () { trace(\"onRollOver\"); };"
                                   "clip.onPress = function () { trace(\"onPress\"); };"
                                   "clip.onRelease = function () { trace(\"onRelease\"); };",
                                   &error))
      << error;
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  driver.TakeTraces();
  // Pixels are 16-bit 5-6-5 values: 0xF800 is pure red, 0x07E0 pure green and 0x001F pure blue,
  // matching the up, over and down frames.
  EXPECT_EQ(0xF800, driver.Pixel(50, 50));
  InputRouter* router = &driver.player()->input().router();
  InstanceHolder target(router);
  router->FindMouseTarget(50, 50, &target);
  ASSERT_NE(target.object, nullptr);
  ASSERT_EQ(kCharacterSprite, target.object->CharacterTypeOrNone());
  EXPECT_EQ(InstanceHolder::kStateUp, target.GetState()) << "a clip's state 0 reads as up";
  // The release returns to the over colour rather than the up colour, because the pointer is still
  // on the clip.
  const struct {
    int input;
    uint16_t colour;
    const char* trace;
  } steps[] = {
      {InstanceHolder::kInputRollOver, 0x07E0, "onRollOver"},
      {InstanceHolder::kInputPress, 0x001F, "onPress"},
      {InstanceHolder::kInputRelease, 0x07E0, "onRelease"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.trace);
    EXPECT_EQ(1, target.Input(s.input, 50, 50));
    driver.Step();
    EXPECT_EQ(s.colour, driver.Pixel(50, 50));
    EXPECT_EQ(std::vector<std::string>{s.trace}, driver.TakeTraces());
  }
  ASSERT_NE(target.object->first_child, nullptr);
  EXPECT_EQ(target.object->first_child->next_sibling, nullptr)
      << "a clip shows its frames, no button records";
}

TEST(ButtonSoundIndex, AReleaseAndAMenuDragOutPlayTheReleaseEntry) {
  // The index normally equals the new state, as in a press to state 4 giving 4. A release to state
  // 2 gives 8 instead of 2, and a menu drag out to state 1 gives 8 instead of 1.
  const struct {
    int event, state, index;
  } cases[] = {
      {kButtonEventReleased, 2, 8},  {kButtonEventMBDragOut, 1, 8}, {kButtonEventPressed, 4, 4},
      {kButtonEventRollOver, 2, 2},  {kButtonEventRollOut, 1, 1},   {kButtonEventDragOut, 2, 2},
      {kButtonEventMBDragOver, 4, 4}, {kButtonEventReleasedOutside, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.index, ButtonSoundIndex(c.event, c.state)) << ButtonEventName(c.event);
  }
}

}  // namespace
