// Variables seen through the running code's scope, and members of objects
// and their prototypes.
//
// The scope of a lookup, innermost first: the top script frame's scope
// chain (with-objects and activations, then the timeline entry, then
// _global), where the timeline entry is the timeline the action works on;
// old code (SWF 4) sees only the timeline; without a script frame the
// timeline and then _global. A name with a path part ("a.b.v", "/a:v")
// resolves the path from each scope object in turn.
//
// Member visibility by the version of the running code: flag 0x400 hides a
// member from code below SWF 7, 0x80 below SWF 6, 0x100 from SWF 6 on.
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/owning_context.h"
#include "player/data/target_path_text.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/clip_property_names.h"
#include "player/script/prototype_walk.h"
#include "player/script/value_call.h"
#include "player/text/edit_text.h"

namespace {

// The children a clip's member names: clips, buttons and text fields that
// show their own timeline.
bool IsNamedClipMember(const CharacterInstance* c) {
  const int type = c->CharacterTypeOrNone();
  return c->timeline && c->timeline->own_instance == c &&
         (type == kCharacterSprite || type == kCharacterButton || type == kCharacterEditText ||
          type == kCharacterLoadedMovie);
}

}  // namespace

namespace {

// The objects of a scope, innermost first; missing entries are null.
struct Scope {
  static constexpr int kMaxObjects = AsScopeChain::kMaxEntries + 2;
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  AsObject* storage[kMaxObjects];
  // The storage, or the objects of the kept scope (read only).
  AsObject** objects = storage;
  int count = 0;
  // Where the timeline entry is, or -1.
  int timeline_index = -1;
  // The kept scope's generation when the objects are its own, else 0.
  uint64_t generation = 0;

  void Add(AsObject* object) {
    if (count < kMaxObjects) objects[count++] = object;
  }
  // The objects into the scope's own storage, before a walk that may run
  // script: a lookup made by the script may make the kept scope anew.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((noinline))
#endif
  void TakeCopy() {
    if (objects == storage) return;
    for (int i = 0; i < count; ++i) storage[i] = objects[i];
    objects = storage;
  }
};

// A name split at its path separator: the path (a copy) and the variable.
// A name without one (the usual case) costs a scan of its text.
class SplitName {
 public:
  SplitName(CorePlayer* player, AsName* name, const Clips::LookupRules& rules) {
    variable_ = name;
    if (!IsPlainName(name, rules)) Split(player, name->text());
  }
  ~SplitName() {
    if (owned_) owned_->DropRef();
    if (path_) path_->~StringBuffer();
  }
  SplitName(const SplitName&) = delete;
  SplitName& operator=(const SplitName&) = delete;

  // Whether new code reads the name as it is: without a ':' or '.', it
  // has no path part. Old code splits as the player reads its names.
  static bool IsPlainName(const AsName* name, const Clips::LookupRules& rules) {
    const char* text = name ? name->text() : nullptr;
    if (!text) return true;
    if (rules.old_code) return false;
    for (; *text; ++text) {
      if (*text == ':' || *text == '.') return false;
    }
    return true;
  }

  // False when the path or the variable name could not be had.
  bool ok() const { return variable_ && (!split_ || copied_); }
  bool has_path() const { return split_; }
  const char* path() const { return path_->c_str(); }
  AsName* variable() const { return variable_; }

 private:
  void Split(CorePlayer* player, const char* text) {
    const char* separator = player->FindVariableSeparator(text);
    if (!separator) return;
    split_ = true;
    path_ = new (path_storage_) StringBuffer(player->ScriptAllocator(), 5);
    path_->AppendN(text, static_cast<size_t>(separator - text));
    copied_ = separator == text || path_->length() != 0;
    owned_ = AsNameTable::Intern(separator + 1, player);
    variable_ = owned_;
  }

  // The path, made only for a name that has one.
  alignas(StringBuffer) unsigned char path_storage_[sizeof(StringBuffer)];
  StringBuffer* path_ = nullptr;
  AsName* variable_ = nullptr;
  AsName* owned_ = nullptr;
  bool split_ = false;
  bool copied_ = false;
};

bool IsVisible(const AsProperty* p, int version, uint32_t flags) {
  if (flags & ScriptMachine::kLookupAnyVisibility) return true;
  if ((p->flags & kPropHiddenSwf6Down) && version < 7) return false;
  if ((p->flags & kPropHiddenSwf5) && version < 6) return false;
  if ((p->flags & kPropHiddenSwf6Up) && version >= 6) return false;
  return true;
}

// Whether the object or one of its prototypes has a setter for the name.
bool HasSetterFor(CorePlayer* player, AsObject* object, AsName* name, int version) {
  // An object without accessors or a prototype (an activation) has none.
  if (!object->HasFlag(AsObject::kFlagOwnsAccessors) && !object->GetProtoProperty()) return false;
  PrototypeWalk walk(object, version);
  while (AsObject* o = walk.Next()) {
    if (!o->HasFlag(AsObject::kFlagOwnsAccessors)) continue;
    AsProperty* p = o->FindProperty(name);
    if (p && p->accessors && p->accessors->setter.GetObject()) return true;
  }
  if (walk.overran()) player->AbortScript();
  return false;
}

}  // namespace

// ---- The scope ----

namespace {

// A scope entry's object as Resolve(false) gives it; an object of the
// running code's own context passes the access test without asking.
AsObject* ResolveEntry(CorePlayer* player, AsObjectRef* ref, const Clips::LookupRules& rules) {
  AsObject* object = ref->object;
  if (object && ref->player == player && OwningContext(object) == rules.current) return object;
  return ref->Resolve(false);
}

void CollectScope(CorePlayer* player, Timeline* timeline, const Clips::LookupRules& rules,
                  Scope* scope) {
  AsObject* own = timeline ? &timeline->script_object : nullptr;
  ScriptFrame* top = player->TopFrame();
  AsScopeChain* chain = top ? top->scope_chain : nullptr;
  if (top && top->swf4) {
    scope->timeline_index = 0;
    scope->Add(own);
    return;
  }
  if (!chain || chain->count() == 0) {
    scope->timeline_index = 0;
    scope->Add(own);
    if (AsObject* global = player->GetGlobalObject(false)) scope->Add(global);
    return;
  }
  // The timeline entry follows _global, which a chain holds first when the
  // player has one.
  const int n = chain->count();
  AsObject* first = ResolveEntry(player, chain->entry(0), rules);
  const int timeline_entry = first && !first->GetTimeline() ? 1 : 0;
  // A chain holds at most kMaxEntries: the objects fit without a test.
  AsObject** objects = scope->objects;
  for (int i = n - 1; i >= 0; --i) {
    AsObject* object = ResolveEntry(player, chain->entry(i), rules);
    if (i == timeline_entry) {
      // The timeline the action works on (a tellTarget's), except while
      // the class library sets itself up.
      if (own && !player->InInternalCall()) object = own;
      scope->timeline_index = n - 1 - i;
    }
    objects[n - 1 - i] = object;
  }
  scope->count = n;
  if (timeline_entry >= n) {
    // A chain of only _global: the timeline goes before it.
    scope->timeline_index = scope->count - 1;
    AsObject* global = scope->objects[scope->count - 1];
    scope->objects[scope->count - 1] = own;
    scope->Add(global);
  }
}

// Whether the running code reaches a scope object of another context
// without a test that could refuse or warn (SecurityContext::SharesRights:
// another movie of its site, whose _global or clips it shares).
inline bool SharesRightsWith(AsObject* object, const Clips::LookupRules& rules) {
  return SecurityContext::SharesRights(rules.current, OwningContext(object));
}

// CollectScope for a lookup that needs no entry resolved by the access
// test: every chain entry's object is there, of this player and of the
// running code's own context or one that shares its rights, and so is the
// timeline put in place of its entry. Then nothing is refused, and no
// refusal is logged, whether the walk stops early or not. False when the
// general collection is needed.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
bool MakeOwnScope(CorePlayer* player, AsScopeChain* chain, Timeline* timeline,
                  const Clips::LookupRules& rules, bool internal_call, Scope* scope,
                  Clips::ScopeKept* kept, uint64_t epoch) {
  const int n = chain->count();
  // A chain of only _global puts the timeline before it: the general way.
  if (n < 2) return false;
  AsObject** objects = scope->objects;
  SecurityContext* current = rules.current;
  // The objects of other contexts, by their place in the scope: asked
  // again each time the kept scope is taken.
  uint32_t shared = 0;
  for (int i = 0; i < n; ++i) {
    const AsObjectRef* ref = chain->entry(i);
    AsObject* object = ref->object;
    if (!object || ref->player != player) return false;
    // An object's own context, when it has one, is its owning context.
    SecurityContext* context = object->security_context();
    if (context != current && (context || OwningContext(object) != current)) {
      if (!SharesRightsWith(object, rules)) return false;
      shared |= 1u << (n - 1 - i);
    }
    objects[n - 1 - i] = object;
  }
  // The timeline entry follows _global, which a chain holds first when the
  // player has one.
  const int timeline_index = objects[n - 1]->GetTimeline() ? n - 1 : n - 2;
  if (timeline && !internal_call) {
    AsObject* own = &timeline->script_object;
    if (own != objects[timeline_index]) {
      shared &= ~(1u << timeline_index);
      if (OwningContext(own) != rules.current) {
        if (!SharesRightsWith(own, rules)) return false;
        shared |= 1u << timeline_index;
      }
    }
    objects[timeline_index] = own;
  }
  scope->timeline_index = timeline_index;
  scope->count = n;
  if (kept && n <= Clips::ScopeKept::kMaxObjects) {
    // Kept for the next lookups (see the check in CollectOwnScope).
    kept->chain = chain;
    kept->stamp = chain->stamp();
    kept->epoch = epoch;
    kept->timeline = timeline;
    kept->current = rules.current;
    kept->internal_call = internal_call;
    kept->count = n;
    kept->timeline_index = timeline_index;
    kept->shared = shared;
    kept->generation = ScopeEpoch::Next();
    for (int i = 0; i < n; ++i) kept->objects[i] = objects[i];
    scope->generation = kept->generation;
  }
  return true;
}

// Whether the kept scope's objects of other contexts still share the
// running code's rights: what decides it (versions, sandboxes, domains) may
// change without touching the scope.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
bool StillSharedObjects(const Clips::ScopeKept& kept, const Clips::LookupRules& rules) {
  for (uint32_t k = 0, rest = kept.shared; rest; ++k, rest >>= 1) {
    if ((rest & 1u) && !SharesRightsWith(kept.objects[k], rules)) return false;
  }
  return true;
}

inline bool StillShared(const Clips::ScopeKept& kept, const Clips::LookupRules& rules) {
  return kept.shared == 0 || StillSharedObjects(kept, rules);
}

// CollectOwnScope: the scope kept for the chain while it holds, else
// MakeOwnScope's.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline bool CollectOwnScope(CorePlayer* player, Timeline* timeline, const Clips::LookupRules& rules,
                            bool internal_call, Scope* scope, Clips::ScopeKept* kept) {
  ScriptFrame* top = player->TopFrame();
  AsScopeChain* chain = top ? top->scope_chain : nullptr;
  if (!chain || top->swf4) return false;
  // The same chain unchanged, and nothing its objects' contexts come from
  // changed: the scope is the one made last time.
  const uint64_t epoch = ScopeEpoch::Now();
  if (kept && kept->chain == chain && kept->stamp == chain->stamp() && kept->epoch == epoch &&
      kept->timeline == timeline && kept->current == rules.current &&
      kept->internal_call == internal_call && StillShared(*kept, rules)) {
    scope->objects = kept->objects;
    scope->count = kept->count;
    scope->timeline_index = kept->timeline_index;
    scope->generation = kept->generation;
    return true;
  }
  return MakeOwnScope(player, chain, timeline, rules, internal_call, scope, kept, epoch);
}

// The object a scope entry gives a split name: the entry itself, or what
// the name's path names from it; null when the entry is missing or the
// path names nothing.
AsObject* ScopeTarget(CorePlayer* player, const Scope& scope, int i, const SplitName& split) {
  AsObject* object = scope.objects[i];
  if (!object || !split.has_path()) return object;
  return player->ResolveTargetPath(object, split.path(), 0);
}

// The one walk over a scope for a split name: the objects the name is
// looked up in, innermost first; entries that give nothing are passed over.
class ScopeWalk {
 public:
  ScopeWalk(CorePlayer* player, Timeline* timeline, const SplitName& split,
            const Clips::LookupRules& rules)
      : player_(player), split_(split) {
    own_ = !split.has_path() &&
           CollectOwnScope(player, timeline, rules, player->InInternalCall(), &scope_, nullptr);
    if (!own_) CollectScope(player, timeline, rules, &scope_);
  }
  AsObject* Next() {
    while (next_ < scope_.count) {
      if (AsObject* object = ScopeTarget(player_, scope_, next_++, split_)) return object;
    }
    return nullptr;
  }
  // Whether the object Next gave last comes from the timeline entry.
  bool AtTimeline() const { return next_ - 1 == scope_.timeline_index; }
  // Whether it comes from beyond the timeline entry (_global).
  bool PastTimeline() const { return next_ - 1 > scope_.timeline_index; }
  // Whether every object the walk gives is of the running code's own
  // context or one that shares its rights (CollectOwnScope made the
  // scope): none is refused.
  bool own() const { return own_; }

 private:
  CorePlayer* player_;
  const SplitName& split_;
  Scope scope_;
  int next_ = 0;
  bool own_ = false;
};

}  // namespace

// ---- Reading ----

namespace {

// Whether the name was kept as a plain name's read (SplitName::IsPlainName
// said so then, and its text has not changed: with the member epoch the
// same, no name record went away since).
bool KnownPlain(const Clips::VariableHit& hit, const AsName* name, const Clips::LookupRules& rules) {
  return hit.name == name && hit.depth != 0 && !rules.old_code && hit.epoch == MemberEpoch::Now();
}

// Keeps a read that found its member in object i of an own scope, the
// objects before it having had nothing: when every object up to it takes
// the plain member search (it is of the running code's context).
void RememberRead(Clips::VariableHit* hit, const Scope& scope, int i, AsName* name,
                  AsProperty* member, const Clips::LookupRules& rules) {
  hit->depth = 0;
  if (i >= Clips::VariableHit::kMaxDepth) return;
  for (int k = 0; k <= i; ++k) {
    AsObject* object = scope.objects[k];
    if (object->security_context() != rules.current || !object->player()) return;
    hit->objects[k] = object;
  }
  hit->name = name;
  hit->property = member;
  hit->epoch = MemberEpoch::Now();
  hit->case_sensitive = rules.case_sensitive;
  hit->scope_generation = scope.generation;
  hit->clip_property = Clips::VariableHit::kUnknown;
  hit->depth = i + 1;
}

}  // namespace

Clips::LookupRules Clips::CurrentLookupRules() {
  // What IsRunningSwf4Code, GetActiveSwfVersion and RunningMovieHasSwf7Rules
  // answer for this player, read without their calls.
  CorePlayer* player = player_;
  LookupRules rules;
  const ScriptFrame* top = player->frames() ? player->frames()->TopFrame() : nullptr;
  const Movie* root = player->movies().level_zero();
  rules.old_code = top && top->swf4;
  rules.version = top && top->swf_version > 0 ? top->swf_version
                  : root                       ? root->GetSwfVersion()
                                               : 0;
  rules.exact = player->CorePlayer::RunningMovieHasSwf7Rules();
  rules.case_sensitive = player->CorePlayer::CurrentMovieVersion() >= 7;
  rules.current = player->net().script_security().current();
  return rules;
}

bool CorePlayer::Reaches(AsObject* object, const Clips::LookupRules& rules) {
  return !object || OwningContext(object) == rules.current || CheckObjectAccess(object, 0);
}

// Only GetVariable asks, for every read of a plain name: made part of it.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline AsObject* CorePlayer::ReadRemembered(const Clips::VariableHit& hit, AsObject* const* objects,
                                     int count, uint64_t generation, AsName* name, uint32_t flags,
                                     const Clips::LookupRules& rules, AsValue* out) {
  const int depth = hit.depth;
  if (!hit.StandsFor(name, rules.case_sensitive, count) || abortScript()) return nullptr;
  // The scope kept when the read was: the same objects, of the same
  // context.
  const bool same_scope = generation != 0 && hit.scope_generation == generation;
  for (int k = 0; k < depth; ++k) {
    AsObject* object = hit.objects[k];
    // The member search of each object is the plain one (no access test).
    if (!hit.SameObject(k, objects, rules.current, same_scope)) return nullptr;
    const AsObjectExtra* extra = object->extra();
    if (extra && extra->super_target.word != AsValue::kUndefined) return nullptr;
    // The objects before the holder: nothing there leads the lookup on.
    if (k + 1 < depth &&
        ((object->GetProtoProperty() && object->GetPrototype(rules.version)) ||
         object->GetTimeline() || ((flags & kLookupResolve) && object->GetResolveProperty()))) {
      return nullptr;
    }
  }
  AsProperty* p = hit.property;
  if (!IsVisible(p, rules.version, flags) || p->accessors ||
      (!p->value.IsNamed() && clips_.variable_bindings().HasBoundFields())) {
    return nullptr;
  }
  out->CopyValue(ScriptAllocator(), &p->value);
  return objects[depth - 1];
}

bool CorePlayer::GetVariable(Timeline* timeline, AsName* name, AsValue* out, uint32_t flags,
                             AsObject** holder) {
  if (holder) *holder = nullptr;
  if (!name || !out || !name->text()) return false;
  const Clips::LookupRules rules = clips_.CurrentLookupRules();
  if (!rules.old_code && (name->flags() & AsName::kSlashPath)) {
    if (Timeline* clip = FindTargetFrom(timeline, name->text())) {
      MakeClipValue(clip, out);
      return true;
    }
  }
  Clips::VariableHit* hit = clips_.variable_hit(name);
  if (KnownPlain(*hit, name, rules) || SplitName::IsPlainName(name, rules)) {
    // The usual name: looked up as it is in each scope object.
    Scope scope;
    if (CollectOwnScope(this, timeline, rules, noSuspend != 0, &scope, clips_.scope_kept())) {
      // No entry is refused: the objects' own members are read at once.
      if (AsObject* object = ReadRemembered(*hit, scope.objects, scope.count, scope.generation,
                                            name, flags, rules, out)) {
        if (holder) *holder = object;
        return true;
      }
      scope.TakeCopy();
      // Whether every object so far had nothing by the name.
      bool plain = true;
      for (int i = 0; i < scope.count; ++i) {
        AsObject* object = scope.objects[i];
        AsProperty* member = nullptr;
        const int found = ReadOwnMember(object, name, out, flags, rules, &member);
        if (found > 0) {
          if (plain) RememberRead(hit, scope, i, name, member, rules);
          if (holder) *holder = object;
          return true;
        }
        if (found < 0) {
          plain = false;
          if (LookupIn(object, name, out, flags, nullptr, rules)) {
            if (holder) *holder = object;
            return true;
          }
        }
        if (abortScript()) return false;
      }
      return false;
    }
    CollectScope(this, timeline, rules, &scope);
    for (int i = 0; i < scope.count; ++i) {
      AsObject* object = scope.objects[i];
      if (!object) continue;
      if (LookupIn(object, name, out, flags, nullptr, rules)) {
        if (holder) *holder = object;
        return true;
      }
      if (abortScript()) return false;
    }
    return false;
  }
  SplitName split(this, name, rules);
  if (!split.ok()) return false;
  ScopeWalk walk(this, timeline, split, rules);
  while (AsObject* object = walk.Next()) {
    if (LookupIn(object, split.variable(), out, flags, nullptr, rules)) {
      if (holder) *holder = object;
      return true;
    }
    if (abortScript()) return false;
  }
  return false;
}

bool CorePlayer::GetVariableByName(Timeline* timeline, const char* name, AsValue* out) {
  HeldName held(name, this);
  return held.get() && GetVariable(timeline, held.get(), out, 0, nullptr);
}

char* CorePlayer::GetVariableAsText(Timeline* timeline, const char* name) {
  AsValue value = AsValue::Undefined();
  char* text = GetVariableByName(timeline, name, &value) ? ValueToString(&value) : nullptr;
  value.Release(ScriptAllocator());
  return text;
}

bool CorePlayer::LookupVariableByName(AsObject* object, const char* name, AsValue* out) {
  HeldName held(name, this);
  return held.get() && LookupVariable(object, held.get(), out, 0, nullptr);
}

bool CorePlayer::ReadMember(AsObject* self, AsObject* holder, AsProperty* property, int version,
                            AsValue* out) {
  Allocator* cells = ScriptAllocator();
  AsAccessorPair* accessors = property->accessors;
  const bool running = version >= 7 ? property->NestingCount() >= AsProperty::kMaxNesting
                                    : (property->flags & kPropGetterSuppressed) != 0;
  if (!accessors || !accessors->getter.GetObject() || running) {
    out->CopyValue(cells, &property->value);
    return true;
  }
  // The getter runs with the lookup's own object as this; the property is
  // marked busy meanwhile, and unmarked only if the call left it there.
  AsName* name = property->name;
  name->AddRef();
  holder->Hold();
  AsValue getter = AsValue::Undefined();
  getter.Copy(cells, &accessors->getter);
  if (version >= 7) {
    ++property->nesting;
  } else {
    property->flags |= kPropGetterSuppressed;
  }
  AsValue result = AsValue::Undefined();
  CallForValue(ValueCall::Member(self, holder, &getter), &result);
  if (holder->FindProperty(name) == property) {
    if (version >= 7) {
      if (property->NestingCount() > 0) --property->nesting;
    } else {
      property->flags = static_cast<uint16_t>(property->flags & ~kPropGetterSuppressed);
    }
  }
  getter.Release(cells);
  name->DropRef();
  holder->Unhold();
  out->Move(cells, &result);
  return true;
}

bool CorePlayer::LookupClipMember(Timeline* clip, AsName* name, AsValue* out, bool* found) {
  *found = false;
  const char* text = name->text();
  const bool exact = RunningMovieHasSwf7Rules();
  const int version = GetActiveSwfVersion();
  if (version > 5 && StrEqual(text, "_global", exact)) {
    AsObject* global = GetGlobalObject(false);
    if (!global) return false;
    out->Release(ScriptAllocator());
    out->word = reinterpret_cast<uintptr_t>(global) | AsValue::kTagObject;
    global->AddRef();
    *found = true;
    return true;
  }
  if (StrEqual(text, "_parent", exact)) {
    *found = true;
    Timeline* parent = Clips::ParentClipOf(clip);
    if (!parent) {
      out->SetUndefined(ScriptAllocator());
      return true;
    }
    if (!CanAccessTimeline(parent, 0)) return false;
    MakeClipValue(parent, out);
    return true;
  }
  Timeline* target = nullptr;
  if (StrEqual(text, "_root", exact)) {
    target = clips_.RootOf(clip);
  } else {
    const int32_t level = LevelNumber(text, true, CurrentMovieVersion());
    target = level >= 0 ? FindLevel(level) : nullptr;
  }
  if (!target) {
    // A child clip by instance name.
    CharacterInstance* own = clip->own_instance;
    CharacterInstance* c =
        own && own->display_list ? own->display_list->FindNamedChild(own, text, exact, &IsNamedClipMember)
                                 : nullptr;
    if (c) {
      target = c->timeline;
      // A clip of a SWF 8 movie that has no class yet gets MovieClip's.
      AsObject* object = &target->script_object;
      if (target->root_movie && target->root_movie->GetSwfVersion() >= 8 &&
          !object->GetPrototype(version)) {
        SetUpClass(object, "MovieClip");
      }
    }
  }
  if (target) {
    *found = true;
    MakeClipValue(target, out);
    return true;
  }
  const int index = PropertyIndexForName(text);
  if (index >= 0 && index < kClipPropertyCount) {
    *found = true;
    GetClipProperty(clip, index, out);
    return true;
  }
  return false;
}

bool CorePlayer::LookupVariable(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                                AsObject** owner) {
  if (!object || !name || !out || !name->text()) return false;
  return LookupIn(object, name, out, flags, owner, clips_.CurrentLookupRules());
}

int CorePlayer::ReadOwnMember(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                              const Clips::LookupRules& rules, AsProperty** member) {
  // What LookupIn does first for an object the running code reaches
  // without a test; anything else it would do, it does.
  const AsObjectExtra* extra = object->extra();
  if (extra && extra->super_target.word != AsValue::kUndefined) return -1;
  AsProperty* p = object->FindPropertyUnder(name, rules.case_sensitive, rules.current);
  if (!p) {
    // A member missing from an object without a prototype, clip part or
    // resolver is missing: LookupIn would find nothing and change nothing.
    if ((object->GetProtoProperty() && object->GetPrototype(rules.version)) ||
        object->GetTimeline() ||
        ((flags & kLookupResolve) && object->GetResolveProperty())) {
      return -1;
    }
    return 0;
  }
  if (!IsVisible(p, rules.version, flags) || p->accessors ||
      (!p->value.IsNamed() && clips_.variable_bindings().HasBoundFields())) {
    return -1;
  }
  out->CopyValue(ScriptAllocator(), &p->value);
  *member = p;
  return 1;
}

bool CorePlayer::LookupIn(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                          AsObject** owner, const Clips::LookupRules& rules) {
  const bool old_code = rules.old_code;
  const int version = rules.version;
  const bool exact = rules.exact;
  // A super reference looks up in the prototype it stands for; a getter
  // or "__resolve" found there runs on the object behind it. Most objects
  // have none.
  AsObject* self = object;
  if (const AsObjectExtra* extra = object->extra()) {
    if (extra->super_target.word != AsValue::kUndefined) {
      if (AsObject* super_target = extra->GetSuperTarget()) {
        self = InnermostThis(object);
        object = super_target;
      }
    }
  }
  AsProperty* resolve = nullptr;
  AsObject* resolve_holder = nullptr;
  AsObject* previous = nullptr;
  bool checked = false;
  PrototypeWalk walk(object, version);
  for (AsObject* o = walk.Next(); o; o = walk.Next()) {
    // SWF 7 code is tested once, at the object the lookup began with.
    if (!(checked && version >= 7)) {
      if (!Reaches(o, rules)) {
        out->SetUndefined(ScriptAllocator());
        return false;
      }
      checked = true;
    }
    AsProperty* p = o->FindPropertyUnder(name, rules.case_sensitive, rules.current);
    if (p && IsVisible(p, version, flags)) {
      if (owner) *owner = previous;
      if (!p->value.IsNamed() && o->GetTimeline() && clips_.variable_bindings().HasBoundFields()) {
        BindVariable(o, p);
      }
      if (!p->accessors) {
        out->CopyValue(ScriptAllocator(), &p->value);
        return true;
      }
      return ReadMember(self, o, p, version, out);
    }
    Timeline* clip = o->GetTimeline();
    if (clip && !old_code) {
      bool found = false;
      const bool result = LookupClipMember(clip, name, out, &found);
      if (found) return result;
      EditText* field = EditText::Of(clip->own_instance);
      if (field && (StrEqual(name->text(), "scroll", exact) ||
                    StrEqual(name->text(), "maxscroll", exact))) {
        // Scripts count text-field lines from 1.
        FlushChangedVariables();
        const bool maximum = name->text()[0] == 'm' || name->text()[0] == 'M';
        out->SetInt(ScriptAllocator(), Clips::TextFieldScroll(field, maximum) + 1);
        return true;
      }
    }
    if (old_code) break;
    if ((flags & kLookupResolve) && !resolve && o->GetResolveProperty()) {
      resolve = o->GetResolveProperty();
      resolve_holder = o;
    }
    if (version > 5 && name->text()[0] == '_' && strcmp(name->text(), "__proto__") == 0) {
      if (AsObject* proto = o->GetPrototype(version)) {
        out->Release(ScriptAllocator());
        proto->AddRef();
        out->word = reinterpret_cast<uintptr_t>(proto) | AsValue::kTagObject;
        return true;
      }
    }
    // A clip without a prototype gets its class on the way up.
    if (clip && !o->GetPrototype(version)) SetUpReachedClipClass(o);
    previous = o;
  }
  if (walk.overran()) AbortScript();
  if (!resolve || abortScript()) return false;
  return CallResolve(self, resolve_holder, resolve, name, out);
}

bool CorePlayer::CallResolve(AsObject* self, AsObject* holder, AsProperty* resolve, AsName* name,
                             AsValue* out) {
  Allocator* cells = ScriptAllocator();
  AsValue function = AsValue::Undefined();
  function.CopyValue(cells, &resolve->value);
  AsValue argument = AsValue::Undefined();
  argument.SetCString(cells, name->text(), GetActiveSwfVersion(), PlatformCodePage());
  AsValue result = AsValue::Undefined();
  holder->Hold();
  const bool called =
      CallForValue(ValueCall::Member(self, nullptr, &function).With(1, &argument), &result);
  holder->Unhold();
  function.Release(cells);
  argument.Release(cells);
  // On _global an undefined answer means the name is not there.
  const bool on_global = self == GetGlobalObject(false);
  if (!called || (on_global && result.GetType() == AsValue::kTypeUndefined)) {
    result.Release(cells);
    return false;
  }
  out->Move(cells, &result);
  return true;
}

void CorePlayer::BindVariable(AsObject* object, AsProperty* property) {
  Timeline* clip = object->GetTimeline();
  if (!clip || !property->name) return;
  if (char* path = QualifyVariablePath(clip, property->name->text())) {
    property->value.SetName(path, this);
    ScriptAllocator()->Free(path);
  }
  if (!(property->flags & kPropInVariableTable) && property->value.IsNamed() &&
      clips_.variable_bindings().EnterVariable(property->value.Name(), property)) {
    property->flags |= kPropInVariableTable;
  }
}

// ---- Writing and deleting ----

// A store of a variable: the scope's objects are visited innermost first
// until one takes the name; then the value goes there, or to the timeline
// entry.
class CorePlayer::VariableStore {
 public:
  VariableStore(CorePlayer* player, AsName* variable, AsValue* value, uint16_t property_flags,
                bool move, const Clips::LookupRules& rules)
      : player_(player),
        variable_(variable),
        value_(value),
        property_flags_(property_flags),
        move_(move),
        rules_(rules) {}

  // True when the walk stops here.
  bool Visit(AsObject* object, bool at_timeline) {
    if (at_timeline) timeline_object_ = object;
    Timeline* clip = object->GetTimeline();
    EditText* field = clip ? EditText::Of(clip->own_instance) : nullptr;
    if (field && StrEqual(variable_->text(), "scroll", rules_.exact)) {
      player_->FlushChangedVariables();
      Clips::SetTextFieldScroll(field, player_->ValueToInt(value_) - 1);
      clip->own_instance->Invalidate();
      stored_ = done_ = true;
      return true;
    }
    if (clip && !rules_.old_code) {
      const int index = player_->PropertyIndexForName(variable_->text());
      if (index >= 0) {
        stored_ = player_->SetClipProperty(clip, index, value_);
        done_ = true;
        return true;
      }
    }
    found_ = object->FindPropertyUnder(variable_, rules_.case_sensitive, rules_.current);
    if (found_ || HasSetterFor(player_, object, variable_, rules_.version)) {
      chosen_ = object;
      return true;
    }
    return player_->abortScript() != 0;
  }

  // Takes the holder a read kept (Clips::VariableHit) as the walk over the
  // scope's objects would choose it: false when the walk must be made.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((always_inline))
#endif
  bool TakeRemembered(Clips::VariableHit& hit, AsObject* const* objects, int count,
                      uint64_t generation, int timeline_index) {
    const int depth = hit.depth;
    if (!hit.StandsFor(variable_, rules_.case_sensitive, count) || player_->abortScript()) return false;
    const bool same_scope = generation != 0 && hit.scope_generation == generation;
    for (int k = 0; k < depth; ++k) {
      AsObject* object = hit.objects[k];
      if (!hit.SameObject(k, objects, rules_.current, same_scope)) return false;
      // The objects before the holder: no clip part, and no setter that
      // could take the name. So a read that found the name on _global,
      // beyond the timeline entry, never chooses where a store goes.
      if (k + 1 < depth && (object->GetTimeline() || object->GetProtoProperty() ||
                            object->HasFlag(AsObject::kFlagOwnsAccessors))) {
        return false;
      }
    }
    AsObject* holder = objects[depth - 1];
    if (holder->GetTimeline()) {
      // Whether the name is a clip property's, or "scroll" in any letter
      // case (which a text field's clip takes), asked once for the kept
      // read: those take the walk.
      if (hit.clip_property == Clips::VariableHit::kUnknown) {
        hit.clip_property = player_->PropertyIndexForName(variable_->text()) >= 0 ||
                                    StrEqual(variable_->text(), "scroll", false)
                                ? 1
                                : 0;
      }
      if (hit.clip_property) return false;
    }
    if (timeline_index >= 0 && timeline_index < depth) timeline_object_ = objects[timeline_index];
    found_ = hit.property;
    holder->NoteHit(found_);
    chosen_ = holder;
    return true;
  }

  // Stores the value where the walk chose; whether it was stored.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((always_inline))
#endif
  bool Finish() {
    AsProperty* property = nullptr;
    const bool bound_fields = player_->HasBoundTextFields();
    if (!done_ && found_ && property_flags_ == 0 &&
        chosen_->StoreFoundMember(variable_, found_, value_, move_, rules_.version,
                                  rules_.current, bound_fields)) {
      // A member the store finds as the lookup did, with nothing else to do.
      property = found_;
      stored_ = done_ = true;
    }
    if (!done_) {
      AsObject* target = chosen_ ? chosen_ : timeline_object_;
      if (target) {
        property =
            target->SetProperty(variable_, value_, bound_fields ? 1 : 0, property_flags_, move_);
        stored_ = property != nullptr;
      }
    }
    if (property && property->value.IsNamed()) {
      player_->UpdateBoundTextFields(property->value.Name());
    }
    // A value moved into its member is left undefined: nothing to release.
    if (move_ && value_->word != AsValue::kUndefined) value_->Release(player_->ScriptAllocator());
    return stored_;
  }

 private:
  CorePlayer* player_;
  AsName* variable_;
  AsValue* value_;
  uint16_t property_flags_;
  bool move_;
  const Clips::LookupRules& rules_;
  AsObject* chosen_ = nullptr;
  AsProperty* found_ = nullptr;
  AsObject* timeline_object_ = nullptr;
  bool stored_ = false;
  bool done_ = false;
};

bool CorePlayer::SetVariable(Timeline* timeline, AsName* name, AsValue* value,
                             uint16_t property_flags, bool move) {
  if (!name || !value || !name->text()) {
    if (move && value) value->Release(ScriptAllocator());
    return false;
  }
  const Clips::LookupRules rules = clips_.CurrentLookupRules();
  Clips::VariableHit* hit = clips_.variable_hit(name);
  if (KnownPlain(*hit, name, rules) || SplitName::IsPlainName(name, rules)) {
    // The usual name: no path to split, and when no entry is refused the
    // scope's objects are taken as they are.
    Scope scope;
    if (CollectOwnScope(this, timeline, rules, InInternalCall(), &scope, clips_.scope_kept())) {
      VariableStore store(this, name, value, property_flags, move, rules);
      if (!store.TakeRemembered(*hit, scope.objects, scope.count,
                                scope.generation, scope.timeline_index)) {
        scope.TakeCopy();
        // Only _global lies beyond the timeline entry, and it never takes
        // a store by this rule.
        for (int i = 0; i <= scope.timeline_index && i < scope.count; ++i) {
          if (store.Visit(scope.objects[i], i == scope.timeline_index)) break;
        }
      }
      return store.Finish();
    }
  }
  SplitName split(this, name, rules);
  if (!split.ok()) {
    if (move) value->Release(ScriptAllocator());
    return false;
  }
  VariableStore store(this, split.variable(), value, property_flags, move, rules);
  ScopeWalk walk(this, timeline, split, rules);
  while (AsObject* object = walk.Next()) {
    if (walk.PastTimeline()) break;
    if (!walk.own() && !Reaches(object, rules)) continue;
    if (store.Visit(object, walk.AtTimeline())) break;
  }
  return store.Finish();
}

bool CorePlayer::SetVariableText(Timeline* target, const char* name, const char* text) {
  HeldName held(name, this);
  if (!held.get()) return false;
  const int version =
      target && target->root_movie ? target->root_movie->GetSwfVersion() : GetActiveSwfVersion();
  AsValue value = AsValue::Undefined();
  value.SetCString(ScriptAllocator(), text ? text : "", version, PlatformCodePage());
  return SetVariable(target ? target : movies().level_zero(), held.get(), &value, 0, true);
}

bool CorePlayer::DeleteVariable(Timeline* timeline, AsName* name) {
  if (!name || !name->text()) return false;
  const Clips::LookupRules rules = clips_.CurrentLookupRules();
  SplitName split(this, name, rules);
  if (!split.ok()) return false;
  ScopeWalk walk(this, timeline, split, rules);
  while (AsObject* object = walk.Next()) {
    if (object->FindProperty(split.variable())) {
      return object->DeleteProperty(split.variable(), nullptr);
    }
  }
  return false;
}

// ---- Text fields bound to variables ----

bool CorePlayer::HasBoundTextFields() { return clips_.variable_bindings().HasBoundFields(); }

bool CorePlayer::EnterVariable(AsName* qualified, AsProperty* property) {
  return clips_.variable_bindings().EnterVariable(qualified, property);
}

bool CorePlayer::RemoveVariable(AsName* qualified, AsProperty* property) {
  return clips_.variable_bindings().RemoveVariable(qualified, property);
}

void CorePlayer::ClearBoundTextFields(const char* qualified) {
  for (EditText* field = clips_.variable_bindings().FirstField(qualified); field;
       field = clips_.variable_bindings().NextField(qualified, field)) {
    Clips::ClearTextFieldVariable(field);
  }
}

bool CorePlayer::AddTextFieldBinding(const char* name, EditText* field) {
  return clips_.variable_bindings().AddField(name, field);
}

bool CorePlayer::RemoveTextFieldBinding(const char* name, EditText* field) {
  return clips_.variable_bindings().RemoveField(name, field);
}

bool CorePlayer::UpdateBoundTextFields(AsName* name) {
  AsProperty* property = clips_.variable_bindings().FindVariable(name);
  if (!property || !(property->flags & kPropChanged)) return false;
  property->flags = static_cast<uint16_t>(property->flags & ~kPropChanged);
  const char* text = name->text();
  for (EditText* field = clips_.variable_bindings().FirstField(text); field;
       field = clips_.variable_bindings().NextField(text, field)) {
    clips_.ShowVariableInTextField(field, &property->value);
  }
  return true;
}

void CorePlayer::FlushChangedVariables() {
  if (clips_.variable_bindings().updating()) return;
  clips_.variable_bindings().set_updating(true);
  clips_.variable_bindings().ForEachVariable(
      [](AsProperty* property, void* player) {
        if ((property->flags & kPropChanged) && property->value.IsNamed()) {
          static_cast<CorePlayer*>(player)->UpdateBoundTextFields(property->value.Name());
        }
      },
      this);
  clips_.variable_bindings().set_updating(false);
  ScrollCaretIntoView();
}

const AsValue* CorePlayer::ArgumentsAccessor(int which) {
  return clips_.arguments_accessor(which);
}
