// The player's open host sockets: XML sockets and policy-file sockets talk
// to the network through the host's socket table, and the host's socket
// entry points reach them again by the host's socket id through this list.
//
// Entries are counted whatever state their sockets are in: an entry leaves
// only through Close or a host status of 1 or 2. Each is charged to the
// site of the code whose socket it is (ShareSiteOf; a policy-file socket,
// and the code of level 0's site, to the player's own): a site holds at
// most kSiteShare, and all sites but the player's own together at most
// kMaxSockets less one share (a SiteLedger counted at each connect), so
// that a movie of another site that keeps its sockets open, under any user
// part, never leaves the master without one.
// The list is newest first; lookups take the first entry with an id.
//
// Records that cross the boundary keep their field order; pointers are
// native.
#ifndef PLAYER_CORE_HOST_SOCKET_LIST_H_
#define PLAYER_CORE_HOST_SOCKET_LIST_H_

#include <cstdint>

#include "player/core/net/host_socket.h"
#include "player/runtime/socket_records.h"

class CorePlayer;
struct SecurityDomain;

class HostSocketList {
 public:
  // The sockets one domain's code may hold.
  static constexpr uint16_t kSiteShare = 5;
  static constexpr uint16_t kMaxSockets = 20;

  HostSocketList() = default;
  ~HostSocketList() { Clear(); }
  HostSocketList(const HostSocketList&) = delete;
  HostSocketList& operator=(const HostSocketList&) = delete;

  // Empty, for the player.
  void Init(CorePlayer* player);
  // Frees every entry without asking the host (the host closes the sockets
  // of a destroyed player itself).
  void Clear();

  // Opens a host socket for the socket, charged to the domain (null: the
  // player's own): 0 without the XML-socket capability, when the domain
  // holds its share or the list has no slot for it (logged), or when the
  // host refuses; else the socket has the host's id, is connecting and
  // heads the list (1).
  int32_t Connect(HostSocket* socket, const char* host, uint16_t port, const void* context,
                  bool policy, SecurityDomain* share = nullptr);
  // The host's answer as a signed 16-bit number.
  int16_t Send(HostSocket* socket, const void* data, uint32_t count);
  // Forgets the socket's entry and closes the host socket: the host's
  // answer; 0 when the socket has no entry.
  int32_t Close(HostSocket* socket);

  // The socket entry points' work: 1 when the entry was found (and, for
  // data, the record carried data), else 0.
  int16_t DeliverData(uint32_t id, const SI_SocketData* record);
  int32_t NotifyStatus(uint32_t id, int32_t status);
  int16_t DeliverAddress(uint32_t id, const void* record);

  uint16_t count() const { return count_; }

 private:
  struct Entry {
    uint32_t id;
    HostSocket* socket;
    Entry* next;
    SecurityDomain* share;  // held; null for the player's own
  };
  Entry* Find(uint32_t id) const;
  // Whether a socket charged to the domain may open now (logs why not).
  bool HasRoom(SecurityDomain* share, const char* host, uint16_t port) const;
  // Unlinks and frees the entry.
  void Remove(Entry* entry);

  CorePlayer* player_ = nullptr;
  Entry* head_ = nullptr;
  uint16_t count_ = 0;
};

#endif  // PLAYER_CORE_HOST_SOCKET_LIST_H_
