// Texts handed to the host: a converted text that produces the host form of
// an engine text once, and host text records (EI_Text) made from engine
// texts, alone or as arrays.
//
// The conversion between the engine's encodings (code-page text for old
// movies, UTF-8 for newer ones) and the host's (its code page, or UTF-16)
// is not built yet: until it is, the host form of a text is a copy of the
// engine text, marked as code-page text.
#ifndef PLAYER_HOST_HOST_TEXT_H_
#define PLAYER_HOST_HOST_TEXT_H_

#include <cstdint>

#include "player/host/host_records.h"

class Allocator;
class CorePlayer;

class ConvertedText {
 public:
  ConvertedText() = default;
  ~ConvertedText() { Release(); }
  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;

  // The source belongs to the caller and must outlive the holder.
  void InitFromEngineText(CorePlayer* player, Allocator* allocator, const char* text);
  // The text in the host form; false (and an all-zero record) when there
  // is none or it cannot be made.
  bool GetHostText(EI_Text* out);
  // Frees a cached conversion.
  void Release();

 private:
  Allocator* allocator_ = nullptr;
  const char* source_ = nullptr;
  char* cached_ = nullptr;
};

// A new record with a copy of the text and its terminator; null for
// encodings other than code page and UTF-16, a null text, or when memory
// runs out.
EI_Text* CopyEIText(Allocator* allocator, const EI_Text& text);
void FreeEIText(Allocator* allocator, EI_Text* text);
// The host form of an engine text as a new record from the engine's heap;
// null for a null text or when memory runs out.
EI_Text* MakeHostText(CorePlayer* player, const char* text);
// MakeHostText of each text (null where the text is null or could not be
// made); null for a null array or when the array cannot be had.
EI_Text** MakeHostTextArray(CorePlayer* player, int32_t count, const char* const* texts);
void FreeHostText(CorePlayer* player, EI_Text* text);
void FreeHostTextArray(CorePlayer* player, EI_Text** texts, int32_t count);

#endif  // PLAYER_HOST_HOST_TEXT_H_
