// The host URL stream of a load: its open hands the host a record of the
// request (scheme, host, port, location, method, post data, content type,
// target flags, version text); without a URL the host is not asked.
#include <gtest/gtest.h>

#include "player/core/load_request.h"
#include "player/host/platform_url_stream.h"
#include "tests/host/host_fixture.h"

namespace {

class PlatformURLStreams : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_NE(nullptr, Create());
  }
};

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
    uint32_t flags;
    int32_t answer;
    bool opened;
    RecordingHost::StreamOpen want;
  };
  const Case cases[] = {
      {"a GET into a level", "http://a.example:8080/m.swf?x=1", nullptr, 0x80, 1, true,
       {0, "http://", "a.example", 8080, "/m.swf?x=1", false, "", 0, false, "", true, false,
        "9,1,122,0"}},
      {"a POST of a text into an object", "https://b.example/f.cgi", "a=1", 0x100, 1, true,
       {0, "https://", "b.example", 443, "/f.cgi", true, "a=1", 3, false, "", false, true,
        "9,1,122,0"}},
      {"a host that refuses", "ftp://c.example/x", nullptr, 0, 0x10000, false,
       {0, "ftp://", "c.example", 21, "/x", false, "", 0, false, "", false, false,
        "9,1,122,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.open_stream_result = c.answer;
    PlatformURLStream* stream = PlatformURLStream::Create(player());
    ASSERT_NE(nullptr, stream);
    const int32_t post_bytes = c.post ? 3 : 0;
    ASSERT_TRUE(stream->Set(c.url, c.post, post_bytes, nullptr, nullptr, nullptr, c.flags, nullptr,
                            {0, 0, nullptr}));
    EXPECT_EQ(c.opened, stream->Open());
    ASSERT_FALSE(host.stream_opens.empty());
    const RecordingHost::StreamOpen& got = host.stream_opens.back();
    EXPECT_EQ(static_cast<int32_t>(stream->id), got.stream);
    EXPECT_EQ(c.want.protocol, got.protocol);
    EXPECT_EQ(c.want.host, got.host);
    EXPECT_EQ(c.want.port, got.port);
    EXPECT_EQ(c.want.location, got.location);
    EXPECT_EQ(c.want.post, got.post);
    EXPECT_EQ(c.want.post_data, got.post_data);
    EXPECT_EQ(c.want.post_length, got.post_length);
    EXPECT_EQ(c.want.has_content_type, got.has_content_type);
    EXPECT_EQ(c.want.into_target, got.into_target);
    EXPECT_EQ(c.want.into_object, got.into_object);
    EXPECT_EQ(c.want.version, got.version);
    delete stream;
  }
}

TEST_F(PlatformURLStreams, AContentTypeAloneMakesAPost) {
  PlatformURLStream* stream = PlatformURLStream::Create(player());
  ASSERT_NE(nullptr, stream);
  ASSERT_TRUE(stream->Set("http://a.example/x", nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                          {0, 0, nullptr}));
  char headers[] = "text/xml\r\nX-Mine: 1";
  stream->request_headers = headers;
  EXPECT_TRUE(stream->Open());
  stream->request_headers = nullptr;  // the test's own text
  const RecordingHost::StreamOpen& got = host.stream_opens.back();
  EXPECT_TRUE(got.post);
  EXPECT_TRUE(got.has_content_type);
  EXPECT_EQ("text/xml\r\nX-Mine: 1", got.content_type);
  EXPECT_EQ("", got.post_data);
  delete stream;
}

}  // namespace
