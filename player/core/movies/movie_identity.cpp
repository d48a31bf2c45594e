/*
 * Keeps a digest text and a table built on demand; Destroy releases both and nulls their pointers,
 * so it can run twice.
 */
#include "player/core/movies/movie_identity.h"

#include <new>

#include "player/runtime/allocator.h"
#include "player/runtime/hash_table.h"

void MovieIdentity::set_digest(char* text, Allocator* allocator) {
  // The held text is freed first, so the new text must not be that same pointer.
  if (digest_ && digest_allocator_) digest_allocator_->Free(digest_);
  digest_ = text;
  digest_allocator_ = allocator;
}

PersistentStringTable* MovieIdentity::Texts(HashTableOwner* owner) {
  if (texts_ || !owner) return texts_;
  void* block = AllocatorNew(sizeof(PersistentStringTable), owner->HeapAllocator(), 1);
  if (!block) return nullptr;
  texts_ = new (block) PersistentStringTable(owner);
  // A table without a map is discarded, and the digest goes with it.
  if (!texts_->map()) {
    Destroy();
    return nullptr;
  }
  return texts_;
}

void MovieIdentity::Destroy() {
  set_digest(nullptr, nullptr);
  other_texts_.Clear();
  if (texts_) {
    texts_->~PersistentStringTable();
    ::operator delete(static_cast<void*>(texts_));
    texts_ = nullptr;
  }
}
