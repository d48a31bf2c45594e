// The socket records of the system interface and the socket entry points:
// what SI_OpenSocket receives, the bytes on their way to or from the host,
// and the address the host reports. Field order is the boundary's; pointers
// are native.
#ifndef PLAYER_RUNTIME_SOCKET_RECORDS_H_
#define PLAYER_RUNTIME_SOCKET_RECORDS_H_

#include <cstdint>

// What SI_OpenSocket receives; the host writes the socket id.
struct SI_SocketOpenRecord {
  uint32_t socket_id;
  uint16_t reserved;
  const char* host;  // 8-bit host name
  uint16_t port;
  uint16_t policy;   // 1 for a policy-file socket, 0 for an XML socket
};

// Bytes on their way to or from the host: data, count, and the count again
// (the receive record's second word is not read).
struct SI_SocketData {
  const void* data;
  uint32_t count;
  uint32_t count_again;
};

// The address the host reports for a socket: an IPv4 address in the first
// four bytes unless ipv6 is set.
struct SI_SocketAddress {
  uint32_t ipv6;
  uint8_t bytes[24];
};

#endif  // PLAYER_RUNTIME_SOCKET_RECORDS_H_
