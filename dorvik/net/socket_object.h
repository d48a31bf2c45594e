// SocketObject: the movies' sockets (built with the socket service).
#ifndef DORVIK_NET_SOCKET_OBJECT_H_
#define DORVIK_NET_SOCKET_OBJECT_H_

class SocketObject {
 public:
  // Moves what every socket has waiting; never blocks.
  static void PumpAll();

 private:
  SocketObject() = delete;
};

#endif  // DORVIK_NET_SOCKET_OBJECT_H_
