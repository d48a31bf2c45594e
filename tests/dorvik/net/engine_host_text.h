// What the engine reads of a text the port hands it: the port's players
// take host strings in UTF-16 only, so a record in any other encoding
// reads as nothing, as it does in the engine.
#ifndef TESTS_DORVIK_NET_ENGINE_HOST_TEXT_H_
#define TESTS_DORVIK_NET_ENGINE_HOST_TEXT_H_

#include <cstdint>
#include <string>

#include "player/host/host_records.h"

// The text as UTF-8, up to its length or its first terminator.
inline std::string EngineReadsHostText(const EI_Text* text) {
  std::string out;
  if (!text || !text->text || text->encoding != kTextUTF16) return out;
  const uint16_t* units = static_cast<const uint16_t*>(text->text);
  for (uint32_t i = 0; i < text->length && units[i]; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text->length && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

#endif  // TESTS_DORVIK_NET_ENGINE_HOST_TEXT_H_
