/*
 * Formats built bytes as hex text and decodes tag headers for checking.
 */
#include "tests/support/swf_test_util.h"

#include <cstdio>

namespace swftest {

std::string Hex(const Bytes& bytes) { return Hex(bytes, 0, bytes.size()); }

std::string Hex(const Bytes& bytes, size_t from, size_t count) {
  std::string out;
  // A range running past the end is shortened, and one starting there gives an empty string.
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    char b[4];
    snprintf(b, sizeof b, "%02X", bytes[i]);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

bool ReadTagHeader(const Bytes& bytes, size_t pos, TagHeader* out) {
  if (pos + 2 > bytes.size()) return false;
  uint32_t word = bytes[pos] | bytes[pos + 1] << 8;
  out->code = static_cast<uint16_t>(word >> 6);
  out->length = word & 63;
  // The low six bits hold the length; 63 means a 32-bit length follows, even for short bodies.
  out->long_form = out->length == 63;
  out->body = pos + 2;
  if (out->long_form) {
    if (pos + 6 > bytes.size()) return false;
    out->length = bytes[pos + 2] | bytes[pos + 3] << 8 | bytes[pos + 4] << 16 |
                  static_cast<uint32_t>(bytes[pos + 5]) << 24;
    out->body = pos + 6;
  }
  // out is already filled in when the body overruns.
  return out->body + out->length <= bytes.size();
}

}  // namespace swftest
