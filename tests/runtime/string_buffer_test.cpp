/*
 * Exercises StringBuffer's growth arithmetic, text editing, encoding and block ownership,
 * comparing exact capacities and not just the resulting text. Capacity counts the terminator, so a
 * tightly sized buffer has capacity length + 1, while a buffer holding no block has null data and
 * capacity 0. The blocks come from a TrackingAllocator whose refuse hook makes allocations fail
 * and whose records show what is still live and how large it is. The cases build on that: growth
 * first, then failed growth, then the passing of blocks between buffers, callers and allocators.
 */
#include "player/runtime/string_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/memory_doubles.h"

namespace {

// Built from pointer and length, so a zero byte inside the text takes part in the comparison.
std::string Text(const StringBuffer& b) { return std::string(b.c_str(), b.length()); }

TEST(StringBuffer, CharacterAppendGrowsByThirtyTwo) {
  TrackingAllocator alloc;
  // The size_t picks the constructor with a starting capacity; a plain int in that place, as for
  // the empty buffer below, sets the growth bits and reserves nothing.
  StringBuffer b(&alloc, size_t{40}, 0);
  ASSERT_EQ(b.capacity(), 40u);
  // 39 characters and the terminator fill the 40 bytes exactly. The next character needs one more
  // and brings 32: 40 + 32 = 72.
  b.AppendN(std::string(39, 'x').c_str(), 39);
  EXPECT_EQ(b.capacity(), 40u);  // full, not grown
  b.AppendChar('y');
  EXPECT_EQ(b.capacity(), 72u);
  EXPECT_EQ(b.length(), 40u);
  EXPECT_EQ(alloc.SizeOf(b.data()), 72u);
  StringBuffer empty(&alloc, 0);
  empty.AppendChar('a');
  EXPECT_EQ(empty.capacity(), 32u);
  EXPECT_EQ(Text(empty), "a");
}

TEST(StringBuffer, TextAppendStepsBy32ThenBy256) {
  TrackingAllocator alloc;
  StringBuffer b(&alloc, size_t{36}, 0);
  b.AppendN(std::string(30, 'a').c_str(), 30);
  EXPECT_EQ(b.capacity(), 36u);
  b.Append("bcdef");
  EXPECT_EQ(b.capacity(), 68u);  // 30 + 5 + 1 + 32
  StringBuffer big(&alloc, size_t{1024}, 0);
  // 1000 + 30 + 1 = 1031 no longer fits in 1024, and at this size the extra step is 256 where the
  // small buffer above got 32.
  big.AppendN(std::string(1000, 'a').c_str(), 1000);
  big.Append(std::string(30, 'b').c_str());
  EXPECT_EQ(big.capacity(), 1031u + 256);
  // Not below the capacity means growth even when the text would just fit.
  StringBuffer exact(&alloc, size_t{4}, 0);
  // 3 + 1 = 4 equals the capacity, so Append goes to 4 + 32 = 36, whereas AppendN in the test
  // above filled its buffer to the last byte without growing.
  exact.Append("abc");
  EXPECT_EQ(exact.capacity(), 36u);
  exact.Append(nullptr);
  EXPECT_EQ(Text(exact), "abc");
}

TEST(StringBuffer, RoundedGrowthFollowsTheMask) {
  TrackingAllocator alloc;
  // The mask is 2^bits - 1 and a reservation is rounded up to a multiple of mask + 1: with 3 bits,
  // 9 becomes 16; with 0 bits, 33 stays 33. The bit counts 10, 12 and -1 are not accepted as given
  // and fall back to mask 31, so reserving 40 gives 64.
  struct Case {
    int bits;
    size_t mask, reserve, capacity;
  } cases[] = {{5, 31, 33, 64}, {0, 0, 33, 33}, {3, 7, 9, 16}, {10, 31, 1, 32}, {12, 31, 40, 64}, {-1, 31, 2, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    StringBuffer b(&alloc, c.bits);
    EXPECT_EQ(b.grow_mask(), c.mask);
    EXPECT_TRUE(b.Reserve(c.reserve));
    EXPECT_EQ(b.capacity(), c.capacity);
    EXPECT_STREQ(b.data(), "");
    EXPECT_TRUE(b.Reserve(c.reserve));  // already enough
  }
  StringBuffer b(&alloc, 4);
  // AppendBytes copies by count and keeps the zero byte; 5 + 1 = 6 is rounded up to 16 by the 4
  // growth bits.
  b.AppendBytes("ab\0cd", 5);
  EXPECT_EQ(b.length(), 5u);
  EXPECT_EQ(b.capacity(), 16u);
  EXPECT_EQ(Text(b), std::string("ab\0cd", 5));
  b.AppendN("xyz", 2);
  EXPECT_EQ(Text(b), std::string("ab\0cdxy", 7));
  b.AppendN("q", 10);  // stops at the text's end
  EXPECT_EQ(b.length(), 8u);
  StringBuffer zero(&alloc, 0);
  EXPECT_TRUE(zero.Reserve(0));  // always room for the terminator
  EXPECT_EQ(zero.capacity(), 1u);
}

TEST(StringBuffer, WithoutAnAllocatorItStaysEmpty) {
  StringBuffer b(5);
  b.Append("abc");
  b.AppendChar('x');
  b.AppendBytes("ab", 2);
  b.Assign("zz");
  EXPECT_FALSE(b.Reserve(10));
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  // Null here, because there is nothing to allocate the copy from; an empty buffer that has an
  // allocator returns an allocated "" instead.
  EXPECT_EQ(b.CopyText(), nullptr);
}

TEST(StringBuffer, FailedGrowthDropsTheAppend) {
  TrackingAllocator alloc;
  StringBuffer b(&alloc, "abc", 0);
  // Set only after the buffer has its block, so the failures hit growth and not construction.
  alloc.refuse = [](size_t) { return true; };
  b.Append("defgh");
  b.AppendChar('x');
  EXPECT_FALSE(b.Reserve(100));
  EXPECT_EQ(Text(b), "abc");
  // Unlike a refused append, a refused assignment does not keep the old text.
  b.Assign("other");  // assigning: empty with capacity 0
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.capacity(), 0u);
}

TEST(StringBuffer, SubstringConstructor) {
  TrackingAllocator alloc;
  StringBuffer hello(&alloc, "hello", 0);
  // Both indexes are inclusive and a last of -1 means up to the end: 2 to -1 of "hello" is "llo",
  // capacity 3 + 1. A range that is reversed, starts at or past the end, starts below 0 or ends
  // past the text is not clamped; it yields no block at all.
  struct Case {
    long first, last;
    const char* text;
    size_t capacity;
  } cases[] = {{2, -1, "llo", 4}, {4, 2, nullptr, 0}, {0, 0, "h", 2}, {0, 4, "hello", 6}, {5, -1, nullptr, 0}, {-1, 2, nullptr, 0}, {1, 9, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    StringBuffer sub(hello, c.first, c.last);
    EXPECT_EQ(sub.grow_mask(), 31u);
    EXPECT_EQ(sub.allocator(), &alloc);
    if (c.text) {
      EXPECT_EQ(Text(sub), c.text);
    } else {
      EXPECT_EQ(sub.data(), nullptr);
    }
    EXPECT_EQ(sub.capacity(), c.capacity);
  }
}

TEST(StringBuffer, AssignAndOwnership) {
  TrackingAllocator alloc;
  StringBuffer a(&alloc, "first", 5);
  EXPECT_EQ(a.capacity(), 6u);
  a = "second";
  EXPECT_EQ(Text(a), "second");
  a.Assign(a.data());  // its own text: nothing
  EXPECT_EQ(Text(a), "second");
  a.Assign(a.data() + 3);  // a tail of its own text is read before the block goes
  EXPECT_EQ(Text(a), "ond");
  a.AssignN("abcdef", 2);
  EXPECT_EQ(Text(a), "ab");
  EXPECT_EQ(a.capacity(), 3u);
  StringBuffer copy(a);
  EXPECT_EQ(Text(copy), "ab");
  EXPECT_NE(copy.data(), a.data());
  StringBuffer none(&alloc, 0);
  copy.AssignBuffer(none);
  EXPECT_EQ(copy.data(), nullptr);
  copy.AssignBuffer(a);
  EXPECT_EQ(Text(copy), "ab");
  // The adopted block comes from the buffer's own allocator, and its 4 bytes include the
  // terminator: capacity becomes the given length + 1.
  char* block = static_cast<char*>(alloc.Alloc(4));
  memcpy(block, "xyz", 4);
  copy.Adopt(block, 3);
  EXPECT_EQ(copy.data(), block);
  EXPECT_EQ(copy.capacity(), 4u);
  size_t len = 0;
  // Detach hands the block to the caller, who must release it with the same allocator; the buffer
  // keeps nothing.
  char* out = copy.Detach(&len);
  EXPECT_EQ(out, block);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(copy.data(), nullptr);
  StringBuffer::FreeText(&alloc, out);
  // Does nothing without an allocator. The block is already gone by now, so this call must not
  // reach it.
  StringBuffer::FreeText(nullptr, out);
  a.Clear();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(alloc.bad_frees, 0);
}

TEST(StringBuffer, TakeAndMoveBetweenBuffers) {
  TrackingAllocator alloc, other_alloc;
  StringBuffer a(&alloc, "aaa", 0);
  StringBuffer b(&alloc, "bbbbb", 0);
  const char* b_block = b.data();
  // With a shared allocator the block itself changes hands, hence the same address and no copy.
  a.TakeFrom(b);
  EXPECT_EQ(a.data(), b_block);
  EXPECT_EQ(a.capacity(), 6u);
  EXPECT_EQ(b.data(), nullptr);
  // Across allocators the text is copied and each block goes back to its
  // own allocator.
  StringBuffer foreign(&other_alloc, "zz", 0);
  a.TakeFrom(foreign);
  EXPECT_EQ(Text(a), "zz");
  EXPECT_EQ(alloc.SizeOf(a.data()), 3u);
  EXPECT_EQ(foreign.data(), nullptr);
  EXPECT_TRUE(other_alloc.live.empty());
  StringBuffer c(&alloc, size_t{100}, 0);
  c.Append("moved");
  // The spare room travels with the block: capacity stays 100 though "moved" needs only 6.
  a.MoveFrom(c);
  EXPECT_EQ(Text(a), "moved");
  EXPECT_EQ(a.capacity(), 100u);
  EXPECT_EQ(c.data(), nullptr);
  StringBuffer foreign2(&other_alloc, "far", 0);
  a.MoveFrom(foreign2);
  EXPECT_EQ(Text(a), "far");
  EXPECT_EQ(alloc.SizeOf(a.data()), 4u);
  EXPECT_TRUE(other_alloc.live.empty());
  StringBuffer orphan(0);
  StringBuffer foreign3(&other_alloc, "x", 0);
  orphan.TakeFrom(foreign3);  // no allocator: the other is emptied, nothing leaks
  EXPECT_TRUE(other_alloc.live.empty());
  EXPECT_EQ(alloc.bad_frees + other_alloc.bad_frees, 0);
}

TEST(StringBuffer, AppendingItsOwnText) {
  TrackingAllocator alloc;
  StringBuffer b(&alloc, "abc", 0);
  // The source lies in the block that growth replaces, so it has to stay readable until it has
  // been copied.
  b += b;
  EXPECT_EQ(Text(b), "abcabc");
  b.Append(b.data() + 4);
  EXPECT_EQ(Text(b), "abcabcbc");
  // The count is cut to the 8 characters present. That end must be settled before copying, as the
  // first byte written replaces the old terminator.
  b.AppendN(b.data(), 100);
  EXPECT_EQ(Text(b), "abcabcbcabcabcbc");
}

TEST(StringBuffer, NumbersAndHex) {
  TrackingAllocator alloc;
  // Negative numbers are a sign and a magnitude in any base, so -255 is "-ff". Bases 1 and 37
  // append nothing. INT32_MIN is there because its magnitude does not fit an int32_t.
  struct Case {
    int32_t value;
    int base;
    const char* text;
  } cases[] = {{-255, 16, "-ff"}, {0, 10, "0"}, {10, 1, ""}, {10, 37, ""}, {INT32_MIN, 10, "-2147483648"}, {35, 36, "z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringBuffer b(&alloc, 0);
    b.AppendInt(c.value, c.base);
    EXPECT_EQ(Text(b), c.text);
  }
  StringBuffer b(&alloc, 0);
  b.AppendUInt(4294967295u, 10);
  b.AppendHexByte(0xA5);
  b.AppendThree("%2Fmore");
  b.AppendThree("x");  // a shorter text ends early
  EXPECT_EQ(Text(b), "4294967295A5%2Fx");
}

TEST(StringBuffer, URLEncoding) {
  TrackingAllocator alloc;
  StringBuffer plus(&alloc, 0), percent(&alloc, 0);
  // The flag chooses how a space is written: '+' when true, "%20" when false.
  plus.AppendURLEncoded("a/b c", true);
  percent.AppendURLEncoded("a/b c", false);
  EXPECT_EQ(Text(plus), "a%2Fb+c");
  EXPECT_EQ(Text(percent), "a%2Fb%20c");
  StringBuffer all(&alloc, 0);
  // '~' is escaped while "*-._" pass through; the byte 0xff must be taken as unsigned to give
  // "%FF".
  all.AppendURLEncoded("*-._~\xff", true);
  EXPECT_EQ(Text(all), "*-._%7E%FF");
  all.AppendURLEncoded(nullptr, true);
  EXPECT_EQ(Text(all), "*-._%7E%FF");
}

TEST(StringBuffer, URLDecoding) {
  TrackingAllocator alloc;
  // The length bounds the input, and a zero byte ends it sooner. A malformed escape turns into one
  // zero byte: "%G1x" loses three characters and leaves "\0x", and "%41%42" cut at 4 decodes 'A'
  // and then a lone '%'. The expected text is a std::string so that it can hold those zeros.
  struct Case {
    const char* in;
    size_t length;
    std::string out;
  } cases[] = {
      {"a%2Fb+c", 7, "a/b c"},      {"%41%4a", 6, "AJ"},
      {"%G1x", 4, std::string("\0x", 2)}, {"ab%4", 4, std::string("ab\0", 3)},
      {"ab%", 3, std::string("ab\0", 3)}, {"%41%42", 4, std::string("A\0", 2)},
      {"abc\0def", 7, "abc"},        {"abcdef", 2, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    StringBuffer b(&alloc, 0);
    b.AppendURLDecoded(c.in, c.length);
    EXPECT_EQ(Text(b), c.out);
  }
}

TEST(StringBuffer, ReplaceTruncateAndCase) {
  TrackingAllocator alloc;
  StringBuffer b(&alloc, "a-b-c", 0);
  b.ReplaceAll("-", "--");
  EXPECT_EQ(Text(b), "a--b--c");
  b.ReplaceAll("--", nullptr);
  EXPECT_EQ(Text(b), "abc");
  // An empty search text matches nowhere, so this changes nothing.
  b.ReplaceAll("", "x");
  b.ReplaceAll("zz", "x");
  EXPECT_EQ(Text(b), "abc");
  b.ReplaceAll("abc", "aabcc");
  EXPECT_EQ(Text(b), "aabcc");
  struct {
    const char* text;
    const char* find;
    const char* replacement;
    const char* want;
  } const cases[] = {
      {"aaaa", "aa", "b", "bb"},        // left to right, no overlaps
      {"aaa", "aa", "b", "ba"},
      {"xyxyx", "yx", "", "x"},         // at the very end
      {"abab", "ab", "abab", "abababab"},  // the replacement is not searched again
      {"a", "ab", "x", "a"},            // longer than the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StringBuffer r(&alloc, c.text, 0);
    r.ReplaceAll(c.find, c.replacement);
    EXPECT_EQ(Text(r), c.want);
  }
  alloc.refuse = [](size_t) { return true; };
  // Two hits make 5 + 2 * 2 = 9 characters, more than the block takes, so the room has to be
  // secured before any byte is changed.
  b.ReplaceAll("a", "xyz");  // no room: the text stays whole
  EXPECT_EQ(Text(b), "aabcc");
  alloc.refuse = nullptr;
  b.Truncate(3);
  EXPECT_EQ(Text(b), "aab");
  b.Truncate(3);
  b.Truncate(-1);
  EXPECT_EQ(Text(b), "aab");
  EXPECT_EQ(b.CharAt(2), 'b');
  EXPECT_EQ(b.CharAt(3), 0);
  EXPECT_EQ(b.CharAt(-1), 0);
  // Case changes touch ASCII letters only; the byte 0xc9 passes through both.
  b = "MiXeD \xc9";
  b.ToLower();
  EXPECT_EQ(Text(b), "mixed \xc9");
  b.ToUpper();
  EXPECT_EQ(Text(b), "MIXED \xc9");
}

TEST(StringBuffer, Comparisons) {
  TrackingAllocator alloc;
  StringBuffer empty(&alloc, 0), other_empty(&alloc, 0);
  // A buffer without text equals null but not "", while Differs treats the two alike. Equals and
  // Differs are therefore not opposites: both are false for "" here.
  EXPECT_TRUE(empty.Equals(nullptr));
  EXPECT_FALSE(empty.Equals(""));
  EXPECT_TRUE(empty.EqualsBuffer(other_empty));
  EXPECT_FALSE(empty.Differs(""));  // StrCmp's rules: null equals empty
  StringBuffer abc(&alloc, "abc", 0), abd(&alloc, "abd", 0), ab(&alloc, "ab", 0);
  EXPECT_TRUE(abc.Equals("abc"));
  EXPECT_FALSE(abc.Equals(nullptr));
  EXPECT_FALSE(abc.EqualsBuffer(empty));
  EXPECT_TRUE(abc.EqualsBuffer(abc));
  EXPECT_TRUE(abc.Differs("abd"));
  EXPECT_TRUE(abc.DiffersBuffer(abd));
  EXPECT_TRUE(abc.DiffersBuffer(ab));
  StringBuffer abc2(&alloc, "abc", 3);
  EXPECT_FALSE(abc.DiffersBuffer(abc2));
  char* copy = abc.CopyText();
  EXPECT_STREQ(copy, "abc");
  char* blank = empty.CopyText();
  EXPECT_STREQ(blank, "");
  StringBuffer::FreeText(&alloc, copy);
  StringBuffer::FreeText(&alloc, blank);
}

TEST(StringBuffer, ArraysOfBuffers) {
  TrackingAllocator alloc;
  StringBuffer* array = NewStringBufferArray(&alloc, 3);
  ASSERT_NE(array, nullptr);
  // Two words precede the first element, the element size and the count. DeleteStringBufferArray
  // is given only the array pointer and must find what it needs from there.
  const size_t* header = reinterpret_cast<const size_t*>(array) - 2;
  EXPECT_EQ(header[0], sizeof(StringBuffer));
  EXPECT_EQ(header[1], 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(array[i].grow_mask(), 31u);
    EXPECT_EQ(array[i].allocator(), &alloc);
    array[i].AppendInt(i, 10);
  }
  EXPECT_EQ(Text(array[2]), "2");
  DeleteStringBufferArray(array);
  DeleteStringBufferArray(nullptr);
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(alloc.bad_frees, 0);
  EXPECT_EQ(NewStringBufferArray(nullptr, 3), nullptr);
  // The count times the element size overflows size_t; the call must fail rather than allocate a
  // wrapped, too small size.
  EXPECT_EQ(NewStringBufferArray(&alloc, SIZE_MAX / 8), nullptr);
}

}  // namespace
