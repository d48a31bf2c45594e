#include "player/core/sound_stream_loader.h"

// Not built yet: the stream-sound work fills these in. Without a loader a
// streaming-sound load gets no receive ring and stops.

SoundStreamLoader* SoundStreamLoader::Create(Movie* /*movie*/) { return nullptr; }

void SoundStreamLoader::Destroy(SoundStreamLoader* /*loader*/) {}

void SoundStreamLoader::FreeStatus(SoundStreamStatus* /*status*/, Allocator* /*allocator*/) {}

bool SoundStreamLoader::MakeStatus(SoundStreamStatus** /*slot*/, int32_t /*expected_input*/) {
  return false;
}

void SoundStreamLoader::QueueInput(uint8_t* /*buffer*/, int32_t /*length*/) {}

void SoundStreamLoader::MarkPlayed(const uint8_t* /*data*/) {}
