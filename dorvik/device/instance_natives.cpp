// Player-instance selectors: the slave, privileges, displays, view queues.
#include "dorvik/device/device_natives.h"

namespace device_natives {

bool InstanceCall(const Call& c) {
  switch (c.selector) {
    default:
      return false;
  }
}

}  // namespace device_natives
