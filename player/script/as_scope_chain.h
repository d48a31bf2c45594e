// A scope chain: up to ten counted references, innermost last. Entries made
// by with-blocks carry the code range of their block and leave the chain
// when execution runs past it.
#ifndef PLAYER_SCRIPT_AS_SCOPE_CHAIN_H_
#define PLAYER_SCRIPT_AS_SCOPE_CHAIN_H_

#include <cstdint>

class AsObject;
class AsObjectRef;
class ScriptPlayer;
class Timeline;

class AsScopeChain {
 public:
  static constexpr int kMaxEntries = 10;
  // Level number of the internal class-library movie.
  static constexpr int kClassLibraryLevel = 15999;

  void Init(ScriptPlayer* player);
  // Player, entries (each one count more) and counts of other; null gives an
  // empty chain without a player.
  void CopyFrom(const AsScopeChain* other);
  // The chain a function keeps from where it was defined: a copy whose
  // with-block entries lose their ranges. A range is a stretch of the code
  // that ran the with block; the function's body lies inside it, so the
  // with's object is in scope all through the body, wherever the code is
  // kept and read from. An entry that cannot be copied keeps its range.
  void CaptureFrom(const AsScopeChain* other);
  void Append(AsObjectRef* ref);
  bool IsFull() const { return count_ > kMaxEntries - 1; }
  // The object's shared reference, or for hold on a non-clip object a new
  // reference that keeps it alive.
  void Push(AsObject* object, bool hold);
  void Clear();
  // Drops the with-entries whose range does not contain address.
  void PruneWith(const uint8_t* address);
  Timeline* InnermostTimeline();
  // Clears the unreached flag of every entry's object (shallow).
  void MarkEntries();

  ScriptPlayer* player() const { return player_; }
  int count() const { return count_; }
  int with_count() const { return with_count_; }
  // Changes with every change of the entries (see ScopeEpoch).
  uint64_t stamp() const { return stamp_; }
  AsObjectRef* entry(int i) const { return i >= 0 && i < count_ ? entries_[i] : nullptr; }

 private:
  ScriptPlayer* player_;
  AsObjectRef* entries_[kMaxEntries];
  int32_t count_;
  int32_t with_count_;
  uint64_t stamp_;
};

#endif  // PLAYER_SCRIPT_AS_SCOPE_CHAIN_H_
