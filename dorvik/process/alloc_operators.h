// The process-wide allocation operators. Every block that operator new or
// mnew makes carries the two header words of player/runtime/allocator.h in
// front of the object: the owner tag of the heap it came from (-13 malloc,
// -11 the global DorvikMem heap, -9 a private DorvikMem heap) and a second
// word that is 0, except for objects aligned beyond the heap's own alignment,
// where it holds the padding between the heap block and the header. One
// operator delete frees every block of the process, port or engine, by its
// owner word.
#ifndef DORVIK_ALLOC_OPERATORS_H_
#define DORVIK_ALLOC_OPERATORS_H_

#include <cstddef>

class DorvikMem;

// An object of `size` bytes on a private heap, tagged -9; null on failure.
void* mnew(size_t size, DorvikMem* heap);
void* mnew(size_t size, DorvikMem* heap, size_t alignment);
// Frees a block whose owner word is one of the port's tags.
void DeleteTaggedBlock(void* p);

// `new (heap) T(...)`: T lives in the private heap and is freed by delete.
inline void* operator new(size_t size, DorvikMem* heap) { return mnew(size, heap); }
inline void* operator new[](size_t size, DorvikMem* heap) { return mnew(size, heap); }

#endif  // DORVIK_ALLOC_OPERATORS_H_
