// An instance owns its download object from creation to destruction, and
// its sockets go with it without a word to the engine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dorvik/net/download_object.h"
#include "dorvik/net/socket_object.h"
#include "tests/dorvik/client_fixture.h"

namespace {

using ClientNetworkObjectsTest = ClientTest;

TEST_F(ClientNetworkObjectsTest, AnInstanceHasADownloadObjectForItsPlayerUntilItGoes) {
  ClientObject* c = Make(true);
  // The handle is kept because the instance is deleted below; afterwards it serves as a lookup
  // key.
  ZQ_Object* handle = c->handle();
  ASSERT_NE(c->download(), nullptr);
  EXPECT_EQ(DownloadObject::ForPlayer(handle), c->download());
  EXPECT_EQ(c->download()->player(), handle);
  delete c;
  // Drops what the destructor logged, so the message found below comes from the lookup after it.
  Log();
  EXPECT_EQ(DownloadObject::ForPlayer(handle), nullptr);
  EXPECT_NE(Log().find("can't find DownloadObject for player"), std::string::npos);
}

TEST_F(ClientNetworkObjectsTest, DestroyingAnInstanceCancelsItsSockets) {
  // Sockets are counted across the whole process, so the counts below need an empty start.
  SocketObject::ResetForTest();
  // A real listener on the loopback address. Port 0 lets the system choose a free port, which
  // getsockname reads back. Nothing calls accept; the backlog takes the connections.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);

  ClientObject* c = Make(true);
  ClientObject* other = Make(false);
  uint32_t id = 0;
  SocketObject* mine = SocketObject::Create(c->handle(), &id);
  ASSERT_NE(mine, nullptr);
  mine->Connect("127.0.0.1", ntohs(a.sin_port));
  id = 0;
  SocketObject* theirs = SocketObject::Create(other->handle(), &id);
  ASSERT_NE(theirs, nullptr);
  theirs->Connect("127.0.0.1", ntohs(a.sin_port));
  SocketObject::PumpAll();
  ASSERT_GE(mine->descriptor(), 0);
  // Noted before the deletion, so the survivor can be recognised by id.
  const uint32_t their_id = theirs->id();
  ASSERT_EQ(SocketObject::Count(), 2);
  // Sockets are cancelled by their player's handle; equal handles would make the count of 1
  // meaningless.
  ASSERT_NE(c->handle(), other->handle());
  Log();
  delete c;
  const std::string log = Log(false);
  EXPECT_NE(log.find("ClientObject::~ClientObject() cancelled 1 sockets belonging to 0x"), std::string::npos);
  ASSERT_EQ(SocketObject::Count(), 1) << log;
  EXPECT_EQ(SocketObject::First()->id(), their_id);
  // The second instance takes the remaining socket with it.
  delete other;
  EXPECT_EQ(SocketObject::Count(), 0);
  close(listener);
}

}  // namespace
