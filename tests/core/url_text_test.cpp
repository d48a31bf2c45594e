#include "player/data/url_text.h"

#include <gtest/gtest.h>

#include <string>

#include "player/data/url.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "tests/core/core_test_env.h"
#include "tests/core/latin1_converter.h"
#include "tests/support/test_allocator.h"

namespace {

TEST(KnownURLSchemes, NineInOrder) {
  const char* const want[] = {"http://", "https://", "ftp://",  "mp3://", "ipod://",
                              "pop3://", "feed://",  "sys://", "exec://"};
  KnownURLSchemes list;
  ASSERT_EQ(GetKnownURLSchemes(&list), &list);
  for (int i = 0; i < KnownURLSchemes::kCount; ++i) EXPECT_STREQ(list.names[i], want[i]);
  EXPECT_EQ(list.names[KnownURLSchemes::kCount], nullptr);
  EXPECT_EQ(GetKnownURLSchemes(nullptr), nullptr);
}

TEST(KnownURLSchemes, EngineContextKeepsTheList) {
  EngineEnv engine;
  const KnownURLSchemes* schemes = engine.context()->url_schemes();
  ASSERT_NE(schemes, nullptr);
  EXPECT_STREQ(schemes->names[0], "http://");
  EXPECT_STREQ(schemes->names[8], "exec://");
  EXPECT_EQ(schemes->names[9], nullptr);
}

TEST(IsPortAllowed, ByKind) {
  struct Case {
    int32_t port;
    int32_t kind;
    bool allowed;
  };
  const Case cases[] = {
      {21, URL::kHttp, false},        {21, URL::kFtp, true},         {20, URL::kHttp, false},
      {20, URL::kFtp, true},          {8080, URL::kHttp, true},      {8080, URL::kFtp, true},
      {80, URL::kHttp, true},         {443, URL::kHttp, true},       {6000, URL::kHttp, false},
      {6000, URL::kFtp, false},       {1, URL::kHttp, false},        {2, URL::kHttp, true},
      {25, URL::kFtp, false},         {2049, URL::kHttp, false},     {6001, URL::kHttp, true},
      {65535, URL::kHttp, true},      {0, URL::kHttp, true},
      // Ports that no TCP connection has.
      {65536, URL::kHttp, false},     {URL::kBadPort, URL::kHttp, false},
      {URL::kNoPort, URL::kFtp, false},
      // Other kinds are not network URLs.
      {25, URL::kFile, true},         {6000, URL::kMp3, true},       {21, URL::kNetworkPath, true},
      {URL::kBadPort, URL::kSys, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(IsPortAllowed(c.port, c.kind), c.allowed);
  }
}

// The ports a URL names, as parsed, through the port test.
TEST(IsPortAllowed, ParsedURLs) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://h:21/x", false},  {"ftp://h:21/x", true},   {"ftp://h/x", true},
      {"http://h:6000/", false}, {"feed://h:25/", false},  {"https://h/", true},
      {"http://h:99999999999/", false},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    URL url(&allocator, c.url, nullptr, false, nullptr);
    EXPECT_EQ(IsPortAllowed(url.port(), url.kind()), c.allowed);
  }
}

std::string Reduced(const KnownURLSchemes* schemes, Allocator* allocator, const char* text,
                    bool keep_full_host) {
  std::string s = text;
  ReduceURLToDomain(schemes, allocator, &s[0], keep_full_host);
  return s.c_str();
}

TEST(ReduceURLToDomain, Texts) {
  struct Case {
    const char* text;
    bool keep_full_host;
    const char* want;
  };
  const Case cases[] = {
      {"http://www.a.com:8080/x", false, "a.com"},
      {"http://www.a.com:8080/x", true, "www.a.com"},
      {"http://a.b.c.com/x", false, "b.c.com"},
      {"http://a.com/x", false, "a.com"},
      {"http://localhost/x", false, "localhost"},
      {"HTTPS://WWW.A.COM", false, "A.COM"},
      {"http://192.168.1.5:80/x", false, "192.168.1.5"},
      {"http://10.0.0.1/x", true, "10.0.0.1"},
      {"http://www.a%2Ecom.b.c/", false, "www.a%2Ecom.b.c"},
      {"http://h:/x", false, "h:"},
      {"http://h:8080", false, "h"},
      {"feed://news.a.com/rss", false, "a.com"},
      {"xmlsocket://chat.a.com:9000", false, "a.com"},
      {"exec://ls", false, "ls"},
      // The host ends where the network layer ends it: no label of a query
      // passes for the domain.
      {"http://localhost?x.a.com/", false, "localhost"},
      {"http://evil#.a.com/", false, "evil"},
      // A network path goes through "http://host/"; other texts stay.
      {"file:////srv.a.com/share/x.swf", false, "a.com"},
      {"file:////srv.a.com/share/x.swf", true, "srv.a.com"},
      {"file:////srv/share/x.swf", false, "file:////srv/share/x.swf"},
      {"file:///C|/x.swf", false, "file:///C|/x.swf"},
      {"rtsp://a.b.c/", false, "rtsp://a.b.c/"},
      {"", false, ""},
  };
  EngineEnv engine;
  Allocator* allocator = engine.context()->pool_allocator();
  const KnownURLSchemes* schemes = engine.context()->url_schemes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.keep_full_host ? " (full host)" : ""));
    EXPECT_EQ(Reduced(schemes, allocator, c.text, c.keep_full_host), c.want);
  }
  // Without a scheme list only xmlsocket and network paths are reduced.
  EXPECT_EQ(Reduced(nullptr, allocator, "http://www.a.com/", false), "http://www.a.com/");
  EXPECT_EQ(Reduced(nullptr, allocator, "xmlsocket://www.a.com/", false), "a.com");
  EXPECT_EQ(Reduced(nullptr, allocator, "file:////srv.a.com/x", false), "a.com");
  ReduceURLToDomain(schemes, allocator, nullptr, false);
}

// The site of a URL in the player's shares: no user part, no port, case
// folded, every local URL one site.
TEST(URLSiteText, Texts) {
  struct Case {
    const char* url;
    bool local;
    const char* want;  // null: none
  };
  const Case cases[] = {
      {"http://localhost:8080/child.swf", false, "http://localhost"},
      {"http://u0@localhost:8080/child.swf", false, "http://localhost"},
      {"http://u1:secret@LocalHost:81/x", false, "http://localhost"},
      {"HTTPS://WWW.A.com/x", false, "https://www.a.com"},
      {"http://a@b@127.0.0.1/x", false, "http://127.0.0.1"},
      // The host ends where the network layer ends it: an '@' after it is
      // no user part.
      {"http://127.0.0.1/a@localhost", false, "http://127.0.0.1"},
      {"http://127.0.0.1?a@localhost", false, "http://127.0.0.1"},
      {"http://[::1]:80/x", false, "http://[::1]"},
      {"file:///usr/master.swf", true, "file://"},
      {"/usr/master.swf", true, "file://"},
      {"no scheme", false, nullptr},
      {nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(null)");
    char out[64];
    const bool made = URLSiteText(c.url, c.local, out, sizeof out);
    EXPECT_EQ(made, c.want != nullptr);
    if (made && c.want) EXPECT_STREQ(out, c.want);
  }
  char small[17];
  EXPECT_TRUE(URLSiteText("http://localhost/", false, small, sizeof small));
  EXPECT_FALSE(URLSiteText("http://localhost1/", false, small, sizeof small)) << "one byte too long";
  EXPECT_STREQ(small, "");
  EXPECT_STREQ(HostAfterUserPart("u:p@host"), "host");
  EXPECT_STREQ(HostAfterUserPart("host"), "host");
}

TEST(IsWindowTarget, Names) {
  struct Case {
    const char* text;
    bool window;
  };
  const Case cases[] = {
      {nullptr, true},    {"", true},         {"_self", true},    {"_SELF", true},
      {"_parent", true},  {"_Top", true},     {"_blank", false},  {"_top ", false},
      {"_level0", false}, {"frame1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(IsWindowTarget(c.text), c.window);
  }
}

TEST(IsPrivateIPv4Address, Texts) {
  struct Case {
    const char* text;
    bool is_private;
  };
  const Case cases[] = {
      {"10.0.0.1", true},          {"10.255.255.255", true},   {"172.16.0.1", true},
      {"172.31.9.9", true},        {"172.15.0.1", false},      {"172.32.0.1", false},
      {"192.168.1.5", true},       {"192.169.1.5", false},     {"11.0.0.1", false},
      {"010.0.0.1", true},         {"10.0.0.256", false},      {"10.0.0", false},
      {"10.0.0.1.", false},        {"10.0.0.1/x", false},      {"10..0.1", false},
      {"10.0.0.1a", false},        {"a.b.c.d", false},         {"", false},
      {nullptr, false},            {"10.0.0.99999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(IsPrivateIPv4Address(c.text), c.is_private);
  }
}

TEST(URLSchemeOf, Texts) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"ftp://x", "ftp:"},        {"MailTo:a@b", "MailTo:"}, {"svn+ssh://h", "svn+ssh:"},
      {"x-y:z", "x-y:"},          {"pop3://m", "http:"},     {"://x", "http:"},
      {"a b:c", "http:"},         {"no scheme", "http:"},    {"", "http:"},
      {nullptr, "http:"},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char* scheme = URLSchemeOf(&allocator, c.text);
    ASSERT_NE(scheme, nullptr);
    EXPECT_STREQ(scheme, c.want);
    allocator.Free(scheme);
  }
  allocator.fail_next = true;
  EXPECT_EQ(URLSchemeOf(&allocator, "ftp://x"), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

TEST(IsNewWindowRequest, TargetsAndFlags) {
  struct Case {
    bool has_object;
    const char* target;
    uint32_t flags;
    int version;
    bool window;
  };
  const Case cases[] = {
      {false, "_blank", 0, 7, true},
      {false, "", 0, 7, true},
      {false, nullptr, 0, 7, true},
      {true, "_blank", 0, 7, false},
      {false, "_level1", 0, 7, false},
      {false, "_level1/clip", 0, 7, false},
      // Level names ignore case up to SWF 6.
      {false, "_LEVEL1", 0, 6, false},
      {false, "_LEVEL1", 0, 7, true},
      {false, "_blank", 0x20, 7, false},
      {false, "_blank", 0x40, 7, false},
      {false, "_blank", 0x80, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target ? c.target : "(null)") + " flags " +
                 std::to_string(c.flags));
    EXPECT_EQ(IsNewWindowRequest(c.has_object, c.target, c.flags, c.version), c.window);
  }
}

TEST(NextChar, CodePageSteps) {
  struct Case {
    const char* text;
    int code_page;
    int step;
  };
  const Case cases[] = {
      {"ab", 0, 1},           {"\x83\x40z", 12, 2},   {"\x83\x40z", 0, 1},
      {"\x83\x40z", 1, 1},    {"\x83", 12, 1},        {"\xA1\xA1", 13, 2},
      {"", 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " cp " + std::to_string(c.code_page));
    EXPECT_EQ(NextChar(c.text, c.code_page) - c.text, c.step);
  }
  EXPECT_EQ(NextChar(nullptr, 12), nullptr);
}

struct DecodeCase {
  const char* text;
  int version;
  bool byte_mode;
  bool plus_is_char;
  bool to_utf8;
  const char* want;
};

// Decodes a whole text one character at a time.
std::string DecodeAll(const DecodeCase& c, CodePageConverter* converter, Allocator* allocator) {
  StringBuffer buffer(allocator, 5);
  buffer.Reserve(3 * strlen(c.text) + 1);
  int steps = 0;
  for (const char* p = c.text; *p; ++steps) {
    const char* next = AppendURLDecodedChar(converter, p, &buffer, c.version, c.byte_mode,
                                            c.plus_is_char, c.to_utf8);
    EXPECT_GT(next, p);
    EXPECT_LE(next, c.text + strlen(c.text));
    p = next;
  }
  return std::string(buffer.c_str(), buffer.length());
}

TEST(AppendURLDecodedChar, Texts) {
  const DecodeCase cases[] = {
      {"a%41b", 6, false, false, false, "aAb"},
      {"a+b", 6, false, false, false, "a b"},
      {"a+b", 6, false, true, false, "a+b"},
      // With plus_is_char the decoded separators stay escaped.
      {"%2B%26%25%3D%41", 6, false, true, false, "%2B%26%25%3DA"},
      {"%2B%26", 6, false, false, false, "+&"},
      // Bad escapes are dropped with one or two more characters.
      {"x%zzy", 6, false, false, false, "xzy"},
      {"x%4zy", 6, false, false, false, "xy"},
      // ... never past the end of the text.
      {"x%", 6, false, false, false, "x"},
      {"x%4", 6, false, false, false, "x"},
      {"%", 5, false, false, false, ""},
      // A multi-byte UTF-8 character is copied whole from SWF 6 on.
      {"\xC3\xA9%C3%A9", 6, false, false, false, "\xC3\xA9\xC3\xA9"},
      {"\xE2\x82\xAC+", 7, false, false, false, "\xE2\x82\xAC "},
      // A sequence cut short by the end stops there.
      {"\xE2\x82", 6, false, false, false, "\xE2\x82"},
      // Bytes below SWF 6 or in byte mode; with to_utf8 a decoded byte
      // comes from the code page.
      {"\xE9%E9", 5, false, false, false, "\xE9\xE9"},
      {"\xE9%E9", 5, false, false, true, "\xE9\xC3\xA9"},
      {"%E9%41", 6, true, false, true, "\xC3\xA9"
                                      "A"},
      {"%2B", 5, false, true, true, "%2B"},
  };
  TestAllocator allocator;
  Latin1Converter converter;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " v" + std::to_string(c.version));
    EXPECT_EQ(DecodeAll(c, &converter, &allocator), c.want);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(AppendURLDecodedChar, EdgesOfTheText) {
  TestAllocator allocator;
  StringBuffer buffer(&allocator, 5);
  const char* empty = "";
  EXPECT_EQ(AppendURLDecodedChar(nullptr, empty, &buffer, 6, false, false, false), empty);
  EXPECT_EQ(AppendURLDecodedChar(nullptr, nullptr, &buffer, 6, false, false, false), nullptr);
  // Without a buffer the text is only stepped.
  const char* text = "%41b";
  EXPECT_EQ(AppendURLDecodedChar(nullptr, text, nullptr, 6, false, false, false), text + 3);
  // Without a converter the byte is kept as it is; ASCII needs none.
  const char* e9 = "%E9";
  AppendURLDecodedChar(nullptr, e9, &buffer, 5, false, false, true);
  EXPECT_EQ(std::string(buffer.c_str()), "\xE9");
  Latin1Converter converter;
  AppendURLDecodedChar(&converter, "%41", &buffer, 5, false, false, true);
  EXPECT_EQ(converter.calls, 0);
  // Out of memory in the conversion loses the character, nothing else.
  allocator.fail_next = true;
  AppendURLDecodedChar(&converter, e9, &buffer, 5, false, false, true);
  EXPECT_EQ(std::string(buffer.c_str()), "\xE9"
                                         "A");
}

}  // namespace
