// The player as a text field sees it: the script machine, and what a field
// asks of the player beyond it. The bound variable lives in the player's
// timelines, focus and keys in its input router, fonts in its movies, and
// the files of links and inline images come through its URL requests.
// CorePlayer derives from it and answers; movies and timelines stay opaque
// here, passed back to the player that knows them.
#ifndef PLAYER_TEXT_TEXT_PLAYER_H_
#define PLAYER_TEXT_TEXT_PLAYER_H_

#include <cstdint>

#include "player/data/data_player.h"

class AsObject;
class CharacterInstance;
class EditText;
class FixedNumber;
class Movie;
class StringBuffer;
class TextLinePool;
class Timeline;
struct CharacterEntry;

class TextPlayer : public DataPlayer {
 public:
  // ---- The bound variable ----
  // The field is told when the variable at the qualified path changes;
  // false without memory.
  virtual bool AddTextFieldBinding(const char* name, EditText* field) = 0;
  virtual bool RemoveTextFieldBinding(const char* name, EditText* field) = 0;
  // The variable's value as text (a new text of the script allocator) and
  // its change stamp; null when it is not set.
  virtual char* GetTextFieldVariable(Timeline* root, const char* path, int32_t* stamp) = 0;
  // Sets the variable to the text; false when its path names no clip.
  virtual bool SetVariableText(Timeline* target, const char* name, const char* text) = 0;

  // ---- Input ----
  virtual bool HoldsInputFocus(const CharacterInstance* instance) = 0;
  // An instance was placed: holders remembering its identity take it.
  virtual void InstanceAppeared(CharacterInstance* instance) = 0;
  // The mouse button is down.
  virtual bool MouseButtonDown() = 0;
  virtual bool IsKeyDown(int32_t code) = 0;
  // The field that asks the host for its text (the answer goes there).
  virtual void StartTextCapture(void* field) = 0;
  // Told after every change of a field's text or selection; gives a value
  // back.
  virtual int TextEditHook(int value) = 0;
  // Bytes the host has free for a text capture.
  virtual int64_t HostFreeBytes() = 0;

  // ---- Engine ----
  // Whether script texts are taken in the host code page (System.useCodepage).
  virtual bool UseCodepage() = 0;
  // The player's pool of line records.
  virtual TextLinePool& text_line_pool() = 0;
  bool HasScriptFrame() const { return TopFrame() != nullptr; }

  // ---- Movies ----
  // The vector device-font movies (a list of movies), or null.
  virtual Movie* FontMovies() = 0;
  // The movie's character with the id, through import aliases; null when
  // none.
  virtual CharacterEntry* FindMovieCharacter(Movie* movie, uint16_t id) = 0;
  // The movie's script object.
  virtual AsObject* MovieObject(Movie* movie) = 0;
  // Queues the URL request a field makes: a link it opens (target a window
  // name) or the file of an inline image (with clip_path, target the slash
  // path of the image's clip). The request comes from source (a clip, or
  // null) under the context of the movie that defines the field, else the
  // running code's.
  virtual void QueueTextFieldRequest(const char* url, const char* target, bool clip_path,
                                     Timeline* source, Movie* movie) = 0;

  // ---- Fonts ----
  // The font of the name and style among the player's registered fonts
  // (the font movies first), or its first font; null with none.
  virtual CharacterEntry* FindRegisteredFont(const char* name, uint32_t style) = 0;
  // The font of the name and style in a level's movie or an import library
  // other than the one given, or null.
  virtual CharacterEntry* FindFontInOtherMovies(Movie* except, const char* name,
                                                uint32_t style) = 0;

  // ---- Clips of inline images ----
  // The timeline the instance shows as its own (a clip with a script
  // object), or null.
  virtual Timeline* OwnClipTimeline(CharacterInstance* instance) = 0;
  // A clip property (clip_property_names.h) as a number; false when the
  // clip gives none.
  virtual bool ClipPropertyOf(Timeline* clip, int index, FixedNumber* out) = 0;
  virtual void SetClipPropertyOf(Timeline* clip, int index, const FixedNumber& value) = 0;
  // The clip's target path with the separator; false when it has none.
  virtual bool ClipTargetPath(StringBuffer* out, Timeline* clip, char separator) = 0;
  // The clip leaves its parent.
  virtual void RemoveImageClip(Timeline* clip) = 0;
  // The symbol exported under the name from the timeline's movie, or null.
  virtual CharacterEntry* FindExportedSymbol(Timeline* timeline, const char* name) = 0;
  // The movie's empty sprite (what empty clips are placed from); null
  // without memory.
  virtual CharacterEntry* EmptySpriteOf(Movie* movie) = 0;

 protected:
  TextPlayer() = default;
  ~TextPlayer() = default;
};

#endif  // PLAYER_TEXT_TEXT_PLAYER_H_
