// The string table of an ActionConstantPool action, shared by count between
// the script frames and function objects that use it and cached per movie.
// An entry is undefined, an inline integer holding the byte offset of its
// text from the payload (not converted yet), or a string.
#ifndef PLAYER_SCRIPT_CONSTANT_POOL_H_
#define PLAYER_SCRIPT_CONSTANT_POOL_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/script/as_value.h"

class ScriptPlayer;

struct ConstantPool {
  int32_t refs;
  int32_t count;
  int32_t swf_version;
  const uint8_t* payload;   // the action's payload, where the texts are
  AsValue* values;          // count entries, from allocator
  Allocator* allocator;
  ScriptPlayer* player;

  void AddRef() { ++refs; }
  int32_t GetRefCount() const { return refs; }
  // Null is ignored; the last reference releases the values and frees the
  // pool (both through the allocator).
  static void Release(ConstantPool* pool);
  // False for a pool without values or an index outside 0..count - 1 (the
  // out value is then untouched).
  bool GetEntry(int32_t index, AsValue* out, int swf_version);
  void ReleaseValues();
  // Every offset entry becomes a string (the pool's own version).
  void MaterializeAll();
  // MaterializeAll when other holders share the pool.
  void MaterializeIfShared();

 private:
  void Materialize(int32_t index, int swf_version);
};

#endif  // PLAYER_SCRIPT_CONSTANT_POOL_H_
