// File, directory, environment and process selectors.
#include "dorvik/device/device_natives.h"

namespace device_natives {

bool FileCall(const Call& c) {
  switch (c.selector) {
    default:
      return false;
  }
}

}  // namespace device_natives
