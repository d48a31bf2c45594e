#include "player/media/sound_info.h"

#include "player/script/swf_reader.h"

void ReadSoundInfo(SwfReader* reader, SoundInfo* out) {
  uint32_t flags = reader->ReadU8();
  if (!out) {
    if (flags & 1) reader->Skip(4);
    if (flags & 2) reader->Skip(4);
    if (flags & 4) reader->Skip(2);
    if (flags & 8) reader->Skip(reader->ReadU8() * 8);
    return;
  }
  out->sync_flags = static_cast<int32_t>(flags >> 4);
  if (flags & 1) out->in_point = static_cast<int32_t>(reader->ReadU32());
  if (flags & 2) out->out_point = static_cast<int32_t>(reader->ReadU32());
  if (flags & 4) out->loop_count = reader->ReadU16();
  if (flags & 8) {
    const int count = reader->ReadU8();
    int whole = 0;
    for (int i = 0; i < count; ++i) {
      SoundEnvelopePoint point;
      point.position = static_cast<int32_t>(reader->ReadU32());
      point.left = reader->ReadU16();
      point.right = reader->ReadU16();
      // The end of the data ends the points: none of zeros follow.
      if (reader->failed()) break;
      // Points beyond the eighth are read past but not kept.
      if (i < kMaxEnvelopePoints) out->envelope[i] = point;
      whole = i + 1;
    }
    out->envelope_count = whole < kMaxEnvelopePoints ? whole : kMaxEnvelopePoints;
  }
}
