// The engine's host sockets and socket policy files through a host socket
// table of the test's own and the socket entry points: the send ring, state
// events, and the fetch of a socket policy file with its reply limit, close
// without a zero byte, time limit, the two fetches at a time and the
// address the host reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/net/host_socket_list.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/policy_file_socket.h"
#include "player/core/net/security_request.h"
#include "player/data/player_event.h"
#include "player/data/security_manager.h"
#include "player/runtime/port_services.h"
#include "tests/host/host_fixture.h"

namespace {

// The host's sockets: ids from 1 on; a send takes at most send_limit bytes.
struct Table {
  // The socket entry points carry no pointer to a test, so the static functions below find the
  // running test's table through this one. SetUp must point it at the fixture's table before the
  // first socket call.
  static Table* current;
  std::vector<std::string> opens;  // "host:port"
  std::vector<int32_t> closes;
  std::vector<std::string> sends;
  // Each test gets a new fixture and so a new table. The first socket of a test therefore has id
  // 1, which the policy tests rely on when they pass a literal 1.
  uint32_t next_id = 1;
  // 32,767 is the largest value Send's int16_t result can carry. Tests lower it to 10 to make the
  // host take part of a run, or to 0 to make it take nothing.
  int32_t send_limit = 32767;

  // Hands out an id and accepts at once, but connects nothing. The socket stays pending until the
  // test reports a status for that id through EI_SocketStatus.
  static int32_t Open(ZQ_Object*, SI_SocketOpenRecord* r, const void*) {
    current->opens.push_back(std::string(r->host) + ":" + std::to_string(r->port));
    r->socket_id = current->next_id++;
    return 1;
  }
  static int32_t Close(ZQ_Object*, int32_t id) {
    current->closes.push_back(id);
    return 1;
  }
  // Records only the bytes it took, not the whole run offered. Joined in order, the entries of
  // sends are thus exactly the stream that left the engine, even when a run was cut short.
  static int16_t Send(ZQ_Object*, int32_t, const void* data) {
    const auto* r = static_cast<const SI_SocketData*>(data);
    const uint32_t n = r->count < static_cast<uint32_t>(current->send_limit)
                           ? r->count
                           : static_cast<uint32_t>(current->send_limit);
    current->sends.push_back(std::string(static_cast<const char*>(r->data), n));
    return static_cast<int16_t>(n);
  }
};
Table* Table::current = nullptr;

// A socket that records what reaches it.
class RecordingSocket : public HostSocket {
 public:
  explicit RecordingSocket(CorePlayer* player) : HostSocket(player) {}
  void OnClose() override { log.push_back("close"); }
  void OnConnect(bool failed) override { log.push_back(failed ? "connect failed" : "connected"); }
  void CloseHostSocket(bool close) override {
    // Goes through the player's socket list, which is how the host's Close gets to see the id.
    if (close) HostSockets()->Close(this);
  }
  void OnReceive(int32_t, const uint8_t*, uint32_t) override {}
  void OnMessage(char*) override {}
  std::vector<std::string> log;
};

struct Answer {
  std::string target;
  bool allowed;
};
// RecordSocketAnswer is a plain function with no fixture to write to, so answers land in a global.
// It outlives a single test, which is why SetUp clears it.
std::vector<Answer> g_socket_answers;
void RecordSocketAnswer(SecurityRequest* r, bool allowed) { g_socket_answers.push_back({r->delivered_url, allowed}); }

// Puts the test's table in the host's socket slots and starts a player on an empty movie. Tests
// then play the host's part by hand: they report status, bytes and addresses through the entry
// points, and run a frame to let the engine act on them.
class EngineSockets : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Table::current = &table_;
    // The index is the contract here: 0 opens, 1 closes, 2 sends. The slots go into the root table
    // before Create, so the player never runs without them.
    slots_[0] = SiSlot(&Table::Open);
    slots_[1] = SiSlot(&Table::Close);
    slots_[2] = SiSlot(&Table::Send);
    host.root()->tables[kSiSocket] = slots_;
    g_socket_answers.clear();
    // A fatal failure in SetUp makes gtest skip the test body, so tests may use the player without
    // checking it.
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(3));
    Frame();
  }
  // Registered policy files start their fetch and posted socket events reach their sockets during
  // a frame, so tests call this between a host report and the check of its effect.
  void Frame() { EI_PlayAndUpdate(handle, 1); }
  PolicyFileManager& manager() { return player()->net().policy_files(); }
  // A registered socket file of the host and port.
  PolicyFile* SocketFile(const char* host_name, int32_t port, bool explicit_file) {
    SecurityDomain* domain = player()->net().security_manager().DomainForHost(host_name);
    PolicyFile* f = PolicyFile::MakeSocket(&manager(), domain, host_name, IPAddress(), port,
                                           explicit_file);
    // MakeSocket may give null. Nothing is registered then and the caller gets the null.
    if (f) manager().Register(f);
    return f;
  }
  // The record only points into bytes, so it is good for the length of this call. Both sizes are
  // the same because the whole buffer holds data.
  void Receive(uint32_t id, const std::string& bytes) {
    SI_SocketData record = {bytes.data(), static_cast<uint32_t>(bytes.size()),
                            static_cast<uint32_t>(bytes.size())};
    void* out = nullptr;
    EI_SocketRecv(handle, static_cast<int32_t>(id), &record, &out);
  }

  Table table_;
  // The host's root table points at this array, so it lives in the fixture and not on SetUp's
  // stack.
  SI_Function slots_[3] = {};
};

TEST_F(EngineSockets, TheSendRingGrowsAndSendsItsRunsAsOneBlock) {
  auto* a = new RecordingSocket(player());
  // While connecting, a socket takes writes but cannot send, so the bytes pile up in the ring and
  // its growth can be seen.
  a->SetState(HostSocket::kConnecting, false);
  std::string bytes(3000, 'x');
  ASSERT_TRUE(a->Write(bytes.data(), 3000));
  // From 2,048 bytes, doubling gives 4,096 and adding the length gives 2,048 + 3,000 = 5,048. The
  // larger one wins.
  EXPECT_EQ(a->ring().capacity(), 5048u) << "capacity + length beats twice the capacity";

  auto* b = new RecordingSocket(player());
  b->SetState(HostSocket::kConnecting, false);
  ASSERT_TRUE(b->Write(bytes.data(), 1990));
  ASSERT_TRUE(b->Write(bytes.data(), 100));
  // 1,990 bytes fit in 2,048, and 100 more do not. Now 2,048 + 100 = 2,148 is less than twice the
  // capacity, so the ring doubles.
  EXPECT_EQ(b->ring().capacity(), 4096u);

  // A ring split at its end goes out as one block.
  ASSERT_EQ(1, player()->sockets().Connect(b, "h", 1, nullptr, false));
  EXPECT_EQ(1, EI_SocketStatus(handle, static_cast<int32_t>(b->host_id), 0));
  auto* c = new RecordingSocket(player());
  ASSERT_EQ(1, player()->sockets().Connect(c, "h", 2, nullptr, false));
  EXPECT_EQ(1, EI_SocketStatus(handle, static_cast<int32_t>(c->host_id), 0));
  // An empty ring whose positions stand 48 bytes before the end of its 2,048. The next 148 bytes
  // must wrap: 48 go at the end and 100 at the start, which leaves the write position at 100.
  c->ring().SetPositions(2000, 2000);
  std::string run;
  for (int i = 0; i < 148; ++i) run.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(c->Write(run.data(), 148));
  EXPECT_EQ(c->ring().write(), 100u);
  // Drops whatever the other sockets sent, so the check below sees this flush alone.
  table_.sends.clear();
  c->Flush();
  EXPECT_EQ(table_.sends, std::vector<std::string>{run});
  EXPECT_EQ(c->ring().Used(), 0u);
  EXPECT_EQ(c->ring().read(), 0u) << "an empty ring starts over";

  // A host that takes part of a run: the rest stays for the next flush.
  table_.send_limit = 10;
  table_.sends.clear();
  ASSERT_TRUE(c->Write(run.data(), 148));
  c->Flush();
  EXPECT_EQ(c->ring().Used(), 138u);
  table_.send_limit = 32767;
  c->Flush();
  EXPECT_EQ(table_.sends, (std::vector<std::string>{run.substr(0, 10), run.substr(10)}));
}

// A host that took less than a run reports room (status 3) when it has
// it: what waits goes then, without another send of the movie's, and the
// socket stays connected.
TEST_F(EngineSockets, WhatTheHostDidNotTakeGoesWhenItReportsRoom) {
  auto* c = new RecordingSocket(player());
  ASSERT_EQ(1, player()->sockets().Connect(c, "h", 1, nullptr, false));
  const int32_t id = static_cast<int32_t>(c->host_id);
  EXPECT_EQ(1, EI_SocketStatus(handle, id, 0));
  std::string run;
  for (int i = 0; i < 148; ++i) run.push_back(static_cast<char>('a' + i % 26));
  table_.send_limit = 10;
  table_.sends.clear();
  ASSERT_TRUE(c->Write(run.data(), 148));
  c->Flush();
  EXPECT_EQ(c->ring().Used(), 138u) << "a host that takes less stops the flush";
  // One report of room hands over one more run: 138 waiting less the 10 the host takes leaves 128.
  EXPECT_EQ(1, EI_SocketStatus(handle, id, HostSocket::kStatusMaySend));
  EXPECT_EQ(c->ring().Used(), 128u);
  table_.send_limit = 32767;
  EXPECT_EQ(1, EI_SocketStatus(handle, id, HostSocket::kStatusMaySend));
  EXPECT_EQ(c->ring().Used(), 0u);
  EXPECT_EQ(table_.sends, (std::vector<std::string>{run.substr(0, 10), run.substr(10, 10), run.substr(20)}));
  EXPECT_EQ(c->state(), HostSocket::kConnected);
  // A host that takes every run is handed them all in one flush.
  table_.sends.clear();
  // 100,001 is three runs of 32,767 (98,301) and a last one of 1,700, hence four sends.
  const std::string long_message(100001, 'm');
  ASSERT_TRUE(c->Write(long_message.data(), static_cast<uint32_t>(long_message.size())));
  c->Flush();
  EXPECT_EQ(c->ring().Used(), 0u);
  ASSERT_EQ(table_.sends.size(), 4u) << "runs of at most 32,767 bytes";
  std::string joined;
  for (const std::string& piece : table_.sends) joined += piece;
  EXPECT_EQ(joined, long_message);
}

// What a socket holds unsent stops at its bound: a message past it is
// refused whole, and the ring keeps what it held.
TEST_F(EngineSockets, AMessagePastTheSocketsBoundIsRefusedWhole) {
  auto* c = new RecordingSocket(player());
  c->SetState(HostSocket::kConnecting, false);
  const uint32_t bound = static_cast<uint32_t>(PortQueueLimit(kQueueSocketUnsentBytes));
  const std::string first(bound / 2, 'a');
  const std::string second(bound / 2 - 1, 'b');
  // The empty literal with a length of 1 stands for its terminating zero byte, so this message is
  // the text and a zero: bound / 2 + 1 bytes.
  const void* pieces[] = {first.data(), ""};
  const uint32_t lengths[] = {static_cast<uint32_t>(first.size()), 1};
  ASSERT_TRUE(c->WriteMessage(pieces, lengths, 2));
  EXPECT_EQ(c->ring().Used(), bound / 2 + 1);
  // With a bound of 1,000 the ring holds 501. The first piece of 499 would fill it to exactly
  // 1,000, and the two single bytes bring it to 1,002. Only a check of the whole length before any
  // copying leaves the ring untouched.
  const void* too_many[] = {second.data(), second.data(), ""};
  const uint32_t too_many_lengths[] = {static_cast<uint32_t>(second.size()), 1, 1};
  EXPECT_FALSE(c->WriteMessage(too_many, too_many_lengths, 3)) << "its first piece fits, the whole does not";
  EXPECT_EQ(c->ring().Used(), bound / 2 + 1) << "nothing of the refused message stays";
  const void* fits[] = {"b", ""};
  const uint32_t fit_lengths[] = {1, 1};
  // The refusal does no lasting harm: a two-byte message that fits is still taken, for bound / 2 +
  // 3 in all.
  EXPECT_TRUE(c->WriteMessage(fits, fit_lengths, 2));
  EXPECT_EQ(c->ring().Used(), bound / 2 + 3);
  EXPECT_LE(c->ring().capacity(), bound + 1) << "the ring grows no further than its bound needs";
}

// A socket that closes, quietly or by the host, lets go of what waited
// unsent at once: its ring's memory does not wait until the socket is
// reaped.
TEST_F(EngineSockets, AClosedSocketLetsGoOfWhatWaitsUnsent) {
  for (bool quietly : {true, false}) {
    SCOPED_TRACE(quietly ? "closed by the movie" : "closed by the host");
    auto* c = new RecordingSocket(player());
    ASSERT_EQ(1, player()->sockets().Connect(c, "h", 1, nullptr, false));
    const int32_t id = static_cast<int32_t>(c->host_id);
    EXPECT_EQ(1, EI_SocketStatus(handle, id, 0));
    // A host that takes nothing keeps all 200,000 bytes in the ring, so there is a large buffer to
    // let go of at the close.
    table_.send_limit = 0;
    const std::string unsent(200000, 'u');
    ASSERT_TRUE(c->Write(unsent.data(), static_cast<uint32_t>(unsent.size())));
    c->Flush();
    ASSERT_EQ(c->ring().Used(), 200000u);
    ASSERT_GT(c->ring().capacity(), 200000u);
    if (quietly) {
      c->SetState(HostSocket::kClosed, true);
    } else {
      EI_SocketStatus(handle, id, 1);
    }
    // Checked before any frame runs, so the memory must go with the state change itself and not
    // with later cleanup.
    EXPECT_FALSE(c->ring().has_buffer());
    EXPECT_EQ(c->ring().Used(), 0u);
    EXPECT_FALSE(c->Write("x", 1)) << "closed: dropped";
    // The host would take bytes again from here on. The frame must still not bring a buffer back.
    table_.send_limit = 32767;
    Frame();
    EXPECT_FALSE(c->ring().has_buffer());
  }
}

TEST_F(EngineSockets, StateChangesBecomeEvents) {
  auto* failing = new RecordingSocket(player());
  auto* closing = new RecordingSocket(player());
  auto* quiet = new RecordingSocket(player());
  for (RecordingSocket* s : {failing, closing, quiet}) {
    ASSERT_EQ(1, player()->sockets().Connect(s, "h", 1, nullptr, false));
  }
  // Status 2 reports a failed connection, 0 a made one and 1 a close by the host.
  EI_SocketStatus(handle, static_cast<int32_t>(failing->host_id), 2);
  EI_SocketStatus(handle, static_cast<int32_t>(closing->host_id), 0);
  EI_SocketStatus(handle, static_cast<int32_t>(quiet->host_id), 0);
  // Delivers the connect events before the closes below, so each log shows them in order.
  Frame();
  EI_SocketStatus(handle, static_cast<int32_t>(closing->host_id), 1);
  table_.closes.clear();
  quiet->SetState(HostSocket::kClosed, true);
  // The host's socket is closed inside SetState, with no frame in between. Only the close event is
  // left out.
  EXPECT_EQ(table_.closes, std::vector<int32_t>{static_cast<int32_t>(quiet->host_id)});
  Frame();
  EXPECT_EQ(failing->log, std::vector<std::string>{"connect failed"}) << "never a close";
  EXPECT_EQ(closing->log, (std::vector<std::string>{"connected", "close"}));
  EXPECT_EQ(quiet->log, std::vector<std::string>{"connected"}) << "a quiet close posts nothing";
  EXPECT_FALSE(failing->Write("x", 1)) << "closed: dropped";
}

TEST_F(EngineSockets, ASocketPolicyFetch) {
  PolicyFile* master = SocketFile("p.example", 843, false);
  ASSERT_NE(master, nullptr);
  Frame();
  // Registering opens nothing; the frame above starts the fetch.
  ASSERT_EQ(table_.opens, std::vector<std::string>{"p.example:843"});
  EXPECT_EQ(master->state, PolicyFile::kLoading);
  EI_SocketStatus(handle, 1, 0);
  Frame();
  // The request is 22 characters and a zero byte. The length is given because a std::string made
  // from the literal alone would stop before the zero.
  EXPECT_EQ(table_.sends, std::vector<std::string>{std::string("<policy-file-request/>\0", 23)});
  // A reply in pieces and without a zero byte: finished at the close.
  Receive(1, "<cross-domain-policy><allow-access-from domain=\"*\" ");
  // The first piece ends inside a tag, so the reply can only be read once the pieces are joined.
  Receive(1, "to-ports=\"*\"/></cross-domain-policy>");
  EI_SocketStatus(handle, 1, 1);
  // Pumps events without a full frame, which shows the step between: the close marks the reply as
  // loaded, and the next frame turns it into a valid file.
  player()->ProcessEvents(0);
  EXPECT_EQ(master->state, PolicyFile::kSocketLoaded) << "valid at the next pump";
  Frame();
  EXPECT_EQ(master->state, PolicyFile::kValid);
  EXPECT_TRUE(master->Allows("a.example", true, 5000));
}

TEST_F(EngineSockets, AReplyOverTheLimitIsInvalid) {
  PolicyFile* file = SocketFile("q.example", 843, false);
  Frame();
  EI_SocketStatus(handle, 1, 0);
  Frame();
  const std::string chunk(3000, ' ');
  // 30,000 bytes with no zero byte and no close, so only the size limit can end this fetch.
  for (int i = 0; i < 10; ++i) Receive(1, chunk);
  Frame();
  EXPECT_EQ(file->document_problem, 1);
  EXPECT_EQ(file->state, PolicyFile::kInvalid);
  // A fetch that ends badly must give back its place, or later files would wait for good.
  EXPECT_EQ(manager().socket_fetches(), 0);
}

TEST_F(EngineSockets, OnlyImplicitFetchesTimeOutAndAtMostTwoRunAtOnce) {
  PolicyFile* implicit = SocketFile("r.example", 843, false);
  PolicyFile* named = SocketFile("r.example", 5000, true);
  PolicyFile* third = SocketFile("s.example", 843, false);
  // The newest first: the third and the named one start, the implicit waits.
  Frame();
  EXPECT_EQ(table_.opens.size(), 2u);
  EXPECT_EQ(implicit->state, PolicyFile::kNew);
  EXPECT_EQ(manager().socket_fetches(), 2);
  // The clock moves only when told to, so the test can stand 1 ms on either side of the 3,000 ms
  // limit.
  clock.Advance(2999);
  Frame();
  EXPECT_EQ(third->state, PolicyFile::kLoading) << "2,999 ms: still waiting";
  clock.Advance(1);
  Frame();
  Frame();
  EXPECT_EQ(third->state, PolicyFile::kFailed) << "3,000 ms: timed out";
  EXPECT_TRUE(third->timed_out);
  EXPECT_EQ(named->state, PolicyFile::kLoading) << "a named location never times out";
  // The timed-out fetch frees one of the two places, and the waiting file takes it with the third
  // open of the test.
  EXPECT_EQ(implicit->state, PolicyFile::kLoading) << "started once a fetch ended";
  EXPECT_EQ(table_.opens.size(), 3u);
}

TEST_F(EngineSockets, TheAddressTheHostReportsReachesWaitingRequests) {
  PolicyFile* file = SocketFile("t.example", 843, false);
  Frame();
  SecurityDomain remote{0, kSandboxRemote};
  SecurityContext* movie = new SecurityContext(&remote, &remote, 8);
  movie->SetURL("http://a.example/m.swf");
  SecurityRequest* r = SecurityRequest::Create(player(), movie, &RecordSocketAnswer, movie->url(),
                                               "xmlsocket://t.example:5000",
                                               SecurityRequest::kStrictMode);
  ASSERT_NE(r, nullptr);
  // The port the movie wants to reach, apart from 843, where the policy file is fetched.
  r->socket_port = 5000;
  file->AddPendingRequest(r);
  const SI_SocketAddress address = {0, {10, 1, 2, 3}};
  EXPECT_EQ(1, EI_SetSocketAddress(handle, 1, &address));
  EXPECT_TRUE(file->address.set);
  EXPECT_TRUE(r->target_address.set);
  EXPECT_EQ(r->target_address.bytes[3], 3);
  // The request takes the reported address but keeps its own port, 5000 and not the file's 843.
  EXPECT_EQ(r->target_address.port, 5000);
  EXPECT_EQ(r->address_state, 3);
  // The file's domain learns the address as well, not just the file and the request.
  EXPECT_TRUE(file->domain->address.SameHost(file->address));
  // The fetch fails; the request is decided again and refused.
  EI_SocketStatus(handle, 1, 2);
  Frame();
  ASSERT_EQ(g_socket_answers.size(), 0u) << "waits for the port's own file";
  // The context was made with new but is given up through Release, not delete.
  SecurityContext::Release(movie);
}

}  // namespace
