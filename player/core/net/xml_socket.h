// XMLSocket: a movie's TCP connection carrying text messages, each ended by
// one zero byte. Connecting asks the security check (and the policy files)
// for "xmlsocket://host:port" first; messages arrive as onData, the outcome
// of a connect as onConnect, the peer's close as onClose.
#ifndef PLAYER_CORE_XML_SOCKET_H_
#define PLAYER_CORE_XML_SOCKET_H_

#include <cstdint>

#include "player/core/net/host_socket.h"
#include "player/runtime/string_buffer.h"
#include "player/script/ip_address.h"

class AsObject;
class CorePlayer;
class SecurityContext;

class XMLSocket : public HostSocket {
 public:
  // How the connection was made.
  static constexpr int kFirstAttempt = 0;
  static constexpr int kRetry = 1;
  static constexpr int kPolicyAddress = 2;
  static constexpr int kByHostName = 3;

  // The socket acts for the code that asked for it (requester, one
  // reference kept): its policy check and its share of the sockets are
  // that code's, whoever made the script object.
  XMLSocket(CorePlayer* player, AsObject* script_object, int mode, const IPAddress& address,
            SecurityContext* requester);
  ~XMLSocket() override;

  // Submits the security check of a connection for the script object,
  // asked by the code of the requester context.
  static void ConnectRequest(CorePlayer* player, AsObject* script_object, const char* host,
                             int32_t port, bool retry, const IPAddress* avoid,
                             SecurityContext* requester);
  // Makes and connects the socket of an allowed connection.
  static void Open(CorePlayer* player, AsObject* script_object, const char* host, int32_t port,
                   const IPAddress& address, int mode, SecurityContext* requester);
  // The socket of a script object, or null.
  static XMLSocket* Of(AsObject* script_object);

  void OnClose() override;
  void OnConnect(bool failed) override;
  void CloseHostSocket(bool close) override;
  void OnReceive(int32_t status, const uint8_t* data, uint32_t length) override;
  void OnMessage(char* message) override;

  // Lets go of the script object; the stream list reaps the socket later.
  void Detach();
  // Closes, without events, the socket whose script object the collector
  // found unreached.
  static void CloseIfUnreached(HostSocket* socket);

  AsObject* ScriptObject() const override { return script_object_; }
  AsObject* script_object() const { return script_object_; }
  int mode() const { return mode_; }
  int32_t port() const { return port_; }

 private:
  // The finished message of the receive text as the movie reads it (null
  // without memory).
  char* MessageText();
  int MovieVersion() const;
  bool OpenHost(const char* host, const char* connect_to, int32_t port);

  AsObject* script_object_;
  StringBuffer received_;
  // Bytes of a message that could not be kept are dropped up to its end.
  bool dropping_ = false;
  char* host_ = nullptr;
  int32_t port_ = -1;
  int mode_;
  IPAddress address_;
  SecurityContext* requester_;  // one reference, or null
};

#endif  // PLAYER_CORE_XML_SOCKET_H_
