/*
 * Keeps a player's host fonts in a doubly linked list of counted records. A user looks for an
 * equal descriptor with Find and calls Add when there is none; Release drops a reference and
 * unlinks the record at zero. The list makes no calls to the host, so making and giving back the
 * font behind host_font is the caller's part.
 */
#include "player/text/device_font_cache.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/host_text_copy.h"

namespace {

// Bytes of one character of a host text.
size_t UnitSize(uint16_t encoding) { return encoding == kTextUTF16 ? 2 : 1; }

}  // namespace

// Length decides before content, so "Zed" sorts before "Abcd". Empty texts of one encoding are
// equal whatever their pointers; otherwise a null text sorts before one with characters.
int DeviceFontKey::Compare(const EI_Text& a, const EI_Text& b) {
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  if (a.encoding != b.encoding) return a.encoding < b.encoding ? -1 : 1;
  if (a.length == 0) return 0;
  if (!a.text || !b.text) return a.text == b.text ? 0 : (a.text ? 1 : -1);
  for (uint32_t i = 0; i < a.length; ++i) {
    const uint32_t x = HostTextUnit(a, i);
    const uint32_t y = HostTextUnit(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

EI_Text* DeviceFontKey::Copy(Allocator* allocator, const EI_Text& key) {
  return CopyEIText(allocator, key);
}

// The name is compared last, after the cheap fields. The count is not raised: a caller that keeps
// the record must add its own reference.
DeviceFontRecord* DeviceFontCache::Find(const DeviceFontDescriptor& font) const {
  for (DeviceFontRecord* r = head_; r; r = r->next) {
    if (r->font.size == font.size && r->font.style[0] == font.style[0] &&
        r->font.style[1] == font.style[1] && r->font.extra == font.extra &&
        DeviceFontKey::Compare(r->font.name, font.name) == 0) {
      return r;
    }
  }
  return nullptr;
}

DeviceFontRecord* DeviceFontCache::Add(Allocator* allocator, const DeviceFontDescriptor& font,
                                       uintptr_t host_font) {
  if (!allocator) return nullptr;
  // The name's characters and their terminator follow the record.
  const size_t unit = UnitSize(font.name.encoding);
  // For a UTF-16 name of 5 characters this is (5 + 1) * 2 = 12 bytes: 10 are copied and the last 2
  // zeroed.
  const size_t name_bytes = font.name.text ? (size_t{font.name.length} + 1) * unit : 0;
  void* block = allocator->Alloc(sizeof(DeviceFontRecord) + name_bytes);
  if (!block) return nullptr;
  DeviceFontRecord* r = static_cast<DeviceFontRecord*>(block);
  r->prev = nullptr;
  r->next = head_;
  r->host_font = host_font;
  // This also copies the caller's name pointer, which is redirected below to the characters stored
  // behind the record.
  r->font = font;
  r->references = 1;
  if (name_bytes) {
    char* name = reinterpret_cast<char*>(r + 1);
    std::memcpy(name, font.name.text, name_bytes - unit);
    std::memset(name + name_bytes - unit, 0, unit);
    r->font.name.text = name;
  } else {
    r->font.name.text = nullptr;
  }
  if (head_) head_->prev = r;
  head_ = r;
  return r;
}

// A result of 1 tells the caller that the record is gone, so it must read host_font before the
// call.
int32_t DeviceFontCache::Release(Allocator* allocator, DeviceFontRecord* record) {
  const int32_t before = record->references;
  if (--record->references > 0) return before;
  if (record->prev) {
    record->prev->next = record->next;
  } else {
    head_ = record->next;
  }
  if (record->next) record->next->prev = record->prev;
  if (allocator) allocator->Free(record);
  return before;
}
