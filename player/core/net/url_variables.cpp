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
// into out; the position of the stop character (or the NUL).
const char* DecodePart(CodePageConverter* converter, const char* text, const char* stops,
                       StringBuffer* out, int swf_version, bool code_page) {
  out->Clear();
  // Room for this part only (an escape may take a stop character with it,
  // so its end is found as the decoding finds it): room for the whole rest
  // of the text would make every part cost the length of the text.
  const char* end = text;
  while (*end && !strchr(stops, *end)) {
    end = AppendURLDecodedChar(converter, end, nullptr, swf_version, code_page, false, code_page);
  }
  out->Reserve(static_cast<size_t>(end - text) * 3 + 1);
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
    p = DecodePart(this, p, "=&", &name, swf_version, in_code_page);
    if (*p == '=') {
      p = DecodePart(this, p + 1, "&", &value, swf_version, in_code_page);
    } else {
      value.Clear();
    }
    if (*p == '&') ++p;
    if (name.length() == 0) continue;
    AsValue string = AsValue::Undefined();
    string.SetCString(cells, value.data() ? value.data() : "", swf_version, 0);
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
