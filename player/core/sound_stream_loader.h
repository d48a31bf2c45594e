// The loader of a streaming MP3 load: its input queue of receive buffers,
// the converter ring and the output queue of converted movie chunks, and the
// status record with the seek points.
//
// Only what the movie loader calls is here; the queues and the conversion
// come with the stream-sound work.
#ifndef PLAYER_CORE_SOUND_STREAM_LOADER_H_
#define PLAYER_CORE_SOUND_STREAM_LOADER_H_

#include <cstdint>

class Allocator;
class Movie;
struct SoundStreamStatus;

class SoundStreamLoader {
 public:
  // A loader for the movie, or null.
  static SoundStreamLoader* Create(Movie* movie);
  static void Destroy(SoundStreamLoader* loader);
  static void FreeStatus(SoundStreamStatus* status, Allocator* allocator);
  // The status record in the slot, expecting that many input bytes.
  bool MakeStatus(SoundStreamStatus** slot, int32_t expected_input);
  // A full receive buffer goes to the input queue.
  void QueueInput(uint8_t* buffer, int32_t length);
  // Playback reached the sound data at `data`: chunks before it may go.
  void MarkPlayed(const uint8_t* data);
};

#endif  // PLAYER_CORE_SOUND_STREAM_LOADER_H_
