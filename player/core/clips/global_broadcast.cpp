// Broadcasts to the listeners of a class object (Key, Mouse, Selection,
// Stage) in every security domain's _global: each domain's code has its
// own _global and its own class objects, wherever its movies are loaded,
// and each hears the event once.
#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/security_manager.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"

namespace {

// Globals gathered without allocating; more domains take a block.
constexpr int kGlobalsInPlace = 16;

}  // namespace

bool CorePlayer::BroadcastGlobalEvent(const char* class_name, const char* event, int argc,
                                      const AsValue* args) {
  if (!class_name || !event) return false;
  if (runDepth == 0 && !HasScriptFrame()) scriptStartTime = Now();
  AsObject* in_place[kGlobalsInPlace];
  AsObject** globals = in_place;
  int count = net_.security_manager().CollectGlobalObjects(in_place, kGlobalsInPlace);
  Allocator* cells = ScriptAllocator();
  if (count > kGlobalsInPlace) {
    void* block = cells->Alloc(sizeof(AsObject*) * static_cast<size_t>(count));
    if (block) {
      globals = static_cast<AsObject**>(block);
      count = net_.security_manager().CollectGlobalObjects(globals, count);
    } else {
      count = kGlobalsInPlace;
    }
  }
  // A listener may run the collector or load and unload movies: the
  // gathered globals stay alive until every domain was told.
  for (int i = 0; i < count; ++i) globals[i]->Hold();
  bool any = false;
  for (int i = 0; i < count; ++i) {
    AsObject* global = globals[i];
    // A global made under no context would be read unrestricted.
    SecurityContext* context = global->security_context();
    if (!context) continue;
    SecurityContextScope scope(this);
    scope.Enter(context);
    AsValue value = AsValue::Undefined();
    if (LookupVariableByName(global, class_name, &value)) {
      if (AsObject* broadcaster = value.GetObject()) {
        BroadcastToListeners(broadcaster, event, argc, args);
        any = true;
      }
    }
    value.Release(cells);
  }
  for (int i = 0; i < count; ++i) globals[i]->Unhold();
  if (globals != in_place) cells->Free(globals);
  return any;
}

void Clips::BroadcastStageResize() {
  player_->BroadcastGlobalEvent("Stage", "onResize", 0, nullptr);
}
