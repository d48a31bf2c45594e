// The per-player sound mixer and its channels, as the movie and player code
// call them. The mixing itself, the device and the decompressors come with
// the sound work; until then the mixer plays nothing.
#ifndef PLAYER_MEDIA_SOUND_MIXER_H_
#define PLAYER_MEDIA_SOUND_MIXER_H_

class CorePlayer;
class Timeline;

class SoundChannel {
 public:
  // Drops one reference; the channel is destroyed at the last.
  static void Release(SoundChannel* channel);
};

class SoundMixer {
 public:
  // Fills the device sound buffers; once per frame.
  void FillBuffers();
  // Marks the channel for stop and removes stopped channels.
  void StopChannel(SoundChannel* channel);
  // Channels targeting a timeline that goes now target its root movie.
  void RetargetChannels(Timeline* timeline);
  bool IsActive();
  // The player's sounds hold and go on (sound_mixer_pending.cpp until the
  // sound work builds them).
  void Pause(CorePlayer* player);
  void Resume(CorePlayer* player);
  // Every sound of the player stops; every sound a timeline started stops.
  void StopAll(CorePlayer* player);
  void StopTargetSounds(Timeline* timeline);
  // Held while the mixer's thread may touch what the player shares with
  // it (the finished-sound list).
  void Lock();
  void Unlock();
};

#endif  // PLAYER_MEDIA_SOUND_MIXER_H_
