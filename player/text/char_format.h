// The format of one run of characters in a text field: font name, size,
// style, colour, hyperlink, and the font resolution cached for it.
//
// Colours are 0xAABBGGRR: red in the low byte, alpha in the high byte. Sizes
// are stored negated in twips (-240 for 12 pixels); -1 is unset. Any change
// of font name, size, URL or target drops the cached resolution (metrics
// back to -1, the metrics-cached flag cleared, no glyph source), so a format
// never answers with the metrics of a font it no longer names.
//
// Formats are value-like; the one thing they share is the device-font
// handle of a TextCharFormat, which counts its holders.
#ifndef PLAYER_TEXT_CHAR_FORMAT_H_
#define PLAYER_TEXT_CHAR_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/string_buffer.h"

class CorePlayer;
class EditText;
class TextPlayer;
class TextRenderer;
struct CharacterEntry;
struct DeviceFontRecord;

// Style bits of CharFormat::style_flags.
constexpr uint32_t kStyleBold = 0x1;
constexpr uint32_t kStyleItalic = 0x2;
constexpr uint32_t kStyleUnderline = 0x8;
// Internal: the cached metrics are valid. Ignored when formats are compared.
constexpr uint32_t kStyleMetricsCached = 0x4000;

constexpr uint32_t kDefaultTextColour = 0xff000000;  // opaque black
constexpr size_t kMaxFormatText = 128;               // names and URL
constexpr size_t kFormatTargetBytes = 32;            // target, NUL included

// A script colour 0xRRGGBB as a format colour: opaque, red in the low byte.
inline uint32_t FormatColourFromScript(uint32_t rgb) {
  return 0xff000000u | (rgb & 0xff) << 16 | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

// A host font shared by every format that resolved to it. The last release
// gives the font back to the host and frees the record.
struct DeviceFontHandle {
  DeviceFontRecord* host_font;
  int32_t reference_count;
  TextPlayer* player;
};

// A handle with one reference around host_font; null when the record cannot
// be allocated (the caller then keeps host_font's own reference).
DeviceFontHandle* NewDeviceFontHandle(Allocator* allocator, TextPlayer* player,
                                      DeviceFontRecord* host_font);
void RetainDeviceFontHandle(DeviceFontHandle* handle);
// Null is allowed.
void ReleaseDeviceFontHandle(DeviceFontHandle* handle);

class CharFormat {
 public:
  explicit CharFormat(Allocator* allocator);
  virtual ~CharFormat();

  // Rebinds the four texts to the allocator and empties them.
  void SetAllocator(Allocator* allocator);
  // SWF 6 and later keep the name in font_name_utf8, older movies in
  // font_name; the other name is emptied. Empties target, url and extra_text.
  void Set(const char* name, int32_t size, uint32_t style_flags, uint32_t colour,
           int swf_version);
  void SetFontName(const char* name, int swf_version);
  // No effect when the size is the current one.
  void SetSize(int32_t size);
  void SetURL(const char* url);
  // At most 31 characters are kept.
  void SetTarget(const char* target);
  bool Equals(const CharFormat& other) const;
  // Copies every field, cached metrics and glyph source included.
  virtual void CopyFrom(const CharFormat& other);
  void InvalidateMetrics();
  // Selects the format on the renderer and keeps its ascent, descent and
  // line metric; nothing while they are cached.
  void EnsureMetrics(TextRenderer* renderer, EditText* field);
  // Makes this the renderer's current format.
  virtual void Select(TextRenderer* renderer, int swf_version) = 0;
  // The shared host font this format holds; none in the base.
  virtual DeviceFontHandle* HeldDeviceFont() const { return nullptr; }

  // The name that a movie of the version uses.
  const StringBuffer& NameFor(int swf_version) const {
    return swf_version >= 6 ? font_name_utf8 : font_name;
  }
  // The size in whole pixels: -size / 20 when negative, else size / 10.
  int32_t PixelSize() const { return size < 0 ? -size / 20 : size / 10; }

  StringBuffer font_name;       // host code page; SWF 5 and older
  StringBuffer font_name_utf8;  // SWF 6 and later
  char target[kFormatTargetBytes];
  StringBuffer url;
  StringBuffer extra_text;
  uint32_t style_flags;
  uint32_t colour;
  int32_t size;
  int32_t ascent;
  int32_t descent;
  int32_t line_metric;
  int32_t use_default_color;  // -1 unset, else 0 or 1
  CharacterEntry* glyph_source;
  int32_t glyph_code_offset;
  Allocator* allocator;

 protected:
  CharFormat(const CharFormat& other);
  CharFormat& operator=(const CharFormat& other);
};

class TextCharFormat : public CharFormat {
 public:
  explicit TextCharFormat(Allocator* allocator);
  TextCharFormat(const TextCharFormat& other);
  TextCharFormat& operator=(const TextCharFormat& other);
  ~TextCharFormat() override;

  // A TextCharFormat source also hands over its device-font handle.
  void CopyFrom(const CharFormat& other) override;
  void Select(TextRenderer* renderer, int swf_version) override;
  DeviceFontHandle* HeldDeviceFont() const override { return device_font; }
  void ReleaseDeviceFont();
  // The old handle is released, the new one (may be null) gains a reference.
  void SetDeviceFont(DeviceFontHandle* handle);

  DeviceFontHandle* device_font;
};

#endif  // PLAYER_TEXT_CHAR_FORMAT_H_
