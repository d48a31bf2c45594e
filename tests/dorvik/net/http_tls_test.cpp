// HTTPS against the local server with a PKI made at test time: the peer is
// verified against the certificate list the library was set up with, and
// only against it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/dorvik/net/http_fixture.h"
#include "tests/support/temp_device_root.h"

namespace {

using httptest::MakeResponse;

// Each test makes its own PKI in a fresh directory before the base set-up, because the overridden
// CertFile and StartServer take their paths from pki_. The tests then differ only in which CA the
// client is given: the one behind the server's certificate, or another that did not issue it.
class HttpTlsTest : public HttpTest {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/dv_tls_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string message;
    ASSERT_TRUE(httptest::MakeTestPki(dir_, &pki_, &message)) << message;
    HttpTest::SetUp();
  }
  void TearDown() override {
    // The base tear-down goes first, so the certificate files outlive whatever the fixture set up
    // with them.
    HttpTest::TearDown();
    RemoveTree(dir_);
  }
  // The pointer is into a member string and holds only until that string changes. An empty
  // trusted_ selects the server's own CA.
  const char* CertFile() override { return trusted_.empty() ? pki_.ca.c_str() : trusted_.c_str(); }
  bool StartServer() override { return server_.StartTls(pki_.cert, pki_.key); }

  std::string dir_;
  std::string trusted_;
  httptest::TestPki pki_;
};

TEST_F(HttpTlsTest, ThePeerCertifiedByTheListedCaAnswers) {
  server_.SetResponse("/s.swf", MakeResponse("200 OK", {}, "secure body"));
  HTTPObject* o = Get("/s.swf");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->port(), server_.port());
  EXPECT_STREQ(o->scheme(), "https://");
  EXPECT_EQ(Fetch(o), "secure body");
  EXPECT_EQ(o->statusCode(), 200);
  HTTPObject::DestroyHTTPObject(o);
}

TEST_F(HttpTlsTest, APeerTheListDoesNotCertifyGetsNoRequest) {
  // The library already has the matching CA from SetUp, so it is set up again; trusted_ must
  // change before CertFile is asked.
  HTTPCurlObject::CurlGlobalCleanup();
  trusted_ = pki_.other_ca;
  HTTPCurlObject::CurlGlobalInit(CertFile(), 1);
  server_.SetResponse("/s.swf", MakeResponse("200 OK", {}, "secure body"));
  HTTPObject* o = Get("/s.swf");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Fetch(o), "");
  EXPECT_TRUE(o->Done());
  EXPECT_EQ(o->statusCode(), 0);
  EXPECT_EQ(HTTPObject::NetworkRequestStatus(), HTTPObject::kNetFailed);
  // No request reached the server, so the transfer ended in the handshake and not at an answer.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_NE(Log().find("transfer failed"), std::string::npos);
  HTTPObject::DestroyHTTPObject(o);
}

}  // namespace
