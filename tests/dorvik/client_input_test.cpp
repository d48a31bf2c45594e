// The instances' movie variables, text capture, input routing and host
// texts, over real engines: a master and a slave made in-process, each
// playing a builder movie, with a recording input sink standing behind
// each engine's key and mouse entry points (the trackers come later), so
// that what the engine was handed, and by which instance, shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/device/device_client.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/host_input.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

// What one engine's input entries were handed; each answers the result it
// is given.
class RecordingSink final : public HostInputSink {
 public:
  // One delivered key. The text is copied into a string, because the record it came from belongs
  // to the caller and need not outlive the call.
  struct Key {
    uint16_t key;
    std::string text;
    int32_t type;
    bool operator==(const Key& o) const { return key == o.key && text == o.text && type == o.type; }
  };
  struct Mouse {
    int32_t x, y, type;
    bool operator==(const Mouse& o) const { return x == o.x && y == o.y && type == o.type; }
  };

  // Which keys count as known is left to the player's own IsAcceptedHostKey, so the recorder does
  // not widen or narrow the set.
  bool IsKnownKey(uint16_t key) override { return IsAcceptedHostKey(key) != 0; }
  int32_t DispatchKeyEvent(const EI_KeyRecord& key, int32_t type) override {
    keys.push_back(Key{key.key, Text(key.text), type});
    return key_result;
  }
  // Soft keys arrive without a key record; they are noted as key 26 with no text so that they
  // appear in the same sequence as the others.
  int32_t DispatchSoftKey(int32_t type) override {
    keys.push_back(Key{26, "", type});
    return key_result;
  }
  int32_t PostMouseEvent(int32_t x, int32_t y, int32_t type) override {
    mice.push_back(Mouse{x, y, type});
    return mouse_result;
  }
  int32_t HitTest(int32_t, int32_t) override { return 1; }
  int32_t OfferMouseWheel(int32_t, int32_t, int32_t) override { return 0; }
  // Keeps the text twice: as bytes for easy comparison, and as whole units because the byte form
  // turns everything from 0x100 up into '?'. A text that is not UTF-16 still adds an empty entry,
  // so both vectors stay aligned by index.
  bool ReplaceCapturedText(void*, const EI_Text& text) override {
    captured.push_back(Text(&text));
    std::u16string units;
    if (text.encoding == kTextUTF16 && text.text)
      units.assign(static_cast<const char16_t*>(text.text), text.length);
    captured_units.push_back(units);
    return true;
  }
  void EndTextCapture() override { ++ended; }

  // A text as bytes: UTF-16 units as their low bytes, 0x100 and above as '?'.
  static std::string Text(const EI_Text* t) {
    // Reads exactly length units and needs no terminator. U+00E9 becomes the byte 0xE9, while
    // U+20AC becomes '?'; a test that cares about such characters compares captured_units.
    if (!t || !t->text) return "";
    std::string out;
    for (uint32_t i = 0; i < t->length; ++i) {
      if (t->encoding == kTextUTF16) {
        const uint16_t u = static_cast<const uint16_t*>(t->text)[i];
        out += u < 0x100 ? static_cast<char>(u) : '?';
      } else {
        out += static_cast<const char*>(t->text)[i];
      }
    }
    return out;
  }

  std::vector<Key> keys;
  std::vector<Mouse> mice;
  std::vector<std::string> captured;
  std::vector<std::u16string> captured_units;  // each UTF-16 text whole
  // Counts ends of both kinds, the finished capture and the cancelled one.
  int ended = 0;
  // What the key entries answer; a test changes it to play an engine that refuses a key or answers
  // something special.
  int32_t key_result = 1;
  int32_t mouse_result = 1;
};

// Lets a failed comparison print the keys in readable form.
std::ostream& operator<<(std::ostream& os, const RecordingSink::Key& k) {
  return os << "(key " << k.key << " '" << k.text << "' type " << k.type << ")";
}
std::ostream& operator<<(std::ostream& os, const RecordingSink::Mouse& m) {
  return os << "(" << m.x << "," << m.y << " type " << m.type << ")";
}

// A movie whose first frame sets variables of every kind.
swftest::Bytes VariablesMovie() {
  // The names hint at the kinds: a whole number, both booleans, a string, undefined, null, a
  // fraction and a negative number. They exist only after the first frame has played, since its
  // actions set them.
  swftest::Movie movie(6);
  swftest::Actions& a = movie.DoAction();
  a.Push("n", 42).SetVariable();
  a.Push("t", true).SetVariable();
  a.Push("f", false).SetVariable();
  a.Push("s", "hello").SetVariable();
  a.Push("u", swftest::Undefined{}).SetVariable();
  a.Push("z", swftest::Null{}).SetVariable();
  a.Push("h", 1.5).SetVariable();
  a.Push("neg", -3).SetVariable();
  movie.ShowFrame();
  return movie.Finish();
}

// A single frame without actions: enough for a playing root movie that can hold variables, with
// none set by the movie itself.
swftest::Bytes EmptyMovie() {
  swftest::Movie movie(6);
  movie.ShowFrame();
  return movie.Finish();
}

class ClientInput : public ClientTest {
 protected:
  // An instance playing its first frame, with the sink behind its engine.
  ClientObject* Start(bool master, RecordingSink* sink, swftest::Bytes movie = EmptyMovie()) {
    // The order matters: the movie is handed over, its first frame is played so that its variables
    // exist, and only then is the sink put in, so it records nothing from the start. If the movie
    // is refused the result is null, but the instance stays in the instance list, where the
    // fixture's TearDown deletes it.
    ClientObject* c = Make(master);
    if (!GiveMovie(c, std::move(movie))) return nullptr;
    c->DoPlayAndUpdate();
    // The engine keeps only the pointer, so the sink has to outlive the instance. The fixtures
    // below hold their sinks as members, which are still there when TearDown deletes the
    // instances.
    if (sink) c->GetPlatformPlayer()->set_input_sink(sink);
    return c;
  }
  // The instance's variable, or "(none)".
  static std::string Variable(ClientObject* c, const char* name) {
    // Starts null so that the check below can hold GetVariable to its contract: a nonzero result
    // comes with a text and zero comes without one.
    char* text = nullptr;
    const int got = c->GetVariable(name, &text);
    EXPECT_EQ(got != 0, text != nullptr);
    const std::string out = text ? text : "(none)";
    // The text was allocated on the instance's own heap and has to go back to that one.
    if (text) c->heap()->Free(text);
    return out;
  }
  void TearDown() override {
    // The route mask belongs to the process, so a test's choice would carry over into the next. 3
    // sets both bits, master and slave.
    ClientObject::process().SetInputRouteMask(3);
    ClientTest::TearDown();
  }
};

// ---- Variables ----

TEST_F(ClientInput, VariablesReadAsTextByType) {
  ClientObject* c = Start(true, nullptr, VariablesMovie());
  ASSERT_NE(c, nullptr);
  // Drops what starting the movie logged, so that each comparison below sees only the lines of its
  // own lookup.
  Log();
  // Three outcomes: a value with a text form; undefined, null and missing, which fail silently;
  // and the fraction and the negative number, which fail with a log line. So 42 reads as text but
  // -3 does not.
  const struct Case {
    const char* name;
    const char* text;
    const char* log;
  } cases[] = {
      {"n", "42", ""},
      {"t", "true", ""},
      {"f", "false", ""},
      {"s", "hello", ""},
      {"u", "(none)", ""},
      {"z", "(none)", ""},
      {"missing", "(none)", ""},
      {"h", "(none)", "ClientObject::GetVariable(h) unhandled type\n"},
      {"neg", "(none)", "ClientObject::GetVariable(neg) unhandled type\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Variable(c, k.name), k.text);
    EXPECT_EQ(Log(), k.log);
  }
  // What the port sets reads back.
  c->SetVariable("s", "set by the port");
  EXPECT_EQ(Variable(c, "s"), "set by the port");
}

TEST_F(ClientInput, VariablesSetDuringAnAsynchronousLoadWaitAndGoInOrder) {
  ClientObject* c = Start(true, nullptr);
  ASSERT_NE(c, nullptr);
  c->settings()->asynchronousLoad = true;
  // Puts the instance into the state of a running load by hand, so the test needs no server or
  // timing.
  c->setLoadStatus(3);
  c->SetVariable("a", "first");
  c->SetVariable("b", "other");
  c->SetVariable("a", "second");
  EXPECT_EQ(Variable(c, "a"), "(none)") << "kept back while the load runs";
  Log();
  // The refused call must also keep the queue: the same three settings are still there once the
  // load is over.
  EXPECT_EQ(c->SetDeferredVariables(), 0);
  EXPECT_EQ(Log(),
            "ClientObject::SetDeferredVariables() - cannot execute while loading is in "
            "progress!\n");

  c->setLoadStatus(ClientObject::kLoadHandedOver);
  // Three and not two: the settings of the same name are not merged. They go in as first, other,
  // second, so the later value of a wins; applied backwards, a would end as "first".
  EXPECT_EQ(c->SetDeferredVariables(), 3);
  EXPECT_EQ(Variable(c, "a"), "second") << "set in the order they came";
  EXPECT_EQ(Variable(c, "b"), "other");
  EXPECT_EQ(c->SetDeferredVariables(), 0) << "each is set once";
  // After the load a variable is set at once.
  c->SetVariable("c", "now");
  EXPECT_EQ(Variable(c, "c"), "now");
}

TEST_F(ClientInput, OnlyTheMasterReachesTheSlavesVariables) {
  ClientObject* master = Start(true, nullptr);
  ClientObject* slave = Start(false, nullptr);
  ASSERT_TRUE(master && slave);
  Log();
  // The first argument is the instance that asks, not the target, so here the slave itself is
  // refused.
  EXPECT_EQ(ClientObject::SetSlaveVariable(slave, "v", "x"), 0);
  EXPECT_EQ(Log(), "ClientObject::SetSlaveVariable(v): insufficient permissions\n");
  EXPECT_EQ(Variable(slave, "v"), "(none)");
  char* text = nullptr;
  // Starts as a valid instance so that the refused call can be seen to clear it.
  ClientObject* found = master;
  EXPECT_EQ(ClientObject::GetSlaveVariable(slave, "v", &text, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(Log(), "ClientObject::GetSlaveVariable(v): insufficient permissions\n");

  EXPECT_EQ(ClientObject::SetSlaveVariable(master, "v", "from the master"), 1);
  EXPECT_EQ(Variable(slave, "v"), "from the master");
  EXPECT_EQ(Variable(master, "v"), "(none)");
  // The found instance tells the caller whose heap the text came from; the text below is freed on
  // the slave's heap and not on the master's.
  ASSERT_EQ(ClientObject::GetSlaveVariable(master, "v", &text, &found), 1);
  EXPECT_STREQ(text, "from the master");
  EXPECT_EQ(found, slave);
  slave->heap()->Free(text);
  Log();

  // Without a slave the line comes once per run of missing lookups.
  delete slave;
  Log();
  // Three failed lookups must leave a single line. The text pointer still holds the address freed
  // above, so finding it null also shows that a failed lookup resets it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ClientObject::GetSlaveVariable(master, "v", &text, &found), 0);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(Log(), "ClientObject::GetSlaveVariable(v): no slave instance found\n");
  // The setter still reports although the getter's line has already been used up for this run.
  EXPECT_EQ(ClientObject::SetSlaveVariable(master, "v", "y"), 0);
  EXPECT_EQ(Log(), "ClientObject::SetSlaveVariable(v): no slave instance found\n");
  slave = Start(false, nullptr);
  ASSERT_NE(slave, nullptr);
  // The answer is 0 as before, but for another reason: a slave exists and lacks the variable. That
  // is enough to end the run of missing slaves, so the next failure is logged again.
  EXPECT_EQ(ClientObject::GetSlaveVariable(master, "v", &text, &found), 0) << "not set there";
  delete slave;
  Log();
  EXPECT_EQ(ClientObject::GetSlaveVariable(master, "v", &text, &found), 0);
  EXPECT_EQ(Log(), "ClientObject::GetSlaveVariable(v): no slave instance found\n")
      << "a slave found starts a new run";
}

// ---- Text capture ----

class Capture : public ClientInput {
 protected:
  void SetUp() override {
    ClientInput::SetUp();
    c = Start(true, &sink);
    ASSERT_NE(c, nullptr);
    Log();
  }
  int KeyUp(uint16_t key) { return Event(key, DeviceEvent::kKeyUp); }
  // Calls the instance's own offering step directly, past the routing between master and slave,
  // with a record that carries a key but no text.
  int Event(uint16_t key, int type) {
    const EI_KeyRecord record = {nullptr, key};
    return c->_OfferKeyEvent(&record, type);
  }
  // The same for a complete key press, which takes a path of its own and has a different length
  // limit.
  int Press(uint16_t key) {
    const EI_KeyRecord record = {nullptr, key};
    return c->_OfferKeyPressEvent(&record);
  }
  // Ends the capture with enter; the text the engine's field was given.
  std::string End() {
    // The address of an int serves as the engine's field; the sink never looks through it. It is
    // set just before the enter key because the ending step hands the text to whatever field is
    // set then.
    c->GetPlatformPlayer()->settings().set_text_capture(&field);
    EXPECT_EQ(Press(13), 1);
    EXPECT_FALSE(c->input().captureActive());
    // Expects exactly one end since the counter was last zero, so a test that runs several
    // captures sets it back to 0 before each further one.
    EXPECT_EQ(sink.ended, 1);
    return sink.captured.empty() ? "(not replaced)" : sink.captured.back();
  }
  void StartWide(const char* initial, int maximum) {
    // Widens the characters one to one, terminator included, while the length passed on leaves it
    // out. The units vanish when this function returns, so the capture must have copied them by
    // then.
    std::vector<uint16_t> units(initial, initial + strlen(initial) + 1);
    const EI_Text text = {units.data(), kTextUTF16, static_cast<uint32_t>(strlen(initial))};
    c->StartTextCapture(&text, maximum);
  }

  RecordingSink sink;
  ClientObject* c = nullptr;
  int field = 0;
};

// With a maximum of 5, key events accept four characters: a to d are typed and the release of e is
// discarded with the one overflow line. Downs and presses answer 1 but type nothing; if they did,
// the text would begin with repeated letters.
TEST_F(Capture, KeyEventsLeaveOnePlaceOfTheMaximumAndTakeOnlyUps) {
  StartWide("", 5);
  EXPECT_TRUE(c->input().captureActive());
  Log();
  for (char ch : std::string("abcde")) {
    EXPECT_EQ(Event(ch, DeviceEvent::kKeyDown), 1) << "consumed";
    EXPECT_EQ(Event(ch, DeviceEvent::kKeyPress), 1) << "consumed";
    EXPECT_EQ(KeyUp(ch), 1);
  }
  EXPECT_EQ(Log(), "ClientObject::_OfferKeyEvent() - overflow - discarding input\n");
  EXPECT_TRUE(sink.keys.empty()) << "nothing reached the engine";
  EXPECT_EQ(End(), "abcd");
  EXPECT_EQ(Log(), "ClientObject::EndTextCapture() - passing \"abcd\" to vorla (converted ok = y)\n");
}

// The same maximum of 5 holds five characters when they come as presses, one more than through key
// events; only f is dropped.
TEST_F(Capture, PressesFillTheMaximum) {
  StartWide("", 5);
  for (char ch : std::string("abcdef")) EXPECT_EQ(Press(ch), 1);
  EXPECT_TRUE(sink.keys.empty());
  EXPECT_EQ(End(), "abcde");
}

TEST_F(Capture, EditingKeysAndCharactersOutOfRange) {
  StartWide("xy", 10);
  EXPECT_EQ(Log(), "ClientObject::StartTextCapture(xy) max=10\n");
  // Starting from "xy", the third backspace finds an empty text and must do nothing. Later H is
  // typed, 7 and 0x1FF are refused, and 0x141 leaves its low byte 0x41, which is 'A', so the
  // result is "HAi".
  const uint16_t keys[] = {8,   8,   8,     // deletes both, then nothing
                           1,   2,   6,   14, 18, 26, 300, 302, 304,  // passed over
                           'H', 7,   0x1FF, 0x141, 'i'};
  // Refused and ignored keys answer 1 as well: an active capture consumes whatever it is offered.
  for (uint16_t k : keys) EXPECT_EQ(Press(k), 1);
  EXPECT_EQ(Log(),
            "ClientObject::_OfferKeyPressEvent() - keycode 7 out of range\n"
            "ClientObject::_OfferKeyPressEvent() - keycode 1ff out of range\n");
  EXPECT_EQ(End(), "HAi") << "key 0x141 types its low byte";
}

TEST_F(Capture, Key31EndsEscapeCancels) {
  StartWide("", 0);
  EXPECT_EQ(Log(), "ClientObject::StartTextCapture() max=127\n") << "0 is no maximum";
  c->GetPlatformPlayer()->settings().set_text_capture(&field);
  EXPECT_EQ(KeyUp('q'), 1);
  // Ends the capture from a key event, where the other tests use the enter key as a press.
  EXPECT_EQ(KeyUp(31), 1);
  EXPECT_FALSE(c->input().captureActive());
  ASSERT_EQ(sink.captured.size(), 1u);
  EXPECT_EQ(sink.captured[0], "q");

  StartWide("abc", 20);
  c->GetPlatformPlayer()->settings().set_text_capture(&field);
  Log();
  EXPECT_EQ(KeyUp(19), 1);
  EXPECT_FALSE(c->input().captureActive());
  EXPECT_EQ(Log(), "ClientObject::CancelTextCapture()\n");
  EXPECT_EQ(sink.captured.size(), 1u) << "a cancelled capture hands nothing over";
  // One end for the finished capture and one for the cancelled, so the engine is told in both
  // cases even though only the first handed over a text.
  EXPECT_EQ(sink.ended, 2);
  EXPECT_EQ(c->GetPlatformPlayer()->settings().text_capture(), nullptr);

  // Without a capture the keys go to the engine again.
  EXPECT_EQ(KeyUp('z'), 1);
  // Exactly one key has reached the engine in the whole test, so the earlier ones were all held by
  // the capture.
  ASSERT_EQ(sink.keys.size(), 1u);
  EXPECT_EQ(sink.keys[0], (RecordingSink::Key{'z', "", kHostKeyUp}));
}

TEST_F(Capture, WithoutAnInitialTextTheTypedTextReachesTheField) {
  // A null text starts an empty capture and not a failed one.
  c->StartTextCapture(nullptr, 3);
  EXPECT_EQ(Press('o'), 1);
  EXPECT_EQ(Press('k'), 1);
  // The engine takes texts in its host encoding (UTF-16 for the port): the
  // typed text replaces the field's.
  EXPECT_EQ(End(), "ok");
  EXPECT_NE(Log().find("passing \"ok\" to vorla (converted ok = y)"), std::string::npos);
}

// The field's text comes back whole, however long: the log shows what the
// old buffer of 127 characters held, typing stops at 127 characters, and
// backspace takes the last character of the whole text.
TEST_F(Capture, ALongTextComesBackWholeAndTypingStopsAt127Characters) {
  const std::string initial(200, 'w');
  StartWide(initial.c_str(), 128);
  EXPECT_EQ(Log(), "ClientObject::StartTextCapture(" + std::string(127, 'w') + ") max=128\n");
  // The text is already past the limit, so x is discarded, yet the key still counts as consumed.
  EXPECT_EQ(Press('x'), 1);
  EXPECT_EQ(Log(), "ClientObject::_OfferKeyPressEvent() - overflow - discarding input\n");
  EXPECT_EQ(End(), initial) << "unchanged";

  sink.ended = 0;
  // 202 characters go in and backspace takes only the z, leaving 201: the limit stops typing but
  // never shortens a text that was there before.
  StartWide((initial + "yz").c_str(), 0);
  EXPECT_EQ(Press(8), 1);
  EXPECT_EQ(End(), initial + "y");

  sink.ended = 0;
  StartWide("", 128);
  // Three presses more than the result holds. The maximum of 128 asked for is not reached, because
  // typing stops at 127.
  for (int i = 0; i < 130; ++i) Press('p');
  EXPECT_EQ(End(), std::string(127, 'p'));
}

// Characters a byte cannot show come back as they were, whether a key
// changed the text or not; backspace takes one character, both units of
// one beyond the basic plane.
TEST_F(Capture, CharactersBeyondOneByteComeBackAsTheyWere) {
  // Works with whole UTF-16 units, since the byte form would show both the euro sign and a Chinese
  // character as '?'.
  struct Case {
    const char* name;
    std::u16string initial;
    std::vector<uint16_t> keys;
    std::u16string want;
  };
  const Case cases[] = {
      {"unchanged", u"h\u00e9\u20ac!", {}, u"h\u00e9\u20ac!"},
      {"a low byte of zero", u"a\u0100b\u4e00", {}, u"a\u0100b\u4e00"},
      {"backspace and typing", u"h\u00e9\u20ac!", {8, 'o', 'k'}, u"h\u00e9\u20acok"},
      {"backspace over the euro", u"\u20ac\u20ac", {8}, u"\u20ac"},
      {"backspace over a pair", u"x\U0001F600", {8}, u"x"},
      {"a pair kept", u"\U0001F600y", {8, 'z'}, u"\U0001F600z"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::u16string units = tc.initial;
    const EI_Text text = {units.c_str(), kTextUTF16, static_cast<uint32_t>(units.size())};
    c->StartTextCapture(&text, 0);
    // Overwrites the caller's buffer after the start. A capture that had kept the pointer would
    // now hand back a row of '#'.
    units.assign(units.size(), u'#');  // the capture holds its own copy
    for (uint16_t k : tc.keys) EXPECT_EQ(Press(k), 1);
    sink.ended = 0;
    End();
    // U+1F600 takes two units, so "x" followed by it is three units long; one backspace must leave
    // one, not two with half a pair at the end.
    ASSERT_FALSE(sink.captured_units.empty());
    EXPECT_TRUE(sink.captured_units.back() == tc.want);
  }
}

TEST_F(Capture, OfferMaskZeroConsumesEveryKey) {
  // With the mask at 0 a key is answered 1 before either the engine or a capture sees it.
  c->input().setKeyEventOfferMask(0);
  EXPECT_EQ(KeyUp('a'), 1);
  EXPECT_EQ(Press('b'), 1);
  StartWide("", 5);
  EXPECT_EQ(Press('c'), 1);
  EXPECT_EQ(Press(13), 1);
  EXPECT_TRUE(c->input().captureActive()) << "not even enter reaches the capture";
  EXPECT_TRUE(sink.keys.empty());
  // End types enter itself, so the keys must be let through again first. The c offered meanwhile
  // is lost, hence the empty text.
  c->input().setKeyEventOfferMask(1);
  EXPECT_EQ(End(), "") << "nothing was typed";
}

// ---- Offering ----

class Offering : public ClientInput {
 protected:
  void SetUp() override {
    ClientInput::SetUp();
    master = Start(true, &master_sink);
    slave = Start(false, &slave_sink);
    ASSERT_TRUE(master && slave);
    // Each instance answers with its own number, so the value a routed event returns tells whose
    // answer was passed on.
    master_sink.key_result = 1;
    slave_sink.key_result = 6;
    master_sink.mouse_result = 1;
    slave_sink.mouse_result = 5;
  }
  // Empties the records but leaves the chosen results alone.
  void Clear() {
    master_sink.keys.clear();
    slave_sink.keys.clear();
    master_sink.mice.clear();
    slave_sink.mice.clear();
  }

  RecordingSink master_sink;
  RecordingSink slave_sink;
  ClientObject* master = nullptr;
  ClientObject* slave = nullptr;
};

// Bit 1 of the mask offers to the master and bit 2 to the slave. With 3 both are offered the event
// and the slave's answer wins: 5 for the mouse where the master said 1.
TEST_F(Offering, TheRouteMaskChoosesAndTheSlaveAnswersLast) {
  const struct Case {
    unsigned mask;
    int result;  // mouse; keys answer 6 for the slave too
    bool to_master, to_slave;
  } cases[] = {{0, 0, false, false}, {1, 1, true, false}, {2, 5, false, true}, {3, 5, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mask);
    Clear();
    ClientObject::process().SetInputRouteMask(k.mask);
    // Through the instance the devices know (any instance routes alike).
    DeviceClient* device_side = master;
    EXPECT_EQ(device_side->OfferMouseEvent(10, 20, DeviceEvent::kMousePress), k.result);
    EXPECT_EQ(device_side->OfferKeyEvent(DeviceKeyRecord{0, 'k'}, DeviceEvent::kKeyDown),
              k.to_slave ? 6 : k.result);
    // Offered through the slave this time, with the same outcome, since the mask and not the
    // receiving instance decides who gets it.
    EXPECT_EQ(slave->OfferKeyPressEvent(DeviceKeyRecord{0, DeviceKey::kRight}),
              k.to_slave ? 6 : k.result);
    const std::vector<RecordingSink::Mouse> mouse = {{10, 20, kHostMouseDown}};
    // The first entry comes from the single key event. The other three come from one key press,
    // which reaches the engine as down, press and up; the right arrow arrives there as key 2.
    const std::vector<RecordingSink::Key> keys = {
        {'k', "", kHostKeyDown}, {2, "", kHostKeyDown}, {2, "", kHostKeyPress}, {2, "", kHostKeyUp}};
    EXPECT_EQ(master_sink.mice, k.to_master ? mouse : std::vector<RecordingSink::Mouse>{});
    EXPECT_EQ(slave_sink.mice, k.to_slave ? mouse : std::vector<RecordingSink::Mouse>{});
    EXPECT_EQ(master_sink.keys, k.to_master ? keys : std::vector<RecordingSink::Key>{});
    EXPECT_EQ(slave_sink.keys, k.to_slave ? keys : std::vector<RecordingSink::Key>{});
  }
}

TEST_F(Offering, ATouchReachesTheMasterAndTheSlave) {
  // Raw values are pixels.
  TouchscreenObject::SetSettings(0, 320, 0, 240, 0);
  // Opening a FIFO for both reading and writing does not wait for another side on Linux, whereas a
  // non-blocking open for writing alone fails when nobody reads.
  const int fd = open(root_.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A press at 100,60 and its release (tsdev records: pressure, x, y, pad).
  const int16_t samples[] = {500, 100, 60, 0, 0, 100, 60, 0};
  ASSERT_EQ(write(fd, samples, sizeof samples), static_cast<ssize_t>(sizeof samples));
  // Two records are waiting: pressure 500 is the press, pressure 0 the release. Pumping the
  // master's touch screen is enough for both instances, as the routing does the rest.
  master->touchscreen()->Pump();
  close(fd);
  // The touch screen follows a press with a move to the same point.
  const std::vector<RecordingSink::Mouse> seen = {
      {100, 60, kHostMouseDown}, {100, 60, kHostMouseMove}, {100, 60, kHostMouseUp}};
  EXPECT_EQ(master_sink.mice, seen);
  EXPECT_EQ(slave_sink.mice, seen);
}

TEST_F(Offering, AKeyWithACharacterCarriesItAsText) {
  ClientObject::process().SetInputRouteMask(1);
  // The record's first value is the character and the second the key. A character of 0, as in the
  // routing test, gives an empty text.
  EXPECT_EQ(master->OfferKeyEvent(DeviceKeyRecord{0xE9, 'e'}, DeviceEvent::kKeyUp), 1);
  ASSERT_EQ(master_sink.keys.size(), 1u);
  EXPECT_EQ(master_sink.keys[0], (RecordingSink::Key{'e', "\xE9", kHostKeyUp}));
}

TEST_F(Offering, WithoutAMasterOrSlaveTheDebugBitsReport) {
  delete slave;
  slave = nullptr;
  Log();
  // A master alone: the slave's half reports when bit 0x80 is set.
  options_->touchDebugFlags = 0x80;
  // The missing slave changes only the log; the master's answer is still returned.
  EXPECT_EQ(master->OfferMouseEvent(3, 4, DeviceEvent::kMouseMove), 1);
  EXPECT_EQ(Log(), "ClientObject::OfferMouseEvent(3,4,34) - no slave instance to offer to!\n");
  options_->touchDebugFlags = 0x40;
  // Bit 0x40 speaks for the master's half, and a master exists, so there is nothing to report.
  EXPECT_EQ(master->OfferMouseEvent(3, 4, DeviceEvent::kMouseMove), 1);
  EXPECT_EQ(Log(), "");

  // A slave alone: the master's half reports with bit 0x40.
  delete master;
  master = nullptr;
  // Shares the slave's recorder, so the answer is 5 again.
  ClientObject* lone = Start(false, &slave_sink);
  ASSERT_NE(lone, nullptr);
  Log();
  // The static entry needs no instance, so it can still be called when the master is gone and,
  // further down, when nobody is left.
  EXPECT_EQ(ClientObject::RouteMouseEvent(7, 8, DeviceEvent::kMouseRelease), 5);
  EXPECT_EQ(Log(), "ClientObject::OfferMouseEvent(7,8,33) - no master instance to offer to!\n");
  options_->touchDebugFlags = 0;
  EXPECT_EQ(ClientObject::RouteMouseEvent(7, 8, DeviceEvent::kMouseRelease), 5);
  EXPECT_EQ(Log(), "");
  delete lone;
  EXPECT_EQ(ClientObject::RouteMouseEvent(7, 8, DeviceEvent::kMouseRelease), 0) << "nobody";
}

TEST_F(Offering, ScaleTargetsMapBeforeTheOffsets) {
  ClientObject::process().SetInputRouteMask(1);
  // The scaling is x * w / 320 and y * h / 240 in whole numbers, then the offsets: 100,50 at 160 x
  // 120 gives 50,25 and with 5,7 added 55,32. Adding the offsets first would give 52,28. In the
  // last case 319 * 319 / 320 is cut to 318. Without both w and h only the offsets apply.
  const struct Case {
    int ox, oy, w, h;
    int x, y;
    RecordingSink::Mouse seen;
  } cases[] = {
      {0, 0, 0, 0, 100, 50, {100, 50, kHostMouseDown}},
      {5, 7, 0, 0, 100, 50, {105, 57, kHostMouseDown}},
      // 320 x 240 screen onto 160 x 120, then moved.
      {5, 7, 160, 120, 100, 50, {55, 32, kHostMouseDown}},
      // One scale target alone maps nothing.
      {5, 7, 160, 0, 100, 50, {105, 57, kHostMouseDown}},
      {0, 0, 319, 239, 319, 239, {318, 238, kHostMouseDown}},
  };
  for (const Case& k : cases) {
    master_sink.mice.clear();
    master->SetMouseMapping(k.ox, k.oy, k.w, k.h);
    EXPECT_EQ(ClientObject::RouteMouseEvent(k.x, k.y, DeviceEvent::kMousePress), 1);
    ASSERT_EQ(master_sink.mice.size(), 1u);
    EXPECT_EQ(master_sink.mice[0], k.seen);
  }
}

TEST_F(Offering, ATakenEventPlaysAtOnce) {
  swftest::Movie movie(6);
  // Several frames, so that there is a next frame to move to after each taken event.
  for (int i = 0; i < 5; ++i) movie.ShowFrame();
  ClientObject* c = Start(true, &master_sink, movie.Finish());
  ASSERT_NE(c, nullptr);
  // The fixture's own pair has to go, because events are routed to the process's master and must
  // reach the new instance here.
  delete master;
  delete slave;
  master = slave = nullptr;
  ClientObject::process().SetInputRouteMask(1);
  ASSERT_EQ(CallEI_GetCurrentFrame(c->handle()), 1);
  master_sink.mouse_result = 0;
  EXPECT_EQ(ClientObject::RouteMouseEvent(1, 1, DeviceEvent::kMouseMove), 0);
  EXPECT_EQ(CallEI_GetCurrentFrame(c->handle()), 1) << "a refused event plays nothing";
  master_sink.mouse_result = 1;
  EXPECT_EQ(ClientObject::RouteMouseEvent(1, 1, DeviceEvent::kMouseMove), 1);
  EXPECT_EQ(CallEI_GetCurrentFrame(c->handle()), 2) << "a taken one plays the next frame";
  master_sink.key_result = 1;
  // One press is three events for the engine, yet the movie moves on by a single frame, from 2 to
  // 3.
  EXPECT_EQ(c->OfferKeyPressEvent(DeviceKeyRecord{0, 'a'}), 1);
  EXPECT_EQ(CallEI_GetCurrentFrame(c->handle()), 3);
  // An answer of 2 is handed back to the caller but plays nothing: the frame advances here only
  // after an answer of 1.
  master_sink.key_result = 2;
  EXPECT_EQ(c->OfferKeyEvent(DeviceKeyRecord{0, 'a'}, DeviceEvent::kKeyUp), 2);
  EXPECT_EQ(CallEI_GetCurrentFrame(c->handle()), 3);
}

// ---- Host texts ----

std::string Take(char* s) {
  // Copies the text and frees it, since the converted string belongs to the caller. Null becomes
  // "(null)", so it cannot pass for an empty text.
  std::string out = s ? s : "(null)";
  DV_FREE(s);
  return out;
}

TEST_F(ClientInput, CStringsFromHostTexts) {
  // 0x141 is cut to 0x41, 'A', and 0x100 to 0, which ends the string before the x although the
  // length given covers it.
  const uint16_t wide[] = {'h', 0xE9, 0x141, 0x100, 'x', 0};
  // Has no terminator, so only the length of 2 keeps the c out.
  const uint16_t wide_short[] = {'a', 'b', 'c'};
  const struct Case {
    EI_Text text;
    const char* out;
    const char* log;
  } cases[] = {
      {{"abc", kTextCodePage, 2}, "ab", ""},
      {{"", kTextCodePage, 0}, "", ""},
      // Low bytes, up to the first whose low byte is 0 (U+0100).
      {{wide, kTextUTF16, 5}, "h\xE9" "A", ""},
      {{wide_short, kTextUTF16, 2}, "ab", ""},
      {{"abc", kTextNone, 3}, "", "ClientObject::CStringFromEI_Text: Uninitialized encoding, length 3\n"},
      {{"abc", 7, 3}, "", "ClientObject::CStringFromEI_Text() unknown encoding 7\n"},
      {{nullptr, kTextCodePage, 4}, "", ""},
  };
  Log();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.out);
    // Unusable texts also give an empty string and not null, so a caller can use and free the
    // result without a check.
    EXPECT_EQ(Take(ClientObject::CStringFromEI_Text(&k.text)), k.out);
    EXPECT_EQ(Log(), k.log);
  }
  EXPECT_EQ(Take(ClientObject::CStringFromEI_Text(nullptr)), "");
}

TEST_F(ClientInput, CStringsToHostTexts) {
  Log();
  // The encoding is an input, telling the conversion which form to make; the text and length are
  // filled in by it.
  EI_Text t = {nullptr, kTextCodePage, 0};
  ASSERT_EQ(ClientObject::CStringToEI_Text(&t, "caf\xC3\xA9"), 1);
  // Counts bytes: three letters and the two bytes of the accented one. As UTF-16 below, the same
  // text is 4 units.
  EXPECT_EQ(t.length, 5u);
  EXPECT_STREQ(static_cast<const char*>(t.text), "caf\xC3\xA9");
  DV_FREE(const_cast<void*>(t.text));

  options_->assumeUTF8 = 1;
  t = {nullptr, kTextUTF16, 0};
  ASSERT_EQ(ClientObject::CStringToEI_Text(&t, "caf\xC3\xA9"), 1);
  ASSERT_EQ(t.length, 4u);
  const uint16_t* units = static_cast<const uint16_t*>(t.text);
  // Reads one unit past the length to see the terminator, which the length does not include.
  EXPECT_EQ(std::vector<uint16_t>(units, units + 5), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9, 0}));
  DV_FREE(const_cast<void*>(t.text));
  EXPECT_EQ(Log(), "");

  // Not UTF-8: reported, and still converted one unit per byte.
  t = {nullptr, kTextUTF16, 0};
  // Success despite the malformed input: the fallback still yields a usable text, which the caller
  // owns and must free.
  ASSERT_EQ(ClientObject::CStringToEI_Text(&t, "x\xC3"), 1);
  EXPECT_EQ(t.length, 2u);
  EXPECT_EQ(Log(),
            "UTF8ToUTF16() short on 2-byte sequence\n"
            "ClientObject::CStringToEI_Text() UTF-8 conversion failed, 0 additional bytes needed\n");
  DV_FREE(const_cast<void*>(t.text));

  // The length of 9 is there to be overwritten; the result must be 0 with an empty text.
  t = {nullptr, kTextNone, 9};
  ASSERT_EQ(ClientObject::CStringToEI_Text(&t, "q"), 1);
  EXPECT_EQ(t.length, 0u);
  EXPECT_STREQ(static_cast<const char*>(t.text), "");
  DV_FREE(const_cast<void*>(t.text));
  EXPECT_EQ(Log(), "ClientObject::CStringFromEI_Text: Uninitialized encoding for \"q\"\n");

  t = {nullptr, 5, 0};
  EXPECT_EQ(ClientObject::CStringToEI_Text(&t, "q"), 0);
  // On failure no text is left behind, so there is nothing to free.
  EXPECT_EQ(t.text, nullptr);
  EXPECT_EQ(Log(), "ClientObject::CStringToEI_Text() unknown encoding 5\n");
}

// The input in a block of exactly its length and the output in one of
// exactly length + 1 units, so that a read or write past either shows
// under the sanitizer.
struct Utf16Result {
  int ok;
  std::vector<uint16_t> units;
  int extra;
};
Utf16Result Convert(const std::string& in) {
  // At least one byte is allocated, so that an empty input still has a block of its own.
  std::unique_ptr<char[]> bytes(new char[in.size() ? in.size() : 1]);
  memcpy(bytes.get(), in.data(), in.size());
  std::unique_ptr<uint16_t[]> out(new uint16_t[in.size() + 1]);
  // Goes in as the number of input bytes and comes back as the number of units written. No input
  // needs more units than it has bytes, which is why the output block above is large enough.
  uint32_t count = static_cast<uint32_t>(in.size());
  Utf16Result r;
  // A value the conversion does not produce in these cases, so leaving it unset would show.
  r.extra = -1;
  r.ok = ClientObject::UTF8ToUTF16(out.get(), &count, bytes.get(), &r.extra);
  EXPECT_EQ(out[count], 0) << "terminated";
  r.units.assign(out.get(), out.get() + count);
  return r;
}

TEST_F(ClientInput, Utf8ToUtf16) {
  options_->assumeUTF8 = 1;
  const std::string e2 = "UTF8ToUTF16() short on 2-byte sequence\n";
  const std::string second_pass =
      "ClientObject::UTF8ToUTF16() - need second pass to decode additional 2 output bytes\n";
  // A three-byte example: E2 82 AC carries the bits 2, 02 and 2C, which join to 0x20AC. The two
  // cases needing a second pass keep only 16 bits, so 0x1F600 becomes 0xF600. A stray 0x80 and the
  // lead bytes 0xC1 and 0xF5 fail without a log line, unlike a sequence that is cut short.
  const struct Case {
    std::string in;
    int ok;
    std::vector<uint16_t> units;
    int extra;
    std::string log;
  } cases[] = {
      {"", 1, {}, 0, ""},
      {"ab", 1, {'a', 'b'}, 0, ""},
      {"\xC3\xA9", 1, {0xE9}, 0, ""},
      {"\xE2\x82\xAC!", 1, {0x20AC, '!'}, 0, ""},
      // Malformed: the whole text again, one unit per byte.
      {"a\xC3", 0, {'a', 0xC3}, 0, e2},
      {"\xC3\x41", 0, {0xC3, 0x41}, 0, "UTF8ToUTF16() byte 2/2 oor\n"},
      {"\xE2\x82", 0, {0xE2, 0x82}, 0, "UTF8ToUTF16() short on 3-byte sequence\n"},
      {"\xE2(\x82", 0, {0xE2, '(', 0x82}, 0, "UTF8ToUTF16() bytes 2-3/3 oor\n"},
      {"\xF0\x9F\x98", 0, {0xF0, 0x9F, 0x98}, 0, "UTF8ToUTF16() short on 4-byte sequence\n"},
      {"\xF0\x9F(\x80", 0, {0xF0, 0x9F, '(', 0x80}, 0, "UTF8ToUTF16() bytes 2-4/4 oor\n"},
      {"z\x80", 0, {'z', 0x80}, 0, ""},
      {"\xC1\x81", 0, {0xC1, 0x81}, 0, ""},
      {"\xF5\x80\x80\x80", 0, {0xF5, 0x80, 0x80, 0x80}, 0, ""},
      // Beyond one unit: its low 16 bits, reported.
      {"\xF0\x9F\x98\x80", 0, {0xF600}, 2, second_pass},
      {"\xED\xA0\x80", 0, {0xD800}, 2, second_pass},
  };
  Log();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.in));
    const Utf16Result r = Convert(k.in);
    EXPECT_EQ(r.ok, k.ok);
    EXPECT_EQ(r.units, k.units);
    EXPECT_EQ(r.extra, k.extra);
    EXPECT_EQ(Log(), k.log);
  }

  // Without AssumeUTF-8 every byte is a unit, and nothing is reported.
  options_->assumeUTF8 = 0;
  const Utf16Result r = Convert("\xC3\xA9");
  // The same bytes that decoded above now answer 0, so 0 does not by itself mean malformed input.
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.units, (std::vector<uint16_t>{0xC3, 0xA9}));
  EXPECT_EQ(Log(), "");
}

struct WideSetter {
  // Has to stay the first member: SetWide receives only its address and casts that back to the
  // whole structure.
  HostTextSetter setter;
  std::vector<uint16_t> got;
  int32_t answer;
};
int32_t SetWide(HostTextSetter* setter, const uint16_t* text) {
  WideSetter* w = reinterpret_cast<WideSetter*>(setter);
  w->got.clear();
  // Relies on the terminator, as the setter is given no length.
  for (; *text; ++text) w->got.push_back(*text);
  return w->answer;
}

TEST_F(ClientInput, Utf16ResultsAreTakenWhenTheSetterAnswersPositive) {
  options_->assumeUTF8 = 1;
  // Only the low 16 bits of the answer count, read as signed: 0x10000 becomes 0 and fails, 0x10001
  // becomes 1 and succeeds, and -1 stays negative.
  const struct Case {
    int32_t answer;
    int result;
  } cases[] = {{1, 1}, {0x7FFF, 1}, {0, 0}, {-1, 0}, {0x10000, 0}, {0x10001, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    WideSetter w = {{nullptr, &SetWide, nullptr}, {}, k.answer};
    EXPECT_EQ(ClientObject::SetUTF16Result(&w.setter, "\xC3\xA9t\xC3\xA9"), k.result);
    // The text reaches the setter whatever it answers; the answer decides only the result.
    EXPECT_EQ(w.got, (std::vector<uint16_t>{0xE9, 't', 0xE9}));
  }
  EXPECT_EQ(ClientObject::SetUTF16Result(nullptr, "x"), 0);
}

TEST_F(ClientInput, DumpArgvLogsBothForms) {
  const uint16_t wide[] = {'w', 'i', 0};
  const EI_Text texts[] = {{"one", kTextCodePage, 3}, {wide, kTextUTF16, 2}};
  // In the opposite order to the array above, so the output shows that the pointers were followed
  // and not the texts read in a row.
  const EI_Text* pointers[] = {&texts[1], &texts[0]};
  Log();
  EXPECT_EQ(DumpArgv(0u, texts), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(DumpArgv(2u, texts), 1);
  char header[64];
  // The header line contains the array's address, which differs from run to run, so the expected
  // line is built here.
  snprintf(header, sizeof header, "client_object:DumpArgv(2,%lx)\n",
           reinterpret_cast<unsigned long>(texts));
  EXPECT_EQ(Log(), std::string(header) + "argv[ 0]: 'one'\nargv[ 1]: 'wi'\n");
  EXPECT_EQ(DumpArgv(2u, pointers), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("argv[ 0]: 'wi'\nargv[ 1]: 'one'\n"), std::string::npos) << log;
}

}  // namespace
