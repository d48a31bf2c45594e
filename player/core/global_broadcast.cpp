// Broadcasts to the listeners of a class object (Key, Mouse, Selection,
// Stage) in every _global the player's levels use: each security domain's
// code has its own _global and its own class objects, and each hears the
// event once.
#include "player/core/core_player.h"
#include "player/core/movie.h"
#include "player/data/security_context.h"
#include "player/data/security_context_scope.h"
#include "player/script/as_object.h"

namespace {

// The distinct globals told in one broadcast; more levels than this share
// globals in practice, and any beyond are told without the check.
constexpr int kGlobalsSeen = 16;

}  // namespace

bool CorePlayer::BroadcastGlobalEvent(const char* class_name, const char* event, int argc,
                                      const AsValue* args) {
  if (!class_name || !event) return false;
  if (runDepth == 0 && !HasScriptFrame()) scriptStartTime = Now();
  AsObject* seen[kGlobalsSeen];
  int seen_count = 0;
  bool any = false;
  for (Movie* level = level_zero(); level; level = level->next_movie) {
    SecurityContext* context = level->script_object.security_context();
    AsObject* global = context ? context->GetGlobalObject() : nullptr;
    if (!global) continue;
    bool told = false;
    for (int i = 0; i < seen_count; ++i) told = told || seen[i] == global;
    if (told) continue;
    if (seen_count < kGlobalsSeen) seen[seen_count++] = global;
    SecurityContextScope scope(this);
    scope.Enter(context);
    AsValue value = AsValue::Undefined();
    if (LookupVariableByName(global, class_name, &value)) {
      if (AsObject* broadcaster = value.GetObject()) {
        BroadcastToListeners(broadcaster, event, argc, args);
        any = true;
      }
    }
    value.Release(ScriptAllocator());
  }
  return any;
}

void CorePlayer::BroadcastStageResize() { BroadcastGlobalEvent("Stage", "onResize", 0, nullptr); }
