// The native record of a TextFormat script object: character and paragraph
// properties, each either defined (its bit in mask) or undefined. It is
// filled from a field's formats (getTextFormat, getNewTextFormat) and
// applied to them (setTextFormat, setNewTextFormat), and the style sheet
// fills it from CSS.
//
// Sizes, margins, indents and leading are pixels here and twips in the
// engine formats; colours 0xRRGGBB here and 0xAABBGGRR there.
#ifndef PLAYER_TEXT_TEXT_FORMAT_DATA_H_
#define PLAYER_TEXT_TEXT_FORMAT_DATA_H_

#include <cstdint>

#include "player/runtime/allocator.h"

class AsObject;
class CharFormat;
class EditText;
class ParaFormat;
class TextCharFormat;

// Mask bits of the defined properties.
enum : uint32_t {
  kFormatFont = 0x1,
  kFormatSize = 0x2,
  kFormatColor = 0x4,
  kFormatBold = 0x8,
  kFormatItalic = 0x10,
  kFormatUnderline = 0x20,
  kFormatURL = 0x40,
  kFormatTarget = 0x80,
  kFormatAlign = 0x100,
  kFormatLeftMargin = 0x200,
  kFormatRightMargin = 0x400,
  kFormatIndent = 0x800,
  kFormatLeading = 0x1000,
  kFormatBlockIndent = 0x2000,
  kFormatTabStops = 0x4000,
  kFormatBullet = 0x8000,
  kFormatUseDefaultColor = 0x20000,
  kFormatCharBits = 0x20000 | 0xFF,
  kFormatParaBits = 0xFF00,
};

// Font names keep at most this many characters.
constexpr int32_t kMaxFormatFontChars = 64;

class TextFormatData {
 public:
  // Null without memory.
  static TextFormatData* New(Allocator* allocator);
  // Null is allowed.
  static void Delete(TextFormatData* data);

  TextFormatData(const TextFormatData&) = delete;
  TextFormatData& operator=(const TextFormatData&) = delete;

  // The font setter's rule: the text up to the first '"', '<', '>', '\'',
  // '\\' or control character, at most 64 characters. False without memory.
  bool SetFont(const char* text);
  // Texts are copied; null or a failed copy leaves none. False without memory.
  bool SetURL(const char* text);
  bool SetTarget(const char* text);
  // Replaces the tab stops (count 0 empties); false without memory.
  bool SetTabStops(const int32_t* stops, int32_t count);
  void Clear(uint32_t bits) { mask &= ~bits; }
  bool Has(uint32_t bit) const { return (mask & bit) != 0; }

  // The run format's properties (bits 0x1..0x80); the code-page name for
  // SWF 5 and older, else the UTF-8 name.
  void FromCharFormat(const CharFormat& format, int swf_version);
  // The paragraph's properties (bits 0x100..0x8000), twips to pixels.
  void FromParaFormat(const ParaFormat& para);
  // The field's default formats (getNewTextFormat).
  void FromField(EditText* field);
  // The properties all characters of [begin, end) share.
  void MergeRange(EditText* field, int32_t begin, int32_t end);

  void ApplyToCharFormat(TextCharFormat* format, int swf_version) const;
  // False when the tab stops could not be copied.
  bool ApplyToParaFormat(ParaFormat* para) const;
  void ApplyToFieldDefaults(EditText* field) const;
  void ApplyToRange(EditText* field, int32_t begin, int32_t end) const;

  Allocator* allocator;
  char* font;  // owned, or null
  int32_t size;
  uint32_t color;
  char* url;
  char* target;
  bool bold;
  bool italic;
  bool underline;
  bool bullet;
  bool use_default_color;
  int32_t align;  // 0 left, 1 right, 2 center
  int32_t left_margin;
  int32_t right_margin;
  int32_t indent;
  int32_t leading;
  int32_t block_indent;
  int32_t* tab_stops;
  int32_t tab_count;
  int32_t display;  // 0 block, 1 inline, 2 none
  uint32_t mask;

 private:
  explicit TextFormatData(Allocator* allocator);
  ~TextFormatData();
};

// The record of a TextFormat object, or null (another kind, or an object
// whose record could not be made).
TextFormatData* TextFormatDataOf(AsObject* object);

#endif  // PLAYER_TEXT_TEXT_FORMAT_DATA_H_
