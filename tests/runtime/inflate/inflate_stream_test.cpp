#include "player/runtime/inflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

// The linker sends every call of these two functions here first.
extern "C" {
int __real_inflateInit_(z_streamp strm, const char* version, int stream_size);
int __real_inflateEnd(z_streamp strm);

static int g_init_calls = 0;
static int g_end_calls = 0;
static bool g_refuse_init = false;

int __wrap_inflateInit_(z_streamp strm, const char* version, int stream_size) {
  ++g_init_calls;
  if (g_refuse_init) return Z_MEM_ERROR;
  return __real_inflateInit_(strm, version, stream_size);
}
int __wrap_inflateEnd(z_streamp strm) {
  ++g_end_calls;
  return __real_inflateEnd(strm);
}
}

namespace {

class InflateStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_init_calls = 0;
    g_end_calls = 0;
    g_refuse_init = false;
  }
  void TearDown() override { g_refuse_init = false; }
};

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  uLongf size = compressBound(in.size());
  std::vector<uint8_t> out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, in.data(), in.size(), 9));
  out.resize(size);
  return out;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 24) : i);
  }
  return v;
}

TEST_F(InflateStreamTest, NeverInitialisedCallsNothing) {
  { InflateStream s; }
  EXPECT_EQ(0, g_init_calls);
  EXPECT_EQ(0, g_end_calls);
}

TEST_F(InflateStreamTest, FailedInitCallsNothingAtDestruction) {
  g_refuse_init = true;
  {
    InflateStream s;
    EXPECT_FALSE(s.Init());
    EXPECT_FALSE(s.initialised());
    // A stream zlib never accepted is not handed to it.
    EXPECT_EQ(Z_STREAM_ERROR, s.Inflate());
  }
  EXPECT_EQ(1, g_init_calls);
  EXPECT_EQ(0, g_end_calls);
}

TEST_F(InflateStreamTest, EndEarlyThenDestroyEndsOnce) {
  {
    InflateStream s;
    ASSERT_TRUE(s.Init());
    s.End();
    EXPECT_EQ(1, g_end_calls);
    s.End();
  }
  EXPECT_EQ(1, g_init_calls);
  EXPECT_EQ(1, g_end_calls);
}

TEST_F(InflateStreamTest, DestroyAfterInitEndsOnce) {
  {
    InflateStream s;
    ASSERT_TRUE(s.Init());
  }
  EXPECT_EQ(1, g_end_calls);
}

// The library's own version and stream size are accepted: a real stream
// inflates in small steps, each step measured by the growth of the total.
TEST_F(InflateStreamTest, InflatesInSmallSteps) {
  const std::vector<uint8_t> plain = Pattern(20000);
  const std::vector<uint8_t> packed = Deflate(plain);
  InflateStream s;
  ASSERT_TRUE(s.Init());
  std::vector<uint8_t> out(plain.size() + 16);
  size_t in_pos = 0;
  uint64_t produced = 0;
  int result = Z_OK;
  int calls = 0;
  while (result == Z_OK && calls < 100000) {
    ++calls;
    const uint32_t in_n = static_cast<uint32_t>(std::min<size_t>(37, packed.size() - in_pos));
    s.SetInput(packed.data() + in_pos);
    s.SetInputLength(in_n);
    s.SetOutput(out.data() + produced);
    s.SetOutputLength(static_cast<uint32_t>(std::min<size_t>(500, out.size() - produced)));
    const uint64_t before = s.GetTotalOut();
    result = s.Inflate();
    in_pos += in_n - s.GetInputLength();
    produced += s.GetTotalOut() - before;
    if (result == Z_BUF_ERROR && in_pos < packed.size()) result = Z_OK;
  }
  EXPECT_EQ(Z_STREAM_END, result);
  ASSERT_EQ(plain.size(), produced);
  EXPECT_EQ(0, memcmp(plain.data(), out.data(), plain.size()));
  EXPECT_EQ(plain.size(), s.GetTotalOut());
}

TEST_F(InflateStreamTest, CorruptDataIsReportedUnchanged) {
  std::vector<uint8_t> packed = Deflate(Pattern(1000));
  packed[0] = 0x79;  // header check bits no longer match
  InflateStream s;
  ASSERT_TRUE(s.Init());
  uint8_t out[64];
  s.SetInput(packed.data());
  s.SetInputLength(static_cast<uint32_t>(packed.size()));
  s.SetOutput(out);
  s.SetOutputLength(sizeof out);
  EXPECT_EQ(Z_DATA_ERROR, s.Inflate());
  EXPECT_EQ(0u, s.GetTotalOut());
  EXPECT_EQ(sizeof out, s.GetOutputLength());
}

}  // namespace

namespace {

// Why Init passes the library's own figures: a fixed old version text with a
// 32-bit stream size is refused by the zlib of a 64-bit build.
TEST_F(InflateStreamTest, FixedOldFiguresAreRefusedHere) {
  z_stream s;
  memset(&s, 0, sizeof s);
  EXPECT_EQ(Z_VERSION_ERROR, inflateInit_(&s, "1.1.3", 56));
  EXPECT_EQ(Z_OK, inflateInit_(&s, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
  inflateEnd(&s);
}

}  // namespace
