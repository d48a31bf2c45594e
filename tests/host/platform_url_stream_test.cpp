// The host URL stream of a load: its open hands the host a record of the
// request (scheme, host, port, location, method, post data, content type,
// target flags, version text); without a URL the host is not asked, and a
// stream that cannot be made is reported to the host at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/host/platform_url_stream.h"
#include "tests/host/host_fixture.h"

namespace {

// Gives each test a running player, because a stream is made for a player. The tests delete their
// streams themselves, before the fixture takes the player down.
class PlatformURLStreams : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_NE(nullptr, Create());
  }
};

// A stream can be made before it has a URL. Open then fails inside the engine, without a call to
// the host.
TEST_F(PlatformURLStreams, AStreamWithoutAURLAsksTheHostNothing) {
  PlatformURLStream* stream = PlatformURLStream::Create(player());
  ASSERT_NE(nullptr, stream);
  EXPECT_FALSE(stream->Open());
  EXPECT_EQ(0, host.Count("OpenURLStream"));
  delete stream;
}

TEST_F(PlatformURLStreams, TheOpenRecordDescribesTheRequest) {
  struct Case {
    const char* name;
    const char* url;
    const char* post;
    int32_t post_bytes;  // 0: the post data is a text
    // The rows tie three bits to fields of the record: 0x80 sets into_target, 0x100 sets
    // into_object and 0x20 sets no_input_context.
    uint32_t flags;
    // What the host's callback returns. 1 and 7 both open the stream, while 0x10000, whose low 16
    // bits are all zero, counts as a refusal.
    int32_t answer;
    bool opened;
    const char* protocol;
    const char* host;
    // A port written in the URL is used as it stands. Without one the scheme decides: 80 for http,
    // 443 for https and 21 for ftp.
    uint16_t port;
    const char* location;
    bool is_post;
    // The length is given for bytes and stays 0 for a text, which the host then has to read up to
    // its end. So "a=1" passed as 3 bytes gives 3, and "name=x%20y" gives 0.
    uint32_t post_length;
    bool into_target;
    bool no_input_context;
    bool into_object;
  };
  const Case cases[] = {
      {"a GET into a level", "http://a.example:8080/m.swf?x=1", nullptr, 0, 0x80, 1, true,
       "http://", "a.example", 8080, "/m.swf?x=1", false, 0, true, false, false},
      {"a POST of bytes into an object", "https://b.example/f.cgi", "a=1", 3, 0x100, 1, true,
       "https://", "b.example", 443, "/f.cgi", true, 3, false, false, true},
      {"a POST of an encoded text", "http://b.example/v.cgi", "name=x%20y", 0, 0, 1, true,
       "http://", "b.example", 80, "/v.cgi", true, 0, false, false, false},
      {"a load without an input context", "http://d.example/p.xml", nullptr, 0, 0x20, 7, true,
       "http://", "d.example", 80, "/p.xml", false, 0, false, true, false},
      {"a host that refuses", "ftp://c.example/x", nullptr, 0, 0, 0x10000, false, "ftp://",
       "c.example", 21, "/x", false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.open_stream_result = c.answer;
    PlatformURLStream* stream = PlatformURLStream::Create(player());
    ASSERT_NE(nullptr, stream);
    ASSERT_TRUE(stream->Set(c.url, c.post, c.post_bytes, nullptr, nullptr, nullptr, c.flags,
                            nullptr, {0, 0, nullptr}));
    EXPECT_EQ(c.opened, stream->Open());
    // The vector must hold an entry before back() is used. The refused row passes too, since the
    // host receives the full record before it answers.
    ASSERT_FALSE(host.stream_opens.empty());
    const RecordingHost::StreamOpen& got = host.stream_opens.back();
    EXPECT_EQ(static_cast<int32_t>(stream->id), got.stream);
    EXPECT_EQ(c.protocol, got.protocol);
    EXPECT_EQ(c.host, got.host);
    EXPECT_EQ(c.port, got.port);
    EXPECT_EQ(c.location, got.location);
    EXPECT_EQ(c.is_post, got.post);
    // A row without post data is compared with an empty text, because a null pointer cannot be
    // made into a std::string.
    EXPECT_EQ(c.post ? c.post : "", got.post_data);
    EXPECT_EQ(c.post_length, got.post_length);
    EXPECT_FALSE(got.has_content_type);
    EXPECT_EQ(c.into_target, got.into_target);
    EXPECT_EQ(c.no_input_context, got.no_input_context);
    EXPECT_EQ(c.into_object, got.into_object);
    EXPECT_TRUE(got.has_context);
    EXPECT_TRUE(got.reserved_clear);
    EXPECT_EQ("9,1,122,0", got.version);
    delete stream;
  }
}

// The record's layout: 72 bytes with 4-byte pointers, each pointer field
// widened in place on this build.
TEST(URLStreamOpenRecord, LaysOutItsFieldsByThePointerSize) {
  // With 4-byte pointers the total is 12 * 4 + 24 = 72, and with 8-byte pointers 12 * 8 + 24 =
  // 120. The one set of formulas therefore holds on both kinds of build.
  constexpr size_t P = sizeof(void*);
  EXPECT_EQ(0u, offsetof(SI_URLStreamOpen, protocol));
  EXPECT_EQ(P, offsetof(SI_URLStreamOpen, host));
  // The port takes up a full pointer-sized place, since the location follows at 3 * P.
  EXPECT_EQ(2 * P, offsetof(SI_URLStreamOpen, port));
  EXPECT_EQ(3 * P, offsetof(SI_URLStreamOpen, location));
  EXPECT_EQ(4 * P, offsetof(SI_URLStreamOpen, post));
  EXPECT_EQ(5 * P, offsetof(SI_URLStreamOpen, post_data));
  EXPECT_EQ(6 * P, offsetof(SI_URLStreamOpen, post_length));
  EXPECT_EQ(7 * P, offsetof(SI_URLStreamOpen, second_content_type));
  EXPECT_EQ(8 * P, offsetof(SI_URLStreamOpen, content_type));
  EXPECT_EQ(9 * P, offsetof(SI_URLStreamOpen, into_target));
  EXPECT_EQ(10 * P, offsetof(SI_URLStreamOpen, context));
  // From here to the version the fields keep fixed widths of two and four bytes and do not grow
  // with the pointer. They fill 24 bytes, so the version pointer lies at 68 or at 112.
  EXPECT_EQ(11 * P, offsetof(SI_URLStreamOpen, no_input_context));
  EXPECT_EQ(11 * P + 2, offsetof(SI_URLStreamOpen, into_object));
  EXPECT_EQ(11 * P + 4, offsetof(SI_URLStreamOpen, reserved_a));
  EXPECT_EQ(11 * P + 6, offsetof(SI_URLStreamOpen, reserved_b));
  EXPECT_EQ(11 * P + 8, offsetof(SI_URLStreamOpen, reserved_c));
  EXPECT_EQ(11 * P + 12, offsetof(SI_URLStreamOpen, reserved_d));
  EXPECT_EQ(11 * P + 16, offsetof(SI_URLStreamOpen, reserved_e));
  EXPECT_EQ(11 * P + 20, offsetof(SI_URLStreamOpen, reserved_f));
  EXPECT_EQ(11 * P + 24, offsetof(SI_URLStreamOpen, version));
  EXPECT_EQ(12 * P + 24, sizeof(SI_URLStreamOpen));
}

TEST_F(PlatformURLStreams, AStreamThatCannotBeMadeReportsCode14ToTheHostAtOnce) {
  // The engine heap may not grow any more: take what it has left.
  host.refuse_allocs = 1 << 30;
  Allocator* heap = player()->HeapAllocator();
  std::vector<void*> taken;
  // The sizes halve from 64 KB down to 16 bytes, so each round fills the gaps that were too small
  // for the round before.
  for (size_t size = 64 * 1024; size >= 16; size /= 2) {
    while (taken.size() < 200000) {
      void* block = heap->Alloc(size);
      if (!block) break;
      taken.push_back(block);
    }
  }
  // Reaching the cap would mean that the heap might still have room, and the check on Create below
  // would prove nothing.
  ASSERT_LT(taken.size(), 200000u);
  // The failed allocations above may have reported errors of their own. Clearing the list leaves
  // the 14 as the one entry that comes from the stream.
  host.errors.clear();
  EXPECT_EQ(nullptr, PlatformURLStream::Create(player()));
  EXPECT_EQ(std::vector<int32_t>{14}, host.errors);
  // The blocks go back before the second half, which shows that the same player can make streams
  // again once there is memory.
  for (void* block : taken) heap->Free(block);
  host.refuse_allocs = 0;
  host.errors.clear();
  PlatformURLStream* stream = PlatformURLStream::Create(player());
  EXPECT_NE(nullptr, stream);
  EXPECT_TRUE(host.errors.empty());
  delete stream;
}

TEST_F(PlatformURLStreams, AContentTypeAloneMakesAPost) {
  PlatformURLStream* stream = PlatformURLStream::Create(player());
  ASSERT_NE(nullptr, stream);
  ASSERT_TRUE(stream->Set("http://a.example/x", nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                          {0, 0, nullptr}));
  // The array is on the test's stack and is only lent to the stream, so the pointer has to be
  // taken out again before the stream is deleted.
  char headers[] = "text/xml\r\nX-Mine: 1";
  stream->request_headers = headers;
  EXPECT_TRUE(stream->Open());
  stream->request_headers = nullptr;  // the test's own text
  const RecordingHost::StreamOpen& got = host.stream_opens.back();
  // There is no post data at all, yet the request is marked as a post. The whole header text is
  // handed over as the content type, including the line after the first.
  EXPECT_TRUE(got.post);
  EXPECT_TRUE(got.has_content_type);
  EXPECT_EQ("text/xml\r\nX-Mine: 1", got.content_type);
  EXPECT_EQ("", got.post_data);
  delete stream;
}

}  // namespace
