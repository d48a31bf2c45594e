// Interned names: one reference-counted record per distinct text in a
// player, so that names compare by pointer.
//
// The count word holds three flag bits under the reference count: one
// reference is a step of 8. Flags are set once, when a name is first
// interned. Each name can carry a lower-case twin, used wherever names
// compare case-insensitively; an integer name keeps its value in the twin's
// place and is its own twin.
//
// Holders of a name (properties, named-value cells, the player's well-known
// names, twins) each own one reference; dropping the last one removes the
// name from the player's tables and returns its record to the name pool.
#ifndef PLAYER_SCRIPT_AS_NAME_H_
#define PLAYER_SCRIPT_AS_NAME_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "player/runtime/hash_table.h"
#include "player/script/common_names.h"
#include "player/script/script_player.h"

class AsName {
 public:
  // Count word flags.
  static constexpr uint32_t kSlashPath = 1;     // a '/' and neither '.' nor ':'
  static constexpr uint32_t kTargetPath = 2;    // holds a target-path separator
  static constexpr uint32_t kIntegerName = 4;   // canonical decimal integer
  static constexpr uint32_t kFlagMask = 7;
  static constexpr uint32_t kOneReference = 8;

  // Count word 8, a copy of the text, no twin; false when the copy fails.
  bool Init(const char* text, ScriptPlayer* player);
  // The lower-case twin (made on first use); an integer name is its own.
  AsName* GetFolded() {
    if (IsInteger()) return this;
    return twin_ ? twin_ : MakeFolded();
  }
  AsName* MakeFolded();
  // Drops the twin's reference and frees the text.
  void Destroy();
  // For a name whose count reached zero: leaves the player's tables and
  // goes back to the pool.
  bool Free();

  void AddRef() { count_word_ += kOneReference; }
  // Drops one reference; the last one frees the name.
  void DropRef() {
    const int32_t count = (static_cast<int32_t>(count_word_ & ~kFlagMask) - 8) >> 3;
    count_word_ = (static_cast<uint32_t>(count) << 3) | (count_word_ & kFlagMask);
    if (count <= 0) Free();
  }
  // Drops one reference of the name the handle points to, if any; the
  // pointer is left as it is.
  static AsName** Release(AsName** handle);
  // Drops the handle's name and stores the name of the integer n.
  static AsName* SetIndex(AsName** handle, int32_t n, ScriptPlayer* player);

  const char* text() const { return text_; }
  uint32_t flags() const { return count_word_ & kFlagMask; }
  int32_t count() const { return static_cast<int32_t>(count_word_ & ~kFlagMask) >> 3; }
  uint32_t count_word() const { return count_word_; }
  bool IsInteger() const { return (count_word_ & kIntegerName) != 0; }
  int32_t IntValue() const { return static_cast<int32_t>(value_); }
  ScriptPlayer* player() const { return player_; }

 private:
  friend class AsNameTable;

  uint32_t count_word_;
  char* text_;
  // The integer value of an integer name, else the twin (null until asked).
  union {
    intptr_t value_;
    AsName* twin_;
  };
  AsName* next_;
  ScriptPlayer* player_;
};

// The count word padded to a word and four pointers: a name-pool record.
static_assert(sizeof(AsName) == 5 * sizeof(void*), "name record");

// The 16-bit hash of a name's text.
uint32_t AsNameHash(const char* text);
// True for "0", a digit 1-9 followed by digits, or '-' and such digits, that
// fits a signed 32-bit integer; the value goes to *value.
bool ParseCanonicalInteger(const char* text, int32_t* value);

class AsNameTable {
 public:
  // No buckets, counts 0, no common names.
  void Init(ScriptPlayer* player);
  // Frees the bucket array; the records go back with the pool's blocks.
  void Destroy();

  // Interns the common names once and holds one reference of each until
  // ReleaseCommonNames. False when one could not be had: its entry stays
  // null, and users intern its text instead.
  bool InternCommonNames();
  void ReleaseCommonNames();
  // The held record of a common name, or null (not interned).
  AsName* common(CommonName id) const { return common_[static_cast<int>(id)]; }

  // Exact lookup; a hit gains one reference, a miss makes a record with one.
  // created tells which (may be null).
  AsName* FindOrAdd(const char* text, bool* created = nullptr);
  // The usual entry: FindOrAdd in the player's table and, for a new record,
  // its flags and integer value. The caller owns the reference.
  static AsName* Intern(const char* text, ScriptPlayer* player);
  static AsName* InternInt(int32_t n, ScriptPlayer* player);
  void Grow();
  bool Remove(AsName* name);

  uint32_t bucket_count() const { return bucket_count_; }
  uint32_t count() const { return count_; }

 private:
  AsName** buckets_ = nullptr;
  uint32_t bucket_count_ = 0;
  uint32_t count_ = 0;
  ScriptPlayer* player_ = nullptr;
  AsName* common_[kCommonNameCount] = {};
};

// The player's held record of a common name, or null when its name table
// has none.
AsName* FindCommonName(ScriptPlayer* player, CommonName id);

// One reference of a name for the length of a scope, dropped on leaving:
// a reference the caller hands over, or the text interned (null when the
// name cannot be had).
class HeldName {
 public:
  explicit HeldName(AsName* name) : name_(name) {}
  HeldName(const char* text, ScriptPlayer* player)
      : name_(text ? AsNameTable::Intern(text, player) : nullptr) {}
  ~HeldName() {
    if (name_) name_->DropRef();
  }
  HeldName(const HeldName&) = delete;
  HeldName& operator=(const HeldName&) = delete;
  AsName* get() const { return name_; }
  const char* text() const { return name_ && name_->text() ? name_->text() : ""; }

 private:
  AsName* name_;
};

// A table keyed by AsName. Lookups in a table whose flags are 0 treat names
// with the same lower-case twin as the same key.
class NameHashTable : public HashTable {
 public:
  explicit NameHashTable(HashTableOwner* owner) : NameHashTable(owner, 13) {}
  NameHashTable(HashTableOwner* owner, uint32_t size_hint);
  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override;
  bool Equal(uintptr_t a, uintptr_t b) override;
  uint32_t NewSize() override { return 2 * bucket_count_; }
};

// Slot helpers used by string bodies and named cells.
void AssignInternedName(AsName** slot, const char* text, ScriptPlayer* player);
void AssignNameRef(AsName** slot, AsName* const* other);

// A count that moves whenever any object gains or loses a member or
// changes its prototype or resolver member, and whenever a name record goes
// away: what a lookup found under one count still holds while the count
// stays the same.
class MemberEpoch {
 public:
  static uint64_t Now() { return value_.load(std::memory_order_relaxed); }
  static void Bump() { value_.fetch_add(1, std::memory_order_relaxed); }

 private:
  static std::atomic<uint64_t> value_;
};

// A count that moves whenever what makes a scope's objects and their
// owning contexts may change: a reference's object, an object's security
// context, a clip's object made or gone, a timeline's root movie. Scope
// chains take their own stamps from it (ScopeEpoch::Next) on each change of
// their entries. What a scope gave under one count and stamp holds while
// both stay the same.
class ScopeEpoch {
 public:
  static uint64_t Now() { return value_.load(std::memory_order_relaxed); }
  static void Bump() { value_.fetch_add(1, std::memory_order_relaxed); }
  // A new stamp for a chain, never given before.
  static uint64_t Next() { return stamps_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  static std::atomic<uint64_t> value_;
  static std::atomic<uint64_t> stamps_;
};

#endif  // PLAYER_SCRIPT_AS_NAME_H_
