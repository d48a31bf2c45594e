// URL texts: the input up to its first newline is one text, the rest a
// second (a relative text against the first, or a base for it). Each lives
// in a block of exactly its bytes, so a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "player/core/core_player.h"
#include "player/core/net/policy_file_manager.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/string_buffer.h"
#include "tests/support/test_allocator.h"

namespace {

// A NUL-terminated copy of the bytes up to their first NUL.
std::unique_ptr<char[]> ExactText(const uint8_t* data, size_t size) {
  // The input carries no terminator, so the scan is bounded by size. The bytes "a", NUL, "b" give
  // n = 1 and a two-byte block.
  const size_t n = strnlen(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char[]> block(new char[n + 1]);
  memcpy(block.get(), data, n);
  block[n] = 0;
  return block;
}

KnownURLSchemes* Schemes() {
  static KnownURLSchemes list;
  static KnownURLSchemes* known = GetKnownURLSchemes(&list);
  return known;
}

// Results are mostly dropped, but each string handed back goes to the same allocator, because the
// caller counts its live blocks after both calls.
void Exercise(const char* text, const char* other, TestAllocator* allocator) {
  const size_t n = strlen(text);
  for (int code_page : {0, 12}) {
    URL url(allocator);
    url.set_code_page(static_cast<uint16_t>(code_page));
    url.SetFromText(text, nullptr, false);
    url.IsValid();
    URL normal(allocator);
    normal.set_code_page(static_cast<uint16_t>(code_page));
    normal.SetNormalized(text);
    // The two texts swap roles here: text is resolved against other, then other against the url
    // built from text.
    URL base(allocator, other, nullptr, false, nullptr);
    URL resolved(allocator, text, &base, true, other);
    URL against(allocator, other, &url, true, nullptr);
    StringBuffer domain(allocator, 5);
    against.GetSandboxDomain(&domain, nullptr, false, Schemes());
  }
  for (bool valid : {false, true}) {
    if (char* r = URL::ResolveRelative(allocator, text, other, valid)) allocator->Free(r);
    if (char* r = URL::ResolveRelative(allocator, other, text, valid)) allocator->Free(r);
  }
  // One buffer serves the next four calls, with nothing clearing it here between them.
  StringBuffer out(allocator, 5);
  URL::StripDefaultPort(allocator, text, &out);
  ResolveDotSegments(text, &out);
  UnescapeDotAndSlash(text, &out);
  NormalizeURLText(text, &out, 12);
  if (char* e = EscapeURLText(allocator, text)) allocator->Free(e);
  for (bool keep : {false, true}) {
    // The reduction takes a writable text, so each pass gets a fresh copy, terminator included,
    // and text stays intact for the calls below.
    std::unique_ptr<char[]> copy(new char[n + 1]);
    memcpy(copy.get(), text, n + 1);
    ReduceURLToDomain(Schemes(), allocator, copy.get(), keep);
  }
  if (char* s = URLSchemeOf(allocator, text)) allocator->Free(s);
  IsPrivateIPv4Address(text);
  IsScriptURL(text);
  KnownSchemeIndex(Schemes(), text);
  const char* host = nullptr;
  int32_t host_length = 0;
  int32_t port = 0;
  // A parse that succeeds must give a non-empty host and a port of at least 1.
  if (ParseSocketURL(text, &host, &host_length, &port) && (host_length <= 0 || port < 1)) abort();
  for (bool keep : {false, true}) URLsHaveSameDomain(Schemes(), allocator, text, other, keep);
  IsWindowTarget(text);
  IsNewWindowRequest(false, text, 0, 6);
  // The length stands in for a port: an empty text asks about -2, two characters about 0, three
  // about 1.
  IsPortAllowed(static_cast<int32_t>(n) - 2, URL::kHttp);
  for (const char* p = text; *p; p = NextChar(p, 12)) {
  }
  for (int version : {5, 6}) {
    // Bits 0 and 1 of flags drive two separate arguments, so each version sees all four
    // combinations.
    for (int flags = 0; flags < 4; ++flags) {
      StringBuffer decoded(allocator, 5);
      decoded.Reserve(n + 1);
      for (const char* p = text; *p;) {
        // The returned pointer is the next read position, so the loop ends only when it lands
        // exactly on the terminator.
        p = AppendURLDecodedChar(nullptr, p, &decoded, version, flags & 1, (flags & 2) != 0, false);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nl = static_cast<const uint8_t*>(memchr(data, '\n', size));
  const size_t first = nl ? static_cast<size_t>(nl - data) : size;
  std::unique_ptr<char[]> text = ExactText(data, first);
  // For "ab", newline, "cd", first is 2 and the rest is 5 - 2 - 1 = 2 bytes. Without a newline,
  // other is an empty text, not null.
  std::unique_ptr<char[]> other = nl ? ExactText(nl + 1, size - first - 1) : ExactText(data, 0);
  TestAllocator allocator;
  Exercise(text.get(), other.get(), &allocator);
  // The second call swaps the texts, since many checks look only at the first argument.
  Exercise(other.get(), text.get(), &allocator);
  // Every block handed out came back.
  if (allocator.live != 0) __builtin_trap();
  return 0;
}
