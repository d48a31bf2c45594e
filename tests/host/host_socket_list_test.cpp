// The player's host socket list through a host socket table of the test's
// own and the socket entry points: at most five entries of one domain
// whatever their state, every other domain's share and the player's own
// kept, the states the host reports, data and addresses by socket id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/net/host_socket_list.h"
#include "player/script/security_context.h"
#include "tests/host/host_fixture.h"

namespace {

// The host's sockets: ids from 1 on, every call recorded.
struct SocketHost {
  static SocketHost* current;
  struct Open {
    std::string host;
    uint16_t port;
    uint16_t policy;
    const void* context;
  };
  std::vector<Open> opens;
  std::vector<int32_t> closes;
  std::vector<std::string> sends;
  uint32_t next_id = 1;
  int32_t open_result = 1;

  static int32_t OpenSocket(ZQ_Object*, SI_SocketOpenRecord* r, const void* context) {
    current->opens.push_back({r->host, r->port, r->policy, context});
    if (current->open_result & 0xFFFF) r->socket_id = current->next_id++;
    return current->open_result;
  }
  static int32_t CloseSocket(ZQ_Object*, int32_t id) {
    current->closes.push_back(id);
    return 1;
  }
  static int16_t SendSocket(ZQ_Object*, int32_t id, const void* data) {
    const auto* r = static_cast<const SI_SocketData*>(data);
    EXPECT_EQ(r->count, r->count_again);
    current->sends.push_back(std::to_string(id) + ":" +
                             std::string(static_cast<const char*>(r->data), r->count));
    return static_cast<int16_t>(r->count);
  }
};
SocketHost* SocketHost::current = nullptr;

// A socket object as the XML-socket work will make them.
class TestSocket : public HostSocket {
 public:
  explicit TestSocket(CorePlayer* player, bool policy = false)
      : HostSocket(player), policy_(policy) {}
  void OnReceive(int32_t flag, const uint8_t* data, uint32_t count) override {
    EXPECT_EQ(0, flag);
    received += std::string(reinterpret_cast<const char*>(data), count);
  }
  void SetState(int32_t s, bool /*quietly*/) override { states.push_back(s); }
  bool HasAddressReceiver() const override { return policy_; }
  void OnAddress(const SI_SocketAddress* record) override { addresses.push_back(record); }
  void OnClose() override {}
  void OnConnect(bool) override {}
  void CloseHostSocket(bool) override {}
  void OnMessage(char*) override {}

  std::string received;
  std::vector<int32_t> states;
  std::vector<const void*> addresses;

 private:
  bool policy_;
};

class HostSockets : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SocketHost::current = &sockets;
    table[0] = SiSlot(&SocketHost::OpenSocket);
    table[1] = SiSlot(&SocketHost::CloseSocket);
    table[2] = SiSlot(&SocketHost::SendSocket);
    host.root()->tables[kSiSocket] = table;
  }
  void Start() {
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(3));
    EI_PlayAndUpdate(handle, 1);
  }
  TestSocket* NewSocket(bool policy = false) {
    // A stream of the player: the player's stream list frees it when the
    // player goes.
    made.push_back(new TestSocket(player(), policy));
    return made.back();
  }
  HostSocketList& list() { return player()->sockets(); }

  SocketHost sockets;
  SI_Function table[3] = {};
  std::vector<TestSocket*> made;
  int context_word = 0;
};

TEST_F(HostSockets, FiveEntriesBlockASixthUntilOneCloses) {
  Start();
  for (int i = 0; i < 5; ++i) {
    TestSocket* s = NewSocket();
    ASSERT_EQ(1, list().Connect(s, "a.example", 8080, &context_word, false));
    EXPECT_EQ(static_cast<uint32_t>(i + 1), s->host_id);
    EXPECT_EQ(std::vector<int32_t>{HostSocket::kConnecting}, s->states);
  }
  EXPECT_EQ("a.example", sockets.opens[0].host);
  EXPECT_EQ(8080, sockets.opens[0].port);
  EXPECT_EQ(0, sockets.opens[0].policy);
  EXPECT_EQ(&context_word, sockets.opens[0].context);
  TestSocket* sixth = NewSocket(true);
  EXPECT_EQ(0, list().Connect(sixth, "b.example", 843, nullptr, true));
  EXPECT_EQ(5u, sockets.opens.size()) << "refused without asking the host";
  // Connected, then a close that keeps the entry: still five.
  EXPECT_EQ(1, EI_SocketStatus(handle, 2, 0));
  EXPECT_EQ(HostSocket::kConnected, made[1]->states.back());
  EXPECT_EQ(1, EI_SocketStatus(handle, 3, 3));
  EXPECT_EQ(HostSocket::kClosed, made[2]->states.back());
  EXPECT_EQ(5, list().count());
  EXPECT_EQ(0, list().Connect(sixth, "b.example", 843, nullptr, true));
  // A failure report frees the entry.
  EXPECT_EQ(1, EI_SocketStatus(handle, 4, 2));
  EXPECT_EQ(HostSocket::kClosed, made[3]->states.back());
  EXPECT_EQ(4, list().count());
  EXPECT_EQ(0, EI_SocketStatus(handle, 4, 0)) << "the entry is gone";
  EXPECT_EQ(1, list().Connect(sixth, "b.example", 843, nullptr, true));
  EXPECT_EQ(1, sockets.opens.back().policy);
  EXPECT_TRUE(sockets.closes.empty()) << "statuses close nothing at the host";
}

// Sockets of three other sites fill what the others may hold between them:
// each site stops at five, a fourth site gets none until one of theirs
// closes, and the player's own (level 0's domain, policy files) still open
// their five.
TEST_F(HostSockets, EachDomainHoldsItsShareAndTheOthersLeaveThePlayerItsOwn) {
  Start();
  char names[4][32] = {"http://a.example/m.swf", "http://b.example/m.swf", "http://c.example/m.swf",
                       "http://d.example/m.swf"};
  SecurityDomain sites[4] = {SecurityDomain{0}, SecurityDomain{0}, SecurityDomain{0}, SecurityDomain{0}};
  // Counted domains the test holds once: the list's releases never free them.
  for (int i = 0; i < 4; ++i) {
    sites[i].url = names[i];
    sites[i].managed = true;
    sites[i].refs = 1;
  }
  SecurityDomain* level_zero = player()->TimelineSecurityContext(player()->movies().level_zero())
                                   ? player()->TimelineSecurityContext(player()->movies().level_zero())->GetDomainForm(true)
                                   : nullptr;
  ASSERT_NE(nullptr, level_zero);
  for (int site = 0; site < 3; ++site) {
    for (int i = 0; i < HostSocketList::kSiteShare; ++i)
      ASSERT_EQ(1, list().Connect(NewSocket(), "a.example", 80, nullptr, false, &sites[site])) << site << " " << i;
    const size_t asked = sockets.opens.size();
    EXPECT_EQ(0, list().Connect(NewSocket(), "a.example", 80, nullptr, false, &sites[site])) << site;
    EXPECT_EQ(asked, sockets.opens.size()) << "refused without asking the host";
  }
  EXPECT_EQ(0, list().Connect(NewSocket(), "d.example", 80, nullptr, false, &sites[3]));
  // The player's own: its policy files and level 0's code, five between them.
  for (int i = 0; i < HostSocketList::kSiteShare; ++i) {
    ASSERT_EQ(1, list().Connect(NewSocket(i % 2 == 0), "own.example", 843, nullptr, i % 2 == 0,
                                i % 2 == 0 ? nullptr : level_zero))
        << i;
  }
  EXPECT_EQ(0, list().Connect(NewSocket(), "own.example", 843, nullptr, false, level_zero));
  EXPECT_EQ(20, list().count());
  // One of the first site's closes: the fourth site may have its place.
  EXPECT_EQ(1, list().Close(made[0]));
  EXPECT_EQ(1, list().Connect(NewSocket(), "d.example", 80, nullptr, false, &sites[3]));
  EXPECT_EQ(0, list().Connect(NewSocket(), "d.example", 80, nullptr, false, &sites[3]));
  list().Clear();
  for (const SecurityDomain& d : sites) EXPECT_EQ(1, d.refs) << "every entry let its domain go";
  for (SecurityDomain& d : sites) {
    d.url = nullptr;
    d.managed = false;
  }
}

// Two domains of one site (one host under two user parts) hold one share
// between them.
TEST_F(HostSockets, DomainsOfOneSiteHoldOneShare) {
  Start();
  char names[2][32] = {"http://u0@a.example/m.swf", "http://u1@a.example/m.swf"};
  char site[] = "http://a.example";
  SecurityDomain users[2] = {SecurityDomain{0}, SecurityDomain{0}};
  for (SecurityDomain& d : users) {
    d.url = names[&d - users];
    d.site = site;
    d.managed = true;
    d.refs = 1;
  }
  for (int i = 0; i < HostSocketList::kSiteShare; ++i)
    ASSERT_EQ(1, list().Connect(NewSocket(), "a.example", 80, nullptr, false, &users[i % 2])) << i;
  const size_t asked = sockets.opens.size();
  EXPECT_EQ(0, list().Connect(NewSocket(), "a.example", 80, nullptr, false, &users[0]));
  EXPECT_EQ(0, list().Connect(NewSocket(), "a.example", 80, nullptr, false, &users[1]));
  EXPECT_EQ(asked, sockets.opens.size()) << "refused without asking the host";
  // The player's own still opens.
  EXPECT_EQ(1, list().Connect(NewSocket(), "own.example", 843, nullptr, true));
  list().Clear();
  for (SecurityDomain& d : users) {
    EXPECT_EQ(1, d.refs);
    d.url = nullptr;
    d.site = nullptr;
    d.managed = false;
  }
}

TEST_F(HostSockets, DataAndAddressesFindTheirSocketById) {
  Start();
  TestSocket* xml = NewSocket();
  TestSocket* policy = NewSocket(true);
  ASSERT_EQ(1, list().Connect(xml, "a.example", 1, nullptr, false));
  ASSERT_EQ(1, list().Connect(policy, "a.example", 843, nullptr, true));
  const char text[] = "<a/>";
  const SI_SocketData data = {text, 99, 4};
  void* out = &out;
  EXPECT_EQ(1, EI_SocketRecv(handle, 1, &data, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ("<a/>", xml->received) << "the count is the record's third word";
  EXPECT_EQ(0, EI_SocketRecv(handle, 7, &data, &out)) << "unknown id";
  EXPECT_EQ(0, EI_SocketRecv(handle, 1, nullptr, &out));
  const SI_SocketData empty = {nullptr, 0, 0};
  EXPECT_EQ(0, EI_SocketRecv(handle, 1, &empty, &out));
  EXPECT_EQ("<a/>", xml->received);

  const int address = 42;
  EXPECT_EQ(1, EI_SetSocketAddress(handle, 2, &address));
  EXPECT_EQ(std::vector<const void*>{&address}, policy->addresses);
  EXPECT_EQ(1, EI_SetSocketAddress(handle, 1, &address)) << "found, without a receiver";
  EXPECT_EQ(0, EI_SetSocketAddress(handle, 9, &address));
  EXPECT_EQ(0, EI_SocketStatus(handle, 9, 0));
}

TEST_F(HostSockets, SendAndCloseGoThroughTheHost) {
  Start();
  TestSocket* s = NewSocket();
  ASSERT_EQ(1, list().Connect(s, "a.example", 1, nullptr, false));
  EXPECT_EQ(5, list().Send(s, "hello", 5));
  EXPECT_EQ(std::vector<std::string>{"1:hello"}, sockets.sends);
  EXPECT_EQ(1, list().Close(s));
  EXPECT_EQ(std::vector<int32_t>{1}, sockets.closes);
  EXPECT_EQ(0, list().Close(s)) << "no entry any more";
  EXPECT_EQ(1u, sockets.closes.size());
}

TEST_F(HostSockets, RefusalsLeaveNoEntry) {
  host.device_capabilities = 0x10;  // no XML socket
  Start();
  TestSocket* s = NewSocket();
  EXPECT_EQ(0, list().Connect(s, "a.example", 1, nullptr, false));
  EXPECT_TRUE(sockets.opens.empty());
  host.device_capabilities = 0x80;
  sockets.open_result = 0x10000;  // nothing in the low half
  EXPECT_EQ(0, list().Connect(s, "a.example", 1, nullptr, false));
  EXPECT_EQ(1u, sockets.opens.size());
  EXPECT_EQ(0, list().count());
  EXPECT_TRUE(s->states.empty());
}

TEST_F(HostSockets, AHostWithoutASocketTableOpensNothing) {
  host.root()->tables[kSiSocket] = nullptr;
  Start();
  TestSocket* s = NewSocket();
  EXPECT_EQ(0, list().Connect(s, "a.example", 1, nullptr, false));
  EXPECT_EQ(0, list().count());
}

TEST_F(HostSockets, ADestroyedPlayerClosesNothingAtTheHost) {
  Start();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(1, list().Connect(NewSocket(), "a.example", 1, nullptr, false));
  Destroy();
  EXPECT_TRUE(sockets.closes.empty());
}

}  // namespace
