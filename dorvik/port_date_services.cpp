// The port's side of the Date class's device hooks: the master privilege,
// the zone file, the time-zone script and the system clock. Only plain zone
// names reach the script and TZ, and the script runs without a shell.
#include <cstdlib>
#include <cstdio>

#include "dorvik/backtick.h"
#include "dorvik/client_object.h"
#include "dorvik/dorvik_debug.h"
#include "dorvik/dorvik_mem.h"
#include "dorvik/machine_changes.h"
#include "dorvik/read_file_data.h"
#include "dorvik/si_time.h"
#include "player/host/player_controls.h"
#include "player/host/port_functions.h"

int PortCheckMasterPrivilege(CorePlayer* player, const char* message, int number) {
  // The instance whose player this is; a player of no instance (an engine
  // test's) is refused as a slave's would be.
  PlatformPlayer* platform = nullptr;
  for (ClientObject* c = ClientObject::Instances(); c && player; c = c->next()) {
    PlatformPlayer* p = c->GetPlatformPlayer();
    if (p && CorePlayerOf(p) == player) {
      platform = p;
      break;
    }
  }
  return ClientObject::CheckMasterPrivilege(platform, message, number);
}

char* PortReadFileData(const char* path, size_t* length) {
  size_t n = 0;
  char* data = ReadFileData(path, &n);
  if (length) *length = data ? n : 0;
  return data;
}

void PortFreeFileData(char* data) {
  if (data) FreeFileData(data);
}

bool PortSetTimeZone(const char* zone) {
  if (!SI_RunTimeZoneCommand(zone)) return false;  // refused and logged there
  char tz[300];
  if (snprintf(tz, sizeof tz, ":/usr/share/zoneinfo/%s", zone) >= static_cast<int>(sizeof tz)) {
    return false;
  }
  setenv("TZ", tz, 1);
  assureTimeZoneOffset();
  return true;
}

void PortSetSystemClock(int year, int month, int day, int hour, int minute, int second) {
  SI_SetTimeDate(year, month, day, hour, minute, second);
  const char* argv[] = {"save_time", nullptr};
  RunDeviceTool(argv);
}
