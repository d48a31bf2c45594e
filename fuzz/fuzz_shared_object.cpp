// A SharedObject's stored record as the host hands it back: read by the
// value serializer into the object's data, links tracked, under the name
// "so" (bit 0 of the first byte: the record of a strict reader).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/data/value_serializer.h"
#include "player/script/as_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CorePlayer* player = fuzzhost::SharedPlayer();
  if (!player) return 0;
  // The record in a buffer of its own size, as the host fills one.
  const std::vector<uint8_t> record(data + 1, data + size);
  AsObject* target = AsObject::New(player, false);
  if (!target) return 0;
  ValueSerializer reader(record.data(), static_cast<int32_t>(record.size()), player, (data[0] & 1) != 0);
  reader.set_track_links(true);
  StoredRecordHeader header;
  header.name = "so";
  reader.ReadRecord(&header, target);
  return 0;
}
