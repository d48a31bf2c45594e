// What the player does for its display list: the movie behind a character,
// the timelines the list must forget, and the removals left for after a
// script run.
#include "player/core/core_player.h"

#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"

void CorePlayer::RemoveTimelineFromDisplay(Timeline* timeline) {
  displayList.RemoveTimeline(timeline);
}

void CorePlayer::AfterScriptRun() { displayList.FinishDeferredRemovals(); }

bool CorePlayer::DescribeCharacter(const CharacterEntry* character, CharacterData* out) {
  Movie* movie = character ? character->owner : nullptr;
  if (!movie) return false;
  out->owner = movie;
  out->version = movie->GetSwfVersion();
  out->load_status = movie->load_status;
  out->buffer = movie->data();
  out->buffer_length = movie->data() ? movie->data_length : 0;
  return true;
}

CharacterEntry* CorePlayer::FindCharacter(const CharacterEntry* from, uint16_t id) {
  Movie* movie = from ? from->owner : nullptr;
  return movie ? movie->dictionary.Find(id) : nullptr;
}

int CorePlayer::ClipEventIndexForMethod(const char* name) { return FindClipHandlerEvent(name); }
