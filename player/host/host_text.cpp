#include "player/host/host_text.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/runtime/allocator.h"

namespace {

size_t UnitSize(uint16_t encoding) { return encoding == kTextUTF16 ? 2 : 1; }

}  // namespace

void ConvertedText::InitFromEngineText(CorePlayer* /*player*/, Allocator* allocator,
                                       const char* text) {
  Release();
  allocator_ = allocator;
  source_ = text;
}

bool ConvertedText::GetHostText(EI_Text* out) {
  *out = EI_Text{nullptr, kTextNone, 0};
  if (!source_) return false;
  // Until the encodings are converted, the host receives the engine text
  // as it is.
  out->text = source_;
  out->encoding = kTextCodePage;
  out->length = static_cast<uint32_t>(std::strlen(source_));
  return true;
}

void ConvertedText::Release() {
  if (cached_ && allocator_) allocator_->Free(cached_);
  cached_ = nullptr;
}

EI_Text* CopyEIText(Allocator* allocator, const EI_Text& text) {
  if (!allocator || !text.text) return nullptr;
  if (text.encoding != kTextCodePage && text.encoding != kTextUTF16) return nullptr;
  const size_t unit = UnitSize(text.encoding);
  const size_t bytes = (size_t{text.length} + 1) * unit;
  void* block = allocator->Alloc(sizeof(EI_Text) + bytes);
  if (!block) return nullptr;
  EI_Text* copy = static_cast<EI_Text*>(block);
  char* characters = reinterpret_cast<char*>(copy + 1);
  std::memcpy(characters, text.text, bytes - unit);
  std::memset(characters + bytes - unit, 0, unit);
  *copy = EI_Text{characters, text.encoding, text.length};
  return copy;
}

void FreeEIText(Allocator* allocator, EI_Text* text) {
  if (text && allocator) allocator->Free(text);
}

EI_Text* MakeHostText(CorePlayer* player, const char* text) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!text || !heap) return nullptr;
  ConvertedText converted;
  converted.InitFromEngineText(player, heap, text);
  EI_Text host;
  if (!converted.GetHostText(&host)) return nullptr;
  return CopyEIText(heap, host);
}

EI_Text** MakeHostTextArray(CorePlayer* player, int32_t count, const char* const* texts) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!texts || !heap || count < 0) return nullptr;
  void* block = heap->Alloc(sizeof(EI_Text*) * (count > 0 ? static_cast<size_t>(count) : 1));
  if (!block) return nullptr;
  EI_Text** array = static_cast<EI_Text**>(block);
  for (int32_t i = 0; i < count; ++i) array[i] = MakeHostText(player, texts[i]);
  return array;
}

void FreeHostText(CorePlayer* player, EI_Text* text) {
  FreeEIText(player ? player->HeapAllocator() : nullptr, text);
}

void FreeHostTextArray(CorePlayer* player, EI_Text** texts, int32_t count) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!texts || !heap) return;
  for (int32_t i = 0; i < count; ++i) FreeEIText(heap, texts[i]);
  heap->Free(texts);
}
