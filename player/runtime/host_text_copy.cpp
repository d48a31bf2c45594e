#include "player/runtime/host_text_copy.h"

#include <cstring>

#include "player/runtime/allocator.h"

EI_Text* CopyEIText(Allocator* allocator, const EI_Text& text) {
  if (!allocator || !text.text) return nullptr;
  if (text.encoding != kTextCodePage && text.encoding != kTextUTF16) return nullptr;
  const size_t unit = text.encoding == kTextUTF16 ? 2 : 1;
  const size_t bytes = (size_t{text.length} + 1) * unit;
  void* block = allocator->Alloc(sizeof(EI_Text) + bytes);
  if (!block) return nullptr;
  EI_Text* copy = static_cast<EI_Text*>(block);
  // UTF-16 units after the record stay 2-byte aligned: the record's size is
  // a multiple of its pointer's alignment.
  char* characters = reinterpret_cast<char*>(copy + 1);
  std::memcpy(characters, text.text, bytes - unit);
  std::memset(characters + bytes - unit, 0, unit);
  *copy = EI_Text{characters, text.encoding, text.length};
  return copy;
}

void FreeEIText(Allocator* allocator, EI_Text* text) {
  if (text && allocator) allocator->Free(text);
}
