// Texts handed to the host: the converted text that makes the host form of
// an engine text once (and the engine form of a host text), and host text
// records (EI_Text) copied for the host, alone or as arrays.
#include "player/host/host_text.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"

namespace {

size_t UnitSize(uint16_t encoding) { return encoding == kTextUTF16 ? 2 : 1; }

// Counts units before the terminator, not characters: 16-bit units for UTF-16, bytes for the other
// encodings.
uint32_t LengthOf(const void* text, uint16_t encoding) {
  if (encoding == kTextUTF16) {
    return static_cast<uint32_t>(WideStrLen(static_cast<const uint16_t*>(text)));
  }
  return static_cast<uint32_t>(std::strlen(static_cast<const char*>(text)));
}

void* CopyText(Allocator* allocator, const void* text, uint16_t encoding) {
  if (!allocator || !text) return nullptr;
  // The terminator is copied too: three UTF-16 units take (3 + 1) * 2 = 8 bytes.
  const size_t bytes = (size_t{LengthOf(text, encoding)} + 1) * UnitSize(encoding);
  void* copy = allocator->Alloc(bytes);
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

int ActiveVersion(CorePlayer* player) { return player ? player->GetActiveSwfVersion() : 0; }

}  // namespace

void ConvertedText::Init(CorePlayer* player, Allocator* allocator, const void* text,
                         uint16_t encoding, int swf_version) {
  // The old cache has to go first, while allocator_ is still the one it came from.
  Release();
  player_ = player;
  allocator_ = allocator;
  source_ = text;
  source_encoding_ = text ? encoding : uint16_t{kTextNone};
  version_ = swf_version;
}

void ConvertedText::InitFromEngineText(CorePlayer* player, Allocator* allocator,
                                       const char* text) {
  InitFromEngineTextWithVersion(player, allocator, text, ActiveVersion(player));
}

void ConvertedText::InitFromEngineTextWithVersion(CorePlayer* player, Allocator* allocator,
                                                  const char* text, int swf_version) {
  Init(player, allocator, text, EngineEncoding(swf_version), swf_version);
}

void ConvertedText::InitFromHostText(CorePlayer* player, Allocator* allocator,
                                     const EI_Text* text) {
  InitFromHostTextWithVersion(player, allocator, text, ActiveVersion(player));
}

void ConvertedText::InitFromHostTextWithVersion(CorePlayer* player, Allocator* allocator,
                                                const EI_Text* text, int swf_version) {
  // A text in another encoding than the host's is not taken.
  const bool usable = text && text->text && text->encoding == HostEncoding(player);
  // A refused text becomes a null source, so the getters later return null instead of text in the
  // wrong encoding.
  Init(player, allocator, usable ? text->text : nullptr, usable ? text->encoding : uint16_t{kTextNone},
       swf_version);
}

// Answers from the source when it already has the encoding, then from the cache, and converts only
// as the last step. The result is borrowed from the source's owner or from this object.
const void* ConvertedText::TextIn(uint16_t encoding) {
  if (!source_ || source_encoding_ == kTextNone) return nullptr;
  if (encoding == source_encoding_) return source_;
  if (cached_ && cached_encoding_ == encoding) return cached_;
  // There is one cache slot, so asking for a second converted encoding frees the text returned for
  // the first.
  Release();
  cached_ = ConvertTextEncoding(player_, allocator_, source_, source_encoding_, encoding);
  // After a failure the cached encoding stays kTextNone, and the next call tries the conversion
  // again.
  if (cached_) cached_encoding_ = encoding;
  return cached_;
}

bool ConvertedText::GetHostText(EI_Text* out) {
  *out = EI_Text{nullptr, kTextNone, 0};
  const uint16_t encoding = HostEncoding(player_);
  // The record filled below borrows this text, so it is valid only while the source and the cache
  // last. Its length leaves out the terminator and counts units of the host encoding: a letter of
  // two UTF-8 bytes has length 1 in UTF-16.
  const void* text = TextIn(encoding);
  if (!text) return false;
  *out = EI_Text{text, encoding, LengthOf(text, encoding)};
  return true;
}

const char* ConvertedText::GetEngineText() {
  return static_cast<const char*>(TextIn(EngineEncoding(version_)));
}

char* ConvertedText::GetEngineTextCopy() {
  const uint16_t encoding = EngineEncoding(version_);
  const void* text = TextIn(encoding);
  if (!text) return nullptr;
  if (text == source_) return static_cast<char*>(CopyText(allocator_, text, encoding));
  // The cache is handed over.
  char* taken = static_cast<char*>(cached_);
  // Forgetting the cache keeps Release from freeing a text the caller now owns.
  cached_ = nullptr;
  cached_encoding_ = kTextNone;
  return taken;
}

void ConvertedText::Release() {
  if (cached_ && allocator_) allocator_->Free(cached_);
  cached_ = nullptr;
  cached_encoding_ = kTextNone;
}

EI_Text* MakeHostText(CorePlayer* player, const char* text) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!text || !heap) return nullptr;
  ConvertedText converted;
  converted.InitFromEngineText(player, heap, text);
  EI_Text host;
  if (!converted.GetHostText(&host)) return nullptr;
  // The text in host may sit in converted's cache, which is freed on return, so the result has to
  // be a copy.
  return CopyEIText(heap, host);
}

EI_Text** MakeHostTextArray(CorePlayer* player, int32_t count, const char* const* texts) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!texts || !heap || count < 0) return nullptr;
  // A count of 0 still allocates one slot, so an empty array differs from the null that means
  // failure.
  void* block = heap->Alloc(sizeof(EI_Text*) * (count > 0 ? static_cast<size_t>(count) : 1));
  if (!block) return nullptr;
  EI_Text** array = static_cast<EI_Text**>(block);
  // A text that fails leaves null in its slot and the rest are still made, so indexes keep
  // matching those of texts.
  for (int32_t i = 0; i < count; ++i) array[i] = MakeHostText(player, texts[i]);
  return array;
}

void FreeHostText(CorePlayer* player, EI_Text* text) {
  FreeEIText(player ? player->HeapAllocator() : nullptr, text);
}

void FreeHostTextArray(CorePlayer* player, EI_Text** texts, int32_t count) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (!texts || !heap) return;
  // The array does not record its size, so count must be the one it was made with. The entries go
  // first because their pointers are read from the array.
  for (int32_t i = 0; i < count; ++i) FreeEIText(heap, texts[i]);
  heap->Free(texts);
}

namespace {

// The version from which the engine holds texts in UTF-8: the form a URL
// has before its movie's version is known, and device font names keep.
constexpr int kUnicodeTextVersion = 6;

}  // namespace

char* EngineTextFromHost(CorePlayer* player, Allocator* allocator, const EI_Text& text) {
  if (!text.text || !allocator) return nullptr;
  // A terminated copy of what the length covers is all the conversion sees.
  void* copy = nullptr;
  if (text.encoding == kTextCodePage) {
    const char* bytes = static_cast<const char*>(text.text);
    // The copy ends at the length or at an earlier zero: "abcdef" with length 3 gives "abc".
    copy = StrNDupAlloc(allocator, bytes, strnlen(bytes, text.length));
  } else if (text.encoding == kTextUTF16) {
    const uint16_t* units = static_cast<const uint16_t*>(text.text);
    size_t count = 0;
    while (count < text.length && units[count] != 0) ++count;
    uint16_t* wide = static_cast<uint16_t*>(allocator->Alloc((count + 1) * sizeof(uint16_t)));
    if (wide) {
      memcpy(wide, units, count * sizeof(uint16_t));
      wide[count] = 0;
    }
    copy = wide;
  }
  // An encoding other than the two above also ends here.
  if (!copy) return nullptr;
  const EI_Text bounded = {copy, text.encoding, text.length};
  char* engine_text = nullptr;
  {
    // The converted text borrows copy as its source, so it gets its own scope and is gone before
    // copy is freed. The text it returns is a separate allocation.
    ConvertedText converted;
    // The fixed version asks for UTF-8 whatever movie is running.
    converted.InitFromHostTextWithVersion(player, allocator, &bounded, kUnicodeTextVersion);
    engine_text = converted.GetEngineTextCopy();
  }
  allocator->Free(copy);
  return engine_text;
}
