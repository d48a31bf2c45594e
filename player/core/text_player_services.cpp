// What the player answers its text fields beyond the script machine
// (TextPlayer): the input router's side, fonts and objects of its movies,
// and the URL requests of links, and the clips and files of inline images.
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/text/text_movies.h"
#include "player/script/security_context.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object_ref.h"

void CorePlayer::InstanceAppeared(CharacterInstance* instance) {
  input_.router().OnInstanceAppeared(instance);
}

// Only button state 1 counts as down; every other state the router reports reads as not pressed.
bool CorePlayer::MouseButtonDown() { return input_.router().button_state() == 1; }

Movie* CorePlayer::FontMovies() { return movies_.level_list().font_movies(); }

CharacterEntry* CorePlayer::FindMovieCharacter(Movie* movie, uint16_t id) {
  return movie ? movie->FindCharacter(id) : nullptr;
}

// The object is embedded in the movie and not counted, so the pointer is good only while the movie
// lives.
AsObject* CorePlayer::MovieObject(Movie* movie) { return movie ? &movie->script_object : nullptr; }

CharacterEntry* CorePlayer::FindRegisteredFont(const char* name, uint32_t style) {
  return FindFont(name, style);
}

// Walks the chain from level zero first, then the import movies, skipping the excepted movie in
// both. The first match ends both loops, so a font in a level wins over one of the same name and
// style in an import movie.
CharacterEntry* CorePlayer::FindFontInOtherMovies(Movie* except, const char* name,
                                                  uint32_t style) {
  CharacterEntry* found = nullptr;
  for (Movie* m = movies_.level_list().level_zero(); m && !found; m = m->next_movie) {
    if (m != except) found = m->FindFont(name, style);
  }
  for (Movie* m = movies_.level_list().import_movies(); m && !found; m = m->next_movie) {
    if (m != except) found = m->FindFont(name, style);
  }
  return found;
}

// The timeline must point back at the instance. One that is merely referred to by it, or is not
// placed, gives null.
Timeline* CorePlayer::OwnClipTimeline(CharacterInstance* instance) {
  Timeline* t = instance ? instance->timeline : nullptr;
  return t && t->own_instance == instance ? t : nullptr;
}

bool CorePlayer::ClipPropertyOf(Timeline* clip, int index, FixedNumber* out) {
  return GetClipPropertyNumber(clip, index, out);
}

void CorePlayer::SetClipPropertyOf(Timeline* clip, int index, const FixedNumber& value) {
  SetClipPropertyNumber(clip, index, value);
}

bool CorePlayer::ClipTargetPath(StringBuffer* out, Timeline* clip, char separator) {
  return GetTargetPath(out, clip, separator);
}

void CorePlayer::RemoveImageClip(Timeline* clip) { RemoveOrUnloadClip(clip, false); }

CharacterEntry* CorePlayer::FindExportedSymbol(Timeline* timeline, const char* name) {
  return timeline ? timeline->FindExportedCharacter(name) : nullptr;
}

CharacterEntry* CorePlayer::EmptySpriteOf(Movie* movie) { return ScriptEmptySprite(movie); }

void CorePlayer::QueueTextFieldRequest(const char* url, const char* target, bool clip_path,
                                       Timeline* source, Movie* movie) {
  Allocator* allocator = ScriptAllocator();
  // The field's movie asks (its link is its own, as its picture).
  SecurityContext* context = movie ? movie->script_object.security_context() : nullptr;
  // Without a movie, or with a movie whose object has no context, the running code's context asks
  // instead.
  if (!context) context = CurrentSecurityContext();
  URLRequest request(AskerOf(context));
  request.url = StrDupAlloc(allocator, url);
  request.target = StrDupAlloc(allocator, target);
  if (clip_path) request.flags = kURLTargetIsClipPath;
  // One copy can fail while the other succeeds, so the request is cleared before it is dropped,
  // and nothing is queued.
  if (!request.url || !request.target) {
    request.Clear(allocator, true);
    return;
  }
  // The clip's script object is embedded and uncounted, so the request holds a counted clip
  // reference instead of the timeline. Without a source or a reference the request still goes out,
  // with no source clip set here.
  if (source) {
    if (AsObjectRef* clip = source->script_object.GetRef()) {
      clip->AddRef();
      request.source_clip = clip;
    }
  }
  // The request is a local, so the queue must take what it needs before this call returns.
  QueueURLRequest(&request);
}

namespace {

// The core's answers to the text layer about a movie.
class CoreTextMovies final : public TextMovies {
 public:
  TextPlayer* PlayerOf(Movie* movie) override { return movie ? movie->owner_player : nullptr; }
  CharacterEntry* FindExportedCharacter(Movie* movie, const char* name) override {
    return movie ? movie->FindExportedCharacter(name) : nullptr;
  }
  CharacterEntry* FindFont(Movie* movie, const char* name, uint32_t style) override {
    return movie ? movie->FindFont(name, style) : nullptr;
  }
  void ReportCorruptData(Movie* movie) override {
    if (movie) movie->ReportCorruptData();
  }
  bool LoadFileGlyph(Movie* movie, CharacterEntry* font, uint32_t index, const uint8_t** block,
                     uint32_t* length) override {
    // A null movie gives false and leaves block and length unwritten.
    return movie && movie->LoadFileGlyph(font, index, block, length);
  }
};

}  // namespace

void InstallCoreTextMovies() {
  // Made on the first call and kept until the program ends, so the installed pointer stays valid.
  // Further calls install the same object, which adds no fields: its answers come from the movie
  // passed in.
  static CoreTextMovies movies;
  InstallTextMovies(&movies);
}
