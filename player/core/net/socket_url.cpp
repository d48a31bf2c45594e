// The socket address of an "xmlsocket://host:port" text, as XMLSocket
// connections and socket policy files name their targets.
#include <cstring>

#include "player/core/net/policy_file_manager.h"
#include "player/runtime/text_utils.h"

namespace {

constexpr const char kSocketPrefix[] = "xmlsocket://";

bool IsHostChar(char c) {
  return IsAlphaASCII(static_cast<uint8_t>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool ParseSocketURL(const char* text, const char** host, int32_t* host_length, int32_t* port) {
  if (!text || StrNICmp(text, kSocketPrefix, sizeof kSocketPrefix - 1) != 0) return false;
  const char* start = text + (sizeof kSocketPrefix - 1);
  const char* p = start;
  while (IsHostChar(*p)) ++p;
  // A host of at least one character that neither starts nor ends with a
  // dot, then the port.
  if (p == start || *p != ':' || *start == '.' || p[-1] == '.') return false;
  const char* digits = p + 1;
  int32_t value = 0;
  const char* q = digits;
  for (; *q >= '0' && *q <= '9'; ++q) {
    value = value * 10 + (*q - '0');
    if (value > 65535) return false;
  }
  if (q == digits || *q || value < 1) return false;
  *host = start;
  *host_length = static_cast<int32_t>(p - start);
  *port = value;
  return true;
}
