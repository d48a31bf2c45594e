/*
 * Runs tables of texts through URL parsing, normalizing, resolving, escaping and sandbox-domain
 * lookup, and compares each piece that results. A URL takes its text either in the constructor or
 * through SetFromText and SetNormalized, and splits it at once into kind, scheme, host, port and
 * path. Settings that steer the split, such as the code page, therefore have to be set before the
 * text. Most tests share one counting allocator between their rows and end by checking that no
 * block is live, which requires every URL and buffer to be out of scope by then.
 */
#include "player/data/url.h"

#include <gtest/gtest.h>

#include <string>

#include "player/data/url_text.h"
#include "player/runtime/unicode_text.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/core/latin1_converter.h"
#include "tests/support/test_allocator.h"

namespace {

std::string Text(const StringBuffer& b) { return b.c_str(); }

// A string from a block of allocator, which it frees.
std::string Take(TestAllocator* allocator, char* block) {
  // A null block gets a text of its own, so a failed call can't pass for one that returned an
  // empty string.
  if (!block) return "(null)";
  std::string s = block;
  allocator->Free(block);
  return s;
}

// One row of expected pieces. A port of -1 marks a scheme that has no default port, while file
// URLs report 80 although they use none.
struct ParseCase {
  const char* text;
  int32_t kind;
  const char* scheme;
  const char* host;
  int32_t port;
  const char* path;
};

// The checks don't stop at the first mismatch, so a wrong row shows all its differing pieces at
// once.
void ExpectParsed(const URL& url, const ParseCase& c) {
  EXPECT_EQ(url.kind(), c.kind);
  EXPECT_EQ(Text(url.scheme()), c.scheme);
  EXPECT_EQ(Text(url.host()), c.host);
  EXPECT_EQ(url.port(), c.port);
  EXPECT_EQ(Text(url.path()), c.path);
}

TEST(URLParse, Pieces) {
  const ParseCase cases[] = {
      {"http://h:8080/a/b", URL::kHttp, "http://", "h", 8080, "/a/b"},
      {"http://h//x", URL::kHttp, "http://", "h", 80, "/x"},
      {"http://h", URL::kHttp, "http://", "h", 80, ""},
      {"HTTP://Host/X", URL::kHttp, "http://", "Host", 80, "/X"},
      {"https://h", URL::kHttp, "https://", "h", 443, ""},
      {"https://h:8443/s?q", URL::kHttp, "https://", "h", 8443, "/s?q"},
      {"feed://f.com/rss", URL::kHttp, "http://", "f.com", 80, "/rss"},
      {"ftp://f/pub", URL::kFtp, "ftp://", "f", 21, "/pub"},
      {"ftp://f:2121/pub", URL::kFtp, "ftp://", "f", 2121, "/pub"},
      {"mp3://t", URL::kMp3, "mp3://", "t", -1, ""},
      {"ipod://pod/list", URL::kIpod, "ipod://", "pod", -1, "/list"},
      {"pop3://mail/box", URL::kPop3, "pop3://", "mail", -1, "/box"},
      {"sys://dev/x", URL::kSys, "sys://", "dev", -1, "/x"},
      // exec has no host: the command is the path.
      {"exec://ls -l /tmp", URL::kExec, "exec://", "", -1, "ls -l /tmp"},
      // Several ':' in the host part: the last one gives the port.
      {"http://h:1:90/", URL::kHttp, "http://", "h:1", 90, "/"},
      {"http://[::1]:8080/x", URL::kHttp, "http://", "[::1]", 8080, "/x"},
      {"http://[::1]/x", URL::kHttp, "http://", "[::1]", 80, "/x"},
      // An empty port is the default one, as the network layer takes it.
      {"http://h:/x", URL::kHttp, "http://", "h", 80, "/x"},
      // The host part ends where the network layer ends it.
      {"http://h?q=a:5", URL::kHttp, "http://", "h", 80, "?q=a:5"},
      {"http://h#top:5", URL::kHttp, "http://", "h", 80, "#top:5"},
      // File URLs: the path decoded, the drive's '|' a ':'.
      {"file:///C|/x%41", URL::kFile, "file://", "", 80, "C:/xA"},
      {"file:///C|/a|b", URL::kFile, "file://", "", 80, "C:/a|b"},
      {"file:///a%zzb", URL::kFile, "file://", "", 80, "a"},
      {"file:///usr/x.swf", URL::kFile, "file://", "", 80, "usr/x.swf"},
      {"FILE:///d/movie.MFP", URL::kMfpFile, "file://", "", 80, "d/movie.MFP"},
      {"file:///.mfp", URL::kMfpFile, "file://", "", 80, ".mfp"},
      {"file:///mfp", URL::kFile, "file://", "", 80, "mfp"},
      // Network paths: a host with a dot or all digits that is not private.
      {"file:////s/share", URL::kFile, "file://", "", 80, "//s/share"},
      {"file:////h.i/share", URL::kNetworkPath, "file://", "h.i", 80, "/share"},
      {"file:////192.168.1.5/share", URL::kFile, "file://", "", 80, "//192.168.1.5/share"},
      {"file:////10.1.2.3/s", URL::kFile, "file://", "", 80, "//10.1.2.3/s"},
      {"file:////172.20.0.1/s", URL::kFile, "file://", "", 80, "//172.20.0.1/s"},
      {"file:////172.32.0.1/s", URL::kNetworkPath, "file://", "172.32.0.1", 80, "/s"},
      {"file:////1234/x", URL::kNetworkPath, "file://", "1234", 80, "/x"},
      {"file:////h.i", URL::kNetworkPath, "file://", "h.i", 80, ""},
      {"\\\\srv.example.com\\share\\f.swf", URL::kNetworkPath, "file://", "srv.example.com", 80,
       "\\share\\f.swf"},
      // Texts without a known scheme keep the kind they had.
      {"foo/bar.swf", URL::kFile, "file://", "", 80, "foo/bar.swf"},
      {"rtsp://x/y", URL::kFile, "rtsp://", "", 80, "x/y"},
      {"file://x", URL::kFile, "file://", "", 80, "x"},
      {"C:\\dir\\f.swf", URL::kFile, "file://", "", 80, "C:\\dir\\f.swf"},
  };
  TestAllocator allocator;
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(&allocator, c.text, nullptr, false, nullptr);
    ExpectParsed(url, c);
  }
  // Each URL died at the end of its turn of the loop, so a block still live here was leaked by one
  // of the rows.
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLParse, DrivePathBecomesFileURL) {
  TestAllocator allocator;
  URL url(&allocator, "C:\\dir\\f.swf", nullptr, false, nullptr);
  EXPECT_EQ(Text(url.full_text()), "file://C:\\dir\\f.swf");
  EXPECT_TRUE(url.IsValid());
}

// Escapes that would hide the end of a path end it.
TEST(URLParse, PathEndsAtBadOrZeroEscape) {
  // The kind is taken from the decoded path. "x.swf%00.mfp" is cut at the zero byte and stays a
  // plain file, while "x%2e%4D%66p" decodes to "x.Mfp" and becomes kMfpFile.
  const ParseCase cases[] = {
      {"file:///a%", URL::kFile, "file://", "", 80, "a"},
      {"file:///a%4", URL::kFile, "file://", "", 80, "a"},
      {"file:///a%4g", URL::kFile, "file://", "", 80, "a"},
      {"file:///x.swf%00.mfp", URL::kFile, "file://", "", 80, "x.swf"},
      {"file:///x%2e%4D%66p", URL::kMfpFile, "file://", "", 80, "x.Mfp"},
  };
  TestAllocator allocator;
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(&allocator, c.text, nullptr, false, nullptr);
    ExpectParsed(url, c);
  }
}

// A port has to be all digits and at most 65535. The number 4294967376 would wrap to 80 in 32 bits
// and pass for the default port, so the range check must not work on a wrapped value. Leading
// zeros are accepted: "00080" is 80.
TEST(URLParse, BadPortsAreMarked) {
  struct Case {
    const char* text;
    int32_t port;
  };
  const Case cases[] = {
      {"http://h:99999999999/", URL::kBadPort},
      {"http://h:4294967376/", URL::kBadPort},  // 2^32 + 80
      {"http://h:65536/", URL::kBadPort},
      {"http://h:-5/", URL::kBadPort},
      {"http://h:80x/", URL::kBadPort},
      {"http://h:+80/", URL::kBadPort},
      {"http://h:65535/", 65535},
      {"http://h:0/", 0},
      {"http://h:00080/", 80},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(&allocator, c.text, nullptr, false, nullptr);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(Text(url.host()), "h");
    // Port 0 and port 65535 both count as allowed here; the rows marked kBadPort must be refused,
    // whatever the kind's default is. The host is still "h" in those rows, so a bad port doesn't
    // spoil the other pieces.
    EXPECT_EQ(IsPortAllowed(url.port(), url.kind()), c.port >= 0);
  }
}

// A lead byte of the URL's code page keeps its trail byte: a trail that
// looks like '|' or '%' is no drive mark or escape.
TEST(URLParse, DoubleByteCharactersStayWhole) {
  TestAllocator allocator;
  URL url(&allocator);
  // The page must be set before the text, because SetFromText splits and decodes the path right
  // away and needs to know which bytes are lead bytes.
  url.set_code_page(12);
  url.SetFromText("file:///d/\x83|\x83%41.swf", nullptr, false);
  // '%' is no trail byte: the escape is read.
  EXPECT_EQ(Text(url.path()), "d/\x83|\x83"
                              "A.swf");
  EXPECT_EQ(url.code_page(), 12);

  // The constructor parses before a code page can be set, so each byte stands alone: the '|' after
  // 0x83 is read as a drive mark and becomes ':'.
  URL plain(&allocator, "file:///d/\x83|\x83%41.swf", nullptr, false, nullptr);
  EXPECT_EQ(Text(plain.path()), "d/\x83:\x83"
                                "A.swf");
}

TEST(URLNormalize, UserInput) {
  struct Case {
    const char* text;
    const char* full;
    int32_t kind;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"C:\\dir\\f.swf", "file:///C|/dir/f.swf", URL::kFile, "", "C:/dir/f.swf"},
      {"C:/d", "file:///C|%2Fd", URL::kFile, "", "C:/d"},
      {"c:\\a b\\x-y.swf", "file:///c|/a%20b/x%2Dy.swf", URL::kFile, "", "c:/a b/x-y.swf"},
      {"h", "http://h", URL::kHttp, "h", ""},
      {"www.a.com/x.swf", "http://www.a.com/x.swf", URL::kHttp, "www.a.com", "/x.swf"},
      {"HTTP://x/y", "HTTP://x/y", URL::kHttp, "x", "/y"},
      {"File:///tmp/a.swf", "File:///tmp/a.swf", URL::kFile, "", "tmp/a.swf"},
      {"ms-help://topic", "ms-help://topic", URL::kFile, "", "topic"},
      // A leading pair of backslashes counts as one.
      {"\\\\srv\\share\\f.swf", "file:////srv/share/f.swf", URL::kFile, "", "//srv/share/f.swf"},
      {"\\\\srv.example.com\\s\\f.swf", "file:////srv.example.com/s/f.swf", URL::kNetworkPath,
       "srv.example.com", "/s/f.swf"},
      {"a:\xC3\xA9", "file:///a|\xC3\xA9", URL::kFile, "", "a:\xC3\xA9"},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(&allocator);
    url.SetNormalized(c.text);
    EXPECT_EQ(Text(url.full_text()), c.full);
    EXPECT_EQ(url.kind(), c.kind);
    EXPECT_EQ(Text(url.host()), c.host);
    EXPECT_EQ(Text(url.path()), c.path);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLNormalize, CodePageKeepsTrailBytes) {
  TestAllocator allocator;
  // 0x83 0x5C is one Shift-JIS character whose trail is a backslash.
  const char* text = "C:\\\x83\x5C.swf";
  StringBuffer out(&allocator, 5);
  NormalizeURLText(text, &out, 12);
  EXPECT_EQ(Text(out), "file:///C|/\x83\x5C.swf");
  // The same buffer is used again, so the call has to replace the old text, not append to it. With
  // page 0 the byte 0x5C is an ordinary backslash and turns into a slash, which splits the
  // character.
  NormalizeURLText(text, &out, 0);
  EXPECT_EQ(Text(out), "file:///C|/\x83/.swf");

  URL url(&allocator);
  url.set_code_page(12);
  url.SetNormalized(text);
  EXPECT_EQ(Text(url.path()), "C:/\x83\x5C.swf");
  // A null text is accepted and empties the URL.
  url.SetNormalized(nullptr);
  EXPECT_EQ(url.full_text().length(), 0u);
}

TEST(URLValid, ByKind) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"file:///x.swf", true},      {"FILE://localhost/x", true}, {"file://C|/x", true},
      {"file://\\\\srv\\x", true},  {"file://srv/x", false},      {"C:\\x.swf", true},
      {"x.swf", false},             {"http://h/x", true},         {"http:///x", false},
      {"exec://ls", false},         {"file:////h.i/s", true},     {"", false},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(&allocator, c.text, nullptr, false, nullptr);
    EXPECT_EQ(url.IsValid(), c.valid);
  }
}

struct ResolveCase {
  const char* base;
  const char* relative;
  const char* want;
};

TEST(URLResolve, AgainstValidBase) {
  const ResolveCase cases[] = {
      {"http://h/a/b/x.swf", "../c.swf", "http://h/a/c.swf"},
      {"http://h/a/b/x.swf", "/c.swf", "http://h/c.swf"},
      {"http://h/a/b/x.swf", "c.swf", "http://h/a/b/c.swf"},
      {"http://h/a/b/x.swf", "  c.swf", "http://h/a/b/c.swf"},
      {"http://h/a/b/x.swf", "../../../../c.swf", "http://h/c.swf"},
      {"http://h/a/b/x.swf", "d/../c.swf", "http://h/a/b/d/../c.swf"},
      {"http://h/a/b/x.swf", "//o/x", "http://h/o/x"},
      {"http://h/a/b/x.swf", "/../.././x", "http://h/x"},
      {"http://h/a/b/x.swf", "ftp://o/", "ftp://o/"},
      {"http://h/a/b/x.swf", "C:\\y.swf", "C:\\y.swf"},
      {"http://h/a/b/x.swf", ":odd", ":odd"},
      {"http://h/a/b/x.swf", "\\\\srv\\y", "\\\\srv\\y"},
      {"http://h/a/b/x.swf", "y.swf?t=a:b", "http://h/a/b/y.swf?t=a:b"},
      {"http://h/p.swf?a=2", "?q=1", "http://h/p.swf?q=1"},
      {"http://h/d/p.swf?u=/x/y", "q.swf", "http://h/d/q.swf"},
      {"http://h", "x.swf", "http://h/x.swf"},
      {"http://h", "/x.swf", "http://h/x.swf"},
      {"http://h", "../x.swf", "http://h/x.swf"},
      {"file:///C|/m/a.swf", "b.swf", "file:///C|/m/b.swf"},
      {"file:///C|/m/a.swf", "/b.swf", "file:///b.swf"},
  };
  TestAllocator allocator;
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    URL base(&allocator, c.base, nullptr, false, nullptr);
    // ResolveRelative is told below that the base is valid, so the row is only meaningful if
    // parsing agrees.
    ASSERT_TRUE(base.IsValid());
    EXPECT_EQ(Take(&allocator, URL::ResolveRelative(&allocator, c.base, c.relative, true)),
              c.want);
    // Parsing turns a drive path into a file URL.
    if (std::string(c.want).find("://") == std::string::npos) continue;
    // The constructor has to reach the same text from the parsed base. Rows whose result has no
    // "://" are skipped above, for instance ":odd".
    URL url(&allocator, c.relative, &base, true, nullptr);
    EXPECT_EQ(Text(url.full_text()), c.want);
  }
  EXPECT_EQ(allocator.live, 0);
}

// Without a valid base the two texts are only joined.
TEST(URLResolve, AgainstInvalidBase) {
  const ResolveCase cases[] = {
      {"movies", "a.swf", "movies/a.swf"},
      {"movies/", "a.swf", "movies/a.swf"},
      {"movies", "a/", "moviesa/"},
      {"", "a.swf", "a.swf"},
      {"movies", "", "movies"},
      {"m/x.swf?q=1", "../a.swf", "m/x.swf/../a.swf"},
      {"movies", "/a.swf", "/a.swf"},
      {"file://srv/x.swf", "/a.swf", "file://srv/a.swf"},
  };
  TestAllocator allocator;
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    EXPECT_EQ(Take(&allocator, URL::ResolveRelative(&allocator, c.base, c.relative, false)),
              c.want);
  }
  // Two null texts give an allocated empty string. A null result is kept for failures, such as
  // running out of memory.
  EXPECT_EQ(Take(&allocator, URL::ResolveRelative(&allocator, nullptr, nullptr, true)), "");
  EXPECT_EQ(allocator.live, 0);
}

// A text that is not resolved keeps the base's kind when it has no scheme
// of its own.
TEST(URLResolve, BaseKindAndSelfReference) {
  TestAllocator allocator;
  URL base(&allocator, "ftp://f/dir/a.swf", nullptr, false, nullptr);
  // With resolving off the base lends nothing but its kind; its host and directory do not enter
  // the text.
  URL kept(&allocator, "b.swf", &base, false, nullptr);
  EXPECT_EQ(kept.kind(), URL::kFtp);
  EXPECT_EQ(Text(kept.full_text()), "b.swf");

  // Resolving a URL against itself, or setting it from its own path.
  URL url(&allocator, "http://h/a/x.swf", nullptr, false, "extra");
  // The URL is its own base here, so the new text has to be complete before the old one is
  // overwritten. The extra text "extra" belongs to the old URL and is dropped.
  url.SetFromText("y.swf", &url, true);
  EXPECT_EQ(Text(url.full_text()), "http://h/a/y.swf");
  EXPECT_EQ(url.extra_text().length(), 0u);
  // The argument points into the path buffer that this very call rewrites, so the text must be
  // copied before any piece is cleared.
  url.SetFromText(url.path().c_str(), nullptr, false);
  EXPECT_EQ(Text(url.full_text()), "/a/y.swf");
}

TEST(URLStripDefaultPort, Texts) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The port goes only if it is the default of its own scheme: 80 stays on https, and 21 stays on
  // ftp, which is not handled at all. The whole number counts, so 8080 is not cut after 80. The
  // scheme comes out in lower case when a port is removed. Without "://" there is no host to
  // search, and a ":80" in the query is not a port.
  const Case cases[] = {
      {"http://h:80/x", "http://h/x"},
      {"http://h:80", "http://h"},
      {"HTTP://h:80/x?y=1", "http://h/x?y=1"},
      {"http://h:8080/x", "http://h:8080/x"},
      {"http://h/x", "http://h/x"},
      {"https://h:443/x", "https://h/x"},
      {"https://h:80/x", "https://h:80/x"},
      {"ftp://h:21/x", "ftp://h:21/x"},
      {"file:///x", "file:///x"},
      {"http:h:80", "http:h:80"},
      {"http://h/x?p=:80", "http://h/x?p=:80"},
  };
  TestAllocator allocator;
  {
    // The inner block destroys the buffer before the live count is checked.
    StringBuffer out(&allocator, 5);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      URL::StripDefaultPort(&allocator, c.text, &out);
      EXPECT_EQ(Text(out), c.want);
    }
    // The buffer still holds the last row's result, so this shows that a null text clears it.
    URL::StripDefaultPort(&allocator, nullptr, &out);
    EXPECT_EQ(out.length(), 0u);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLDotSegments, Texts) {
  struct Case {
    const char* text;
    bool ok;
    const char* want;
  };
  // The host and 98 more segments are the most a text may have.
  std::string deep = "http://h";
  for (int i = 0; i < 98; ++i) deep += "/d";
  // The table keeps pointers into both strings, so neither may be changed from here on.
  const std::string too_deep = deep + "/e";
  // A ".." that would remove the host fails the whole text: "/a/b/../../../c" has two segments to
  // give and asks for three. A single "." is kept. Only a segment that is exactly ".." counts, so
  // "..?x=" stays, and a "/../" inside the query is not touched.
  const Case cases[] = {
      {"http://h/a/../b", true, "http://h/b"},
      {"http://h/../b", false, ""},
      {"http://h/a/b/../../c", true, "http://h/c"},
      {"http://h/a/b/../../../c", false, ""},
      {"http://h/a/./b/", true, "http://h/a/./b/"},
      {"http://h/a/..?x=/../y", true, "http://h/a/..?x=/../y"},
      {"http://h/a/b/..?x=/../y", true, "http://h/a/b/..?x=/../y"},
      {"http://h", true, "http://h"},
      {"no scheme/../x", false, ""},
      {"", false, ""},
      {deep.c_str(), true, deep.c_str()},
      {too_deep.c_str(), false, ""},
  };
  TestAllocator allocator;
  {
    // The buffer starts with a text and is reused by all rows, so a failing row passes only if the
    // call clears what was there before.
    StringBuffer out(&allocator, "old", 5);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(ResolveDotSegments(c.text, &out), c.ok);
      EXPECT_EQ(Text(out), c.want);
    }
    // out may hold the text itself.
    out.Assign("http://h/a/../b");
    // Source and target share one buffer, so the input has to be read or copied before the output
    // is written over it.
    EXPECT_TRUE(ResolveDotSegments(out.c_str(), &out));
    EXPECT_EQ(Text(out), "http://h/b");
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLUnescapeDotAndSlash, OnlyDotsAndSlashes) {
  TestAllocator allocator;
  StringBuffer out(&allocator, 5);
  // Hex digits count in either case. "%41" is a good escape but for another character, so it
  // stays, and the cut-off "%2%" at the end is copied without reading past the string.
  UnescapeDotAndSlash("a%2e%2E%2f%2Fb%41%2%", &out);
  EXPECT_EQ(Text(out), "a..//b%41%2%");
  UnescapeDotAndSlash(nullptr, &out);
  EXPECT_EQ(out.length(), 0u);
}

TEST(URLEscape, Texts) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"http://h/a b?x=1&y=$2,3;@:", "http://h/a%20b?x=1&y=$2,3;@:"},
      {"http://h/a\\b~_-", "http://h/a%5Cb%7E%5F%2D"},
      {"file:///C|/a b\\c", "file:///C:/a%20b/c"},
      {"FILE://C|\\x", "file:///C:/x"},
      {"file://c:/x", "file:///c:/x"},
      {"file:///usr/x", "file:///usr/x"},
      {"file:///", "file:///"},
      {"file://srv\\x", "file://srv/x"},
      {"\xC3\xA9", "%C3%A9"},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Take(&allocator, EscapeURLText(&allocator, c.text)), c.want);
  }
  // An empty text gives null just as a null one does, so callers can't take null to mean only that
  // memory ran out.
  EXPECT_EQ(EscapeURLText(&allocator, ""), nullptr);
  EXPECT_EQ(EscapeURLText(&allocator, nullptr), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLAssign, CopiesTextsKindAndPort) {
  TestAllocator allocator;
  {
    URL a(&allocator, "https://h:8443/p?q", nullptr, false, "post=1");
    a.set_code_page(12);
    URL b(a);
    EXPECT_EQ(Text(b.full_text()), "https://h:8443/p?q");
    EXPECT_EQ(Text(b.extra_text()), "post=1");
    EXPECT_EQ(Text(b.host()), "h");
    EXPECT_EQ(Text(b.path()), "/p?q");
    EXPECT_EQ(Text(b.scheme()), "https://");
    EXPECT_EQ(b.port(), 8443);
    EXPECT_EQ(b.kind(), URL::kHttp);
    EXPECT_EQ(b.code_page(), 0);  // the code page is the holder's setting

    URL c(&allocator, "file:///x", nullptr, false, nullptr);
    // Assigning an empty URL has to clear the texts that were there, not just skip the empty ones.
    c.Assign(URL(&allocator));
    EXPECT_EQ(c.full_text().length(), 0u);
    EXPECT_EQ(c.path().length(), 0u);
    EXPECT_EQ(c.kind(), URL::kFile);
    // Source and target are the same object, so the copy must not release a buffer it is still
    // reading; the live count at the end would show a lost block.
    c.Assign(c);
    b.Clear();
    EXPECT_EQ(b.full_text().length(), 0u);
    // Clearing puts the port back to 80, not to 0 or to the old 8443.
    EXPECT_EQ(b.port(), 80);
  }
  EXPECT_EQ(allocator.live, 0);
}

// The three contexts the sandbox-domain rule tells apart.
struct SandboxCase {
  const char* url;
  int swf_version;
  bool privileged;
  bool exact;
  const char* want;
};

TEST(URLSandboxDomain, ByContext) {
  const SandboxCase cases[] = {
      {"file:///x.swf", 7, false, false, "local"},
      {"http://www.a.com:8080/x", 6, false, false, "a.com"},
      {"http://www.a.com:8080/x", 6, false, true, "www.a.com"},
      // From SWF 7 the context's current domain is its strict one.
      {"http://www.a.com:8080/x", 7, false, false, "www.a.com"},
      {"http://www.a.com:8080/x", 7, true, false, "a.com"},
      {"file:////srv.a.com/x.swf", 6, false, false, "a.com"},
      {"exec://ls -l", 6, false, false, "ls -l"},
  };
  EngineEnv engine;
  Allocator* allocator = engine.context()->pool_allocator();
  const KnownURLSchemes* schemes = engine.context()->url_schemes();
  ASSERT_NE(schemes, nullptr);
  SecurityDomain strict = {0}, relaxed = {0}, settings = {1};
  for (const SandboxCase& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " v" + std::to_string(c.swf_version));
    // The context is given the addresses of the domains, which are declared outside the loop and
    // so outlive it.
    SecurityContext context(c.privileged ? &settings : &strict, &relaxed, c.swf_version);
    URL url(allocator, c.url, nullptr, false, nullptr);
    StringBuffer out(allocator, 5);
    url.GetSandboxDomain(&out, &context, c.exact, schemes);
    EXPECT_EQ(Text(out), c.want);
  }
  URL url(allocator, "http://h/", nullptr, false, nullptr);
  StringBuffer out(allocator, "kept", 5);
  // Without a context the call returns with the buffer untouched; it does not clear it.
  url.GetSandboxDomain(&out, nullptr, false, schemes);
  EXPECT_EQ(Text(out), "kept");
}

TEST(URLCodePage, ConvertsFullTextHostAndPath) {
  TestAllocator allocator;
  Latin1Converter converter;
  {
    URL url(&allocator, "http://caf\xE9.fr/\xE9t\xE9", nullptr, false, nullptr);
    // Each 0xE9 grows to two bytes, so the path goes from four bytes to six and the buffers must
    // be able to lengthen. The host and path are converted as well as the full text, since they
    // are stored separately. The second argument decides what converted() reports afterwards,
    // whichever direction was converted.
    url.ConvertFromCodePage(&converter, false);
    EXPECT_EQ(Text(url.full_text()), "http://caf\xC3\xA9.fr/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Text(url.host()), "caf\xC3\xA9.fr");
    EXPECT_EQ(Text(url.path()), "/\xC3\xA9t\xC3\xA9");
    EXPECT_FALSE(url.converted());
    url.ConvertToCodePage(&converter, true);
    EXPECT_EQ(Text(url.full_text()), "http://caf\xE9.fr/\xE9t\xE9");
    EXPECT_EQ(Text(url.host()), "caf\xE9.fr");
    EXPECT_TRUE(url.converted());

    // Out of memory: the texts that cannot be converted are left empty.
    allocator.fail_after = 1;
    // After a failure an empty host or path is the required result: keeping the old bytes would
    // leave a text in the wrong encoding beside converted ones.
    url.ConvertFromCodePage(&converter, true);
    allocator.fail_after = -1;
    EXPECT_EQ(url.host().length(), 0u);
    EXPECT_EQ(url.path().length(), 0u);
  }
  EXPECT_EQ(allocator.live, 0);
}

// Every block a failed step asked for comes back, and nothing half-made is
// left behind.
TEST(URLMemory, FailuresLeaveEmptyPieces) {
  TestAllocator allocator;
  allocator.fail_next = true;
  EXPECT_EQ(URL::ResolveRelative(&allocator, "http://h/a.swf", "b.swf", true), nullptr);
  allocator.fail_next = true;
  EXPECT_EQ(EscapeURLText(&allocator, "http://h/"), nullptr);
  EXPECT_EQ(URL::ResolveRelative(nullptr, "http://h/a.swf", "b.swf", true), nullptr);
  // Each budget makes memory run out at a different step. The base is built before the limit is
  // set, so the failures fall in url and normal, which draw on the same budget one after the
  // other.
  for (int budget = 0; budget < 12; ++budget) {
    SCOPED_TRACE(budget);
    {
      URL base(&allocator, "http://h/a/x.swf", nullptr, false, nullptr);
      allocator.fail_after = budget;
      URL url(&allocator, "../y.swf", &base, true, "extra");
      URL normal(&allocator);
      normal.SetNormalized("C:\\d\\f.swf");
      allocator.fail_after = -1;
      // What was made is whole.
      if (url.full_text().length() > 0) {
        EXPECT_EQ(Text(url.full_text()), "http://h/y.swf");
      }
      if (url.path().length() > 0) {
        EXPECT_EQ(Text(url.path()), "/y.swf");
      }
      if (normal.path().length() > 0) {
        EXPECT_EQ(Text(normal.path()), "C:/d/f.swf");
      }
    }
    EXPECT_EQ(allocator.live, 0);
  }
  // With no allocator the URL can hold no text and stays empty instead of failing.
  URL none(nullptr, "http://h/x", nullptr, true, nullptr);
  EXPECT_EQ(none.full_text().length(), 0u);
}

}  // namespace
