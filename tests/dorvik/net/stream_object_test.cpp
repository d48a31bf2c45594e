// The URL stream manager: which request each scheme and privilege gets,
// the built-in cross-domain policy, cancels and loads of unknown streams,
// the statistics table, and the shared routines.
#include <cstring>
#include <memory>

#include "dorvik/process/dorvik_mem.h"

#include "dorvik/net/exec_stream_request.h"
#include "dorvik/net/file_stream_request.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/net_stream_request.h"
#include "tests/dorvik/net/stream_fixture.h"

namespace {

constexpr uint32_t kFilePrivilege = 16;

class StreamObjectTest : public StreamTest {};

TEST_F(StreamObjectTest, EachInstanceHasItsObjectFoundByItsHandle) {
  ClientObject* a = MakeInstance(true);
  ClientObject* b = MakeInstance(false);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(StreamObject::ForPlayer(a->handle()), a->stream());
  EXPECT_EQ(StreamObject::ForPlayer(b->handle()), b->stream());
  EXPECT_EQ(a->stream()->settings(), a->settings());
  Log();
  // A zeroed handle that no instance owns. The lookup has to go by the handle's identity, so it
  // must give null and log the miss, not fall back to some other instance's object.
  ZQ_Object stranger = {};
  EXPECT_EQ(StreamObject::ForPlayer(&stranger), nullptr);
  EXPECT_NE(Log().find("StreamObject::ForPlayer() can't find StreamObject for player 0x"), std::string::npos);
}

TEST_F(StreamObjectTest, UnknownProtocolsAndCapitalsAreRefused) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  for (const char* protocol : {"HTTP://", "gopher://", "File://", ""}) {
    SCOPED_TRACE(protocol);
    Log();
    EXPECT_EQ(Open(c, {protocol, "h", 0, "/x"}, 3), 0);
    EXPECT_NE(Log().find(std::string("StreamObject::OpenURLStream(): Unrecognized protocol ") + protocol + "\n"),
              std::string::npos);
    EXPECT_EQ(RequestCount(c), 0);
  }
  // A refused open returns 0 without calling any engine entry. The map is tested with empty()
  // because streams[3] would itself create the record.
  EXPECT_TRUE(engine_.streams.empty());
}

TEST_F(StreamObjectTest, LocalFilesNeedThePrivilegeOrTheMaster) {
  ASSERT_TRUE(root_.WriteFile("/tmp/w.txt", "x=1"));
  // A slave needs the file bit and no other: 64 | 8 is 72, and 72 & 16 is 0, so that case is
  // refused. The master opens with no privilege bits at all.
  struct Case {
    const char* name;
    bool master;
    uint32_t privileges;
    const char* protocol;
    bool opens;
  } cases[] = {
      {"slave file", false, 0, "file://", false},
      {"slave sys", false, 0, "sys://", false},
      {"slave other bits", false, 64 | 8, "file://", false},
      {"slave with bit 16", false, kFilePrivilege, "file://", true},
      {"master", true, 0, "sys://", true},
  };
  // Each case takes a new stream id because engine_.streams keeps its records across cases. With a
  // reused id, count(id) could find the record of an earlier case.
  uint16_t id = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClientObject* c = MakeInstance(k.master, k.privileges);
    ASSERT_TRUE(c);
    Log();
    EXPECT_EQ(Open(c, {k.protocol, "", 0, "/tmp/w.txt"}, id), k.opens ? 1 : 0);
    const std::string log = Log();
    EXPECT_EQ(log.find(std::string("StreamObject::OpenURLStream(): privilege violation for ") + k.protocol +
                       " at dorvik/stream_object:") != std::string::npos,
              !k.opens);
    EXPECT_EQ(log.find(" - operation not allowed\n") != std::string::npos, !k.opens);
    // A file this small is done at once; the pump deletes it.
    EXPECT_EQ(RequestCount(c), k.opens ? 1 : 0);
    c->stream()->Pump();
    EXPECT_EQ(RequestCount(c), 0);
    EXPECT_EQ(engine_.streams.count(id) != 0, k.opens);
    if (k.opens) {
      EXPECT_EQ(engine_.streams[id].data, "x=1");
    }
    ++id;
    delete c;
    // TearDown writes the saved interface back through every handle still in made_, so the entry
    // of a deleted instance has to go too. MakeInstance appends, so the last entry is this one's.
    made_.pop_back();
  }
}

TEST_F(StreamObjectTest, LocalhostMapsToTheRootOnlyWithTheOptionAndThePrivilege) {
  ASSERT_TRUE(root_.WriteFile("/tmp/v.txt", "v=2"));
  // The options are shared by all instances; StreamTest::TearDown puts back the value saved in
  // SetUp, so the added bit does not reach later tests.
  HTTPObject::SetGlobalOptions(9 | HTTPObject::kOptLocalhostRoot);
  ClientObject* slave = MakeInstance(false);
  ASSERT_TRUE(slave);
  Log();
  EXPECT_EQ(Open(slave, {"http://", "localhost", 80, "/tmp/v.txt"}, 1), 0);
  EXPECT_NE(Log().find("privilege violation for http://"), std::string::npos);
  EXPECT_EQ(RequestCount(slave), 0);

  // The same instance and URL now succeed, so the privilege is looked at on each open and not
  // fixed when the instance is made.
  slave->setPrivileges(kFilePrivilege);
  EXPECT_EQ(Open(slave, {"http://", "localhost", 80, "/tmp/v.txt"}, 2), 1);
  EXPECT_NE(Log().find("StreamObject::OpenURLStream() converting localhost to /\n"), std::string::npos);
  // No Pump() comes before these checks: a small file is handed over within the open itself. The
  // engine sees status 200, as for an HTTP answer, though the data came from disk.
  EXPECT_EQ(engine_.streams[2].data, "v=2");
  EXPECT_EQ(engine_.streams[2].status, 200);
}

TEST_F(StreamObjectTest, WithoutTheOptionLocalhostGoesToTheNetwork) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  // The master would be allowed the local file, so the missing option alone keeps localhost from
  // mapping to the root. Nothing is pumped here, so the test settles which kind of request is
  // made, not whether it connects.
  HTTPObject::SetGlobalOptions(9);
  ASSERT_EQ(Open(c, {"http://", "localhost", 1, "/tmp/v.txt"}, 4), 1);
  ASSERT_NE(c->stream()->requests(), nullptr);
  EXPECT_NE(static_cast<NetStreamRequest*>(c->stream()->requests())->http(), nullptr);
  EXPECT_EQ(engine_.streams.count(4), 0u);
}

// With useCache every network and file URL is looked up in the capture
// folder, by its path alone; the copy there is given only to a URL of the
// site its record names, as that URL's answer.
TEST_F(StreamObjectTest, UseCacheReadsNetworkAndFileURLsFromTheCaptureFolderAndGivesACopyOnlyToItsSite) {
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/a/b.xml/data", "<cached/>"));
  // The record repeats the copy's path below its own folder and holds scheme, host and port with a
  // line end. The copy's path carries none of these, so the record alone can tell sites apart.
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache-origin/a/b.xml/data", "http://example.org:8080\n"));
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  c->settings()->useCache = true;
  uint16_t id = 1;
  for (const char* protocol : {"http://", "https://", "ftp://", "feed://", "file://"}) {
    SCOPED_TRACE(protocol);
    Log();
    const bool its_site = strcmp(protocol, "http://") == 0;
    ASSERT_EQ(Open(c, {protocol, "example.org", 8080, "/a/b.xml"}, id), its_site ? 1 : 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Opening file '/mnt/usb/cache//a/b.xml/data'"), std::string::npos);
    if (its_site) {
      const RecordedStream& s = engine_.streams[id];
      EXPECT_EQ(s.data, "<cached/>");
      ASSERT_EQ(s.locations.size(), 1u);
      // The engine is told the URL that was asked for, not the path of the file the data was read
      // from.
      EXPECT_EQ(s.locations[0], std::string(protocol) + "example.org:8080/a/b.xml");
    } else {
      EXPECT_EQ(engine_.streams.count(id), 0u);
      EXPECT_NE(log.find("/mnt/usb/cache//a/b.xml/data not given for " + std::string(protocol) +
                         "example.org:8080: it came from http://example.org:8080\n"),
                std::string::npos)
          << log;
    }
    ++id;
  }
}

TEST_F(StreamObjectTest, CommandsNeedTheirPrivilege) {
  ClientObject* c = MakeInstance(false, kFilePrivilege);
  ASSERT_TRUE(c);
  Log();
  EXPECT_EQ(Open(c, {"exec://", "", 0, "/bin/true"}, 1), 0);
  EXPECT_NE(Log().find("privilege violation for exec://"), std::string::npos);
  EXPECT_EQ(RequestCount(c), 0);
  // Bit 64 allows commands where bit 16 did not: access to files does not imply the right to run
  // programs.
  c->setPrivileges(64);
  EXPECT_EQ(Open(c, {"exec://", "", 0, "/bin/true"}, 2), 1);
  EXPECT_EQ(RequestCount(c), 1);
}

TEST_F(StreamObjectTest, CrossDomainPathsGetTheBuiltInPolicyUnderAnyScheme) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  c->settings()->allowCrossdomain = true;
  struct Case {
    const char* path;
    bool builtin;
  } cases[] = {
      {"/crossdomain.xml", true},
      {"/a/crossdomain.xml", true},
      {"/crossdomain.xml?x=1", false},
      {"/crossdomain.xml/crossdomain.xml", false},
      {"/crossdomain.xmlx", false},
  };
  uint16_t id = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(StreamObject::IsCrossDomainRequest(k.path), k.builtin);
    // An otherwise unrecognised scheme: only the policy opens.
    EXPECT_EQ(Open(c, {"gopher://", "h", 0, k.path}, id), k.builtin ? 1 : 0);
    if (k.builtin) {
      c->stream()->Pump();
      EXPECT_EQ(engine_.streams[id].data, CrossDomainStreamRequest::kPolicyText);
    }
    ++id;
  }
}

TEST_F(StreamObjectTest, WithCrossDomainOffOnlyToolSchemesGetThePolicyInPieces) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->settings()->allowCrossdomain);
  // http goes to the network.
  ASSERT_EQ(Open(c, {"http://", "127.0.0.1", 1, "/crossdomain.xml"}, 1), 1);
  EXPECT_NE(static_cast<NetStreamRequest*>(c->stream()->requests())->http(), nullptr);
  // Cancelling leaves the request in the list and the next Pump() removes it, so the count is only
  // 0 after both calls.
  c->stream()->CancelURLStream(c->handle(), 1);
  c->stream()->Pump();
  EXPECT_EQ(RequestCount(c), 0);

  // A buffer smaller than the policy text forces several writes. Each one but the last must fill
  // its 16 bytes, so the expected number is the length divided by 16, rounded up: 33 bytes would
  // take (33 + 15) / 16 = 3 writes.
  engine_.capacity = 16;
  Log();
  ASSERT_EQ(Open(c, {"pop3://", "mail", 0, "/crossdomain.xml"}, 2), 1);
  EXPECT_NE(Log().find("StreamObject::OpenURLStream() rerouting pop3:// request due to crossdomain\n"),
            std::string::npos);
  ASSERT_TRUE(PumpUntilClosed(c, 2, 2000));
  const RecordedStream& s = engine_.streams[2];
  const std::string text = CrossDomainStreamRequest::kPolicyText;
  EXPECT_EQ(s.Header("Content-Length"), std::to_string(text.size()));
  EXPECT_EQ(s.Header("Content-Type"), "text/xml");
  EXPECT_EQ(s.data, text);
  EXPECT_EQ(s.writes.size(), (text.size() + 15) / 16);
  for (uint32_t w : s.writes) EXPECT_LE(w, 16u);
  EXPECT_FALSE(s.overflow);
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.closes, 1);
  // PumpUntilClosed stops after the pass in which the close is seen, so that same pass must also
  // have removed the request.
  EXPECT_EQ(RequestCount(c), 0);
  // The text: declaration, document type with our identifier, one rule.
  EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE cross-domain-policy SYSTEM '", 0), 0u);
  EXPECT_NE(text.find("'>\n<cross-domain-policy>\n  <allow-access-from domain='*' secure='false'/>\n"
                      "</cross-domain-policy>\n"),
            std::string::npos);
}

TEST_F(StreamObjectTest, CancelAndLoadOfAnUnknownStreamOnlyLog) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  // With no buffer to write into, stream 5 stays unfinished. The later IsDone() check can then
  // show that the cancels meant for other streams left it alone.
  engine_.hold = true;
  ASSERT_EQ(Open(c, {"exec://", "", 0, "/bin/true"}, 5), 1);
  Log();
  c->stream()->CancelURLStream(c->handle(), 6);
  std::string log = Log();
  EXPECT_NE(log.find("StreamObject::CancelURLStream(6) cancelling\n"), std::string::npos);
  EXPECT_NE(log.find("StreamObject::RequestForStreamID() can't find streamId 6\n"), std::string::npos);
  EXPECT_NE(log.find("StreamObject::CancelURLStream(6) not found\n"), std::string::npos);
  // Another player's stream of the same id is not this one either.
  ZQ_Object other = {};
  // A request is found by player and stream id together. Id 5 exists here, but under another
  // handle, so this cancel must miss it.
  c->stream()->CancelURLStream(&other, 5);
  EXPECT_NE(Log().find("StreamObject::CancelURLStream(5) not found\n"), std::string::npos);
  ASSERT_EQ(RequestCount(c), 1);
  EXPECT_FALSE(c->stream()->requests()->IsDone());

  c->stream()->LoadURLStreamBuffer(c->handle(), 9, engine_.Offer(9));
  log = Log();
  EXPECT_NE(log.find("StreamObject::RequestForStreamID() can't find streamId 9\n"), std::string::npos);
  EXPECT_NE(log.find("StreamObject::LoadURLStreamBuffer(9) - failed to get request for mmobj=0x" +
                     Hex(c->handle()) + "\n"),
            std::string::npos);
  EXPECT_EQ(RequestCount(c), 1);
  // Offer(9) has already made a record for stream 9, so the test looks for writes and not for the
  // absence of a record.
  EXPECT_EQ(engine_.streams[9].writes.size(), 0u);
}

TEST_F(StreamObjectTest, ACancelFromInsideTheEngineLeavesTheDeletionToThePump) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  c->settings()->allowCrossdomain = true;
  engine_.on_call = [&](char kind, uint16_t stream) {
    // This cancel runs while the request is still inside its call to the engine, so deleting it
    // here would free an object in use. It must only be marked; although the headers entry answers
    // with a buffer, no write and no close may follow.
    if (kind == 'H') c->stream()->CancelURLStream(c->handle(), stream);
  };
  ASSERT_EQ(Open(c, {"http://", "h", 0, "/crossdomain.xml"}, 3), 1);
  c->stream()->Pump();
  EXPECT_EQ(engine_.streams[3].header_calls, 1);
  EXPECT_TRUE(engine_.streams[3].writes.empty());
  EXPECT_EQ(engine_.streams[3].closes, 0);
  EXPECT_EQ(RequestCount(c), 0);
  // The lambda refers to the local c, which is gone once the test body ends, while the double
  // lives on into TearDown.
  engine_.on_call = nullptr;
}

TEST_F(StreamObjectTest, DestroyingTheObjectDeletesItsRequestsSilently) {
  ClientSettings settings;
  settings.allowCrossdomain = true;
  ZQ_Object handle = {};
  handle.interface = engine_.interface();
  // Built directly on a local handle and settings, so it must be deleted before they go out of
  // scope. A new object goes to the front of the list that All() returns.
  auto* object = new StreamObject(&handle, &settings);
  EXPECT_EQ(StreamObject::All(), object);
  SI_URLStreamOpen record = {};
  record.protocol = "http://";
  record.host = "h";
  record.location = "/crossdomain.xml";
  ASSERT_EQ(object->OpenURLStream(&handle, &record, 1), 1);
  ASSERT_EQ(object->OpenURLStream(&handle, &record, 2), 1);
  delete object;
  // Opening the policy made no engine call, and deleting the object with both requests pending
  // makes none either, not even a close.
  EXPECT_TRUE(engine_.streams.empty());
  EXPECT_NE(StreamObject::All(), object);
}

TEST_F(StreamObjectTest, DumpAllListsObjectsAndTheirRequests) {
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  engine_.hold = true;
  ASSERT_EQ(Open(c, {"exec://", "", 0, "/bin/true"}, 7), 1);
  ASSERT_TRUE(root_.WriteFile("/tmp/big.bin", std::string(100, 'b')));
  ASSERT_EQ(Open(c, {"file://", "", 0, "/tmp/big.bin"}, 8), 1);
  // The list holds every object of the process, so the objects are counted and not assumed. The
  // result of DumpAll() is one for each object plus one for each request, here streams 7 and 8.
  int objects = 0;
  for (StreamObject* s = StreamObject::All(); s; s = s->next()) ++objects;
  Log();
  EXPECT_EQ(StreamObject::DumpAll(), objects + 2);
  const std::string log = Log();
  // rfind with position 0 can match only at the start, so this asks whether the log begins with
  // the table's head.
  EXPECT_EQ(log.rfind("<table border=1><tr><th colspan=2>StreamObject</th><th>mmobj</th><th>Request ID</th></tr>\n",
                      0),
            0u);
  EXPECT_NE(log.find("<tr><td colspan=2>0x" + Hex(c->stream()) + "</td><td>0x" + Hex(c->handle()) +
                     "</td><td>&nbsp;</td></tr>\n"),
            std::string::npos);
  EXPECT_NE(log.find("</td><td>&nbsp;</td><td>7</td></tr>\n"), std::string::npos);
  EXPECT_NE(log.find("</td><td>&nbsp;</td><td>8 FILE=0x"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 9), "</table>\n");
}

TEST_F(StreamObjectTest, TheOpenLineHidesAMailboxUserAndPassword) {
  HTTPObject::SetGlobalOptions(9 | HTTPObject::kOptVerboseProgressLog);
  ClientObject* c = MakeInstance(true);
  ASSERT_TRUE(c);
  Log();
  // The results are ignored, since only the logged text matters. In the first form the user and
  // password follow the host, split by "|"; in the second the whole address sits in the path,
  // split by "/". Both must be logged as ***|***.
  Open(c, {"pop3://", "mail.example", 110, "/someuser|s3cret/all"}, 4);
  Open(c, {"pop3://", "", 0, "mail.example/otheruser/t0psecret"}, 5);
  const std::string log = Log();
  EXPECT_NE(log.find("StreamObject::OpenURLStream(0x" + Hex(c->handle()) + ",pop3://mail.example:110/***|***/all,4)"),
            std::string::npos);
  EXPECT_NE(log.find("pop3://:0mail.example/***|***,5)"), std::string::npos);
  // The whole log is searched, so no other line written during the two opens may show a name or
  // password either.
  for (const char* secret : {"someuser", "s3cret", "otheruser", "t0psecret"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// ---- Shared routines ----

TEST(StreamRoutinesTest, UrlDecodeTakesTwoHexDigitsAndNeverReadsPastTheEnd) {
  // In "%4g" the "g" counts as zero, which gives 0x40, "@". A "%" with fewer than two characters
  // after it stays as it is, and "+" is not turned into a space.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a%41%62", "aAb"}, {"%2f%2F", "//"}, {"a b+c", "a b+c"}, {"%4g", "@"},
      {"x%4", "x%4"},     {"x%", "x%"},     {"", ""},            {"100%25", "100%"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    // Exactly the text's bytes, so a read past its end is caught.
    const size_t n = strlen(k.in);
    std::unique_ptr<char[]> exact(new char[n + 1]);
    memcpy(exact.get(), k.in, n + 1);
    char* out = UrlDecode(exact.get());
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, k.want);
    // The decoded text is a new allocation that belongs to the caller and is released with
    // DV_FREE.
    DV_FREE(out);
  }
  EXPECT_EQ(UrlDecode(nullptr), nullptr);
}

TEST(StreamRoutinesTest, JoinURLPathAddsTheSlashOnlyAfterAHostAndCutsAt2047) {
  // The slash is added whenever there is a host, even if the path starts with one, hence
  // "host//p". An empty host counts as none, and a missing path still leaves "h/".
  struct Case {
    const char* scheme;
    const char* host;
    const char* path;
    const char* want;
  } cases[] = {
      {nullptr, "host", "/p", "host//p"},
      {nullptr, "", "/p", "/p"},
      {nullptr, nullptr, "/p", "/p"},
      {"ipod://", "h", "/x", "ipod://h//x"},
      {"ipod://", nullptr, nullptr, "ipod://"},
      {nullptr, "h", nullptr, "h/"},
  };
  for (const Case& k : cases) {
    char* out = JoinURLPath(k.scheme, k.host, k.path);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, k.want);
    DV_FREE(out);
  }
  const std::string longer(3000, 'p');
  char* out = JoinURLPath("s://", "h", longer.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(strlen(out), kMaxJoinedURL);
  EXPECT_EQ(std::string(out, 6), "s://h/");
  DV_FREE(out);
}

TEST(StreamRoutinesTest, HeaderListsBorrowTextsAndFindNamesExactly) {
  StreamHeaderList* list = NewStreamHeaderList();
  ASSERT_NE(list, nullptr);
  // The list keeps pointers to these texts, so they must stay alive and unchanged until it is
  // freed, and freeing it must not free them.
  std::string name = "Content-Length";
  std::string value = "12";
  ASSERT_TRUE(AppendStreamHeader(list, name.c_str(), value.c_str()));
  ASSERT_TRUE(AppendStreamHeader(list, "X", "1"));
  ASSERT_TRUE(AppendStreamHeader(list, "X", "2"));
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->names[0], name.c_str());  // borrowed, not copied
  EXPECT_STREQ(FindStreamHeader(list, "Content-Length"), "12");
  EXPECT_EQ(FindStreamHeader(list, "content-length"), nullptr);
  // A repeated name is stored again and does not replace the first; the search returns the
  // earliest entry.
  EXPECT_STREQ(FindStreamHeader(list, "X"), "1");
  EXPECT_EQ(FindStreamHeader(list, "Y"), nullptr);
  FreeStreamHeaderList(list);
  FreeStreamHeaderList(nullptr);
}

}  // namespace
