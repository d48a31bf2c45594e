#include "dorvik/net/http_cache_header_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/dorvik/net/cache_fixture.h"
#include "tests/support/saved_time_zone.h"

namespace {

using HeaderParseTest = CacheTest;

TEST_F(HeaderParseTest, ResponseHeadersDecideCacheableAndFreshness) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> headers;
    bool cacheable;
    long fresh;  // expiry - base time
    int source;
  };
  const Case cases[] = {
      {"no headers", {}, true, 300, 0},
      {"max-age=0", {{"Cache-Control", "max-age=0"}}, false, 0, 2},
      {"must-revalidate", {{"Cache-Control", "must-revalidate"}}, false, 300, 2},
      {"no-cache", {{"Cache-Control", "no-cache"}}, false, 300, 2},
      {"no-store", {{"Cache-Control", "private, no-store"}}, false, 300, 2},
      {"directives in exact case", {{"Cache-Control", "No-Cache, Max-Age=10"}}, true, 300, 0},
      {"names ignore case", {{"CACHE-CONTROL", "no-cache"}}, false, 300, 2},
      {"public, max-age", {{"Cache-Control", "public, max-age=3600"}}, true, 3600, 2},
      {"max-age without a number", {{"Cache-Control", "max-age=x"}}, true, 300, 2},
      {"pragma upper case", {{"Pragma", "NO-CACHE"}}, false, 300, 2},
      {"pragma second directive", {{"pragma", "x, no-cache"}}, false, 300, 2},
      {"pragma other", {{"Pragma", "x"}}, true, 300, 0},
      {"png", {{"Content-Type", "image/png"}}, true, 900, 1},
      {"GIF ignores case", {{"content-type", "IMAGE/GIF"}}, true, 900, 1},
      {"png then max-age", {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=60"}}, true, 60, 2},
      {"max-age then png", {{"Cache-Control", "max-age=60"}, {"Content-Type", "image/png"}}, true, 60, 2},
      {"png with a parameter", {{"Content-Type", "image/png; q=1"}}, true, 300, 0},
      {"text", {{"Content-Type", "text/html"}}, true, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPCacheHeaderParse p;
    EXPECT_EQ(p.base_time(), Now());
    for (const auto& h : c.headers) p.Parse(h.first, h.second);
    EXPECT_EQ(p.cacheable(), c.cacheable);
    EXPECT_EQ(p.expiry() - p.base_time(), c.fresh);
    EXPECT_EQ(p.source(), c.source);
  }
}

TEST_F(HeaderParseTest, OnlyCacheRelatedHeadersAnswerTrue) {
  HTTPCacheHeaderParse p;
  EXPECT_TRUE(p.Parse("Cache-Control", "public"));
  EXPECT_TRUE(p.Parse("Pragma", "no-cache"));
  EXPECT_FALSE(p.Parse("Pragma", "token"));
  EXPECT_FALSE(p.Parse("Content-Type", "image/png"));
  EXPECT_FALSE(p.Parse("Content-Length", "12"));
  EXPECT_TRUE(p.Parse("Expires", "Sun, 06 Nov 1994 08:49:37 GMT"));
}

TEST_F(HeaderParseTest, ResetStartsFromNow) {
  HTTPCacheHeaderParse p;
  p.Parse("Cache-Control", "no-cache");
  Advance(50);
  p.Reset();
  EXPECT_TRUE(p.cacheable());
  EXPECT_EQ(p.base_time(), Now());
  EXPECT_EQ(p.expiry(), Now() + 300);
  EXPECT_EQ(p.source(), 0);
}

TEST_F(HeaderParseTest, ExpiresReadsTheSameUtcInstantInEveryFormAndZone) {
  SavedTimeZone saved;
  struct Form {
    const char* text;
    const char* logged;  // empty: nothing logged
  };
  const Form forms[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", ""},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "has deprecated format"},
      {"Sun Nov  6 08:49:37 1994", "has invalid asctime() format"},
      // Summer: no daylight-saving hour may creep in.
      {"Wed, 06 Jul 1994 08:49:37 GMT", ""},
  };
  const time_t want[] = {784111777, 784111777, 784111777, 773484577};
  for (const char* zone : {"UTC0", "EST5EDT"}) {
    SavedTimeZone::Set(zone);
    for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i) {
      SCOPED_TRACE(std::string(zone) + " " + forms[i].text);
      Log();
      HTTPCacheHeaderParse p;
      p.Parse("Expires", forms[i].text);
      EXPECT_EQ(p.expiry(), want[i]);
      EXPECT_EQ(p.source(), 2);
      EXPECT_TRUE(p.cacheable()) << "a past date only makes the response stale";
      const std::string log = Log();
      if (*forms[i].logged)
        EXPECT_NE(log.find(std::string("Parse1123Date(") + forms[i].text + ") " + forms[i].logged), std::string::npos)
            << log;
      else
        EXPECT_EQ(log, "");
    }
  }
}

TEST_F(HeaderParseTest, ALaterHeaderReplacesAnEarlierExpiry) {
  SavedTimeZone saved;
  SavedTimeZone::Set("UTC0");
  HTTPCacheHeaderParse p;
  p.Parse("Expires", "Sun, 06 Nov 1994 08:49:37 GMT");
  p.Parse("Cache-Control", "max-age=120");
  EXPECT_EQ(p.expiry(), Now() + 120);
  p.Parse("Content-Type", "image/jpeg");
  EXPECT_EQ(p.expiry(), Now() + 120) << "no image time once a header set the expiry";
}

// A max-age of 20 digits made strtol give LONG_MAX, and base time plus that
// overflowed: a response stored but already expired.
TEST_F(HeaderParseTest, AHugeMaxAgeCountsAsTwoToTheThirtyFirstSeconds) {
  const struct {
    const char* value;
    long fresh;
    bool cacheable;
  } cases[] = {
      {"max-age=99999999999999999999", 2147483648L, true},
      {"public, max-age=9223372036854775807", 2147483648L, true},
      {"max-age=2147483648", 2147483648L, true},
      {"max-age=2147483647", 2147483647L, true},
      {"max-age=-99999999999999999999", -2147483648L, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    HTTPCacheHeaderParse p;
    p.Parse("Cache-Control", c.value);
    EXPECT_EQ(p.expiry() - p.base_time(), c.fresh);
    EXPECT_EQ(p.cacheable(), c.cacheable);
    if (c.cacheable) {
      EXPECT_GT(p.expiry(), Now()) << "fresh, not already expired";
    }
  }
}

TEST_F(HeaderParseTest, GarbageDatesNeverCrash) {
  for (const char* text : {"", ",", "x,", "Mon, 99 Zzz 99999 99:99:99", "Monday, -", "          "}) {
    SCOPED_TRACE(text);
    HTTPCacheHeaderParse p;
    p.Parse("Expires", text);
    EXPECT_EQ(p.source(), 2);
  }
}

}  // namespace
