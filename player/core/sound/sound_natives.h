// The Sound class's native data and the ID3 tags it gathers for its sound.
#ifndef PLAYER_CORE_SOUND_NATIVES_H_
#define PLAYER_CORE_SOUND_NATIVES_H_

#include <cstdint>

class AsObject;
class CorePlayer;

// What Id3Feed is handed.
enum Id3FeedMode : int {
  kId3FeedCheck = 0,    // no data: only whether onID3 is owed
  kId3FeedChunk = 2,    // a chunk of a streaming load, in order
  kId3FeedWhole = 3,    // the whole file of a device sound
  kId3FeedFileEnd = 4,  // the last 128 bytes seen so far
};

// Collects the ID3v2 tag from the chunks and the ID3v1 block from the end
// of the data of a Sound object's sound, and calls its onID3 when a tag is
// new. Nothing for a null object or one that is no Sound.
void Id3Feed(CorePlayer* player, AsObject* sound, int mode, const uint8_t* data, int32_t length);
// The level number a Sound object's load movie takes (its load id), or -1.
int32_t SoundLoadLevel(AsObject* sound);

#endif  // PLAYER_CORE_SOUND_NATIVES_H_
