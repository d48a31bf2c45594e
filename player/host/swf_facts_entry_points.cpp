// The entry points a host uses on SWF data before any player has it: the
// check that data is a movie the player takes, the header's facts (frame
// rectangle, version byte, frame count) and the movie's metadata text. They
// take no handle and keep nothing.
//
// All of it is data from outside: every read stays within the length the
// host gives and, for a compressed movie, within the bytes inflated.
#include "player/core/movies/movie_header.h"
#include "player/host/entry_points.h"

namespace {

// The smallest scratch area the host must give: room for the pool that
// inflates the start of a compressed movie.
constexpr uint32_t kMinimumScratch = 61440;

bool ScratchTooSmall(const void* scratch, uint32_t scratch_size) {
  return !scratch || scratch_size < kMinimumScratch;
}

}  // namespace

int32_t EI_ValidateSWF(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratch_size) {
  if (ScratchTooSmall(scratch, scratch_size)) return -1;
  return ValidateSwf(data, length, scratch, scratch_size);
}

int32_t EI_GetSWFInfo(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratch_size,
                      EI_SWFInfo* info) {
  if (ScratchTooSmall(scratch, scratch_size)) return -1;
  if (!info) return 0;
  SwfFacts facts = {};
  facts.version = info->version;
  const int result = ReadSwfFacts(data, length, scratch, scratch_size, &facts);
  info->version = facts.version;
  if (result != 1) return result;
  info->xmin = facts.frame.xmin;
  info->xmax = facts.frame.xmax;
  info->ymin = facts.frame.ymin;
  info->ymax = facts.frame.ymax;
  info->frame_count = facts.frame_count;
  return 1;
}

int32_t EI_GetSWFMetadata(const uint8_t* data, uint32_t length, EI_SWFMetadata* metadata) {
  if (!metadata) return -1;
  metadata->text = nullptr;
  metadata->length = 0;
  const EI_MetadataAllocator* host = metadata->allocator;
  SwfMetadataAllocator memory = {nullptr, nullptr, nullptr};
  if (host) memory = {host->context, host->allocate, host->free};
  SwfMetadataResult result = {nullptr, 0, host ? &memory : nullptr};
  const int status = GetSwfMetadata(data, length, &result);
  if (status == 1) {
    metadata->text = result.text;
    metadata->length = result.length;
  }
  return status;
}
