/*
 * Builds and edits reference-counted string bodies and the handles that share them. Makers take a
 * block from the allocator, set the flags, then hang one text buffer on the body, either 8-bit or
 * UTF-16. Operations that need character codes widen the body in place first, so even a read can
 * change which buffer it holds, though not its text. Byte length, UTF-8 copy and interned name are
 * worked out late and kept in the body, where every sharer sees them. Handles add sharing on top
 * and take a body of their own before an in-place change.
 */
#include "player/script/shared_string.h"

#include <cstring>
#include <new>

#include "player/runtime/multibyte_text.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_name.h"

namespace {

// Reads exactly n bytes, so the source needs no NUL of its own; the copy always gets one. The
// caller owns the result and must free it through the same allocator.
char* CopyBytes(Allocator* allocator, const char* text, size_t n) {
  char* copy = static_cast<char*>(allocator->Alloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

uint16_t* CopyUnits(Allocator* allocator, const uint16_t* text, size_t n) {
  // n counts units, not bytes. This bound keeps (n + 1) * 2 from wrapping: the largest n let
  // through, SIZE_MAX / 2 - 1, asks for SIZE_MAX - 1 bytes.
  if (n > SIZE_MAX / 2 - 1) return nullptr;
  auto* copy = static_cast<uint16_t*>(allocator->Alloc((n + 1) * 2));
  if (!copy) return nullptr;
  memcpy(copy, text, n * 2);
  copy[n] = 0;
  return copy;
}

// Null counts as having no high code, so a caller whose text may still be 8-bit has to test for
// that separately, as Compare does.
bool HasHighCode(const uint16_t* s) {
  for (; s && *s; ++s) {
    if (*s >= 128) return true;
  }
  return false;
}

// The ASCII part of a case change goes through the byte rule; the first code
// of 128 or more hands the rest to the Unicode tables.
void ChangeCaseOf(uint16_t* s, bool lower) {
  for (; *s; ++s) {
    uint16_t c = *s;
    if (c >= 128) {
      if (lower) {
        WideStrToLower(s);
      } else {
        WideStrToUpper(s);
      }
      return;
    }
    // Upper and lower case ASCII letters differ only in bit 0x20, so one flip serves both
    // directions: 'A' 0x41 becomes 0x61 and back. The range test keeps digits and punctuation from
    // being flipped.
    if (lower ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z')) *s = c ^ 0x20;
  }
}

}  // namespace

// ---- SharedString ----

SharedString* SharedString::Make(Allocator* allocator) {
  // The new body starts with one reference, which belongs to the caller, and with no text and
  // flags 0, which means not legacy.
  if (!allocator) return nullptr;
  void* block = allocator->Alloc(sizeof(SharedString));
  return block ? new (block) SharedString(allocator) : nullptr;
}

SharedString::~SharedString() {
  if (wide_) allocator_->Free(wide_);
  if (utf8_) allocator_->Free(utf8_);
  if (bytes_) allocator_->Free(bytes_);
  AsName::Release(&name_);
}

int32_t SharedString::Release() {
  int32_t count = --refs_;
  if (count <= 0) {
    // The allocator pointer is read out first because the destructor ends the life of the member
    // that holds it, and the block itself still has to go back. The count is kept in a local for
    // the same reason.
    Allocator* allocator = allocator_;
    this->~SharedString();
    allocator->Free(this);
  }
  return count;
}

SharedString* SharedString::NewEmpty(Allocator* allocator) { return Make(allocator); }

SharedString* SharedString::NewWide(Allocator* allocator, const uint16_t* text, bool legacy,
                                    int code_page) {
  SharedString* s = Make(allocator);
  if (!s) return nullptr;
  s->flags_ = MakeFlags(legacy, code_page);
  size_t n = WideStrLen(text);
  if (n) {
    s->wide_ = CopyUnits(allocator, text, n);
    // The length is set only once the copy exists, so a failed copy leaves a consistent empty
    // body.
    if (s->wide_) s->byte_length_ = 2 * n;
  }
  return s;
}

SharedString* SharedString::NewBytes(Allocator* allocator, const char* text, size_t length,
                                     bool legacy, int code_page) {
  SharedString* s = Make(allocator);
  if (!s) return nullptr;
  s->flags_ = MakeFlags(legacy, code_page);
  // Counted text is read up to its length or a NUL, whichever comes first.
  size_t n = text ? strnlen(text, length) : 0;
  if (n == 0) return s;
  // Legacy bytes are stored as they are, with no decoding, and the code page in the flags tells
  // later steps how to read them.
  if (legacy) {
    s->bytes_ = CopyBytes(allocator, text, n);
    if (s->bytes_) s->byte_length_ = n;
    return s;
  }
  uint16_t* wide = UTF8ToUTF16AllocN(allocator, text, n, false);
  // IsEmpty looks only at the pointers, so a decode that yields no text must not leave a buffer
  // behind. The byte length stays 0 here and ByteLength measures it on first use.
  if (wide && wide[0] == 0) {
    allocator->Free(wide);
    wide = nullptr;
  }
  s->wide_ = wide;
  return s;
}

SharedString* SharedString::NewNamed(Allocator* allocator, AsName* name, ScriptPlayer* player,
                                     bool legacy, int code_page) {
  const char* text = name->text();
  size_t n = 0;
  unsigned char high = 0;
  // ORing all the bytes together leaves the top bit set if even one byte is 0x80 or more, so a
  // single test afterwards tells whether the whole text is ASCII.
  for (; text[n]; ++n) high |= static_cast<unsigned char>(text[n]);
  SharedString* s = NewBytes(allocator, text, n, legacy, code_page);
  // Text that is not ASCII may not come back the same through UTF-16.
  if (s && n && name->player() == player && (legacy || high < 0x80) && !s->IsEmpty()) {
    // The body holds its own reference to the name and gives it back in the destructor or on a
    // case change. The IsEmpty test above keeps a body whose text could not be allocated from
    // carrying a name.
    name->AddRef();
    s->name_ = name;
  }
  return s;
}

SharedString* SharedString::NewCopy(Allocator* allocator, SharedString* other) {
  SharedString* s = Make(allocator);
  if (!s || !other) return s;
  s->flags_ = other->flags_;
  size_t length = other->ByteLength();
  if (other->bytes_) {
    s->bytes_ = CopyBytes(allocator, other->bytes_, length);
    // Leaving here also skips the caches, so a body that lost its text does not keep the UTF-8
    // copy or name of that text.
    if (!s->bytes_) return s;
  } else if (other->wide_) {
    s->wide_ = CopyUnits(allocator, other->wide_, length / 2);
    if (!s->wide_) return s;
  } else {
    return s;
  }
  s->byte_length_ = length;
  // The caches are only caches: a copy that fails is made again on demand.
  if (other->utf8_) s->utf8_ = CopyBytes(allocator, other->utf8_, strlen(other->utf8_));
  if (other->name_) {
    other->name_->AddRef();
    s->name_ = other->name_;
  }
  return s;
}

SharedString* SharedString::NewSubstring(Allocator* allocator, SharedString* source,
                                         size_t start, size_t count) {
  SharedString* s = Make(allocator);
  if (!s || !source) return s;
  s->flags_ = source->flags_;
  // Start and count are in character codes, so the source is widened in place and stays so. If
  // that fails, Units is 0 and the result is empty.
  source->Widen();
  size_t units = source->Units();
  if (start >= units) return s;
  // Comparing with units - start avoids the overflow that start + count could have. With 5 units,
  // start 3 and count 10, the count becomes 2.
  if (count > units - start) count = units - start;
  if (count == 0) return s;
  s->wide_ = CopyUnits(allocator, source->wide_ + start, count);
  if (s->wide_) s->byte_length_ = 2 * count;
  return s;
}

SharedString* SharedString::NewConcat(Allocator* allocator, SharedString* a, SharedString* b) {
  SharedString* s = Make(allocator);
  if (!s || !a || !b) return s;
  s->flags_ = a->flags_;
  size_t la = a->ByteLength(), lb = b->ByteLength();
  if (la + lb == 0) return s;
  // Two 8-bit texts are joined as bytes; only a mixed pair forces the 8-bit side to UTF-16. This
  // changes the operand itself, not a copy.
  if (a->wide_ && b->bytes_) b->Widen();
  if (a->bytes_ && b->wide_) a->Widen();
  // Widening that ran out of memory: no text may be dropped.
  if ((a->bytes_ && b->wide_) || (b->bytes_ && a->wide_)) return s;
  // An empty side fits either form, so it never forces a conversion. Its buffer pointer is null,
  // which is why each memcpy is guarded by its length.
  if ((a->bytes_ || a->IsEmpty()) && (b->bytes_ || b->IsEmpty())) {
    la = a->ByteLength();
    lb = b->ByteLength();
    char* text = static_cast<char*>(allocator->Alloc(la + lb + 1));
    if (!text) return s;
    if (la) memcpy(text, a->bytes_, la);
    if (lb) memcpy(text + la, b->bytes_, lb);
    text[la + lb] = 0;
    s->bytes_ = text;
    s->byte_length_ = la + lb;
    return s;
  }
  // Units are counted after widening, since the earlier byte lengths no longer hold: one single
  // byte plus one double-byte pair is 3 bytes before and 2 codes, or 4 bytes, after.
  size_t ua = a->Units(), ub = b->Units();
  auto* text = static_cast<uint16_t*>(allocator->Alloc((ua + ub + 1) * 2));
  if (!text) return s;
  if (ua) memcpy(text, a->wide_, ua * 2);
  if (ub) memcpy(text + ua, b->wide_, ub * 2);
  text[ua + ub] = 0;
  s->wide_ = text;
  s->byte_length_ = (ua + ub) * 2;
  return s;
}

SharedString* SharedString::NewJoinedBytes(Allocator* allocator, const char* a, size_t la,
                                           const char* b, size_t lb, uint8_t flags) {
  // lb is checked first so that SIZE_MAX - 1 - lb cannot wrap; together the tests leave room for
  // la + lb + 1.
  if (lb > SIZE_MAX - 1 || la > SIZE_MAX - 1 - lb || la + lb == 0) return nullptr;
  SharedString* s = Make(allocator);
  if (!s) return nullptr;
  s->flags_ = flags;
  char* text = static_cast<char*>(allocator->Alloc(la + lb + 1));
  if (!text) {
    // Unlike NewConcat, this answers null rather than an empty body when the text buffer fails, so
    // the sole reference is dropped to destroy the body.
    s->Release();
    return nullptr;
  }
  if (la) memcpy(text, a, la);
  if (lb) memcpy(text + la, b, lb);
  text[la + lb] = 0;
  s->bytes_ = text;
  s->byte_length_ = la + lb;
  return s;
}

SharedString* SharedString::NewJoinedUnits(Allocator* allocator, const uint16_t* a, size_t ua,
                                           const uint16_t* b, size_t ub, uint8_t flags) {
  // The same order of tests as for bytes, in units: ua + ub + 1 units must still fit when doubled
  // to bytes.
  if (ub > SIZE_MAX / 2 - 1 || ua > SIZE_MAX / 2 - 1 - ub || ua + ub == 0) return nullptr;
  SharedString* s = Make(allocator);
  if (!s) return nullptr;
  s->flags_ = flags;
  auto* text = static_cast<uint16_t*>(allocator->Alloc((ua + ub + 1) * 2));
  if (!text) {
    s->Release();
    return nullptr;
  }
  if (ua) memcpy(text, a, ua * 2);
  if (ub) memcpy(text + ua, b, ub * 2);
  text[ua + ub] = 0;
  s->wide_ = text;
  s->byte_length_ = (ua + ub) * 2;
  return s;
}

size_t SharedString::ByteLength() {
  // Zero means not measured yet. Since no buffer holds an empty text, a measured length is never
  // 0, and the scan runs once per buffer. The terminator is not counted.
  if (byte_length_ == 0) {
    if (bytes_) {
      byte_length_ = strlen(bytes_);
    } else if (wide_) {
      byte_length_ = 2 * WideStrLen(wide_);
    }
  }
  return byte_length_;
}

// An 8-bit text answers 0 here even when it is not empty, so callers widen first or have already
// handled bytes_.
size_t SharedString::Units() { return wide_ ? ByteLength() / 2 : 0; }

size_t SharedString::Length() {
  if (bytes_) {
    return CountMultiByteChars(reinterpret_cast<const uint8_t*>(bytes_), ByteLength(),
                               CodePage());
  }
  return Units();
}

void SharedString::Widen() {
  if (!bytes_) return;
  // The codes are made before the bytes are freed, so a failure leaves the body as it was. On
  // success, pointers taken earlier from bytes() are dead.
  uint16_t* codes = MultiByteToCharCodes(allocator_, reinterpret_cast<const uint8_t*>(bytes_),
                                         0, ByteLength(), CodePage());
  // Out of memory: the text stays 8-bit, which every operation accepts.
  if (!codes) return;
  allocator_->Free(bytes_);
  bytes_ = nullptr;
  if (codes[0] == 0) {
    allocator_->Free(codes);
    codes = nullptr;
  }
  wide_ = codes;
  // The old count was of 8-bit bytes, so it is cleared to make ByteLength measure the new buffer:
  // two single-byte characters go from 2 to 4.
  byte_length_ = 0;
  ByteLength();
}

// The pointer belongs to the body and must not be freed by the caller. It is also null when
// widening fails.
const uint16_t* SharedString::WideText() {
  Widen();
  return wide_;
}

// Past the end a legacy string answers 0 and a newer one NaN.
FixedNumber SharedString::CharCodeAt(int32_t index) {
  Widen();
  FixedNumber result;
  // The sign is tested before the cast, since a negative index would turn into a huge size_t. It
  // gives NaN for legacy and newer strings alike.
  if (index < 0) {
    result.SetNaN();
  } else if (static_cast<size_t>(index) < Units()) {
    result.AssignInt(wide_[index]);
  } else if (!IsLegacy()) {
    result.SetNaN();
  }
  return result;
}

// Converts only from UTF-16, so a body still holding 8-bit text answers false unless it was
// widened first.
bool SharedString::MakeUTF8Cache() {
  if (!utf8_ && wide_) utf8_ = UTF16ToUTF8Alloc(allocator_, wide_, false);
  return utf8_ != nullptr;
}

char* SharedString::ToCString() {
  if (IsEmpty()) return nullptr;
  if (bytes_) return CopyBytes(allocator_, bytes_, ByteLength());
  // A legacy body that has been widened is turned back into code-page bytes, so the caller gets
  // the same form whether or not some earlier operation widened it.
  if (IsLegacy()) return CharCodesToMultiByte(allocator_, wide_, 0, Units());
  if (!MakeUTF8Cache()) return nullptr;
  return CopyBytes(allocator_, utf8_, strlen(utf8_));
}

char* SharedString::ToUTF8() {
  if (IsEmpty()) return nullptr;
  Widen();
  if (!MakeUTF8Cache()) return nullptr;
  // Callers get a copy they own and can free, while the cached text stays with the body. A legacy
  // text goes in as its widened codes, whereas ToCString would give its 8-bit form.
  return CopyBytes(allocator_, utf8_, strlen(utf8_));
}

// Edits the buffer in place, so each handle sharing the body would see it; StringHandle calls
// MakeUnique beforehand. The UTF-8 copy and the name spell the old text and must go.
void SharedString::ChangeCase(bool lower) {
  Widen();
  if (wide_) ChangeCaseOf(wide_, lower);
  if (utf8_) allocator_->Free(utf8_);
  utf8_ = nullptr;
  AsName::Release(&name_);
  name_ = nullptr;
}

void SharedString::MakeLower() { ChangeCase(true); }
void SharedString::MakeUpper() { ChangeCase(false); }

int SharedString::Compare(SharedString* other) {
  SharedString* a = this;
  SharedString* b = other;
  if (!b) return -1;
  if (a == b) return 0;
  bool widened = false;
  // Runs at most twice. Widening can turn a text into the empty string, so the emptiness tests are
  // repeated after it. An empty text sorts after any other: empty against "a" gives 1, the reverse
  // -1.
  for (;;) {
    if (a->IsEmpty()) return b->IsEmpty() ? 0 : 1;
    if (b->IsEmpty()) return -1;
    if (widened) break;
    widened = true;
    if (a->IsLegacy() && b->IsLegacy()) {
      // Widen only when exactly one is still 8-bit.
      if (a->bytes_ && b->wide_) {
        a->Widen();
      } else if (b->bytes_ && a->wide_) {
        b->Widen();
      } else {
        break;
      }
    } else if (a->IsLegacy() != b->IsLegacy()) {
      (a->IsLegacy() ? a : b)->Widen();
    } else {
      break;
    }
  }
  if (a->bytes_ && b->bytes_) return StrCmp(a->bytes_, b->bytes_);
  // The 1 returned below means only that the texts differ, whichever side is the legacy one, so it
  // gives no ordering. Code 233 in a legacy string does not match 233 in a newer one.
  if (a->IsLegacy() != b->IsLegacy()) {
    // Legacy codes are code-page codes, not Unicode: only ASCII can match.
    if (HasHighCode(a->wide_) || HasHighCode(b->wide_) || a->bytes_ || b->bytes_) return 1;
  }
  if (a->bytes_) a->Widen();
  if (b->bytes_) b->Widen();
  return WideStrCmp(a->wide_, b->wide_);
}

// Hands out the address of the body's own slot, which holds null for the empty string or when no
// name could be made. Once a name is cached it is returned whatever player is passed.
AsName** SharedString::Intern(ScriptPlayer* player) {
  if (!name_ && !IsEmpty()) {
    if (!IsLegacy()) {
      Widen();
      if (MakeUTF8Cache()) name_ = AsNameTable::Intern(utf8_, player);
    } else if (bytes_) {
      name_ = AsNameTable::Intern(bytes_, player);
    } else {
      // Widened legacy text is turned back into bytes before interning, so it is looked up in the
      // same form as one that was never widened. The temporary is freed at once.
      char* text = CharCodesToMultiByte(allocator_, wide_, 0, Units());
      if (text) {
        AssignInternedName(&name_, text, player);
        allocator_->Free(text);
      }
    }
  }
  return &name_;
}

bool IsASCIIWide(const uint16_t* codes, int count) {
  if (!codes) return true;
  if (count == -1) return !HasHighCode(codes);
  // With a count given, the scan does not stop at a NUL, so the caller must have that many codes.
  for (int i = 0; i < count; ++i) {
    if (codes[i] >= 128) return false;
  }
  return true;
}

// ---- StringHandle ----

StringHandle::StringHandle(Allocator* allocator)
    : allocator_(allocator), body_(SharedString::NewEmpty(allocator)) {}

StringHandle::StringHandle(Allocator* allocator, SharedString* body)
    : allocator_(allocator), body_(body) {
  // The handle takes a reference of its own; a caller that made the body still has to release the
  // one it holds.
  if (body_) body_->AddRef();
}

// NewCopy accepts a null source, so copying a handle without a body still gives one with an empty
// body, memory permitting.
StringHandle::StringHandle(const StringHandle& other)
    : allocator_(other.allocator_), body_(SharedString::NewCopy(other.allocator_, other.body_)) {}

StringHandle::StringHandle(Allocator* allocator, const uint16_t* text, int movie_version,
                           int code_page)
    : allocator_(allocator),
      body_(SharedString::NewWide(allocator, text, movie_version < 6, code_page)) {}

StringHandle::StringHandle(Allocator* allocator, const char* text, int movie_version,
                           int code_page)
    : allocator_(allocator),
      body_(SharedString::NewBytes(allocator, text, StrLen(text), movie_version < 6,
                                   code_page)) {}

StringHandle::StringHandle(Allocator* allocator, Bytes text, int movie_version, int code_page)
    : allocator_(allocator),
      body_(SharedString::NewBytes(allocator, text.text, text.length, movie_version < 6,
                                   code_page)) {}

StringHandle::StringHandle(Allocator* allocator, SharedString* body, size_t start, size_t count)
    : allocator_(allocator), body_(SharedString::NewSubstring(allocator, body, start, count)) {}

StringHandle::StringHandle(Allocator* allocator, const StringHandle& a, const StringHandle& b)
    : allocator_(allocator), body_(nullptr) {
  // With text on both sides the flags come from a; with one side empty they come from the side
  // that has text, even if that is b.
  if (!a.IsEmpty() && !b.IsEmpty()) {
    body_ = SharedString::NewConcat(allocator, a.body_, b.body_);
  } else if (!a.IsEmpty()) {
    body_ = SharedString::NewCopy(allocator, a.body_);
  } else if (!b.IsEmpty()) {
    body_ = SharedString::NewCopy(allocator, b.body_);
  } else {
    body_ = SharedString::NewEmpty(allocator);
  }
}

StringHandle::~StringHandle() {
  if (body_) body_->Release();
}

void StringHandle::Assign(const StringHandle& other) {
  SharedString* body = other.body_;
  // The new reference is taken before the old one is dropped; otherwise assigning a handle to
  // itself could destroy the body it is about to keep. The handle's allocator does not change,
  // since a body frees itself through its own.
  if (body) body->AddRef();
  if (body_) body_->Release();
  body_ = body;
}

void StringHandle::Clear() {
  if (!body_) return;
  body_->Release();
  // Other handles on the old body keep their text. The fresh body has flags 0, so a legacy handle
  // is no longer legacy after this.
  body_ = SharedString::NewEmpty(allocator_);
}

bool StringHandle::MakeUnique() {
  if (!body_ || body_->refs() < 2) return true;
  SharedString* copy = SharedString::NewCopy(allocator_, body_);
  // A copy that lost its text would lose the string: keep sharing instead.
  if (!copy || copy->ByteLength() != body_->ByteLength()) {
    if (copy) copy->Release();
    return false;
  }
  body_->Release();
  body_ = copy;
  return true;
}

void StringHandle::MakeLower() {
  // If no private copy can be made the text stays as it is, rather than changing under the other
  // sharers.
  if (IsEmpty() || !MakeUnique()) return;
  body_->MakeLower();
}

void StringHandle::MakeUpper() {
  if (IsEmpty() || !MakeUnique()) return;
  body_->MakeUpper();
}

void StringHandle::Append(const StringHandle& other) {
  if (!body_ || other.IsEmpty()) return;
  size_t want = body_->ByteLength() + other.body_->ByteLength();
  // The join goes into a new body, so MakeUnique is not needed and sharers of the old one are
  // untouched. Appending a handle to itself works because both texts are read before the old body
  // is released.
  SharedString* joined = SharedString::NewConcat(allocator_, body_, other.body_);
  if (!joined) return;
  // Widening may change byte counts, so test only that text came out.
  if (joined->IsEmpty() && want != 0) {
    joined->Release();
    return;
  }
  body_->Release();
  body_ = joined;
}

FixedNumber StringHandle::CharCodeAt(int32_t index) const {
  return body_ ? body_->CharCodeAt(index) : FixedNumber();
}

int StringHandle::Compare(const StringHandle& other) const {
  if (!body_ || !other.body_) return 0;
  return body_->Compare(other.body_);
}

bool StringHandle::Equals(const StringHandle& other) const {
  // A missing body on either side is never equal, although Compare answers 0 for it, so a 0 from
  // Compare alone does not prove equality.
  if (!body_ || !other.body_) return false;
  return body_->Compare(other.body_) == 0;
}

StringHandle StringHandle::Substring(int32_t start, int32_t end) const {
  if (!body_) return StringHandle(allocator_);
  body_->Widen();
  const int64_t length = static_cast<int64_t>(body_->Length());
  // A range outside the text gives the empty string instead of being clamped. For "hello", (1, -1)
  // gives "ello", (1, 9) gives nothing, and (3, 2) passes this test but is stopped by its count of
  // -1.
  if (length > 0 && start != end && start >= 0 && start < length &&
      (end == -1 || (end >= 0 && end <= length))) {
    int64_t count = (end == -1 ? length : end) - start;
    // The whole text is the same string: shared, as handles share (a change
    // copies first), never copied.
    if (start == 0 && count == length) return StringHandle(allocator_, body_);
    if (count > 0) {
      return StringHandle(allocator_, body_, static_cast<size_t>(start),
                          static_cast<size_t>(count));
    }
  }
  return StringHandle(allocator_);
}

bool StringHandle::SubstringEquals(int32_t start, int32_t end, const StringHandle& other) const {
  int64_t length = 0;
  if (body_) {
    body_->Widen();
    length = static_cast<int64_t>(body_->Length());
  }
  if (length > 0 && start != end && start >= 0 && start < length &&
      (end == -1 || (end >= 0 && end <= length))) {
    int64_t count = (end == -1 ? length : end) - start;
    // The cheap length test comes first: for "hello" with range 1 to 3 the count is 2, so only a
    // two-character string goes further.
    if (static_cast<int64_t>(other.Length()) != count) return false;
    if (!IsLegacy() && !other.IsLegacy()) {
      if (count <= 0) return true;
      // Two newer strings are compared in place with no allocation. When either is legacy, the
      // part is built as a string so that Equals can apply the rules for mixed forms.
      return WideStrNCmp(body_->WideText() + start, other.WideText(),
                         static_cast<int>(count)) == 0;
    }
    StringHandle part = Substring(start, end);
    return part.Equals(other);
  }
  // An invalid or empty range stands for the empty string, matching what Substring returns for it.
  return other.IsEmpty();
}
