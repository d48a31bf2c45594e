// Children by name: a hash of every named instance under its parent, so that
// a script's lookup of a clip member or a path segment does not walk all the
// children of a clip with thousands of them (and a name no child has, like
// a method of the clip, is answered at once). Names hash case-folded, so one
// index serves the exact matching of SWF 7 and later and the ASCII
// case-blind matching before.
#include <cstring>

#include "player/display/display_list.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"

namespace {

constexpr uint32_t kFirstBuckets = 64;

uint32_t FoldedHash(const char* text) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = (*p >= 'A' && *p <= 'Z') ? static_cast<unsigned char>(*p + 32) : *p;
    h = (h ^ c) * 16777619u;
  }
  return h;
}

uint32_t BucketOf(const CharacterInstance* parent, uint32_t name_hash, uint32_t count) {
  const uint64_t p = reinterpret_cast<uintptr_t>(parent);
  uint32_t h = name_hash ^ static_cast<uint32_t>(p >> 4) * 0x9E3779B1u ^ static_cast<uint32_t>(p >> 36);
  h ^= h >> 15;
  return h & (count - 1);
}

CharacterInstance* WalkChildren(CharacterInstance* parent, const char* name, bool exact,
                                DisplayList::ChildFilter accept) {
  for (CharacterInstance* c = parent->first_child; c; c = c->next_sibling) {
    if (c->name && accept(c) && StrEqual(c->name->text(), name, exact)) return c;
  }
  return nullptr;
}

}  // namespace

void DisplayList::FileName(CharacterInstance* instance) {
  if (!instance || !instance->name || !instance->parent || instance->named_under || shut_down_) return;
  if (name_index_broken_) return;
  // Grown at one instance per bucket; a failed growth keeps the old buckets
  // (longer chains, same answers).
  if (named_count_ >= name_bucket_count_) {
    const uint32_t count = name_bucket_count_ ? name_bucket_count_ * 2 : kFirstBuckets;
    void* mem = allocator_ && count <= (1u << 24) ? allocator_->Alloc(count * sizeof(CharacterInstance*))
                                                 : nullptr;
    if (mem) {
      CharacterInstance** buckets = static_cast<CharacterInstance**>(mem);
      memset(buckets, 0, count * sizeof(CharacterInstance*));
      for (uint32_t b = 0; b < name_bucket_count_; ++b) {
        CharacterInstance* c = name_buckets_[b];
        while (c) {
          CharacterInstance* next = c->next_named;
          CharacterInstance** head = &buckets[BucketOf(c->named_under, c->name_hash, count)];
          c->next_named = *head;
          *head = c;
          c = next;
        }
      }
      if (name_buckets_) allocator_->Free(name_buckets_);
      name_buckets_ = buckets;
      name_bucket_count_ = count;
    } else if (!name_buckets_) {
      name_index_broken_ = 1;
      return;
    }
  }
  instance->name_hash = FoldedHash(instance->name->text());
  instance->named_under = instance->parent;
  CharacterInstance** head =
      &name_buckets_[BucketOf(instance->parent, instance->name_hash, name_bucket_count_)];
  instance->next_named = *head;
  *head = instance;
  ++named_count_;
}

void DisplayList::UnfileName(CharacterInstance* instance) {
  if (!instance || !instance->named_under || !name_buckets_) return;
  CharacterInstance** link =
      &name_buckets_[BucketOf(instance->named_under, instance->name_hash, name_bucket_count_)];
  while (*link && *link != instance) link = &(*link)->next_named;
  if (*link) {
    *link = instance->next_named;
    --named_count_;
  }
  instance->next_named = nullptr;
  instance->named_under = nullptr;
}

CharacterInstance* DisplayList::FindNamedChild(CharacterInstance* parent, const char* name,
                                               bool exact, ChildFilter accept) {
  if (!parent || !name) return nullptr;
  // Mid-rebuild the children set aside are filed but not listed.
  if (name_index_broken_ || rebuilding()) return WalkChildren(parent, name, exact, accept);
  if (!name_buckets_) return nullptr;
  const uint32_t h = FoldedHash(name);
  CharacterInstance* match = nullptr;
  for (CharacterInstance* c = name_buckets_[BucketOf(parent, h, name_bucket_count_)]; c;
       c = c->next_named) {
    if (c->named_under != parent || c->name_hash != h || !c->name ||
        !StrEqual(c->name->text(), name, exact)) {
      continue;
    }
    // Two of the name: the first in depth order that is accepted wins.
    if (match) return WalkChildren(parent, name, exact, accept);
    match = c;
  }
  return match && accept(match) ? match : nullptr;
}

void DisplayList::FreeNameIndex() {
  if (name_buckets_ && allocator_) allocator_->Free(name_buckets_);
  name_buckets_ = nullptr;
  name_bucket_count_ = 0;
  named_count_ = 0;
}
