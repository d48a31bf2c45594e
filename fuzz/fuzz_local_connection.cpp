// LocalConnection messages as another instance posts them: the kept
// player's script listens on "_fz" (allowing every domain), and the input
// is written into the shared segment's message slot as a poster writes it,
// after the connection name as a string value (bit 0 of the first byte
// clear; set: the input alone, name included). The next frame's poll reads
// it (sender, method, arguments) and calls the method.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/data/local_connection_manager.h"
#include "player/runtime/random.h"

namespace {

const char kScript[] =
    "if (lc == undefined) {"
    "  lc = new LocalConnection();"
    "  lc.allowDomain = function (d) { return true; };"
    "  lc.allowInsecureDomain = function (d) { return true; };"
    "  lc.m = function (a, b, c) { r = a; s = b; };"
    "  lc.connect(\"_fz\");"
    "}";

void PutWord(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  enginetest::EngineDriver* driver = fuzzhost::SharedDriver(8, kScript);
  if (!driver) return 0;
  LocalConnectionManager* manager = driver->player()->net().local_connection();
  uint8_t* segment = manager ? manager->segment() : nullptr;
  if (!segment) return 0;
  using namespace lcsegment;
  uint8_t* slot = segment + kMessage;
  uint32_t length = 0;
  if ((data[0] & 1) == 0) {
    static const uint8_t kName[] = {2, 0, 3, '_', 'f', 'z'};
    memcpy(slot, kName, sizeof kName);
    length = sizeof kName;
  }
  const size_t room = kMessageCapacity - length;
  const size_t n = size - 1 < room ? size - 1 : room;
  memcpy(slot + length, data + 1, n);
  length += static_cast<uint32_t>(n);
  PutWord(segment + kMessageTime, ClockMillis31());
  PutWord(segment + kMessageLength, length);
  driver->Step();
  driver->ForgetHistory();
  // A message nobody took is gone before the next input.
  PutWord(segment + kMessageLength, 0);
  return 0;
}
