// What the player does for its display list: the movie behind a character,
// the timelines the list must forget, the removals left for after a script
// run, and the answers its display host gives the tree (clip construction,
// what an instance asks of its timeline, clip flag variables). The clips'
// timelines themselves are ClipTimelines' (clip_timelines.cpp).
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"

#include "player/data/security_context_scope.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"
#include "player/script/engine_context.h"
#include "player/text/edit_text.h"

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

// ---- What the display list's tree asks of the player ----

DisplayTextField* PlayerDisplayHost::NewTextField(CharacterInstance* instance) {
  // The field belongs to the player of the movie that defines it.
  Movie* movie = instance && instance->character ? instance->character->owner : nullptr;
  return EditText::New(instance, movie ? movie->owner_player : nullptr);
}

bool PlayerDisplayHost::ScriptRunning() { return player_->HasScriptFrame(); }

void PlayerDisplayHost::ConstructClip(Timeline* timeline) { player_->InitClipObject(timeline); }

namespace {

// A variable of the clip's object looked up as the movie's code would (its
// movie current, its security context entered); false when it is missing.
// The value is the caller's to release.
bool LookupClipVariable(CorePlayer* player, Timeline* clip, Movie* movie, const char* name,
                        AsValue* value) {
  AsObject* object = &clip->script_object;
  ScriptMachine::CurrentMovieScope movie_scope(player, movie);
  SecurityContextScope security(player);
  security.EnterForObject(object);
  return player->LookupVariableByName(object, name, value);
}

}  // namespace

bool PlayerDisplayHost::TimelineSeeking(const Timeline* timeline) {
  return timeline->TestFlag(kTimelineSeeking);
}

void PlayerDisplayHost::MarkOwnInstance(Timeline* timeline, CharacterInstance* instance) {
  timeline->MarkOwnInstance(instance);
}

int PlayerDisplayHost::TimelineSwfVersion(const Timeline* timeline) {
  return timeline->root_movie ? timeline->root_movie->GetSwfVersion() : 0;
}

CharacterInstance* PlayerDisplayHost::TimelineOwnInstance(const Timeline* timeline) {
  return timeline->own_instance;
}

uint32_t PlayerDisplayHost::ClipEventMask(Timeline* timeline) {
  return timeline->script_object.GetClipEventMask() | timeline->clip_actions.AllEventsMask();
}

// Font movies sit at this depth.
bool PlayerDisplayHost::IsFontMovie(const Movie* movie) { return movie->depth == 0xFFFF; }

bool PlayerDisplayHost::ReadClipFlag(Timeline* clip, Movie* movie, const char* name,
                                     bool default_value) {
  AsValue value = AsValue::Undefined();
  bool result = default_value;
  if (LookupClipVariable(player_, clip, movie, name, &value) &&
      value.GetType() != AsValue::kTypeUndefined) {
    result = player_->ValueToBoolean(&value);
  }
  value.Release(player_->ScriptAllocator());
  return result;
}

CharacterInstance* PlayerDisplayHost::ReadClipInstance(Timeline* clip, Movie* movie,
                                                       const char* name) {
  AsValue value = AsValue::Undefined();
  CharacterInstance* instance = nullptr;
  if (LookupClipVariable(player_, clip, movie, name, &value)) {
    Timeline* named = value.GetTimeline();
    // Only a clip's own instance: a shape borrows its parent's timeline.
    CharacterInstance* own = named ? named->own_instance : nullptr;
    if (own && own->timeline == named) instance = own;
  }
  value.Release(player_->ScriptAllocator());
  return instance;
}

void CorePlayer::SetUsesDeviceFonts() {
  // With the vector device fonts every field draws from outlines.
  constexpr uint32_t kVectorDeviceFonts = 0x800000;
  EngineContext* context = GetEngineContext();
  if (context && (context->creation_flags() & kVectorDeviceFonts)) return;
  displayList.SetUsesDeviceFonts();
}
