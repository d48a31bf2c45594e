/*
 * Serialises one text-field record, with optional parts chosen by the flags word, and adds it to a
 * tag list.
 */
#include "tests/support/swf_edit_text.h"

namespace swftest {

Bytes EncodeDefineEditText(const EditTextRecord& record) {
  Writer w;
  w.U16(record.id);
  WriteRect(w, record.bounds);
  w.U16(record.flags);
  if (record.flags & 0x0001) w.U16(record.font_id).U16(record.font_height);
  if (record.flags & 0x0004) {
    w.U8(record.colour.r).U8(record.colour.g).U8(record.colour.b).U8(record.colour.a);
  }
  if (record.flags & 0x0002) w.U16(record.max_length);
  if (record.flags & 0x2000) {
    w.U8(record.align).S16(record.left_margin).S16(record.right_margin).S16(record.indent);
    w.S16(record.leading);
  }
  w.String(record.variable);
  if (record.flags & 0x0080) w.String(record.initial_text);
  Bytes body = w.Take();
  // The comparison keeps the unsigned subtraction from wrapping: a 12-byte body cut by 3 leaves 9
  // bytes, and a cut of 12 or more leaves none.
  body.resize(record.cut < body.size() ? body.size() - record.cut : 0);
  return body;
}

TagList& DefineEditText(TagList& tags, const EditTextRecord& record) {
  return tags.Tag(kTagDefineEditText, EncodeDefineEditText(record));
}

}  // namespace swftest
