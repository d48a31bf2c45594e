// The socket that fetches one socket policy file: it sends the policy
// request, collects the reply up to its zero byte (within the reply limit)
// and hands it to the policy-file manager, which reads it.
#ifndef PLAYER_CORE_POLICY_FILE_SOCKET_H_
#define PLAYER_CORE_POLICY_FILE_SOCKET_H_

#include <cstdint>

#include "player/core/net/host_socket.h"

class PolicyFile;
class PolicyFileManager;

class PolicyFileSocket : public HostSocket {
 public:
  PolicyFileSocket(CorePlayer* player, PolicyFileManager* manager, PolicyFile* file);
  ~PolicyFileSocket() override;

  void OnClose() override;
  void OnConnect(bool failed) override;
  void CloseHostSocket(bool close) override;
  void OnReceive(int32_t status, const uint8_t* data, uint32_t length) override;
  void OnMessage(char* message) override;
  bool HasAddressReceiver() const override { return true; }
  void OnAddress(const SI_SocketAddress* address) override;

  // The manager lets go of the file: the socket ends without it and is
  // closed for the stream list to reap.
  void Detach();

  uint32_t reply_length() const { return length_; }
  uint32_t reply_capacity() const { return capacity_; }

 private:
  // Ends the fetch (once), with the reply when it succeeded, and frees the
  // reply.
  void End(bool success);
  void ReleaseReply();

  PolicyFileManager* manager_;
  PolicyFile* file_;
  bool parsed_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool nul_seen_ = false;
  char* reply_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

#endif  // PLAYER_CORE_POLICY_FILE_SOCKET_H_
