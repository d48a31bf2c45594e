// URL-encoded variables as loadVariables and LoadVars.decode give them to
// the player's decoder: into a new object, read as UTF-8 or in the code
// page (bit 0 of the first byte), from a script or from the host (bit 1),
// for a movie of version 5 to 8 (bits 2-3); and into the root timeline.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/script/as_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CorePlayer* player = fuzzhost::SharedPlayer();
  if (!player) return 0;
  const int version = 5 + ((data[0] >> 2) & 3);
  const std::string text = fuzzhost::Text(data + 1, size - 1);
  AsObject* target = AsObject::New(player, false);
  if (target) player->DecodeURLVariables(target, text.c_str(), version, (data[0] & 1) != 0, (data[0] & 2) != 0);
  return 0;
}
