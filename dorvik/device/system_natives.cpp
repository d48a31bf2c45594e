// Power, restart, time and settings selectors.
//
// Changes of the machine go through the port's own services, which record
// them under a private device root instead of making them: the clock
// (SI_SetTime), the power-off (ClientObject::PowerOff) and the zone script,
// whose name is checked before anything runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/device/device_natives.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/files/read_file_data.h"
#include "dorvik/system_interface/si_object.h"
#include "dorvik/process/si_time.h"

namespace device_natives {

namespace {

constexpr char kTimeZoneFile[] = "/etc/timezone";
constexpr char kZoneInfo[] = ":/usr/share/zoneinfo/";

// Selector 40: the master's power-off.
void PowerOff(const Call& c) {
  if (!c.Privileged(0x8) || c.argc() < 1) return;
  const int when = c.Integer(0);
  const int value = c.argc() >= 2 ? c.Integer(1) : 0;
  if (ClientObject* master = ClientObject::GetMaster(true)) master->PowerOff(when, value);
}

// Selector 42: the device's fscommand2 queries.
void FSCommand2(const Call& c) {
  if (c.argc() != 2) {
    DorvikDebug::Print("FSCommand2() alternate interface requires 2 arguments\n");
    return;
  }
  ClientObject* instance = ClientObject::ForPlayer(c.player);
  if (!instance) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "FSCommand2() (alt) error: cannot find client object from platform player "
        "instance 0x%08lx\n",
        Addr(c.player));
    c.ResultSigned(-1);
    return;
  }
  char* command = c.Text(0);
  char* argument = c.Text(1);
  if (command && argument) {
    c.ResultSigned(SI_Object::SI_FSCommand2Dispatch(instance->handle(), command, argument));
  }
  c.FreeText(command);
  c.FreeText(argument);
}

// Selector 170.
void Gestalt(const Call& c) {
  ClientObject* instance = ClientObject::ForPlayer(c.player);
  if (!instance || c.argc() != 1) return;
  char* name = c.Text(0);
  if (name) c.ResultUnsigned(ClientObject::Gestalt(instance, name) ? 1 : 0);
  c.FreeText(name);
}

// Selector 171: the master's status events of a kind.
void PollExtendedEvent(const Call& c) {
  if (!c.Master() || c.argc() != 3) return;
  ClientObject* master = ClientObject::GetMaster(true);
  char* texts[3] = {c.Text(0), c.Text(1), c.Text(2)};
  if (master && texts[0] && texts[1] && texts[2]) {
    c.ResultSigned(master->PollExtendedEvent(texts[0], texts[1], texts[2]));
  }
  for (char* t : texts) c.FreeText(t);
}

// Selector 176: a script Date value in ms; seconds truncated toward zero.
void SetClock(const Call& c) {
  if (!c.Privileged(0x4000) || c.argc() < 1) return;
  const int64_t ms = c.IntegerPart(0);
  SI_SetTime(ms / 1000);
  assureTimeZoneOffset();
  const char* argv[] = {"save_time", nullptr};
  RunDeviceTool(argv);
}

// Selector 177: /etc/timezone without its newline; "" when unreadable.
void ReadTimeZone(const Call& c) {
  size_t length = 0;
  char* text = ReadFileData(kTimeZoneFile, &length);
  if (text && length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
  c.ResultString(text ? text : "");
  FreeFileData(text);
}

// Selector 178: the zone script, then TZ. A name the script would refuse
// changes nothing at all.
void SetTimeZone(const Call& c) {
  if (!c.Privileged(0x4000) || c.argc() != 1) return;
  char* zone = c.Text(0);
  if (!zone) return;
  if (!IsSafeZoneName(zone)) {
    DorvikDebug::PrintLevel(kDebugWarning, "ASnative(5,%d) refused zone name %s\n",
                            static_cast<int>(c.selector), zone);
  } else if (SI_RunTimeZoneCommand(zone)) {
    char tz[sizeof kZoneInfo + 256];
    snprintf(tz, sizeof tz, "%s%s", kZoneInfo, zone);
    setenv("TZ", tz, 1);
    assureTimeZoneOffset();
  }
  c.FreeText(zone);
}

// Selector 420.
void SetRedirectEvent(const Call& c) {
  ClientObject* instance = ClientObject::ForPlayer(c.player);
  // The instance's redirects carry its own code's locations.
  if (!instance || !c.Trusted()) return;
  if (c.argc() < 1) {
    instance->events().SetRedirectEventName(nullptr);
    return;
  }
  char* name = c.Text(0);
  if (name) instance->events().SetRedirectEventName(name);
  c.FreeText(name);
}

}  // namespace

bool SystemCall(const Call& c) {
  switch (c.selector) {
    case 40:
      PowerOff(c);
      return true;
    case 42:
      FSCommand2(c);
      return true;
    case 120:
      if (!c.Master()) return true;
      if (ClientObject::loop().SecondsLeft() <= 0) {
        DorvikDebug::Print(
            "ASnative(5,%d) forced restart has %ld seconds remaining, terminating!\n",
            static_cast<int>(c.selector), static_cast<long>(ClientObject::loop().SecondsLeft()));
        ClientObject::RequestExit(true);
      }
      return true;
    case 121:
      c.ResultSigned(ClientObject::loop().SecondsLeft());
      return true;
    case 122:
      if (!c.Privileged(0x2000)) return true;
      DorvikDebug::Print("ASnative(5,%d) forced immediate restart, terminating!\n",
                         static_cast<int>(c.selector));
      ClientObject::RequestExit(true);
      return true;
    case 170:
      Gestalt(c);
      return true;
    case 171:
      PollExtendedEvent(c);
      return true;
    case 172:
      c.ResultSigned(HTTPCurlObject::ConnectTimeout());
      return true;
    case 173:
      if (c.Master() && c.argc() >= 1) HTTPCurlObject::SetConnectTimeout(c.Integer(0));
      return true;
    case 174:
      c.ResultSigned(HTTPCurlObject::Timeout());
      return true;
    case 175:
      if (c.Master() && c.argc() >= 1) HTTPCurlObject::SetTimeout(c.Integer(0));
      return true;
    case 176:
      SetClock(c);
      return true;
    case 177:
      ReadTimeZone(c);
      return true;
    case 178:
      SetTimeZone(c);
      return true;
    case 420:
      SetRedirectEvent(c);
      return true;
    default:
      return false;
  }
}

}  // namespace device_natives
