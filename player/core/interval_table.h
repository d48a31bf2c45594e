// The player's interval timers (setInterval, setTimeout): a hash table keyed
// by timer id whose values are the timer records. Timers have no clock of
// their own: once per advanced frame the frame entry calls FireDue, which
// calls every timer whose time has come, in bucket order (a timer's bucket
// is its id modulo the bucket count), so a timer fires at most once a frame
// and never while script runs.
//
// Invariants: ids are handed out from 1 upwards and never reused. Nothing
// unlinks or adds an entry while FireDue walks the buckets: a timer cleared
// meanwhile is only marked and goes when the walk ends, and a timer made
// meanwhile waits in a list of new timers until then (so a rehash can never
// free the bucket array under the walk), firing from the next frame on. A
// record holds its target object (unless that is a clip, which is found
// again by its path) and copies of its arguments until it is destroyed.
//
// A timer's call runs as the code that made it, whatever object it names:
// the record keeps that code's security context, and the method's lookup,
// the access check and every native the call reaches see that context, as
// they would for that code calling at once.
#ifndef PLAYER_CORE_INTERVAL_TABLE_H_
#define PLAYER_CORE_INTERVAL_TABLE_H_

#include <cstdint>

#include "player/runtime/hash_table.h"
#include "player/script/as_value.h"

class AsObject;
class AsObjectRef;
class CorePlayer;
class SecurityContext;

struct IntervalRecord {
  int32_t id;
  // The target while it is not a clip (held); null for a clip.
  AsObject* held;
  // The target's shared reference, one count.
  AsObjectRef* target;
  // The method of the object-and-method form (script allocator); null
  // when the target itself is the function to call.
  char* method;
  int32_t interval_ms;
  int32_t argc;
  AsValue* args;  // argc copies (heap allocator), null for none
  // Host clock masked to 31 bits, at creation and after each firing.
  uint32_t last_fire;
  uint8_t cleared;
  // 1 for setInterval, 0 for setTimeout.
  uint8_t repeat;
  // 1 when the creator was SWF 8 or later code: only code that may script
  // it clears the timer.
  uint8_t guards_clear;
  // 1 once a refused call was logged.
  uint8_t refusal_logged;
  // 1 while a call of it waits behind its creator's run set aside: no
  // other is made until that run has ended.
  uint8_t held_call;
  // The context of the code that made the timer (one reference), or null
  // for none: the call runs under it.
  SecurityContext* creator;
  // The next of the timers made during a walk.
  IntervalRecord* next_new;
};

class IntervalTable : private HashTable {
 public:
  static constexpr uint32_t kBuckets = 5;
  static constexpr int32_t kMaxId = INT32_MAX;

  IntervalTable(HashTableOwner* owner, CorePlayer* player);
  ~IntervalTable() override;
  IntervalTable(const IntervalTable&) = delete;
  IntervalTable& operator=(const IntervalTable&) = delete;

  // A timer calling the method of object (a null method calls object
  // itself) every interval_ms (repeat) or once, with copies of the
  // arguments, run under the creator's context (guarded against clearing
  // by other contexts when guard_clear). Returns false when the next id is
  // taken or used up (*id 0); true otherwise, with *id 0 when no record
  // could be had.
  bool Add(AsObject* object, const char* method, int32_t interval_ms, bool repeat, int32_t argc,
           const AsValue* args, SecurityContext* creator, bool guard_clear, int32_t* id);
  // Marks a live timer cleared; true when one was.
  bool Clear(int32_t id);
  // Whether code of the caller's context may not clear the timer: a live
  // timer made by SWF 8 code of a context the caller cannot script.
  bool IsClearRefused(int32_t id, SecurityContext* caller);
  // Every timer goes (during a walk they are marked and go at its end).
  void ClearAll();
  // Fires every due timer, then removes the cleared ones.
  void FireDue();
  // Marks the timers' targets and arguments for the collector.
  void MarkAll();

  // Live and new timers, cleared ones included until they are removed.
  uint32_t count() const { return HashTable::count() + new_count_; }
  using HashTable::bucket_count;
  bool firing() const { return firing_ != 0; }

 private:
  void OnRemove(uintptr_t key, uintptr_t value) override;
  IntervalRecord* FindRecord(int32_t id);
  IntervalRecord* NewRecord(AsObject* object, const char* method, int32_t argc,
                            const AsValue* args);
  void DestroyRecord(IntervalRecord* record);
  // One timer of the walk.
  void FireOne(IntervalRecord* record);
  // The timers made during the walk go into the table.
  void AdoptNewTimers();

  CorePlayer* player_;
  int32_t next_id_ = 1;
  uint8_t firing_ = 0;
  IntervalRecord* new_head_ = nullptr;
  IntervalRecord* new_tail_ = nullptr;
  uint32_t new_count_ = 0;
};

#endif  // PLAYER_CORE_INTERVAL_TABLE_H_
