// Engine strings: a StringHandle points to a shared, reference-counted
// SharedString body.
//
// A body holds its text as UTF-16, except that a legacy string (of a movie
// older than SWF 6) keeps the host's 8-bit code-page bytes until an
// operation needs character codes; widening then turns them into codes
// (lead * 256 + trail for a double-byte pair, else the byte) without any
// mapping to Unicode. Storing, copying and comparing two 8-bit texts convert
// nothing. A UTF-8 copy and the interned name are made on demand, cached in
// the body and dropped only when the text changes case.
//
// Invariants: at most one of the UTF-16 and the 8-bit text is present; a body
// with neither is the empty string; no body keeps a buffer whose text is
// empty. The legacy flag survives widening. Every buffer of a body comes from
// and goes back to the body's allocator.
//
// Handles copy by sharing; a handle that changes its text first makes its
// body its own (copy on write). A handle without a body (a failed
// allocation) behaves as the empty string.
#ifndef PLAYER_SCRIPT_SHARED_STRING_H_
#define PLAYER_SCRIPT_SHARED_STRING_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/fixed_number.h"

class AsName;
class ScriptPlayer;

class SharedString {
 public:
  // Flags: bit 0 legacy; bits 1-7 the code page of the 8-bit text.
  static uint8_t MakeFlags(bool legacy, int code_page) {
    return legacy ? static_cast<uint8_t>((code_page & 0x7F) * 2 + 1) : 0;
  }

  // Each maker returns null only when the body itself cannot be had; a text
  // buffer that cannot be had leaves an empty body.
  static SharedString* NewEmpty(Allocator* allocator);
  static SharedString* NewWide(Allocator* allocator, const uint16_t* text, bool legacy,
                               int code_page);
  // Legacy: a copy of length bytes as 8-bit text. Otherwise the UTF-8 text
  // (at most length bytes, up to a NUL) decoded to UTF-16.
  static SharedString* NewBytes(Allocator* allocator, const char* text, size_t length,
                                bool legacy, int code_page);
  static SharedString* NewCopy(Allocator* allocator, SharedString* other);
  // The name's text as NewBytes makes it, already knowing its name when
  // interning that text is sure to give the name back: legacy (8-bit) text
  // kept as it is, or ASCII text, of a name of the player's own table.
  static SharedString* NewNamed(Allocator* allocator, AsName* name, ScriptPlayer* player,
                                bool legacy, int code_page);
  // count units from start of the widened source (clamped to its text).
  static SharedString* NewSubstring(Allocator* allocator, SharedString* source, size_t start,
                                    size_t count);
  // a's text then b's; the flags come from a.
  static SharedString* NewConcat(Allocator* allocator, SharedString* a, SharedString* b);
  // The two parts one after the other, each byte copied once: 8-bit text
  // (legacy flags) or UTF-16 units. Neither part may hold a NUL. Null when
  // the body or its text cannot be had, or when both parts are empty.
  static SharedString* NewJoinedBytes(Allocator* allocator, const char* a, size_t la,
                                      const char* b, size_t lb, uint8_t flags);
  static SharedString* NewJoinedUnits(Allocator* allocator, const uint16_t* a, size_t ua,
                                      const uint16_t* b, size_t ub, uint8_t flags);

  void AddRef() { ++refs_; }
  // Drops one reference; the last one destroys the body. Returns the count.
  int32_t Release();

  size_t ByteLength();
  // Characters: UTF-16 units, bytes, or double-byte pairs counted once.
  size_t Length();
  void Widen();
  // The UTF-16 text after widening; null for the empty string.
  const uint16_t* WideText();
  FixedNumber CharCodeAt(int32_t index);
  // New texts from the body's allocator (null for the empty string).
  char* ToCString();
  char* ToUTF8();
  void MakeLower();
  void MakeUpper();
  int Compare(SharedString* other);
  // The slot of the body's interned name, made on first use.
  AsName** Intern(ScriptPlayer* player);

  bool IsEmpty() const { return !wide_ && !bytes_; }
  bool IsLegacy() const { return (flags_ & 1) != 0; }
  int CodePage() const { return flags_ >> 1; }
  uint8_t flags() const { return flags_; }
  int32_t refs() const { return refs_; }
  bool HasBytes() const { return bytes_ != nullptr; }
  // The text as it is held, without widening: the 8-bit text or the UTF-16
  // units (at most one of them; neither for the empty string).
  const char* bytes() const { return bytes_; }
  const uint16_t* units() const { return wide_; }
  const char* utf8_cache() const { return utf8_; }
  AsName* name() const { return name_; }
  Allocator* allocator() const { return allocator_; }

 private:
  explicit SharedString(Allocator* allocator) : allocator_(allocator) {}
  ~SharedString();
  static SharedString* Make(Allocator* allocator);
  void ChangeCase(bool lower);
  bool MakeUTF8Cache();
  size_t Units();

  Allocator* allocator_;
  uint16_t* wide_ = nullptr;
  char* utf8_ = nullptr;
  int32_t refs_ = 1;
  char* bytes_ = nullptr;
  size_t byte_length_ = 0;
  AsName* name_ = nullptr;
  uint8_t flags_ = 0;
};

// True when the first count codes (-1: up to the NUL) are all below 128.
bool IsASCIIWide(const uint16_t* codes, int count);

class StringHandle {
 public:
  // A counted text of a movie.
  struct Bytes {
    const char* text;
    size_t length;
  };

  explicit StringHandle(Allocator* allocator);
  // Shares the body.
  StringHandle(Allocator* allocator, SharedString* body);
  // A new body with a copy of the other's text.
  explicit StringHandle(const StringHandle& other);
  // Takes the other's body; the other is left without one.
  StringHandle(StringHandle&& other) : allocator_(other.allocator_), body_(other.body_) {
    other.body_ = nullptr;
  }
  // Legacy when the movie version is below 6 (0, unknown, is legacy).
  StringHandle(Allocator* allocator, const uint16_t* text, int movie_version, int code_page);
  StringHandle(Allocator* allocator, const char* text, int movie_version, int code_page);
  StringHandle(Allocator* allocator, Bytes text, int movie_version, int code_page);
  StringHandle(Allocator* allocator, SharedString* body, size_t start, size_t count);
  // The concatenation; a copy of the other when one side is empty.
  StringHandle(Allocator* allocator, const StringHandle& a, const StringHandle& b);
  ~StringHandle();
  StringHandle& operator=(const StringHandle&) = delete;

  void Assign(const StringHandle& other);
  void Clear();
  // Gives the handle a body of its own; false when the copy cannot be had
  // (the shared body is then left untouched by the caller).
  bool MakeUnique();
  void MakeLower();
  void MakeUpper();
  void Append(const StringHandle& other);

  bool IsEmpty() const { return !body_ || body_->IsEmpty(); }
  bool IsLegacy() const { return body_ && body_->IsLegacy(); }
  size_t Length() const { return body_ ? body_->Length() : 0; }
  char* ToCString() const { return body_ ? body_->ToCString() : nullptr; }
  const uint16_t* WideText() const { return body_ ? body_->WideText() : nullptr; }
  FixedNumber CharCodeAt(int32_t index) const;
  int Compare(const StringHandle& other) const;
  bool Equals(const StringHandle& other) const;
  // end is exclusive; -1 is the end of the text.
  StringHandle Substring(int32_t start, int32_t end) const;
  bool SubstringEquals(int32_t start, int32_t end, const StringHandle& other) const;

  SharedString* body() const { return body_; }
  Allocator* allocator() const { return allocator_; }

 private:
  Allocator* allocator_;
  SharedString* body_;
};

#endif  // PLAYER_SCRIPT_SHARED_STRING_H_
