// Text conversions the engine asks of the port: between the host code page
// and UTF-16, handed back through the engine's text setter.
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/system_interface/si_object.h"

// Reduces the setter's result to 1 for a positive value and 0 otherwise. A missing setter,
// callback or text also gives 0, but an empty text is still handed over.
int32_t SI_Object::SetCodePageResult(HostTextSetter* setter, const char* text) {
  if (!setter || !setter->set_text || !text) return 0;
  return setter->set_text(setter, text) > 0 ? 1 : 0;
}

int32_t SI_Object::SI_ConvertCStringToUTF16String(ZQ_Object* /*handle*/, const char* text,
                                                  HostTextSetter* setter) {
  if (!text || !setter) return 0;
  return ClientObject::SetUTF16Result(setter, text) > 0 ? 1 : 0;
}

int32_t SI_Object::SI_ConvertUTF16StringToCString(ZQ_Object* /*handle*/, const uint16_t* text,
                                                  HostTextSetter* setter) {
  char* converted = nullptr;
  if (text) {
    uint32_t length = 0;
    while (text[length]) ++length;
    EI_Text record = {text, kTextUTF16, length};
    converted = ClientObject::CStringFromEI_Text(&record);
  }
  if (!converted) {
    DorvikDebug::Print("SI_Object::SI_ConvertUTF16StringToCString() failed\n");
    return 0;
  }
  int32_t result = 1;
  if (!setter || SetCodePageResult(setter, converted) <= 0) {
    DorvikDebug::Print("SI_Object::SI_ConvertUTF16StringToCString() failed to set return value for %s\n",
                       converted);
    result = 0;
  }
  // Freed whether or not the setter succeeded, and only after the log line that prints it. The
  // setter therefore must not keep the pointer.
  DV_FREE(converted);
  return result;
}
