// The MIME types the host can decode, as it handed them in: image types
// (kind 1), video types (2) and device sound types (3). Scripts read them
// through System.capabilities. Each entry keeps its own copy of the text.
#ifndef PLAYER_HOST_MIME_TYPE_LIST_H_
#define PLAYER_HOST_MIME_TYPE_LIST_H_

#include <cstdint>

#include "player/host/host_records.h"

class Allocator;

enum MimeTypeKind : int32_t {
  kMimeImage = 1,
  kMimeVideo = 2,
  kMimeDeviceSound = 3,
};

class MimeTypeList {
 public:
  // Longest type kept, in characters.
  static constexpr uint32_t kMaxTypeLength = 255;

  MimeTypeList() = default;
  ~MimeTypeList();
  MimeTypeList(const MimeTypeList&) = delete;
  MimeTypeList& operator=(const MimeTypeList&) = delete;

  // The list takes its memory from the allocator from now on.
  void Init(Allocator* allocator) { allocator_ = allocator; }
  // Appends a copy of every non-null, non-empty text with the kind; an
  // entry that cannot be had is dropped.
  void AddTexts(int32_t count, const EI_Text* texts, int32_t kind);
  // The entry at the index and its kind; null past the last.
  const char* At(int32_t index, int32_t* kind) const;
  int32_t size() const { return size_; }
  void Clear();

 private:
  struct Entry {
    char* text;
    int32_t kind;
  };
  bool Grow();

  Allocator* allocator_ = nullptr;
  Entry* entries_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
};

// The host's text as an 8-bit engine copy: code-page text as it is, UTF-16
// narrowed (MIME types are ASCII; other units become '?'). Bounded by the
// record's length and kMaxTypeLength; null for an empty or unknown text or
// without memory.
char* CopyMimeTypeText(Allocator* allocator, const EI_Text& text);

// The device sound format code of a MIME type (any case); bit 31 added with
// the flag. Unknown types give 0x2000000.
uint32_t DeviceSoundFormatCode(const char* type, bool flag);

#endif  // PLAYER_HOST_MIME_TYPE_LIST_H_
