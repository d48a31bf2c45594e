// The loader of a streaming MP3 load: its input queue of receive buffers,
// the converter ring and the output queue of converted movie chunks, and the
// status record with the seek points.
//
// The MP3 bytes become, as they arrive, a movie of one SoundStreamHead and a
// ShowFrame and SoundStreamBlock per MPEG audio frame; the movie's stream
// pump plays the chunks in order (mp3_stream_conversion.cpp).
#ifndef PLAYER_CORE_SOUND_STREAM_LOADER_H_
#define PLAYER_CORE_SOUND_STREAM_LOADER_H_

#include <cstdint>

#include "player/core/sound/sound_stream_queues.h"
#include "player/runtime/fixed_number.h"

class Allocator;
class LoadRequest;
class Movie;

// What a Sound object asks of its streaming load.
struct SoundStreamStatus {
  enum SeekState : int32_t { kSeekNone = 0, kSeekWaiting = 1, kSeekFailed = 2 };
  static constexpr int32_t kSeekPointGrowth = 60;

  FixedNumber estimated_duration;  // milliseconds
  FixedNumber converted_duration;
  int32_t seek_state;
  int32_t seek_frame;
  uint32_t* seek_points;  // input byte position of each whole second
  int32_t seek_point_count;
  int32_t highest_input;
  int32_t expected_input;  // -1: not announced
};

class SoundStreamLoader {
 public:
  // The largest MPEG audio frame taken whole; longer ones are garbage.
  static constexpr int32_t kMaxFrameBytes = 1050;
  // Input enters the converter ring in pieces of at most this size.
  static constexpr int32_t kConvertPiece = 4096;

  // A loader for the movie, set up; null without memory.
  static SoundStreamLoader* Create(Movie* movie);
  static void Destroy(SoundStreamLoader* loader);
  static void FreeStatus(SoundStreamStatus* status, Allocator* allocator);

  explicit SoundStreamLoader(Movie* movie);
  // Makes the queues (when missing) and resets; false without memory.
  bool Setup();
  void Reset();
  bool IsOutputEmpty() const { return output_.Count() == 0; }
  // The movie's data becomes the queued chunk that holds the frame; false
  // when none does.
  bool SeekToFrame(int32_t frame);
  // SeekToFrame, then the movie reads on to the frame.
  bool PlayFrom(int32_t frame);
  // Playback reached the sound data at `data`: the chunk before it may go.
  void MarkPlayed(const uint8_t* data);
  // The status record in the slot (made when missing), expecting that many
  // input bytes.
  bool MakeStatus(SoundStreamStatus** slot, int32_t expected_input);
  bool AddSeekPoint(uint32_t input_position);
  int32_t GetSeekPoint(int32_t index) const;
  // A full receive buffer goes to the input queue.
  void QueueInput(uint8_t* buffer, int32_t length);

  // ---- Conversion and playback (mp3_stream_conversion.cpp) ----
  // The timeline finished its chunk: it reads on in the next one.
  void FollowTimeline();
  // A chunk of MP3 bytes arrived from the request.
  void OnData(LoadRequest* request, const uint8_t* data, int32_t count);
  // The per-frame step: queued input is converted; at the end of the input
  // the movie gets its End tag.
  void PumpFrame();
  // Converts one piece of input.
  void ConvertMp3(const uint8_t* data, int32_t count);
  // The input ended: the last partial buffer is converted with the rest.
  void EndInput(uint8_t* last_buffer, int32_t length);
  // The host's stream ended: the buffer it was filling is the last input.
  void EndOfStream();
  // Hands converted bytes to the movie.
  void DeliverSwf(uint8_t* buffer, int32_t length, int32_t first_new_frame,
                  int32_t last_new_frame);
  // The stream pump over the converted chunks.
  bool Pump();
  // The pump starts in the chunk at the offset (a stream's first block).
  void PumpFrom(const uint8_t* chunk, int32_t offset);
  bool Seek(int32_t frame);

  // Bytes a movie of n MP3 bytes needs at most: its header and per frame
  // (at most one per 24 input bytes) ShowFrame and a block header.
  static int32_t ConvertedBound(int32_t n);

  Movie* movie() const { return movie_; }
  SoundInputQueue& input() { return input_; }
  ByteRing& ring() { return ring_; }
  SwfChunkQueue& output() { return output_; }
  SoundStreamStatus* status() const { return status_; }
  bool header_pending() const { return header_pending_ != 0; }
  bool input_ended() const { return input_ended_ != 0; }
  int32_t input_position() const { return input_position_; }
  int32_t frames_converted() const { return frames_converted_; }
  int32_t bytes_converted() const { return bytes_converted_; }
  int32_t output_offset() const { return output_offset_; }

 private:
  // Queued input is converted while the output has room for it.
  void ConvertQueued();
  // Converts what the ring still holds and delivers the End tag.
  void FinishInput();
  // The movie's data becomes the chunk (the queue keeps owning it); the
  // pump's place is not touched.
  void ShowChunk(int32_t index);

  Movie* movie_;
  SoundInputQueue input_;
  ByteRing ring_;
  SwfChunkQueue output_;
  int32_t output_offset_ = 0;  // the pump's read offset into the current chunk
  int32_t header_pending_ = 1;
  int32_t input_ended_ = 0;
  int32_t end_delivered_ = 0;
  int32_t input_position_ = 0;
  int32_t ring_fed_ = 0;  // input bytes written into the converter ring
  int32_t frames_converted_ = 0;
  int32_t bytes_converted_ = 0;  // MP3 bytes taken into frames
  int32_t last_seek_second_ = 0;
  SoundStreamStatus* status_ = nullptr;
};

#endif  // PLAYER_CORE_SOUND_STREAM_LOADER_H_
