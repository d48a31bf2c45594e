// Key-ring entries cooked into characters and engine key codes, compose
// mode, and the rings as the device natives pop them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/keyboard_object.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

// The scan code sits in the low byte and the flags in the high byte, so Entry(18, 1) is 0x0112. In
// these tests flag 0x01 acts as shift, 0x02 as ctrl, 0x08 as caps lock and 0x10 as num lock.
uint16_t Entry(int scan, int flags) { return static_cast<uint16_t>(scan | flags << 8); }

// The rings and compose mode are static in KeyboardObject, so they outlive keys_; resetting before
// and after each test keeps leftover entries or a toggled mode out of the next one.
class CookTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    KeyboardObject::ResetForTest();
  }
  void TearDown() override {
    KeyboardObject::ResetForTest();
    DeviceTest::TearDown();
  }
  void Push(std::initializer_list<uint16_t> entries) {
    for (uint16_t e : entries) KeyboardObject::PushKeyForTest(e);
  }

  ClientSettings settings_;
  RecordingClient client_;
  // The object takes the addresses of settings_ and client_, so it has to be declared after them.
  // The 0x10 is a made-up player address.
  KeyboardObject keys_{reinterpret_cast<ZQ_Object*>(0x10), &settings_, &client_};
};

// Shift and caps lock cancel out on letters: scan 30 gives 'A' with either and 'a' with both
// (0x09). Caps lock leaves digits and punctuation alone, so scan 2 with 0x08 is still '1'. Keypad
// 8 (72) has a character only with num lock, and 0 means no character.
TEST_F(CookTest, EntriesCookByShiftLocksAndModifiers) {
  struct Case {
    int scan;
    int flags;
    int cooked;
  } cases[] = {
      {30, 0x00, 'a'}, {30, 0x01, 'A'}, {30, 0x08, 'A'},  {30, 0x09, 'a'}, {2, 0x08, '1'},
      {2, 0x01, '!'},  {30, 0x02, 0},   {30, 0x04, 0},    {72, 0x00, 0},   {72, 0x10, '8'},
      {15, 0x01, 0},   {40, 0x01, '"'}, {41, 0x01, '~'},  {43, 0x00, '\\'}, {28, 0x00, '\n'},
      {57, 0x01, ' '}, {42, 0xA1, 0},   {105, 0x00, 0},   {0, 0x00, 0},    {175, 0x00, 0},
      {39, 0x09, ':'}, {39, 0x08, ';'}, {83, 0x10, '.'},  {98, 0x00, '/'}, {16, 0x11, 'Q'},
  };
  for (const Case& c : cases) {
    // Starts out true so that the check below proves Cook clears it.
    bool composed = true;
    EXPECT_EQ(c.cooked, KeyboardObject::Cook(Entry(c.scan, c.flags), &composed, true))
        << c.scan << " flags " << c.flags;
    EXPECT_FALSE(composed);
  }
}

// The lookup takes no flags, so a keypad key shares its code with the matching cursor key whatever
// num lock says: 72 and 103 both give 14. Keys without an engine code give 0.
TEST_F(CookTest, TheRawMapGivesTheEngineKeyCodes) {
  struct Case {
    int scan;
    int code;
  } cases[] = {{1, 19},   {14, 8},   {15, 18},  {28, 13},  {96, 13},  {102, 3},  {71, 3},
               {103, 14}, {72, 14},  {104, 16}, {73, 16},  {105, 1},  {75, 1},   {106, 2},
               {77, 2},   {107, 4},  {79, 4},   {108, 15}, {80, 15},  {109, 17}, {81, 17},
               {110, 5},  {82, 5},   {111, 6},  {83, 6},   {30, 0},   {59, 0},   {175, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.code, KeyboardObject::RawKeyCode(c.scan)) << c.scan;
}

// The accented results are Latin-1 codes. When the pair makes no letter, GetCooked falls back to
// the dead key's own character, as ' then x gives '\''.
TEST_F(CookTest, ComposeModeMakesAccentedLetters) {
  KeyboardObject::ToggleComposeMode();
  ASSERT_TRUE(KeyboardObject::ComposeMode());
  struct Case {
    uint16_t dead;
    uint16_t second;
    int cooked;
  } cases[] = {
      {Entry(40, 0), Entry(18, 0), 0xE9},     // ' e
      {Entry(40, 0), Entry(18, 1), 0xC9},     // ' E
      {Entry(40, 0), Entry(18, 8), 0xC9},     // ' e with caps lock
      {Entry(40, 1), Entry(18, 0), 0xEB},     // " e
      {Entry(40, 1), Entry(21, 1), '"'},      // " Y: no upper-case y with diaeresis
      {Entry(40, 1), Entry(21, 0), 0xFF},     // " y
      {Entry(41, 0), Entry(24, 0), 0xF2},     // ` o
      {Entry(41, 1), Entry(30, 1), 0xC3},     // ~ A
      {Entry(41, 1), Entry(18, 0), '~'},      // ~ e: out of the tilde's range
      {Entry(7, 1), Entry(23, 0), 0xEE},      // ^ i
      {Entry(40, 0), Entry(45, 0), '\''},     // ' x
      {Entry(40, 0), Entry(19, 0), '\''},     // ' r: in range, no letter
  };
  for (const Case& c : cases) {
    Push({c.dead, c.second});
    EXPECT_EQ(c.cooked, keys_.GetCooked()) << std::hex << c.dead << " " << c.second;
    // The second key stays for its own turn.
    EXPECT_EQ(c.second, keys_.GetKey());
    // The ring must be empty here, or the next case would start with this one's second key.
    EXPECT_EQ(0, keys_.GetKey());
  }
}

TEST_F(CookTest, ModifiersBeforeTheSecondKeyArePassedOverAndRemoved) {
  KeyboardObject::ToggleComposeMode();
  Push({Entry(40, 0), Entry(42, 0xA1), Entry(18, 0x01)});
  EXPECT_EQ(0xC9, keys_.GetCooked());
  EXPECT_EQ(Entry(18, 0x01), keys_.GetKey());
  EXPECT_EQ(0, keys_.GetKey());
}

// A dead key followed by shift (pressed for an upper-case second key)
// keeps waiting: the modifier is not its second key, and the dead key is
// not lost.
TEST_F(CookTest, ADeadKeyFollowedByAModifierKeepsWaitingForItsSecondKey) {
  KeyboardObject::ToggleComposeMode();
  Push({Entry(40, 0), Entry(42, 0xA1)});
  EXPECT_EQ(0, keys_.GetCooked());
  // A 0 from GetKey therefore does not prove the ring empty: both entries are still in it.
  EXPECT_EQ(0, keys_.GetKey()) << "nothing is taken while only modifiers follow the dead key";
  // The ring now holds the dead key, two shift entries and the e, and a single GetCooked has to
  // pass over both shifts.
  Push({Entry(42, 0xA1), Entry(18, 0x01)});
  EXPECT_EQ(0xC9, keys_.GetCooked());
  EXPECT_EQ(Entry(18, 0x01), keys_.GetKey());
  EXPECT_EQ(0, keys_.GetKey());
}

TEST_F(CookTest, ALoneDeadKeyWaitsForItsSecondKey) {
  KeyboardObject::ToggleComposeMode();
  Push({Entry(40, 0)});
  EXPECT_EQ(0, keys_.GetKey());
  EXPECT_EQ(0, keys_.GetCooked());
  Push({Entry(22, 0)});
  EXPECT_EQ(0xFA, keys_.GetCooked());
  // Without compose mode the apostrophe is a character like any other.
  KeyboardObject::ToggleComposeMode();
  EXPECT_FALSE(KeyboardObject::ComposeMode());
  Push({Entry(40, 0)});
  // The u from the composed ú was never taken, so it comes out ahead of the new apostrophe.
  EXPECT_EQ(Entry(22, 0), keys_.GetKey());
  EXPECT_EQ('\'', keys_.GetCooked());
  bool composed = true;
  // With compose mode off, the false argument no longer holds the apostrophe back; the next test
  // makes the same call with the mode on and gets 0.
  EXPECT_EQ('\'', KeyboardObject::Cook(Entry(40, 0), &composed, false));
}

TEST_F(CookTest, ADeadKeyDoesNotCookWithoutCompose) {
  KeyboardObject::ToggleComposeMode();
  bool composed = true;
  EXPECT_EQ(0, KeyboardObject::Cook(Entry(40, 0), &composed, false));
  EXPECT_FALSE(composed);
  // The shifted 6 is a dead key, the plain one is not.
  EXPECT_EQ('6', KeyboardObject::Cook(Entry(7, 0), &composed, false));
}

TEST_F(CookTest, AKeyWithoutACharacterIsKeptForGetKey) {
  // Neither the cursor key nor ctrl+a has a character. GetCooked returns 0 without removing
  // anything, so repeating it makes no progress and a caller needs GetKey to move on.
  Push({Entry(105, 0), Entry(30, 0x02)});
  EXPECT_EQ(0, keys_.GetCooked());
  EXPECT_EQ(0, keys_.GetCooked());
  EXPECT_EQ(Entry(105, 0), keys_.GetKey());
  EXPECT_EQ(Entry(30, 0x02), keys_.GetKey());
  EXPECT_EQ(0, keys_.GetKey());
}

TEST_F(CookTest, TheEventMaskChoosesTheRings) {
  Push({Entry(30, 0)});
  KeyboardObject::PushMediaForTest(113);
  // The default mask is 2, the keyboard ring alone, so the waiting media key 113 is not seen.
  EXPECT_EQ('a', keys_.GetCooked());
  Push({Entry(48, 0)});
  // SetEventMask returns the mask it replaces. With both bits set, GetKey gives the media entry
  // before the keyboard's.
  EXPECT_EQ(2, keys_.SetEventMask(3));
  EXPECT_EQ(113, keys_.GetKey());
  EXPECT_EQ(48, keys_.GetKey());
  // Mask 1 leaves only the media ring, already emptied above, so the a pushed next stays out of
  // reach of both calls.
  keys_.SetEventMask(1);
  Push({Entry(30, 0)});
  EXPECT_EQ(0, keys_.GetCooked());
  EXPECT_NE(std::string::npos,
            Log().find("KeyboardObject::GetCooked() - keyboard interface not enabled!\n"));
  EXPECT_EQ(0, keys_.GetKey());
}

TEST_F(CookTest, TheQueueDumpShowsEveryEntry) {
  Push({Entry(30, 0x03), Entry(42, 0xA1), Entry(2, 0x18)});
  // Reading the log also empties it, so the comparison below sees the dump alone.
  Log();
  KeyboardObject::DumpQueue();
  EXPECT_EQ(
      "------ KeyboardObject::DumpQueue() start ------\n"
      "[   0] =  31e scan=1e flags= 3 {0200} (compose eaten!)\n"
      "[   1] = a12a scan=2a flags=a1 {0021} (compose eaten!)\n"
      "[   2] = 1802 scan=02 flags=18 {0000} 1 (49)-[Num]-[Caps]\n"
      "======  KeyboardObject::DumpQueue() end  ======\n",
      Log());
}

}  // namespace
