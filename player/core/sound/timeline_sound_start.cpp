// An event sound's start: from a StartSound tag (the id and the start
// record read from the tag) or from a script (id, offset and loops given).
// The sound plays in the player's mixer on a channel of its own.
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/media/sound_info.h"
#include "player/runtime/fixed_number.h"
#include "player/script/engine_context.h"
#include "player/script/swf_reader.h"

bool Timeline::StartSound(SwfReader* sound_reader, const FixedNumber* offset_seconds,
                          AsObject* sound_object, int32_t sound_id, int32_t loops) {
  const bool from_tag = sound_id < 0;
  if (from_tag && !sound_reader) return false;
  const uint16_t id = from_tag ? static_cast<uint16_t>(sound_reader->ReadU16())
                               : static_cast<uint16_t>(sound_id);
  Movie* movie = root_movie;
  CharacterEntry* entry = movie ? movie->FindCharacter(id) : nullptr;
  if (!entry || entry->type != kCharacterSound || !entry->u.sound) return false;
  if (movie->TestMovieFlag(kMovieSoundsOff)) return false;
  SoundMixer* mixer = context ? context->sound_mixer() : nullptr;
  SoundChannel* channel = mixer ? SoundChannel::Create(player()) : nullptr;
  if (!channel) return false;
  channel->sound = entry->u.sound;
  channel->character = entry;
  channel->starting_timeline = this;
  channel->SetSoundObject(sound_object);
  if (from_tag) {
    SoundInfo info;
    info.Clear();
    ReadSoundInfo(sound_reader, &info);
    channel->SetInfo(info);
  } else {
    if (offset_seconds && offset_seconds->GreaterThanInt(0)) {
      FixedNumber in_point = *offset_seconds;
      in_point.Mul(FixedNumber(int64_t{44100}));
      const int64_t samples = in_point.ToInt();
      channel->in_point = samples > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(samples);
    }
    if (loops > 0) channel->loop_count = loops;
  }
  const bool started = mixer->StartChannel(channel, this) == 1;
  SoundChannel::Release(channel);
  return started;
}
