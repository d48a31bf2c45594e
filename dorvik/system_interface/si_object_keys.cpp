// Key input for the engine's text fields: the port captures what is typed on
// an attached keyboard and hands it back with EI_EndKeyInput.
#include <cstdio>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/si_object.h"

namespace {

// The characters of an engine text for the log: bounded by its length, one
// byte per UTF-16 unit (its low byte), cut short to fit.
const char* Shown(const EI_Text* text, char* buffer, size_t size) {
  if (!text || !text->text) return "(null)";
  size_t n = 0;
  if (text->encoding == kTextUTF16) {
    const uint16_t* units = static_cast<const uint16_t*>(text->text);
    for (; n + 1 < size && n < text->length && units[n]; ++n)
      buffer[n] = static_cast<char>(units[n] & 0xFF);
  } else if (text->encoding == kTextCodePage) {
    const char* chars = static_cast<const char*>(text->text);
    for (; n + 1 < size && n < text->length && chars[n]; ++n) buffer[n] = chars[n];
  }
  buffer[n] = '\0';
  return buffer;
}

}  // namespace

void SI_Object::SI_GetKeyInput(ZQ_Object* handle, const EI_Text* field, const EI_Text* second,
                               int32_t max_length, uint16_t flags) {
  char shown_field[ClientObject::kCaptureBytes];
  char shown_second[ClientObject::kCaptureBytes];
  DorvikDebug::Print("SI_GetKeyInput(0x%08lx,%s,%s,%d,%x)\n", Addr(handle),
                     Shown(field, shown_field, sizeof shown_field),
                     Shown(second, shown_second, sizeof shown_second), static_cast<int>(max_length),
                     static_cast<unsigned>(flags));
  ClientObject* instance = ClientObject::ForPlayer(handle);
  if (!instance) {
    DorvikDebug::Print("SI_Object::SI_GetKeyInput(0x%08lx) failed to get client object\n",
                       Addr(handle));
    return;
  }
  if (!KeyboardObject::ForPlayer(handle)) {
    DorvikDebug::Print("SI_Object::SI_GetKeyInput(0x%08lx) failed to get keyboard object\n",
                       Addr(handle));
    return;
  }
  if (KeyboardObject::ProbeKeyboardAvailable() <= 0) {
    DorvikDebug::Print("SI_Object::SI_GetKeyInput() - no keyboard attached, ignoring request\n");
    return;
  }
  instance->StartTextCapture(field, max_length);
}
