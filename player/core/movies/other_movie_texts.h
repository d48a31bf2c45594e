// The persistent texts of old movies other than the one at level 0: each
// movie keeps its own under a key made from its URL, never the level-0
// movie's. A few slots, each read from the host's store on first use and
// written back when the player saves its texts, under the context of the
// code that last set it, so that the store counts it for that code's site.
#ifndef PLAYER_CORE_MOVIES_OTHER_MOVIE_TEXTS_H_
#define PLAYER_CORE_MOVIES_OTHER_MOVIE_TEXTS_H_

#include <cstddef>
#include <cstdint>

class CorePlayer;
class SecurityContext;

class OtherMovieTexts {
 public:
  // "url-" and the hexadecimal MD5 of the URL, with its NUL: no digest of
  // a movie's data (32 digits) and no folder name of a SharedObject takes
  // this form.
  static constexpr size_t kKeySize = 4 + 32 + 1;
  // Movies a run keeps texts for, and the longest text one keeps when the
  // host names no smaller limit.
  static constexpr int kSlots = 8;
  static constexpr uint32_t kMaxText = 64 * 1024;

  OtherMovieTexts() {}
  ~OtherMovieTexts() { Clear(); }
  OtherMovieTexts(const OtherMovieTexts&) = delete;
  OtherMovieTexts& operator=(const OtherMovieTexts&) = delete;

  // The key of the URL into out (kKeySize bytes).
  static void KeyOf(const char* url, char* out);

  // The text of the key, read from the host's store the first time; null
  // when there is none (or no slot is free). Valid until the next Set.
  const char* Get(CorePlayer* player, const char* key, const char* url);
  // Keeps a copy of the text (an empty one as none) for the writer's code;
  // false, with a log line, when no slot is free or the text is longer
  // than the host keeps.
  bool Set(CorePlayer* player, const char* key, const char* url, const char* text,
           SecurityContext* writer);
  // Writes every text set since the last save under its writer's context.
  void Save(CorePlayer* player);
  // Forgets every slot (the writers' contexts are let go).
  void Clear();

 private:
  struct Slot {
    char key[kKeySize];
    char* text;                // owned; null for none
    SecurityContext* writer;   // one reference; null until set
    bool used;
    bool changed;
  };
  Slot* Find(const char* key);
  // A free slot for the key, or null.
  Slot* Take(const char* key);

  Slot slots_[kSlots] = {};
};

#endif  // PLAYER_CORE_MOVIES_OTHER_MOVIE_TEXTS_H_
