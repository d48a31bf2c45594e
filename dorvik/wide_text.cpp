/*
 * Owns a UTF-16 copy of an 8-bit text for the object's lifetime.
 */
#include "dorvik/wide_text.h"

#include "dorvik/client_object.h"
#include "dorvik/dorvik_mem.h"

WideText::WideText(const char* text) : record_{nullptr, kTextUTF16, 0} {
  // A failed conversion must leave null, which the destructor skips.
  if (text && !ClientObject::CStringToEI_Text(&record_, text)) record_.text = nullptr;
}

WideText::~WideText() {
  if (record_.text) DV_FREE(const_cast<void*>(record_.text));
}
