// DefineEditText records for movies built in tests. The flags word is
// written as given; each optional field is written when its flag is set
// (font id and height 0x0001, colour 0x0004, maximum length 0x0002, layout
// 0x2000, initial text 0x0080). A record can be cut short to show how a
// reader meets a truncated tag.
#ifndef TESTS_SUPPORT_SWF_EDIT_TEXT_H_
#define TESTS_SUPPORT_SWF_EDIT_TEXT_H_

#include <cstdint>
#include <string>

#include "tests/support/swf_builder.h"

namespace swftest {


struct EditTextRecord {
  uint16_t id = 1;
  Rect bounds = {0, 2000, 0, 400};
  uint16_t flags = 0;
  uint16_t font_id = 0;
  uint16_t font_height = 240;
  RGBA colour = RGBA(0, 0, 0);
  uint16_t max_length = 0;
  uint8_t align = 0;
  int16_t left_margin = 0;
  int16_t right_margin = 0;
  int16_t indent = 0;
  int16_t leading = 0;
  std::string variable;
  std::string initial_text;
  // Bytes dropped from the end of the body (the NULs of the strings first).
  size_t cut = 0;
};

// The tag body: id, bounds, then the fields.
Bytes EncodeDefineEditText(const EditTextRecord& record);
TagList& DefineEditText(TagList& tags, const EditTextRecord& record);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SWF_EDIT_TEXT_H_
