// LocalConnection's shared name list and the listener's permission rules,
// as plain functions: every case of the rules in one table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/data/local_connection_manager.h"
#include "player/script/security_context.h"

namespace {

// Builds the shared list's layout: each entry with its closing zero, then one more zero as an
// empty entry that ends the list. The capacity must leave room for that last byte. The rest is
// filled with 'Z', so code that runs past the end meets text and not zeros.
std::vector<char> List(const std::vector<std::string>& entries, size_t capacity) {
  std::vector<char> list(capacity, 'Z');
  size_t at = 0;
  for (const std::string& e : entries) {
    memcpy(list.data() + at, e.c_str(), e.size() + 1);
    at += e.size() + 1;
  }
  list[at] = '\0';
  return list;
}

// Reads the layout back into strings and stops at the empty entry or at the end of the room. The
// tests can then compare whole lists without counting bytes.
std::vector<std::string> Entries(const std::vector<char>& list) {
  std::vector<std::string> out;
  for (size_t at = 0; at < list.size() && list[at];) {
    out.emplace_back(list.data() + at);
    at += out.back().size() + 1;
  }
  return out;
}

TEST(LocalConnectionNames, RemovingANameTakesItsVersionEntryAndMovesTheRestDown) {
  std::vector<char> list = List({"a.com:one", "::3", "_Two", "::3", "old", "_three", "::3"}, 64);
  // The length counts the closing zeros and the final one: 10 + 4 + 5 + 4 + 4 + 7 + 4 is 38, and
  // the zero that ends the list makes 39.
  EXPECT_EQ(ConnectionNameListLength(list.data(), list.size()), 39);
  // "a.com:one" takes 10 bytes and its version entry 4, so "_Two" starts at 14. It is found in
  // another case.
  EXPECT_EQ(FindConnectionName("_TWO", list.data(), list.size()), list.data() + 14);
  EXPECT_EQ(FindConnectionName("::3", list.data(), list.size()), nullptr) << "version entries are not names";
  // The version entry goes with its name, 5 + 4 bytes here. If it stayed, it would follow "::3" of
  // the first name and belong to nothing.
  EXPECT_EQ(RemoveConnectionName("_two", list.data(), list.size()), 1);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"a.com:one", "::3", "old", "_three", "::3"}));
  // The entry after "old" is another name, so only "old" itself may be taken; removing two entries
  // blindly would lose "_three".
  EXPECT_EQ(RemoveConnectionName("OLD", list.data(), list.size()), 1) << "a name without a version entry";
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"a.com:one", "::3", "_three", "::3"}));
  EXPECT_EQ(RemoveConnectionName("missing", list.data(), list.size()), 0);
  // From 39 bytes, 9 went with "_Two" and 4 with "old", and the name that was not found took
  // nothing, which leaves 26.
  EXPECT_EQ(ConnectionNameListLength(list.data(), list.size()), 26);
}

// Another instance wrote the list: one that does not end inside its room
// is never read past it.
TEST(LocalConnectionNames, AListThatDoesNotEndInsideItsRoomIsNotRead) {
  // Sixteen bytes without a single zero: not even the first entry ends, so the length is -1 and no
  // name can be found.
  std::vector<char> full(16, 'x');
  EXPECT_EQ(ConnectionNameListLength(full.data(), full.size()), -1);
  EXPECT_EQ(FindConnectionName("x", full.data(), full.size()), nullptr);
  EXPECT_EQ(RemoveConnectionName("x", full.data(), full.size()), 0);
  std::vector<char> unended = {'a', 0, 'b', 0, 'c', 'c'};
  EXPECT_EQ(ConnectionNameListLength(unended.data(), unended.size()), -1);
  // The first entry ends inside the room, so it can be found although the list as a whole has no
  // end. Removing it is refused, because the entries after it could not be moved down without
  // knowing where they stop.
  EXPECT_EQ(FindConnectionName("a", unended.data(), unended.size()), unended.data());
  EXPECT_EQ(RemoveConnectionName("a", unended.data(), unended.size()), 0);
}

TEST(LocalConnectionNames, ReservedMethodNamesInAnyCase) {
  for (const char* name : {"connect", "Send", "CLOSE", "domain", "allowdomain", "allowInsecureDomain",
                           "onStatus", "ONSTATUS", "Connect"}) {
    EXPECT_TRUE(IsReservedMethodName(name)) << name;
  }
  // The whole name has to match: neither a shorter nor a longer one counts, and an empty name is
  // not reserved.
  for (const char* name : {"go", "onStatu", "connects", ""}) EXPECT_FALSE(IsReservedMethodName(name)) << name;
}

// The listener's decision. Columns: the message (version, sender's
// exact-domain and https flags, sandbox, domain), the listener (exact mode,
// https, SWF version, sandbox, own domain), then the callback it is asked,
// the decision without that callback, and with a callback answering true.
TEST(LocalConnectionRules, OneTableOfEveryRule) {
  const int kRemote = kSandboxRemote, kFile = kSandboxLocalWithFile;
  const int kNet = kSandboxLocalWithNetwork, kTrusted = kSandboxLocalTrusted;
  struct Case {
    const char* what;
    LocalConnectionReceipt r;
    const char* callback;
    bool by_default;
    bool by_callback;
  };
  // Takes the columns in the order given above, sender first and then listener, so that each rule
  // fits on a row.
  auto R = [](int version, bool s_exact, bool s_https, int s_box, const char* d, bool t_exact, bool t_https,
              int t_version, int t_box, const char* t_domain) {
    LocalConnectionReceipt r;
    r.version = version;
    r.sender_exact = s_exact;
    r.sender_https = s_https;
    r.sender_sandbox = s_box;
    r.sender_domain = d;
    r.target_exact = t_exact;
    r.target_https = t_https;
    r.target_version = t_version;
    r.target_sandbox = t_box;
    r.target_domain = t_domain;
    return r;
  };
  // Three things to read from the rows. A callback can allow what the default refuses, except
  // across sandboxes that may not mix: version 3 messages from file to remote, network to file and
  // remote to file stay refused. An insecure sender to an https listener in exact mode is put to
  // allowInsecureDomain. And for version 3 from localhost that depends on the listener's version:
  // SWF 8 asks allowInsecureDomain and refuses by default, SWF 7 asks allowDomain and allows.
  const Case cases[] = {
      {"v1 from localhost", R(1, false, true, kRemote, "localhost", true, false, 8, kRemote, "a.com"),
       "allowDomain", true, true},
      {"v1 in secure mode", R(1, false, true, kRemote, "a.com", true, false, 8, kRemote, "a.com"),
       "allowDomain", false, true},
      {"v1 relaxed, same domain", R(1, false, true, kRemote, "a.com", false, false, 6, kRemote, "A.com"),
       "allowDomain", true, true},
      {"v2 relaxed, same domain", R(2, false, false, kRemote, "a.com", false, false, 6, kRemote, "a.com"),
       "allowDomain", true, true},
      {"v2 relaxed, other domain", R(2, false, false, kRemote, "b.com", false, false, 6, kRemote, "a.com"),
       "allowDomain", false, true},
      {"v2 relaxed listener of another sandbox", R(2, false, false, kTrusted, "b.com", false, false, 6, kFile, "x"),
       "allowDomain", false, true},
      {"v2 from localhost into https", R(2, true, false, kRemote, "localhost", true, true, 8, kRemote, "a.com"),
       "allowInsecureDomain", true, true},
      {"v2 insecure", R(2, true, false, kRemote, "a.com", true, true, 7, kRemote, "a.com"),
       "allowInsecureDomain", false, true},
      {"v2 insecure, the sender exact", R(2, true, false, kRemote, "a.com", false, true, 6, kRemote, "a.com"),
       "allowDomain", false, true},
      {"v2 https to https", R(2, true, true, kRemote, "a.com", true, true, 8, kRemote, "a.com"),
       "allowDomain", true, true},
      {"v3 from local trusted", R(3, true, false, kTrusted, "localhost", true, false, 8, kFile, "localhost"),
       "allowDomain", true, true},
      {"v3 file to file", R(3, true, false, kFile, "localhost", true, false, 8, kFile, "localhost"),
       "allowDomain", true, true},
      {"v3 file to remote", R(3, true, false, kFile, "localhost", true, false, 8, kRemote, "a.com"),
       "allowDomain", false, false},
      {"v3 network to file", R(3, true, false, kNet, "localhost", true, false, 8, kFile, "localhost"),
       "allowDomain", false, false},
      {"v3 remote to file", R(3, true, false, kRemote, "a.com", true, false, 8, kFile, "localhost"),
       "allowDomain", false, false},
      {"v3 network to network", R(3, true, false, kNet, "localhost", true, false, 8, kNet, "localhost"),
       "allowDomain", true, true},
      {"v3 remote pair, same host", R(3, true, false, kRemote, "www.a.com", true, false, 8, kRemote, "WWW.A.COM"),
       "allowDomain", true, true},
      {"v3 remote pair, other host", R(3, true, false, kRemote, "www.b.com", true, false, 8, kRemote, "www.a.com"),
       "allowDomain", false, true},
      {"v3 insecure", R(3, true, false, kRemote, "a.com", true, true, 8, kRemote, "a.com"),
       "allowInsecureDomain", false, true},
      {"v3 insecure from localhost, listener SWF 8", R(3, true, false, kTrusted, "localhost", true, true, 8, kRemote, "a"),
       "allowInsecureDomain", false, true},
      {"v3 from localhost, listener SWF 7", R(3, true, false, kTrusted, "localhost", true, true, 7, kRemote, "a"),
       "allowDomain", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(c.r.Callback(), c.callback);
    EXPECT_EQ(c.r.AllowedByDefault(), c.by_default);
    EXPECT_EQ(c.r.AllowedByCallback(true), c.by_callback);
    // Checked on every row, also those allowed by default: once a callback has answered, its no
    // replaces the default.
    EXPECT_FALSE(c.r.AllowedByCallback(false)) << "a callback that says no";
  }
}

}  // namespace
