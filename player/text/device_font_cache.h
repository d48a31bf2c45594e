// The fonts a player had the host make for device text, one record per
// distinct font, newest first.
//
// A record counts its users. When the last one lets go the font goes back
// to the host and the record goes; a player that shuts down gives back what
// is still held.
#ifndef PLAYER_TEXT_DEVICE_FONT_CACHE_H_
#define PLAYER_TEXT_DEVICE_FONT_CACHE_H_

#include <cstdint>

#include "player/runtime/host_records.h"

class Allocator;

// What the engine asks the host for: a font name, a size, two style bytes
// (bold, italic) and a further value (the text's language).
struct DeviceFontDescriptor {
  EI_Text name;
  int16_t size;
  uint8_t style[2];
  int16_t extra;
};

struct DeviceFontRecord {
  DeviceFontRecord* next;
  DeviceFontRecord* prev;
  uintptr_t host_font;
  // A copy of the caller's descriptor; its name characters belong to the
  // record.
  DeviceFontDescriptor font;
  int32_t references;
};

class DeviceFontCache {
 public:
  DeviceFontCache() = default;
  DeviceFontCache(const DeviceFontCache&) = delete;
  DeviceFontCache& operator=(const DeviceFontCache&) = delete;

  // The record of an equal descriptor (size, style bytes, further value and
  // name), or null.
  DeviceFontRecord* Find(const DeviceFontDescriptor& font) const;
  // A new record at the head with one reference (its first user's); null
  // when memory runs out.
  DeviceFontRecord* Add(Allocator* allocator, const DeviceFontDescriptor& font,
                        uintptr_t host_font);
  // Drops one reference; at zero the record is unlinked and freed. Answers
  // the count before the call.
  int32_t Release(Allocator* allocator, DeviceFontRecord* record);
  DeviceFontRecord* head() const { return head_; }

 private:
  DeviceFontRecord* head_ = nullptr;
};

// Character i of a host text: a byte, or a 16-bit unit of UTF-16 text.
inline uint32_t HostTextUnit(const EI_Text& text, uint32_t i) {
  if (text.encoding == kTextUTF16) return static_cast<const uint16_t*>(text.text)[i];
  return static_cast<const uint8_t*>(text.text)[i];
}

// The host-text keys fonts are cached under: ordered by length, then
// encoding, then content (bytes, or 16-bit units for UTF-16); equal keys
// name the same font.
struct DeviceFontKey {
  static int Compare(const EI_Text& a, const EI_Text& b);
  // A new record holding length + 1 units; null when memory runs out.
  static EI_Text* Copy(Allocator* allocator, const EI_Text& key);
};

#endif  // PLAYER_TEXT_DEVICE_FONT_CACHE_H_
