/*
 * Plain functions that pass the port's requests on to the player's own methods, so that a caller
 * needs only the forward declarations in the header. Those taking a player or a context test it
 * for null first: setters then do nothing, queries answer false or null.
 */
#include "player/host/player_controls.h"

#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/script/script_time_ledger.h"

void WithholdDeviceTrust(PlatformPlayer* player) {
  if (player) player->WithholdDeviceTrust();
}

ScriptTimeLedger* CreateScriptTimeLedger() { return ScriptTimeLedger::Create(); }

void DestroyScriptTimeLedger(ScriptTimeLedger* ledger) { ScriptTimeLedger::Destroy(ledger); }

// Only the player is tested; a null ledger is passed on to it.
void ShareScriptTime(PlatformPlayer* player, ScriptTimeLedger* ledger) {
  if (player) player->ShareScriptTime(ledger);
}

void SetSharedFrame(PlatformPlayer* player, uint32_t master_interval_ms, int32_t master_due_in_ms) {
  if (player) player->SetSharedFrame(master_interval_ms, master_due_in_ms);
}

bool RunningCodeHasDeviceTrust(PlatformPlayer* player) {
  return player && player->RunningCodeHasDeviceTrust();
}

// A null player ends the && before the call, leaving out unwritten.
bool RunningCodeSite(PlatformPlayer* player, char* out, size_t size) {
  return player && player->RunningCodeSite(out, size);
}

bool RunningCodeStoreSite(PlatformPlayer* player, char* out, size_t size) {
  return player && player->RunningCodeStoreSite(out, size);
}

bool HasUnfinishedScript(PlatformPlayer* player) { return player && player->HasUnfinishedRun(); }

// The flag is read before it is set, otherwise the answer would always be true.
bool DemandCollection(PlatformPlayer* player) {
  if (!player) return false;
  const bool demanded = player->collector().demanded();
  player->collector().set_demanded(true);
  return demanded;
}

bool SetScriptAccessMode(PlatformPlayer* player, const char* mode) {
  return player && player->SetScriptAccessMode(mode);
}

// The cast is unchecked, so context must really point to a HostContext.
Allocator* ImageContextAllocator(void* context) {
  return context ? static_cast<HostContext*>(context)->HeapAllocator() : nullptr;
}
