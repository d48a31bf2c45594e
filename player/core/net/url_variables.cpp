// Variables in URL-encoded form (name=value&name=value) set as string
// members of an object: loaded variables, a movie's query string. Names
// and values are decoded ("%XX" escapes, "+" a blank) in the given version;
// a "useCodepage=true" pair anywhere switches every pair to the platform
// code page.
#include <cstring>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/url_text.h"
#include "player/runtime/port_services.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_object.h"

namespace {

// Whether "useCodepage" followed by "=" and "true" stands anywhere in the
// text.
bool AsksForCodePage(const char* text) {
  static const char kName[] = "useCodepage=true";
  return strstr(text, kName) != nullptr;
}

// Decodes raw text up to the first of the stop characters (or the end)
// into out; the position of the stop character (or the NUL). A part that
// holds no escape and no "+" decodes to itself: *plain is then true and
// out is left empty, so that a long value is copied once, into its string.
const char* DecodePart(CodePageConverter* converter, const char* text, const char* stops,
                       StringBuffer* out, bool* plain, int swf_version, bool code_page) {
  out->Clear();
  // The part's end is found as the decoding finds it (an escape or a
  // multi-byte sequence may take a stop character with it).
  const char* end = text;
  bool unchanged = true;
  while (*end && !strchr(stops, *end)) {
    if (*end == '%' || *end == '+') unchanged = false;
    end = AppendURLDecodedChar(converter, end, nullptr, swf_version, code_page, false, code_page);
  }
  *plain = unchanged;
  if (unchanged) return end;
  // Decoding never lengthens a part: an escape of three characters gives
  // at most one code-page character, three bytes of UTF-8.
  out->Reserve(static_cast<size_t>(end - text) + 1);
  while (*text && !strchr(stops, *text)) {
    text = AppendURLDecodedChar(converter, text, out, swf_version, code_page, false, code_page);
  }
  return text;
}

}  // namespace

void CorePlayer::DecodeURLVariables(AsObject* target, const char* text, int swf_version,
                                    bool code_page, bool /*from_host*/) {
  if (!target || !text) return;
  bool in_code_page = code_page;
  if ((!code_page || strchr(text, '%')) && AsksForCodePage(text)) in_code_page = true;
  Allocator* cells = ScriptAllocator();
  StringBuffer name(cells, 5);
  StringBuffer value(cells, 5);
  // Many short pairs make many more bytes of variables than of text.
  OutsideParse room(this);
  const char* p = text;
  while (*p && !stopping()) {
    if (!room.HasRoom()) {
      PortLog(kLogError, "CorePlayer::DecodeURLVariables() stops: the heap is down to its reserve\n");
      break;
    }
    const char* name_start = p;
    bool plain = false;
    p = DecodePart(this, p, "=&", &name, &plain, swf_version, in_code_page);
    // The name is looked up as a terminated text.
    if (plain && p > name_start) name.AppendBytes(name_start, static_cast<size_t>(p - name_start));
    StringHandle::Bytes as_is = {"", 0};
    value.Clear();
    if (*p == '=') {
      const char* value_start = p + 1;
      p = DecodePart(this, value_start, "&", &value, &plain, swf_version, in_code_page);
      if (plain) as_is = {value_start, static_cast<size_t>(p - value_start)};
    }
    if (*p == '&') ++p;
    if (name.length() == 0) continue;
    if (value.length() > 0) as_is = {value.data(), value.length()};
    AsValue string = AsValue::Undefined();
    string.SetStringBytes(cells, as_is, swf_version, 0);
    target->SetPropertyByName(name.data(), &string, 0, 0, false);
    string.Release(cells);
  }
}

void CorePlayer::DecodeURLVariables(Timeline* clip, const char* text, int swf_version) {
  if (clip) DecodeURLVariables(&clip->script_object, text, swf_version, UseCodepage(), false);
}

void CorePlayer::DecodeMovieQueryString(Movie* movie, const char* url) {
  const char* query = url ? strchr(url, '?') : nullptr;
  if (!movie || !query) return;
  // The query's variables are the movie's own: set as its code sets them.
  SecurityContextScope scope(this);
  scope.EnterForObject(&movie->script_object);
  DecodeURLVariables(&movie->script_object, query + 1, movie->GetSwfVersion(), UseCodepage(),
                     QueryStringFlag() != 0);
}

// Loaded variables in the host's code page: the escapes become the bytes
// they stand for, except the four that would split or re-escape a pair,
// and the whole is then read from the code page into UTF-8. The pairs are
// decoded again when they are set.
char* PlayerNet::DecodeLoadedVariables(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  StringBuffer decoded(allocator, 5);
  if (!decoded.Reserve(strlen(text) + 1)) return nullptr;
  const int version = player_.GetActiveSwfVersion();
  while (*text) text = AppendURLDecodedChar(&player_, text, &decoded, version, true, true, false);
  return TextToUTF8(allocator, &player_, reinterpret_cast<const uint8_t*>(decoded.c_str()),
                    kEncodingCodePage);
}
