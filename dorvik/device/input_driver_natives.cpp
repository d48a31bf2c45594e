// Input-ring, HTTP-cache and frame-buffer-driver selectors.
#include "dorvik/device/device_natives.h"

namespace device_natives {

bool InputDriverCall(const Call& c) {
  switch (c.selector) {
    default:
      return false;
  }
}

}  // namespace device_natives
