// System functions of the system interface: the device's fixed answers to
// System.capabilities and fscommand2, its battery, power, volume and
// network values, local time and UTC, date and time texts, and the
// fscommand and quit hand-overs to the instance.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dorvik/process/backtick.h"
#include "dorvik/process/child_command.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/net/http_object.h"
#include "dorvik/system_interface/si_object.h"
#include "dorvik/process/si_time.h"

namespace {

constexpr const char* kBatteryFile = "/proc/dorvik/raw-battery-voltage";
constexpr const char* kPowerSourceFile = "/proc/dorvik/plugged-into-wall";
constexpr const char* kSwitchDevice = "/dev/switch";
constexpr const char* kLinkQualityCommand =
    "iwconfig rausb0 | awk '/Link Quality/ { print substr( $2,9 ); }'";
constexpr int kMaxSignalLevel = 100;
// How long a tool's fresh run may hold a movie's frame.
constexpr int kToolAnswerMs = 100;
constexpr int16_t kDefaultVolume = 100;
constexpr uint32_t kCapabilities = 0x08 | 0x10 | 0x80;
constexpr uint32_t kLongStyle = 0x400;

// The process-wide network connect status; nothing in the port sets it.
int g_connect_status = 0;

// The zone's UTC offset at a moment, ms (local minus UTC).
int64_t OffsetAt(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

// The time taken as local time, formatted; the setter's result as 16-bit.
int16_t FormatLocal(const int64_t* time, const char* format, HostTextSetter* setter) {
  if (!time) return 0;
  const int64_t seconds = *time / 1000;
  const time_t t = static_cast<time_t>(seconds - OffsetAt(seconds) / 1000);
  struct tm local;
  char text[256];
  text[0] = '\0';
  if (localtime_r(&t, &local)) strftime(text, sizeof text, format, &local);
  return static_cast<int16_t>(ClientObject::SetUTF16Result(setter, text));
}

// A backtick output without its trailing line end; null stays null.
void TrimLineEnd(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

}  // namespace

int32_t SI_Object::SI_ConvertUTCToLocalTime(ZQ_Object* /*handle*/, const int64_t* utc,
                                            int64_t* local) {
  assureTimeZoneOffset();
  if (!utc || !local) return 1;
  *local = *utc + OffsetAt(*utc / 1000);
  return 1;
}

int32_t SI_Object::SI_ConvertLocalToUTCTime(ZQ_Object* /*handle*/, const int64_t* local,
                                            int64_t* utc) {
  assureTimeZoneOffset();
  if (!local || !utc) return 1;
  const int64_t l = *local;
  const int64_t o1 = OffsetAt(l / 1000);
  int64_t u = l - o1;
  const int64_t o2 = OffsetAt(u / 1000);
  if (o1 == o2) {
    // In the hour that repeats when summer time ends, the later (standard
    // time) reading is the one meant.
    const int64_t o3 = OffsetAt(u / 1000 + 3600);
    if (u + o3 + 3600000 == l) {
      DorvikDebug::Print(
          "SI_ConvertLocalToUTCTime() detected ambiguous local time - using later utc offset %lld\n",
          static_cast<long long>(o3));
      u += 3600000;
    }
  } else {
    DorvikDebug::Print("SI_ConvertLocalToUTCTime() detected offset change from %lld to %lld\n",
                       static_cast<long long>(o1), static_cast<long long>(o2));
    u = l - o2;
    const int64_t o4 = OffsetAt(u / 1000);
    if (o4 != o2) {
      DorvikDebug::Print("SI_ConvertLocalToUTCTime() detected 2nd offset change to %lld\n",
                         static_cast<long long>(o4));
      u = l - o4;
    }
  }
  *utc = u;
  return 1;
}

int32_t SI_Object::SI_FSCommand(ZQ_Object* handle, const EI_Text* command, const EI_Text* arguments,
                                const InputEventContext* /*context*/) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  if (!instance) return 65535;
  return instance->DoFSCommand(command, arguments);
}

int16_t SI_Object::SI_FormatDate(ZQ_Object* /*handle*/, const int64_t* time, uint32_t style,
                                 HostTextSetter* setter) {
  return FormatLocal(time, (style & kLongStyle) ? "%a, %b %d, %Y" : "%x", setter);
}

int16_t SI_Object::SI_FormatTime(ZQ_Object* /*handle*/, const int64_t* time, uint32_t style,
                                 HostTextSetter* setter) {
  return FormatLocal(time, (style & kLongStyle) ? "%T %Z" : "%X %Z", setter);
}

int16_t SI_Object::SI_GetBatteryLevel(ZQ_Object* /*handle*/) {
  return static_cast<int16_t>(SensorObject::GetIntValueFromFile(kBatteryFile));
}

int32_t SI_Object::SI_GetDevice(ZQ_Object* /*handle*/, char* out) {
  if (out) memcpy(out, "Dorvik", 7);
  return 1;
}

uint32_t SI_Object::SI_GetDeviceCapabilities(ZQ_Object* /*handle*/) { return kCapabilities; }

int32_t SI_Object::SI_GetDeviceID(ZQ_Object* /*handle*/, char* out) {
  return DeviceID(out, kDeviceIDBytes);
}

int32_t SI_Object::DeviceID(char* out, size_t size) {
  static const char* const kArgv[] = {"guidgen.sh", nullptr};
  static ChildCommand guidgen(kArgv, static_cast<uint32_t>(BacktickLongTimeout()) * 1000u);
  char* id = DorvikMem::strdup(guidgen.Answer(kToolAnswerMs));
  TrimLineEnd(id);
  if (!id || !*id) {
    if (id) DV_FREE(id);
    DorvikDebug::Print("SI_GetDeviceID failed\n");
    return -1;
  }
  // The caller's text has no length in the interface: the engine's holds
  // 128 bytes, the dispatch's 256.
  if (out && size > 0) {
    const size_t n = strnlen(id, size - 1);
    memcpy(out, id, n);
    out[n] = '\0';
  }
  DV_FREE(id);
  return 1;
}

int32_t SI_Object::SI_GetLanguage(ZQ_Object* /*handle*/, char* out) {
  if (out) memcpy(out, "en-US", 6);
  return 1;
}

int16_t SI_Object::SI_GetMaxBatteryLevel(ZQ_Object* /*handle*/) { return 180; }

int16_t SI_Object::SI_GetMaxVolumeLevel(ZQ_Object* /*handle*/) { return 100; }

int32_t SI_Object::SI_GetPlatform(ZQ_Object* /*handle*/, char* out) {
  DevicePathBuffer path;
  const bool has_switch = path.Resolve(kSwitchDevice) && access(path.text, F_OK) == 0;
  // The older boards have their bend switch elsewhere, and the older kernel.
  if (out) memcpy(out, has_switch ? "Linux 2.6.16" : "Linux 2.4.20", 13);
  return 1;
}

int16_t SI_Object::SI_GetPowerSource(ZQ_Object* /*handle*/) {
  return static_cast<int16_t>(SensorObject::GetIntValueFromFile(kPowerSourceFile));
}

int32_t SI_Object::SI_GetCurrentTime(ZQ_Object* /*handle*/, int64_t* now) {
  const struct timespec wall = MachineWallClock();
  if (now) *now = static_cast<int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
  return 1;
}

int16_t SI_Object::SI_GetVolumeLevel(ZQ_Object* /*handle*/) {
  static const char* const kArgv[] = {"dorvik_set_volume", nullptr};
  // Movies may ask every frame: a tool that hangs answers from its last
  // reading while the loop serves it.
  static ChildCommand volume(kArgv, static_cast<uint32_t>(BacktickLongTimeout()) * 1000u);
  const char* output = volume.Answer(kToolAnswerMs);
  if (!*output) {
    DorvikDebug::Print("SI_GetVolumeLevel() failed to get volume\n");
    return kDefaultVolume;
  }
  return static_cast<int16_t>(strtol(output, nullptr, 10));
}

int32_t SI_Object::SI_Launch(ZQ_Object* /*handle*/, int32_t /*count*/, EI_Text* const* /*items*/,
                             const InputEventContext* /*context*/, int32_t /*embedded*/) {
  DorvikDebug::Print("SI_Launch\n");
  return -1;
}

int32_t SI_Object::SI_Quit(ZQ_Object* handle, const InputEventContext* /*context*/) {
  ClientObject* instance = InstanceFor(handle, __FILE__, __LINE__);
  return instance ? instance->Quit() : -1;
}

int32_t SI_Object::SI_ResetSoftKeys(ZQ_Object* /*handle*/) { return -1; }
int32_t SI_Object::SI_GetSoftKeyCount(ZQ_Object* /*handle*/) { return 0; }
int32_t SI_Object::SI_GetSoftKeyLocation(ZQ_Object* /*handle*/, int32_t /*key*/,
                                         int16_t* /*location*/) {
  return -1;
}
int32_t SI_Object::SI_SetFullScreen(ZQ_Object* /*handle*/, int32_t /*on*/) { return -1; }
int32_t SI_Object::SI_SetSoftKeys(ZQ_Object* /*handle*/, int32_t /*count*/,
                                  EI_Text* const* /*texts*/) {
  return -1;
}
int32_t SI_Object::SI_StartVibrate(ZQ_Object* /*handle*/, int32_t /*on_ms*/, int32_t /*off_ms*/,
                                   int32_t /*repeat*/) {
  return -1;
}
int32_t SI_Object::SI_StopVibrate(ZQ_Object* /*handle*/) { return -1; }
int32_t SI_Object::SI_ExtendBacklightDuration(ZQ_Object* handle, int32_t /*seconds*/) {
  // The board keeps its own backlight time; the request is still the
  // instance's own code's to make.
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (instance &&
      !ClientObject::CheckCallerTrusted(instance->GetPlatformPlayer(),
                                        "SI_ExtendBacklightDuration() insufficient privileges\n", 0)) {
    return -1;
  }
  return 0;
}

int32_t SI_Object::SI_GetScreenInfo(ZQ_Object* handle, int16_t* width, int16_t* height,
                                    int16_t* third) {
  DorvikDebug::Print("SI_GetScreenInfo\n");
  ClientObject* instance = ClientObject::ForPlayer(handle);
  DisplayObject* display = instance ? instance->display() : nullptr;
  if (!display) {
    DorvikDebug::Print("SI_Object::SI_GetScreenInfo() ForPlayer(%08lx) failed!\n",
                       reinterpret_cast<unsigned long>(handle));
    return -1;
  }
  if (width) *width = static_cast<int16_t>(display->width());
  if (height) *height = static_cast<int16_t>(display->height());
  if (third) *third = 0;
  return 1;
}

int16_t SI_Object::SI_GetNetworkStatus(ZQ_Object* /*handle*/, int32_t selector, int32_t* value) {
  int32_t v = 0;
  switch (selector) {
    case 4:  // getmaxsignallevel
      v = kMaxSignalLevel;
      break;
    case 5: {  // getsignallevel: the link quality's "57/100"
      // Any movie may ask every frame: the answer is the last finished
      // reading, and a fresh one runs as a child the main loop serves.
      static ChildCommand link_quality(kLinkQualityCommand, static_cast<uint32_t>(BacktickLongTimeout()) * 1000u);
      link_quality.Pump();
      v = static_cast<int32_t>(strtol(link_quality.last(), nullptr, 10));
      link_quality.Start();
      break;
    }
    case 8:  // getnetworkconnectstatus
      v = g_connect_status;
      break;
    case 9:  // getnetworkrequeststatus
      v = HTTPObject::NetworkRequestStatus();
      break;
    default:  // 6 getnetworkgeneration, 7 getnetworkstatus and the rest
      return -1;
  }
  if (value) *value = v;
  return 1;
}

int32_t SI_Object::SI_GetNetworkName(ZQ_Object* /*handle*/, int32_t kind, HostTextSetter* setter) {
  const char* name = kind == 2 ? "Dorvik Network" : kind == 3 ? "DorvikNet" : nullptr;
  if (!name) return -1;
  ClientObject::SetUTF16Result(setter, name);
  return 1;
}

int32_t SI_Object::SI_GetCallerInfo(ZQ_Object* /*handle*/, HostTextSetter* /*first*/,
                                    HostTextSetter* /*second*/) {
  return -1;
}
