// Power, restart, time and settings selectors.
#include "dorvik/device/device_natives.h"

namespace device_natives {

bool SystemCall(const Call& c) {
  switch (c.selector) {
    default:
      return false;
  }
}

}  // namespace device_natives
