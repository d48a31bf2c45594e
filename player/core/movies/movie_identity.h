// What identifies the level-0 movie across runs: the hexadecimal MD5 of its
// data, made once on first use, and the table of texts that old movies keep
// between runs under that digest (made on first use); and the texts of the
// other old movies, each under its own URL's key.
#ifndef PLAYER_CORE_MOVIE_IDENTITY_H_
#define PLAYER_CORE_MOVIE_IDENTITY_H_

#include "player/core/movies/other_movie_texts.h"

class Allocator;
class HashTableOwner;
class PersistentStringTable;

class MovieIdentity {
 public:
  MovieIdentity() {}
  ~MovieIdentity() { Destroy(); }
  MovieIdentity(const MovieIdentity&) = delete;
  MovieIdentity& operator=(const MovieIdentity&) = delete;

  const char* digest() const { return digest_; }
  // Takes a text from the allocator (freed with it).
  void set_digest(char* text, Allocator* allocator);
  // The table, made on first use from the owner (null without memory).
  PersistentStringTable* Texts(HashTableOwner* owner);
  PersistentStringTable* texts() const { return texts_; }
  OtherMovieTexts& other_texts() { return other_texts_; }
  void Destroy();

 private:
  char* digest_ = nullptr;
  Allocator* digest_allocator_ = nullptr;
  PersistentStringTable* texts_ = nullptr;
  OtherMovieTexts other_texts_;
};

#endif  // PLAYER_CORE_MOVIE_IDENTITY_H_
