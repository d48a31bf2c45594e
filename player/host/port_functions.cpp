// The port's interface as the host interface keeps it.
#include "player/host/port_functions.h"

#include <atomic>

namespace {

std::atomic<PortInterface*> g_installed_port_interface{nullptr};

}  // namespace

void InstallPortInterface(PortInterface* port) {
  g_installed_port_interface.store(port, std::memory_order_release);
  SetPortServices(port);
}

PortInterface* InstalledPortInterface() {
  return g_installed_port_interface.load(std::memory_order_acquire);
}
