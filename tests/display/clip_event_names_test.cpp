/*
 * Checks the table of 26 clip event names, the lookup from number to name and back, and the
 * sorting of those numbers into handler, text field and pointer events and into button frame
 * labels. The event number is the index into the table, so reordering its slots breaks these
 * cases.
 */
#include "player/display/clip_event_names.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(ClipEventNames, TableHasTwentySixSlotsOfSeventeenBytes) {
  for (int n = 0; n < kClipEventCount; ++n) {
    SCOPED_TRACE(n);
    const char* slot = kClipEventNames[n];
    size_t len = strnlen(slot, kClipEventNameSlot);
    // A length below 17 leaves at least one NUL, so a slot can be read as a C string.
    ASSERT_LT(len, 17u);
    for (size_t i = len; i < 17; ++i) EXPECT_EQ(slot[i], 0) << "NUL padding";
  }
}

TEST(ClipEventNames, NamesRoundTrip) {
  struct Case {
    int n;
    const char* name;
  } cases[] = {{0, "onLoad"},          {1, "onEnterFrame"},  {2, "onUnload"},    {3, "onMouseMove"},
               {9, "onInitialize"},    {10, "onPress"},      {16, "onDragOut"},  {17, ""},
               {18, "onConstruct"},    {19, "onChanged"},    {20, "onScroller"}, {25, "onLoadInit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(ClipEventName(c.n), c.name);
    EXPECT_EQ(FindClipEventName(c.name), c.n);
  }
  // This also fails if two slots hold the same name, since a lookup can return just one number.
  for (int n = 0; n < kClipEventCount; ++n) EXPECT_EQ(FindClipEventName(ClipEventName(n)), n);
}

TEST(ClipEventNames, LookupIgnoresCase) {
  EXPECT_EQ(FindClipEventName("ONPRESS"), 10);
  EXPECT_EQ(FindClipEventName("onrollout"), 14);
  EXPECT_EQ(FindClipEventName("onPres"), -1);
  EXPECT_EQ(FindClipEventName("onPressX"), -1);
  EXPECT_EQ(FindClipEventName(nullptr), -1);
}

TEST(ClipEventNames, EmptyNameIsNoHandler) {
  EXPECT_EQ(FindClipEventName(""), 17);
  // 17 is no handler number, so the narrower lookup answers -1 where the plain one finds the slot;
  // the names of 19 and 25 are turned away likewise.
  EXPECT_EQ(FindClipHandlerEvent(""), -1);
  EXPECT_EQ(FindClipHandlerEvent("ONPRESS"), 10);
  EXPECT_EQ(FindClipHandlerEvent("onConstruct"), 18);
  EXPECT_EQ(FindClipHandlerEvent("onChanged"), -1);
  EXPECT_EQ(FindClipHandlerEvent("onLoadInit"), -1);
}

TEST(ClipEventNames, Classification) {
  // Runs from one below the valid numbers to one above them, and both ends must come back false
  // from all three tests.
  for (int n = -1; n <= kClipEventCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(IsClipHandlerEvent(n), (n >= 0 && n <= 16) || n == 18);
    EXPECT_EQ(IsTextFieldEvent(n), n == 19 || n == 20);
    EXPECT_EQ(IsPointerOnlyEvent(n), n == 3 || n == 4 || n == 5 || n == 12 || n == 15 || n == 16);
  }
}

TEST(ClipEventNames, ButtonFrameLabels) {
  struct Case {
    int n;
    bool flag;
    const char* label;
  } cases[] = {{10, false, "_down"}, {15, false, "_down"}, {11, false, "_over"}, {13, true, "_over"},
               {12, false, "_up"},   {14, false, "_up"},   {16, true, "_up"},    {16, false, "_over"},
               {0, false, nullptr},  {17, true, nullptr},  {18, false, nullptr}};
  // Event 16 is the one tried with both flag values: set gives the up label, clear gives the over
  // label.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const char* label = ButtonEventFrameLabel(c.n, c.flag);
    if (!c.label) {
      EXPECT_EQ(label, nullptr);
    } else {
      ASSERT_NE(label, nullptr);
      EXPECT_STREQ(label, c.label);
    }
  }
}
