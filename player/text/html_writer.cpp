// The htmlText of a field: its cells and formats written back as P, LI,
// TEXTFORMAT, FONT, A, B, I and U elements in upper case.
#include <cstring>

#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/text/edit_text.h"

namespace {

// The buffer doubles: the buffer's own growth steps are linear, and a long
// text written in small pieces would copy itself over and over.
void Put(StringBuffer* out, const char* text, size_t n) {
  // One byte beyond the text is counted too. When room runs out the capacity at least doubles:
  // with capacity 64, length 60 and 10 new bytes, needed is 71 and 128 is reserved. A piece too
  // big for the doubled capacity gets exactly what it needs, which also covers a capacity of 0.
  const size_t needed = out->length() + n + 1;
  if (needed > out->capacity()) {
    size_t room = out->capacity() * 2;
    if (room < needed) room = needed;
    out->Reserve(room);
  }
  out->AppendN(text, n);
}

void Put(StringBuffer* out, const char* text) { Put(out, text, std::strlen(text)); }

void PutInt(StringBuffer* out, int32_t value) {
  char digits[16];
  int n = 0;
  // The magnitude is negated in unsigned arithmetic because -INT32_MIN does not fit an int32_t;
  // here it comes out as 2147483648. With its sign that is 11 characters, so 16 are enough.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Digits come out lowest first and the sign last, so -25 is gathered as 5, 2, - and then
  // reversed. Testing at the end of the loop lets zero still produce one digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) digits[n++] = '-';
  char text[16];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  Put(out, text, static_cast<size_t>(n));
}

// name="value" with a leading space.
void PutAttribute(StringBuffer* out, const char* name, const char* value) {
  Put(out, " ");
  Put(out, name);
  Put(out, "=\"");
  Put(out, value);
  Put(out, "\"");
}

void PutIntAttribute(StringBuffer* out, const char* name, int32_t value) {
  Put(out, " ");
  Put(out, name);
  Put(out, "=\"");
  PutInt(out, value);
  Put(out, "\"");
}

// Null means the character has no entity and is written as its own bytes.
const char* EntityName(uint16_t c) {
  switch (c) {
    case '&': return "amp";
    case '"': return "quot";
    case '\'': return "apos";
    case '<': return "lt";
    case '>': return "gt";
    case 0xA0: return "nbsp";
    default: return nullptr;
  }
}

void PutCharacter(StringBuffer* out, uint16_t c, int swf_version) {
  if (const char* entity = EntityName(c)) {
    Put(out, "&");
    Put(out, entity);
    Put(out, ";");
    return;
  }
  // Three bytes hold any 16-bit code in UTF-8: 0x20AC takes E2 82 AC. Nothing terminates the
  // array, so the length goes along with it.
  char bytes[3];
  size_t n;
  if (swf_version >= 6) {
    n = static_cast<size_t>(UTF8EncodeChar(c, reinterpret_cast<uint8_t*>(bytes),
                                           reinterpret_cast<uint8_t*>(bytes) + sizeof bytes));
  } else if (c > 255) {
    // Before version 6 a code above 255 goes out as two bytes, high byte first: 0x82A0 becomes 82
    // A0.
    bytes[0] = static_cast<char>(c >> 8);
    bytes[1] = static_cast<char>(c & 0xFF);
    n = 2;
  } else {
    bytes[0] = static_cast<char>(c);
    n = 1;
  }
  Put(out, bytes, n);
}

}  // namespace

// One pass counts the commas to size the array and a second fills it, so "10,,30" gives the three
// stops 10, 0 and 30. Characters other than digits and commas are skipped without ending the
// number. Null or empty text sets an empty list. False means that the array found no memory or
// that SetTabStops failed.
bool ParaFormat::ParseTabStops(const char* text) {
  if (!text || !*text) return SetTabStops(nullptr, 0);
  int32_t count = 1;
  for (const char* p = text; *p; ++p) count += *p == ',';
  int32_t* stops = static_cast<int32_t*>(allocator->Alloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (!stops) return false;
  int32_t n = 0;
  int64_t value = 0;
  for (const char* p = text;; ++p) {
    // The end of the text finishes the last number just as a comma does, so n ends equal to count.
    if (*p == ',' || !*p) {
      stops[n++] = static_cast<int32_t>(value);
      value = 0;
      if (!*p) break;
    } else if (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      // Clamping after each digit keeps the 64-bit value from overflowing however many digits
      // follow.
      if (value > INT32_MAX) value = INT32_MAX;
    }
  }
  const bool ok = SetTabStops(stops, n);
  allocator->Free(stops);
  return ok;
}

void ParaFormat::WriteTabStops(StringBuffer* out) const {
  for (int32_t i = 0; i < tab_count; ++i) {
    if (i) Put(out, ",");
    PutInt(out, tab_stops[i]);
  }
}

void EditText::WriteOpenTags(StringBuffer* out, const TextCharFormat* format,
                             const TextCharFormat* previous, FontStack* fonts, int swf_version) {
  if (!format) return;
  bool face = true, size = true, colour = true;
  if (previous) {
    face = StrICmp(format->NameFor(swf_version).c_str(), previous->NameFor(swf_version).c_str()) != 0;
    size = format->size != previous->size;
    colour = format->colour != previous->colour;
  }
  if (!previous || face || size || colour) {
    // Open FONT elements are recognised by the address of their format, searched from the
    // innermost outwards.
    int32_t at = fonts->count - 1;
    while (at >= 0 && fonts->formats[at] != format) --at;
    if (at < 0) {
      if (fonts->count < FontStack::kCapacity) fonts->formats[fonts->count++] = format;
      Put(out, "<FONT");
      if (face) PutAttribute(out, "FACE", format->NameFor(swf_version).c_str());
      if (size) PutIntAttribute(out, "SIZE", format->PixelSize());
      if (colour) {
        static const char kHex[] = "0123456789ABCDEF";
        // Red sits in the low byte of the colour, so 0x00CC6633 is written as #3366CC.
        const uint32_t c = format->colour;
        const uint8_t rgb[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                static_cast<uint8_t>(c >> 16)};
        char value[8] = "#";
        for (int i = 0; i < 3; ++i) {
          value[1 + 2 * i] = kHex[rgb[i] >> 4];
          value[2 + 2 * i] = kHex[rgb[i] & 15];
        }
        value[7] = 0;
        PutAttribute(out, "COLOR", value);
      }
      Put(out, ">");
    } else {
      // Going back to a format that is still open closes the elements inside it instead of nesting
      // another. For runs A, B, A the third run finds A at 0 with a count of 2, writes one end tag
      // and leaves the count at 1.
      for (int32_t i = fonts->count - 1; i > at; --i) Put(out, "</FONT>");
      fonts->count = at + 1;
    }
  }
  // Written without escaping, because it is already markup: the space standing for an inline image
  // carries its IMG element here.
  if (format->extra_text.length()) Put(out, format->extra_text.c_str(), format->extra_text.length());
  if (format->url.length()) {
    Put(out, "<A HREF=\"");
    Put(out, format->url.c_str());
    Put(out, "\" TARGET=\"");
    Put(out, format->target);
    Put(out, "\">");
  }
  if (format->style_flags & kStyleBold) Put(out, "<B>");
  if (format->style_flags & kStyleItalic) Put(out, "<I>");
  if (format->style_flags & kStyleUnderline) Put(out, "<U>");
}

// The reverse of the order in WriteOpenTags, so the elements nest. FONT is left out, since its end
// tags depend on the font stack.
void EditText::WriteCloseTags(StringBuffer* out, const TextCharFormat* format) {
  if (!format) return;
  if (format->style_flags & kStyleUnderline) Put(out, "</U>");
  if (format->style_flags & kStyleItalic) Put(out, "</I>");
  if (format->style_flags & kStyleBold) Put(out, "</B>");
  if (format->url.length()) Put(out, "</A>");
}

// Writes the cells from begin up to but not including end, both clamped to the text. Elements nest
// as TEXTFORMAT, P or LI, FONT, A, B, I, U from the outside in, and every change of run or
// paragraph has to close them from the inside out.
char* EditText::GetHtmlText(int32_t begin, int32_t end) {
  if (begin < 0) begin = 0;
  if (end > text_length_) end = text_length_;
  const int version = GetSwfVersion();
  StringBuffer out(allocator_, static_cast<size_t>(end > begin ? end - begin : 0) + 2, 5);
  FontStack fonts;
  const TextCharFormat* current = nullptr;
  int32_t current_index = -1;
  bool in_paragraph = false, in_item = false, in_textformat = false;
  // True at the outset so that a range beginning in the middle of a paragraph still gets its
  // opening tags.
  bool paragraph_start = true;
  int32_t position = 0;
  for (int32_t li = 0; li < line_count_ && position < end; ++li) {
    const TextLine* l = lines_[li];
    for (int32_t k = 0; k < l->count; ++k, ++position) {
      // Cells before the range still advance position, which counts through all lines from the
      // start of the text.
      if (position < begin) continue;
      if (position >= end) break;
      const TextCell cell = l->cells[k];
      if (paragraph_start) {
        paragraph_start = false;
        const ParaFormat* para = GetParaFormat(cell.para_format);
        if (!para) para = &default_para;
        if (version >= 6) {
          // The TEXTFORMAT of a paragraph stays open past its line end and is closed here when the
          // next paragraph starts, or after the loop for the last one.
          if (in_textformat) Put(&out, "</TEXTFORMAT>");
          in_textformat = false;
          if (!para->IsPlain()) {
            Put(&out, "<TEXTFORMAT");
            // Margins are held in twips, 20 to the pixel, and written in whole pixels: 50 twips
            // gives 2. A value of zero is omitted.
            if (para->left_margin) PutIntAttribute(&out, "LEFTMARGIN", para->left_margin / 20);
            if (para->right_margin) PutIntAttribute(&out, "RIGHTMARGIN", para->right_margin / 20);
            if (para->indent) PutIntAttribute(&out, "INDENT", para->indent / 20);
            if (para->leading) PutIntAttribute(&out, "LEADING", para->leading / 20);
            if (para->block_indent) PutIntAttribute(&out, "BLOCKINDENT", para->block_indent / 20);
            if (para->tab_count) {
              Put(&out, " TABSTOPS=\"");
              para->WriteTabStops(&out);
              Put(&out, "\"");
            }
            Put(&out, ">");
            in_textformat = true;
          }
        }
        in_paragraph = true;
        // Before version 6 a bulleted paragraph is written as a plain P element.
        in_item = version >= 6 && para->bullet;
        if (in_item) {
          Put(&out, "<LI>");
        } else {
          Put(&out, "<P ALIGN=\"");
          if (para->align == ParaFormat::kLeft) Put(&out, "LEFT");
          if (para->align == ParaFormat::kRight) Put(&out, "RIGHT");
          if (para->align == ParaFormat::kCenter) Put(&out, "CENTER");
          Put(&out, "\">");
        }
      }
      if (cell.run_format != current_index) {
        const TextCharFormat* next = GetRunFormat(cell.run_format);
        if (!next) next = &default_format;
        WriteCloseTags(&out, current);
        WriteOpenTags(&out, next, current, &fonts, version);
        current = next;
        current_index = cell.run_format;
      }
      if (IsLineEnd(cell.ch)) {
        WriteCloseTags(&out, current);
        // FONT elements must not cross the end of a paragraph, so all open ones are closed and the
        // stack emptied before the P or LI ends.
        for (int32_t i = 0; i < fonts.count; ++i) Put(&out, "</FONT>");
        fonts.count = 0;
        Put(&out, in_item ? "</LI>" : "</P>");
        in_paragraph = false;
        // Forgetting the current run makes the next paragraph open its tags afresh, even when its
        // first cell has the same run format.
        current = nullptr;
        current_index = -1;
        paragraph_start = true;
        continue;
      }
      PutCharacter(&out, cell.ch, version);
    }
  }
  // Closes a last paragraph that has no line end. After a line end current is null and the font
  // stack empty, so only a TEXTFORMAT can still be open.
  WriteCloseTags(&out, current);
  for (int32_t i = 0; i < fonts.count; ++i) Put(&out, "</FONT>");
  if (in_paragraph) Put(&out, in_item ? "</LI>" : "</P>");
  if (in_textformat) Put(&out, "</TEXTFORMAT>");
  return out.CopyText();
}
