/*
 * Keeps a growing list of MIME types, each a terminated copy owned by the list together with its
 * kind, and separately maps sound types to numeric codes. AddTexts copies each host text through
 * CopyMimeTypeText, makes room with Grow and appends; At lends the copies out until Clear frees
 * them. The allocator must outlive the list, because the destructor frees through it.
 */
#include "player/host/mime_type_list.h"

#include <strings.h>

#include <cstring>

#include "player/runtime/allocator.h"

namespace {

constexpr int32_t kFirstCapacity = 8;
constexpr uint32_t kUnknownSoundType = 0x2000000;
constexpr uint32_t kFlagBit = 0x80000000u;

struct SoundType {
  const char* type;
  uint32_t code;
};

// No code here uses the top bit, so kFlagBit can be added without changing which type is meant.
constexpr SoundType kSoundTypes[] = {
    {"audio/x-mfi", 0x10000},
    {"audio/x-mfi-nec", 0x10011},
    {"audio/x-mfi-fujitsu", 0x10021},
    {"audio/x-mfi-sony", 0x10031},
    {"audio/x-mfi-panasonic", 0x10041},
    {"audio/x-mfi-mitsubishi", 0x10061},
    {"audio/x-mfi-sharp", 0x10071},
    {"audio/x-midi", 0x20000},
    {"audio/x-cmidi", 0x30000},
    {"application/vnd.smaf-2", 0x40002},
    {"application/vnd.smaf-3", 0x40003},
    {"application/vnd.smaf-5", 0x40005},
    {"application/vnd.smaf-7", 0x40007},
    {"audio/mp3", 0x50000},
};

}  // namespace

MimeTypeList::~MimeTypeList() { Clear(); }

void MimeTypeList::Clear() {
  // Without an allocator AddTexts stores nothing, so there is nothing to free.
  if (!allocator_) return;
  for (int32_t i = 0; i < size_; ++i) allocator_->Free(entries_[i].text);
  if (entries_) allocator_->Free(entries_);
  entries_ = nullptr;
  size_ = capacity_ = 0;
}

// Makes room for one more entry, with capacities going 8, 16, 32. The limit keeps the doubling
// within int32_t, and a failed allocation leaves the old array in use.
bool MimeTypeList::Grow() {
  if (size_ < capacity_) return true;
  if (!allocator_ || capacity_ > INT32_MAX / 2) return false;
  const int32_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
  auto* grown = static_cast<Entry*>(allocator_->Alloc(sizeof(Entry) * static_cast<size_t>(capacity)));
  if (!grown) return false;
  if (size_) std::memcpy(grown, entries_, sizeof(Entry) * static_cast<size_t>(size_));
  if (entries_) allocator_->Free(entries_);
  entries_ = grown;
  capacity_ = capacity;
  return true;
}

void MimeTypeList::AddTexts(int32_t count, const EI_Text* texts, int32_t kind) {
  if (!texts || !allocator_) return;
  for (int32_t i = 0; i < count; ++i) {
    char* copy = CopyMimeTypeText(allocator_, texts[i]);
    // An unusable text is skipped and the rest still go in. Duplicates are kept, and a negative
    // count adds nothing.
    if (!copy) continue;
    if (!Grow()) {
      allocator_->Free(copy);
      continue;
    }
    entries_[size_++] = Entry{copy, kind};
  }
}

const char* MimeTypeList::At(int32_t index, int32_t* kind) const {
  if (index < 0 || index >= size_) return nullptr;
  if (kind) *kind = entries_[index].kind;
  return entries_[index].text;
}

char* CopyMimeTypeText(Allocator* allocator, const EI_Text& text) {
  if (!allocator || !text.text) return nullptr;
  const uint32_t limit =
      text.length < MimeTypeList::kMaxTypeLength ? text.length : MimeTypeList::kMaxTypeLength;
  uint32_t n = 0;
  if (text.encoding == kTextCodePage) {
    const auto* p = static_cast<const char*>(text.text);
    while (n < limit && p[n]) ++n;
  } else if (text.encoding == kTextUTF16) {
    const auto* p = static_cast<const uint16_t*>(text.text);
    while (n < limit && p[n]) ++n;
  } else {
    return nullptr;
  }
  if (n == 0) return nullptr;
  char* copy = static_cast<char*>(allocator->Alloc(n + 1));
  if (!copy) return nullptr;
  if (text.encoding == kTextCodePage) {
    std::memcpy(copy, text.text, n);
  } else {
    const auto* p = static_cast<const uint16_t*>(text.text);
    // Works unit by unit, so a character stored as a surrogate pair becomes two question marks.
    for (uint32_t i = 0; i < n; ++i) copy[i] = p[i] < 0x80 ? static_cast<char>(p[i]) : '?';
  }
  copy[n] = '\0';
  return copy;
}

// The whole name must match, in either case: "AUDIO/MP3" gives 0x50000, or 0x80050000 with flag. A
// null or unlisted type gives 0x2000000, or 0x82000000 with flag.
uint32_t DeviceSoundFormatCode(const char* type, bool flag) {
  uint32_t code = kUnknownSoundType;
  if (type) {
    for (const SoundType& known : kSoundTypes) {
      if (strcasecmp(known.type, type) == 0) {
        code = known.code;
        break;
      }
    }
  }
  return flag ? code | kFlagBit : code;
}
