// The engine's error notification: fatal errors end the slave instance that
// made them, or the program; the others reach the movies as a load status.
#include "dorvik/si_object.h"

namespace {

// Indexed by the code modulo 12: the notification has no name for 12 and 13.
const char* const kErrorNames[12] = {
    "EI_NoError",
    "EI_OutOfMemoryError",
    "EI_StackLimitReachedError",
    "EI_CorruptSWFDataError",
    "EI_ActionScriptStuckError",
    "EI_InvalidKeyError",
    "EI_BadImageDataError",
    "EI_BadSoundDataError",
    "EI_RootMovieUnloadedError",
    "EI_ImageDecodeMemoryError",
    "EI_CorruptSVGDataError",
    "EI_NetworkMemoryError",
};

}  // namespace

const char* SI_Object::ErrorName(int32_t code) {
  // A negative code must not index before the table.
  int index = static_cast<int>(code % 12);
  if (index < 0) index += 12;
  return kErrorNames[index];
}
