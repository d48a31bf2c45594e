// Input to the instances: key and mouse events from the port's devices go
// to the master, the slave or both by the routing bits; while a script
// waits for typed text, the keys fill the instance's capture buffer instead
// of reaching the engine. An event the engine takes makes the instance play
// and update at once, so the screen answers without waiting for its step.
#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "player/host/host_records.h"

namespace {

// Host key ids with a meaning for the capture.
enum CaptureKey : uint16_t {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEscape = 19,
  kKeyEnd31 = 31,
};
// Touch debug bits (ASNativeTSOpts) that report an offer nobody took.
constexpr int kReportNoMaster = 0x40;
constexpr int kReportNoSlave = 0x80;

// Keys the capture passes over: arrows, home, end, insert, delete, page
// and tab keys, back-tab, the second tab and the lock and modifier keys.
bool IgnoredByCapture(uint16_t key) {
  return (key >= 1 && key <= 6) || (key >= 14 && key <= 18) || key == 26 || key == 300 ||
         (key >= 302 && key <= 304);
}

// The engine's key record of a device key: its code as the key id, and its
// character, when it has one, as a one-unit text.
struct DeviceKeyText {
  explicit DeviceKeyText(const DeviceKeyRecord& key)
      : units{static_cast<uint16_t>(key.character), 0},
        text{units, kTextUTF16, 1},
        record{key.character ? &text : nullptr, key.code} {}
  uint16_t units[2];
  EI_Text text;
  EI_KeyRecord record;
};

}  // namespace

// ---- Text capture ----

namespace {

// A field's text beyond this many units is no text to edit on the device.
constexpr uint32_t kMaxCaptureUnits = 1u << 22;

// The first characters of a capture for the log: one byte per unit, its
// low byte, as many as the old buffer held.
void CaptureLogText(const uint16_t* units, int count, char (&out)[InstanceInput::kCaptureBytes]) {
  int n = 0;
  for (; units && n < count && n < InstanceInput::kCaptureBytes - 1; ++n)
    out[n] = static_cast<char>(units[n] & 0xFF);
  out[n] = '\0';
}

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

InstanceInput::~InstanceInput() {
  if (capture_units_) DV_FREE(capture_units_);
}

bool InstanceInput::ReserveCapture(uint32_t units) {
  if (units <= capture_capacity_) return true;
  void* block = DV_MALLOC(size_t{units} * sizeof(uint16_t));
  if (!block) return false;
  if (capture_units_) DV_FREE(capture_units_);
  capture_units_ = static_cast<uint16_t*>(block);
  capture_capacity_ = units;
  return true;
}

void InstanceInput::StartTextCapture(const EI_Text* initial, int maximum) {
  uint32_t length = 0;
  uint16_t encoding = 0;
  if (initial) {
    encoding = initial->encoding;
    // What the record holds: up to its length or its first zero.
    if (initial->text && encoding == kTextUTF16) {
      const uint16_t* units = static_cast<const uint16_t*>(initial->text);
      while (length < initial->length && length <= kMaxCaptureUnits && units[length]) ++length;
    } else if (initial->text && encoding == kTextCodePage) {
      const char* bytes = static_cast<const char*>(initial->text);
      while (length < initial->length && length <= kMaxCaptureUnits && bytes[length]) ++length;
    } else if (char* logged = ClientObject::CStringFromEI_Text(initial)) {
      DV_FREE(logged);  // an encoding the capture cannot hold: logged there, and no text
    }
  } else {
    // The text goes back in the encoding the engine takes from this host;
    // a code-page text would be dropped at the end.
    encoding = (kPortCreationFlags & kCreateUTF16HostStrings) ? kTextUTF16 : kTextCodePage;
  }
  // The text and the most that can be typed after it, and the terminator.
  if (length > kMaxCaptureUnits || !ReserveCapture(length + kCaptureBytes + 1)) {
    DorvikDebug::Print("ClientObject::StartTextCapture() - unable to convert arg\n");
    return;
  }
  if (encoding == kTextUTF16) {
    if (length) memcpy(capture_units_, initial->text, size_t{length} * sizeof(uint16_t));
  } else {
    const uint8_t* bytes = initial ? static_cast<const uint8_t*>(initial->text) : nullptr;
    for (uint32_t i = 0; i < length; ++i) capture_units_[i] = bytes[i];
  }
  capture_encoding_ = encoding;
  capture_cursor_ = static_cast<int>(length);
  capture_active_ = true;
  capture_max_ = maximum >= 1 && maximum <= kCaptureBytes ? maximum : kCaptureBytes - 1;
  char shown[kCaptureBytes];
  CaptureLogText(capture_units_, capture_cursor_, shown);
  DorvikDebug::Print("ClientObject::StartTextCapture(%s) max=%d\n", shown, capture_max_);
}

void InstanceInput::EndTextCapture() {
  const uint32_t length = static_cast<uint32_t>(capture_cursor_);
  EI_Text text = {nullptr, capture_encoding_, 0};
  char* bytes = nullptr;
  bool converted = true;
  switch (capture_encoding_) {
    case kTextUTF16:
      capture_units_[length] = 0;
      text.text = capture_units_;
      text.length = length;
      break;
    case kTextCodePage:
      bytes = static_cast<char*>(DV_MALLOC(size_t{length} + 1));
      converted = bytes != nullptr;
      if (bytes) {
        for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(capture_units_[i] & 0xFF);
        bytes[length] = '\0';
        text.text = bytes;
        text.length = length;
      }
      break;
    default:
      // Logged and answered as the host-text conversion answers it.
      converted = ClientObject::CStringToEI_Text(&text, "") != 0;
      break;
  }
  char shown[kCaptureBytes];
  CaptureLogText(capture_units_, capture_cursor_, shown);
  DorvikDebug::Print("ClientObject::EndTextCapture() - passing \"%s\" to vorla (converted ok = %c)\n",
                     shown, converted ? 'y' : 'N');
  CallEI_EndKeyInput(owner_.handle(), &text);
  if (bytes) DV_FREE(bytes);
  if (capture_encoding_ == kTextNone && text.text) DV_FREE(const_cast<void*>(text.text));
  capture_active_ = false;
  owner_.DoPlayAndUpdate();
}

void InstanceInput::CancelTextCapture() {
  capture_active_ = false;
  DorvikDebug::Print("ClientObject::CancelTextCapture()\n");
  CallEI_CancelKeyInput(owner_.handle());
}

int InstanceInput::CaptureKey(const void* key, bool press) {
  const uint16_t id = key ? static_cast<const EI_KeyRecord*>(key)->key : 0;
  const char* who = press ? "_OfferKeyPressEvent" : "_OfferKeyEvent";
  if (IgnoredByCapture(id)) return 1;
  switch (id) {
    case kKeyBackspace:
      // The last character goes, both units of one beyond the basic plane.
      if (capture_cursor_ > 0) --capture_cursor_;
      if (capture_cursor_ > 0 && IsLowSurrogate(capture_units_[capture_cursor_]) &&
          IsHighSurrogate(capture_units_[capture_cursor_ - 1])) {
        --capture_cursor_;
      }
      return 1;
    case kKeyEnter:
    case kKeyEnd31:
      EndTextCapture();
      return 1;
    case kKeyEscape:
      CancelTextCapture();
      return 1;
    default:
      break;
  }
  // A key event leaves one place of the maximum free, a press none.
  const int room = press ? capture_max_ : capture_max_ - 1;
  if (capture_cursor_ >= room || capture_cursor_ >= kCaptureBytes - 1) {
    DorvikDebug::Print("ClientObject::%s() - overflow - discarding input\n", who);
    return 1;
  }
  const uint8_t c = static_cast<uint8_t>(id & 0xFF);
  if (c < 32 || c == 255) {
    DorvikDebug::Print("ClientObject::%s() - keycode %x out of range\n", who,
                       static_cast<unsigned>(id));
    return 1;
  }
  capture_units_[capture_cursor_++] = c;
  return 1;
}

void InstanceInput::MapPointer(int* x, int* y, int screen_width, int screen_height) const {
  // A screen of no size maps nothing.
  if (mouse_scale_width_ && mouse_scale_height_ && screen_width > 0 && screen_height > 0) {
    *x = static_cast<int>(int64_t{*x} * mouse_scale_width_ / screen_width);
    *y = static_cast<int>(int64_t{*y} * mouse_scale_height_ / screen_height);
  }
  *x += mouse_offset_x_;
  *y += mouse_offset_y_;
}

// ---- One instance ----

int ClientObject::_OfferKeyEvent(const void* key, int type) {
  if (!m_mmobj) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::_OfferKeyEvent(%d) error - no player instance\n", type);
    return 0;
  }
  if (m_input.keyEventOfferMask() == 0) return 1;
  if (m_input.captureActive()) {
    // The text is taken when a key comes up.
    if (type != DeviceEvent::kKeyUp) return 1;
    return m_input.CaptureKey(key, false);
  }
  const int result = CallEI_KeyEvent(m_mmobj, key, type);
  if (result == 1) DoPlayAndUpdate();
  return result;
}

int ClientObject::_OfferKeyPressEvent(const void* key) {
  if (m_input.keyEventOfferMask() == 0) return 1;
  if (m_input.captureActive()) return m_input.CaptureKey(key, true);
  const int result = CallEI_KeyPressEvent(m_mmobj, key);
  if (result == 1) DoPlayAndUpdate();
  return result;
}

int ClientObject::_OfferMouseEvent(int x, int y, int type) {
  if (!m_mmobj) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::_OfferMouseEvent(%d,%d,%d) error - no player instance\n",
                            x, y, type);
    return 0;
  }
  const int screen_width = m_settings ? m_settings->screenWidth : 0;
  const int screen_height = m_settings ? m_settings->screenHeight : 0;
  m_input.MapPointer(&x, &y, screen_width, screen_height);
  const int result = CallEI_MouseEvent(m_mmobj, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                       type);
  if (result == 1) DoPlayAndUpdate();
  return result;
}

// ---- Routing ----

namespace {

// Offers to the master, then to the slave, as the route mask says; missing
// is told of a side that has no instance. The last offer's result, 0 when
// none was made.
template <typename Offer, typename Missing>
int Route(Offer offer, Missing missing) {
  int result = 0;
  const unsigned mask = ClientObject::process().InputRouteMask();
  if (mask & 1) {
    if (ClientObject* master = ClientObject::GetMaster())
      result = offer(master, "MouseMaster");
    else
      missing("master", kReportNoMaster);
  }
  if (mask & 2) {
    if (ClientObject* slave = ClientObject::GetSlave())
      result = offer(slave, "MouseSlave");
    else
      missing("slave", kReportNoSlave);
  }
  return result;
}

void NobodyMissed(const char*, int) {}

}  // namespace

int ClientObject::RouteKeyEvent(const void* key, int type) {
  return Route([=](ClientObject* c, const char*) { return c->_OfferKeyEvent(key, type); },
               NobodyMissed);
}

int ClientObject::RouteKeyPressEvent(const void* key) {
  return Route([=](ClientObject* c, const char*) { return c->_OfferKeyPressEvent(key); },
               NobodyMissed);
}

int ClientObject::RouteMouseEvent(int x, int y, int type) {
  return Route(
      [=](ClientObject* c, const char* trace) {
        TimingTrace(trace, x + type * 10000L);
        return c->_OfferMouseEvent(x, y, type);
      },
      [=](const char* side, int debug_bit) {
        if (Options().touchDebugFlags & debug_bit) {
          DorvikDebug::Print(
              "ClientObject::OfferMouseEvent(%d,%d,%d) - no %s instance to offer to!\n", x, y,
              type, side);
        }
      });
}

int ClientObject::OfferMouseEvent(int x, int y, int kind) { return RouteMouseEvent(x, y, kind); }

int ClientObject::OfferKeyEvent(const DeviceKeyRecord& key, int kind) {
  const DeviceKeyText k(key);
  return RouteKeyEvent(&k.record, kind);
}

int ClientObject::OfferKeyPressEvent(const DeviceKeyRecord& key) {
  const DeviceKeyText k(key);
  return RouteKeyPressEvent(&k.record);
}
