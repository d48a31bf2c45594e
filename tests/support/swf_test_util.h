// Helpers for tests that look at built bytes.
#ifndef TESTS_SUPPORT_SWF_TEST_UTIL_H_
#define TESTS_SUPPORT_SWF_TEST_UTIL_H_

#include <cstddef>
#include <string>

#include "tests/support/swf_bytes.h"

namespace swftest {

// "96 03 00": upper-case hex bytes separated by single spaces.
std::string Hex(const Bytes& bytes);
std::string Hex(const Bytes& bytes, size_t from, size_t count);

// A minimal reader of tag headers, for tests that walk a built movie.
struct TagHeader {
  uint16_t code = 0;
  uint32_t length = 0;
  size_t body = 0;  // offset of the body
  bool long_form = false;
};
// Reads the header at pos; false when it does not fit the bytes.
bool ReadTagHeader(const Bytes& bytes, size_t pos, TagHeader* out);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SWF_TEST_UTIL_H_
