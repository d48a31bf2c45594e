// The capture folder keeps only what a later run may give as the URL's own
// answer: a whole answer that succeeded and came from the URL itself, with
// the record of its site. A failed, redirected or cancelled load leaves the
// folder as it was (a good copy from before stays), and no temporary file
// is left behind.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/net_stream_request.h"
#include "tests/dorvik/net/stream_fixture.h"
#include "tests/support/local_http_server.h"

namespace {

using httptest::MakeResponse;

class StreamCaptureTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    HTTPObject::SetGlobalOptions(9);
    HTTPCurlObject::SetTransferOptions(20, 10, 1);
    HTTPCurlObject::CurlGlobalInit(nullptr, 1);
    ASSERT_TRUE(HTTPCurlObject::CurlMultiInit());
    ASSERT_TRUE(server_.Start());
    c_ = MakeInstance(true);
    ASSERT_NE(c_, nullptr);
    c_->settings()->captureCache = true;
  }
  void TearDown() override {
    for (auto& m : made_) m.first->interface = m.second;
    made_.clear();
    while (ClientObject* c = ClientObject::Instances()) delete c;
    HTTPCurlObject::CurlMultiCleanup(1);
    HTTPCurlObject::CurlGlobalCleanup();
    server_.Stop();
    StreamTest::TearDown();
  }
  TestURL Url(const std::string& path) { return {"http://", "127.0.0.1", static_cast<uint16_t>(server_.port()), path}; }

  // Loads the path (of the host) to its close; the pump after it deletes
  // the request.
  void Load(const std::string& path, uint16_t stream, const std::string& host = "127.0.0.1") {
    TestURL url = Url(path);
    url.host = host;
    ASSERT_EQ(Open(c_, url, stream), 1) << Log();
    ASSERT_TRUE(PumpUntilClosed(c_, stream)) << Log();
    c_->stream()->Pump();
  }

  // The names in a folder of the root, "." and ".." left out.
  std::vector<std::string> Names(const std::string& device_path) {
    std::vector<std::string> names;
    DIR* dir = opendir(root_.Path(device_path).c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  httptest::LocalHttpServer server_;
  ClientObject* c_ = nullptr;
};

TEST_F(StreamCaptureTest, OnlyAWholeAnswerOfTheURLItselfTakesThePlaceOfTheCopy) {
  server_.SetResponses("/a.txt", {MakeResponse("200 OK", {"Content-Type: text/plain"}, "good"),
                                  MakeResponse("404 Not Found", {"Content-Type: text/plain"}, "missing"),
                                  MakeResponse("302 Found", {"Location: " + server_.Url("/b.txt")}, ""),
                                  MakeResponse("200 OK", {"Content-Type: text/plain"}, "newer")});
  server_.SetResponse("/b.txt", MakeResponse("200 OK", {"Content-Type: text/plain"}, "elsewhere"));

  Load("/a.txt", 1);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "good");

  Log();
  Load("/a.txt", 2);
  EXPECT_EQ(engine_.streams[2].success, 0);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "good") << "a failed answer took the copy's place";
  EXPECT_NE(Log().find("NetStreamRequest(2) the load failed: not kept in /mnt/usb/cache//a.txt/data\n"),
            std::string::npos);

  Load("/a.txt", 3);
  EXPECT_EQ(engine_.streams[3].data, "elsewhere");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "good") << "another URL's answer took the copy's place";
  EXPECT_NE(Log().find("NetStreamRequest(3) the answer came from http://127.0.0.1:" + std::to_string(server_.port()) +
                       "/b.txt: not kept in /mnt/usb/cache//a.txt/data\n"),
            std::string::npos);

  Load("/a.txt", 4);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "newer");
  EXPECT_EQ(Names("/mnt/usb/cache/a.txt"), std::vector<std::string>{"data"}) << "a temporary file was left";
}

// The copy goes with the record of the site it came from, at the same
// place below the records' folder; the same path of another site (the
// same server as "localhost") replaces both, and a failed load neither.
TEST_F(StreamCaptureTest, AKeptCopyGoesWithTheRecordOfItsSite) {
  server_.SetResponses("/a.txt", {MakeResponse("200 OK", {"Content-Type: text/plain"}, "first"),
                                  MakeResponse("200 OK", {"Content-Type: text/plain"}, "second"),
                                  MakeResponse("500 Internal Server Error", {}, "")});
  const std::string port = std::to_string(server_.port());
  Load("/a.txt", 1);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "first");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache-origin/a.txt/data"), "http://127.0.0.1:" + port + "\n");

  Load("/a.txt", 2, "localhost");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "second");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache-origin/a.txt/data"), "http://localhost:" + port + "\n");

  Load("/a.txt", 3);
  EXPECT_EQ(engine_.streams[3].success, 0);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/a.txt/data"), "second");
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache-origin/a.txt/data"), "http://localhost:" + port + "\n");
  EXPECT_EQ(Names("/mnt/usb/cache/a.txt"), std::vector<std::string>{"data"}) << "a temporary file was left";
  EXPECT_EQ(Names("/mnt/usb/cache-origin/a.txt"), std::vector<std::string>{"data"}) << "a temporary file was left";
}

// The records' folder is written as the capture folder is: a link on the
// way is not followed, and the answer is then not captured at all (the
// stream goes on). A copy that cannot take its place (a folder is there)
// takes away the record that was there and leaves none of its own: no copy
// is ever left with a record of another answer.
TEST_F(StreamCaptureTest, ARecordIsWrittenOnlyBelowItsFolderAndNeverOutlivesItsCopy) {
  ASSERT_TRUE(root_.MakeDir("/outside"));
  ASSERT_TRUE(root_.MakeDir("/mnt/usb/cache-origin"));
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/mnt/usb/cache-origin/e").c_str()), 0);
  server_.SetResponse("/e/f.txt", MakeResponse("200 OK", {}, "f"));
  Log();
  Load("/e/f.txt", 1);
  EXPECT_EQ(engine_.streams[1].data, "f");
  EXPECT_NE(Log().find("NetStreamRequest::Open() can't open /mnt/usb/cache//e/f.txt/data for caching\n"),
            std::string::npos);
  EXPECT_TRUE(Names("/outside").empty());
  EXPECT_FALSE(root_.Exists("/mnt/usb/cache/e/f.txt/data"));

  // /x holds another path's copy, and a stale record sits at its place.
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/x/y/data", "y"));
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache-origin/x", "http://127.0.0.1:1\n"));
  server_.SetResponse("/x?q", MakeResponse("200 OK", {}, "x"));
  Log();
  Load("/x?q", 2);
  EXPECT_EQ(engine_.streams[2].data, "x");
  EXPECT_NE(Log().find("NetStreamRequest(2) could not keep /mnt/usb/cache//x with its site http://127.0.0.1:" +
                       std::to_string(server_.port()) + "\n"),
            std::string::npos);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/x/y/data"), "y");
  EXPECT_FALSE(root_.Exists("/mnt/usb/cache-origin/x"));
  std::vector<std::string> names = Names("/mnt/usb/cache");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"e", "x"})) << "a temporary file was left";
  EXPECT_EQ(Names("/mnt/usb/cache-origin"), std::vector<std::string>{"e"}) << "a temporary file was left";
}

TEST_F(StreamCaptureTest, ACancelledLoadLeavesNothing) {
  httptest::Response slow;
  slow.Add("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", 5000).Add("def");
  server_.SetResponse("/slow.txt", slow);
  ASSERT_EQ(Open(c_, Url("/slow.txt"), 1), 1);
  ASSERT_TRUE(PumpUntil(c_, [&] { return engine_.streams[1].data == "abc"; })) << Log();
  c_->stream()->CancelURLStream(c_->handle(), 1);
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
  EXPECT_TRUE(Names("/mnt/usb/cache/slow.txt").empty());
  EXPECT_NE(Log().find("NetStreamRequest(1) the load was cancelled: not kept in /mnt/usb/cache//slow.txt/data\n"),
            std::string::npos);
}

}  // namespace
