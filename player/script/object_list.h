// The player's list of script objects, newest first, and the collector's
// passes over it. A collection sets the unreached flag on every object,
// marks what its roots reach, lets unreachable SharedObjects write their
// data, then clears and sweeps the objects still flagged. Clearing before
// deleting breaks reference cycles: an unreachable object's properties let go
// of what they point to while every unreachable object still exists. Both
// passes may stop when the frame runs out of time and resume later.
#ifndef PLAYER_SCRIPT_OBJECT_LIST_H_
#define PLAYER_SCRIPT_OBJECT_LIST_H_

#include <cstdint>

class AsObject;
class EngineContext;
class ScriptPlayer;
struct AsValue;

class ObjectList {
 public:
  // Objects handled between two time checks.
  static constexpr int kTimeCheckInterval = 32;

  ObjectList(EngineContext* /*context*/, ScriptPlayer* player)
      : player_(player) {}

  void Link(AsObject* object);
  void Unlink(AsObject* object);
  bool Contains(const AsObject* object) const;
  void ForEach(void (*function)(AsObject* object, void* argument), void* argument);
  void MarkAllUnreached();
  void MarkHeldObjects();
  void FlushUnreachedSharedObjects();
  // False when the time ran out (the pass resumes at the next object).
  bool ClearUnreached();
  // A new collection clears from the head again (an abandoned one may have
  // left a place to resume).
  void RestartClearing() { resume_ = nullptr; }
  bool SweepUnreached();
  // Every object not held natively is destroyed.
  void Destroy();

  int32_t count() const { return count_; }
  AsObject* head() const { return head_; }
  AsObject* resume_point() const { return resume_; }

 private:
  bool OutOfTime();

  ScriptPlayer* player_;
  int32_t count_ = 0;
  AsObject* head_ = nullptr;
  AsObject* resume_ = nullptr;
};

// Marks the object and what it reaches.
void GCMarkObject(AsObject* object);
// Marks the object of an object value; clip references are not followed.
void GCMarkValue(const AsValue* value);

#endif  // PLAYER_SCRIPT_OBJECT_LIST_H_
