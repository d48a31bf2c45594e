// The sound records that cross the host interface, as the port fills and
// reads them, and the engine's sound decoders, which the port's own sound
// functions (SI_CreateSoundDecompressor and the rest, the MP3 device
// sounds) hand out as opaque handles. The records and the decoder functions
// are the media layer's own; this header gives the port their names.
#ifndef PLAYER_HOST_SOUND_RECORDS_H_
#define PLAYER_HOST_SOUND_RECORDS_H_

#include "player/media/sound_records.h"

namespace host_sound {

using ::SoundRateCode;
using ::kSoundRate5512;
using ::kSoundRate11025;
using ::kSoundRate22050;
using ::kSoundRate44100;
using ::kSoundRate8000;
using ::kSoundRate16000;
using ::kSoundRate32000;
using ::kSoundCodecMP3;
using ::kSoundCodecADPCM;
using ::kSoundCodecPCM;
using ::kSoundCodecPCMI;
using ::SoundFormat;
using ::SoundInput;
using ::StreamSoundLayout;

// An engine decoder, opaque to the port. Create gives the decoder of the
// codec id, or null for an unknown id or a failed allocation, without input
// yet; Reset sets the input, which the caller keeps alive until the next
// reset or the destruction (nothing for null); Decompress gives up to frames
// frames of interleaved little-endian PCM in the decoder's format,
// zero-filled past what it delivered, the frames delivered, -1 for null (a
// null out only skips).
using ::SoundDecompressor;
using ::CreateSoundDecompressor;
using ::ResetSoundDecompressor;
using ::DecompressSoundFrames;
using ::DestroySoundDecompressor;

}  // namespace host_sound

#endif  // PLAYER_HOST_SOUND_RECORDS_H_
