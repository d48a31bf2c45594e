// The player as script values, strings and names reach it: the records it
// owns for them and the two questions names ask about the running code.
// CorePlayer implements it; the script machine's low layers know nothing
// else of the player.
#ifndef PLAYER_SCRIPT_SCRIPT_PLAYER_H_
#define PLAYER_SCRIPT_SCRIPT_PLAYER_H_

#include "player/runtime/allocator.h"
#include "player/runtime/unicode_text.h"
#include "player/script/script_trap.h"

#include <cstdint>

struct ActionBlock;
class AsName;
class AsNameTable;
class AsObject;
struct AsProperty;
class EngineContext;
class HashTable;
class ObjectList;
class SecurityContext;
class Timeline;
class ValueCall;
struct AsValue;
struct CodeOwner;
class Movie;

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

  // ---- What objects, scope chains and action queues ask of the player ----
  // The defaults answer as a player without movies, scripts or security
  // would; CorePlayer overrides them.

  virtual EngineContext* GetEngineContext() { return nullptr; }
  // The player's list of script objects.
  virtual ObjectList* GetObjectList() { return nullptr; }
  // SWF version of the running code (the top script frame's), else the
  // player's active version.
  virtual int GetActiveSwfVersion() { return CurrentMovieVersion(); }
  // The running code's and the effective security context.
  virtual SecurityContext* CurrentSecurityContext() { return nullptr; }
  virtual SecurityContext* EffectiveSecurityContext() { return nullptr; }
  // Makes both the running code's contexts; the player holds one reference
  // of each context it keeps and lets go of the ones it replaces.
  virtual void SwitchSecurityContexts(SecurityContext* /*current*/,
                                      SecurityContext* /*effective*/) {}
  // Whether code of the current context may reach the object by name
  // (case-insensitive lookups, mode 1) or at all (mode 0).
  virtual bool CanAccessObject(AsObject* /*object*/, int /*mode*/) { return true; }
  // Whether the player may reach the object's member later for code of the
  // current context (a timer's call, a watch, a LocalConnection's delivery
  // that code set up): only where that code may reach the object's members.
  // A refusal is logged, when log, with what would have reached it.
  virtual bool MayReachLater(AsObject* /*object*/, const char* /*member*/, const char* /*from*/,
                          bool /*log*/) {
    return true;
  }
  // The mode of code that acts on a timeline (its properties, frames,
  // clips, drawing and loads): as by name, for a movie's root too, which
  // mode 0 lets any code name.
  static constexpr int kAccessToChange = 1;
  // Stops the running code: a movie's without device trust alone, all
  // script for trusted code.
  virtual void AbortScript() {}
  // The value converted to an integer.
  virtual int32_t ValueToInt(const AsValue* value);
  // The one way to call a function because code touched a value (a watch,
  // an accessor, __resolve, a conversion: see ValueCall), with at most the
  // rights of the movie that chose it: runs it and what it queued, and
  // stores its result (undefined for a call that was refused, nothing for
  // a run that did not finish). False when nothing was called.
  virtual bool CallForValue(const ValueCall& /*call*/, AsValue* /*result*/) { return false; }
  // The clip event whose handler method has this name, or -1.
  virtual int ClipEventIndexForMethod(const char* /*name*/) { return -1; }
  // The timeline's clip now has an enter-frame handler.
  virtual void MarkEnterFrameHandler(Timeline* /*timeline*/) {}
  // Timeline variables bound to text fields: whether any text field is
  // bound, the qualified path of a variable (a new text from the script
  // allocator), entering and removing the variable-table entry (removal only
  // when the name maps to this property), and clearing the bound fields.
  virtual bool HasBoundTextFields() { return false; }
  // Writes the variable's value into the text fields bound to the name
  // when it is marked changed; true when it was.
  virtual bool UpdateBoundTextFields(AsName* /*name*/) { return false; }
  virtual char* QualifyVariablePath(Timeline* /*timeline*/, const char* /*name*/) {
    return nullptr;
  }
  virtual bool EnterVariable(AsName* /*qualified*/, AsProperty* /*property*/) { return false; }
  virtual bool RemoveVariable(AsName* /*qualified*/, AsProperty* /*property*/) { return false; }
  virtual void ClearBoundTextFields(const char* /*qualified*/) {}
  // SharedObject bookkeeping: an object's listener entry, one or all links
  // of a parent-link list, and the write of an unreachable SharedObject.
  virtual void RemoveSharedObjectListener(AsObject* /*object*/) {}
  virtual void RemoveParentLink(void** /*links*/, AsObject* /*object*/) {}
  virtual void ClearParentLinks(void** /*links*/) {}
  virtual void FlushSharedObject(AsObject* /*object*/) {}
  // Members of a SharedObject's data object, or of an object linked into
  // one: a delete that records the change (true when deleted), and the
  // record of a changed member (true when recorded).
  virtual bool DeleteTrackedMember(AsObject* /*object*/, AsName* /*name*/) { return false; }
  virtual bool TrackSharedObjectChange(AsObject* /*object*/, AsName* /*name*/) { return false; }
  // Player state.
  virtual bool IsHalted() { return false; }
  virtual bool IsBeingDestroyed() { return false; }
  virtual bool IsFrameOverTime() { return false; }
  // Set while the player runs its class-library set-up and internal calls.
  virtual bool InInternalCall() { return false; }
  // The movie whose data holds code: the given movie when the code lies in
  // its data, else the first root movie of the player's list that holds it.
  // False when none does.
  virtual bool FindCodeOwner(Movie* /*given*/, const uint8_t* /*code*/, CodeOwner* /*owner*/) {
    return false;
  }
  // The internal class-library movie's timeline (level 15999).
  virtual bool IsClassLibraryTimeline(Timeline* /*timeline*/) { return false; }
  // The clip's dot-separated target path (a new text from the script
  // allocator), or null.
  virtual char* GetTargetPath(Timeline* /*timeline*/) { return nullptr; }
  // The two native functions of the arguments accessor (0 getter, 1 setter).
  virtual const AsValue* ArgumentsAccessor(int /*which*/) { return nullptr; }
  // Prototype and constructor of a new instance of a global class.
  virtual void SetUpClass(AsObject* /*object*/, const char* /*class_name*/) {}
  // The host's code page (0 when unknown).
  virtual int PlatformCodePage() = 0;
  // Timelines as queues see them: the SWF version of the root movie (-1
  // without one), the security context of its movie, its host movie, and
  // whether the clip's own actions still own the block.
  virtual int TimelineRootSwfVersion(Timeline* /*timeline*/) { return -1; }
  virtual SecurityContext* TimelineSecurityContext(Timeline* /*timeline*/) { return nullptr; }
  virtual Timeline* TimelineHostMovie(Timeline* /*timeline*/) { return nullptr; }
  virtual bool ClipActionsOwnBlock(Timeline* /*timeline*/, const ActionBlock* /*block*/) {
    return false;
  }
  // The type of the character that the timeline's own instance shows; -1
  // without an instance or a character.
  virtual int TimelineCharacterType(Timeline* /*timeline*/) { return -1; }

  // The interpreter loop's trap word: the records that script state lives
  // in (scope chains, queues, frames) raise it through their player.
  ScriptTrap& script_trap() { return script_trap_; }

 protected:
  ~ScriptPlayer() {}

 private:
  ScriptTrap script_trap_;
};

#endif  // PLAYER_SCRIPT_SCRIPT_PLAYER_H_
