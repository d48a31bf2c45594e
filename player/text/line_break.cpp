/*
 * Answers whether a line may end between two adjacent character codes. Alphabetic pairs go to a
 * hyphen and white-space test, other pairs to one rule template that is handed a list lookup, over
 * either sorted Unicode arrays or compact code-page lists. No state is kept between calls, so the
 * tests may be called in any order.
 */
#include "player/text/line_break.h"

#include <algorithm>
#include <cstddef>

#include "kinsoku_tables.h"
#include "player/runtime/multibyte_text.h"

namespace {

// CodePageRulesAllowBreak indexes a code page's lists with these values, so their order must match
// the table.
enum KinsokuList { kLead, kFollow, kPrefix, kPostfix };

template <size_t N>
bool InSet(const uint16_t (&set)[N], uint16_t code) {
  // The search is binary, so a set must stay sorted in ascending order.
  return std::binary_search(set, set + N, code);
}

bool InUnicodeList(KinsokuList list, uint16_t code) {
  switch (list) {
    case kLead:
      return InSet(kKinsokuUnicodeLead, code);
    case kFollow:
      return InSet(kKinsokuUnicodeFollow, code);
    case kPrefix:
      return InSet(kKinsokuUnicodePrefix, code);
    case kPostfix:
      return InSet(kKinsokuUnicodePostfix, code);
  }
  return false;
}

// Walks a list in its compact form (see kinsoku_tables.h).
bool InCompactList(const uint8_t* p, uint16_t code) {
  // The bytes 1, 0x81, 2, 0x41, 0x43, 0x50, 0 match 0x8141 to 0x8143 and 0x8150: 1 sets the lead
  // byte, 2 opens a range, 0 ends the list.
  unsigned high = 0;
  while (*p != 0) {
    if (p[0] == 1) {
      high = p[1];
      p += 2;
    } else if (p[0] == 2) {
      if (code >= high * 256 + p[1] && code <= high * 256 + p[2]) return true;
      p += 3;
    } else {
      if (code == high * 256 + p[0]) return true;
      ++p;
    }
  }
  return false;
}

bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }

// The rule-set test, over whichever lists in_list answers for.
template <typename InList>
bool RulesAllowBreak(uint16_t before, uint16_t after, InList in_list) {
  if (in_list(kLead, before)) return false;
  if (in_list(kFollow, after)) return false;
  if (IsDigit(after) && in_list(kPrefix, before)) return false;
  if (!IsDigit(before)) return true;
  return !in_list(kPostfix, after);
}

bool LatinBreak(uint16_t before, uint16_t after) {
  return before == '-' || before == ' ' || after == ' ' || before == '\t' || after == '\t';
}

}  // namespace

bool UnicodeRulesAllowBreak(uint16_t before, uint16_t after) {
  return RulesAllowBreak(before, after, InUnicodeList);
}

bool CodePageRulesAllowBreak(uint16_t before, uint16_t after, int code_page) {
  if (!IsDoubleByteCodePage(code_page)) return true;
  // The check above keeps this index within the table: code page 10 uses row 0.
  const uint8_t* const* lists = kKinsokuCodePageLists[code_page - 10];
  return RulesAllowBreak(before, after, [lists](KinsokuList list, uint16_t code) {
    return InCompactList(lists[list], code);
  });
}

bool CanBreakLine(uint16_t before, uint16_t after, int code_page, int swf_version) {
  if (swf_version <= 5) {
    if (before < 128 && after < 128) return LatinBreak(before, after);
    // Without this test the call below would allow the break.
    if (!IsDoubleByteCodePage(code_page)) return false;
    return CodePageRulesAllowBreak(before, after, code_page);
  }
  auto alphabetic = [](uint16_t c) {
    return c <= 0x04FF || (c >= 0x0530 && c <= 0x06FF) || (c >= 0x1E00 && c <= 0x22FF);
  };
  if (alphabetic(before) && alphabetic(after)) return LatinBreak(before, after);
  return UnicodeRulesAllowBreak(before, after);
}

bool CanBreakUnicodeWrap(uint16_t before, uint16_t after) {
  auto alphabetic = [](uint16_t c) {
    return c <= 0x04FF || (c >= 0x0530 && c <= 0x05FF) || (c >= 0x1E00 && c <= 0x22FF);
  };
  if (!alphabetic(before) || !alphabetic(after)) return UnicodeRulesAllowBreak(before, after);
  return before == '-' || before == ' ' || after == '-' || after == ' ';
}

bool CanBreakCodePageWrap(uint16_t before, uint16_t /*after*/) {
  return before == '-' || before == ' ';
}
