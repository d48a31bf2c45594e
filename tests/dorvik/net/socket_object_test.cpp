// The movies' sockets: numeric hosts and lookups, connecting, receiving in
// pieces, closing, time-outs and cancellation, against real peers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dorvik/net/socket_object.h"
#include "player/core/net/host_socket_list.h"
#include "tests/dorvik/net/socket_fixture.h"

namespace {

// Waits (without pumping) until a descriptor has n bytes to read.
bool WaitReadable(int fd, int n) {
  // FIONREAD counts the queued bytes without taking them, so the socket's own read still finds
  // them all. With 1 ms between tries it gives up after about two seconds.
  for (int i = 0; i < 2000; ++i) {
    int ready = 0;
    if (ioctl(fd, FIONREAD, &ready) == 0 && ready >= n) return true;
    usleep(1000);
  }
  return false;
}

TEST_F(SocketTest, IdsCountFromOneAndANumericHostSkipsTheLookup) {
  SI_SocketOpenRecord record = {};
  // No live socket has the id 99, so HostOpen makes a new one and writes its id, 1, over this
  // value.
  record.socket_id = 99;
  record.host = "127.0.0.1";
  record.port = 9;
  ASSERT_EQ(SocketObject::HostOpen(&player_, &record), 1);
  EXPECT_EQ(record.socket_id, 1u);
  SocketObject* first = SocketObject::FindById(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->resolver(), nullptr);
  EXPECT_EQ(first->state(), SocketObject::kConnect);
  EXPECT_NE(Log().find("SI_Object::SI_OpenSocket(0x"), std::string::npos);

  record.socket_id = 0;
  record.host = "127.0.0.256";
  ASSERT_EQ(SocketObject::HostOpen(&player_, &record), 1);
  EXPECT_EQ(record.socket_id, 2u);
  SocketObject* second = SocketObject::FindById(2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->resolver(), nullptr);
  EXPECT_EQ(SocketObject::FindById(3), nullptr);
  // A record that already names a socket gets that socket back.
  uint32_t slot = 1;
  EXPECT_EQ(SocketObject::Create(&player_, &slot), first);
  // Still two: the Create call above found the socket with id 1 and made no third.
  EXPECT_EQ(SocketObject::Count(), 2);
}

// The false rows break one rule each: a part over 255, too few parts, too many, a hex part, an
// empty last part, no text at all, a part of four digits. inet_aton would take 127.0.1 and
// 0x7f.0.0.1, so it could not stand in for this check.
TEST_F(SocketTest, NumericHostsNeedFourDecimalPartsUpTo255) {
  struct Case {
    const char* host;
    bool numeric;
  } cases[] = {
      {"127.0.0.1", true},   {"10.1.2.255", true}, {"127.0.0.256", false}, {"127.0.1", false},
      {"127.0.0.1.5", false}, {"0x7f.0.0.1", false}, {"127.0.0.", false},   {"", false},
      {"1271.0.0.1", false},
  };
  for (const Case& c : cases) {
    SocketObject* s = Open(&player_, c.host, 9);
    ASSERT_NE(s, nullptr);
    // Connect alone decides between address and name, so the resolver can be checked without a
    // single pump.
    EXPECT_EQ(s->resolver() == nullptr, c.numeric) << c.host;
  }
}

TEST_F(SocketTest, AnUnknownNameFailsOnceThroughTheLookupAndTheObjectGoes) {
  SocketObject* s = Open(&player_, "127.0.0.256", 80);
  ASSERT_NE(s, nullptr);
  // The id is copied now because the object is gone once Count() reaches 0, and s must not be used
  // after that.
  const uint32_t id = s->id();
  ASSERT_TRUE(PumpUntil([&] { return SocketObject::Count() == 0; }));
  // Comparing the whole list, not just its last entry, also proves that the failure was reported
  // once.
  EXPECT_EQ(Statuses(static_cast<int32_t>(id)), std::vector<int32_t>{SocketObject::kStatusFailed});
  EXPECT_EQ(SocketObject::FindById(id), nullptr);
  // The question went to the test's server, nowhere else.
  const auto questions = names_.Questions();
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions[0], "127.0.0.256");
  EXPECT_NE(Log().find("SocketObject::Step() failure status from name lookup = "), std::string::npos);
  // Further pumps report nothing more.
  SocketObject::PumpAll();
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(SocketTest, ANameFromTheTableConnectsWithStatus0) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* s = Open(&player_, "peer.test", peer.port());
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->resolver(), nullptr);
  const int32_t id = static_cast<int32_t>(s->id());
  ASSERT_TRUE(PumpUntil([&] { return !Statuses(id).empty(); }));
  EXPECT_EQ(Statuses(id), std::vector<int32_t>{SocketObject::kStatusConnected});
  EXPECT_EQ(s->state(), SocketObject::kConnected);
  EXPECT_GE(peer.Accept(), 0);
  // No data was sent, so the first event is the status; it must carry the same object the socket
  // was created for.
  EXPECT_EQ(Events()[0].player, &player_);
}

// The engine is told the address a socket reached, once, before status 0,
// for a looked-up name as for a numeric host; a socket that never
// connects tells no address.
TEST_F(SocketTest, AConnectedSocketTellsItsAddressBeforeStatus0) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  for (const char* host : {"peer.test", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    // The recordings are static and the first host's entries would still be there, so the counts
    // below need a clean start in each round.
    Events().clear();
    Addresses().clear();
    SocketObject* s = Open(&player_, host, peer.port());
    ASSERT_NE(s, nullptr);
    const int32_t id = static_cast<int32_t>(s->id());
    ASSERT_TRUE(PumpUntil([&] { return !Statuses(id).empty(); }));
    EXPECT_EQ(Statuses(id), std::vector<int32_t>{SocketObject::kStatusConnected});
    ASSERT_EQ(Addresses().size(), 1u);
    EXPECT_EQ(Addresses()[0].id, id);
    EXPECT_EQ(Addresses()[0].address, "127.0.0.1");
    // The double stores the number of events at the moment it is told the address. Had status 0
    // come first, this would be 1.
    EXPECT_EQ(Addresses()[0].events_before, 0u) << "the address comes before status 0";
    EXPECT_GE(peer.Accept(), 0);
    // More pumps give a second telling the chance to show up before the count is checked again.
    for (int i = 0; i < 5; ++i) SocketObject::PumpAll();
    EXPECT_EQ(Addresses().size(), 1u);
  }
  Events().clear();
  Addresses().clear();
  const int port = peer.port();
  // With no listener left on the port, a loopback connect to it is refused.
  peer.Close();
  SocketObject* refused = Open(&player_, "127.0.0.1", port);
  ASSERT_NE(refused, nullptr);
  const int32_t id = static_cast<int32_t>(refused->id());
  ASSERT_TRUE(PumpUntil([&] { return !Statuses(id).empty(); }));
  EXPECT_EQ(Statuses(id), std::vector<int32_t>{SocketObject::kStatusFailed});
  EXPECT_TRUE(Addresses().empty());
}

// One read of 5000 bytes is cut into 2048 + 2048 + 904, and the pieces joined in order must equal
// what the peer wrote.
TEST_F(SocketTest, FiveThousandBytesReachTheEngineIn2048_2048_904AndThePeerClosingReports1) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* s = Open(&player_, "127.0.0.1", peer.port());
  const int32_t id = static_cast<int32_t>(s->id());
  ASSERT_TRUE(PumpUntil([&] { return s->state() == SocketObject::kConnected; }));
  const int fd = peer.Accept();
  ASSERT_GE(fd, 0);
  std::string bytes(5000, '\0');
  // The period of 26 does not divide 2048, so the pieces start on different letters: the second on
  // 'u' (2048 % 26 is 20), the third on 'o' (4096 % 26 is 14). Swapped or repeated pieces would
  // change the text.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 5000);
  // All 5000 bytes must be queued before the next pump. If a read found only 3000, the pieces
  // would begin 2048, 952 and the sizes below would not match.
  ASSERT_TRUE(WaitReadable(s->descriptor(), 5000));
  ASSERT_TRUE(PumpUntil([&] { return s->receiveCount() > 0; }));
  std::vector<size_t> pieces;
  std::string received;
  for (const SocketEvent& e : Events()) {
    if (!e.data) continue;
    EXPECT_EQ(e.id, id);
    pieces.push_back(e.bytes.size());
    received += e.bytes;
  }
  EXPECT_EQ(pieces, (std::vector<size_t>{2048, 2048, 904}));
  EXPECT_EQ(received, bytes);

  // shutdown ends the connection but keeps the descriptor open; the Listener still holds it and
  // closes it in its destructor.
  shutdown(fd, SHUT_RDWR);
  ASSERT_TRUE(PumpUntil([&] { return SocketObject::Count() == 0; }));
  EXPECT_EQ(Statuses(id), (std::vector<int32_t>{SocketObject::kStatusConnected, SocketObject::kStatusClosed}));
}

TEST_F(SocketTest, ARefusedPieceDropsTheRestOfThatRead) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* s = Open(&player_, "127.0.0.1", peer.port());
  ASSERT_TRUE(PumpUntil([&] { return s->state() == SocketObject::kConnected; }));
  const int fd = peer.Accept();
  ASSERT_GE(fd, 0);
  const std::string bytes(5000, 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 5000);
  ASSERT_TRUE(WaitReadable(s->descriptor(), 5000));
  AcceptBudget() = 1;  // the second piece is refused
  Log();
  ASSERT_TRUE(PumpUntil([&] { return s->receiveCount() > 0; }));
  int pieces = 0;
  for (const SocketEvent& e : Events()) pieces += e.data ? 1 : 0;
  // The double records a piece before it refuses it, so the count is the accepted piece plus the
  // refused one. The last 904 bytes are never offered.
  EXPECT_EQ(pieces, 2);
  EXPECT_NE(Log().find("SocketObject::Step() - EI_SocketRecv(xxx,2048) returned 0"), std::string::npos);
  // Nothing of that read comes later.
  for (int i = 0; i < 20; ++i) SocketObject::PumpAll();
  pieces = 0;
  for (const SocketEvent& e : Events()) pieces += e.data ? 1 : 0;
  EXPECT_EQ(pieces, 2);
}

TEST_F(SocketTest, SendWritesToThePeerAndWithoutADescriptorGivesMinusOne) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* s = Open(&player_, "127.0.0.1", peer.port());
  // Nothing has been pumped yet, so the socket has no descriptor.
  EXPECT_EQ(s->Send("abc", 3), -1);
  SI_SocketData record = {"abc", 0, 3};
  EXPECT_EQ(SocketObject::HostSend(static_cast<int32_t>(s->id()), &record), -1);
  // An unknown id gives 0, which differs from the -1 of a known socket without a descriptor and
  // from the byte count of a send that worked.
  EXPECT_EQ(SocketObject::HostSend(777, &record), 0);
  ASSERT_TRUE(PumpUntil([&] { return s->state() == SocketObject::kConnected; }));
  const int fd = peer.Accept();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SocketObject::HostSend(static_cast<int32_t>(s->id()), &record), 3);
  // The two earlier calls that gave -1 are not counted.
  EXPECT_EQ(s->sendCount(), 1u);
  // Zero-filled, so the three bytes read are followed by a terminator for EXPECT_STREQ.
  char got[8] = {};
  pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(read(fd, got, sizeof got), 3);
  EXPECT_STREQ(got, "abc");
}

// Two limits act together: the pending connect is looked at only when 250 ms have passed since the
// last look, and it fails only when the elapsed whole seconds exceed 30. The steps below sit on
// either side of both limits.
TEST_F(SocketTest, APendingConnectFailsAtTheFirstPollAfter30WholeSeconds) {
  // The full backlog keeps the next connect pending, so only the time-out can end it.
  Listener peer(0);
  ASSERT_TRUE(peer.ok());
  if (!peer.FillBacklog()) GTEST_SKIP() << "this kernel accepts every connect at once";
  SocketObject::SetConnectTimeoutForTest(30);
  SocketObject* s = Open(&player_, "127.0.0.1", peer.port());
  const int32_t id = static_cast<int32_t>(s->id());
  ASSERT_TRUE(s->Step());
  ASSERT_EQ(s->state(), SocketObject::kConnectWait);
  EXPECT_NE(Log().find("SocketObject::Step() waiting for connection start time "), std::string::npos);

  clock_->Advance(30999);  // a poll: 30 whole seconds are not over 30
  EXPECT_EQ(SocketObject::PumpAll(), 1);
  clock_->Advance(1);  // 31 s, but within 250 ms of that poll
  EXPECT_EQ(SocketObject::PumpAll(), 1);
  clock_->Advance(248);
  EXPECT_EQ(SocketObject::PumpAll(), 1);
  EXPECT_TRUE(Statuses(id).empty());
  clock_->Advance(1);  // 250 ms since the poll
  EXPECT_EQ(SocketObject::PumpAll(), 0);
  EXPECT_EQ(Statuses(id), std::vector<int32_t>{SocketObject::kStatusFailed});
  // 30999 + 1 + 248 + 1 ms give the 31.249 s in the message: 31 whole seconds, at a look exactly
  // 250 ms after the one at 30.999 s.
  EXPECT_NE(Log().find("SocketObject::Step() connect attempt timed out after 31.249s on socket "),
            std::string::npos);
}

TEST_F(SocketTest, CloseOnAResolvingSocketChangesNothing) {
  // A server that never answers holds the socket in kResolve, so a change of state could only come
  // from the close.
  names_.SetSilent(true);
  SocketObject* s = Open(&player_, "peer.test", 9);
  ASSERT_EQ(s->state(), SocketObject::kResolve);
  EXPECT_EQ(SocketObject::HostClose(static_cast<int32_t>(s->id())), 1);
  EXPECT_EQ(s->state(), SocketObject::kResolve);
  EXPECT_EQ(SocketObject::PumpAll(), 1);
  EXPECT_EQ(s->state(), SocketObject::kResolve);
  EXPECT_TRUE(Events().empty());
  // The result tells only whether the id was found: 1 above although nothing changed, -1 here for
  // an unknown id.
  EXPECT_EQ(SocketObject::HostClose(4242), -1);
}

TEST_F(SocketTest, ClosingAConnectedSocketReportsClosedOnce) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* s = Open(&player_, "127.0.0.1", peer.port());
  const int32_t id = static_cast<int32_t>(s->id());
  ASSERT_TRUE(PumpUntil([&] { return s->state() == SocketObject::kConnected; }));
  EXPECT_EQ(SocketObject::HostClose(id), 1);
  EXPECT_EQ(s->state(), SocketObject::kClosing);
  // HostClose only moves the socket to kClosing; this one pump reports the closed status and
  // removes the object.
  EXPECT_EQ(SocketObject::PumpAll(), 0);
  EXPECT_EQ(Statuses(id), (std::vector<int32_t>{SocketObject::kStatusConnected, SocketObject::kStatusClosed}));
}

TEST_F(SocketTest, CancellingAPlayersSocketsClosesThemWithoutReports) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  SocketObject* a = Open(&player_, "127.0.0.1", peer.port());
  SocketObject* b = Open(&player_, "127.0.0.1", peer.port());
  SocketObject* c = Open(&other_, "127.0.0.1", peer.port());
  ASSERT_TRUE(PumpUntil([&] {
    return a->state() == SocketObject::kConnected && b->state() == SocketObject::kConnected &&
           c->state() == SocketObject::kConnected;
  }));
  // One of the player's sockets has not even connected.
  SocketObject* d = Open(&player_, "127.0.0.1", peer.port());
  // Neither d nor e has been pumped, so the cancel meets sockets in three states: connected (a and
  // b), about to connect (d) and resolving (e).
  SocketObject* e = Open(&player_, "peer.test", peer.port());
  const uint32_t c_id = c->id();
  // The connects above left status events behind, which would hide whether the cancel itself
  // reports anything.
  Events().clear();
  // The four are a, b, d and e. Their pointers must not be used from here on; c belongs to the
  // other player and stays.
  EXPECT_EQ(SocketObject::CancelForPlayer(&player_, 1), 4);
  (void)d;
  (void)e;
  EXPECT_EQ(SocketObject::Count(), 1);
  EXPECT_EQ(SocketObject::First()->id(), c_id);
  for (int i = 0; i < 10; ++i) SocketObject::PumpAll();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(SocketObject::CancelForPlayer(&player_, 1), 0);
}

TEST_F(SocketTest, AConnectRefusedReportsFailureOnce) {
  Listener peer;
  ASSERT_TRUE(peer.ok());
  const int port = peer.port();
  peer.Close();
  SocketObject* s = Open(&player_, "127.0.0.1", port);
  const int32_t id = static_cast<int32_t>(s->id());
  // Each round moves the test clock by one poll interval, so every pump may look at the connect;
  // 40 rounds bound the wait at 10 s of test time.
  for (int i = 0; i < 40 && SocketObject::Count() > 0; ++i) {
    clock_->Advance(250);
    SocketObject::PumpAll();
    usleep(1000);
  }
  EXPECT_EQ(SocketObject::Count(), 0);
  EXPECT_EQ(Statuses(id), std::vector<int32_t>{SocketObject::kStatusFailed});
}

}  // namespace
