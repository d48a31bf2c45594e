// Stream sound of a timeline: the SoundStreamHead tag describes the stream,
// the first SoundStreamBlock of a playing timeline starts a stream channel,
// and from then on the mixer pulls the blocks at its own pace through the
// stream pump, which reads the timeline's tags ahead of the timeline with a
// position of its own, one SWF frame per call. The pump never moves the
// timeline's reader.
//
// Stream flags of the timeline: kTimelineStreamBlockPending (the pump read
// the End tag), kTimelinePlayRequested (resynchronise at the next block:
// the latency samples are skipped) and kTimelineRootStream (buffering: the
// pump waits for the buffer time's frames; a stopped root stream starts
// buffered).
#include "player/core/core_player.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/movies/tag_kinds.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/media/mpeg_audio_header.h"
#include "player/media/sound_decompressor.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"

namespace {

// The capability bit of a player whose movies carry stream sound.
constexpr uint32_t kStreamSoundCapability = 0x8000;
// Frames the pump asks for when the movie has no frame interval.
constexpr int32_t kFramesWithoutInterval = 100;
// Bit rates (low 16 bits, bits per second) whose blocks may hold several
// frames of different lengths: their samples are counted frame by frame.
constexpr uint16_t kWalkedRates[2] = {24000, 16000};

bool IsMp3Framed(uint8_t format) {
  const int codec = format >> 4;
  return codec == kNibbleMP3 || codec == kNibbleMP3At8k;
}

bool IsStreamCodec(uint8_t format) {
  const int codec = format >> 4;
  return (codec >= kNibblePCM && codec <= kNibblePCMI) || codec == kNibbleMP3At8k;
}

SoundMixer* StreamMixerOf(EngineContext* context) { return context ? context->sound_mixer() : nullptr; }

CorePlayer* DecoderHost(SoundMixer* mixer, SoundChannel* channel) {
  PlatformSound* platform = PlatformSound::Of(mixer);
  return platform && platform->host_player() ? platform->host_player() : channel->owner;
}

// Samples of an MP3 block: by its first frame's length, or frame by frame
// for the low rates (each header checked inside the block).
int32_t CountBlockSamples(const uint8_t* block, int32_t length, uint32_t frame_bytes,
                          uint32_t samples_per_frame, uint16_t bitrate) {
  if (frame_bytes == 0) return 0;
  if (bitrate != kWalkedRates[0] && bitrate != kWalkedRates[1]) {
    return static_cast<int32_t>(static_cast<uint32_t>(length) / frame_bytes * samples_per_frame);
  }
  int64_t sum = 0;
  int32_t at = 0;
  while (at + 4 <= length) {
    uint32_t bits = 0;
    uint32_t samples = 0;
    if (!ParseMpegAudioFrameHeader(block + at, &bits, &samples, nullptr) || bits < 32) break;
    sum += samples;
    at += static_cast<int32_t>(bits / 8);
  }
  return sum > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(sum);
}

}  // namespace

void Timeline::SoundStreamHead() {
  // The record is the playing channel's: a new head ends the old stream.
  if (stream_channel) StopStreamSound();
  const uint8_t playback = reader.ReadU8();
  stream = StreamSoundHead();
  stream.playback_format = playback;
  const uint8_t format = reader.ReadU8();
  stream.stream_format = stream.current_format = format;
  stream.samples_per_block = reader.ReadU16();
  if (IsMp3Framed(format)) stream.latency_seek = static_cast<int16_t>(reader.ReadU16());
  stream.record.format = stream.record.current_format = format;
  stream.record.sample_count = stream.samples_per_block;
  stream.record.latency_seek = stream.latency_seek;
  if (stream.samples_per_block == 0) return;
  CorePlayer* p = player();
  PlatformSound* platform = PlatformSound::Of(StreamMixerOf(context));
  if (platform && platform->HostCodecId(format)) {
    if (p) p->host().SetSoundCapability(kStreamSoundCapability, true);
  } else if (p) {
    p->ReportError(EI_BadSoundDataError);
  }
}

void Timeline::StartStreamBlock() {
  Movie* movie = root_movie;
  SoundMixer* mixer = StreamMixerOf(context);
  if (!TestFlag(kTimelinePlaying) || !movie || movie->TestMovieFlag(kMovieSoundsOff) || !mixer ||
      !IsStreamCodec(stream.stream_format)) {
    return;
  }
  CorePlayer* p = player();
  if (stream.samples_per_block == 0) {
    movie->ReportCorruptData();
    return;
  }
  SoundChannel* channel = SoundChannel::Create(p);
  if (!channel) return;
  channel->sound = &stream.record;
  // The block belongs to the frame being read, the one after the current
  // frame: the sound starts there, level with the timeline.
  const int32_t frame = current_frame >= 0 ? current_frame + 1 : 0;
  channel->played_samples = static_cast<int32_t>(stream.samples_per_block) * frame;
  channel->stream_timeline = this;
  channel->starting_timeline = this;
  channel->stream_feed = &Timeline::StreamSoundCallback;
  if (movie->sound_object) channel->SetSoundObject(movie->sound_object->Resolve(true));
  stream_channel = channel;
  SetFlag(kTimelineStreamBlockPending, false);
  stream_start_frame = frame;
  // The pump starts with this block.
  stream_block_position = reader.tag_start();
  stream.pump_position = stream_block_position;
  stream.frames_passed = 0;
  if (SoundStreamLoader* loader = movie->GetSoundStreamLoader()) {
    loader->PumpFrom(reader.data(), stream_block_position);
  }
  if (mixer->StartChannel(channel, this) != 1) {
    stream_channel = nullptr;
    SoundChannel::Release(channel);
  }
}

void Timeline::ResyncStream() {
  SoundChannel* c = stream_channel;
  if (!c) return;
  if (TestFlag(kTimelinePlayRequested)) {
    SetFlag(kTimelinePlayRequested, false);
    if (stream.block_samples <= 0 && stream.seek_samples >= 0) return;
    SetFlag(kTimelineStreamWaiting, true);
  }
  if (TestFlag(kTimelineStreamWaiting) && stream.block_samples > 0) {
    SetFlag(kTimelineStreamWaiting, false);
    int32_t skip = stream.seek_samples;
    if (skip > stream.block_samples) skip = stream.block_samples;
    stream.block_samples -= skip;
    c->frames_left = stream.block_samples;
    if (skip > 0 && c->decompressor) {
      if (PlayerHost* host = InstalledPlayerHost()) {
        host->DecompressSound(DecoderHost(c->mixer, c), c->decompressor, nullptr,
                              static_cast<uint32_t>(skip));
      }
    }
    Movie* movie = root_movie;
    SoundStreamLoader* loader = movie ? movie->GetSoundStreamLoader() : nullptr;
    if (loader) loader->MarkPlayed(stream.record.data);
  }
  if (stream.seek_samples < 0) SetFlag(kTimelineStreamWaiting, true);
}

int32_t Timeline::StreamSoundCallback(SoundChannel* channel) {
  Timeline* t = channel ? channel->stream_timeline : nullptr;
  if (!t) return 0;
  Movie* movie = t->root_movie;
  SoundStreamLoader* loader = movie ? movie->GetSoundStreamLoader() : nullptr;
  if (loader && static_cast<Timeline*>(movie) == t) return loader->Pump() ? 1 : 0;
  return t->PumpStreamSound() ? 1 : 0;
}

bool Timeline::PumpStreamSound() {
  if (TestFlag(kTimelineStreamBlockPending)) return false;
  Movie* movie = root_movie;
  if (!movie) return false;
  CorePlayer* p = player();
  SoundStreamLoader* loader = movie->GetSoundStreamLoader();

  if (TestFlag(kTimelineRootStream)) {
    const int32_t buffer_ms = (p ? p->sound().buffer_time() : 5) * 1000;
    if ((movie->load_flags & kLoadStreamingSound) && movie->stream_start_time >= 0 && !loader) {
      const int32_t since =
          static_cast<int32_t>((CorePlayer::Now() - static_cast<uint32_t>(movie->stream_start_time)) &
                               0x7fffffff);
      if (since < buffer_ms) return false;
    }
    const int32_t needed =
        movie->frame_interval > 0 ? buffer_ms / movie->frame_interval : kFramesWithoutInterval;
    if (int64_t{movie->frames_loaded} < int64_t{needed} + stream.frames_passed) return false;
    SetFlag(kTimelineRootStream, false);
  }

  // The pump reads with a copy of the reader over its own data.
  const bool exposed = stream.pump_data != nullptr;
  SwfReader r = reader;
  int32_t available = data_length;
  if (exposed) {
    r.Attach(movie, stream.pump_data, stream.pump_position, reader.version(), stream.pump_available,
             0);
    available = stream.pump_available;
  } else {
    r.Seek(stream.pump_position);
    r.ClearError();
  }
  if (!r.data()) return false;

  for (;;) {
    r.SetTagEnd(SwfReader::kOpenTagEnd);
    // A malformed tag gives no more blocks; the reader reported it to the
    // movie, whose timeline stops at its next tag.
    const int code = r.NextTag(available);
    if (code == SwfReader::kTagMalformed) return false;
    if (code == SwfReader::kTagIncomplete) break;
    const int32_t tag_end = r.tag_end();
    switch (code) {
      case kTagEnd:
        stream.pump_position = tag_end;
        SetFlag(kTimelineStreamBlockPending, true);
        return true;
      case kTagShowFrame:
        stream.pump_position = tag_end;
        ++stream.frames_passed;
        return true;
      case kTagSoundStreamHead:
      case kTagSoundStreamHead2:
        // A new head ends this stream: the blocks behind it are the next
        // stream's, in its own format, which the timeline starts itself
        // when it reaches the head. The pump stays in front of it.
        SetFlag(kTimelineStreamBlockPending, true);
        return true;
      case kTagDefineSound: {
        // A sound the pump starts may be defined ahead of the timeline.
        if (!p) break;
        DefinitionScope scope{&r,
                              &movie->dictionary,
                              movie,
                              context ? &context->heap_allocator() : nullptr,
                              &movie->font_table,
                              movie->GetSwfVersion(),
                              movie->TestMovieFlag(kMovieInternal),
                              &flags,
                              context ? static_cast<void*>(context->bitmap_cache()) : nullptr,
                              p};
        ReadCharacterDefinition(code, &scope);
        break;
      }
      case kTagStartSound:
        StartSound(&r, nullptr, nullptr, -1, 0);
        break;
      case kTagSoundStreamBlock:
        TakeStreamBlock(&r, tag_end);
        break;
      default:
        break;
    }
    // Whatever a handler read, the next tag starts at this one's end.
    r.ClearError();
    r.Seek(tag_end);
    stream.pump_position = tag_end;
    if (!stream_channel) return false;
  }

  if (loader && !loader->input_ended()) return true;
  movie->stream_start_time = static_cast<int32_t>(CorePlayer::Now() & 0x7fffffff);
  SetFlag(kTimelineRootStream, true);
  return movie->data_length >= movie->total_length && movie->total_length > 0;
}

void Timeline::TakeStreamBlock(SwfReader* r, int32_t tag_end) {
  SoundChannel* c = stream_channel;
  if (!c) return;
  const uint8_t format = stream.stream_format;
  const uint8_t* block = r->Here();
  int32_t length = tag_end - r->Position();
  int32_t samples = stream.samples_per_block;
  const bool mp3 = IsMp3Framed(format);
  if (mp3) {
    samples = r->ReadU16();
    stream.seek_samples = static_cast<int16_t>(r->ReadU16());
    c->pending_offset = stream.seek_samples;
    c->pending_offset_set = 1;
    block += 4;
    length -= 4;
  }
  if (length < 0 || !r->Ok()) length = 0;
  if (mp3 && length >= 4) {
    uint32_t bits = 0;
    uint32_t per_frame = 0;
    uint16_t bitrate = 0;
    if (ParseMpegAudioFrameHeader(block, &bits, &per_frame, &bitrate) && bits >= 32) {
      const uint32_t frame_bytes = bits / 8;
      Movie* movie = root_movie;
      SoundStreamLoader* loader = movie ? movie->GetSoundStreamLoader() : nullptr;
      if (loader && bitrate == 0) {
        samples = static_cast<int32_t>(static_cast<uint32_t>(length) / frame_bytes * per_frame);
      } else {
        if (loader) {
          const int32_t channels = (format & kSoundFormatStereo) ? 2 : 1;
          loader->output().set_drain_threshold(channels * (int32_t{bitrate} * 5 / 8));
        }
        samples = CountBlockSamples(block, length, frame_bytes, per_frame, bitrate);
      }
    }
  }
  stream.block_samples = samples;
  stream.record.data = block;
  stream.record.data_length = length;
  c->frames_left = samples;
  if (c->decompressor) {
    SoundInput input;
    input.data = block;
    input.length = length;
    input.frames_to_skip = 0;
    input.reset_flag = TestFlag(kTimelinePlayRequested) ? 1 : 0;
    if (PlayerHost* host = InstalledPlayerHost()) {
      host->ResetSoundDecompressor(DecoderHost(c->mixer, c), c->decompressor, &input);
    }
    if (mp3) ResyncStream();
  } else {
    c->pending_offset_set = 0;
  }
}

bool CorePlayer::GetStreamState(Movie* level, StreamState* out) {
  SoundChannel* c = level ? level->stream_channel : nullptr;
  if (!c || !out) return false;
  out->playing = c->IsAudible();
  // Held while it waits for data; a stream that has all its data paces
  // its timeline until it has been heard.
  out->held = c->end_of_stream != 0 && !c->finished;
  out->frame_position = c->StreamBlockPosition();
  out->samples_per_block = level->stream.samples_per_block;
  out->format = level->stream.stream_format;
  out->last_sounding_frame = c->finished ? c->LastSoundingBlock() : -1;
  return true;
}
