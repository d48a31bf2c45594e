// A new clip's script object gets its class: buttons "Button", text fields
// "TextField", sprites and loaded movies the class registered for their
// symbol, else "MovieClip". The clip's construct event runs first; a class
// function then runs as the constructor of the clip's object, which it does
// not replace.
#include <optional>

#include "player/core/clips/clip_actions.h"
#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/data/security_context_scope.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/value_call.h"

bool CorePlayer::FindRegisteredClass(Timeline* clip, AsValue* out) {
  const CharacterInstance* instance = clip ? clip->own_instance : nullptr;
  const CharacterEntry* symbol = instance ? instance->character : nullptr;
  if (!symbol || !symbol->export_name) return false;
  // Looked up as the code of the clip's movie registers: the clip's context
  // is current. The symbol of an imported clip is its library's, and so is
  // the clip's context: what the library's code registered serves its
  // importer, and nothing it registers reaches a symbol of another domain.
  AsObject* klass = FindRunningCodeClass(symbol->export_name);
  if (!klass) return false;
  out->InitObject(ScriptAllocator(), klass, nullptr);
  return true;
}

bool CorePlayer::InitClipObject(Timeline* clip, bool* pushed) {
  if (!clip) return true;
  AsObject* object = &clip->script_object;
  // The clip's context: its own, else its movie's (sprites get none of
  // their own when they are placed).
  SecurityContextScope security(this);
  SecurityContext* context = object->security_context();
  security.Enter(context ? context : TimelineSecurityContext(clip));
  // The construct event runs as the object is made, before it has a class,
  // unless it was queued when the clip was placed.
  if (clip->TestFlag(kTimelineConstructQueued)) {
    clip->SetFlag(kTimelineConstructQueued, false);
  } else if (clip->clip_actions.AllEventsMask() & kClipFlagConstruct) {
    // Its script may end the clip: without the reference that tells, the
    // event is dropped as out of memory.
    if (TimelineRef* held = clip->GetSelfReference()) {
      ++held->count;
      clip->RunConstructEvent();
      const bool gone = held->timeline == nullptr;
      TimelineRef::Release(held, HeapAllocator());
      if (gone) return true;
    }
  }
  // The init object of an attach or duplicate from SWF 7 on: its properties
  // are the clip's before its class's constructor runs (older movies took
  // them at placement).
  clip->ApplyInitObject();
  Allocator* cells = ScriptAllocator();
  const int type = TimelineCharacterType(clip);
  const char* builtin = type == kCharacterButton     ? "Button"
                        : type == kCharacterEditText ? "TextField"
                                                     : nullptr;
  ScopedValue klass(cells);
  if (builtin) {
    // The class library makes these classes on first use of their name;
    // a button or field placed before any script runs builds the global
    // object here (their accessors live on the class's prototype).
    AsObject* global = GetGlobalObject(true);
    HeldName name(builtin, this);
    AsProperty* found = global && name.get() ? global->FindProperty(name.get()) : nullptr;
    if (!found && global && name.get()) found = EnsureGlobalClass(global, name.get());
    if (found) klass.value.Copy(cells, &found->value);
  } else if (!FindRegisteredClass(clip, &klass.value)) {
    SetObjectClass(object, "MovieClip", false);
    return true;
  }
  AsObject* constructor = klass.value.GetObject();
  if (!constructor || !constructor->IsFunction()) {
    SetUpClass(object, builtin ? builtin : "MovieClip");
    return true;
  }
  // The clip's object is an instance of the class before its constructor
  // runs on it.
  MakeInstanceOf(object, constructor, GetActiveSwfVersion());
  // The clip's self reference tells afterwards whether the constructor let
  // the clip live.
  TimelineRef* guard = clip->GetSelfReference();
  if (guard) ++guard->count;
  const int32_t depth = operandStack.count();
  // The class is a call for a value: the clip's movie chose it (it
  // registered the class, or its code's _global holds it).
  std::optional<SecurityContextScope> rights;
  const bool may = EnterRightsForValue(&rights, ValueCall::Member(object, nullptr, &klass.value),
                                       constructor, nullptr, true);
  const CallSpec call{object, clip, nullptr, &klass.value, 0, true, false, 0, true};
  bool done = true;
  if (may && Call(call)) {
    if (pushed && TopFrame()) {
      // The loop runs it as a part of its run (it may wait aside), drops
      // its value and comes back for the rest.
      TopFrame()->drops_result = 1;
      *pushed = true;
      TimelineRef::Release(guard, HeapAllocator());
      return true;
    }
    done = RunActionQueue(1, 0) != 0;
  }
  // The constructor's value is not used.
  if (done) operandStack.DropTo(depth);
  const bool alive = !guard || guard->timeline != nullptr;
  TimelineRef::Release(guard, HeapAllocator());
  if (alive) FinishClipObject(clip);
  return true;
}

void CorePlayer::FinishClipObject(Timeline* clip) {
  AsObject* object = &clip->script_object;
  const int type = TimelineCharacterType(clip);
  const bool sprite = type == kCharacterSprite || type == kCharacterLoadedMovie;
  if (sprite && !clip->clip_actions.first()) {
    // A class that handles onLoad gets the event once.
    const int load = ClipEventIndexForMethod("onLoad");
    if (load >= 0 && load < 32 && (object->GetClipEventMask() & (1u << load))) {
      queue(kMainQueue)->Push(this, nullptr, 0, clip, load, nullptr, 0);
    }
  }
}
