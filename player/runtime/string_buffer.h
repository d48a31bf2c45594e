// The engine's growable, NUL-terminated 8-bit text. It owns its block and
// takes every block from the Allocator given at construction (its Alloc and
// Free); a buffer without an allocator stays empty.
//
// Three growth rules, each operation using one:
// - rounded (Reserve, AppendN, AppendBytes): capacity rounded up by the grow
//   mask (2^bits - 1 for growth bits 0..9, 31 for 10 or more);
// - text append (Append): when length + added + 1 is not below the capacity,
//   to length + added + 1 plus 32 while the old capacity is below 1024, else
//   plus 256;
// - character append: when length >= capacity - 1, by exactly 32 bytes.
#ifndef PLAYER_RUNTIME_STRING_BUFFER_H_
#define PLAYER_RUNTIME_STRING_BUFFER_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

class StringBuffer {
 public:
  StringBuffer(Allocator* allocator, int growth_bits);
  StringBuffer(Allocator* allocator, size_t initial_capacity, int growth_bits);
  explicit StringBuffer(int growth_bits);
  StringBuffer(Allocator* allocator, const char* text, int growth_bits);
  StringBuffer(const StringBuffer& other);
  // Characters first..last inclusive of source (last -1: to the end); empty
  // unless 0 <= first <= last < length.
  StringBuffer(const StringBuffer& source, long first, long last);
  ~StringBuffer();
  StringBuffer& operator=(const StringBuffer& other) {
    AssignBuffer(other);
    return *this;
  }

  void SetGrowth(int bits);
  bool Reserve(size_t n);
  void Assign(const char* text);
  StringBuffer& operator=(const char* text) {
    Assign(text);
    return *this;
  }
  void AssignN(const char* text, size_t n);
  void AssignBuffer(const StringBuffer& other);
  // Takes ownership of a block of this buffer's allocator holding length
  // characters and a NUL.
  void Adopt(char* block, size_t length);
  void TakeFrom(StringBuffer& other);
  void MoveFrom(StringBuffer& other);
  void Clear();
  char* Detach(size_t* length);

  void Append(const char* text);
  StringBuffer& operator+=(const char* text) {
    Append(text);
    return *this;
  }
  StringBuffer& operator+=(const StringBuffer& other) {
    Append(other.data_);
    return *this;
  }
  void AppendN(const char* text, size_t n);
  void AppendBytes(const void* bytes, size_t n);
  void AppendChar(uint8_t c);
  void AppendThree(const char* text);
  void AppendHexByte(uint8_t b);
  void AppendInt(int32_t value, int base);
  void AppendUInt(uint32_t value, int base);
  void AppendURLEncoded(const char* text, bool plus_for_space);
  void AppendURLDecoded(const char* text, size_t length);
  void ReplaceAll(const char* find, const char* replacement);
  void Truncate(long position);
  uint8_t CharAt(long position) const;
  void ToLower();
  void ToUpper();

  bool Equals(const char* text) const;
  bool EqualsBuffer(const StringBuffer& other) const;
  bool Differs(const char* text) const;
  bool DiffersBuffer(const StringBuffer& other) const;
  // A copy from the buffer's allocator (of the empty text when empty).
  char* CopyText() const;
  static void FreeText(Allocator* allocator, char* block);

  const char* data() const { return data_; }
  // The text, or "" when there is none.
  const char* c_str() const { return data_ ? data_ : ""; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  size_t grow_mask() const { return grow_mask_; }
  Allocator* allocator() const { return allocator_; }

 private:
  // Moves the text into a new block of cap bytes; the old block is handed
  // back through *old so that the caller can read from it (an append of the
  // buffer's own text) before freeing it.
  bool Grow(size_t cap, char** old);
  void FreeBlock(char* block);
  void CopyOwnText(const char* text, size_t n);
  void AppendRounded(const char* bytes, size_t n);

  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t grow_mask_ = 31;
  Allocator* allocator_ = nullptr;
};

// count empty buffers (grow mask 31) bound to allocator, in one block made by
// AllocatorNewArray with a two-word header {element size, count}; null on
// failure. DeleteStringBufferArray runs their destructors and frees it.
StringBuffer* NewStringBufferArray(Allocator* allocator, size_t count);
void DeleteStringBufferArray(StringBuffer* array);

#endif  // PLAYER_RUNTIME_STRING_BUFFER_H_
