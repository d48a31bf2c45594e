// A port text handed to the engine for the length of one call. The port
// creates its players with host strings in UTF-16 (creation flag 0x400),
// and the engine takes a host text only in that encoding: an 8-bit text
// (a URL, a name) is widened first, or the engine would drop it.
#ifndef DORVIK_WIDE_TEXT_H_
#define DORVIK_WIDE_TEXT_H_

#include "player/host/host_records.h"

class WideText {
 public:
  explicit WideText(const char* text);
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // The UTF-16 record; without a text for a null text or when memory ran
  // out.
  const EI_Text* record() const { return &record_; }

 private:
  EI_Text record_;
};

#endif  // DORVIK_WIDE_TEXT_H_
