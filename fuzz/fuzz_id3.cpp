// ID3 tags as a sound's id3 property reads them: the version-2 header, then
// every text frame with the engine heap holding its text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/core/sound/id3_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorePlayer* player = fuzzhost::SharedPlayer();
  if (!player) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  Id3Reader reader;
  if (reader.ReadHeader(bytes.data(), static_cast<int32_t>(bytes.size())) <= 0) return 0;
  const char* id = nullptr;
  const char* text = nullptr;
  for (int frames = 0; frames < 100000 && reader.NextTextFrame(player->HeapAllocator(), &id, &text) == 1; ++frames) {
  }
  return 0;
}
