// Hostile URL texts through every URL operation: very long texts, escapes
// cut off at the end, embedded NULs, absurd ports, and a seeded loop of
// mutated URLs. Every text lives in a heap block of exactly its bytes, so
// under the address sanitizer any read past its end fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "player/data/url.h"
#include "player/data/url_text.h"
#include "tests/support/test_allocator.h"

namespace {

// A NUL-terminated copy of the bytes of s up to its first NUL, in a block of
// exactly that size.
class ExactText {
 public:
  explicit ExactText(const std::string& s) {
    const size_t n = strnlen(s.data(), s.size());
    block_.reset(new char[n + 1]);
    memcpy(block_.get(), s.data(), n);
    block_[n] = 0;
  }
  const char* get() const { return block_.get(); }
  char* mutable_get() { return block_.get(); }

 private:
  std::unique_ptr<char[]> block_;
};

KnownURLSchemes* Schemes() {
  static KnownURLSchemes list;
  return GetKnownURLSchemes(&list);
}

bool IsKind(int32_t kind) {
  return (kind >= URL::kHttp && kind <= URL::kPop3) || kind == URL::kSys || kind == URL::kExec;
}

// Runs every operation on one text and checks what must hold whatever it is.
void Exercise(const char* text, TestAllocator* allocator) {
  const size_t n = strlen(text);
  for (int code_page : {0, 12}) {
    URL url(allocator);
    url.set_code_page(static_cast<uint16_t>(code_page));
    url.SetFromText(text, nullptr, false);
    EXPECT_TRUE(IsKind(url.kind())) << url.kind();
    EXPECT_TRUE(url.port() == URL::kNoPort || url.port() == URL::kBadPort ||
                (url.port() >= 0 && url.port() <= 65535))
        << url.port();
    EXPECT_LE(url.path().length(), url.full_text().length());
    EXPECT_LE(url.host().length(), url.full_text().length());
    url.IsValid();

    URL normal(allocator);
    normal.set_code_page(static_cast<uint16_t>(code_page));
    normal.SetNormalized(text);
    EXPECT_LE(normal.full_text().length(), 3 * n + 8);

    URL base(allocator, "http://h/a/b/x.swf", nullptr, false, nullptr);
    URL resolved(allocator, text, &base, true, nullptr);
    URL against(allocator, "../c.swf", &url, true, nullptr);
    EXPECT_LE(resolved.full_text().length(), n + base.full_text().length() + 8);
  }
  for (bool valid : {false, true}) {
    char* r = URL::ResolveRelative(allocator, text, "../../x/./y?z", valid);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(strlen(r), n + 14);
    allocator->Free(r);
    r = URL::ResolveRelative(allocator, "file:///C|/d/e.swf", text, valid);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(strlen(r), n + 20);
    allocator->Free(r);
  }
  StringBuffer out(allocator, 5);
  URL::StripDefaultPort(allocator, text, &out);
  EXPECT_LE(out.length(), n + 1);
  if (ResolveDotSegments(text, &out)) {
    EXPECT_LE(out.length(), n);
  } else {
    EXPECT_EQ(out.length(), 0u);
  }
  UnescapeDotAndSlash(text, &out);
  EXPECT_LE(out.length(), n);
  NormalizeURLText(text, &out, 12);
  if (char* e = EscapeURLText(allocator, text)) {
    EXPECT_LE(strlen(e), 3 * n);
    allocator->Free(e);
  }
  for (bool keep : {false, true}) {
    std::string copy(text, n);
    ReduceURLToDomain(Schemes(), allocator, &copy[0], keep);
    EXPECT_LE(strlen(copy.c_str()), n);
  }
  if (char* s = URLSchemeOf(allocator, text)) allocator->Free(s);
  IsPrivateIPv4Address(text);
  IsWindowTarget(text);
  IsNewWindowRequest(false, text, 0, 6);
  for (const char* p = text; *p; p = NextChar(p, 12)) {
  }
  for (int version : {5, 6}) {
    for (int flags = 0; flags < 8; ++flags) {
      StringBuffer decoded(allocator, 5);
      decoded.Reserve(n + 1);
      for (const char* p = text; *p;) {
        const char* next = AppendURLDecodedChar(nullptr, p, &decoded, version, flags & 1,
                                                (flags & 2) != 0, (flags & 4) != 0);
        ASSERT_GT(next, p);
        ASSERT_LE(next, text + n);
        p = next;
      }
      EXPECT_LE(decoded.length(), n);
    }
  }
}

TEST(URLHostile, EscapesCutOffAtTheEnd) {
  const char* texts[] = {
      "%",          "%4",         "file:///%",   "file:///a%4", "file:///a%",
      "http://h/%", "http://h/%4", "http://h:%4", "a%2",         "x%2e%2",
      "file:///C|%", "%%",        "%%%",         "file:///\x83",
  };
  TestAllocator allocator;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    ExactText text(t);
    Exercise(text.get(), &allocator);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(URLHostile, AbsurdPorts) {
  struct Case {
    const char* text;
    int32_t port;
  };
  const Case cases[] = {
      {"http://h:99999999999/", URL::kBadPort},
      {"http://h:99999999999999999999999999999999999999/", URL::kBadPort},
      {"http://h:2147483648/", URL::kBadPort},
      {"http://h:-2147483648/", URL::kBadPort},
      {"ftp://h:4294967317", URL::kBadPort},  // 2^32 + 21
      {"https://h::::/", 443},
      {"http://h:1:2:3:99999999999", URL::kBadPort},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExactText text(c.text);
    URL url(&allocator, text.get(), nullptr, false, nullptr);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(IsPortAllowed(url.port(), url.kind()), c.port >= 0);
    Exercise(text.get(), &allocator);
  }
  EXPECT_EQ(allocator.live, 0);
}

// A NUL inside a text given with a length ends the text: every operation
// gives what it gives for the bytes before the NUL.
TEST(URLHostile, EmbeddedNULsEndTheText) {
  const std::string texts[] = {
      std::string("http://a.com\0.evil.com/x", 24),
      std::string("file:///x.swf\0.mfp", 18),
      std::string("http://h:80\0" "80/x", 16),
      std::string("C:\\d\0\\e", 7),
      std::string("%4\0" "1", 4),
  };
  TestAllocator allocator;
  for (const std::string& s : texts) {
    const std::string prefix = s.c_str();
    SCOPED_TRACE(prefix);
    // The text as a buffer given its length (the NUL inside) and as the
    // plain prefix.
    StringBuffer given(&allocator, 5);
    given.AssignN(s.data(), s.size());
    EXPECT_EQ(given.length(), prefix.size());
    ExactText plain(prefix);
    URL a(&allocator, given.c_str(), nullptr, false, nullptr);
    URL b(&allocator, plain.get(), nullptr, false, nullptr);
    EXPECT_STREQ(a.full_text().c_str(), b.full_text().c_str());
    EXPECT_STREQ(a.host().c_str(), b.host().c_str());
    EXPECT_STREQ(a.path().c_str(), b.path().c_str());
    EXPECT_EQ(a.kind(), b.kind());
    EXPECT_EQ(a.port(), b.port());
    Exercise(plain.get(), &allocator);
  }
  {
    URL evil(&allocator, std::string("http://a.com\0.evil.com/x", 24).c_str(), nullptr, false,
             nullptr);
    EXPECT_STREQ(evil.host().c_str(), "a.com");
    URL mfp(&allocator, std::string("file:///x.swf\0.mfp", 18).c_str(), nullptr, false,
            nullptr);
    EXPECT_EQ(mfp.kind(), URL::kFile);
  }
  EXPECT_EQ(allocator.live, 0);
}

// A megabyte of each kind of text: every operation is linear, so this runs
// in well under a second; a quadratic walk would not finish.
TEST(URLHostile, VeryLongTexts) {
  const size_t kLong = 1 << 20;
  std::string dots;
  while (dots.size() < kLong) dots += "../";
  std::string segments = "http://h";
  while (segments.size() < kLong) segments += "/a/..";
  const std::string texts[] = {
      "http://" + std::string(kLong, 'h') + ":8080/x",
      "http://h/" + std::string(kLong, '/'),
      "file:///" + std::string(kLong, '%'),
      "file:////" + std::string(kLong, '1') + "/x",
      std::string(kLong, '\\'),
      "C:" + std::string(kLong, '\\'),
      std::string(kLong, ':'),
      "http://a.b.c.d.e.f" + std::string(kLong, '.') + "com/",
      dots,
      segments,
      std::string(kLong, '\x83'),
  };
  TestAllocator allocator;
  for (const std::string& s : texts) {
    SCOPED_TRACE(s.substr(0, 20));
    ExactText text(s);
    URL url(&allocator, text.get(), nullptr, false, nullptr);
    URL base(&allocator, "http://h/a/b/c/x.swf", nullptr, false, nullptr);
    URL relative(&allocator, text.get(), &base, true, nullptr);
    URL normal(&allocator);
    normal.set_code_page(12);
    normal.SetNormalized(text.get());
    StringBuffer out(&allocator, 5);
    ResolveDotSegments(text.get(), &out);
    URL::StripDefaultPort(&allocator, text.get(), &out);
    if (char* e = EscapeURLText(&allocator, text.get())) allocator.Free(e);
    std::string copy = s;
    ReduceURLToDomain(Schemes(), &allocator, &copy[0], false);
  }
  {
    // A long "../" chain cannot climb above the host.
    URL base(&allocator, "http://h/a/b/c/x.swf", nullptr, false, nullptr);
    URL up(&allocator, (dots + "x.swf").c_str(), &base, true, nullptr);
    EXPECT_STREQ(up.full_text().c_str(), "http://h/x.swf");
  }
  EXPECT_EQ(allocator.live, 0);
}

// Seeded mutations of URLs of every kind. A failing case replays alone from
// its seed (the trace names it).
TEST(URLFuzz, MutatedURLs) {
  const char* const corpus[] = {
      "http://www.a.com:8080/dir/movie.swf?x=1&y=%41#top",
      "https://h/a/../b/./c",
      "feed://f.com/rss",
      "ftp://user:pw@f:21/pub/x",
      "file:///C|/dir/x%20y.swf",
      "file:////srv.example.com/share/f.mfp",
      "file:////192.168.1.5/s",
      "C:\\dir\\f.swf",
      "\\\\srv\\share\\f.swf",
      "exec://ls -l",
      "mp3://t",
      "xmlsocket://chat.a.com:9000",
      "http://[::1]:8080/x",
      "_level0",
      "a.swf?q=%2E%2F",
  };
  const char kSpecials[] = "/\\:%?#@.|[]+&=0123456789ABCDEFfz\x83\xC3\xE9";
  TestAllocator allocator;
  for (uint32_t seed = 0; seed < 20000; ++seed) {
    std::mt19937 rng(seed);
    std::string s = corpus[rng() % (sizeof(corpus) / sizeof(corpus[0]))];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % (s.size() + 1);
      switch (rng() % 6) {
        case 0:  // a special character inserted
          s.insert(at, 1, kSpecials[rng() % (sizeof(kSpecials) - 1)]);
          break;
        case 1:  // a byte changed
          if (at < s.size()) s[at] = static_cast<char>(rng() & 0xFF);
          break;
        case 2:  // cut off
          s.resize(at);
          break;
        case 3:  // a stretch repeated
          s.insert(at, s.substr(rng() % s.size(), rng() % 12));
          break;
        case 4:  // a stretch removed
          if (at < s.size()) s.erase(at, rng() % 6);
          break;
        default:  // a NUL given inside the length
          s.insert(at, 1, '\0');
          break;
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExactText text(s);
    Exercise(text.get(), &allocator);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
