// Where word wrap may break a line: between Latin-like characters only after
// a hyphen or at white space; in East Asian text between any two characters
// unless the kinsoku lists forbid it (no line ends with an opening bracket,
// none begins with closing punctuation or a small kana, a currency sign stays
// with the digit after it, a percent-like sign with the digit before it).
//
// Characters are UTF-16 codes for SWF 6 and later, host code-page codes
// (lead byte * 256 + trail byte) for older movies.
#ifndef PLAYER_TEXT_LINE_BREAK_H_
#define PLAYER_TEXT_LINE_BREAK_H_

#include <cstdint>

// The break test of line layout and the HTML reader.
bool CanBreakLine(uint16_t before, uint16_t after, int code_page, int swf_version);

// The Unicode test of word wrap; Arabic counts as non-alphabetic here.
bool CanBreakUnicodeWrap(uint16_t before, uint16_t after);

// The code-page test of word wrap: only after a hyphen or a space.
bool CanBreakCodePageWrap(uint16_t before, uint16_t after);

// The kinsoku rule sets alone: the Unicode lists, or those of double-byte
// code page 10 to 13 (any other code page has none and allows the break).
bool UnicodeRulesAllowBreak(uint16_t before, uint16_t after);
bool CodePageRulesAllowBreak(uint16_t before, uint16_t after, int code_page);

#endif  // PLAYER_TEXT_LINE_BREAK_H_
