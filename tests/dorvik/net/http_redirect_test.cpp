// Redirects the library follows by itself: what the request keeps of the
// redirect response (its length only when the body proves it, no cache
// directives, one Content-Type), the final URL reported to the engine at
// the first read after the redirect, and the player's notice delivered
// after the library call, where starting another request works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/net/http_fixture.h"

namespace {

using httptest::MakeResponse;
using httptest::Response;

// A first path on the local server answers 302 and a second one holds the real answer; the tests
// fetch the first and check what the request object, the log and the engine's double have
// afterwards. The redirect handler is a plain function with no context argument, so it reaches the
// running fixture through the static Self() and leaves its findings in the static Notices(). Both
// have to be prepared before the handler is installed and the request begun. Only the last test
// installs a handler.
struct Notice {
  uint32_t id;
  std::string url;
  int other_status;
};

class HttpRedirectTest : public HttpTest {
 protected:
  // The handler is set for the whole class, not for one object, so it is removed here; left in
  // place, it would run in a later test with Self() pointing at a destroyed fixture.
  void TearDown() override {
    HTTPCurlObject::SetRedirectHandler(nullptr);
    HttpTest::TearDown();
  }

  static std::vector<Notice>& Notices() {
    static std::vector<Notice> notices;
    return notices;
  }
  static HttpRedirectTest*& Self() {
    static HttpRedirectTest* self = nullptr;
    return self;
  }

  // Starts and finishes another request from inside the notice, as a
  // script handling the soft event could.
  static int StartAnotherRequest(ZQ_Object*, uint32_t id, const char* url) {
    // This runs a whole request while the outer Fetch is still on the stack, so the pump is
    // entered again from inside the notice. "/other" does not redirect, so the handler is not
    // called recursively.
    HTTPObject* other = Self()->Get("/other");
    Self()->Fetch(other);
    Notices().push_back(Notice{id, url, other->statusCode()});
    HTTPObject::DestroyHTTPObject(other);
    return 1;
  }

  // The body is `length` bytes long, so the Content-Length that MakeResponse writes equals that
  // argument. Location follows the extra headers.
  Response Redirect(const std::string& target, const std::vector<std::string>& extra, int length) {
    std::vector<std::string> headers = extra;
    headers.push_back("Location: " + target);
    return MakeResponse("302 Found", headers, std::string(static_cast<size_t>(length), 'r'));
  }
};

TEST_F(HttpRedirectTest, ALengthNoLargerThanTheHeadersIsTheRedirectsOwnAndIsDropped) {
  server_.SetResponse("/r1", Redirect("/final1", {}, 20));
  // The last argument leaves out the Content-Length, so no later value can replace the redirect's
  // 20. If that 20 survived, it would wrongly describe a body of 3 bytes.
  server_.SetResponse("/final1", MakeResponse("200 OK", {"Content-Type: text/plain"}, "abc", false));
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/r1"));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), "abc");
  EXPECT_EQ(o->GetHeader("Content-Length"), nullptr);
  EXPECT_EQ(o->contentLength(), 0u);
  EXPECT_EQ(o->completionStatus(), 200) << "ran to the library's completion";
  const std::string log = Log();
  EXPECT_NE(log.find("removed content length 20"), std::string::npos) << log;
  EXPECT_NE(log.find("from redirected fetch (OK)"), std::string::npos) << log;
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpRedirectTest, TheFinalResponsesLengthTypeAndCacheDirectivesAreWhatRemains) {
  const std::string body(5000, 'b');
  server_.SetResponse("/r2", Redirect("/final2",
                                      {"Content-Type: text/html", "Cache-Control: max-age=60", "Pragma: public",
                                       "Expires: Thu, 01 Dec 2039 16:00:00 GMT", "Age: 3"},
                                      20));
  server_.SetResponse("/final2", MakeResponse("200 OK",
                                              {"Content-Type: application/x-shockwave-flash",
                                               "Cache-Control: no-store"},
                                              body));
  // The final length of 5000 is larger than the header bytes received, which shows it belongs to
  // the body, unlike the redirect's 20.
  HTTPCurlObject* o = static_cast<HTTPCurlObject*>(Get("/r2"));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), body);
  const HTTPHeaderList& h = o->incomingHeaders();
  EXPECT_EQ(h.CountOf("Content-Length"), 1);
  EXPECT_STREQ(o->GetHeader("Content-Length"), "5000");
  EXPECT_EQ(o->contentLength(), 5000u);
  EXPECT_EQ(h.CountOf("Content-Type"), 1);
  EXPECT_STREQ(o->GetHeader("Content-Type"), "application/x-shockwave-flash");
  EXPECT_EQ(h.CountOf("Cache-Control"), 1);
  EXPECT_STREQ(o->GetHeader("Cache-Control"), "no-store");
  // These came only with the redirect; were they kept, they would govern the caching of a response
  // that never sent them.
  for (const char* gone : {"Pragma", "Expires", "Age"}) EXPECT_EQ(o->GetHeader(gone), nullptr) << gone;
  // Location is the exception: it stays from the redirect, as the server wrote it and not resolved
  // to a full URL.
  EXPECT_STREQ(o->GetHeader("Location"), "/final2");
  EXPECT_NE(Log().find("keeping content length 5000 - suspicions allayed"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpRedirectTest, TheFinalUrlReachesTheEngineAtTheFirstReadAfterTheRedirect) {
  server_.SetResponse("/r3", Redirect("/dir/final3.swf", {}, 0));
  server_.SetResponse("/dir/final3.swf", MakeResponse("200 OK", {}, "0123456789"));
  HTTPObject* o = Get("/r3", 42);
  ASSERT_NE(o, nullptr);
  // Ten bytes available means the redirect has been followed and the whole body is in, yet nothing
  // has been read. That separates the arrival of the data from the report to the engine.
  ASSERT_TRUE(PumpUntil([&] { return o->BytesAvailable() == 10; }));
  EXPECT_TRUE(Locations().empty()) << "not before the first read";
  char buffer[4];
  // Reading 4 of the 10 bytes leaves enough for a second full read, which must not report again.
  ASSERT_EQ(o->ReadData(buffer, sizeof buffer), 4u);
  ASSERT_EQ(Locations().size(), 1u);
  EXPECT_EQ(Locations()[0].player, &player_);
  EXPECT_EQ(Locations()[0].stream, 42);
  EXPECT_EQ(Locations()[0].kind, 2);
  EXPECT_EQ(Locations()[0].url, server_.Url("/dir/final3.swf"));
  EXPECT_STREQ(o->url(), server_.Url("/dir/final3.swf").c_str());
  ASSERT_EQ(o->ReadData(buffer, sizeof buffer), 4u);
  EXPECT_EQ(Locations().size(), 1u) << "once";
  HTTPObject::DestroyHTTPObject(o);
  // Without a redirect nothing is reported.
  server_.SetResponse("/plain", MakeResponse("200 OK", {}, "p"));
  HTTPObject* plain = Get("/plain");
  EXPECT_EQ(Fetch(plain), "p");
  EXPECT_EQ(Locations().size(), 1u);
  HTTPObject::DestroyHTTPObject(plain);
}

TEST_F(HttpRedirectTest, TheRedirectNoticeComesAfterTheLibraryCallAndMayStartRequests) {
  Notices().clear();
  // Set before the handler is installed, since the handler dereferences it without a check.
  Self() = this;
  HTTPCurlObject::SetRedirectHandler(&HttpRedirectTest::StartAnotherRequest);
  server_.SetResponse("/r4", Redirect("/final4", {}, 0));
  server_.SetResponse("/final4", MakeResponse("200 OK", {}, "four"));
  server_.SetResponse("/other", MakeResponse("200 OK", {}, "other"));
  HTTPObject* o = Get("/r4");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), "four");
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].id, o->id());
  // The notice carries the Location text as received, while the engine's entry gets the full URL.
  EXPECT_EQ(Notices()[0].url, "/final4");
  EXPECT_EQ(Notices()[0].other_status, 200) << "the multi handle took the new request";
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace
