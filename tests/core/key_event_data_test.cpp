// The key record: the script key codes, the host keys the player takes,
// comparisons, copies and their memory, and the input event that owns a
// record.
#include "player/text/key_event_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/core/input/input_event.h"
#include "tests/support/test_allocator.h"

namespace {

// The flags decide how the same key number is read. The value 53 ('5') with kKeypad gives 101,
// which is 96 + 5, while 101 with kHostKey is the letter 'e' and gives 69. Without either flag the
// key is a character and maps to the key that types it, so 'a' (97) gives 65 and '(' gives 57, the
// code of the '9' key.
TEST(KeyEventData, ScriptKeyCodes) {
  struct Case {
    const char* name;
    uint16_t key;
    uint16_t flags;
    int32_t want;
  };
  const Case cases[] = {
      {"tab host key", 18, KeyEventData::kHostKey, 9},
      {"host 'e' through the letter table", 101, KeyEventData::kHostKey, 69},
      {"shift", 303, KeyEventData::kHostKey, 16},
      {"second tab", 300, KeyEventData::kHostKey, 9},
      {"left", 1, KeyEventData::kHostKey, 37},
      {"escape", 19, KeyEventData::kHostKey, 27},
      {"control", 304, KeyEventData::kHostKey, 17},
      {"host id without a code of its own", 31, KeyEventData::kHostKey, 31},
      {"host '!' is the digit key", '!', KeyEventData::kHostKey, 49},
      {"keypad 5", '5', KeyEventData::kKeypad, 101},
      {"keypad +", '+', KeyEventData::kKeypad, 107},
      {"keypad 0", '0', KeyEventData::kKeypad, 96},
      {"keypad /", '/', KeyEventData::kKeypad, 111},
      {"character a", 'a', 0, 65},
      {"character Z", 'Z', 0, 90},
      {"character (", '(', 0, 57},
      {"character ;", ';', 0, 186},
      {"character ?", '?', 0, 191},
      {"character ~", '~', 0, 192},
      {"character |", '|', 0, 220},
      {"character quote", '"', 0, 222},
      {"character } ", '}', 0, 221},
      {"enter is its own code", 13, 0, 13},
      {"space is its own code", 32, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyEventData key;
    key.key = c.key;
    key.flags = c.flags;
    EXPECT_EQ(c.want, key.GetKeyCode());
    EXPECT_EQ(c.want, key.key_code) << "kept in the record";
  }
  // A code worked out before is kept even when the key changes.
  KeyEventData cached;
  cached.key = 65;
  // GetKeyCode returns a stored code without looking at key again, so code that changes key
  // directly has to reset key_code as well.
  cached.key_code = 200;
  EXPECT_EQ(200, cached.GetKeyCode());
}

// The two lists hold the ends of the accepted ranges and their neighbours, such as 299 to 305,
// where 300 and 302 to 304 pass but 301 does not.
TEST(KeyEventData, AcceptedHostKeys) {
  const uint16_t refused[] = {0, 7, 9, 10, 11, 12, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30,
                              127, 128, 200, 299, 301, 305, 1000, 0xFFFF};
  for (uint16_t id : refused) EXPECT_EQ(0, IsAcceptedHostKey(id)) << id;
  const uint16_t accepted[] = {1, 2, 3, 4, 5, 6, 8, 13, 14, 15, 16, 17, 18, 19,
                               26, 31, 32, 65, 126, 300, 302, 303, 304};
  for (uint16_t id : accepted) EXPECT_EQ(1, IsAcceptedHostKey(id)) << id;
  // Every id up to 0xFFFF: exactly the listed ranges pass.
  int count = 0;
  // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // never end.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) count += IsAcceptedHostKey(static_cast<uint16_t>(id));
  // The terms are the ranges in rising order: 1 to 6, 8, 13 to 19, 26, 31, 32 to 126, 300, and 302
  // to 304, 115 ids in all.
  EXPECT_EQ(6 + 1 + 7 + 1 + 1 + 95 + 1 + 3, count);
}

TEST(KeyEventData, SetKeyTakesNamedKeysAndAcceptedIds) {
  TestAllocator heap;
  {
    // The record lives in an inner block so that its destructor has run before the live count is
    // compared.
    KeyEventData key(&heap);
    EXPECT_TRUE(key.SetKey(&heap, 16, "soft1"));
    ASSERT_NE(nullptr, key.text);
    EXPECT_STREQ("soft1", key.text);
    EXPECT_EQ(KeyEventData::kFilled, key.flags) << "a named key is a character";
    EXPECT_TRUE(key.SetKey(&heap, 18, nullptr));
    EXPECT_EQ(nullptr, key.text) << "the old name went";
    EXPECT_EQ(KeyEventData::kFilled | KeyEventData::kHostKey, key.flags);
    EXPECT_EQ(9, key.GetKeyCode());
    // Id 7 is not an accepted host key and has no name to stand in for it, so SetKey returns false
    // and key stays 18 from the call before.
    EXPECT_FALSE(key.SetKey(&heap, 7, nullptr));
    EXPECT_EQ(18, key.key) << "a refused key leaves the record";
  }
  EXPECT_EQ(0, heap.live);
}

// Equality is not transitive: a record without a name equals both a "soft1" and a "soft2" record
// with its id, yet those two differ. Such records therefore cannot be grouped by this comparison.
TEST(KeyEventData, ComparisonsByNameOrId) {
  char soft1[] = "soft1";
  // A second array with the same letters, so that only a comparison of the characters, not of the
  // pointers, finds the names equal.
  char other[] = "soft1";
  char soft2[] = "soft2";
  KeyEventData named;
  named.key = 16;
  named.text = soft1;
  KeyEventData same_name;
  same_name.key = 99;
  same_name.text = other;
  KeyEventData other_name;
  other_name.key = 16;
  other_name.text = soft2;
  KeyEventData plain;
  plain.key = 16;
  KeyEventData plain_other;
  plain_other.key = 17;
  EXPECT_TRUE(KeyEventEquals(named, same_name)) << "both named: by name";
  EXPECT_FALSE(KeyEventEquals(named, other_name));
  EXPECT_TRUE(KeyEventEquals(named, plain)) << "one without a name: by id";
  EXPECT_TRUE(KeyEventEquals(plain, named));
  EXPECT_FALSE(KeyEventEquals(named, plain_other));
  EXPECT_FALSE(KeyEventEquals(plain, plain_other));
  // Modifiers: the low flag bits must agree too.
  KeyEventData shifted;
  shifted.key = 16;
  shifted.flags = KeyEventData::kFilled | KeyEventData::kShift;
  EXPECT_TRUE(plain.EqualsWithModifiers(plain));
  EXPECT_FALSE(plain.EqualsWithModifiers(shifted));
  shifted.flags = KeyEventData::kFilled | KeyEventData::kDown;
  EXPECT_TRUE(plain.EqualsWithModifiers(shifted)) << "the down bit is no modifier";
}

TEST(KeyEventData, CopiesOwnTheirNames) {
  TestAllocator heap;
  {
    KeyEventData* made = NewKeyEvent(&heap, 16, "menu", 0);
    ASSERT_NE(nullptr, made);
    // Works out the code first, so that the comparison of key_code below shows a computed value
    // being carried over to the copy.
    made->GetKeyCode();
    KeyEventData copy(*made);
    EXPECT_NE(made->text, copy.text);
    EXPECT_STREQ("menu", copy.text);
    EXPECT_EQ(made->key_code, copy.key_code);
    KeyEventData assigned;
    assigned.Assign(copy);
    EXPECT_STREQ("menu", assigned.text);
    // An Assign that freed its old name before copying the source's would read freed memory here,
    // since both are the same string.
    assigned.Assign(assigned);
    EXPECT_STREQ("menu", assigned.text) << "self-assignment keeps the name";
    KeyEventData* clone = CloneKeyEvent(&heap, made);
    ASSERT_NE(nullptr, clone);
    EXPECT_STREQ("menu", clone->text);
    // DeleteKeyEvent takes the address of the holder and sets it to null, which is what makes a
    // second call on the same holder harmless.
    DeleteKeyEvent(&made);
    EXPECT_EQ(nullptr, made);
    EXPECT_STREQ("menu", clone->text) << "the clone does not share the name";
    DeleteKeyEvent(&clone);
    DeleteKeyEvent(&clone);  // a cleared holder is nothing to free
    EXPECT_EQ(nullptr, CloneKeyEvent(&heap, nullptr));
  }
  EXPECT_EQ(0, heap.live);
  // Without memory for the name there is no copy at all.
  KeyEventData named(&heap);
  named.Set(&heap, 16, "menu", 0, KeyEventData::kCodeUnknown);
  // Lets one allocation through, the record, and fails the next, the name. CloneKeyEvent then has
  // to free the half-made record itself, or the live count at the end would not be 0.
  heap.fail_after = 1;
  EXPECT_EQ(nullptr, CloneKeyEvent(&heap, &named));
  heap.fail_after = -1;
  // Setting a null name frees "menu" now. The record itself is still in scope at the count below,
  // so its destructor could not have done it yet.
  named.Set(&heap, 0, nullptr, 0, KeyEventData::kCodeUnknown);
  EXPECT_EQ(0, heap.live);
}

TEST(InputEvent, OwnsItsKeyRecordAndNamesItsType) {
  TestAllocator heap;
  KeyEventData* key = NewKeyEvent(&heap, 65, "a", 0);
  ASSERT_NE(nullptr, key);
  // Create takes the address of the caller's pointer so it can clear it on success. From then on
  // deleting the event frees the record, and the caller must not.
  InputEvent* event = InputEvent::Create(&heap, kEventKeyDownEvent, InputEvent::kPointUnknown,
                                         InputEvent::kPointUnknown, &key);
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(nullptr, key) << "the event took the record over";
  EXPECT_STREQ("kEventKeyDownEvent", event->GetName());
  EXPECT_EQ(0, event->stage());
  // SetStage also keeps rerun in step: stage 2 sets it to 1 and stage -1 puts it back to 0.
  event->SetStage(2);
  EXPECT_EQ(1u, event->rerun);
  event->SetStage(-1);
  EXPECT_EQ(0u, event->rerun);
  delete event;
  EXPECT_EQ(0, heap.live) << "the record went with the event";
  // Without memory the record stays the caller's.
  key = NewKeyEvent(&heap, 65, nullptr, KeyEventData::kHostKey);
  // Set only after the key record exists, so the allocation that fails is the one in Create. The
  // caller still owns the record and has to delete it.
  heap.fail_next = true;
  EXPECT_EQ(nullptr, InputEvent::Create(&heap, kEventKeyUpEvent, 0, 0, &key));
  EXPECT_NE(nullptr, key);
  DeleteKeyEvent(&key);
  EXPECT_EQ(0, heap.live);
  const struct {
    uint32_t type;
    const char* name;
  } names[] = {{kEventMouseMove, "kEventMouseMove"},
               {kEventMouseDown, "kEventMouseDown"},
               {kEventMouseUp, "kEventMouseUp"},
               {kEventKeyUpEvent, "kEventKeyUpEvent"},
               {kEventMouseDragOver, "kEventMouseDragOver"},
               {kEventMouseDragOut, "kEventMouseDragOut"},
               {kEventKeyPressEvent, "kEventKeyPressEvent"},
               {kEventMouseDrag, "kEventMouseDrag"},
               {kEventDelayedSelection, "kEventDelayedSelection"},
               {kEventPlay, "kEventPlay"},
               {12345, PlayerEvent::kUnknownName}};
  // NameOfType needs no event object, and a number that is no event type, such as 12345, gets
  // kUnknownName rather than null.
  for (const auto& n : names) EXPECT_STREQ(n.name, InputEvent::NameOfType(n.type)) << n.type;
}

}  // namespace
