// An IPv4 address as hosts report them for sockets, with the port a copy
// may carry. Policy files compare addresses without their ports.
#ifndef PLAYER_SCRIPT_IP_ADDRESS_H_
#define PLAYER_SCRIPT_IP_ADDRESS_H_

#include <cstdint>
#include <cstdio>
#include <cstring>

struct IPAddress {
  bool set = false;
  uint8_t bytes[4] = {0, 0, 0, 0};
  int32_t port = 0;

  bool IsSet() const { return set; }
  // Both unset, or both set to the same address (ports ignored).
  bool SameHost(const IPAddress& other) const {
    if (!set || !other.set) return set == other.set;
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
  // The dotted decimal form (16 bytes at least).
  void Dotted(char* out) const {
    std::snprintf(out, 16, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  void SetBytes(const uint8_t* four) {
    std::memcpy(bytes, four, sizeof bytes);
    set = true;
  }
};

#endif  // PLAYER_SCRIPT_IP_ADDRESS_H_
