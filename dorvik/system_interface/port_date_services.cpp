// The port's side of the Date class's device hooks: the master privilege,
// the zone file, the time-zone script and the system clock. Only plain zone
// names reach the script and TZ, and the script runs without a shell.
#include "dorvik/system_interface/port_services.h"

#include <cstdlib>
#include <cstdio>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/files/read_file_data.h"
#include "dorvik/process/si_time.h"

int DorvikPortInterface::CheckMasterPrivilege(ZQ_Object* handle, const char* message, int number) {
  // The instance whose handle this is; a player of no instance (an engine
  // test's) is refused as a slave's would be.
  PlatformPlayer* platform = nullptr;
  for (ClientObject* c = ClientObject::Instances(); c && handle; c = c->next()) {
    if (c->handle() == handle) {
      platform = c->GetPlatformPlayer();
      break;
    }
  }
  return ClientObject::CheckMasterPrivilege(platform, message, number);
}

char* DorvikPortInterface::ReadFileData(const char* path, size_t* length) {
  size_t n = 0;
  char* data = ::ReadFileData(path, &n);
  if (length) *length = data ? n : 0;
  return data;
}

void DorvikPortInterface::FreeFileData(char* data) {
  if (data) ::FreeFileData(data);
}

bool DorvikPortInterface::SetTimeZone(const char* zone) {
  if (!SI_RunTimeZoneCommand(zone)) return false;  // refused and logged there
  char tz[300];
  if (snprintf(tz, sizeof tz, ":/usr/share/zoneinfo/%s", zone) >= static_cast<int>(sizeof tz)) {
    return false;
  }
  setenv("TZ", tz, 1);
  assureTimeZoneOffset();
  return true;
}

void DorvikPortInterface::SetSystemClock(int year, int month, int day, int hour, int minute, int second) {
  SI_SetTimeDate(year, month, day, hour, minute, second);
  const char* argv[] = {"save_time", nullptr};
  RunDeviceTool(argv);
}
