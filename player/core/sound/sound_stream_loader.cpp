// The loader's life, its status record and seek points, and the movie's
// moves between the converted chunks.
#include "player/core/sound/sound_stream_loader.h"

#include <cstring>
#include <new>

#include "player/core/movies/movie.h"
#include "player/runtime/allocator.h"

namespace {

Allocator* MovieHeapOf(const Movie* movie) { return movie ? movie->HeapAllocator() : nullptr; }

}  // namespace

SoundStreamLoader::SoundStreamLoader(Movie* movie) : movie_(movie) {}

SoundStreamLoader* SoundStreamLoader::Create(Movie* movie) {
  Allocator* heap = MovieHeapOf(movie);
  void* block = heap ? heap->Alloc(sizeof(SoundStreamLoader)) : nullptr;
  if (!block) return nullptr;
  auto* loader = new (block) SoundStreamLoader(movie);
  if (!loader->Setup()) {
    Destroy(loader);
    return nullptr;
  }
  return loader;
}

void SoundStreamLoader::Destroy(SoundStreamLoader* loader) {
  if (!loader) return;
  Allocator* heap = MovieHeapOf(loader->movie_);
  Movie* movie = loader->movie_;
  // The buffer the host was filling has not been queued yet.
  if (movie && movie->receive_ring && movie->receive_ring->filling) {
    loader->input_.Adopt(movie->receive_ring->filling);
    movie->receive_ring->filling = nullptr;
  }
  loader->input_.Free();
  loader->output_.Free();
  loader->ring_.Free(heap);
  if (movie && movie->sound_status == loader->status_) loader->status_ = nullptr;
  loader->~SoundStreamLoader();
  if (heap) heap->Free(loader);
}

bool SoundStreamLoader::Setup() {
  Allocator* heap = MovieHeapOf(movie_);
  if (!heap) return false;
  if (!ring_.Init(heap)) return false;
  if (!input_.Init(heap, movie_)) return false;
  if (!output_.Init(heap)) return false;
  Reset();
  return true;
}

void SoundStreamLoader::Reset() {
  ring_.Clear();
  input_.Clear();
  // The movie lets go of a chunk that goes now.
  if (movie_ && movie_->reader.data()) {
    for (int32_t i = 0; i < output_.Count(); ++i) {
      const int32_t index = (output_.head() + i) % output_.capacity();
      if (output_.entry(index).data != movie_->reader.data()) continue;
      movie_->reader.Detach();
      movie_->data_length = 0;
      break;
    }
  }
  output_.Reset();
  output_offset_ = 0;
  input_ended_ = 0;
  end_delivered_ = 0;
  frames_converted_ = 0;
  bytes_converted_ = 0;
  last_seek_second_ = 0;
  // Until a header is written, the next chunk starts a movie.
  header_pending_ = 1;
}

void SoundStreamLoader::QueueInput(uint8_t* buffer, int32_t length) {
  input_.Push(buffer, length);
}

void SoundStreamLoader::ShowChunk(int32_t index) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  output_.GetEntry(index, &data, &length, nullptr);
  movie_->SetMovieFlag(kMovieOwnsData, false);
  movie_->reader.Attach(movie_, data, 0, movie_->reader.version(), length, 0);
  movie_->total_length = length;
  movie_->data_length = length;
}

bool SoundStreamLoader::SeekToFrame(int32_t frame) {
  const int32_t index = output_.FindFrame(frame);
  if (index < 0 || !movie_) return false;
  ShowChunk(index);
  // A chunk begins with the ShowFrame that ends the frame before its first
  // one; the first chunk with the file header, after which its tags start.
  const SwfChunkQueue::Entry& e = output_.entry(index);
  movie_->current_frame = e.first_frame - 1;
  if (e.length >= 3 && memcmp(e.data, "FWS", 3) == 0) {
    movie_->reader.Seek(movie_->first_tag_position);
    movie_->current_frame = -1;
  }
  movie_->SetFlag(kTimelineEnded, false);
  movie_->stream.pump_position = 0;
  output_offset_ = 0;
  return true;
}

bool SoundStreamLoader::PlayFrom(int32_t frame) {
  if (!SeekToFrame(frame)) return false;
  // On to the frame itself, its sounds silent on the way.
  if (movie_->current_frame < frame) movie_->SeekFrame(frame, true);
  return true;
}

void SoundStreamLoader::FollowTimeline() {
  Movie* movie = movie_;
  if (!movie || !movie->reader.data() || movie->reader.Position() < movie->data_length) return;
  // The next chunk starts with the ShowFrame that ends the current frame.
  const int32_t index = output_.IndexOfFrame(movie->current_frame + 1);
  const uint8_t* now = movie->reader.data();
  if (index < 0 || output_.entry(index).data == now) return;
  ShowChunk(index);
}

void SoundStreamLoader::MarkPlayed(const uint8_t* data) {
  const int32_t before = output_.FindBefore(data);
  if (before < 0) return;
  // The head chunk may be the one the timeline still reads. The timeline
  // moves a frame per player step while the mixer plays at the sound's own
  // pace: when the budget wants the head chunk gone while the timeline
  // still reads it, the timeline moves on to the chunk being played (its
  // frames hold nothing but sound), so that the played chunks go and the
  // conversion, and with it the stream, goes on.
  const uint8_t* head = nullptr;
  output_.GetEntry(output_.head(), &head, nullptr, nullptr);
  if (movie_ && head && movie_->reader.data() == head) {
    if (output_.KeepsHead(before)) return;
    const int32_t playing = (before + 1) % output_.capacity();
    const SwfChunkQueue::Entry& e = output_.entry(playing);
    if (!e.data || e.data == head) return;
    ShowChunk(playing);
    movie_->current_frame = e.first_frame - 1;
  }
  output_.Release(before);
}

bool SoundStreamLoader::MakeStatus(SoundStreamStatus** slot, int32_t expected_input) {
  if (!slot) return false;
  if (!*slot) {
    Allocator* heap = MovieHeapOf(movie_);
    void* block = heap ? heap->Alloc(sizeof(SoundStreamStatus)) : nullptr;
    if (!block) return false;
    auto* status = static_cast<SoundStreamStatus*>(block);
    new (&status->estimated_duration) FixedNumber();
    new (&status->converted_duration) FixedNumber();
    status->seek_state = SoundStreamStatus::kSeekNone;
    status->seek_frame = 0;
    status->seek_points = nullptr;
    status->seek_point_count = 0;
    status->highest_input = 0;
    *slot = status;
  }
  (*slot)->expected_input = expected_input > 0 ? expected_input : -1;
  status_ = *slot;
  return true;
}

void SoundStreamLoader::FreeStatus(SoundStreamStatus* status, Allocator* allocator) {
  if (!status || !allocator) return;
  if (status->seek_points) allocator->Free(status->seek_points);
  allocator->Free(status);
}

bool SoundStreamLoader::AddSeekPoint(uint32_t input_position) {
  SoundStreamStatus* s = status_;
  Allocator* heap = MovieHeapOf(movie_);
  if (!s || !heap) return false;
  const int32_t n = s->seek_point_count;
  if (n % SoundStreamStatus::kSeekPointGrowth == 0) {
    const size_t grown = sizeof(uint32_t) * (n + SoundStreamStatus::kSeekPointGrowth);
    auto* points = static_cast<uint32_t*>(heap->Alloc(grown));
    if (!points) return false;
    if (s->seek_points && n > 0) memcpy(points, s->seek_points, sizeof(uint32_t) * n);
    if (s->seek_points) heap->Free(s->seek_points);
    s->seek_points = points;
  }
  s->seek_points[n] = input_position;
  s->seek_point_count = n + 1;
  return true;
}

int32_t SoundStreamLoader::GetSeekPoint(int32_t index) const {
  const SoundStreamStatus* s = status_;
  if (!s || index < 0 || index >= s->seek_point_count) return -1;
  return static_cast<int32_t>(s->seek_points[index]);
}
