// A streaming MP3 load as a movie: the MP3 bytes are converted, as they
// arrive, into SWF chunks (the first with the file header and one long
// SoundStreamHead, then per MPEG audio frame a ShowFrame and a long
// SoundStreamBlock), which the movie's stream pump plays in order.
//
// Frames are found by their headers: a byte that starts no valid header is
// dropped, and a header is only believed when another valid one follows the
// frame (the ID3v2 block at the start of a file is dropped so). Every read
// of the converter ring stays inside the bytes it holds.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/core/sound/player_sound.h"
#include "player/core/sound/sound_natives.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/movies/swf_writer.h"
#include "player/core/movies/tag_kinds.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/allocator.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"

namespace {

constexpr int32_t kHeaderFrameCount = 1000;
constexpr int32_t kHeaderFrameRate = 0x0C00;
constexpr int32_t kStageTwips = 200;
constexpr int32_t kConvertedVersion = 6;
constexpr int32_t kId3v1Bytes = 128;
// Rate codes of the SoundStreamHead.
constexpr int kRate11 = 1;
constexpr int kRate22 = 2;
constexpr int kRate44 = 3;

bool ValidHeader(const uint8_t* h, MpegFrameInfo* info) {
  return h[0] == 0xFF && GetMpegFrameInfo(h, info) && info->frame_bits >= 32;
}

uint32_t SampleRateOf(const MpegFrameInfo& info) {
  static const uint32_t kRates[3] = {44100, 48000, 32000};
  const uint32_t index = info.rate_index < 3 ? info.rate_index : 0;
  return kRates[index] >> (info.version_index < 3 ? info.version_index : 0);
}

int RateCode(const MpegFrameInfo& info) {
  const uint32_t rate = SampleRateOf(info);
  if (info.version_index == 1 && rate == 22050) return kRate22;
  if (info.version_index == 2 && rate == 11025) return kRate11;
  if (info.version_index == 2 && rate == 12000) return kRate22;
  return kRate44;
}

void WriteBlock(SwfWriter* w, uint32_t samples, const uint8_t* data, int32_t n) {
  w->BeginTag(kTagSoundStreamBlock, true);
  w->WriteU16(samples);
  w->WriteU16(samples);
  if (data) {
    w->WriteBytes(data, n);
  } else {
    for (int32_t i = 0; i < n; ++i) w->WriteU8(0);
  }
  w->EndTag();
}

void SetU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The Sound object that owns the load, or null.
AsObject* SoundOf(Movie* movie) {
  return movie && movie->sound_object ? movie->sound_object->Resolve(true) : nullptr;
}

}  // namespace

int32_t SoundStreamLoader::ConvertedBound(int32_t n) {
  // Header and head; each frame of at least 24 bytes adds ShowFrame and a
  // long block header; the first frame a block of zeros as long as itself.
  return 64 + n + (n / 24 + 2) * 12 + kMaxFrameBytes + 12;
}

void SoundStreamLoader::OnData(LoadRequest* /*request*/, const uint8_t* data, int32_t count) {
  if (count <= 0) return;
  input_position_ += count;
  if (status_ && input_position_ > status_->highest_input) status_->highest_input = input_position_;
  // Owning Sound objects read their ID3v2 tag from the raw bytes.
  if (data) {
    if (CorePlayer* p = movie_ ? movie_->owner_player : nullptr) {
      Id3Feed(p, SoundOf(movie_), kId3FeedChunk, data, count);
    }
  }
  if (header_pending_) ConvertQueued();
}

void SoundStreamLoader::PumpFrame() {
  ConvertQueued();
  if (input_ended_ && input_.queued() == 0) FinishInput();
}

void SoundStreamLoader::EndOfStream() {
  Movie* movie = movie_;
  ReceiveRing* ring = movie ? movie->receive_ring : nullptr;
  uint8_t* last = ring ? ring->filling : nullptr;
  const int32_t bytes = last ? movie->receive_bytes : 0;
  if (ring) ring->filling = nullptr;
  if (last) input_.Adopt(last);
  EndInput(last, bytes);
}

void SoundStreamLoader::EndInput(uint8_t* last_buffer, int32_t length) {
  if (input_ended_) return;
  if (last_buffer && length > 0) input_.Push(last_buffer, length);
  input_ended_ = 1;
  PumpFrame();
}

void SoundStreamLoader::ConvertQueued() {
  for (;;) {
    const uint8_t* p = nullptr;
    int32_t n = 0;
    input_.Peek(&p, &n);
    if (!p || n <= 0) return;
    // Room for what the piece can become, with a tenth to spare.
    if (!output_.HasRoom(static_cast<int32_t>(int64_t{n} * 110 / 100))) return;
    // The piece is handed back to the ring by Consume: taken first.
    ConvertMp3(p, n);
    input_.Consume(n);
  }
}

void SoundStreamLoader::FinishInput() {
  if (end_delivered_) return;
  // The last bytes: a frame at the very end needs no header behind it.
  ConvertMp3(nullptr, 0);
  end_delivered_ = 1;
  input_.ReturnAll();
  Allocator* decode = movie_ && movie_->context ? movie_->context->DecodeAllocator() : nullptr;
  SwfWriter w(decode);
  w.WriteU16(0);  // End
  const int32_t length = w.length;
  uint8_t* end = w.TakeBuffer();
  if (end) DeliverSwf(end, length, frames_converted_, frames_converted_);
  if (movie_) movie_->frames_loaded = Movie::kAllFramesLoaded;
  if (status_ && status_->seek_state != SoundStreamStatus::kSeekNone && movie_ &&
      movie_->owner_player) {
    if (AsObject* sound = SoundOf(movie_)) movie_->owner_player->QueueSoundComplete(sound);
  }
}

void SoundStreamLoader::ConvertMp3(const uint8_t* data, int32_t count) {
  Movie* movie = movie_;
  if (!movie || !ring_.ready()) return;
  CorePlayer* p = movie->owner_player;
  Allocator* decode = movie->context ? movie->context->DecodeAllocator() : nullptr;
  SwfWriter w(decode);
  if (!w.Reserve(ConvertedBound(count))) return;
  const int32_t first_new_frame = frames_converted_;
  const bool header_now = header_pending_ != 0;
  int32_t rate_field = -1;
  int32_t frames_here = 0;
  FixedNumber duration_here;
  const bool last_call = data == nullptr;
  uint8_t frame[kMaxFrameBytes];

  int32_t offset = 0;
  do {
    int32_t piece = count - offset;
    if (piece > kConvertPiece) piece = kConvertPiece;
    if (piece > 0) {
      if (ring_.Write(data + offset, piece) != piece) break;
      ring_fed_ += piece;
      offset += piece;
      if (ring_.Used() >= kId3v1Bytes && p) {
        uint8_t tail[kId3v1Bytes];
        ring_.PeekAt(ring_.Used() - kId3v1Bytes, tail, kId3v1Bytes);
        if (AsObject* sound = SoundOf(movie)) Id3Feed(p, sound, kId3FeedFileEnd, tail, kId3v1Bytes);
      }
    }
    while (ring_.Used() >= 4) {
      if (p && p->stopping()) break;
      uint8_t h[4];
      ring_.PeekAt(0, h, 4);
      MpegFrameInfo info;
      if (!ValidHeader(h, &info)) {
        ring_.Drop(1);
        continue;
      }
      const int32_t n = static_cast<int32_t>(info.frame_bits / 8);
      if (n > kMaxFrameBytes) {
        ring_.Drop(kMaxFrameBytes);
        continue;
      }
      const int32_t used = ring_.Used();
      if (used < n + 4) {
        // The last frame of the input has nothing behind it.
        if (!(last_call && input_ended_ && used >= n)) break;
      } else {
        uint8_t next[4];
        MpegFrameInfo next_info;
        ring_.PeekAt(n, next, 4);
        if (!ValidHeader(next, &next_info)) {
          ring_.Drop(1);
          continue;
        }
      }
      const int32_t at_input = ring_fed_ - used;
      ring_.Read(frame, n, true);
      movie->content_type = kContentMp3Stream;
      if (header_pending_) {
        header_pending_ = 0;
        w.WriteBytes("FWS", 3);
        w.WriteU8(kConvertedVersion);
        w.WriteU32(0);
        const IntRect stage = {0, kStageTwips, 0, kStageTwips};
        w.WriteRect(stage);
        rate_field = w.length;
        w.WriteU16(kHeaderFrameRate);
        w.WriteU16(kHeaderFrameCount);
        const int rate = RateCode(info);
        const int stereo = info.channels == 1 ? 0 : 1;
        w.BeginTag(kTagSoundStreamHead, true);
        w.WriteU8(static_cast<uint32_t>(rate << 2 | 1 << 1 | stereo));
        w.WriteU8(static_cast<uint32_t>(2 << 4 | rate << 2 | 1 << 1 | stereo));
        w.WriteU16(info.samples_per_frame);
        w.WriteU16(0);
        w.EndTag();
        movie->stream_start_time = static_cast<int32_t>(CorePlayer::Now() & 0x7fffffff);
        movie->durations[1] = info.duration_ms;
        w.BeginTag(kTagShowFrame, false);
        w.EndTag();
        WriteBlock(&w, info.samples_per_frame, nullptr, n);
      } else {
        w.BeginTag(kTagShowFrame, false);
        w.EndTag();
      }
      WriteBlock(&w, info.samples_per_frame, frame, n);
      ++frames_converted_;
      ++frames_here;
      ++movie->frame_count;
      bytes_converted_ += n;
      duration_here.Add(info.duration_ms);
      movie->durations[0].Add(info.duration_ms);
      // A seek point per whole second of converted sound.
      const int64_t seconds = movie->durations[0].ToInt() / 1000;
      if (seconds > last_seek_second_) {
        last_seek_second_ = static_cast<int32_t>(seconds);
        AddSeekPoint(static_cast<uint32_t>(at_input));
        if (status_ && status_->expected_input > 0 && bytes_converted_ > 0) {
          FixedNumber estimate(int64_t{status_->expected_input});
          FixedNumber per_ms(int64_t{bytes_converted_});
          per_ms.Div(movie->durations[0]);
          if (!per_ms.IsZero()) {
            estimate.Div(per_ms);
            status_->estimated_duration = estimate;
          }
        }
      }
    }
  } while (offset < count);

  if (frames_here > 0) {
    FixedNumber average = duration_here;
    average.Div(FixedNumber(int64_t{frames_here}));
    const int64_t ms = average.ToInt();
    movie->frame_interval = ms > 0 ? static_cast<int32_t>(ms) : 1;
    if (status_) {
      if (FixedNumber::LessThan(status_->converted_duration, movie->durations[0])) {
        status_->converted_duration = movie->durations[0];
      }
      if (FixedNumber::LessThan(status_->estimated_duration, status_->converted_duration)) {
        status_->estimated_duration = status_->converted_duration;
      }
    }
    if (header_now && rate_field >= 0 && !duration_here.IsZero()) {
      // 8.8 frames per second of the frames this chunk holds.
      FixedNumber rate(int64_t{1000} * frames_here);
      rate.Div(duration_here);
      rate.Mul(FixedNumber(int64_t{256}));
      const int64_t field = rate.ToInt();
      const uint32_t v = field > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(field < 1 ? 1 : field);
      w.buffer[rate_field] = static_cast<uint8_t>(v);
      w.buffer[rate_field + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  if (w.length <= 0) return;
  if (header_now && !header_pending_ && w.length >= 8) SetU32(w.buffer + 4, 0x7fffffff);
  const int32_t length = w.length;
  uint8_t* chunk = w.TakeBuffer();
  if (!chunk) return;
  DeliverSwf(chunk, length, first_new_frame, frames_converted_ > first_new_frame
                                                   ? frames_converted_ - 1
                                                   : first_new_frame);
}

void SoundStreamLoader::DeliverSwf(uint8_t* buffer, int32_t length, int32_t first_new_frame,
                                   int32_t last_new_frame) {
  Movie* movie = movie_;
  if (!buffer) return;
  if (!movie || movie->load_status == -2) {
    ::operator delete[](buffer);
    return;
  }
  // The sound's movie scripts nothing, but other movies reach it as a clip
  // of its URL's domain.
  movie->AssignSecurityContext(0);
  bool was_empty = false;
  if (!output_.Append(buffer, length, first_new_frame, last_new_frame, &was_empty)) {
    ::operator delete[](buffer);
    return;
  }
  SoundStreamStatus* s = status_;
  const bool seeking = s && s->seek_state == SoundStreamStatus::kSeekWaiting;
  if (!seeking) {
    if (!movie->reader.data()) {
      // The first chunk starts the movie: header, then its frames.
      movie->SetMovieFlag(kMovieOwnsData, false);
      movie->reader.Attach(movie, buffer, kSwfHeaderBytes, kConvertedVersion, length, 0);
      memcpy(movie->header, buffer, kSwfHeaderBytes < length ? kSwfHeaderBytes : length);
      movie->header_bytes = kSwfHeaderBytes;
      movie->swf_version = kConvertedVersion;
      movie->data_length = length;
      movie->total_length = length;
      const int32_t frames = movie->frame_count;
      movie->ProcessHeader();
      movie->frame_count = frames;
      // A sound plays once: at its End the movie stops, it does not rewind
      // (the chunk it would read its first frame from may be gone).
      movie->SetFlag(kTimelineLoop, false);
      // The rate the header carries stands for the sound's frames.
      if (movie->durations[1].GreaterThanInt(0)) {
        const int64_t ms = movie->durations[1].ToInt();
        movie->frame_interval = ms > 0 ? static_cast<int32_t>(ms) : movie->frame_interval;
      }
    }
    if (movie->frames_loaded != Movie::kAllFramesLoaded) movie->frames_loaded = frames_converted_;
    return;
  }
  // A seek backwards is not waited for.
  if (s->seek_frame < movie->current_frame) {
    s->seek_state = SoundStreamStatus::kSeekNone;
    return;
  }
  movie->frames_loaded = frames_converted_;
  if (PlayFrom(s->seek_frame)) {
    s->seek_state = SoundStreamStatus::kSeekNone;
    movie->Play(false);
  }
}

void SoundStreamLoader::PumpFrom(const uint8_t* chunk, int32_t offset) {
  for (int32_t i = 0; i < output_.Count(); ++i) {
    const int32_t index = (output_.head() + i) % output_.capacity();
    if (output_.entry(index).data != chunk) continue;
    output_.FindFrame(output_.entry(index).first_frame);
    output_offset_ = offset;
    return;
  }
}

bool SoundStreamLoader::Pump() {
  Movie* movie = movie_;
  if (!movie) return false;
  StreamSoundHead& s = movie->stream;
  const int32_t frames_before = s.frames_passed;
  bool more = false;
  // A frame may start in one chunk and end in the next: the pump goes on
  // across the boundary until the frame is complete.
  for (int guard = 0; guard < 2 * SwfChunkQueue::kKeepFrames; ++guard) {
    const int32_t index = output_.current();
    const uint8_t* data = nullptr;
    int32_t length = 0;
    output_.GetEntry(index, &data, &length, nullptr);
    if (data && output_offset_ >= length && output_.AdvanceCurrent()) {
      output_offset_ = 0;
      output_.GetEntry(output_.current(), &data, &length, nullptr);
    }
    if (!data || output_offset_ >= length) {
      if (movie->TestFlag(kTimelineStreamBlockPending)) return false;
      return more || !input_ended_;
    }
    s.pump_data = data;
    s.pump_available = length;
    s.pump_position = output_offset_;
    more = movie->PumpStreamSound();
    output_offset_ = s.pump_position;
    s.pump_data = nullptr;
    s.pump_available = 0;
    if (!more || s.frames_passed != frames_before || movie->TestFlag(kTimelineStreamBlockPending) ||
        output_offset_ < length) {
      return more;
    }
  }
  return more;
}

bool SoundStreamLoader::Seek(int32_t frame) {
  Movie* movie = movie_;
  SoundStreamStatus* s = status_;
  if (!movie || !s) return false;
  if (frame < 0) frame = 0;
  if (frame < frames_converted_ && PlayFrom(frame)) {
    s->seek_state = SoundStreamStatus::kSeekNone;
    return true;
  }
  if (input_ended_ || (input_.queued() == 0 && end_delivered_)) {
    s->seek_state = SoundStreamStatus::kSeekFailed;
    s->seek_frame = frame;
    return false;
  }
  // The input position of the time asked for.
  FixedNumber at = movie->durations[1];
  at.Mul(FixedNumber(int64_t{frame} + 1));
  const int64_t second = at.ToInt() / 1000;
  if (second >= (status_ ? status_->seek_point_count : 0)) {
    // Not converted yet: the movie waits for the frame.
    movie->reader.Detach();
    movie->current_frame = frames_converted_ > 0 ? frames_converted_ - 1 : 0;
    s->seek_state = SoundStreamStatus::kSeekWaiting;
    s->seek_frame = frame;
    return true;
  }
  // Known, but the host cannot continue a stream at another position.
  if (movie->owner_player) movie->owner_player->net().CancelMovieHostStream(movie->load_stream_id);
  input_.ReturnAll();
  output_.Reset();
  s->seek_state = SoundStreamStatus::kSeekFailed;
  s->seek_frame = frame;
  return false;
}

// ---- The player's side ----

void PlayerSound::FeedStreamSound(Movie* /*movie*/, SoundStreamLoader* loader,
                                  const uint8_t* data, int32_t count) {
  if (loader) loader->OnData(nullptr, data, count);
}

void PlayerSound::StepStreamLoader(Movie* level) {
  SoundStreamLoader* loader = level ? level->GetSoundStreamLoader() : nullptr;
  if (!loader) return;
  loader->PumpFrame();
  loader->FollowTimeline();
}

void PlayerSound::StepSoundLoadMovies() {
  for (Movie* m = player_.movies().level_list().import_movies(); m; m = m->next_movie) {
    if (!m->GetSoundStreamLoader() || !m->reader.data()) continue;
    StepStreamLoader(m);
    if (LevelMayAdvance(m)) m->AdvanceFrame(1, false);
    if (player_.stopping()) return;
  }
}

bool PlayerSound::LevelMayAdvance(Movie* level) {
  CorePlayer::StreamState s;
  if (!player_.GetStreamState(level, &s)) return true;
  // A converted sound's timeline stays on its last frame until the sound
  // has been heard: its End stops the stream, and with it the Sound
  // object's onSoundComplete.
  if (level->GetSoundStreamLoader() && level->frames_loaded == Movie::kAllFramesLoaded &&
      level->current_frame + 1 >= level->frame_count && s.playing) {
    return false;
  }
  // A stream whose data has all been read still ties its level until it
  // has been heard: it stops playing then.
  return level == player_.movies().level_list().synced_level() || !s.playing ||
         level->TestFlag(kTimelineRootStream) || s.frame_position >= level->current_frame;
}

void PlayerSound::NotifySoundLoaded(Movie* movie) {
  // A whole sound file: its tags at once (a stream's came as it arrived).
  if (!movie || movie->content_type != kContentSoundAccepted || !movie->sound_object) return;
  AsObject* sound = movie->sound_object->Resolve(true);
  CharacterEntry* e = movie->FindCharacter(1);
  const SoundRecord* r = e && e->type == kCharacterSound ? e->u.sound : nullptr;
  if (sound && r && r->data) Id3Feed(&player_, sound, kId3FeedWhole, r->data, r->data_length);
}

int32_t PlayerSound::EndStreamSoundInput(Movie* movie) {
  SoundStreamLoader* loader = movie ? movie->GetSoundStreamLoader() : nullptr;
  if (!loader) return movie ? movie->data_length : 0;
  loader->EndOfStream();
  return loader->input_position();
}
