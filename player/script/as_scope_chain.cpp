/*
 * Sets up object references and keeps a bounded chain of them in which each entry owns one count.
 * Append takes in single entries, copying and capturing fill a whole chain, and pruning drops
 * entries whose code range has been left. with_count_ says how many entries carry a range, so
 * pruning costs nothing when there are none. Changed entries bring a new stamp from ScopeEpoch.
 * Init must come first, since Clear and Append trust the fields.
 */
#include "player/script/as_scope_chain.h"

#include <cstring>

#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/script_player.h"

// ---- References ----

void AsObjectRef::Init(ScriptPlayer* owner, AsObject* target, bool hold) {
  ScopeEpoch::Bump();
  player = owner;
  object = target;
  count = 0;
  holds_object = 0;
  bool clip = target && target->GetTimeline();
  if (hold && clip) {
    object = nullptr;
  } else if (hold && target) {
    holds_object = 1;
    target->AddRef();
  }
  with_start = with_end = nullptr;
  target_path = nullptr;
  if (clip && owner) {
    Allocator* allocator = owner->ScriptAllocator();
    char* path = owner->GetTargetPath(target->GetTimeline());
    if (path && strlen(path) > kMaxKeptPath && allocator) {
      // Every clip that runs code gets a reference: keeping the whole path
      // of each clip of a deep tree would take memory by the square of its
      // depth. A clip that deep is not found again by path once it goes.
      allocator->Free(path);
      path = nullptr;
    }
    if (path) {
      target_path = path;
    } else if (allocator) {
      target_path = static_cast<char*>(allocator->Alloc(1));
      if (target_path) target_path[0] = 0;
    }
  }
}

AsObjectRef* AsObjectRef::NewPlainCopy() const {
  Allocator* allocator = player ? player->ScriptAllocator() : nullptr;
  void* block = allocator ? allocator->Alloc(sizeof(AsObjectRef)) : nullptr;
  auto* copy = static_cast<AsObjectRef*>(block);
  if (!copy) return nullptr;
  if (object) {
    // Held as a with block holds it: a plain object by a reference of its
    // own, a clip by its path.
    copy->Init(player, object, true);
    return copy;
  }
  copy->Init(player, nullptr, false);
  if (target_path) {
    copy->target_path = StrDupAlloc(allocator, target_path);
    // The copy owns nothing else yet, so its block goes straight back to the allocator.
    if (!copy->target_path) {
      allocator->Free(copy);
      return nullptr;
    }
  }
  return copy;
}

AsObjectRef* AsObject::GetRef() {
  if (extra_->ref) return extra_->ref;
  if (!EnsurePlayer()) return nullptr;
  Allocator* allocator = player_->ScriptAllocator();
  auto* ref = static_cast<AsObjectRef*>(allocator ? allocator->Alloc(sizeof(AsObjectRef)) : nullptr);
  if (!ref) return nullptr;
  // The reference takes no hold on the object, so the two do not keep each other alive.
  ref->Init(player_, this, false);
  ref->AddRef();
  if (!SetRef(ref)) {
    ScopeEpoch::Bump();
    ref->object = nullptr;
    // Drops the one count added above, which frees the new reference.
    ref->Release();
    return nullptr;
  }
  return ref;
}

// ---- Scope chains ----

void AsScopeChain::Init(ScriptPlayer* player) {
  player_ = player;
  count_ = 0;
  with_count_ = 0;
  stamp_ = ScopeEpoch::Next();
  for (AsObjectRef*& e : entries_) e = nullptr;
}

void AsScopeChain::CopyFrom(const AsScopeChain* other) {
  // Init forgets old entries without releasing them, so a chain that still has some must be
  // cleared before it is copied into.
  Init(other ? other->player_ : nullptr);
  if (!other) return;
  for (int i = 0; i < other->count_; ++i) {
    entries_[i] = other->entries_[i];
    entries_[i]->AddRef();
  }
  count_ = other->count_;
  with_count_ = other->with_count_;
  stamp_ = ScopeEpoch::Next();
  if (with_count_ && player_) player_->script_trap().Raise(ScriptTrap::kWith);
}

void AsScopeChain::CaptureFrom(const AsScopeChain* other) {
  CopyFrom(other);
  for (int i = 0; i < count_ && with_count_ > 0; ++i) {
    AsObjectRef* ref = entries_[i];
    if (!ref->with_start) continue;
    AsObjectRef* plain = ref->NewPlainCopy();
    if (!plain) continue;
    // The plain copy comes with count 0 and is counted before it takes the slot. The release gives
    // up only the count CopyFrom added, so the source chain keeps its ranged entry.
    plain->AddRef();
    ref->Release();
    entries_[i] = plain;
    --with_count_;
    stamp_ = ScopeEpoch::Next();
  }
}

void AsScopeChain::Append(AsObjectRef* ref) {
  if (!ref || count_ >= kMaxEntries) return;
  entries_[count_++] = ref;
  ref->AddRef();
  stamp_ = ScopeEpoch::Next();
  if (ref->with_start) {
    ++with_count_;
    // The interpreter prunes ranged entries before each action from now on.
    if (player_) player_->script_trap().Raise(ScriptTrap::kWith);
  }
}

void AsScopeChain::Push(AsObject* object, bool hold) {
  // Tested before a reference is made: Append refuses an eleventh entry, and a fresh reference
  // with count 0 would then have no owner to free it.
  if (IsFull() || !object) return;
  if (!hold || object->GetTimeline()) {
    Append(object->GetRef());
    return;
  }
  Allocator* allocator = player_ ? player_->ScriptAllocator() : nullptr;
  auto* ref = static_cast<AsObjectRef*>(allocator ? allocator->Alloc(sizeof(AsObjectRef)) : nullptr);
  if (!ref) return;
  ref->Init(player_, object, true);
  Append(ref);
}

void AsScopeChain::Clear() {
  for (int i = 0; i < count_; ++i) {
    AsObjectRef* ref = entries_[i];
    entries_[i] = nullptr;
    ref->Release();
  }
  count_ = 0;
  with_count_ = 0;
  stamp_ = ScopeEpoch::Next();
}

void AsScopeChain::PruneWith(const uint8_t* address) {
  if (with_count_ == 0) return;
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    AsObjectRef* ref = entries_[i];
    // Both ends count as inside: a range of 100 to 120 keeps its entry at 120 and loses it at 121.
    // Entries without a range stay, and the kept ones close up in their old order.
    if (!ref->with_start || (ref->with_start <= address && address <= ref->with_end)) {
      entries_[kept++] = ref;
    } else {
      --with_count_;
      ref->Release();
    }
  }
  for (int i = kept; i < count_; ++i) entries_[i] = nullptr;
  if (kept != count_) stamp_ = ScopeEpoch::Next();
  count_ = kept;
}

Timeline* AsScopeChain::InnermostTimeline() {
  for (int i = count_ - 1; i >= 0; --i) {
    // Entries that no longer resolve or fail the access check are passed over, and the search goes
    // on outward.
    AsObject* object = entries_[i]->Resolve(false);
    Timeline* timeline = object ? object->GetTimeline() : nullptr;
    if (timeline && !(player_ && player_->IsClassLibraryTimeline(timeline))) return timeline;
  }
  return nullptr;
}

void AsScopeChain::MarkEntries() {
  for (int i = 0; i < count_; ++i) {
    // The access check is skipped because an entry's object is in use whatever code is running.
    if (AsObject* object = entries_[i]->Resolve(true)) object->ClearFlag(AsObject::kFlagUnreached);
  }
}
