// The request object's shared parts: URL splitting into scheme, host, port
// and path with the full URL always carrying the port, laundering of
// blanks, the request headers a caller adds, the response header list,
// and destruction by the type word.
#include <gtest/gtest.h>

#include <string>

#include "dorvik/net/http_object.h"
#include "tests/dorvik/net/http_fixture.h"

namespace {

// The cases create request objects through the factory, aimed at the fixture's player, and look at
// how they hold their URL and headers. Most never call Begin and so cause no traffic; the
// refused-URL and duplicate-header cases do, against the local server. The options set by the base
// fixture make the factory choose the curl transport, which is why one case can cast down to
// HTTPCurlObject. Reading Log() also empties it, so the place of a read decides which messages a
// later check sees. Objects go back through DestroyHTTPObject, except the one with an unknown
// type, which has to release itself.
class HttpObjectTest : public HttpTest {
 protected:
  HTTPObject* Create(const char* url) {
    return HTTPObject::CreateHTTPObject(&player_, url, HTTPObject::kGet, nullptr, 0);
  }
};

// An object of a type no transport has.
class OddObject : public HTTPObject {
 public:
  // The type is overwritten after the base constructor has run, so the object is registered and
  // has a URL like any other, and only the type word fails to match in DestroyHTTPObject.
  OddObject() : HTTPObject(nullptr, "http://", "odd", 80, "/", kGet, nullptr, 0) { type_ = 3; }
  // Gives the test a way to release the object after DestroyHTTPObject has declined to.
  void Free() { delete this; }
};

TEST_F(HttpObjectTest, UrlsSplitIntoPartsAndTheFullUrlAlwaysCarriesThePort) {
  // A missing port comes from the scheme: 80 for http, 443 for https. In the last row the colon in
  // "u:p@h" belongs to the user info and must not be read as a port separator, so the host keeps
  // the whole "u:p@h" and the port stays 80.
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* full;
  } cases[] = {
      {"http://h", "http://", "h", 80, "/", "http://h:80/"},
      {"https://h/a?b=1", "https://", "h", 443, "/a?b=1", "https://h:443/a?b=1"},
      {"http://h:8080/x.swf", "http://", "h", 8080, "/x.swf", "http://h:8080/x.swf"},
      {"https://h:8443", "https://", "h", 8443, "/", "https://h:8443/"},
      {"http://u:p@h/x", "http://", "u:p@h", 80, "/x", "http://u:p@h:80/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HTTPObject* o = Create(c.url);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->scheme(), c.scheme);
    EXPECT_STREQ(o->host(), c.host);
    EXPECT_EQ(o->port(), c.port);
    EXPECT_STREQ(o->path(), c.path);
    EXPECT_STREQ(o->url(), c.full);
    EXPECT_EQ(o->type(), HTTPObject::kCurlObject);
    HTTPObject::DestroyHTTPObject(o);
  }
}

TEST_F(HttpObjectTest, APathOnlyTargetKeepsHostAndPort) {
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Create("http://h:8080/dir/a.swf"));
  ASSERT_NE(o, nullptr);
  // The three targets build on one another: the relative "c.swf" below resolves to /other/c.swf,
  // not /dir/c.swf, because this call has already replaced the path.
  o->SetFinalLocation("/other/b.swf");
  EXPECT_STREQ(o->host(), "h");
  EXPECT_EQ(o->port(), 8080);
  EXPECT_STREQ(o->url(), "http://h:8080/other/b.swf");
  EXPECT_STREQ(o->finalLocation(), "http://h:8080/other/b.swf");
  // A relative one is taken from the current folder.
  o->SetFinalLocation("c.swf");
  EXPECT_STREQ(o->url(), "http://h:8080/other/c.swf");
  // A full one replaces everything.
  o->SetFinalLocation("https://g/z");
  // The old port 8080 goes with the old host; 443 is the default of the new scheme.
  EXPECT_STREQ(o->url(), "https://g:443/z");
  // A text without a scheme on a fresh object gets http and says so.
  HTTPObject* bare = Create("/only/a/path");
  ASSERT_NE(bare, nullptr);
  EXPECT_STREQ(bare->scheme(), "http://");
  EXPECT_NE(Log().find("missing schema"), std::string::npos);
  HTTPObject::DestroyHTTPObject(bare);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, BlanksGoOutAsPercentTwentyAndTheLogCountsThem) {
  HTTPObject* o = Create("http://h/a b c.swf");
  ASSERT_NE(o, nullptr);
  // Drops what creation logged, so that the next read holds only the laundering's message.
  Log();
  o->LaunderInvalidChars();
  EXPECT_STREQ(o->url(), "http://h:80/a%20b%20c.swf");
  const std::string log = Log();
  EXPECT_NE(log.find("-> http://h:80/a%20b%20c.swf - removed 2 violations!"), std::string::npos) << log;
  // Nothing to launder: nothing logged.
  o->LaunderInvalidChars();
  // The first pass rewrote the stored URL, so the second finds no blank; %20 itself is not escaped
  // again.
  EXPECT_EQ(Log(), "");
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, LogsMaskTheUserInfoOfAUrl) {
  char buffer[256];
  EXPECT_STREQ(HTTPLogURL("http://user:secret@h:80/x", buffer, sizeof buffer), "http://***@h:80/x");
  // An @ after the first slash of the path is not user info, so nothing is masked here.
  EXPECT_STREQ(HTTPLogURL("http://h:80/x@y", buffer, sizeof buffer), "http://h:80/x@y");
  HTTPObject* o = Create("http://user:secret@h/a b");
  ASSERT_NE(o, nullptr);
  o->LaunderInvalidChars();
  // The log has not been read since the object was created, so the password must be absent from
  // creation's messages as well as from the laundering's.
  const std::string log = Log();
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("http://***@h:80/a%20b"), std::string::npos) << log;
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, AnUnknownTypeWordIsLoggedAndTheObjectIsLeftAlone) {
  OddObject* odd = new OddObject;
  const uint32_t id = odd->id();
  HTTPObject::DestroyHTTPObject(odd);
  const std::string log = Log();
  EXPECT_NE(log.find("HTTPObject::DestroyHTTPObject(" + Hex(odd) + " id=" + std::to_string(id) + ") undefined type 3 !!!"),
            std::string::npos)
      << log;
  // Still allocated and still in the registry.
  bool listed = false;
  // The registry is a linked list through the objects themselves, so the object must still be
  // alive here; Free comes after the last check that reads it.
  for (HTTPObject* o = HTTPObject::Registry(); o; o = o->nextInRegistry()) listed |= o == odd;
  EXPECT_TRUE(listed);
  EXPECT_STREQ(odd->url(), "http://odd:80/");
  odd->Free();
}

TEST_F(HttpObjectTest, RequestHeadersWithBadNamesOrControlBytesAreDropped) {
  HTTPObject* o = Create("http://h/");
  ASSERT_NE(o, nullptr);
  // Tabs and empty values pass, while CR, LF and other control bytes do not: written into the
  // request, "v\r\nInjected: yes" would end its line and start a second header.
  struct Case {
    const char* name;
    const char* value;
    bool kept;
  } cases[] = {
      {"X-Good", "value\twith tab", true},
      {"X-Empty", "", true},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"", "v", false},
      {"X-Split", "v\r\nInjected: yes", false},
      {"X-Lf", "v\nx", false},
      {"X-Nul-Free\x01", "v", false},
      {"X-Ctl", "a\x7f", false},
  };
  int kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o->AddHeader(c.name, c.value), c.kept);
    kept += c.kept;
  }
  EXPECT_EQ(o->outgoingHeaders().count(), kept);
  EXPECT_EQ(Count(Log(), "dropped a header"), 7);
  // Header lines: split at the first colon, blanks before the value
  // skipped, lines without a colon skipped, CR and LF runs between lines.
  EXPECT_EQ(o->AddHeaderLine("A: 1\r\n\r\nnocolon\nB:two: 2\r\nC:   3"), 3);
  const HTTPHeaderList& h = o->outgoingHeaders();
  // Two rows of the table were kept, so the parsed lines land at indexes 2, 3 and 4 and the count
  // is 5.
  ASSERT_EQ(h.count(), kept + 3);
  EXPECT_STREQ(h.Name(kept), "A");
  EXPECT_STREQ(h.Value(kept), "1");
  EXPECT_STREQ(h.Name(kept + 1), "B");
  EXPECT_STREQ(h.Value(kept + 1), "two: 2");
  EXPECT_STREQ(h.Value(kept + 2), "3");
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, AUrlWithControlBytesIsRefusedWithoutAResponse) {
  server_.SetResponse("/x", httptest::MakeResponse("200 OK", {}, "body"));
  const std::string url = server_.Url("/x\r\nX-Injected: 1");
  HTTPObject* o = HTTPObject::CreateHTTPObject(&player_, url.c_str(), HTTPObject::kGet, nullptr, 0);
  // A refused URL still yields an object; the refusal shows in urlValid and, once begun, in an
  // immediate end with status 0. The response registered above would have answered a request had
  // one gone out.
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(o->urlValid());
  o->Begin();
  EXPECT_EQ(Fetch(o), "");
  EXPECT_TRUE(o->Done());
  EXPECT_EQ(o->statusCode(), 0);
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetFailed);
  EXPECT_TRUE(server_.Requests().empty());
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, DuplicateResponseHeadersStayInOrderAndGetHeaderGivesTheFirst) {
  server_.SetResponse("/dup", httptest::MakeResponse("200 OK", {"X-Dup: first", "Other: o", "x-dup: second"}, "ok"));
  HTTPObject* o = Get("/dup");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), "ok");
  // Three headers are given and MakeResponse adds a Content-Length after them, which makes four.
  ASSERT_EQ(o->GetHeaderCount(), 4);
  EXPECT_STREQ(o->GetHeaderName(0), "X-Dup");
  EXPECT_STREQ(o->GetHeaderValue(0), "first");
  EXPECT_STREQ(o->GetHeaderName(2), "x-dup");
  EXPECT_STREQ(o->GetHeaderValue(2), "second");
  EXPECT_STREQ(o->GetHeader("X-DUP"), "first");
  EXPECT_EQ(o->GetHeader("Missing"), nullptr);
  EXPECT_TRUE(o->HeadersComplete());
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpObjectTest, HeaderListRemovalsKeepTheOrderOfTheRest) {
  HTTPHeaderList list;
  for (const char* v : {"1", "2", "3"}) {
    ASSERT_TRUE(list.Add("Content-Type", v));
    ASSERT_TRUE(list.Add("Other", v));
  }
  // Names match without regard to case. From 1, 1, 2, 2, 3, 3 under alternating names, the first
  // two Content-Type entries go, leaving Other 1, Other 2, Content-Type 3, Other 3; hence "3" at
  // index 2.
  EXPECT_EQ(list.KeepLast("content-type"), 2);
  ASSERT_EQ(list.count(), 4);
  EXPECT_STREQ(list.Find("Content-Type"), "3");
  EXPECT_STREQ(list.Value(2), "3");
  EXPECT_EQ(list.RemoveAll("OTHER"), 3);
  ASSERT_EQ(list.count(), 1);
  EXPECT_STREQ(list.Name(0), "Content-Type");
}

}  // namespace
