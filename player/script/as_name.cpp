#include "player/script/as_name.h"

#include <cstring>

#include "name_hash_permutation.h"
#include "player/runtime/text_utils.h"

namespace {

constexpr uint32_t kFirstBucketCount = 413;

bool HasChar(const char* text, char c) { return strchr(text, c) != nullptr; }

bool SuffixEquals(const char* at, const char* suffix, bool case_sensitive) {
  for (; *at && *suffix; ++at, ++suffix) {
    char a = *at, b = *suffix;
    if (!case_sensitive && a >= 'A' && a <= 'Z') a = static_cast<char>(a + 0x20);
    if (a != b) return false;
  }
  return *at == 0 && *suffix == 0;
}

// Whether a variable name must be resolved as a target path. While SWF 4
// code runs, a dot only counts when it introduces a text-field scroll
// property (old movies used "field.scroll").
bool HasTargetPathSeparator(const char* text, ScriptPlayer* player) {
  if (!player->IsRunningSwf4Code()) return HasChar(text, ':') || HasChar(text, '.');
  if (const char* dot = strrchr(text, '.')) {
    bool case_sensitive = player->CurrentMovieVersion() >= 7;
    if (SuffixEquals(dot, ".scroll", case_sensitive) ||
        SuffixEquals(dot, ".maxscroll", case_sensitive)) {
      return true;
    }
  }
  return HasChar(text, ':');
}

}  // namespace

std::atomic<uint64_t> MemberEpoch::value_{0};
std::atomic<uint64_t> ScopeEpoch::value_{0};
std::atomic<uint64_t> ScopeEpoch::stamps_{0};

uint32_t AsNameHash(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  if (!p || !*p) return 0;
  uint8_t h1 = p[0];
  uint8_t h2 = static_cast<uint8_t>(p[0] + 1);
  for (++p; *p; ++p) {
    h2 = kNameHashPermutation[h2 ^ *p];
    h1 = kNameHashPermutation[h1 ^ *p];
  }
  return uint32_t{h1} << 8 | h2;
}

namespace {

// The table's buckets: AsNameHash has 16 bits, so that past 65,536 names
// (the indices of a long array) its chains would grow with every name.
uint32_t TableHash(const char* text) {
  uint32_t h = 2166136261u;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); p && *p; ++p) {
    h = (h ^ *p) * 16777619u;
  }
  return h;
}

}  // namespace

bool ParseCanonicalInteger(const char* text, int32_t* value) {
  if (!text) return false;
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  if (*p == '0') {
    // Only "0" itself: no leading zeros and no "-0".
    if (negative || p[1] != 0) return false;
    *value = 0;
    return true;
  }
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > int64_t{0x80000000}) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// ---- AsName ----

bool AsName::Init(const char* text, ScriptPlayer* player) {
  count_word_ = kOneReference;
  text_ = StrDupAlloc(player->ScriptAllocator(), text);
  twin_ = nullptr;
  next_ = nullptr;
  player_ = player;
  return text_ != nullptr;
}

AsName* AsName::MakeFolded() {
  const char* upper = text_;
  while (*upper && !(*upper >= 'A' && *upper <= 'Z')) ++upper;
  if (!*upper) {
    // Already lower case: its own twin, without a reference on itself.
    twin_ = this;
    return this;
  }
  Allocator* allocator = player_->ScriptAllocator();
  char* copy = StrDupAlloc(allocator, text_);
  if (!copy) return nullptr;
  for (char* p = copy + (upper - text_); *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
  }
  AsName* twin = AsNameTable::Intern(copy, player_);
  allocator->Free(copy);
  twin_ = twin;
  return twin;
}

void AsName::Destroy() {
  if (!IsInteger() && twin_ && twin_ != this) {
    AsName* twin = twin_;
    twin_ = nullptr;
    twin->DropRef();
  }
  if (text_) player_->ScriptAllocator()->Free(text_);
  text_ = nullptr;
}

bool AsName::Free() {
  // A new name may take this one's address.
  MemberEpoch::Bump();
  ScriptPlayer* player = player_;
  if (IsInteger()) {
    HashTable* integers = player->IntegerNames();
    uintptr_t found = 0;
    // Only this name's own entry: never one that maps elsewhere.
    if (integers && integers->Find(static_cast<uintptr_t>(value_), &found) &&
        found == reinterpret_cast<uintptr_t>(this)) {
      integers->Remove(static_cast<uintptr_t>(value_));
    }
  }
  AsNameTable* table = player->NameTable();
  return table && table->Remove(this);
}

AsName** AsName::Release(AsName** handle) {
  if (handle && *handle) (*handle)->DropRef();
  return handle;
}

AsName* AsName::SetIndex(AsName** handle, int32_t n, ScriptPlayer* player) {
  Release(handle);
  *handle = AsNameTable::InternInt(n, player);
  return *handle;
}

// ---- AsNameTable ----

void AsNameTable::Init(ScriptPlayer* player) {
  buckets_ = nullptr;
  bucket_count_ = 0;
  count_ = 0;
  player_ = player;
  for (AsName*& name : common_) name = nullptr;
}

bool AsNameTable::InternCommonNames() {
  bool all = true;
  for (int i = 0; i < kCommonNameCount; ++i) {
    if (!common_[i]) common_[i] = Intern(CommonNameText(static_cast<CommonName>(i)), player_);
    if (!common_[i]) all = false;
  }
  return all;
}

void AsNameTable::ReleaseCommonNames() {
  for (AsName*& name : common_) {
    if (name) AsName::Release(&name);
    name = nullptr;
  }
}

AsName* FindCommonName(ScriptPlayer* player, CommonName id) {
  AsNameTable* table = player ? player->NameTable() : nullptr;
  return table ? table->common(id) : nullptr;
}

void AsNameTable::Destroy() {
  if (buckets_) player_->HeapAllocator()->Free(buckets_);
  buckets_ = nullptr;
  bucket_count_ = 0;
  count_ = 0;
}

void AsNameTable::Grow() {
  uint32_t n = bucket_count_ ? bucket_count_ * 2 + 1 : kFirstBucketCount;
  Allocator* heap = player_ ? player_->HeapAllocator() : nullptr;
  if (!heap) return;
  auto** fresh = static_cast<AsName**>(heap->Alloc(size_t{n} * sizeof(AsName*)));
  if (!fresh) return;
  memset(fresh, 0, size_t{n} * sizeof(AsName*));
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    AsName* name = buckets_[i];
    while (name) {
      AsName* next = name->next_;
      uint32_t b = TableHash(name->text_) % n;
      name->next_ = fresh[b];
      fresh[b] = name;
      name = next;
    }
  }
  if (buckets_) heap->Free(buckets_);
  buckets_ = fresh;
  bucket_count_ = n;
}

AsName* AsNameTable::FindOrAdd(const char* text, bool* created) {
  if (created) *created = false;
  if (!text || !player_) return nullptr;
  if (count_ >= bucket_count_) Grow();
  if (!buckets_) return nullptr;
  AsName** link = &buckets_[TableHash(text) % bucket_count_];
  for (; *link; link = &(*link)->next_) {
    if (strcmp((*link)->text_, text) == 0) {
      (*link)->AddRef();
      return *link;
    }
  }
  auto* name = static_cast<AsName*>(player_->AllocNameRecord());
  if (!name) return nullptr;
  if (!name->Init(text, player_)) {
    player_->FreeNameRecord(name);
    return nullptr;
  }
  *link = name;
  ++count_;
  if (created) *created = true;
  return name;
}

AsName* AsNameTable::Intern(const char* text, ScriptPlayer* player) {
  if (!text || !player) return nullptr;
  AsNameTable* table = player->NameTable();
  HashTable* integers = player->IntegerNames();
  if (!table || !integers) return nullptr;
  bool created = false;
  AsName* name = table->FindOrAdd(text, &created);
  if (!name || !created) return name;
  int32_t value;
  if (ParseCanonicalInteger(text, &value)) {
    name->count_word_ |= AsName::kIntegerName;
    name->value_ = value;
    integers->Set(static_cast<uintptr_t>(intptr_t{value}), reinterpret_cast<uintptr_t>(name));
  }
  if (HasTargetPathSeparator(text, player)) name->count_word_ |= AsName::kTargetPath;
  if (HasChar(text, '/') && !HasChar(text, '.') && !HasChar(text, ':')) {
    name->count_word_ |= AsName::kSlashPath;
  }
  return name;
}

AsName* AsNameTable::InternInt(int32_t n, ScriptPlayer* player) {
  if (!player) return nullptr;
  AsNameTable* table = player->NameTable();
  HashTable* integers = player->IntegerNames();
  if (!table || !integers) return nullptr;
  const uintptr_t key = static_cast<uintptr_t>(intptr_t{n});
  uintptr_t found = 0;
  if (integers->Find(key, &found) && found) {
    AsName* name = reinterpret_cast<AsName*>(found);
    name->AddRef();
    return name;
  }
  // The text is only needed for the lookup: a stack buffer will do (no
  // copy through FormatInteger: long arrays make one name per index).
  char buf[12];
  const char* text = IntToText(n, 10, buf, sizeof(buf));
  AsName* name = table->FindOrAdd(text);
  if (!name) return nullptr;
  name->count_word_ |= AsName::kIntegerName;
  name->value_ = n;
  integers->Set(key, reinterpret_cast<uintptr_t>(name));
  return name;
}

bool AsNameTable::Remove(AsName* name) {
  if (!name || !name->text_ || !buckets_) return false;
  AsName** link = &buckets_[TableHash(name->text_) % bucket_count_];
  for (; *link; link = &(*link)->next_) {
    if (*link == name) {
      *link = name->next_;
      name->Destroy();
      player_->FreeNameRecord(name);
      --count_;
      return true;
    }
  }
  return false;
}

// ---- NameHashTable ----

NameHashTable::NameHashTable(HashTableOwner* owner, uint32_t size_hint)
    : HashTable(owner, NextPowerOfTwo(size_hint)) {
  flags_ = kCaseSensitive;
}

bool NameHashTable::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  AsName* name = reinterpret_cast<AsName*>(key);
  AsName* folded = name ? name->GetFolded() : nullptr;
  if (!folded) return false;
  *bucket = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(folded) >> 2) * 19991u) &
            (bucket_count - 1);
  return true;
}

bool NameHashTable::Equal(uintptr_t a, uintptr_t b) {
  if (a == b) return true;
  if (flags_ != 0 || !a || !b) return false;
  return reinterpret_cast<AsName*>(a)->GetFolded() == reinterpret_cast<AsName*>(b)->GetFolded();
}

// ---- Slots ----

void AssignInternedName(AsName** slot, const char* text, ScriptPlayer* player) {
  AsName::Release(slot);
  *slot = AsNameTable::Intern(text, player);
}

void AssignNameRef(AsName** slot, AsName* const* other) {
  // Take the new reference first: the slot may hold the only one.
  AsName* name = other ? *other : nullptr;
  if (name) name->AddRef();
  AsName::Release(slot);
  *slot = name;
}
