// What the port asks of or sets in a player between its calls of the entry
// points, by the pointer its handle holds: the trust of the running code
// and of a slave's web movie, the ledger of script time the players share,
// the frame a slave shares with the master,
// whether a run of script is unfinished, the collector's demand flag (fscommand2 "gc"), the script access mode
// and the engine allocator of an image context. Like the root variables
// these enter no guard.
#ifndef PLAYER_HOST_PLAYER_CONTROLS_H_
#define PLAYER_HOST_PLAYER_CONTROLS_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class PlatformPlayer;
class ScriptTimeLedger;

// The level-0 movie of a player beside the master that came from a server
// (a slave's web movie): its code has no device trust, and shares the
// frames as a web child does. Told before the movie is handed over.
void WithholdDeviceTrust(PlatformPlayer* player);
// The process's one ledger of script time: the port makes it once, hands
// it to every player it creates before that player's first step, and
// destroys it after the last player has gone. The code of a movie without
// device trust, in any player, draws on its site's account there, so one
// site's code spread over the master's children, a slave's children and a
// slave's own web movie has one allowance. Null without memory (a player
// then keeps a ledger of its own).
ScriptTimeLedger* CreateScriptTimeLedger();
void DestroyScriptTimeLedger(ScriptTimeLedger* ledger);
void ShareScriptTime(PlatformPlayer* player, ScriptTimeLedger* ledger);
// What the process's frame leaves a player beside the master, told before
// each of its steps: the master's frame interval and the time until the
// master's next step is due. The web code of such a player has, in the
// step, what is left until then (a quarter of the shorter interval at
// least), so the master keeps its frames. An interval of 0: the player is
// the master, or alone.
void SetSharedFrame(PlatformPlayer* player, uint32_t master_interval_ms, int32_t master_due_in_ms);
// Whether the code running in the player may use its instance's device
// privileges (the host's movie's domain, or local-trusted code); false for
// null.
bool RunningCodeHasDeviceTrust(PlatformPlayer* player);
// The site of the code running in the player ("<scheme>://<host>" without
// user part or port, or "file://" for local code) into out; false for
// null, none or too long.
bool RunningCodeSite(PlatformPlayer* player, char* out, size_t size);
// The site (storage domain) what the running code stores counts for, into
// out; false for null or when it cannot be told (PlatformPlayer::
// RunningCodeStoreSite).
bool RunningCodeStoreSite(PlatformPlayer* player, char* out, size_t size);
// Whether a run of the player's script is unfinished between steps:
// suspended to its next frame, or set aside for its share. An end of the
// process waits a while for it (the main loop); false for null.
bool HasUnfinishedScript(PlatformPlayer* player);
// Demands a collection at the next chance; whether one was demanded
// already.
bool DemandCollection(PlatformPlayer* player);
// The player's script access mode ("always", "sameDomain", "never"); false
// for a text that names none.
bool SetScriptAccessMode(PlatformPlayer* player, const char* mode);
// The engine allocator of the engine context a handle lives in (the image
// context the port hands its image objects); null for null.
Allocator* ImageContextAllocator(void* context);

#endif  // PLAYER_HOST_PLAYER_CONTROLS_H_
