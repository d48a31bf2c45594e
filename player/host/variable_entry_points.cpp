// Variables the host hands the root movie before it plays (the query part
// of the page that embeds it, say): URL-encoded name=value pairs set on
// level 0 in its version. No guard is entered, so the host may call it at
// any time the player stands. Below: the port's reads and writes of single
// root variables as texts.
#include <cstdio>

#include "player/core/movies/movie.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"
#include "player/host/root_variables.h"
#include "player/script/as_value.h"
#include "player/script/shared_string.h"

void EI_SetURLVariables(ZQ_Object* handle, const char* variables, int32_t utf8) {
  PlatformPlayer* player = EntryGuard(handle, 0).player();
  if (!player || !variables) return;
  Movie* level = player->FindLevel(0);
  if (!level) return;
  // Texts not in UTF-8 have their escapes in the host's code page.
  player->DecodeURLVariables(&level->script_object, variables, level->GetSwfVersion(), utf8 == 0,
                             true);
}

// ---- The port's reads and writes ----

namespace {

Movie* RootOf(ZQ_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  return player ? player->movies().level_zero() : nullptr;
}

}  // namespace

bool HasRootMovie(ZQ_Object* handle) { return RootOf(handle) != nullptr; }

int32_t ReadRootVariable(ZQ_Object* handle, const char* name,
                         void (*take)(void* context, const char* text), void* context) {
  Movie* root = RootOf(handle);
  if (!root) return kRootVariableNoRoot;
  if (!name) return kRootVariableUnset;
  const AsValue* value = root->script_object.GetPropertyValue(name);
  if (!value) return kRootVariableUnset;
  switch (value->GetType()) {
    case AsValue::kTypeBoolean:
      take(context, value->GetBoolean() ? "true" : "false");
      return kRootVariableText;
    case AsValue::kTypeInt: {
      char text[24];
      snprintf(text, sizeof text, "%ld", static_cast<long>(value->GetInt()));
      take(context, text);
      return kRootVariableText;
    }
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      return kRootVariableUnset;
    case AsValue::kTypeString: {
      // The engine's copy comes from the string's own allocator.
      SharedString* record = value->GetStringRecord();
      Allocator* owner = record ? record->allocator() : PlayerOf(handle)->HeapAllocator();
      char* engine_copy = value->DupString(owner);
      if (!engine_copy) return kRootVariableNoCopy;
      take(context, engine_copy);
      owner->Free(engine_copy);
      return kRootVariableText;
    }
    default:
      return kRootVariableOtherType;
  }
}

bool WriteRootVariable(ZQ_Object* handle, const char* name, const char* value) {
  Movie* root = RootOf(handle);
  if (!root) return false;
  if (name) root->script_object.SetStringProperty(name, value ? value : "", 0);
  return true;
}
