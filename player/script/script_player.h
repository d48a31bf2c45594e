// The player as script values, strings and names reach it: the records it
// owns for them and the two questions names ask about the running code.
// CorePlayer implements it; the script machine's low layers know nothing
// else of the player.
#ifndef PLAYER_SCRIPT_SCRIPT_PLAYER_H_
#define PLAYER_SCRIPT_SCRIPT_PLAYER_H_

#include "player/runtime/allocator.h"
#include "player/runtime/unicode_text.h"

class AsNameTable;
class AsObject;
class HashTable;

class ScriptPlayer : public CodePageConverter {
 public:
  // The player's small-object allocator (its PoolAllocator): name texts,
  // string bodies and value cells.
  virtual Allocator* ScriptAllocator() = 0;
  // The engine context's heap allocator: the name table's bucket arrays.
  virtual Allocator* HeapAllocator() = 0;
  // A record of sizeof(AsName) bytes from the player's name pool, or null.
  virtual void* AllocNameRecord() = 0;
  virtual void FreeNameRecord(void* record) = 0;
  // The interned-name table and the integer-name table (integer -> AsName);
  // null while they do not exist.
  virtual AsNameTable* NameTable() = 0;
  virtual HashTable* IntegerNames() = 0;
  // True while the top script frame runs code of SWF 4 or older.
  virtual bool IsRunningSwf4Code() = 0;
  // SWF version of the player's current movie.
  virtual int CurrentMovieVersion() = 0;
  // The object of the clip at a dot-separated target path, looked up from
  // level 0; null when there is no level 0 or no such clip.
  virtual AsObject* FindClipByTargetPath(const char* path) = 0;
  // Whether the running code may reach the object (mode 0: plain access).
  virtual bool CheckObjectAccess(AsObject* object, int mode) = 0;

 protected:
  ~ScriptPlayer() {}
};

#endif  // PLAYER_SCRIPT_SCRIPT_PLAYER_H_
