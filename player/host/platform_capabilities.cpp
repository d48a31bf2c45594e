// The device's part of System.capabilities, asked of the host and the
// environment each time the object is built.
#include <cstdlib>
#include <cstring>

#include "player/host/host_call.h"
#include "player/host/platform_player.h"
#include "player/runtime/fixed_number.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"

namespace {

// A decimal floating-point text truncated toward zero; 0 for one that does
// not start with a number, fallback when the variable is not set.
int32_t EnvironmentNumber(const char* name, int32_t fallback) {
  const char* text = getenv(name);
  if (!text) return fallback;
  const double value = strtod(text, nullptr);
  if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

void PlatformPlayer::AddPlatformCapabilities(AsObject* caps) {
  if (!caps) return;
  Allocator* cells = ScriptAllocator();
  const int version = GetActiveSwfVersion();
  const int code_page = PlatformCodePage() ? PlatformCodePage() : 1;
  auto set_text = [&](const char* name, const char* text) {
    AsValue value = AsValue::Undefined();
    value.SetCString(cells, text, version, code_page);
    caps->SetPropertyByName(name, &value, 0, 0, false);
    value.Release(cells);
  };
  auto set_number = [&](const char* name, int32_t n) { caps->SetNumberProperty(name, FixedNumber(n), 0, 0); };

  char buffer[128];
  buffer[0] = '\0';
  if (CallSI_GetPlatform(this, buffer) == 1) {
    // The host's text ends inside the buffer whatever it wrote.
    buffer[sizeof buffer - 1] = '\0';
    set_text("os", buffer);
  }
  buffer[0] = '\0';
  if (CallSI_GetLanguage(this, buffer) == 1) {
    buffer[sizeof buffer - 1] = '\0';
    set_text("language", buffer);
  }
  int16_t width = 0, height = 0, orientation = 0;
  if (CallSI_GetScreenInfo(this, &width, &height, &orientation) == 1) {
    set_number("screenResolutionX", static_cast<uint16_t>(width));
    set_number("screenResolutionY", static_cast<uint16_t>(height));
    const char* turned = nullptr;
    switch (static_cast<uint16_t>(orientation)) {
      case 0: turned = "normal"; break;
      case 90: turned = "rotated90"; break;
      case 180: turned = "rotated180"; break;
      case 270: turned = "rotated270"; break;
      default: return;
    }
    set_text("screenOrientation", turned);
  }
  set_number("screenDPI", EnvironmentNumber("SCREEN_DPI", 114));
  set_text("screenColor", "color");
  set_number("pixelAspectRatio", EnvironmentNumber("PIXEL_AR", 1));
  set_text("manufacturer", "Dorvik Industries, Inc.");
}
