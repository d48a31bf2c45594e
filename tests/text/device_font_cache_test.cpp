/*
 * Checks the order of device font keys and the cache that finds font records by them. A key
 * compares by length, then encoding, then content, and the cache matches the name together with
 * the rest of the descriptor.
 */
#include "player/text/device_font_cache.h"

#include <gtest/gtest.h>

#include "player/runtime/host_text_copy.h"
#include "tests/support/test_allocator.h"

namespace {

const uint16_t kWideAb[] = {'a', 'b', 0};
const EI_Text kAb{"ab", kTextCodePage, 2};
const EI_Text kAbc{"abc", kTextCodePage, 3};
const EI_Text kAc{"ac", kTextCodePage, 2};
// The length of 2 leaves out the closing zero of the array.
const EI_Text kWideAbText{kWideAb, kTextUTF16, 2};

TEST(DeviceFontKey, OrdersByLengthEncodingThenContent) {
  EXPECT_EQ(DeviceFontKey::Compare(kAb, kAb), 0);
  EXPECT_LT(DeviceFontKey::Compare(kAb, kAbc), 0);
  EXPECT_LT(DeviceFontKey::Compare(kAb, kAc), 0);
  EXPECT_GT(DeviceFontKey::Compare(kAc, kAb), 0);
  EXPECT_LT(DeviceFontKey::Compare(kAb, kWideAbText), 0) << "code page before UTF-16";
  // A null text that claims two characters must compare as different.
  const EI_Text none{nullptr, kTextCodePage, 2};
  EXPECT_NE(DeviceFontKey::Compare(none, kAb), 0);
  TestAllocator heap;
  EI_Text* copy = DeviceFontKey::Copy(&heap, kWideAbText);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(DeviceFontKey::Compare(*copy, kWideAbText), 0);
  EXPECT_EQ(static_cast<const uint16_t*>(copy->text)[2], 0) << "terminated";
  FreeEIText(&heap, copy);
  EXPECT_EQ(heap.live, 0);
}

TEST(DeviceFontCache, FindsAFontByItsWholeDescriptor) {
  TestAllocator heap;
  DeviceFontCache cache;
  DeviceFontDescriptor font{kAb, 240, {1, 0}, 0};
  DeviceFontRecord* record = cache.Add(&heap, font, 0x100);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(cache.Find(font), record);
  DeviceFontDescriptor wide = font;
  // The letters are the same, but UTF-16 instead of code page makes it a miss.
  wide.name = kWideAbText;
  EXPECT_EQ(cache.Find(wide), nullptr) << "another encoding is another key";
  DeviceFontDescriptor italic = font;
  italic.style[1] = 1;
  EXPECT_EQ(cache.Find(italic), nullptr);
  EXPECT_EQ(cache.Release(&heap, record), 1);
  EXPECT_EQ(cache.head(), nullptr);
  // Releasing the only record also gives back its memory.
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
