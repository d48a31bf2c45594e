// HTTPCacheHeaderParse: the freshness record of one cached response and the
// parser that fills it from the response's headers while it is captured. It
// answers the two questions the capture asks at the end of the headers: may
// the response be kept, and until when is it fresh.
//
// Every time the cache reads ("now", in C library seconds) comes from
// HTTPCacheNow(), so that tests can move the clock without waiting.
#ifndef DORVIK_NET_HTTP_CACHE_HEADER_PARSE_H_
#define DORVIK_NET_HTTP_CACHE_HEADER_PARSE_H_

#include <ctime>

// The cache's clock: time(nullptr) unless a test set another.
time_t HTTPCacheNow();
// Replaces the cache's clock; null restores time(nullptr).
void SetHTTPCacheClock(time_t (*clock)());

class HTTPCacheHeaderParse {
 public:
  enum : int {
    kDefaultLifetime = 5 * 60,
    kImageExtension = 10 * 60,
    // The longest remaining freshness the eviction value counts.
    kLongestFreshness = 172800,
  };
  // The largest max-age taken as given (2^31 seconds); a larger one counts
  // as this much.
  static constexpr long kLongestMaxAge = 2147483648L;
  // Where the expiry came from.
  enum Source : int { kSourceDefault = 0, kSourceImage = 1, kSourceHeader = 2 };

  HTTPCacheHeaderParse() { Reset(); }

  // Base time now, fresh for the default lifetime, cacheable.
  void Reset();
  // The lifetime Reset gives, in seconds: kDefaultLifetime until the
  // cache's owner sets another (never below 0).
  static int DefaultLifetime();
  static void SetDefaultLifetime(int seconds);
  // Applies one response header; true when it was cache related.
  bool Parse(const char* name, const char* value);
  // An HTTP date (RFC 1123, RFC 850 or asctime form) read as local time by
  // mktime; the caller takes the zone offset back off.
  static time_t Parse1123Date(const char* text);

  time_t base_time() const { return base_time_; }
  time_t expiry() const { return expiry_; }
  bool cacheable() const { return cacheable_; }
  int source() const { return source_; }

 private:
  void ParseCacheControl(const char* value);
  bool ParsePragma(const char* value);

  time_t base_time_;
  time_t expiry_;
  bool cacheable_;
  int source_;
};

#endif  // DORVIK_NET_HTTP_CACHE_HEADER_PARSE_H_
