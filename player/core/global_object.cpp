// The _global object of a security domain. It is made the first time code
// of the domain needs it: the bare object gets the few members the class
// library needs (ASnative, ASconstructor, Object, Function, NaN, Infinity),
// the two class-library movies run against it in a temporary movie of level
// 15999, and every member is hidden afterwards. Built-in classes named in
// the library's table are made later, by its resolver, when a movie first
// names them.
//
// The library runs under a context that shares the domain of the code that
// asked (its functions then run as that code when it calls them). Objects
// get their class from the _global of their own security domain: its
// "constructor" and the class prototype as their prototype.
#include <new>

#include "class_library_movies_data.h"
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/native_binding.h"
#include "player/core/movies/tag_kinds.h"
#include "player/data/security_context_scope.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_scope_chain.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// "constructor" of an object given its class.
constexpr uint16_t kConstructorFlags = kPropDontEnum | kPropDontDelete;

// The mark that a build runs, cleared on every way out.
class BuildMark {
 public:
  explicit BuildMark(GlobalObjects* globals) : globals_(globals) { globals_->set_building(true); }
  ~BuildMark() { globals_->set_building(false); }
  BuildMark(const BuildMark&) = delete;
  BuildMark& operator=(const BuildMark&) = delete;

 private:
  GlobalObjects* globals_;
};

// The class library's code runs whole whatever the host entry: no
// suspension, no wait for a root movie or a host step. A run that stopped or
// aborted inside leaves its frames behind; they go with the scope.
class WholeRun {
 public:
  explicit WholeRun(CorePlayer* player)
      : player_(player),
        depth_(player->frames()->depth()),
        saved_loaded_(player->rootMovieLoaded),
        saved_in_frame_(player->inFrame) {
    player_->rootMovieLoaded = 1;
    player_->inFrame = 1;
    ++player_->noSuspend;
  }
  ~WholeRun() {
    --player_->noSuspend;
    player_->inFrame = saved_in_frame_;
    player_->rootMovieLoaded = saved_loaded_;
    while (player_->frames()->depth() > depth_) player_->frames()->PopFrame();
  }
  WholeRun(const WholeRun&) = delete;
  WholeRun& operator=(const WholeRun&) = delete;

 private:
  CorePlayer* player_;
  int32_t depth_;
  int saved_loaded_;
  int saved_in_frame_;
};

// The temporary movie of the class library: never in the level list,
// internal (its tags are read by the library run, not played).
Movie* NewLibraryMovie(CorePlayer* player) {
  Movie* movie = Movie::NewInPlayer(player);
  if (!movie) return nullptr;
  movie->depth = AsScopeChain::kClassLibraryLevel;
  movie->SetMovieFlag(kMovieInternal, true);
  return movie;
}

}  // namespace

// ---- The global object ----

AsObject* CorePlayer::GetGlobalObject(bool create) {
  SecurityContext* context = net_.script_security().current();
  if (!context) return nullptr;
  if (!context->GetGlobalObject() && create && !globals_.building()) BuildGlobalObject();
  return context->GetGlobalObject();
}

bool CorePlayer::BuildGlobalObject() {
  if (globals_.building()) return false;
  BuildMark mark(&globals_);
  clips_.variable_bindings().PropertyNames();
  SecurityDomain* domain =
      net_.script_security().current() ? net_.script_security().current()->GetDomain(0) : nullptr;
  if (!domain) return false;
  SecurityContext* context = net_.PrivilegedContextOf(net_.script_security().current());
  if (!context) return false;
  Movie* movie = NewLibraryMovie(this);
  if (!movie) {
    SecurityContext::Release(context);
    return false;
  }
  bool built = false;
  {
    SecurityContextScope scope(this);
    scope.Enter(context);
    movie->script_object.SetSecurityContext(context);
    // The domain keeps the object's one reference.
    AsObject* global = AsObject::New(this, false);
    if (global && domain->SetGlobalObject(global)) {
      Allocator* cells = ScriptAllocator();
      ScopedValue self(cells);
      self.value.InitObject(cells, global, this);
      // The library names _global through this member while it runs.
      global->SetPropertyByName("_global", &self.value, 0, 0, false);
      DefineNativeFunction(global, "ASnative", ASnativeProc, 0);
      DefineNativeFunction(global, "ASconstructor", ASnativeProc, 1);
      if (engineContext && (engineContext->creation_flags() & kCreateExtendedClient)) {
        DefineNativeFunction(global, "FileManager", FileManagerProc, 0);
        if (AsObject* manager =
                DefineNativeFunction(global, "ApplicationManager", ApplicationManagerProc, 0)) {
          DefineNativeFunction(manager, "launchApplication", ApplicationManagerProc, 1);
        }
      }
      // Object first: Function's prototype takes its class from it.
      constexpr int32_t kObjectTable = 101;
      constexpr int32_t kObjectConstructor = 9;
      ScopedValue object_class(cells);
      ScopedValue function_class(cells);
      MakeNativeFunction(this, kObjectTable, kObjectConstructor, true, &object_class.value);
      global->SetCommonProperty(CommonName::kObject, &object_class.value, 0, 0, false);
      MakeNativeFunction(this, kObjectTable, kObjectConstructor, true, &function_class.value);
      global->SetCommonProperty(CommonName::kFunction, &function_class.value, 0, kPropHiddenSwf5,
                                false);
      SetObjectClass(object_class.value.GetObject(), "Function", true);
      SetObjectClass(function_class.value.GetObject(), "Function", true);
      FixedNumber number;
      global->SetNumberProperty("NaN", number.SetNaN(), 0, 0);
      global->SetNumberProperty("Infinity", number.SetInfinity(0), 0, 0);

      globals_.set_library_movie(movie);
      if (!stopping()) RunClassLibraryMovie(movie, kClassLibraryMovie7Bytes);
      if (!stopping()) RunClassLibraryMovie(movie, kClassLibraryMovie8Bytes);
      globals_.set_library_movie(nullptr);
      globals_.CountBuild();
      if (!stopping()) {
        global->DeletePropertyByName("_global", nullptr);
        for (AsProperty* p = global->first_property(); p; p = p->next) {
          p->flags |= kPropDontEnum;
          if (p == global->GetResolveProperty()) p->flags |= kPropDontDelete | kPropReadOnly;
        }
        built = true;
      }
    }
  }
  Movie::Delete(movie);
  SecurityContext::Release(context);
  return built;
}

AsObject* CorePlayer::DefineNativeFunction(AsObject* object, const char* name,
                                           AsNativeDispatcher routine, uintptr_t data,
                                           uint16_t flags) {
  if (!object || !name || !routine) return nullptr;
  Allocator* cells = ScriptAllocator();
  ScopedValue value(cells);
  AsObject* function = value.value.NewObject(this, false);
  if (!function || !function->SetNativeFunction(routine) || !function->SetNativeData(data)) {
    return nullptr;
  }
  SetObjectClass(function, "Function", true);
  return object->SetPropertyByName(name, &value.value, 0, flags, false) ? function : nullptr;
}

// ---- The class-library run ----
// The same run takes the class-library movies a host hands in, whose init
// actions (DoInitAction) run before their frame actions.

bool CorePlayer::RunClassLibraryMovie(Movie* movie, const uint8_t* bytes) {
  if (!movie || !bytes) return false;
  // A movie that ran one library movie starts over for the next.
  if (movie->TestMovieFlag(kMovieHeaderParsed)) movie->Reset();
  movie->StartFromHeaderBytes(bytes);
  movie->ShowFirstFrame();
  movie->Stop();
  return RunMovieActions(movie);
}

bool CorePlayer::RunMovieActions(Movie* movie) { return RunTagActions(movie, false); }

bool CorePlayer::RunDefinitionActions(Movie* movie) { return RunTagActions(movie, true); }

bool CorePlayer::QueueTagActions(ActionQueue* actions, Movie* movie, int wanted) {
  // The sprite id in front of an init-action body is not code.
  const int32_t skip = wanted == kTagDoInitAction ? 2 : 0;
  SecurityContext* context = movie->script_object.security_context();
  SwfReader tags;
  tags.Attach(movie, movie->data(), movie->first_tag_position, movie->GetSwfVersion(),
              movie->data_length, 0);
  for (;;) {
    // A malformed tag: the reader reported it to the movie.
    const int code = tags.NextTag(movie->data_length);
    if (code == SwfReader::kTagMalformed) return false;
    // The end of the data ends the scan as the End tag does.
    if (code < 0 || code == kTagEnd) return true;
    const int32_t body = tags.tag_end() - tags.Position();
    if (code == wanted && body >= skip) {
      actions->Push(this, tags.Here() + skip, tags.Position() + skip, movie,
                    ActionBlock::kActions, context, body - skip);
    }
    tags.SkipToTagEnd();
  }
}

bool CorePlayer::RunTagActions(Movie* movie, bool with_init_actions) {
  Allocator* heap = HeapAllocator();
  if (!movie || !movie->data() || !heap) return false;
  void* queue_block = heap->Alloc(sizeof(ActionQueue));
  if (!queue_block) return false;
  ActionQueue* actions = new (queue_block) ActionQueue();
  // Init actions run before the frame actions, as the init queue's
  // priority orders them in a frame. Nothing of a movie with a malformed
  // tag runs.
  const bool whole = (!with_init_actions || QueueTagActions(actions, movie, kTagDoInitAction)) &&
                     QueueTagActions(actions, movie, kTagDoAction);
  if (!whole) {
    actions->~ActionQueue();
    heap->Free(queue_block);
    return false;
  }

  auto* frame = static_cast<ScriptFrame*>(heap->Alloc(sizeof(ScriptFrame)));
  if (!frame) {
    actions->~ActionQueue();
    heap->Free(queue_block);
    return false;
  }
  frame->Init(this);
  frame->queue = actions;
  frame->owns_queue = 1;
  frame->kind = ScriptFrame::kQueue;
  const bool library = IsClassLibraryTimeline(movie);
  ScriptFrame* const outer_library_frame = globals_.library_frame();
  int done = 0;
  {
    WholeRun whole(this);
    frames()->PushFrame(frame);
    if (library) globals_.set_library_frame(frame);
    done = RunActionQueue(1, 0);
    if (!done && library) classRunFailed = 1;
  }
  globals_.set_library_frame(outer_library_frame);
  return done != 0;
}

bool CorePlayer::IsClassLibraryTimeline(Timeline* timeline) {
  return timeline && timeline == globals_.library_movie();
}

bool CorePlayer::InClassLibraryFrame() const {
  return globals_.library_frame() && TopFrame() == globals_.library_frame();
}

// ---- Classes ----

AsProperty* CorePlayer::EnsureGlobalClass(AsObject* global, AsName* name) {
  if (!global || !name) return nullptr;
  Allocator* cells = ScriptAllocator();
  ScopedValue found(cells);
  bool resolved = false;
  {
    // The library's resolver makes the class; before the root movie's first
    // frame is shown (a button placed there) it would not run at all.
    WholeRun whole(this);
    resolved = LookupVariable(global, name, &found.value, kLookupResolve, nullptr);
  }
  if (!resolved || found.value.GetType() == AsValue::kTypeUndefined) return nullptr;
  return global->SetProperty(name, &found.value, 0, kPropDontEnum, false);
}

void CorePlayer::SetObjectClass(AsObject* object, const char* class_name, bool hide) {
  if (!object || !class_name) return;
  SecurityContextScope scope(this);
  if (object->security_context() &&
      object->security_context() != net_.script_security().current()) {
    scope.EnterForObject(object);
  }
  AsObject* global = GetGlobalObject(false);
  HeldName name(class_name, this);
  if (!global || !name.get()) return;
  AsProperty* found = global->FindProperty(name.get());
  if (!found) found = EnsureGlobalClass(global, name.get());
  AsObject* klass = found ? found->value.GetObject() : nullptr;
  AsProperty* prototype = klass ? klass->FindCommonProperty(CommonName::kPrototype) : nullptr;
  if (!prototype) return;
  Allocator* cells = ScriptAllocator();
  ScopedValue klass_value(cells);
  klass_value.value.CopyValue(cells, &found->value);
  object->SetCommonProperty(CommonName::kConstructor, &klass_value.value, 0, kConstructorFlags,
                            false);
  ScopedValue prototype_value(cells);
  prototype_value.value.CopyValue(cells, &prototype->value);
  const uint16_t link_flags = hide ? kPropHiddenSwf5 : 0;
  if (object->SetPrototype(&prototype_value.value, link_flags)) {
    // A link that existed keeps its flags through the store.
    AsProperty* link = object->GetProtoProperty();
    if (link) link->flags = static_cast<uint16_t>(link->flags | link_flags);
  }
}

void CorePlayer::SetUpClass(AsObject* object, const char* class_name) {
  SetObjectClass(object, class_name, false);
}

void CorePlayer::SetUpReachedClipClass(AsObject* object) {
  if (!object) return;
  {
    SecurityContextScope scope(this);
    scope.EnterForObject(object);
    GetGlobalObject(true);
  }
  SetObjectClass(object, "MovieClip", false);
}

bool CorePlayer::UseCodepage() {
  AsObject* global = GetGlobalObject(true);
  const AsValue* system = global ? global->GetPropertyValue("System") : nullptr;
  AsObject* system_object = system ? system->GetObject() : nullptr;
  const AsValue* flag = system_object ? system_object->GetPropertyValue("useCodepage") : nullptr;
  return flag && ValueToBoolean(flag);
}

// Table 2: whether the call comes from the class library's own top level.
void ClassLibraryTestProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  call->result.SetBoolean(call->player->ScriptAllocator(), call->player->InClassLibraryFrame());
}
