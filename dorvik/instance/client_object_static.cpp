// The process-wide side of the player instances: the instance list with the
// cached master, the lookups by handle and by player, the privilege checks
// of the device natives and the fscommands, and ending the process.
#include <cstdlib>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/run_time_report.h"
#include "player/host/host_records.h"
#include "player/host/player_controls.h"

namespace {

ClientObject* g_head = nullptr;
ClientObject* g_master = nullptr;
// Ids 1, 5, 9, ...
int g_last_id = ClientObject::kFirstId - ClientObject::kIdStep;
// The one ledger of script time every instance's player draws on: made
// with the first instance, gone with the last.
ScriptTimeLedger* g_script_time = nullptr;

}  // namespace

void ClientObject::AbortVorlaplayer(const char* reason) {
  if (reason)
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() - %s\n", "AbortVorlaplayer", reason);
  RunTimeReport();
  // Status -1: 255 to the parent.
  exit(-1);
}

ClientObject* ClientObject::Instances() { return g_head; }

int ClientObject::NextInstanceId() {
  g_last_id += kIdStep;
  return g_last_id;
}

bool ClientObject::IsMaster() const { return m_settings && m_settings->master; }

ClientObject* ClientObject::GetMaster(bool search) {
  if (!search) return g_master;
  for (ClientObject* c = g_head; c; c = c->m_next) {
    if (c->IsMaster()) {
      g_master = c;
      return c;
    }
  }
  return nullptr;
}

ClientObject* ClientObject::GetSlave() {
  for (ClientObject* c = g_head; c; c = c->m_next)
    if (!c->IsMaster()) return c;
  return nullptr;
}

void ClientObject::AddInstance(ClientObject* instance) {
  instance->m_next = g_head;
  g_head = instance;
  if (instance->IsMaster()) {
    g_master = instance;
    return;
  }
  for (ClientObject* c = instance->m_next; c; c = c->m_next) {
    if (c->IsMaster()) {
      g_master = c;
      return;
    }
  }
}

ScriptTimeLedger* ClientObject::ProcessScriptTime() {
  if (!g_script_time) g_script_time = CreateScriptTimeLedger();
  return g_script_time;
}

void ClientObject::RemoveInstance(ClientObject* instance) {
  for (ClientObject** link = &g_head; *link; link = &(*link)->m_next) {
    if (*link == instance) {
      *link = instance->m_next;
      break;
    }
  }
  // Its player was destroyed before: with the last one the ledger goes.
  if (!g_head && g_script_time) {
    DestroyScriptTimeLedger(g_script_time);
    g_script_time = nullptr;
  }
  instance->m_next = nullptr;
  g_master = nullptr;
  for (ClientObject* c = g_head; c; c = c->m_next) {
    if (c->IsMaster()) {
      g_master = c;
      break;
    }
  }
}

ClientObject* ClientObject::ForPlayer(ZQ_Object* handle) {
  for (ClientObject* c = g_head; c; c = c->m_next)
    if (c->m_mmobj == handle) return c;
  DorvikDebug::Print("ClientObject::ForPlayer() player not found 0x%lx\n", Addr(handle));
  return nullptr;
}

ClientObject* ClientObject::ForPlayer(PlatformPlayer* player) {
  for (ClientObject* c = g_head; c; c = c->m_next)
    if (c->GetPlatformPlayer() == player) return c;
  DorvikDebug::Print("ClientObject::ForPlayer(PlatformPlayer) can't find client for player 0x%lx\n",
                     Addr(player));
  return nullptr;
}

ClientObject* ClientObject::MasterForPlayer(ZQ_Object* handle) {
  ClientObject* c = ForPlayer(handle);
  return c && c->IsMaster() ? c : g_master;
}

ClientObject* ClientObject::StoreQueueFor(ZQ_Object* handle) {
  ClientObject* own = ForPlayer(handle);
  if (own && own->IsMaster()) return own;
  return g_master ? g_master : own;
}

ClientObject* ClientObject::ForStreamSound(const StreamSoundObject* sound) {
  for (ClientObject* c = g_head; c; c = c->m_next)
    if (c->m_streamSound == sound) return c;
  return nullptr;
}

int ClientObject::DumpInstances() {
  DorvikDebug::Print(
      "<table border=1><tr><th>ClientObject</th><th>zqobj</th><th>ID</th><th>Master?</th></tr>\n");
  int count = 0;
  for (ClientObject* c = g_head; c; c = c->m_next, ++count) {
    DorvikDebug::Print(
        "<tr><td>0x%08lx</td><td>0x%08lx</td><td align=\"right\">%d</td><td>%c</td></tr>\n",
        Addr(c), Addr(c->m_mmobj), c->m_id, c->IsMaster() ? 'Y' : 'n');
  }
  DorvikDebug::Print("</table>\n");
  return count;
}

bool ClientObject::CallerTrusted(PlatformPlayer* player) {
  return RunningCodeHasDeviceTrust(player);
}

int ClientObject::CheckCallerTrusted(PlatformPlayer* player, const char* message, int number) {
  if (CallerTrusted(player)) return 1;
  if (message && *message) DorvikDebug::Print(message, number);
  return 0;
}

int ClientObject::CheckMasterPrivilege(PlatformPlayer* player, const char* message, int number,
                                       ClientObject** out) {
  // The master's privileges belong to its own movie's code, not to a movie
  // of another domain that it loaded.
  if (g_master && g_master->GetPlatformPlayer() == player && CallerTrusted(player)) {
    if (out) *out = g_master;
    return 1;
  }
  if (out) *out = ForPlayer(player);
  if (message) {
    if (*message) DorvikDebug::Print(message, number);
    return 0;
  }
  DorvikDebug::Print("ASnative(5,%d) error: privileged operation not allowed!\n", number);
  return 0;
}

int ClientObject::CheckPrivilege(uint32_t capability, PlatformPlayer* player, const char* message,
                                 int number, ClientObject** out) {
  if (capability & ExceptionMask()) return 1;
  ClientObject* c = ForPlayer(player);
  if (c && (capability & c->m_privileges)) {
    if (out) *out = c;
    return 1;
  }
  return CheckMasterPrivilege(player, message, number, out);
}

int ClientObject::IsOperationAllowed(uint32_t capability, const ClientObject* instance) {
  // The master's grant, like its natives', belongs to its own movie's code,
  // not to a movie of another domain that it loaded.
  if ((capability & ExceptionMask()) ||
      (instance && ((capability & instance->m_privileges) ||
                    (instance == g_master && CallerTrusted(instance->GetPlatformPlayer()))))) {
    return 1;
  }
  DorvikDebug::Print("%s:%d - operation not allowed\n", "dorvik/client_object_static", 1573);
  return 0;
}

void ClientObject::ResetInstanceListForTest() {
  g_head = nullptr;
  g_master = nullptr;
  g_last_id = kFirstId - kIdStep;
}
