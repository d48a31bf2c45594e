/*
 * Keeps a NUL-terminated text in one heap block whose pointer, length and capacity change
 * together: without a block all are null or zero, otherwise the capacity is at least length + 1.
 * Appends call Grow when the block is too small, copy the new bytes behind the text and only then
 * free the old block. Replacing the whole text goes through CopyOwnText, while Adopt, TakeFrom,
 * MoveFrom and Detach hand blocks over. Failed allocations are not reported by the appends, which
 * skip what did not fit; a failed CopyOwnText leaves the buffer empty. The length is stored, so a
 * text may contain zero bytes.
 */
#include "player/runtime/string_buffer.h"

#include <cstring>
#include <new>

#include "player/runtime/text_utils.h"

namespace {

constexpr size_t kTextStep = 32;
constexpr size_t kLargeTextStep = 256;
constexpr size_t kLargeText = 1024;
// Keeps every size computation far from wrapping.
constexpr size_t kMaxText = SIZE_MAX / 4;

// The mask is one less than a power of two, so (n + mask) & ~mask rounds up: 4 bits give 15, and
// 20 bytes become 32. Bits 0 give mask 0, an exact size; negative bits fall back to 31.
size_t MaskForBits(int bits) {
  return bits >= 0 && bits < 10 ? (size_t{1} << bits) - 1 : 31;
}

// First occurrence of find (flen > 0 bytes) in [p, end), or null. The text's
// end is known, so each search costs only the bytes it passes.
const char* FindIn(const char* p, const char* end, const char* find, size_t flen) {
  // This test also keeps the memchr length from wrapping. Only starts where all of find still fits
  // are searched: with 10 bytes left and flen 3, the first 8.
  while (static_cast<size_t>(end - p) >= flen) {
    const void* q = memchr(p, find[0], static_cast<size_t>(end - p) - flen + 1);
    if (!q) return nullptr;
    const char* at = static_cast<const char*>(q);
    if (memcmp(at, find, flen) == 0) return at;
    // Steps one byte, not flen, so that an overlapping start is not missed: "aab" in "aaab"
    // matches at the second byte.
    p = at + 1;
  }
  return nullptr;
}

}  // namespace

StringBuffer::StringBuffer(Allocator* allocator, int growth_bits) : allocator_(allocator) {
  SetGrowth(growth_bits);
}

StringBuffer::StringBuffer(Allocator* allocator, size_t initial_capacity, int growth_bits)
    : allocator_(allocator) {
  SetGrowth(growth_bits);
  // The capacity is taken as given, without rounding by the grow mask, and it includes the
  // terminator. If the allocation fails the buffer simply starts without a block.
  if (initial_capacity && allocator_ && initial_capacity < kMaxText) {
    data_ = static_cast<char*>(allocator_->Alloc(initial_capacity));
    if (data_) {
      data_[0] = 0;
      capacity_ = initial_capacity;
    }
  }
}

StringBuffer::StringBuffer(int growth_bits) { SetGrowth(growth_bits); }

StringBuffer::StringBuffer(Allocator* allocator, const char* text, int growth_bits)
    : allocator_(allocator) {
  SetGrowth(growth_bits);
  Assign(text);
}

StringBuffer::StringBuffer(const StringBuffer& other)
    : grow_mask_(other.grow_mask_), allocator_(other.allocator_) {
  // Copies length_ bytes, zero bytes included, into a block of exactly length_ + 1; spare capacity
  // of the source is not carried over.
  if (other.data_) CopyOwnText(other.data_, other.length_);
}

StringBuffer::StringBuffer(const StringBuffer& source, long first, long last)
    : allocator_(source.allocator_) {
  long length = static_cast<long>(source.length_);
  // For "hello", 1 to 3 copies the 3 bytes "ell", and 1 to -1 becomes 1 to 4, "ello". An empty
  // source fails first < length below, so nothing is copied.
  if (last == -1) last = length - 1;
  if (source.data_ && first >= 0 && first < length && first <= last && last < length) {
    CopyOwnText(source.data_ + first, static_cast<size_t>(last - first + 1));
  }
}

StringBuffer::~StringBuffer() { FreeBlock(data_); }

void StringBuffer::FreeBlock(char* block) {
  if (block && allocator_) allocator_->Free(block);
}

void StringBuffer::SetGrowth(int bits) { grow_mask_ = MaskForBits(bits); }

// The caller must pass a cap of at least length_ + 1, since the text moves with its terminator. On
// failure neither the buffer nor *old is touched, which is why callers start old at null.
bool StringBuffer::Grow(size_t cap, char** old) {
  if (!allocator_ || cap >= kMaxText) return false;
  char* block = static_cast<char*>(allocator_->Alloc(cap));
  if (!block) return false;
  if (data_) {
    memcpy(block, data_, length_ + 1);
  } else {
    length_ = 0;
    block[0] = 0;
  }
  *old = data_;
  data_ = block;
  capacity_ = cap;
  return true;
}

// Replaces the text by n bytes at text (which may lie in the old block);
// on failure the buffer is empty with capacity 0.
void StringBuffer::CopyOwnText(const char* text, size_t n) {
  char* block = allocator_ && n < kMaxText ? static_cast<char*>(allocator_->Alloc(n + 1)) : nullptr;
  if (block) {
    memcpy(block, text, n);
    block[n] = 0;
  }
  // The old block may go only now, after the copy, because text may point into it. It goes even
  // when the allocation failed.
  FreeBlock(data_);
  data_ = block;
  length_ = block ? n : 0;
  capacity_ = block ? n + 1 : 0;
}

// Here n counts bytes of the block, terminator included, not characters. With mask 31, asking for
// 33 gives 64. On failure the text stays as it was.
bool StringBuffer::Reserve(size_t n) {
  if (data_ && capacity_ >= n) return true;
  if (!allocator_ || n >= kMaxText) return false;
  // Room for the text already held and its terminator.
  if (n < length_ + 1) n = length_ + 1;
  char* old = nullptr;
  if (!Grow((n + grow_mask_) & ~grow_mask_, &old)) return false;
  FreeBlock(old);
  return true;
}

// A null text changes nothing; it does not clear the buffer.
void StringBuffer::Assign(const char* text) {
  if (!text || text == data_ || !allocator_) return;
  CopyOwnText(text, strlen(text));
}

void StringBuffer::AssignN(const char* text, size_t n) {
  if (!text || text == data_ || !allocator_) return;
  CopyOwnText(text, strnlen(text, n));
}

void StringBuffer::AssignBuffer(const StringBuffer& other) {
  if (&other == this) return;
  if (other.data_) {
    Assign(other.data_);
  } else {
    // Assign ignores a null pointer, so a source without a block needs its own branch to empty
    // this buffer.
    Clear();
  }
}

// The old block is freed first, so the block passed in must not be the one already held. Its real
// size is unknown here, hence the capacity of length + 1.
void StringBuffer::Adopt(char* block, size_t length) {
  if (!block || !allocator_) return;
  FreeBlock(data_);
  data_ = block;
  length_ = length;
  capacity_ = length + 1;
}

// A block can only change hands between buffers of one allocator; across
// allocators the text is copied and the other's block goes back to its own.
void StringBuffer::TakeFrom(StringBuffer& other) {
  // An empty source leaves this buffer's text in place, unlike MoveFrom, which then empties it.
  if (&other == this) return;
  if (allocator_ && other.data_) {
    if (other.allocator_ == allocator_) {
      FreeBlock(data_);
      data_ = other.data_;
      length_ = other.length_;
      capacity_ = other.length_ + 1;
      other.data_ = nullptr;
      other.length_ = other.capacity_ = 0;
      return;
    }
    CopyOwnText(other.data_, other.length_);
  }
  other.Clear();
}

void StringBuffer::MoveFrom(StringBuffer& other) {
  if (&other == this) return;
  // A source without a block has nothing tied to its allocator, so its null and zeros can be taken
  // over across allocators too. The grow mask stays each buffer's own.
  if (other.allocator_ == allocator_ || !other.data_) {
    FreeBlock(data_);
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
    return;
  }
  if (allocator_) {
    CopyOwnText(other.data_, other.length_);
  } else {
    data_ = nullptr;
    length_ = capacity_ = 0;
  }
  other.Clear();
}

void StringBuffer::Clear() {
  if (!data_ || !allocator_) return;
  allocator_->Free(data_);
  data_ = nullptr;
  length_ = capacity_ = 0;
}

// The caller becomes the block's owner and has to free it through this buffer's allocator. The
// result is null when there was no block.
char* StringBuffer::Detach(size_t* length) {
  char* block = data_;
  if (length) *length = length_;
  data_ = nullptr;
  length_ = capacity_ = 0;
  return block;
}

void StringBuffer::Append(const char* text) {
  if (!text) return;
  size_t added = strlen(text);
  if (added >= kMaxText) return;
  size_t need = length_ + added + 1;
  char* old = nullptr;
  // Equality grows too: "abc" on an empty buffer needs 4 and gets 36 bytes, and 32 more characters
  // need 36, which moves the text to a block of 68.
  if (need >= capacity_) {
    size_t step = capacity_ < kLargeText ? kTextStep : kLargeTextStep;
    if (!Grow(need + step, &old)) return;
  }
  memmove(data_ + length_, text, added);
  length_ += added;
  data_[length_] = 0;
  // Freed last because text may point into the old block, as when a buffer is appended to itself.
  FreeBlock(old);
}

void StringBuffer::AppendRounded(const char* bytes, size_t n) {
  if (n >= kMaxText) return;
  size_t need = length_ + n + 1;
  char* old = nullptr;
  // Unlike Append, an exact fit does not grow. With mask 31, 30 characters plus 5 need 36 bytes
  // and get 64. Even n = 0 makes a block when there is none.
  if (!data_ || capacity_ < need) {
    if (!Grow((need + grow_mask_) & ~grow_mask_, &old)) return;
  }
  memmove(data_ + length_, bytes, n);
  length_ += n;
  data_[length_] = 0;
  FreeBlock(old);
}

void StringBuffer::AppendN(const char* text, size_t n) {
  if (text) AppendRounded(text, strnlen(text, n));
}

// Copies zero bytes as they are, while AppendN stops at the first one; afterwards length_ can
// exceed what strlen finds.
void StringBuffer::AppendBytes(const void* bytes, size_t n) {
  if (bytes && n > 0) AppendRounded(static_cast<const char*>(bytes), n);
}

void StringBuffer::AppendChar(uint8_t c) {
  char* old = nullptr;
  // An empty buffer passes this test as well, 1 >= 0, and gets its first 32 bytes. When Grow fails
  // the character is dropped.
  if (length_ + 1 >= capacity_ && !Grow(capacity_ + kTextStep, &old)) return;
  data_[length_++] = static_cast<char>(c);
  data_[length_] = 0;
  FreeBlock(old);
}

void StringBuffer::AppendThree(const char* text) {
  // Stops at the terminator of a shorter text.
  for (int i = 0; text && i < 3 && text[i]; ++i) AppendChar(static_cast<uint8_t>(text[i]));
}

void StringBuffer::AppendHexByte(uint8_t b) {
  AppendChar(static_cast<uint8_t>(HexDigit(b >> 4)));
  AppendChar(static_cast<uint8_t>(HexDigit(b)));
}

void StringBuffer::AppendInt(int32_t value, int base) {
  if (base < 2 || base > 36) return;
  // The longest result is base 2: 32 digits, a sign and the terminator, 34 bytes.
  char scratch[40];
  Append(IntToText(value, base, scratch, sizeof(scratch)));
}

void StringBuffer::AppendUInt(uint32_t value, int base) {
  char scratch[40];
  Append(UIntToText(value, base, scratch, sizeof(scratch)));
}

// The text must not lie in this buffer: AppendChar may free the old block while the loop is still
// reading.
void StringBuffer::AppendURLEncoded(const char* text, bool plus_for_space) {
  if (!text) return;
  for (; *text; ++text) {
    uint8_t c = static_cast<uint8_t>(*text);
    if (c == ' ' && plus_for_space) {
      AppendChar('+');
    } else if (NeedsURLEscape(c)) {
      AppendChar('%');
      AppendHexByte(c);
    } else {
      AppendChar(c);
    }
  }
}

void StringBuffer::AppendURLDecoded(const char* text, size_t length) {
  if (!text) return;
  size_t i = 0;
  while (i < length && text[i]) {
    char c = text[i];
    if (c == '%') {
      int hi = i + 1 < length ? HexValue(static_cast<uint8_t>(text[i + 1])) : -1;
      // The second digit is looked at only after a valid first one, so a '%' just before the
      // terminator never leads to a read beyond it. "%41" gives 'A'; "%zz9" gives a zero byte,
      // then '9'.
      int lo = hi >= 0 && i + 2 < length ? HexValue(static_cast<uint8_t>(text[i + 2])) : -1;
      if (hi >= 0 && lo >= 0) {
        AppendChar(static_cast<uint8_t>(hi * 16 + lo));
        i += 3;
      } else {
        // A malformed escape gives a zero byte and eats up to three
        // characters, never past the end of the text.
        AppendChar(0);
        size_t eaten = 1;
        while (eaten < 3 && i + eaten < length && text[i + eaten]) ++eaten;
        i += eaten;
      }
    } else {
      AppendChar(c == '+' ? ' ' : static_cast<uint8_t>(c));
      ++i;
    }
  }
}

void StringBuffer::ReplaceAll(const char* find, const char* replacement) {
  if (!find || !*find || !data_ || !allocator_) return;
  size_t flen = strlen(find), rlen = StrLen(replacement);
  size_t text_len = strlen(data_);
  const char* end = data_ + text_len;
  size_t hits = 0;
  // Hits do not overlap: "aa" occurs once in "aaa". The building loop below steps the same way, so
  // the count matches what it replaces.
  for (const char* p = data_; (p = FindIn(p, end, find, flen)) != nullptr; p += flen) ++hits;
  if (!hits) return;
  // Dividing by hits tests the growth without a product that could wrap. In "a-b-c", "-" to "::"
  // has 2 hits and gives 5 - 2 + 4 = 7 characters.
  if (rlen > flen && (rlen - flen) > (kMaxText - text_len) / hits) return;
  size_t result_len = text_len - hits * flen + hits * rlen;
  // All or nothing: the new text is reserved in full before it is built.
  StringBuffer out(allocator_, 0);
  out.grow_mask_ = grow_mask_;
  if (!out.Reserve(result_len + 1)) return;
  const char* p = data_;
  for (const char* q; (q = FindIn(p, end, find, flen)) != nullptr; p = q + flen) {
    out.AppendRounded(p, static_cast<size_t>(q - p));
    out.AppendRounded(replacement ? replacement : "", rlen);
  }
  out.AppendRounded(p, static_cast<size_t>(end - p));
  // Both buffers share an allocator, so this only passes the block over. Until here the old text
  // is intact, so find and replacement may point into it.
  MoveFrom(out);
}

// Can only shorten; a position at or past the end, or a negative one, is ignored. The capacity
// stays.
void StringBuffer::Truncate(long position) {
  if (data_ && position >= 0 && static_cast<size_t>(position) < length_) {
    length_ = static_cast<size_t>(position);
    data_[length_] = 0;
  }
}

uint8_t StringBuffer::CharAt(long position) const {
  if (!data_ || position < 0 || static_cast<size_t>(position) >= length_) return 0;
  return static_cast<uint8_t>(data_[position]);
}

void StringBuffer::ToLower() {
  for (size_t i = 0; data_ && i < length_; ++i) {
    data_[i] = static_cast<char>(CharToLower(static_cast<uint8_t>(data_[i])));
  }
}

void StringBuffer::ToUpper() {
  for (size_t i = 0; data_ && i < length_; ++i) {
    data_[i] = static_cast<char>(CharToUpper(static_cast<uint8_t>(data_[i])));
  }
}

bool StringBuffer::Equals(const char* text) const {
  // A null text equals only a buffer without a block; one holding an empty text is not equal to
  // null.
  if (!data_ || !text) return !data_ && !text;
  return StrCmp(data_, text) == 0;
}

bool StringBuffer::EqualsBuffer(const StringBuffer& other) const {
  if (&other == this) return true;
  if (!data_ || !other.data_) return !data_ && !other.data_;
  return StrCmp(data_, other.data_) == 0;
}

bool StringBuffer::Differs(const char* text) const { return StrCmp(data_, text) != 0; }

bool StringBuffer::DiffersBuffer(const StringBuffer& other) const {
  if (length_ != other.length_) return true;
  return StrCmp(data_, other.data_) != 0;
}

char* StringBuffer::CopyText() const { return StrDupAlloc(allocator_, data_ ? data_ : ""); }

void StringBuffer::FreeText(Allocator* allocator, char* block) {
  if (allocator && block) allocator->Free(block);
}

namespace {

constexpr size_t kArrayHeader = 2 * kAllocWord;

}  // namespace

StringBuffer* NewStringBufferArray(Allocator* allocator, size_t count) {
  // The limit on count keeps the byte size below from wrapping.
  if (!allocator || count > (kMaxText - kArrayHeader) / sizeof(StringBuffer)) return nullptr;
  size_t bytes = kArrayHeader + count * sizeof(StringBuffer);
  char* block = static_cast<char*>(AllocatorNewArray(bytes, allocator, count));
  if (!block) return nullptr;
  size_t header[2] = {sizeof(StringBuffer), count};
  memcpy(block, header, sizeof(header));
  StringBuffer* array = reinterpret_cast<StringBuffer*>(block + kArrayHeader);
  for (size_t i = 0; i < count; ++i) ::new (&array[i]) StringBuffer(allocator, 10);
  return array;
}

void DeleteStringBufferArray(StringBuffer* array) {
  if (!array) return;
  char* block = reinterpret_cast<char*>(array) - kArrayHeader;
  size_t header[2];
  memcpy(header, block, sizeof(header));
  // The count comes from the header in front of the array, so the pointer must be one
  // NewStringBufferArray returned. The destructors free the texts and must run while the block
  // still exists.
  for (size_t i = 0; i < header[1]; ++i) array[i].~StringBuffer();
  // The block carries its allocator in the owner word, as the global delete
  // would read it.
  Allocator* owner = reinterpret_cast<Allocator*>(BlockOwnerWord(block));
  // The allocation starts one word before block, so that address is the one to free.
  owner->Free(block - kAllocWord);
}
