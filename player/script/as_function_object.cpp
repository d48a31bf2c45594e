/*
 * Decides where a bytecode function's code lives and who frees it. SetCode asks the player which
 * movie data holds the code, then either shares it under a function reference or copies it, and
 * finally SetContext attaches the constant pool and a captured scope chain. Functions whose movie
 * may drop its data are also listed in the shared MovieDataRefs record, through which
 * DetachFunctions makes them take private copies. ReleaseCode undoes either arrangement, and the
 * last reference to the record decides whether the data block is deleted.
 */
#include "player/script/as_function_object.h"

#include "player/script/decoded_code.h"

#include <cstring>
#include <new>

#include "player/script/as_scope_chain.h"
#include "player/script/constant_pool.h"
#include "player/script/engine_context.h"
#include "player/script/script_player.h"

// ---- Movie data counts ----

int32_t MovieDataRefs::Acquire(Allocator* allocator, MovieDataRefs** slot, int kind) {
  if (!slot) return 0;
  if (!*slot) {
    void* block = AllocatorNew(sizeof(MovieDataRefs), allocator, 1);
    if (!block) return 0;
    *slot = new (block) MovieDataRefs{kind != 0 ? 1 : 0, 0, PointerArray(allocator)};
  }
  // Counting goes on normally from the starting values: a record made for a movie returns 1, one
  // made for a function returns 2 (one movie, one function).
  MovieDataRefs* record = *slot;
  if (kind == 0) {
    ++record->movie_refs;
  } else {
    ++record->function_refs;
  }
  return record->movie_refs + record->function_refs;
}

int32_t MovieDataRefs::Release(MovieDataRefs** slot, int kind, bool* freed, Allocator* allocator) {
  MovieDataRefs* record = slot ? *slot : nullptr;
  if (!record) return 0;
  if (kind == 0) {
    --record->movie_refs;
  } else {
    --record->function_refs;
  }
  if (record->movie_refs > 0 || record->function_refs > 0) {
    // Here freed reports that the movie's last reference went, although functions still hold the
    // record and it stays allocated.
    if (kind == 0 && record->movie_refs <= 0 && freed) *freed = true;
    // A count below zero is taken as zero, so -1 movie and 2 function references return 2.
    return (record->movie_refs > 0 ? record->movie_refs : 0) +
           (record->function_refs > 0 ? record->function_refs : 0);
  }
  record->functions.Clear();
  record->~MovieDataRefs();
  // The record came from AllocatorNew: its block starts a word earlier.
  if (allocator) allocator->Free(reinterpret_cast<char*>(record) - kAllocWord);
  *slot = nullptr;
  if (freed) *freed = true;
  return 0;
}

bool MovieDataRefs::DetachFunctions(MovieDataRefs** slot, Allocator* allocator) {
  MovieDataRefs* record = slot ? *slot : nullptr;
  if (!record) return true;
  // Without this extra count, the last function to take its copy would free the record while the
  // loops still read its list.
  ++record->function_refs;  // keeps the record through the loop
  bool ok = true;
  // Runs from the end because a successful TakePrivateCopy removes its function from this list,
  // which could make a forward walk skip entries.
  for (size_t i = record->functions.length(); i > 0; --i) {
    auto* function = reinterpret_cast<AsFunctionObject*>(record->functions.At(i - 1));
    if (!function) continue;
    if (!function->TakePrivateCopy()) {
      ok = false;
      break;
    }
  }
  // An entry still listed means some function still depends on the shared data; empty entries do
  // not count.
  for (size_t i = 0; ok && i < record->functions.length(); ++i) {
    if (record->functions.At(i)) ok = false;
  }
  Release(slot, 1, nullptr, allocator);
  return ok;
}

void MovieDataRefs::DropCode(MovieDataRefs** slot, void* data_block, bool owns_data,
                             Allocator* allocator) {
  if (!slot || !*slot) return;
  // The data block goes only with the last reference of either kind, and only when it was the
  // movie's own.
  if (Release(slot, 1, nullptr, allocator) == 0 && owns_data && data_block) {
    ::operator delete[](data_block);
  }
}

// ---- Function objects ----

AsFunctionObject::AsFunctionObject(EngineContext* context) : AsObject(context) {}

AsFunctionObject::~AsFunctionObject() {
  ReleaseContext();
  ReleaseCode();
}

void AsFunctionObject::Delete() {
  // Read before the destructor runs, because the member may not be used afterwards and the context
  // must still take back the memory.
  EngineContext* context = context_;
  this->~AsFunctionObject();
  if (context) context->FreeObjectRecord(this, sizeof(AsFunctionObject));
}

bool AsFunctionObject::IsFunction() {
  return code_ != nullptr || extra_->native_function != nullptr;
}

void AsFunctionObject::ReleaseContext() {
  ConstantPool::Release(constant_pool_);
  constant_pool_ = nullptr;
  if (AsScopeChain* chain = scope_chain_) {
    // The field is emptied before the chain lets go of its contents, so anything reached from
    // Clear finds no half-cleared chain here.
    scope_chain_ = nullptr;
    chain->Clear();
    HeapAllocator()->Free(chain);
  }
}

void AsFunctionObject::SetDecodedBody(DecodedCode* code) {
  // The new reference is taken first, so that setting the body already held does not free it in
  // between.
  if (code) code->AddRef();
  DecodedCode::Release(decoded_body_);
  decoded_body_ = code;
}

FunctionHeader* AsFunctionObject::AllocHeader(uint16_t count) {
  Allocator* heap = HeapAllocator();
  return static_cast<FunctionHeader*>(heap ? heap->Alloc(FunctionHeader::SizeFor(count)) : nullptr);
}

void AsFunctionObject::SetHeader(FunctionHeader* header) {
  // The object owns its header and frees the old one here, so the new header must be another block
  // or null.
  if (header_) {
    if (Allocator* heap = HeapAllocator()) heap->Free(header_);
  }
  header_ = header;
}

void AsFunctionObject::ReleaseCode() {
  // The decoded body, the header and the activation finding were all derived from this code and
  // may not outlive it.
  SetDecodedBody(nullptr);
  SetHeader(nullptr);
  activation_use_ = kActivationUnknown;
  Allocator* heap = HeapAllocator();
  if (data_refs_) {
    // Leaves the list before the reference is dropped, since dropping it may free the record.
    data_refs_->functions.Remove(this);
    MovieDataRefs::DropCode(&data_refs_, data_block_, owns_data_ != 0, heap);
    data_refs_ = nullptr;
    data_block_ = nullptr;
  } else if (private_code_ && code_ && heap) {
    heap->Free(const_cast<uint8_t*>(code_));
  }
  code_ = nullptr;
  private_code_ = 0;
  code_length_ = 0;
}

bool AsFunctionObject::SetPrivateCode(const uint8_t* code, int32_t length) {
  if (length < 0 || !code) return false;
  Allocator* heap = HeapAllocator();
  // One byte more than length holds a closing zero, so a name running up to the end of the code
  // still terminates.
  auto* copy = static_cast<uint8_t*>(heap ? heap->Alloc(static_cast<size_t>(length) + 1) : nullptr);
  ReleaseCode();
  if (!copy) return false;
  memcpy(copy, code, static_cast<size_t>(length));
  copy[length] = 0;
  code_ = copy;
  private_code_ = 1;
  code_length_ = length;
  return true;
}

bool AsFunctionObject::IsPlayerCode(AsObject* object) {
  AsObject* function = object ? object->GetBytecodeFunction() : nullptr;
  return function && static_cast<AsFunctionObject*>(function)->player_code();
}

void AsFunctionObject::SetCode(const uint8_t* base, int32_t offset, int32_t length,
                               ConstantPool* pool, Movie* movie, const AsScopeChain* chain,
                               uint8_t definition) {
  // Bad arguments return before anything changes, so an earlier definition stays in place.
  if (length < 0 || !base || offset < 0) return;
  const uint8_t* code = base + offset;
  CodeOwner owner{0, nullptr, nullptr};
  bool held = player_ && player_->FindCodeOwner(movie, code, &owner) && owner.refs;
  // Sharing needs a player, an owner found for this address and a references field; the copy flag
  // overrides all three.
  if (!held || (owner.flags & CodeOwner::kCopyCode)) {
    SetPrivateCode(code, length);
  } else {
    SetSharedCode(code, length, owner.refs, owner.data_block,
                  (owner.flags & CodeOwner::kOwnsData) != 0,
                  (owner.flags & CodeOwner::kMayDropData) != 0);
  }
  SetContext(pool, chain, definition);
}

bool AsFunctionObject::SetSharedCode(const uint8_t* code, int32_t length, MovieDataRefs** refs,
                                     void* data_block, bool owns_data, bool may_drop_data) {
  if (length < 0) return false;
  if (!refs) return SetPrivateCode(code, length);
  ReleaseCode();
  Allocator* heap = HeapAllocator();
  if (MovieDataRefs::Acquire(heap, refs, 1) == 0) return false;
  MovieDataRefs* record = *refs;
  code_ = code;
  data_refs_ = record;
  data_block_ = data_block;
  owns_data_ = owns_data ? 1 : 0;
  // Length 0 marks shared code that cannot be copied later. The real length is stored only once
  // the function is on the record's list, and TakePrivateCopy refuses without it.
  code_length_ = 0;
  if (may_drop_data) {
    if (record->functions.Add(this)) code_length_ = length;
  }
  return true;
}

void AsFunctionObject::SetContext(ConstantPool* pool, const AsScopeChain* chain,
                                  uint8_t definition) {
  ReleaseContext();
  constant_pool_ = pool;
  if (pool) pool->AddRef();
  Allocator* heap = HeapAllocator();
  // The function keeps its own capture of the chain; without memory for it, scope_chain_ stays
  // null.
  auto* copy = static_cast<AsScopeChain*>(heap ? heap->Alloc(sizeof(AsScopeChain)) : nullptr);
  if (copy) copy->CaptureFrom(chain);
  scope_chain_ = copy;
  // The parsed header depends on the definition kind, so it is kept only while that stays the
  // same.
  if (definition != definition_) SetHeader(nullptr);
  definition_ = definition;
  activation_use_ = kActivationUnknown;
}

bool AsFunctionObject::TakePrivateCopy() {
  if (!data_refs_ || !code_ || code_length_ == 0) return false;
  Allocator* heap = HeapAllocator();
  auto* copy =
      static_cast<uint8_t*>(heap ? heap->Alloc(static_cast<size_t>(code_length_) + 1) : nullptr);
  if (!copy) return false;
  // The bytes must be copied before DropCode, which may delete the block they lie in. Earlier
  // failures return with the function still sharing.
  memcpy(copy, code_, static_cast<size_t>(code_length_));
  copy[code_length_] = 0;
  data_refs_->functions.Remove(this);
  MovieDataRefs::DropCode(&data_refs_, data_block_, owns_data_ != 0, heap);
  data_refs_ = nullptr;
  data_block_ = nullptr;
  // The header stays usable, because its positions count from the first byte of the code and the
  // copy has the same layout.
  code_ = copy;
  private_code_ = 1;
  return true;
}

// ---- Clip objects ----

// A clip's object lives inside its timeline: nothing to give back.
void MovieClipObject::Delete() { this->~MovieClipObject(); }
