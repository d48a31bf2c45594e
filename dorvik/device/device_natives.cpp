// The table-5 dispatcher: the debug line, the dense selector set, the two
// gates, argument conversions and result forms; and the board, sensor and
// touch family.
#include "dorvik/device/device_natives.h"

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/image_png_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/system_interface/port_services.h"
#include "player/host/device_native_call.h"
#include "player/host/port_functions.h"

namespace device_natives {

namespace {

constexpr uint32_t kDebugCalls = 1;
constexpr char kRefusal[] = "ASnative(5,%d) error: privileged operation not allowed!\n";

// The handled selectors of 10..420, as ranges.
struct Range {
  // Both ends belong to the range: {10, 22} is 13 selectors.
  int16_t first;
  int16_t last;
};
constexpr Range kHandled[] = {
    {10, 22},   {25, 28},   {38, 44},   {50, 56},   {60, 61},   {70, 74},   {80, 103},
    {110, 122}, {130, 135}, {140, 152}, {170, 178}, {200, 206}, {220, 220}, {300, 303},
    {320, 320}, {330, 332}, {340, 342}, {360, 364}, {370, 373}, {380, 387}, {420, 420},
};

// Adds up the ranges at compile time, so a slip in the table that changes the total stops the
// build. Adding a selector means changing the expected 140 as well.
constexpr bool CountHandled(int expected) {
  int n = 0;
  for (const Range& r : kHandled) n += r.last - r.first + 1;
  return n == expected;
}
static_assert(CountHandled(140), "the 140 handled selectors");

// One bit per selector of 10..420, built once.
struct HandledSet {
  // Selector s has bit s - kFirstSelector: 25 gives i = 15, which is bit 7 of byte 1. For 10..420
  // the array takes 410 / 8 + 1 = 52 bytes.
  uint8_t bits[(kLastSelector - kFirstSelector) / 8 + 1] = {};
  constexpr HandledSet() {
    for (const Range& r : kHandled) {
      for (int s = r.first; s <= r.last; ++s) {
        const int i = s - kFirstSelector;
        bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
      }
    }
  }
  constexpr bool Has(int32_t selector) const {
    // The range test comes first, since a selector outside it would give an index before or past
    // the array.
    if (selector < kFirstSelector || selector > kLastSelector) return false;
    const int i = selector - kFirstSelector;
    return (bits[i / 8] >> (i % 8)) & 1;
  }
};
constexpr HandledSet kHandledSet;

constexpr char kLightLevel[] = "/proc/sys/gadra1/lightlevel";
constexpr char kSpeakerMute[] = "/proc/sys/gadra1/spkmute";
constexpr char kDimLevel[] = "/proc/sys/gadra1/dimlevel";
constexpr char kBrightness[] = "/proc/sys/gadra1/brightness";
constexpr char kBendThreshold[] = "/proc/sys/gadra1/bendthresh";
constexpr char kHeadphone[] = "/proc/sys/gadra1/hpin";
constexpr char kBatteryVoltage[] = "/proc/dorvik/battery-voltage";
constexpr char kPluggedIntoWall[] = "/proc/dorvik/plugged-into-wall";
constexpr char kTouchClick[] = "/proc/dorvik/touchscreen/touchclick";
constexpr char kBoardName[] = "talvenmor";

}  // namespace

// ---- Conversions and results ----

int Call::argc() const { return native->ArgumentCount(); }

int64_t Call::IntegerPart(int i, int64_t scale) const { return native->IntegerPart(i, scale); }

int32_t Call::Integer(int i) const {
  // Keeps the low 32 bits: 4294967295 becomes -1 and 4294967296 becomes 0. Value16 and Byte cut
  // this further, 65537 to 1 and 256 to 0.
  return static_cast<int32_t>(static_cast<uint32_t>(IntegerPart(i)));
}

uint16_t Call::Value16(int i) const { return static_cast<uint16_t>(Integer(i)); }
uint8_t Call::Byte(int i) const { return static_cast<uint8_t>(Integer(i)); }

char* Call::Text(int i) const { return native->Text(i); }

void Call::FreeText(char* text) const { native->FreeText(text); }

// This and ResultUnsigned differ for the same 32 bits: 0xFFFFFFFF is -1 here and 4294967295 there,
// so the form picked in a case decides what the script gets.
void Call::ResultSigned(int32_t value) const { native->ResultNumber(int64_t{value}); }

void Call::ResultUnsigned(uint32_t value) const { native->ResultNumber(int64_t{value}); }

void Call::ResultBoolean(bool value) const { native->ResultBoolean(value); }

void Call::ResultString(const char* text) const { native->ResultString(text); }

// The three gates hand over the refusal text and the selector that fills its %d. BoardCall tests
// the gate before the argument count, so a call without the privilege is refused however many
// arguments it has.
bool Call::Master() const {
  return ClientObject::CheckMasterPrivilege(player, kRefusal, selector) != 0;
}

bool Call::Privileged(uint32_t bit) const {
  return ClientObject::CheckPrivilege(bit, player, kRefusal, selector) != 0;
}

bool Call::Trusted() const {
  return ClientObject::CheckCallerTrusted(player, kRefusal, selector) != 0;
}

// Only the low four bits of the option are kept; kDebugCalls is the lowest of them.
uint32_t DebugBits() { return static_cast<uint32_t>(ClientObject::Options().nativeDebugFlags) & 0xF; }

// ---- The dispatcher ----

void Dispatch(const DeviceNativeCall& native) {
  const int32_t selector = native.Selector();
  // Logged before the selector and the player are tested, so unhandled calls show up here too.
  if (DebugBits() & kDebugCalls) {
    DorvikDebug::Print("splayer 0x%08lx ASnative(5,%d) argc=%d\n",
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(native.EngineAddress())),
                       static_cast<int>(selector), static_cast<int>(native.ArgumentCount()));
  }
  // A family's case is reached only if kHandled lists its selector too. An unlisted one is logged
  // as an error and sets no result.
  if (!kHandledSet.Has(selector)) {
    DorvikDebug::PrintLevel(kDebugError, "%s:%d - ASnative(5,%d) unhandled\n",
                            "player/core/callbacks", 6657, static_cast<int>(selector));
    return;
  }
  PlatformPlayer* player = native.Player();
  // Past this point the families can rely on a player; without one the call ends with no result
  // set.
  if (!player) return;
  const Call call{&native, player, selector};
  // A family answers true when it has taken the selector, and || stops at the first that does, so
  // the later ones are not asked. SystemCall gets what is left.
  if (BoardCall(call) || MediaPlayerCall(call) || InstanceCall(call) || FileCall(call) ||
      InputDriverCall(call)) {
    return;
  }
  SystemCall(call);
}

// ---- Board values, sensors and the touch screen ----

bool BoardCall(const Call& c) {
  // True means the selector belongs here, not that it did anything: a refused gate or a wrong
  // argument count also returns true, with no result set. Returning false there would offer the
  // call to the other families.
  switch (c.selector) {
    case 10:
      c.ResultSigned(TouchscreenObject::LastRawX());
      return true;
    case 11:
      c.ResultSigned(TouchscreenObject::LastRawY());
      return true;
    case 12: {
      if (!c.Master() || c.argc() < 4) return true;
      // Every argument is read before anything changes.
      const int32_t offset_x = c.Integer(0);
      const int32_t scale_x = c.Integer(1);
      const int32_t offset_y = c.Integer(2);
      const int32_t scale_y = c.Integer(3);
      // The fifth argument is optional: a call with four passes 0 for swapped.
      const int32_t swapped = c.argc() >= 5 ? c.Integer(4) : 0;
      TouchscreenObject::SetSettings(offset_x, scale_x, offset_y, scale_y, swapped);
      return true;
    }
    case 13:
      if (c.Master()) TouchscreenObject::WriteSettings();
      return true;
    case 14:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::BendLatest()));
      return true;
    case 15:
      c.ResultSigned(SensorObject::GetIntValueFromFile(kLightLevel));
      return true;
    case 16:
      c.ResultSigned(static_cast<int32_t>(SensorObject::GetSupplyVoltage()));
      return true;
    case 17:
      // Passed on as unsigned, so a -1 from the file reader would become 4294967295; selector 15
      // passes its value signed.
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kSpeakerMute)));
      return true;
    case 18:
      // Exactly one argument is needed; with none or two nothing is written.
      if (c.Trusted() && c.argc() == 1) SensorObject::SetIntValueInFile(kSpeakerMute, c.Integer(0));
      return true;
    case 19:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kDimLevel)));
      return true;
    case 20:
      if (c.Master() && c.argc() == 1) SensorObject::SetIntValueInFile(kDimLevel, c.Integer(0));
      return true;
    case 21:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kBrightness)));
      return true;
    case 22:
      // This setter asks for privilege bit 0x4, as selector 303 does, where the dim level asks for
      // the master.
      if (c.Privileged(0x4) && c.argc() == 1) {
        SensorObject::SetIntValueInFile(kBrightness, c.Integer(0));
      }
      return true;
    case 25:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::BendState()));
      return true;
    case 26:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kBendThreshold)));
      return true;
    case 27:
      if (c.Trusted() && c.argc() == 1) SensorObject::SetIntValueInFile(kBendThreshold, c.Integer(0));
      return true;
    case 28:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::BendAverage()));
      return true;
    case 38:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kHeadphone)));
      return true;
    case 39: {
      const uint32_t raw = static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kBatteryVoltage));
      // Hundredths become whole units and the fraction is dropped: 1250 gives 12.5 and then 12. A
      // raw -1 has turned into 4294967295, which is about 42949672 after the division and still
      // fits int32_t.
      const float volts = static_cast<float>(static_cast<double>(raw) / 100.0);
      c.ResultSigned(static_cast<int32_t>(volts));
      return true;
    }
    case 41:
      c.ResultSigned(SensorObject::GetIntValueFromFile(kPluggedIntoWall));
      return true;
    case 43:
      c.ResultUnsigned(static_cast<uint32_t>(SensorObject::GetIntValueFromFile(kTouchClick)));
      return true;
    case 44:
      if (c.Master() && c.argc() == 1) SensorObject::SetIntValueInFile(kTouchClick, c.Integer(0));
      return true;
    case 60:
    case 61:
      if (c.argc() != 1) return true;
      c.ResultUnsigned(static_cast<uint32_t>(c.selector == 60
                                                 ? SensorObject::GetAccelValue(c.Integer(0))
                                                 : SensorObject::GetAccelValueCentred(c.Integer(0))));
      return true;
    case 200:
    case 201: {
      ClientObject* client = ClientObject::ForPlayer(c.player);
      ClientSettings* settings = client ? client->settings() : nullptr;
      // Without a client or its settings the selector still counts as taken, but no result is set.
      if (!settings) return true;
      c.ResultSigned(c.selector == 200 ? settings->screenWidth : settings->screenHeight);
      return true;
    }
    case 202:
      c.ResultString(kBoardName);
      return true;
    case 203:
      c.ResultSigned(TouchscreenObject::UseDeprecatedTS());
      return true;
    case 204:
      // Follows the same switch as selector 203, so the path fits the answer given there.
      c.ResultString(TouchscreenObject::UseDeprecatedTS() ? "/psp/ts_settings"
                                                          : "/psp/ts_hid_settings");
      return true;
    case 300:
      c.ResultUnsigned(static_cast<uint32_t>(c.native->BitmapSmoothing()));
      return true;
    case 301:
      if (c.Trusted() && c.argc() == 1) c.native->SetBitmapSmoothing(c.Integer(0));
      return true;
    case 302:
      c.ResultSigned(static_cast<int32_t>(ImagePNGObject::DisplayGamma()));
      return true;
    case 303: {
      if (!c.Privileged(0x4) || c.argc() < 1) return true;
      // Thousandths of the engine's own value: a decimal fraction it holds
      // slightly below its text may lose one.
      const int64_t thousandths = c.IntegerPart(0, 1000);
      // Three decimals survive: 1.2345 becomes 1234 and is set as 1.234.
      ImagePNGObject::SetDisplayGamma(static_cast<double>(thousandths) / 1000.0);
      return true;
    }
    default:
      // Listed selectors without a case here, such as 40 and 42, go on to the next family.
      return false;
  }
}

}  // namespace device_natives

void DorvikPortInterface::CallDeviceNative(const DeviceNativeCall& call) {
  device_natives::Dispatch(call);
}
