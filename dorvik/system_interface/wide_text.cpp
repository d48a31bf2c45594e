/*
 * Widens an 8-bit text on construction and frees the buffer on destruction.
 */
#include "dorvik/system_interface/wide_text.h"

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"

WideText::WideText(const char* text) : record_{nullptr, kTextUTF16, 0} {
  // Nulling after failure leaves the destructor nothing to free.
  if (text && !ClientObject::CStringToEI_Text(&record_, text)) record_.text = nullptr;
}

WideText::~WideText() {
  if (record_.text) DV_FREE(const_cast<void*>(record_.text));
}
