// Buttons of movies played by the real player: the records each state
// shows, their filter and blend data by SWF version, the actions, handlers,
// sounds and key-press actions their events select, and corrupt button
// data, which is reported and never read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/input/button_events.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/as_name.h"
#include "tests/support/engine/button_workout.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_test_util.h"

namespace {

using enginetest::EngineDriver;
using swftest::RGBA;

using swftest::kTw;
// These tests build a movie around one button, let a driver load it and play the first frame, and
// then work on the placed instance directly instead of through pointer input. Records are switched
// with SetButtonRecords, and events are queued with QueueButtonEvent and take effect at the next
// driver step, after which the traces are compared. Key actions and sounds are looked up by calls
// that answer at once. The later tests feed in cut, altered and self-containing button definitions
// and check the reported errors and the resulting tree.
constexpr uint16_t kPlainButtonId = 50;
constexpr int32_t kButtonDepth = 10;

// Takes pixels and converts them to the twips that shapes are stored in.
swftest::Shape ButtonBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, RGBA color) {
  return swftest::Shape::FilledRect(x0 * kTw, y0 * kTw, x1 * kTw, y1 * kTw, color);
}

// Gives the same action code as the chained Push and Trace calls on a button condition, so its
// assembled bytes can be compared with a block found in the movie.
swftest::Actions TraceCode(const std::string& text) {
  swftest::Actions a;
  a.Push(text).Trace();
  return a;
}

// Returns the first match in tree order, or null if there is none. Instances without a name are
// passed over before the comparison.
CharacterInstance* FindNamed(DisplayList* list, const char* name) {
  CharacterInstance* root = list->root();
  for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
    if (i->name && strcmp(i->name->text(), name) == 0) return i;
  }
  return nullptr;
}

// Depths of the instances below the button, in order.
std::vector<int32_t> ShownDepths(const CharacterInstance* button) {
  std::vector<int32_t> out;
  for (const CharacterInstance* c = button->first_child; c; c = c->next_sibling) {
    // A child's depth is stored on top of the button's own, so the difference is the depth written
    // in the record.
    out.push_back(c->depth - button->depth);
  }
  return out;
}

// Four shapes (ids 1 to 4), the button placed as "btn" and one frame.
class PlainButtonMovie {
 public:
  // The version matters to the tests of filter and blend data, which pass 7 or 8. Shapes 1 to 3
  // cover the same square in different colours, while shape 4 covers only 40 to 60, so the pixel
  // at 30, 30 shows the art of the state even when shape 4 lies on top.
  explicit PlainButtonMovie(int version = 6) : movie(version) {
    movie.DefineShape(1, ButtonBox(20, 20, 120, 120, RGBA(255, 0, 0)));
    movie.DefineShape(2, ButtonBox(20, 20, 120, 120, RGBA(0, 255, 0)));
    movie.DefineShape(3, ButtonBox(20, 20, 120, 120, RGBA(0, 0, 255)));
    movie.DefineShape(4, ButtonBox(40, 40, 60, 60, RGBA(0, 0, 0)));
  }
  // Call this or Button1 before Play, since the definition has to come ahead of the tag that
  // places the button. The returned reference takes the records and conditions.
  swftest::Button& Button2(bool menu = false) { return movie.DefineButton2(kPlainButtonId, menu); }
  swftest::Button& Button1() { return movie.DefineButton(kPlainButtonId); }
  // Loads, plays the first frame and finds the button.
  CharacterInstance* Play(EngineDriver* driver) {
    // This ends the first frame and finishes the movie, so everything the test wants in that frame
    // must be added beforehand. The result is null if loading fails or no button was made.
    movie.PlaceObject2(kPlainButtonId, kButtonDepth).SetName("btn");
    movie.ShowFrame();
    if (!driver->Load(movie.Finish())) return nullptr;
    driver->Step();
    return FindNamed(driver->display_list(), "btn");
  }
  swftest::Movie movie;
};

TEST(Button, EachStateShowsItsRecordsAndKeepsThoseTwoStatesShare) {
  PlainButtonMovie m;
  m.Button2()
      .Record(swftest::kButtonUp, 1, 1)
      .Record(swftest::kButtonOver, 2, 2)
      .Record(swftest::kButtonDown, 3, 3)
      .Record(swftest::kButtonUp | swftest::kButtonOver, 4, 4)
      .Record(swftest::kButtonHit, 4, 5);
  EngineDriver driver;
  CharacterInstance* btn = m.Play(&driver);
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(1, btn->button_state);
  EXPECT_EQ((std::vector<int32_t>{1, 4}), ShownDepths(btn)) << "the up state";
  EXPECT_EQ(0xF800, driver.Pixel(30, 30)) << "the up art";

  DisplayList* list = driver.display_list();
  // Each step starts from the state the one before it ended in, and the list returns to state 1
  // for the check after the loop. State 9 shows the same records as over, and state 8 shows the
  // hit record at depth 5.
  const struct {
    int from, to;
    std::vector<int32_t> shown;
  } steps[] = {
      {1, 2, {2, 4}}, {2, 4, {3}}, {4, 9, {2, 4}}, {9, 2, {2, 4}}, {2, 1, {1, 4}}, {1, 8, {5}},
      {8, 1, {1, 4}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.from << " -> " << s.to);
    // The new state comes first and the old one second, the reverse of the table's order.
    list->SetButtonRecords(btn, s.to, s.from);
    EXPECT_EQ(s.to, btn->button_state);
    EXPECT_EQ(s.shown, ShownDepths(btn));
  }
  // The record at depth 4 is the second child in both up {1, 4} and over {2, 4}. Comparing
  // pointers proves that the instance was kept, where equal depths alone would also allow a new
  // one.
  const CharacterInstance* shared = btn->first_child->next_sibling;
  list->SetButtonRecords(btn, 2, 1);
  EXPECT_EQ(shared, btn->first_child->next_sibling) << "the record of up and over stayed";
  // The records change at once but the picture does not, so a frame is played before the pixel is
  // read.
  driver.Step();
  EXPECT_EQ(0x07E0, driver.Pixel(30, 30)) << "the over art";
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(Button, FilterAndBlendDataAreSkippedFromSwf8AndIgnoredBefore) {
  // A drop shadow is 23 bytes after its id; id 9 stands alone.
  swftest::Bytes shadow(1 + 1 + 23, 0);
  // The first byte counts the filters. The id byte after it stays 0, which is the drop shadow.
  shadow[0] = 1;
  swftest::Bytes unknown = {1, 9};
  struct Case {
    const char* name;
    int version;
    bool data;  // the flags carry their data
    const swftest::Bytes* filters;
  } cases[] = {
      {"SWF 7: flags alone", 7, false, nullptr},
      {"SWF 8: a drop shadow and a blend mode", 8, true, &shadow},
      {"SWF 8: filter id 9 and a blend mode", 8, true, &unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainButtonMovie m(c.version);
    swftest::Button& b = m.Button2().Record(swftest::kButtonUp, 1, 1);
    if (c.data) {
      b.SetFilters(*c.filters).SetBlendMode(3);
    } else {
      // Sets both flag bits with no data behind them. If version 7 were read like version 8, the
      // bytes of the next record would be taken for filters.
      b.Flags(swftest::kButtonUp | swftest::kButtonHasFilters | swftest::kButtonHasBlendMode);
    }
    // This record is the probe: it is found at depth 2 with shape 4 only if the reader passed over
    // exactly the data of the first one.
    b.Record(swftest::kButtonUp, 4, 2);
    EngineDriver driver;
    CharacterInstance* btn = m.Play(&driver);
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ((std::vector<int32_t>{1, 2}), ShownDepths(btn)) << "both records read";
    ASSERT_NE(btn->first_child, nullptr);
    EXPECT_EQ(4, btn->first_child->next_sibling->character->id);
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

// One event can run several blocks and one block can serve several events. A press traces "press
// one" and then "press two", a release only "press two", and a roll out matches no mask and leaves
// the trace empty.
TEST(Button, EventsQueueTheMatchingConditionActionsInRecordOrder) {
  PlainButtonMovie m;
  swftest::Button& b = m.Button2().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1);
  b.OnCondition(swftest::kCondOverUpToOverDown).Push("press one").Trace();
  b.OnCondition(swftest::kCondIdleToOverUp).Push("roll over").Trace();
  b.OnCondition(swftest::kCondOverUpToOverDown | swftest::kCondOverDownToOverUp)
      .Push("press two")
      .Trace();
  b.OnCondition(swftest::kCondOverDownToIdle).Push("menu drag out").Trace();
  EngineDriver driver;
  CharacterInstance* btn = m.Play(&driver);
  ASSERT_NE(btn, nullptr);
  driver.TakeTraces();
  const struct {
    int event;
    std::vector<std::string> traces;
  } cases[] = {
      {kButtonEventPressed, {"press one", "press two"}},
      {kButtonEventRollOver, {"roll over"}},
      {kButtonEventReleased, {"press two"}},
      {kButtonEventMBDragOut, {"menu drag out"}},
      {kButtonEventRollOut, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ButtonEventName(c.event));
    // Only queues the matching actions; the step that follows runs them.
    QueueButtonEvent(btn, c.event);
    driver.Step();
    EXPECT_EQ(c.traces, driver.TakeTraces());
  }
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(Button, ADefineButtonActsOnlyOnRelease) {
  PlainButtonMovie m(5);
  m.Button1().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1).OnRelease().Push("released").Trace();
  EngineDriver driver;
  CharacterInstance* btn = m.Play(&driver);
  ASSERT_NE(btn, nullptr);
  driver.TakeTraces();
  // Relies on the event numbers being consecutive, with roll over first and the menu drag out
  // last, so that every event is tried.
  for (int event = kButtonEventRollOver; event <= kButtonEventMBDragOut; ++event) {
    SCOPED_TRACE(ButtonEventName(event));
    QueueButtonEvent(btn, event);
    driver.Step();
    const std::vector<std::string> want =
        event == kButtonEventReleased ? std::vector<std::string>{"released"} : std::vector<std::string>{};
    EXPECT_EQ(want, driver.TakeTraces());
  }
}

TEST(Button, PointerOnlyHandlersWaitForAMouseButConditionActionsDoNot) {
  for (bool mouse : {true, false}) {
    SCOPED_TRACE(mouse ? "with a mouse" : "without a mouse");
    PlainButtonMovie m;
    swftest::Button& b = m.Button2().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1);
    // A single block covers all four events, so "condition" is expected in each case whether or
    // not there is a mouse.
    b.OnCondition(swftest::kCondOutDownToIdle | swftest::kCondOutDownToOverDown |
                  swftest::kCondOverDownToOutDown | swftest::kCondOverUpToOverDown)
        .Push("condition")
        .Trace();
    std::string error;
    // The script is written ahead of the tag that places btn, but a frame's actions run after its
    // display list is built, so the name already resolves.
    ASSERT_TRUE(swftest::WriteScript(&m.movie.DoAction(),
                                     "btn.onReleaseOutside = function () { trace(\"onReleaseOutside\"); };"
                                     "btn.onDragOver = function () { trace(\"onDragOver\"); };"
                                     "btn.onDragOut = function () { trace(\"onDragOut\"); };"
                                     "btn.onPress = function () { trace(\"onPress\"); };",
                                     &error))
        << error;
    EngineDriver driver;
    // The two values differ only in bit 0x10. They are set before Play so that the player has them
    // from the start of the movie.
    driver.system_host().device_capabilities = mouse ? 0x98 : 0x88;
    CharacterInstance* btn = m.Play(&driver);
    ASSERT_NE(btn, nullptr);
    driver.TakeTraces();
    const struct {
      int event;
      const char* handler;
    } cases[] = {{kButtonEventReleasedOutside, "onReleaseOutside"},
                 {kButtonEventDragOver, "onDragOver"},
                 {kButtonEventDragOut, "onDragOut"},
                 {kButtonEventPressed, "onPress"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.handler);
      QueueButtonEvent(btn, c.event);
      driver.Step();
      std::vector<std::string> want = {"condition"};
      // The handler's trace follows that of the condition block. Without a mouse the press still
      // reaches its handler, while the two drags and the release outside do not.
      if (mouse || c.event == kButtonEventPressed) want.push_back(c.handler);
      EXPECT_EQ(want, driver.TakeTraces());
    }
  }
}

TEST(Button, KeyPressActionsAreThoseOfTheFirstRecordForTheKey) {
  PlainButtonMovie m;
  swftest::Button& b = m.Button2().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1);
  b.OnCondition(swftest::kCondOverUpToOverDown).Push("press").Trace();
  b.OnCondition(swftest::KeyPressCondition('a')).Push("a first").Trace();
  // This record shares its key with the one before it, so a lookup of 'a' must stop at "a first"
  // and never return this block.
  b.OnCondition(swftest::KeyPressCondition('a') | swftest::kCondIdleToOverUp).Push("a again").Trace();
  b.OnCondition(swftest::KeyPressCondition(13)).Push("enter").Trace();
  EngineDriver driver;
  CharacterInstance* btn = m.Play(&driver);
  ASSERT_NE(btn, nullptr);
  const struct {
    int key;
    const char* actions;  // the trace text of the block found, or null
  } cases[] = {{'a', "a first"}, {13, "enter"}, {'b', nullptr}, {0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts at -1 so that the expected 0 for a missing key proves the function wrote the length.
    int32_t length = -1;
    const uint8_t* found = FindButtonKeyActions(btn, c.key, &length);
    if (!c.actions) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(length, 0);
      continue;
    }
    // Comparing the whole block, length included, checks that it starts and ends at the right
    // bytes and does not run into the next record.
    const swftest::Bytes want = TraceCode(c.actions).Assemble();
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(static_cast<size_t>(length), want.size());
    EXPECT_EQ(0, memcmp(found, want.data(), want.size()));
  }
}

// A DefineSound of one sample of 8-bit mono PCM.
void DefineSound(swftest::Movie* movie, uint16_t id) {
  swftest::Writer w;
  // The one sample is 0x80, the middle of the unsigned 8-bit range, which is silence.
  w.U16(id).U8(0x00).U32(1).U8(0x80);
  movie->Tag(14, w.Take());
}

TEST(Button, StateIndexesPickTheirSoundEntries) {
  PlainButtonMovie m;
  m.Button2().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1);
  DefineSound(&m.movie, 11);
  DefineSound(&m.movie, 13);
  // Entry 1 has a SOUNDINFO with loops and an in point to pass over; entry
  // 2 names a shape.
  swftest::ButtonSound entries[4];
  entries[0].sound_id = 0;
  entries[1].sound_id = 11;
  // Seven bytes: the flags 0x05 announce a four-byte in point, here 16, and a two-byte loop count,
  // here 3. Passing over too few or too many would misread the entries behind it, and index 8
  // would not give 13.
  entries[1].sound_info = {0x05, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00};
  entries[2].sound_id = 2;
  entries[3].sound_id = 13;
  m.movie.DefineButtonSound(kPlainButtonId, entries);
  EngineDriver driver;
  CharacterInstance* btn = m.Play(&driver);
  ASSERT_NE(btn, nullptr);
  const struct {
    int index;
    uint16_t started;
  } cases[] = {{8, 13}, {2, 11}, {1, 0}, {4, 0}, {0, 0}, {3, 0}, {9, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.started, StartButtonSound(btn, c.index)) << "index " << c.index;
  }
  EXPECT_TRUE(driver.host().errors.empty());
}

// The body of the first tag with the code in a plain movie.
swftest::Bytes TagBody(const swftest::Bytes& swf, uint16_t code) {
  // The frame rectangle begins after the eight header bytes, and its first five bits give the
  // width of its four fields. With a width of 15 it takes 65 bits, rounded up to 9 bytes; four
  // more bytes of frame rate and count put the first tag at 21.
  const int rect_bits = swf[8] >> 3;
  size_t at = 8 + (5 + 4 * rect_bits + 7) / 8 + 4;
  swftest::TagHeader tag;
  while (swftest::ReadTagHeader(swf, at, &tag)) {
    const auto body = swf.begin() + static_cast<long>(tag.body);
    if (tag.code == code) return swftest::Bytes(body, body + tag.length);
    at = tag.body + tag.length;
  }
  return {};
}

// A movie with the button body as given; after it a tag whose body reads as
// a button record of shape 4 at depth 7, which a read past the button's tag
// would find.
swftest::Bytes MovieWithButtonBody(uint16_t code, const swftest::Bytes& body, int version) {
  // Only the shapes of this movie are used, so that the ids in the body resolve. The button itself
  // comes from the raw tag and not from Button2 or Button1.
  PlainButtonMovie m(version);
  m.movie.Tag(code, body);
  // The flags 0x0F name all four states, so a record read from here would show up whatever state
  // the button is in.
  m.movie.Tag(255, swftest::Bytes{0x0F, 4, 0, 7, 0, 0, 0x00, 0, 0});
  m.movie.PlaceObject2(kPlainButtonId, kButtonDepth).SetName("btn");
  m.movie.ShowFrame();
  return m.movie.Finish();
}

// Each kind of button is tried whole, then cut at every length, then with every byte replaced in
// turn. The whole body must load without errors, which ties the errors seen later to the damage.
TEST(Button, CutAndMutatedButtonDataIsReportedAndNeverReadPastItsTag) {
  struct Case {
    const char* name;
    uint16_t code;
    int version;
  } cases[] = {{"DefineButton2", swftest::kTagDefineButton2, 8},
               {"DefineButton", swftest::kTagDefineButton, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainButtonMovie m(c.version);
    if (c.code == swftest::kTagDefineButton2) {
      swftest::Button& b = m.Button2().Record(swftest::kButtonUp, 1, 1);
      // One filter of id 1 with nine bytes of data, so that the cuts and changes also fall inside
      // a filter list and a blend mode.
      b.SetFilters(swftest::Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).SetBlendMode(2);
      b.Record(swftest::kButtonOver | swftest::kButtonHit, 2, 2);
      b.OnCondition(swftest::kCondOverUpToOverDown).Push("press").Trace();
      b.OnCondition(swftest::KeyPressCondition(13)).Push("enter").Trace();
    } else {
      m.Button1().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1).Record(swftest::kButtonOver, 2, 2);
      m.Button1();  // a second definition of the id is ignored
    }
    m.movie.ShowFrame();
    const swftest::Bytes body = TagBody(m.movie.Finish(), c.code);
    ASSERT_GT(body.size(), 12u);
    // Where the records end: the id, the menu flag and the offset, then
    // two records.
    size_t records_end = 0;
    {
      EngineDriver driver;
      ASSERT_TRUE(driver.Load(MovieWithButtonBody(c.code, body, c.version)));
      driver.Step();
      EXPECT_EQ(1, enginetest::WorkOutButtons(&driver));
      EXPECT_TRUE(driver.host().errors.empty()) << "the whole body is sound";
    }
    for (size_t n = 0; n < body.size(); ++n) {
      if (body[n] == 0 && n > 4) {
        records_end = n + 1;  // the end byte of the records
        break;
      }
    }
    ASSERT_GT(records_end, 0u);
    for (size_t n = 0; n < body.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "cut to " << n << " bytes");
      // Every cut gets a new player, so errors of an earlier one cannot be counted again.
      EngineDriver driver;
      ASSERT_TRUE(driver.Load(MovieWithButtonBody(
          c.code, swftest::Bytes(body.begin(), body.begin() + static_cast<long>(n)), c.version)));
      driver.Step();
      enginetest::WorkOutButtons(&driver);
      // A cut may fall where no error is raised, so an empty list passes here, but any error
      // present must be the one for corrupt data.
      for (int e : driver.host().errors) EXPECT_EQ(EI_CorruptSWFDataError, e);
      // Without a whole id there is no button to place.
      if (n >= 2 && n < records_end) {
        EXPECT_FALSE(driver.host().errors.empty()) << "a cut record is reported";
      }
      CharacterInstance* btn = FindNamed(driver.display_list(), "btn");
      // If no button was made the loop has nothing to visit. Shape 4 is a sure sign of reading too
      // far, because the button's own records use only shapes 1 and 2.
      for (const CharacterInstance* i = btn ? btn->first_child : nullptr; i; i = i->next_sibling) {
        EXPECT_NE(4, i->character->id) << "a record read from the next tag";
      }
    }
    for (size_t at = 0; at < body.size(); ++at) {
      // The lowest and highest byte values and one between them strike flags, ids, offsets and
      // sizes alike. Some changes still leave a readable button, so the test does not demand an
      // error, only that none is of another kind.
      for (uint8_t value : {0x00, 0xFF, 0x41}) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
        swftest::Bytes mutated = body;
        mutated[at] = value;
        EngineDriver driver;
        ASSERT_TRUE(driver.Load(MovieWithButtonBody(c.code, mutated, c.version)));
        driver.Step();
        enginetest::WorkOutButtons(&driver);
        for (int e : driver.host().errors) EXPECT_EQ(EI_CorruptSWFDataError, e);
      }
    }
  }
}

TEST(Button, ARecordThatShowsItsOwnButtonOrAnAncestorIsPassedOver) {
  struct Case {
    const char* name;
    bool cycle;  // through a second button instead of directly
  } cases[] = {{"itself", false}, {"through another button", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainButtonMovie m;
    // In the direct case the second record shows button 50 inside itself. In the other it shows
    // button 51, whose own second record leads back to 50.
    m.Button2().Record(swftest::kButtonUp, 1, 1).Record(swftest::kButtonUp, c.cycle ? 51 : kPlainButtonId, 2);
    m.movie.DefineButton2(51).Record(swftest::kButtonUp, 4, 1).Record(swftest::kButtonUp, kPlainButtonId, 2);
    EngineDriver driver;
    CharacterInstance* btn = m.Play(&driver);
    ASSERT_NE(btn, nullptr);
    int levels = 0;
    for (const CharacterInstance* i = btn; i; i = i->NextInSubtree(btn)) {
      int level = 0;
      // Counts the steps from the instance up to the button's parent, so the button is level 1 and
      // its children level 2. If button 50 were shown again inside 51 it would stand at level 4,
      // above the expected 3.
      for (const CharacterInstance* p = i; p != btn->parent; p = p->parent) ++level;
      if (level > levels) levels = level;
    }
    // The button, then the other button and its shape, or the shape alone.
    EXPECT_EQ(c.cycle ? 3 : 2, levels);
    EXPECT_EQ(1, enginetest::WorkOutButtons(&driver));
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

// Numbers without a name give the same fallback text in both functions. The two ranges differ: 9
// is a state but no event, and 3 falls in a gap between states.
TEST(Button, DebugNamesOfEventsAndStates) {
  EXPECT_STREQ("kEventRollOver", ButtonEventName(kButtonEventRollOver));
  EXPECT_STREQ("kEventMBDragOut", ButtonEventName(kButtonEventMBDragOut));
  EXPECT_STREQ("kEvent<?>", ButtonEventName(9));
  EXPECT_STREQ("kEvent<?>", ButtonEventName(-1));
  EXPECT_STREQ("kbtnOverOutState", ButtonStateName(9));
  EXPECT_STREQ("keditorSelectedAndActive", ButtonStateName(11));
  EXPECT_STREQ("kEvent<?>", ButtonStateName(3));
}

}  // namespace

namespace {

// A button placed on the root's first frame is made before any script has
// run: it should get the Button class (its prototype and methods) as one
// placed later does.
TEST(Button, AButtonPlacedBeforeAnyScriptGetsItsClass) {
  for (int version : {6, 7, 8}) {
    SCOPED_TRACE(version);
    EngineDriver driver;
    PlainButtonMovie m(version);
    m.Button2().Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1);
    m.movie.PlaceObject2(kPlainButtonId, kButtonDepth).SetName("btn");
    std::string error;
    // The method is added to the prototype when btn already exists, so btn.hello() works only if
    // btn is linked to that same prototype object and holds no copy of it.
    ASSERT_TRUE(swftest::WriteScript(&m.movie.DoAction(), R"(
      Button.prototype.hello = function() { return "hi"; };
      trace(btn.__proto__ == Button.prototype);
      trace(btn.hello());
      trace(btn.getDepth());
    )", &error)) << error;
    m.movie.ShowFrame();
    // A button placed after the script is the one that works today.
    m.movie.PlaceObject2(kPlainButtonId, kButtonDepth + 1).SetName("later");
    swftest::Actions& a = m.movie.DoAction();
    ASSERT_TRUE(swftest::WriteScript(&a, R"(
      trace(later.__proto__ == Button.prototype);
      trace(later.hello());
    )", &error)) << error;
    // Keeps the movie on its second frame, so it cannot loop and trace the first script again.
    a.Stop();
    m.movie.ShowFrame();
    ASSERT_TRUE(driver.Load(m.movie.Finish()));
    driver.Run(2);
    // Scripts see timeline depths shifted down by 16384, so depth 10 is traced as -16374.
    EXPECT_EQ(driver.TakeTraces(), (std::vector<std::string>{"true", "hi", std::to_string(kButtonDepth - 16384),
                                                             "true", "hi"}));
  }
}

}  // namespace
