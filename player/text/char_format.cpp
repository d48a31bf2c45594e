/*
 * Holds the state of text formats and shares device fonts among them by counting references. The
 * setters of name, size, URL and target end in InvalidateMetrics, which forgets what was resolved
 * for the former font. Copy constructors and assignments go through CopyFrom; the TextCharFormat
 * version copies the plain fields first and then takes its own reference on the source's device
 * font through SetDeviceFont. Its destructor drops that reference, and the last release of a
 * handle gives the font back to the host.
 */
#include "player/text/char_format.h"

#include <cstring>
#include <new>

#include "player/runtime/text_utils.h"
#include "player/text/text_host.h"

namespace {

constexpr int kTextGrowth = 5;

// Null and empty input both clear the text, so AssignN only gets a non-empty string, limited to
// kMaxFormatText.
void AssignCut(StringBuffer* text, const char* value) {
  if (!value || !*value) {
    text->Clear();
    return;
  }
  text->AssignN(value, kMaxFormatText);
}

// The buffer takes its allocator in its constructor, so it is destroyed and built again in place;
// its former contents are lost.
void Rebind(StringBuffer* text, Allocator* allocator) {
  text->~StringBuffer();
  new (text) StringBuffer(allocator, kTextGrowth);
}

}  // namespace

DeviceFontHandle* NewDeviceFontHandle(Allocator* allocator, TextPlayer* player,
                                      DeviceFontRecord* host_font) {
  void* block = AllocatorNew(sizeof(DeviceFontHandle), allocator, 1);
  if (!block) return nullptr;
  return new (block) DeviceFontHandle{host_font, 1, player};
}

void RetainDeviceFontHandle(DeviceFontHandle* handle) {
  if (handle) ++handle->reference_count;
}

void ReleaseDeviceFontHandle(DeviceFontHandle* handle) {
  // Null returns before any count is touched. With two holders the count goes from 2 to 1 and the
  // handle stays; from 1 to 0 the code below runs.
  if (!handle || --handle->reference_count > 0) return;
  // A handle without a player or a host font has nothing to give back, but is still freed.
  if (handle->player && handle->host_font) {
    InstalledTextHost()->ReleaseDeviceFont(handle->player, handle->host_font);
  }
  operator delete(handle);
}

CharFormat::CharFormat(Allocator* allocator_in)
    : font_name(allocator_in, kTextGrowth),
      font_name_utf8(allocator_in, kTextGrowth),
      url(allocator_in, kTextGrowth),
      extra_text(allocator_in, kTextGrowth),
      style_flags(0),
      colour(kDefaultTextColour),
      size(-1),
      ascent(-1),
      descent(-1),
      line_metric(-1),
      use_default_color(-1),
      glyph_source(nullptr),
      glyph_code_offset(0),
      allocator(allocator_in) {
  std::memset(target, 0, sizeof target);
}

// CopyFrom is virtual, but inside this constructor the CharFormat version runs, so only the base
// fields are copied here.
CharFormat::CharFormat(const CharFormat& other) : CharFormat(other.allocator) {
  CopyFrom(other);
}

CharFormat& CharFormat::operator=(const CharFormat& other) {
  CopyFrom(other);
  return *this;
}

CharFormat::~CharFormat() {}

void CharFormat::SetAllocator(Allocator* allocator_in) {
  Rebind(&font_name, allocator_in);
  Rebind(&font_name_utf8, allocator_in);
  Rebind(&url, allocator_in);
  Rebind(&extra_text, allocator_in);
  allocator = allocator_in;
}

void CharFormat::Set(const char* name, int32_t size_in, uint32_t style_flags_in,
                     uint32_t colour_in, int swf_version) {
  SetFontName(name, swf_version);
  size = size_in;
  style_flags = style_flags_in;
  colour = colour_in;
  std::memset(target, 0, sizeof target);
  url.Clear();
  extra_text.Clear();
  // Still needed after SetFontName: style_flags_in may carry kStyleMetricsCached, which would mark
  // the metrics as valid.
  InvalidateMetrics();
}

void CharFormat::SetFontName(const char* name, int swf_version) {
  if (swf_version >= 6) {
    AssignCut(&font_name_utf8, name);
    font_name.Clear();
  } else {
    AssignCut(&font_name, name);
    font_name_utf8.Clear();
  }
  InvalidateMetrics();
}

void CharFormat::SetSize(int32_t size_in) {
  if (size_in == size) return;
  size = size_in;
  InvalidateMetrics();
}

void CharFormat::SetURL(const char* url_in) {
  AssignCut(&url, url_in);
  InvalidateMetrics();
}

void CharFormat::SetTarget(const char* target_in) {
  std::memset(target, 0, sizeof target);
  if (target_in) std::strncpy(target, target_in, sizeof target);
  // strncpy writes no terminator when the source fills the array, so the last byte is forced to
  // zero: of 40 characters, 31 stay.
  target[sizeof target - 1] = 0;
  InvalidateMetrics();
}

// Cached metrics, glyph source and device font do not count, so a format already resolved equals a
// fresh one with the same settings: flags 0x4001 and 0x1 compare as the same.
bool CharFormat::Equals(const CharFormat& other) const {
  return font_name.EqualsBuffer(other.font_name) &&
         font_name_utf8.EqualsBuffer(other.font_name_utf8) && url.EqualsBuffer(other.url) &&
         extra_text.EqualsBuffer(other.extra_text) && StrICmp(target, other.target) == 0 &&
         size == other.size && colour == other.colour &&
         use_default_color == other.use_default_color &&
         (style_flags & ~kStyleMetricsCached) == (other.style_flags & ~kStyleMetricsCached);
}

// The allocator is not copied: the texts are assigned into this format's own buffers, which keep
// the allocator they were built with.
void CharFormat::CopyFrom(const CharFormat& other) {
  if (&other == this) return;
  font_name.AssignBuffer(other.font_name);
  font_name_utf8.AssignBuffer(other.font_name_utf8);
  url.AssignBuffer(other.url);
  extra_text.AssignBuffer(other.extra_text);
  std::memcpy(target, other.target, sizeof target);
  style_flags = other.style_flags;
  colour = other.colour;
  size = other.size;
  ascent = other.ascent;
  descent = other.descent;
  line_metric = other.line_metric;
  use_default_color = other.use_default_color;
  glyph_source = other.glyph_source;
  glyph_code_offset = other.glyph_code_offset;
}

void CharFormat::InvalidateMetrics() {
  ascent = descent = line_metric = -1;
  style_flags &= ~kStyleMetricsCached;
  glyph_source = nullptr;
  glyph_code_offset = 0;
}

TextCharFormat::TextCharFormat(Allocator* allocator_in)
    : CharFormat(allocator_in), device_font(nullptr) {}

// device_font must be null before CopyFrom runs, because SetDeviceFont compares with the old value
// and releases it.
TextCharFormat::TextCharFormat(const TextCharFormat& other)
    : CharFormat(other.allocator), device_font(nullptr) {
  CopyFrom(other);
}

TextCharFormat& TextCharFormat::operator=(const TextCharFormat& other) {
  CopyFrom(other);
  return *this;
}

TextCharFormat::~TextCharFormat() { ReleaseDeviceFont(); }

void TextCharFormat::CopyFrom(const CharFormat& other) {
  if (&other == this) return;
  CharFormat::CopyFrom(other);
  // A source that holds no device font answers null here, which drops the handle this format held
  // before.
  SetDeviceFont(other.HeldDeviceFont());
}

// The member is cleared before the release, so it never points to a handle that has just been
// freed.
void TextCharFormat::ReleaseDeviceFont() {
  DeviceFontHandle* old = device_font;
  device_font = nullptr;
  ReleaseDeviceFontHandle(old);
}

void TextCharFormat::SetDeviceFont(DeviceFontHandle* handle) {
  if (handle == device_font) return;
  // The new reference is taken before the old one is dropped; each format thus accounts for
  // exactly one count on the handle it holds.
  RetainDeviceFontHandle(handle);
  ReleaseDeviceFont();
  device_font = handle;
}
