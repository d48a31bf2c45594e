// Media-player selectors: commands to the media daemon.
#include "dorvik/device/device_natives.h"

namespace device_natives {

bool MediaPlayerCall(const Call& c) {
  switch (c.selector) {
    default:
      return false;
  }
}

}  // namespace device_natives
