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

void InstanceInput::StartTextCapture(const EI_Text* initial, int maximum) {
  if (initial) {
    capture_text_ = *initial;
    char* converted = ClientObject::CStringFromEI_Text(initial);
    if (!converted) {
      DorvikDebug::Print("ClientObject::StartTextCapture() - unable to convert arg\n");
      return;
    }
    // The buffer holds 127 characters and the terminator, whatever the
    // field's own maximum.
    const size_t n = strnlen(converted, kCaptureBytes - 1);
    memcpy(capture_buffer_, converted, n);
    capture_buffer_[n] = '\0';
    DV_FREE(converted);
  } else {
    // The text goes back in the encoding the engine takes from this host;
    // a code-page text would be dropped at the end.
    const uint16_t host = (kPortCreationFlags & kCreateUTF16HostStrings) ? kTextUTF16 : kTextCodePage;
    capture_text_ = EI_Text{capture_buffer_, host, 0};
    capture_buffer_[0] = '\0';
  }
  capture_cursor_ = static_cast<int>(strlen(capture_buffer_));
  capture_active_ = true;
  capture_max_ = maximum >= 1 && maximum <= kCaptureBytes ? maximum : kCaptureBytes - 1;
  DorvikDebug::Print("ClientObject::StartTextCapture(%s) max=%d\n", capture_buffer_, capture_max_);
}

void InstanceInput::EndTextCapture() {
  capture_buffer_[capture_cursor_] = '\0';
  const bool converted = ClientObject::CStringToEI_Text(&capture_text_, capture_buffer_) != 0;
  DorvikDebug::Print("ClientObject::EndTextCapture() - passing \"%s\" to vorla (converted ok = %c)\n",
                     capture_buffer_, converted ? 'y' : 'N');
  CallEI_EndKeyInput(owner_.handle(), &capture_text_);
  if (converted) {
    DV_FREE(const_cast<void*>(capture_text_.text));
    capture_text_.text = nullptr;
  }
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
      if (capture_cursor_ > 0) --capture_cursor_;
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
  capture_buffer_[capture_cursor_++] = static_cast<char>(c);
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
