// A movie's fscommand reaches the instance here: screen modes, the slave,
// the wireless configuration, files, a slave's variables and quitting.
// Most are the master's alone: it runs the device's own control movie.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/device/display_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/named_file_write.h"
#include "dorvik/files/settings_file.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

bool HasPrefix(const char* s, const char* prefix, size_t n) { return strncmp(s, prefix, n) == 0; }

// The commands only the master's own code may give: every one that
// changes the device.
bool IsPrivilegedCommand(const char* c) {
  return strcmp(c, "screenMode") == 0 || HasPrefix(c, "startSlave:", 11) ||
         strcmp(c, "stopSlave") == 0 ||
         strcmp(c, "setWLANConfig") == 0 || HasPrefix(c, "putfile:", 8) ||
         HasPrefix(c, "rmfile:", 7) || HasPrefix(c, "setSVar:", 8) || HasPrefix(c, "quit", 4);
}

}  // namespace

int ClientObject::DoFSCommand(const EI_Text* command, const EI_Text* arguments) {
  char* cmd = CStringFromEI_Text(command);
  char* args = CStringFromEI_Text(arguments);
  if (!cmd || !args) {
    // Only memory running out leaves a text unconverted. The command is not
    // given: with its arguments read as empty, putfile would empty its file.
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::DoFSCommand() out of memory: command not given\n");
    DV_FREE(cmd);
    DV_FREE(args);
    return 1;
  }
  const char* c = cmd;
  const char* a = args;
  DorvikDebug::Print("ClientObject::DoFSCommand() cmd='%s' args='%s'\n", c, a);
  const bool master = IsMaster();
  if (master && IsPrivilegedCommand(c) && !CallerTrusted(GetPlatformPlayer()) &&
      !(HasPrefix(c, "quit", 4) && (kQuitCapability & (ExceptionMask() | m_privileges)))) {
    // The master's commands belong to its own movie's code, not to a
    // movie of another domain that it loaded.
    DorvikDebug::Print("ClientObject::DoFSCommand() insufficient privileges for '%s'\n", c);
  } else if (strcmp(c, "screenMode") == 0) {
    DoScreenMode(a);
  } else if (HasPrefix(c, "startSlave:", 11)) {
    StartSlaveCommon(c + 11, true, a);
  } else if (strcmp(c, "stopSlave") == 0) {
    DoStopSlave(nullptr);
  } else if (strcmp(c, "setWLANConfig") == 0) {
    DoSetWLANConfig(a);
  } else if (HasPrefix(c, "putfile:", 8)) {
    // Writing and removing files are the control movie's alone.
    if (master) DoWriteFile(c + 8, a);
  } else if (HasPrefix(c, "rmfile:", 7)) {
    if (master) DoRemoveFile(c + 7);
  } else if (HasPrefix(c, "launch:", 7)) {
    DoLaunchMovie(c + 7, a);
  } else if (HasPrefix(c, "setSVar:", 8)) {
    SetSlaveVariable(this, c + 8, a);
  } else if (HasPrefix(c, "quit", 4)) {
    Quit();
  } else {
    DorvikDebug::Print("ClientObject::DoFSCommand() unknown fscommand '%s' with '%s'\n", c, a);
  }
  DV_FREE(cmd);
  DV_FREE(args);
  return 1;
}

void ClientObject::DoSetWLANConfig(const char* text) {
  if (!IsMaster()) {
    DorvikDebug::Print("ClientObject::DoSetWLANConfig() insufficient privileges\n");
    return;
  }
  // A settings file: replaced whole, so the wireless tools never read half
  // of it and a full store keeps the old one.
  const char* config = text ? text : "";
  if (!ReplaceSettingsFile("/psp/wifi_config", config, strlen(config))) {
    const int error = errno;
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::DoSetWLANConfig() can't open %s - errno = %d (%s)\n",
                            "/psp/wifi_config", error, strerror(error));
  }
}

void ClientObject::DoWriteFile(const char* path, const char* text) {
  if (!path) path = "";
  DorvikDebug::Print("ClientObject::DoWriteFile('%s','%s')\n", path, text ? text : "");
  // Inside the device root; a settings file is replaced whole.
  const char* content = text ? text : "";
  if (WriteNamedFile(path, content, strlen(content), "ClientObject::DoFSCommand()") == kNamedFileNotOpened) {
    DorvikDebug::Print("ClientObject::DoWriteFile() can't open file '%s'\n", path);
  }
}

void ClientObject::DoRemoveFile(const char* path) {
  if (!path) path = "";
  DorvikDebug::Print("ClientObject::DoRemoveFile('%s')\n", path);
  char leaf[NAME_MAX + 1];
  const int folder = OpenConfinedFolder(path, leaf, sizeof leaf, "ClientObject::DoRemoveFile()");
  if (folder >= 0) {
    unlinkat(folder, leaf, 0);
    close(folder);
  }
}

void ClientObject::DoLaunchMovie(const char* movie, const char* arguments) {
  DorvikDebug::Print("ClientObject::DoLaunchMovie('%s','%s')\n", movie ? movie : "",
                     arguments ? arguments : "");
}

int ClientObject::Quit() {
  if (!IsOperationAllowed(kQuitCapability, this)) return 0;
  if (m_settings && m_settings->allowQuit) {
    RequestExit(false);
    return 1;
  }
  DorvikDebug::Print("ClientObject::Quit() - not allowed by current settings, request ignored\n");
  return 0;
}
