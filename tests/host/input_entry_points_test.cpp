// The key and mouse entry points on a started player: what reaches the
// core's input entries (a recording sink stands in for input routing), the
// key delivery rules of the creation flags, hold times, and points relative
// to the display rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "player/host/host_input.h"
#include "tests/host/host_fixture.h"

namespace {

// The core's input entries as a test sees them.
class RecordingSink : public HostInputSink {
 public:
  // One record shape serves keys, mouse, hits and wheels, so a whole sequence compares with one
  // ==. What the three numbers hold depends on the vector; a hit stores 0 as its type.
  struct Event {
    int32_t a;
    int32_t b;
    int32_t type;
    bool operator==(const Event& o) const { return a == o.a && b == o.b && type == o.type; }
  };
  bool IsKnownKey(uint16_t key) override { return known.count(key) != 0; }
  // Keeps only whether a text came along, as 1 or 0, so no pointer into the caller's record
  // outlives the call.
  int32_t DispatchKeyEvent(const EI_KeyRecord& key, int32_t type) override {
    keys.push_back({key.key, key.text ? 1 : 0, type});
    return result;
  }
  int32_t DispatchSoftKey(int32_t type) override {
    soft_keys.push_back(type);
    return result;
  }
  int32_t PostMouseEvent(int32_t x, int32_t y, int32_t type) override {
    mouse.push_back({x, y, type});
    return result;
  }
  // The fixed 3 differs from the 1 that EI_HitTest answers outside the rectangle, so a test can
  // tell whether the sink was asked.
  int32_t HitTest(int32_t x, int32_t y) override {
    hits.push_back({x, y, 0});
    return 3;
  }
  int32_t OfferMouseWheel(int32_t delta, int32_t x, int32_t y) override {
    wheels.push_back({x, y, delta});
    return 1;
  }
  // Copies by length and not up to a terminator, since a host text need not end where its length
  // says.
  bool ReplaceCapturedText(void*, const EI_Text& text) override {
    captured.emplace_back(static_cast<const char*>(text.text), text.length);
    return true;
  }
  void EndTextCapture() override { ++captures_ended; }

  // The unknown-key test relies on 7 being absent here; 31 is present, so its special handling is
  // not mistaken for an unknown id.
  std::set<uint16_t> known = {1, 2, 18, 26, 31, 65};
  // What the key, soft-key and mouse entries answer. Hit tests and wheel turns have fixed answers
  // and ignore it.
  int32_t result = 1;
  std::vector<Event> keys;  // key id, has text, type
  std::vector<int32_t> soft_keys;
  std::vector<Event> mouse;
  std::vector<Event> hits;
  std::vector<Event> wheels;  // x, y, delta
  std::vector<std::string> captured;
  int captures_ended = 0;
};

class InputEntryPoints : public HostTest {
 protected:
  // A started player with a 320 x 240 display rectangle at (xmin, ymin).
  void Start(uint32_t flags = kPortCreationFlags, int16_t xmin = 0, int16_t ymin = 0) {
    // A failing ASSERT leaves only Start; the test that called it runs on.
    ASSERT_NE(nullptr, Create(flags));
    ASSERT_EQ(1, GiveDisplayBuffer());
    // The order is xmin, xmax, ymin, ymax: an origin of (5, 7) gives {5, 325, 7, 247}. The sums
    // are ints, hence the casts inside the braces.
    const EI_Rect rect = {xmin, static_cast<int16_t>(xmin + 320), ymin,
                          static_cast<int16_t>(ymin + 240)};
    ASSERT_EQ(1, EI_SetDisplayRect(handle, &rect));
    ASSERT_TRUE(OpenEmpty(3));
    EI_PlayAndUpdate(handle, 1);
    ASSERT_FALSE(player()->movies().first_frame_pending());
    // Attached last, after the first frame has played, so nothing from the start-up is recorded.
    // Start does not empty the sink's vectors; a test that calls it repeatedly has to.
    player()->set_input_sink(&sink);
  }

  RecordingSink sink;
  const EI_Text letter = {"a", kTextCodePage, 1};
};

using Event = RecordingSink::Event;

TEST_F(InputEntryPoints, AnUnknownKeyWithoutTextIsReportedToTheHostAndGoesNoFurther) {
  Start();
  const EI_KeyRecord unknown = {nullptr, 7};
  EXPECT_EQ(0, EI_KeyEvent(handle, &unknown, kHostKeyDown));
  // The refusal reaches the host as one error with code 5. The list still holds that single entry
  // after the typed key below, which shows that the text suppressed the report.
  EXPECT_EQ(std::vector<int32_t>{5}, host.errors);
  EXPECT_TRUE(sink.keys.empty());
  // With a text the id is not checked.
  const EI_KeyRecord typed = {&letter, 7};
  EXPECT_EQ(1, EI_KeyEvent(handle, &typed, kHostKeyDown));
  EXPECT_EQ(std::vector<int32_t>{5}, host.errors);
  EXPECT_EQ((std::vector<Event>{{7, 1, kHostKeyDown}}), sink.keys);
}

TEST_F(InputEntryPoints, TwoPressesOfOneKeyReachTheCoreAsDownPressPress) {
  Start();
  const EI_KeyRecord key = {&letter, 65};
  EXPECT_EQ(1, EI_KeyEvent(handle, &key, kHostKeyPress));
  EXPECT_EQ(1, EI_KeyEvent(handle, &key, kHostKeyPress));
  // The first press finds the key up and sends 16 before 18. The second finds it down and sends 18
  // alone, and no 17 follows either of them.
  EXPECT_EQ((std::vector<Event>{{65, 1, 16}, {65, 1, 18}, {65, 1, 18}}), sink.keys);
  // Another key's press goes down first again.
  const EI_Text other_text = {"b", kTextCodePage, 1};
  // The id is again 65 and only the text differs, so the text counts when deciding whether this is
  // the key already down.
  const EI_KeyRecord other = {&other_text, 65};
  sink.keys.clear();
  EXPECT_EQ(1, EI_KeyEvent(handle, &other, kHostKeyPress));
  EXPECT_EQ((std::vector<Event>{{65, 1, 16}, {65, 1, 18}}), sink.keys);
}

TEST_F(InputEntryPoints, AKeyPressSendsDownPressUpAndNothingWhileSuspended) {
  Start();
  const EI_KeyRecord key = {nullptr, 65};
  // Unlike EI_KeyEvent with kHostKeyPress, this entry sends the release as well, so one call is a
  // complete keystroke.
  EXPECT_EQ(1, EI_KeyPressEvent(handle, &key));
  EXPECT_EQ((std::vector<Event>{{65, 0, 16}, {65, 0, 18}, {65, 0, 17}}), sink.keys);
  // The first result that is not 1.
  sink.keys.clear();
  // Each of the three events is now answered with 4. The call returns 4, but an answer other than
  // 1 does not cut the sequence short: the up is still sent.
  sink.result = 4;
  EXPECT_EQ(4, EI_KeyPressEvent(handle, &key));
  EXPECT_EQ(3u, sink.keys.size());

  sink.keys.clear();
  EI_Pause(handle);
  EXPECT_EQ(0, EI_KeyPressEvent(handle, &key));
  EXPECT_EQ(0, EI_KeyEvent(handle, &key, kHostKeyDown));
  EXPECT_TRUE(sink.keys.empty());
}

TEST_F(InputEntryPoints, CreationFlagsDecideWhichKeysTheMovieGets) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<uint16_t> kept_by_host;
    std::vector<uint16_t> delivered;
  };
  // Between the first two rows 1 and 2 swap sides with 18 and 26. With extended records the host
  // keeps none of the four.
  const Case cases[] = {
      {"four-way keys", kPortCreationFlags, {18, 26}, {1, 2, 65}},
      {"without four-way keys", kCreateExtendedServices, {1, 2}, {18, 26, 65}},
      {"extended records", kCreateExtendedServices | kCreateExtendedRecords, {}, {1, 2, 18, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one sink, so the clears at the end of the loop body keep one case's events
    // out of the next case's counts.
    Start(c.flags);
    for (uint16_t id : c.kept_by_host) {
      const EI_KeyRecord key = {nullptr, id};
      EXPECT_EQ(0, EI_KeyEvent(handle, &key, kHostKeyDown)) << id;
    }
    EXPECT_TRUE(sink.keys.empty() && sink.soft_keys.empty());
    for (uint16_t id : c.delivered) {
      const EI_KeyRecord key = {nullptr, id};
      EXPECT_EQ(1, EI_KeyEvent(handle, &key, kHostKeyDown)) << id;
    }
    // Back-tab goes to the soft-key entry, the others to the key entry.
    const size_t soft = std::count(c.delivered.begin(), c.delivered.end(), uint16_t{26});
    // The second row delivers 18, 26 and 65, which makes one soft key and two keys; the first row
    // has no 26 and expects no soft key.
    EXPECT_EQ(soft, sink.soft_keys.size());
    EXPECT_EQ(c.delivered.size() - soft, sink.keys.size());
    sink.keys.clear();
    sink.soft_keys.clear();
  }
}

TEST_F(InputEntryPoints, KeyIdThirtyOneIsAcceptedAndGoesNowhere) {
  Start();
  const EI_KeyRecord key = {nullptr, 31};
  // An answer of 0 from the sink makes the floor visible: the letter delivered below still returns
  // 1, while a 9 is passed on as it is.
  sink.result = 0;
  EXPECT_EQ(1, EI_KeyEvent(handle, &key, kHostKeyDown));
  EXPECT_TRUE(sink.keys.empty());
  // Other types than key types are refused.
  const EI_KeyRecord letter_key = {&letter, 65};
  EXPECT_EQ(0, EI_KeyEvent(handle, &letter_key, kHostMouseDown));
  // A delivered key answers 1 at least.
  EXPECT_EQ(1, EI_KeyEvent(handle, &letter_key, kHostKeyDown));
  sink.result = 9;
  EXPECT_EQ(9, EI_KeyEvent(handle, &letter_key, kHostKeyUp));
}

TEST_F(InputEntryPoints, HoldTimesMeasureFromTheDown) {
  Start();
  const EI_KeyRecord key = {&letter, 65};
  EI_KeyEvent(handle, &key, kHostKeyDown);
  EXPECT_EQ(CorePlayer::Now(), player()->input_state().down_time());
  ASSERT_TRUE(clock.Advance(120));
  EI_KeyEvent(handle, &key, kHostKeyDown);  // auto-repeat
  // The repeated down does not restart the measurement. The hold time is 120 here and 120 + 130 =
  // 250 at the release, both counted from the first down.
  EXPECT_EQ(120u, player()->input_state().hold_time());
  ASSERT_TRUE(clock.Advance(130));
  EI_KeyEvent(handle, &key, kHostKeyUp);
  EXPECT_EQ(250u, player()->input_state().hold_time());
}

TEST_F(InputEntryPoints, PointsOutsideTheDisplayRectangle) {
  Start(kPortCreationFlags, 5, 7);
  EXPECT_EQ(1, EI_MouseEvent(handle, 10, 20, kHostMouseDown));
  // A release outside is still delivered, with kPointOutside for both coordinates in place of a
  // shifted point.
  EXPECT_EQ(1, EI_MouseEvent(handle, 400, 300, kHostMouseUp));
  // A down outside is no press; a move outside only leaves once.
  EXPECT_EQ(0, EI_MouseEvent(handle, 400, 300, kHostMouseDown));
  EXPECT_EQ(0, EI_MouseEvent(handle, 400, 300, kHostMouseMove));
  // The last column and row that count as inside: with the origin at (5, 7) the core gets (324,
  // 246). Being inside again also lets the next move outside be sent.
  EXPECT_EQ(1, EI_MouseEvent(handle, 319, 239, kHostMouseMove));
  EXPECT_EQ(1, EI_MouseEvent(handle, -1, 3, kHostMouseMove));
  // The point is inside, so it is the type 35 that is refused.
  EXPECT_EQ(0, EI_MouseEvent(handle, 1, 3, 35));
  // The three calls that answered 0 left no event here. Inside points are shifted by the origin,
  // as (10, 20) becomes (15, 27).
  const std::vector<Event> want = {{15, 27, 32},
                                   {kPointOutside, kPointOutside, 33},
                                   {324, 246, 34},
                                   {kPointOutside, kPointOutside, 34}};
  EXPECT_EQ(want, sink.mouse);
  EXPECT_EQ(static_cast<int32_t>(0x80000000u), kPointOutside);
}

TEST_F(InputEntryPoints, HitTestsAndWheelTurns) {
  Start(kPortCreationFlags, 5, 7);
  // Points count from the rectangle's own corner, so x runs from 0 to 319 whatever the origin, and
  // 320 is the first column outside.
  EXPECT_EQ(1, EI_HitTest(handle, 320, 10)) << "outside: nothing";
  EXPECT_TRUE(sink.hits.empty());
  EXPECT_EQ(3, EI_HitTest(handle, 0, 0));
  EXPECT_EQ((std::vector<Event>{{5, 7, 0}}), sink.hits);
  EXPECT_EQ(1, EI_OfferMouseWheel(handle, 30, 40, -2));
  // The wheel point arrives unshifted, although the same origin turned the hit test's (0, 0) into
  // (5, 7).
  EXPECT_EQ((std::vector<Event>{{30, 40, -2}}), sink.wheels);
}

TEST_F(InputEntryPoints, HostTextGoesToTheCapturingFieldInTheHostEncoding) {
  // These flags lack the UTF-16 one, so code-page texts such as `letter` are in the host's
  // encoding and UTF-16 texts are not.
  Start(kCreateExtendedServices);
  int field = 0;
  EI_EndKeyInput(handle, &letter);
  EXPECT_EQ(0, sink.captures_ended) << "no field asked";
  // The sink ignores the field pointer, so any non-null address will do to mark a capture as under
  // way.
  player()->settings().set_text_capture(&field);
  const uint16_t wide[] = {'a', 0};
  const EI_Text utf16 = {wide, kTextUTF16, 1};
  EI_EndKeyInput(handle, &utf16);
  EXPECT_TRUE(sink.captured.empty()) << "not the host's encoding";
  EXPECT_EQ(1, sink.captures_ended);
  // A text that is dropped for its encoding still ends the capture and clears the field, which is
  // why the field is set again before each later step.
  EXPECT_EQ(nullptr, player()->settings().text_capture());
  player()->settings().set_text_capture(&field);
  EI_EndKeyInput(handle, &letter);
  EXPECT_EQ(std::vector<std::string>{"a"}, sink.captured);
  player()->settings().set_text_capture(&field);
  EI_CancelKeyInput(handle);
  // One end each for the refused text, the accepted letter and the cancel; the cancel adds no
  // text.
  EXPECT_EQ(3, sink.captures_ended);
  EXPECT_EQ(1u, sink.captured.size());
}

}  // namespace
