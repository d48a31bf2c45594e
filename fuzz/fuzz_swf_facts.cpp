// The host's queries on SWF data without a player: validation, the header's
// facts and the metadata text; and what a level-0 load's first bytes show,
// judged as they arrive (a verdict on some of the bytes is the verdict on
// all of them, or waits). The first input byte is a mode; the rest is
// the data, in a block of exactly its bytes. With mode bit 0 the data's
// body (after its 8 header bytes) is deflated here first and the signature
// becomes "CWS", so that mutations reach the inflated header and tags
// rather than stopping at the zlib stream; with bit 1 the host gives no
// free function (compressed metadata is then refused).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "player/core/movies/movie_header.h"
#include "player/host/entry_points.h"
#include "tests/support/counting_host_memory.h"

namespace {

constexpr uint32_t kScratch = 65535;

// The header with a "CWS" signature and the body deflated; the bytes
// unchanged when they are too short for a header.
std::vector<uint8_t> Compressed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  if (size < 8) return out;
  uLongf n = compressBound(static_cast<uLong>(size - 8));
  out.resize(8 + n);
  if (compress(out.data() + 8, &n, data + 8, static_cast<uLong>(size - 8)) != Z_OK) {
    return std::vector<uint8_t>(data, data + size);
  }
  out.resize(8 + n);
  out[0] = 'C';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (mode & 1) bytes = Compressed(bytes.data(), bytes.size());
  // Exactly the bytes: a read past them is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) memcpy(exact.get(), bytes.data(), bytes.size());
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  static std::vector<uint8_t> scratch(kScratch);

  const int32_t valid = EI_ValidateSWF(exact.get(), length, scratch.data(), kScratch);
  if (valid < -1 || valid > 1) __builtin_trap();
  EI_SWFInfo info = {};
  const int32_t facts = EI_GetSWFInfo(exact.get(), length, scratch.data(), kScratch, &info);
  if (facts < -1 || facts > 1) __builtin_trap();

  const LevelContent whole = JudgeLevelContent(exact.get(), length, true);
  if (whole == LevelContent::kUndecided) __builtin_trap();
  for (const size_t part : {static_cast<size_t>(length / 2), static_cast<size_t>(length ? length - 1 : 0),
                            kLevelContentBytes}) {
    if (part > length) continue;
    const LevelContent verdict = JudgeLevelContent(exact.get(), part, false);
    if (verdict != LevelContent::kUndecided && verdict != whole) __builtin_trap();
  }

  CountingHostMemory memory;
  if (mode & 2) memory.callbacks.free = nullptr;
  EI_SWFMetadata record = {nullptr, 0, &memory.callbacks};
  const int32_t found = EI_GetSWFMetadata(exact.get(), length, &record);
  if (found == 1) {
    // The text and its terminator are the host's, and nothing else is.
    if (!record.text || record.text[record.length] != 0 || memory.live != 1) __builtin_trap();
    CountingHostMemory::Free(&memory, record.text);
  } else if (record.text || memory.live != 0) {
    __builtin_trap();
  }
  return 0;
}
