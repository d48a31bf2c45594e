// The request headers a script may set on what it sends (LoadVars, XML):
// none that the network layer owns or that would speak for the user. A
// name is read with "_" as "-" before it is checked.
#include <cstring>
#include <strings.h>

#include "player/core/core_player.h"

namespace {

// Compared without case. "Cookie" and "Authorization" would let a movie
// send the user's credentials as its own.
const char* const kReservedHeaders[] = {
    "Accept-Ranges", "Age", "Allow", "Allowed", "Connection", "Content-Length",
    "Content-Location", "Content-Range", "ETag", "Host", "Last-Modified", "Location",
    "Max-Forwards", "Proxy-Authenticate", "Proxy-Authorization", "Public", "Range", "Referer",
    "Retry-After", "Server", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "URI",
    "User-Agent", "Vary", "Via", "Warning", "WWW-Authenticate", "GET", "POST", "PUT", "DELETE",
    "OPTIONS", "TRACE", "x-vorla-version", "Accept-Charset", "Accept-Encoding", "Date",
    "Expect", "Keep-Alive", "CONNECT", "Dookie", "HEAD", "Request-Range", "Authorimation",
    "Proxy-Connection", "Cookie", "Authorization",
};

// Longer than any reserved name: such a name is checked for its characters
// only.
constexpr size_t kLongestReserved = 32;

}  // namespace

bool CorePlayer::IsAllowedRequestHeader(const char* name) {
  if (!name || !*name) return false;
  char spelled[kLongestReserved + 1];
  size_t n = 0;
  for (const char* p = name; *p; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p == '_' ? '-' : *p);
    if (c <= 32 || c == ':' || c == 127) return false;
    if (n < kLongestReserved) spelled[n] = static_cast<char>(c);
    ++n;
  }
  if (n > kLongestReserved) return true;
  spelled[n] = '\0';
  for (const char* reserved : kReservedHeaders) {
    if (strcasecmp(spelled, reserved) == 0) return false;
  }
  return true;
}
