// The master starts and stops its slave. A slave runs over a copy of the
// master's settings (without the master flag and the master's arguments);
// only one runs at a time, so starting another marks the running one for
// deletion, which the main loop carries out on its next pass. A movie from
// a server always loads asynchronously; a local file is read at once.
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/display_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/files/movie_file.h"


ClientObject* ClientObject::StartSlaveCommon(const char* path, bool synchronous,
                                             const char* arguments) {
  if (!IsMaster()) {
    DorvikDebug::Print("ClientObject::StartSlaveCommon() insufficient privileges\n");
    return nullptr;
  }
  ClientObject* running = GetSlave();
  if (running && !running->m_deletePending) {
    DorvikDebug::Print("ClientObject::DoStopSlave(): %s\n",
                       "WARNING: previous slave instance is still running!");
    running->m_deletePending = true;
  }
  m_loadStatus = kLoadStarted;
  s_process.SetGlobalLoadStatus(kLoadStarted);
  DorvikDebug::Print("ClientObject::StartSlaveCommon() starting slave '%s'\n", path ? path : "");

  const HostOptions& o = Options();
  ClientSettings* copy = new ClientSettings(*m_settings);
  if (!copy) return nullptr;
  DorvikDebug::Print(
      "ClientObject::StartSlaveCommon() created new settings instance 0x%08lx to be freed when "
      "slave dies\n",
      Addr(copy));
  copy->master = false;
  copy->SetFileName(path);
  copy->ClearArguments();
  copy->crossDomainChangeFlag = true;
  copy->allowCrossdomain = false;
  // A movie from a server loads while the master plays: waiting for it
  // inside the master's frame would stop the screen and the input for as
  // long as the server takes.
  copy->asynchronousLoad = !synchronous || (path && IsRemoteMoviePath(path));
  if (arguments) copy->ParseArguments(arguments);
  copy->sound_samples_per_buffer = o.samplesPerBufferSlave;
  copy->soundHwSync = o.soundHwSyncSlave;
  // The low-memory check before a slave comes with the memory monitor.

  ClientObject* slave = new ClientObject(copy);
  if (!slave) {
    delete copy;
    return nullptr;
  }
  const int opened = slave->OpenSWFFile(nullptr);
  if (opened > 0) {
    if (arguments && copy->argument_count > 0) slave->SetVariables();
    if (m_display) m_display->SwitchActiveDisplay(o.masterFB);
    if (slave->m_display) slave->m_display->SwitchActiveDisplay(o.clientFB);
    return slave;
  }
  if (m_loadStatus >= 0) {
    m_loadStatus = kLoadFailed;
    s_process.SetGlobalLoadStatus(kLoadFailed);
  }
  DorvikDebug::Print("ClientObject::StartSlaveCommon() failed, OpenSWFFile() returned %d\n",
                     opened);
  delete slave;
  return nullptr;
}

bool ClientObject::StartSlave(const char* path, const char* arguments) {
  return StartSlaveCommon(path, true, arguments) != nullptr;
}

ClientObject* ClientObject::StartSlaveAsync(const char* path, const char* arguments) {
  return StartSlaveCommon(path, false, arguments);
}

void ClientObject::DoStopSlave(const char* reason) {
  if (!IsMaster()) {
    DorvikDebug::Print("ClientObject::DoStopSlave() insufficient privileges\n");
    return;
  }
  ClientObject* slave = GetSlave();
  if (!slave || slave->m_deletePending) return;
  if (reason) DorvikDebug::Print("ClientObject::DoStopSlave(): %s\n", reason);
  slave->m_deletePending = true;
}
