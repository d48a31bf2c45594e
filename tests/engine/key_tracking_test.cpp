// Keys through the player's input router: held keys and auto-repeat, the
// Key listeners before navigation, key-press conditions of buttons in
// focusable-list order, which keys the creation flags let through to them,
// and the insert key a stage resize offers to SWF 6 buttons.
#include <gtest/gtest.h>

#include <string>

#include "player/text/key_event_data.h"
#include "tests/engine/input_movie.h"

namespace {

using inputtest::Box;
using inputtest::InputMovieTest;
using inputtest::kLeft;
using inputtest::kRight;
using inputtest::kInsert;
using inputtest::kTab;
using inputtest::Strings;
using inputtest::kTw;

// Buttons of a 40 x 40 box at the pixel positions, named b1, b2, ...; each
// traces "<name> key <k>" for the key-press conditions given to it.
struct TrackedButton {
  int32_t x, y;
  std::vector<uint8_t> keys;
};

void PlaceButtons(swftest::Movie* movie, const std::vector<TrackedButton>& buttons) {
  movie->DefineShape(1, Box(0, 0, 40, 40));
  for (size_t i = 0; i < buttons.size(); ++i) {
    const uint16_t id = static_cast<uint16_t>(10 + i);
    const std::string name = "b" + std::to_string(i + 1);
    swftest::Button& b = movie->DefineButton2(id);
    b.Record(swftest::kButtonUp | swftest::kButtonOver | swftest::kButtonDown |
                 swftest::kButtonHit,
             1, 1);
    for (uint8_t k : buttons[i].keys) {
      b.OnCondition(swftest::KeyPressCondition(k)).Push(name + " key " + std::to_string(k)).Trace();
    }
    movie->PlaceObject2(id, static_cast<uint16_t>(1 + i))
        .At(buttons[i].x * kTw, buttons[i].y * kTw)
        .SetName(name);
  }
}

class KeyTracking : public InputMovieTest {
 protected:
  void Play(int version, const std::vector<TrackedButton>& buttons, const std::string& script,
            uint32_t flags = enginetest::DriverOptions().creation_flags) {
    swftest::Movie movie(version);
    movie.SetFrameSize(swftest::PixelRect(320, 240));
    PlaceButtons(&movie, buttons);
    inputtest::ScriptFrame(&movie, script);
    Start(&movie, flags);
  }
  uint16_t LastKeyFlags() { return router()->last_key().flags; }
};

TEST_F(KeyTracking, ADownThenTwoPressesRepeatTheSecond) {
  Play(6, {}, R"(
    var k = {};
    k.onKeyDown = function() { trace("down " + Key.getCode() + " " + Key.isDown(65)); };
    k.onKeyUp = function() { trace("up " + Key.getCode() + " " + Key.isDown(65)); };
    Key.addListener(k);
  )");
  EXPECT_EQ(Key(kHostKeyDown, 'a', "a"), Strings{"down 65 true"});
  EXPECT_TRUE(player()->IsKeyDown(65));
  Key(kHostKeyPress, 'a', "a");
  EXPECT_EQ(LastKeyFlags() & KeyEventData::kRepeat, 0);
  Key(kHostKeyPress, 'a', "a");
  EXPECT_NE(LastKeyFlags() & KeyEventData::kRepeat, 0);
  EXPECT_TRUE(player()->IsKeyDown(65));
  // The same script key code whatever the text: 'A' lets 'a' go.
  EXPECT_EQ(Key(kHostKeyUp, 'A', "A"), Strings{"up 65 false"});
  EXPECT_FALSE(player()->IsKeyDown(65));
  // Down again: the press count starts over.
  Key(kHostKeyDown, 'a', "a");
  Key(kHostKeyPress, 'a', "a");
  EXPECT_EQ(LastKeyFlags() & KeyEventData::kRepeat, 0);
}

TEST_F(KeyTracking, KeyCodesOutsideTheTableAreNeverDown) {
  Play(6, {}, "");
  Key(kHostKeyDown, 300);  // a second tab key: script code 9
  EXPECT_TRUE(player()->IsKeyDown(9));
  for (int32_t code : {-1, 256, 300, 0x7FFFFFFF}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(player()->IsKeyDown(code));
  }
  // A character beyond the table has no held record.
  Key(kHostKeyDown, 0x2026, "x");
  EXPECT_EQ(router()->last_key().key, 0x2026);
  EXPECT_FALSE(player()->IsKeyDown(0x2026 & 0xFF));
  Key(kHostKeyUp, 300);
  EXPECT_FALSE(player()->IsKeyDown(9));
}

// Three buttons: b1 and b2 side by side, b3 under b2; arrows move
// spatially (creation flag 0x1 alone).
const std::vector<TrackedButton> kThree = {{20, 100, {}}, {100, 100, {}}, {100, 180, {}}};

TEST_F(KeyTracking, AListenerThatMovesTheFocusOnAnArrowEndsThatArrowsMove) {
  Play(6, kThree, R"(
    var k = {};
    k.onKeyDown = function() { if (Key.getCode() == 39) Selection.setFocus(b3); };
    Key.addListener(k);
    Selection.setFocus(b1);
  )", 0x1);
  EXPECT_EQ(Current(), "b1");
  Press(kRight);
  EXPECT_EQ(Current(), "b3") << "the listener's focus, not a step to the right of it";
  EXPECT_EQ(StateOf("b2"), 1);
}

TEST_F(KeyTracking, WithoutTheListenerTheArrowMoves) {
  Play(6, kThree, "Selection.setFocus(b1);", 0x1);
  EXPECT_EQ(Current(), "b1");
  Press(kRight);
  EXPECT_EQ(Current(), "b2");
  EXPECT_EQ(StateOf("b2"), 2);
  EXPECT_EQ(StateOf("b1"), 1);
}

TEST_F(KeyTracking, OnlyTheFirstButtonWithTheKeyRunsAndNothingMoves) {
  Play(6, {{20, 100, {kRight}}, {100, 100, {kRight}}, {180, 100, {}}}, "");
  EXPECT_EQ(Press(kRight), Strings{"b1 key 2"});
  EXPECT_EQ(Current(), "") << "a key taken by a button moves no focus";
  EXPECT_EQ(Press(kLeft), Strings{});
  EXPECT_NE(Current(), "") << "an arrow nobody takes moves the focus";
}

TEST_F(KeyTracking, CreationFlagsDecideWhichKeysReachKeyPressConditions) {
  struct Case {
    const char* name;
    uint32_t flags;
    Strings arrows, tab;
  } cases[] = {
      {"four-way keys: arrows, no tab", 0x1, {"b1 key 1"}, {}},
      {"the port's flags", 0x18007FD, {"b1 key 1"}, {}},
      {"no four-way keys: no left", 0x0, {}, {}},
      {"gated with the handler flag: both", 0x28000001, {"b1 key 1"}, {"b1 key 18"}},
      {"gated without it: neither", 0x20000001, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play(6, {{20, 100, {kLeft, kTab}}}, "", c.flags);
    // Straight to the core: the host's entry keeps tab from four-way
    // devices before it gets here.
    player()->HostKeyEvent(kLeft, nullptr, kHostKeyPress, 1);
    driver().Step();
    EXPECT_EQ(driver().TakeTraces(), c.arrows);
    player()->HostKeyEvent(kTab, nullptr, kHostKeyPress, 1);
    driver().Step();
    EXPECT_EQ(driver().TakeTraces(), c.tab);
  }
}

TEST_F(KeyTracking, AStageResizeOffersInsertToSwf6ButtonsOnly) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    movie.SetFrameSize(swftest::PixelRect(200, 100));
    PlaceButtons(&movie, {{20, 20, {kRight}}, {100, 20, {kInsert}}, {150, 20, {kInsert}}});
    inputtest::ScriptFrame(&movie, R"(
      var s = {};
      s.onResize = function() { trace("resize"); };
      Stage.addListener(s);
      Stage.scaleMode = "noScale";
    )");
    Start(&movie);
    driver().Step();
    const Strings want = version == 6 ? Strings{"resize", "b2 key 5"} : Strings{"resize"};
    EXPECT_EQ(driver().TakeTraces(), want);
  }
}

}  // namespace

namespace {

// Clips a, b and c with onClipEvent(keyPress) records for x, x and y.
void PlaceKeyPressClips(swftest::Movie* movie) {
  movie->SetFrameSize(swftest::PixelRect(320, 240));
  movie->DefineShape(1, Box(0, 0, 40, 40));
  swftest::Sprite& sprite = movie->DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  const struct {
    const char* name;
    uint8_t key;
  } clips[] = {{"a", 'x'}, {"b", 'x'}, {"c", 'y'}};
  uint16_t depth = 1;
  for (const auto& c : clips) {
    movie->PlaceObject2(2, depth).At(depth * 50 * kTw, 20 * kTw).SetName(c.name)
        .OnClipEvent(swftest::kClipKeyPress, c.key)
        .Push(std::string(c.name) + " pressed " + static_cast<char>(c.key))
        .Trace();
    ++depth;
  }
}

TEST_F(KeyTracking, TheXKeyFiresTheFirstClipWaitingForIt) {
  swftest::Movie movie(6);
  PlaceKeyPressClips(&movie);
  inputtest::ScriptFrame(&movie, "");
  Start(&movie);
  EXPECT_EQ(Key(kHostKeyDown, 'x', "x"), Strings{});
  EXPECT_EQ(Key(kHostKeyPress, 'x', "x"), Strings{"a pressed x"});
  Key(kHostKeyUp, 'x', "x");
  EXPECT_EQ(Key(kHostKeyPress, 'y', "y"), Strings{"c pressed y"});
}

// A press that differs from the key held down (its down named the key's
// cap, its press the character typed) fires on every running clip waiting
// for the typed key, in the tab order or not.
TEST_F(KeyTracking, APressUnlikeTheHeldKeyFiresEveryClipWaitingForThatKey) {
  swftest::Movie movie(6);
  PlaceKeyPressClips(&movie);
  inputtest::ScriptFrame(&movie, "a.tabEnabled = false; b.tabEnabled = false; c.tabEnabled = false;");
  Start(&movie);
  // Straight to the core: the host's entry sends a press of another key
  // down first.
  auto key = [&](uint16_t code, const char* text, int32_t type) {
    player()->HostKeyEvent(code, text, type, 0);
    driver().Step();
    return driver().TakeTraces();
  };
  EXPECT_EQ(key('X', "X", kHostKeyDown), Strings{});
  // The running clips newest first.
  EXPECT_EQ(key('x', "x", kHostKeyPress), (Strings{"b pressed x", "a pressed x"}));
  key('X', "X", kHostKeyUp);
  EXPECT_EQ(key('Y', "Y", kHostKeyDown), Strings{});
  EXPECT_EQ(key('y', "y", kHostKeyPress), Strings{"c pressed y"});
}

}  // namespace

namespace {

// A character typed into the focused field and a tap on an empty point that
// one step reads together (the host posted both before the frame): the key
// is handled whole, its text in the field and its listeners called, before
// the tap takes the focus; in the order the host posted them.
TEST_F(KeyTracking, AKeyPressReachesTheFocusedFieldBeforeATapOfTheSameStep) {
  swftest::Movie movie(8);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  inputtest::ScriptFrame(&movie,
                         "_root.createTextField(\"t\", 1, 10, 10, 200, 24);\n"
                         "t.type = \"input\";\n"
                         "k = {};\n"
                         "k.onKeyDown = function () { trace(\"down \" + Key.getAscii() + \" [\" + t.text + \"]\"); };\n"
                         "k.onKeyUp = function () { trace(\"up \" + Key.getAscii() + \" [\" + t.text + \"]\"); };\n"
                         "Key.addListener(k);\n"
                         "m = {};\n"
                         "m.onMouseDown = function () { trace(\"tap [\" + t.text + \"] \" + Selection.getFocus()); };\n"
                         "Mouse.addListener(m);\n"
                         "Selection.setFocus(t);\n");
  Start(&movie);
  for (const char* text : {"a", "b"}) {
    EI_Text t = {text, kTextCodePage, 1};
    EI_KeyRecord record = {&t, static_cast<uint16_t>(text[0])};
    driver().entry_points()->key->KeyPressEvent(driver().handle(), &record);
  }
  driver().entry_points()->mouse->MouseEvent(driver().handle(), 160, 200, kHostMouseDown);
  driver().entry_points()->mouse->MouseEvent(driver().handle(), 160, 200, kHostMouseUp);
  driver().Step();
  EXPECT_EQ(driver().TakeTraces(),
            (Strings{"down 97 []", "up 97 [a]", "down 98 [a]", "up 98 [ab]", "tap [ab] null"}));
  // The tap (its pointer mode) took the focus.
  EXPECT_EQ(Current(), "");
}

}  // namespace
