// The player's sound: pause, resume and fill of the mixer, the stops of the
// sound timelines, the stream-sound loaders of the levels and of the Sound
// objects' loads, the "onSoundComplete" owed to finished sounds and the
// movie-settable buffer time.
#ifndef PLAYER_CORE_SOUND_PLAYER_SOUND_H_
#define PLAYER_CORE_SOUND_PLAYER_SOUND_H_

#include <cstdint>

#include "player/core/sound/sound_complete_list.h"

class CorePlayer;
class Movie;
class SoundStreamLoader;

class PlayerSound {
 public:
  explicit PlayerSound(CorePlayer& player) : player_(player) {}
  PlayerSound(const PlayerSound&) = delete;
  PlayerSound& operator=(const PlayerSound&) = delete;

  // ---- The mixer (sound_control.cpp) ----
  void PauseSoundMixer();
  void ResumeSoundMixer();
  bool SoundMixerActive();
  void FillSoundBuffers();
  // Reports the sounds the device has played out by now.
  void CompleteHeardSounds();
  // While script runs long: the host writes what its device takes, and the
  // buffers it took are mixed again.
  void FeedWhileScriptRuns();
  // Stream sounds and started sounds of every sound timeline.
  void StopSoundTimelineSounds();

  // ---- Stream-sound loads (mp3_stream_conversion.cpp) ----
  // The stream-sound loader: data fed to the MP3 pump and the end of its
  // input (the total).
  void FeedStreamSound(Movie* movie, SoundStreamLoader* loader, const uint8_t* data,
                       int32_t count);
  int32_t EndStreamSoundInput(Movie* movie);
  // The MP3 and sound-file id3 notification of a finished sound load.
  void NotifySoundLoaded(Movie* movie);
  void StepStreamLoader(Movie* level);
  // The movies of Sound objects' streaming loads convert and play on.
  void StepSoundLoadMovies();
  // Whether the level's stream sound lets it advance in this frame: it has
  // none, it decided the frame, or its sound is not behind it.
  bool LevelMayAdvance(Movie* level);

  // ---- Finished sounds (sound_control.cpp) ----
  // Runs "onSoundComplete" of every sound object whose sound finished.
  void DeliverFinishedSounds();
  SoundCompleteList& complete_list() { return complete_; }

  // The movie-settable sound buffer time in seconds.
  int32_t buffer_time() const { return buffer_time_; }
  void set_buffer_time(int32_t seconds) { buffer_time_ = seconds; }

 private:
  CorePlayer& player_;
  SoundCompleteList complete_;
  int32_t buffer_time_ = 5;
};

#endif  // PLAYER_CORE_SOUND_PLAYER_SOUND_H_
