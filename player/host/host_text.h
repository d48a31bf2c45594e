// Texts across the host boundary.
//
// The engine keeps script texts as the running movie expects them: 8-bit
// code-page text up to SWF 5 (encoding 1), UTF-8 from SWF 6 (encoding 3).
// The host speaks its 8-bit code page (1) or UTF-16 (2), chosen at player
// creation (creation flag 0x400). The engine converts between UTF-8 and
// UTF-16 itself and asks the host (its text table) to convert between its
// code page and UTF-16.
//
// Host functions hand texts back through a receiver (HostTextResult) whose
// setter record the host calls; texts go to the host through a converted
// text (ConvertedText) that makes the host form once and caches it.
// Receivers and converted texts live on the stack of the operation that
// calls the host and are released before it returns.
#ifndef PLAYER_HOST_HOST_TEXT_H_
#define PLAYER_HOST_HOST_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/host/host_records.h"
#include "player/runtime/fixed_number.h"
#include "player/runtime/host_text_copy.h"
#include "player/text/device_text_run.h"

class Allocator;
class CorePlayer;
class SharedString;

// The host's encoding: 2 (UTF-16) under creation flag 0x400, else 1.
uint16_t HostEncoding(CorePlayer* player);
// The engine's encoding for a SWF version: 1 up to 5, 3 from 6 on.
uint16_t EngineEncoding(int swf_version);

// A new text from the allocator in the other encoding, or null (also for
// the same encoding on both sides, and a null text).
void* ConvertTextEncoding(CorePlayer* player, Allocator* allocator, const void* text,
                          uint16_t from, uint16_t to);

// The receiver of one host call that returns a text.
class HostTextResult {
 public:
  HostTextResult() = default;
  ~HostTextResult() { Release(); }
  HostTextResult(const HostTextResult&) = delete;
  HostTextResult& operator=(const HostTextResult&) = delete;

  // Expects the host encoding.
  void Init(CorePlayer* player, Allocator* allocator);
  // Expects 1 or 2; anything else accepts nothing.
  void InitWithEncoding(CorePlayer* player, Allocator* allocator, uint16_t encoding);

  // The records handed to the host, made once from the player's engine
  // pool; null when they cannot be had (the host call then counts as
  // failed).
  HostTextSetter* GetSetter();
  HostWideTextBuilder* GetWideBuilder();

  bool HasText() const { return buffer_ != nullptr && unit_kind_ != kEmpty; }
  // The text as delivered (in the expected encoding), or null.
  const void* GetText() const { return HasText() ? buffer_ : nullptr; }
  uint16_t expected_encoding() const { return expected_; }
  // The text in the engine encoding of the running movie: the received text
  // itself when the encodings agree, else a conversion made once.
  const char* GetEngineText();
  // The same, but the caller owns the text (freed through the allocator)
  // and the receiver is emptied.
  char* TakeEngineText();
  void* TakeText(uint16_t encoding);
  char* TakeAs1() { return static_cast<char*>(TakeText(kTextCodePage)); }
  uint16_t* TakeAs2() { return static_cast<uint16_t*>(TakeText(kTextUTF16)); }

  // Frees the received text and the cache; the records forget the receiver
  // and are freed.
  void Release();

 private:
  // Unit kinds of the buffer: 1 and 5 are 16-bit units, 2 32-bit units,
  // 3 (and any other) bytes.
  static constexpr int kEmpty = -1;
  static constexpr int kBytes = 3;
  static constexpr int kWide = 5;
  static constexpr int kWideBuilt = 1;

  static int32_t SetText(HostTextSetter* setter, const char* text);
  static int32_t SetWideText(HostTextSetter* setter, const uint16_t* text);
  static int32_t Reserve(HostWideTextBuilder* builder, uint32_t count);
  static int32_t Append(HostWideTextBuilder* builder, uint16_t unit);
  static size_t UnitSize(int kind);

  // A buffer of at least count units of the kind (kept when large enough,
  // else replaced); false when it cannot be had.
  bool EnsureUnits(size_t count, int kind);
  void Empty();
  void FreeCache();
  // The received text in the encoding (the text itself or the cache).
  const void* TextIn(uint16_t encoding);

  CorePlayer* player_ = nullptr;
  Allocator* allocator_ = nullptr;
  void* buffer_ = nullptr;
  size_t capacity_ = 0;  // units
  int unit_kind_ = kEmpty;
  size_t position_ = 0;
  uint16_t expected_ = kTextNone;
  uint16_t cached_encoding_ = kTextNone;
  void* cached_ = nullptr;
  HostTextSetter* setter_ = nullptr;
  HostWideTextBuilder* builder_ = nullptr;
};

// A text handed to the host, converted once.
class ConvertedText {
 public:
  ConvertedText() = default;
  ~ConvertedText() { Release(); }
  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;

  // The source belongs to the caller and must outlive the holder. Engine
  // texts are in the engine encoding of the running movie (or of the
  // version given); a host text is taken only in the host encoding.
  void InitFromEngineText(CorePlayer* player, Allocator* allocator, const char* text);
  void InitFromHostText(CorePlayer* player, Allocator* allocator, const EI_Text* text);
  void InitFromEngineTextWithVersion(CorePlayer* player, Allocator* allocator, const char* text,
                                     int swf_version);
  void InitFromHostTextWithVersion(CorePlayer* player, Allocator* allocator,
                                   const EI_Text* text, int swf_version);

  // The text in the host encoding and its length; false (and an all-zero
  // record) when there is none or it cannot be made.
  bool GetHostText(EI_Text* out);
  // The text in the engine encoding of the captured version, or null.
  const char* GetEngineText();
  // The same, owned by the caller (a copy when the source is the answer).
  char* GetEngineTextCopy();
  // Frees a cached conversion (the source is the caller's).
  void Release();

 private:
  void Init(CorePlayer* player, Allocator* allocator, const void* text, uint16_t encoding,
            int swf_version);
  const void* TextIn(uint16_t encoding);

  CorePlayer* player_ = nullptr;
  Allocator* allocator_ = nullptr;
  const void* source_ = nullptr;
  void* cached_ = nullptr;
  uint16_t source_encoding_ = kTextNone;
  uint16_t cached_encoding_ = kTextNone;
  int version_ = 0;
};

// The host form of an engine text as a new record from the engine's heap;
// null for a null text or when it cannot be made.
EI_Text* MakeHostText(CorePlayer* player, const char* text);
// MakeHostText of each text (null where the text is null or could not be
// made); null for a null array or when the array cannot be had.
EI_Text** MakeHostTextArray(CorePlayer* player, int32_t count, const char* const* texts);
void FreeHostText(CorePlayer* player, EI_Text* text);
void FreeHostTextArray(CorePlayer* player, EI_Text** texts, int32_t count);

// The engine's UTF-8 form of a host text, from the allocator: read no
// further than its length (or its first terminator), and taken only in the
// host's encoding; null otherwise, and without memory.
char* EngineTextFromHost(CorePlayer* player, Allocator* allocator, const EI_Text& text);

// ---- Code-page texts (results from the allocator) ----
// UTF-8 to the host code page through the host; a new empty text for an
// empty input or a failed conversion; null only when memory runs out.
char* ConvertUTF8ToCodePage(Allocator* allocator, CorePlayer* player, const char* text);
// The host code page to UTF-8, with the same rules.
char* ConvertCodePageToUTF8(Allocator* allocator, CorePlayer* player, const char* text);
// Script strings (one reference for the caller, or null): 8-bit text as
// code-page text of the running movie's version; 8-bit text through the
// host's UTF-16 conversion (the empty string when that fails); UTF-16 text
// of count units (null for no units), with swap big-endian.
SharedString* StringFromHostBytes(Allocator* allocator, CorePlayer* player, const char* text);
SharedString* StringFromHostText(Allocator* allocator, CorePlayer* player, const char* text);
SharedString* StringFromUTF16(Allocator* allocator, CorePlayer* player, const uint16_t* text,
                              uint32_t count, bool swap);
// The byte at the position as a script number; NaN outside the data.
FixedNumber GetByteValueAt(const uint8_t* data, uint32_t length, int64_t position);

#endif  // PLAYER_HOST_HOST_TEXT_H_
