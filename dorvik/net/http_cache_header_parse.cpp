// Freshness from response headers. Cache-Control directives match in exact
// case; header names and Pragma values ignore case. Headers apply in arrival
// order, so the last expiry-setting header wins, and the image lifetime is
// only added while no header has set the expiry.
#include "dorvik/net/http_cache_header_parse.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dorvik/process/dorvik_debug.h"

namespace {

time_t (*g_clock)() = nullptr;
int g_default_lifetime = HTTPCacheHeaderParse::kDefaultLifetime;

// The next comma-separated directive of [*cursor, end) with leading blanks
// and tabs skipped; false when none is left.
bool NextDirective(const char** cursor, const char** start, size_t* length) {
  const char* p = *cursor;
  if (!p) return false;
  const char* comma = strchr(p, ',');
  const char* end = comma ? comma : p + strlen(p);
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  *start = p;
  *length = static_cast<size_t>(end - p);
  *cursor = comma ? comma + 1 : nullptr;
  return true;
}

bool Equals(const char* start, size_t length, const char* word) {
  return strlen(word) == length && memcmp(start, word, length) == 0;
}

}  // namespace

time_t HTTPCacheNow() { return g_clock ? g_clock() : time(nullptr); }

void SetHTTPCacheClock(time_t (*clock)()) { g_clock = clock; }

int HTTPCacheHeaderParse::DefaultLifetime() { return g_default_lifetime; }

void HTTPCacheHeaderParse::SetDefaultLifetime(int seconds) {
  g_default_lifetime = seconds < 0 ? 0 : seconds;
}

void HTTPCacheHeaderParse::Reset() {
  base_time_ = HTTPCacheNow();
  expiry_ = base_time_ + g_default_lifetime;
  cacheable_ = true;
  source_ = kSourceDefault;
}

void HTTPCacheHeaderParse::ParseCacheControl(const char* value) {
  static const char kMaxAge[] = "max-age=";
  const char* cursor = value;
  const char* start;
  size_t length;
  while (NextDirective(&cursor, &start, &length)) {
    if (length >= sizeof kMaxAge - 1 && memcmp(start, kMaxAge, sizeof kMaxAge - 1) == 0) {
      const char* digits = start + sizeof kMaxAge - 1;
      char* after = nullptr;
      long seconds = strtol(digits, &after, 10);
      // A lifetime past what a signed 32-bit count holds (strtol gives
      // LONG_MAX for 20 digits) is that much, so the expiry never overflows.
      if (seconds > kLongestMaxAge) seconds = kLongestMaxAge;
      if (seconds < -kLongestMaxAge) seconds = -kLongestMaxAge;
      // A number only counts when it lies inside this directive.
      if (after != digits && after <= start + length) {
        expiry_ = base_time_ + seconds;
        if (seconds <= 0) cacheable_ = false;
      }
      source_ = kSourceHeader;
    } else if (Equals(start, length, "no-cache") || Equals(start, length, "must-revalidate") ||
               Equals(start, length, "no-store")) {
      // A response the server forbids storing is never kept.
      cacheable_ = false;
      source_ = kSourceHeader;
    }
  }
}

bool HTTPCacheHeaderParse::ParsePragma(const char* value) {
  const char* cursor = value;
  const char* start;
  size_t length;
  while (NextDirective(&cursor, &start, &length)) {
    if (length == 8 && strncasecmp(start, "no-cache", 8) == 0) {
      source_ = kSourceHeader;
      cacheable_ = false;
      return true;
    }
  }
  return false;
}

bool HTTPCacheHeaderParse::Parse(const char* name, const char* value) {
  if (!name || !value) return false;
  if (strcasecmp(name, "cache-control") == 0) {
    ParseCacheControl(value);
    return true;
  }
  if (strcasecmp(name, "pragma") == 0) return ParsePragma(value);
  if (strcasecmp(name, "expires") == 0) {
    tzset();
    // mktime read the date as local standard time; the zone offset brings
    // it back to UTC with no daylight-saving shift.
    expiry_ = Parse1123Date(value) - timezone;
    source_ = kSourceHeader;
    return true;
  }
  if (strcasecmp(name, "content-type") == 0) {
    if ((source_ == kSourceDefault || source_ == kSourceImage) &&
        (strcasecmp(value, "image/gif") == 0 || strcasecmp(value, "image/jpeg") == 0 ||
         strcasecmp(value, "image/png") == 0)) {
      expiry_ += kImageExtension;
      source_ = kSourceImage;
    }
    return false;
  }
  return false;
}

time_t HTTPCacheHeaderParse::Parse1123Date(const char* text) {
  struct tm broken = {};
  if (!text) return mktime(&broken);
  const char* comma = strchr(text, ',');
  if (!comma) {
    DorvikDebug::Print("HTTPCacheHeaderParse::Parse1123Date(%s) has invalid asctime() format\n", text);
    strptime(text, "%a  %b %d %T %Y", &broken);
  } else if (comma - text > 3) {
    DorvikDebug::Print("HTTPCacheHeaderParse::Parse1123Date(%s) has deprecated format\n", text);
    strptime(text, "%A, %d-%b-%y %T", &broken);
  } else {
    strptime(text, "%a, %d %b %Y %T", &broken);
  }
  return mktime(&broken);
}
