/*
 * Turns text into URL-encoded bytes and builds name=value lists, both by appending to a caller's
 * string buffer. AppendURLVariables walks a linked property list and sends each name and value
 * through URLEncodeText, so the separators it writes itself stay distinct from the same characters
 * inside a value. HasQuery inspects the buffer's starting content to settle the first separator.
 */
#include "player/core/net/url_encoding.h"

#include "player/core/core_player.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"

namespace {

bool IsAsciiAlphanumeric(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether the URL already has a query part: "?", "&" or "=" as characters
// (the trail byte of a double-byte character of an old movie is none).
bool HasQuery(const char* url, int swf_version, int code_page) {
  const bool double_byte = swf_version < 6 && IsDoubleByteCodePage(code_page);
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(url); p && *p; ++p) {
    if (*p == '?' || *p == '&' || *p == '=') return true;
    // The test of p[1] keeps a lone lead byte at the end from carrying the scan past the
    // terminator.
    if (double_byte && IsLeadByte(*p, code_page) && p[1]) ++p;
  }
  return false;
}

}  // namespace

void URLEncodeText(StringBuffer* out, CorePlayer* player, const char* text, int swf_version,
                   bool space_as_plus, bool code_page) {
  if (!out || !text) return;
  Allocator* allocator = player ? player->ScriptAllocator() : nullptr;
  char* converted = nullptr;
  if (swf_version >= 6 && code_page && allocator) {
    converted = player->ConvertUTF8ToCodePage(allocator, text);
  }
  // A conversion that failed leaves an empty text: the text goes as it is.
  const char* source = converted && *converted ? converted : text;
  // Bytes are encoded singly, so a multi-byte character becomes several escapes. "a b&c" gives
  // "a+b%26c" with space_as_plus and "a%20b%26c" without.
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(source); *p; ++p) {
    if (IsAsciiAlphanumeric(*p)) {
      out->AppendChar(*p);
    } else if (*p == ' ' && space_as_plus) {
      out->AppendChar('+');
    } else {
      out->AppendChar('%');
      out->AppendHexByte(*p);
    }
  }
  if (converted) allocator->Free(converted);
}

void AppendURLVariables(StringBuffer* url, CorePlayer* player, AsProperty* first,
                        int swf_version, bool no_question_mark) {
  if (!url || !player) return;
  const int code_page = player->PlatformCodePage();
  // Read before the loop, since the pairs add "=" and "&" of their own. "page" with a=1 and b=2
  // becomes "page?a=1&b=2"; "page?x=0" becomes "page?x=0&a=1&b=2".
  const bool follows_query = HasQuery(url->data(), swf_version, code_page ? code_page : 1);
  const bool use_code_page = player->UseCodepage();
  Allocator* cells = player->ScriptAllocator();
  bool written = false;
  for (AsProperty* property = first; property; property = property->next) {
    const char* name = property->name ? property->name->text() : nullptr;
    if (!name || *name == '$' || (property->flags & kPropDontEnum)) continue;
    char* value = player->ValueToString(&property->value);
    if (!value) continue;
    if (written || follows_query) {
      url->AppendChar('&');
    } else if (!no_question_mark) {
      url->AppendChar('?');
    }
    URLEncodeText(url, player, name, swf_version, true, use_code_page);
    url->AppendChar('=');
    URLEncodeText(url, player, value, swf_version, true, use_code_page);
    if (cells) cells->Free(value);
    // Set only once a pair is written, so properties skipped at the head of the list don't use up
    // the "?".
    written = true;
  }
}
