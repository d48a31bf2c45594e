/*
 * Checks the MD5 code from several sides: known digests, input cut into pieces, the md5sum
 * command, and direct looks at the context's state and count words. Most tests turn a digest into
 * upper-case hex text, so results compare as strings and a failure prints readably. A context is
 * initialised, fed and finalised in that order; the last step clears it, so using it again takes a
 * new initialisation. Tests that take an allocator also check that its live count returns to zero.
 */
#include "player/runtime/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_allocator.h"

namespace {

// The string is built up to the first zero byte of the array, so MD5DigestText has to terminate
// what it writes.
std::string Hex(const uint8_t digest[kMD5DigestSize]) {
  char text[kMD5TextSize];
  MD5DigestText(digest, text);
  return text;
}

// The one-call route; the tests that feed a context in pieces use its result as their reference.
std::string DigestOf(const void* bytes, size_t length) {
  uint8_t digest[kMD5DigestSize];
  MD5Digest(bytes, length, digest);
  return Hex(digest);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower has no defined result for a negative char
  // other than EOF.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Seeded bytes that are not a repeating pattern.
std::vector<uint8_t> TestBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // The + 1 makes seed 0 start from x = 1; a state of zero would stay zero through the shifts and
  // xors below and give only zero bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<uint8_t>(x >> 11);
  }
  return v;
}

// The digest that the system's md5sum prints for a file, upper-cased; empty
// when it cannot be run.
std::string Md5sumOf(const std::string& path) {
  std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::string();
  char line[256] = {};
  bool got = fgets(line, sizeof(line), pipe) != nullptr;
  // pclose stands first so that the pipe is closed whether or not a line was read. A failing
  // command, no output or fewer than 32 characters all give the empty string.
  if (pclose(pipe) != 0 || !got || strlen(line) < 32) return std::string();
  std::string digest(line, 32);
  for (char& c : digest) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return digest;
}

TEST(MD5, PublishedTestSuite) {
  struct Case {
    const char* input;
    const char* want;
  };
  // The 62-character input needs a second 64-byte block for its padding (62 + 1 + 8 = 71), and the
  // 80-digit one has more than a full block of data. Lengths come from strlen, so an input here
  // cannot contain a zero byte.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890" "1234567890" "1234567890" "1234567890"
       "1234567890" "1234567890" "1234567890" "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string got = DigestOf(c.input, strlen(c.input));
    EXPECT_EQ(Lower(got), c.want);
    // The text is upper case.
    for (char ch : got) EXPECT_FALSE(islower(static_cast<unsigned char>(ch)));
  }
}

// Around the block and padding boundaries: fed in one piece, in pieces of
// 1, 21 and the rest, and byte by byte, the digest is the same.
TEST(MD5, PiecesGiveTheDigestOfTheWhole) {
  // Padding adds one byte and an 8-byte length, so 55 bytes still fit one block (55 + 1 + 8 = 64)
  // and 56 need a second; 119 and 120 are the same edge one block later. No size may be below 22,
  // or n - 22 would wrap; at 22 the last piece is empty.
  const size_t sizes[] = {22, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = TestBytes(n, static_cast<uint32_t>(n));
    std::string whole = DigestOf(data.data(), n);

    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), 1);
    MD5Update(&context, data.data() + 1, 21);
    MD5Update(&context, data.data() + 22, n - 22);
    uint8_t digest[kMD5DigestSize];
    MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), whole);

    MD5Init(&context);
    for (size_t i = 0; i < n; ++i) MD5Update(&context, &data[i], 1);
    MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), whole);
  }
}

// Every way of cutting one input in two gives the same digest.
TEST(MD5, EverySplitPoint) {
  std::vector<uint8_t> data = TestBytes(200, 7);
  std::string whole = DigestOf(data.data(), data.size());
  // The bound is inclusive: cuts 0 and 200 make the first or the second update empty.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    SCOPED_TRACE(cut);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), cut);
    MD5Update(&context, data.data() + cut, data.size() - cut);
    uint8_t digest[kMD5DigestSize];
    MD5Final(digest, &context);
    // An assertion, so the first bad cut ends the test instead of up to 201 failures being listed.
    ASSERT_EQ(Hex(digest), whole);
  }
}

TEST(MD5, AgreesWithTheSystemTool) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  // 65536 + 17 ends 17 bytes into a block, and 300000 bytes run through more than 4,600 blocks.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 65536 + 17, 300000};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = TestBytes(n, static_cast<uint32_t>(n) + 99);
    ASSERT_TRUE(root.WriteFile("/data.bin", data.data(), data.size()));
    std::string want = Md5sumOf(root.Path("/data.bin"));
    // An empty string here means that md5sum could not be run, which fails the test; it needs the
    // tool on the machine.
    ASSERT_EQ(want.size(), 32u);
    EXPECT_EQ(DigestOf(data.data(), n), want);
  }
  // A movie as the player gets it.
  swftest::Movie movie(6);
  movie.Compressed();
  movie.ShowFrame();
  swftest::Bytes swf = movie.Finish();
  ASSERT_TRUE(root.WriteFile("/movie.swf", swf.data(), swf.size()));
  TestAllocator allocator;
  char* text = MD5TextAlloc(&allocator, swf.data(), swf.size());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), Md5sumOf(root.Path("/movie.swf")));
  allocator.Free(text);
  EXPECT_EQ(allocator.live, 0);
}

TEST(MD5, FinalClearsTheContext) {
  std::vector<uint8_t> data = TestBytes(100, 3);
  // The comparison below covers every byte of the context, so buffered input left behind would
  // show as well as state and count.
  const MD5Context zero = {};
  // 10 bytes leave a partly filled block, 64 leave none over, and 100 leave 36 bytes after one
  // full block.
  for (size_t n : {size_t{0}, size_t{10}, size_t{64}, size_t{100}}) {
    SCOPED_TRACE(n);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), n);
    uint8_t digest[kMD5DigestSize];
    MD5Final(digest, &context);
    EXPECT_EQ(memcmp(&context, &zero, sizeof(context)), 0);
    // Initialised again, it serves another digest.
    MD5Init(&context);
    MD5Update(&context, data.data(), n);
    uint8_t again[kMD5DigestSize];
    MD5Final(again, &context);
    EXPECT_EQ(memcmp(digest, again, sizeof(digest)), 0);
  }
}

TEST(MD5, BitCountIsSixtyFourBitsLowWordFirst) {
  MD5Context context;
  MD5Init(&context);
  EXPECT_EQ(context.state[0], 0x67452301u);
  EXPECT_EQ(context.state[1], 0xefcdab89u);
  EXPECT_EQ(context.state[2], 0x98badcfeu);
  EXPECT_EQ(context.state[3], 0x10325476u);
  const uint8_t three[3] = {1, 2, 3};
  MD5Update(&context, three, 3);
  EXPECT_EQ(context.count[0], 24u);
  EXPECT_EQ(context.count[1], 0u);
  // As after 2^29 - 1 bytes: one more byte carries into the high word.
  context.count[0] = 0xFFFFFFF8u;
  // One byte adds 8 bits: 0xFFFFFFF8 + 8 is 2^32, so the low word wraps to 0 and the high word
  // becomes 1.
  MD5Update(&context, three, 1);
  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(context.count[1], 1u);
}

TEST(MD5, NullInputsChangeNothing) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, nullptr, 10);
  MD5Update(&context, "abc", 0);
  MD5Update(nullptr, "abc", 3);
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &context);
  // The digest of no bytes, which shows that none of the three updates above reached the context.
  EXPECT_EQ(Hex(digest), "D41D8CD98F00B204E9800998ECF8427E");
  MD5Init(nullptr);
  // A null context only has to be tolerated; what the digest holds afterwards is not checked.
  MD5Final(digest, nullptr);
}

TEST(MD5, TextFromAnAllocator) {
  TestAllocator allocator;
  char* text = MD5TextAlloc(&allocator, "abc", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(allocator.live, 1);
  allocator.Free(text);
  EXPECT_EQ(allocator.live, 0);

  EXPECT_EQ(MD5TextAlloc(nullptr, "abc", 3), nullptr);
  // With the next allocation refused the result is null, and no block may stay behind.
  allocator.fail_next = true;
  EXPECT_EQ(MD5TextAlloc(&allocator, "abc", 3), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
