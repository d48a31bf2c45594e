#include "player/host/platform_url_stream.h"

#include <new>

#include "player/host/host_call.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"

namespace {

// Request flags the open record reports.
constexpr uint32_t kFlagNoInputContext = 0x20;
constexpr uint32_t kFlagIntoTarget = 0x80;
constexpr uint32_t kFlagIntoObject = 0x100;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a scheme that a URL text names without "//" after it
// ("sys:/x", "mailto:x": a letter and at least one more letter, digit, '+',
// '-' or '.', then ':'), 0 for any other text. One letter and ':' is a
// drive path. The URL parse takes such a text for a local path, and the
// host would open it as one.
size_t UnknownSchemeLength(const char* text) {
  if (!IsLetter(text[0])) return 0;
  size_t n = 1;
  while (IsLetter(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '+' || text[n] == '-' ||
         text[n] == '.')
    ++n;
  if (n < 2 || text[n] != ':' || (text[n + 1] == '/' && text[n + 2] == '/')) return 0;
  return n + 1;
}

}  // namespace

const char kURLStreamPlayerVersion[] = "9,1,122,0";

PlatformURLStream* PlatformURLStream::Create(CorePlayer* player) {
  // From the engine's own heap, like the rest of the load's records; the
  // owner word lets operator delete give it back there.
  void* block = player ? AllocatorNew(sizeof(PlatformURLStream), player->HeapAllocator(), 1)
                       : nullptr;
  if (!block) {
    // Straight to the host: the error policy would need memory of its own.
    CallSI_NotifyError(player, EI_StreamAllocationError);
    return nullptr;
  }
  return new (block) PlatformURLStream(player);
}

bool PlatformURLStream::Open() {
  if (!url.full_text().length()) return false;
  const char* text = url.full_text().c_str();
  if (const size_t scheme = UnknownSchemeLength(text)) {
    PortLog(kLogError, "PlatformURLStream::Open(): unknown scheme \"%.*s\" in \"%s\", nothing opened\n",
            static_cast<int>(scheme), text, text);
    return false;
  }
  const InputEventContext context = {static_cast<int32_t>(input_kind), 0, input_serial};
  SI_URLStreamOpen record = {};
  record.protocol = url.scheme().c_str();
  record.host = url.host().c_str();
  record.port = static_cast<uint16_t>(url.port());
  record.location = url.path().c_str();
  record.post_data = post_data;
  record.post_length = static_cast<uint32_t>(post_length);
  record.content_type = request_headers;
  record.post = (post_data || request_headers) ? 1 : 0;
  record.into_target = (flags & kFlagIntoTarget) ? 1 : 0;
  record.context = &context;
  record.no_input_context = (flags & kFlagNoInputContext) ? 1 : 0;
  record.into_object = (flags & kFlagIntoObject) ? 1 : 0;
  record.version = kURLStreamPlayerVersion;
  const int32_t answer = CallSI_OpenURLStream(owner_player, &record, static_cast<int32_t>(id));
  return (answer & 0xFFFF) != 0;
}
