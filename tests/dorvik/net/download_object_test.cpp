// Downloads to files over the plain transport and the local server: where
// files land, what the engine hears and when, cancelling, failures, and
// the paths that are refused.
#include "dorvik/net/download_object.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/host_options.h"
#include "player/host/system_interface.h"
#include "tests/dorvik/net/http_fixture.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/temp_device_root.h"

namespace {

using httptest::MakeResponse;
using httptest::Response;

// One call of NotifyFileDownload. The meaning of first and second depends on kind: for progress
// they are the bytes received and the announced length, for a finished download first is 1 for
// success and 0 for failure.
struct Notice {
  int32_t kind;
  int32_t first;
  int32_t second;
  int32_t stream;
};

// Runs downloads against the local server, with a temporary folder standing as the device's root
// and every engine notice recorded in order. Nothing moves between calls to Pump, so a test
// decides when a download advances and can look at files and notices at each stage.
class DownloadTest : public HttpTest {
 protected:
  // Record is called through a plain function pointer and has no fixture to write to, so the list
  // is static. SetUp clears it because it would otherwise carry over from the test before.
  static std::vector<Notice>& Notices() {
    static std::vector<Notice> notices;
    return notices;
  }
  static int32_t Record(ZQ_Object*, int32_t kind, int32_t first, int32_t second, int32_t download) {
    Notices().push_back(Notice{kind, first, second, download});
    return 1;
  }

  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    HTTPObject::SetGlobalOptions(8);
    Notices().clear();
    events_.NotifyFileDownload = &DownloadTest::Record;
    interface_.event = &events_;
    options_ = new HostOptions;
    ClientObject::SetHostOptions(options_);
    downloads_.reset(new DownloadObject(&player_));
  }
  void TearDown() override {
    // The download object goes first, while the options and the player it was given still exist.
    // The options pointer is then withdrawn before the options are deleted, so that ClientObject
    // is not left with a dangling one.
    downloads_.reset();
    ClientObject::SetHostOptions(nullptr);
    delete options_;
    HttpTest::TearDown();
  }

  // SI_Download as the engine makes it: texts that are gone once it
  // returns.
  int32_t Start(const std::string& protocol, const std::string& location, int32_t stream,
                const char* directory = nullptr) {
    std::unique_ptr<std::string> p(new std::string(protocol));
    std::unique_ptr<std::string> h(new std::string("127.0.0.1"));
    std::unique_ptr<std::string> l(new std::string(location));
    std::unique_ptr<std::string> d(directory ? new std::string(directory) : nullptr);
    SI_URLStreamOpen request = {};
    request.protocol = p->c_str();
    request.host = h->c_str();
    request.port = static_cast<uint16_t>(server_.port());
    request.location = l->c_str();
    // A null directory is passed on as null and not as an empty text, so both forms of "no folder"
    // can be tested.
    const int32_t result = DownloadObject::HostDownload(&player_, &request, stream, d ? d->c_str() : nullptr);
    // The texts are overwritten before they are freed. A request that had kept a pointer instead
    // of a copy would then show '#' characters and fail the path and content checks.
    for (std::string* s : {p.get(), h.get(), l.get(), d.get()})
      if (s) s->assign(s->size(), '#');
    return result;
  }

  // Pumps until no download is left; false after timeout_ms.
  bool PumpAll(int timeout_ms = 5000) {
    // The steady clock is used so that a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (downloads_->RequestCount() > 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      downloads_->Pump();
      usleep(300);
    }
    return true;
  }

  // Pumps until the first bytes of r were written.
  void PumpUntilReceived(DownloadRequest* r) {
    // It gives up quietly after 5000 rounds, so callers check received() themselves. Since r is
    // read after each pump, the server's answer has to pause before its end and keep the request
    // alive.
    for (int i = 0; i < 5000 && r->received() == 0; ++i) {
      downloads_->Pump();
      usleep(300);
    }
  }

  std::vector<Notice> OfKind(int32_t kind) const {
    std::vector<Notice> out;
    for (const Notice& n : Notices())
      if (n.kind == kind) out.push_back(n);
    return out;
  }
  bool Exists(const std::string& device_path) const {
    struct stat st;
    // lstat does not follow links, so a link counts as existing even when its target does not.
    return lstat(root_.Path(device_path).c_str(), &st) == 0;
  }
  // The names in a folder of the root, sorted.
  std::vector<std::string> Names(const std::string& device_folder) const {
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_.Path(device_folder), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The one new file a running download writes beside its place (a dot
  // name of the player's); empty when there is not exactly one.
  std::string PartialName(const std::string& device_folder) const {
    std::string found;
    int count = 0;
    for (const std::string& name : Names(device_folder)) {
      // Ten is the length of ".download.", so this is a prefix test.
      if (name.compare(0, 10, ".download.") != 0) continue;
      found = name;
      ++count;
    }
    return count == 1 ? found : std::string();
  }

  TempDeviceRoot root_;
  EI_EventFunctions events_{};
  HostOptions* options_ = nullptr;
  std::unique_ptr<DownloadObject> downloads_;
};

TEST_F(DownloadTest, AFileLandsUnderTmpWidgetsWithItsDecodedNameAndTheEngineHearsProgressAndSuccess) {
  server_.SetResponse("/files/my%20file.bin", MakeResponse("200 OK", {}, "payload"));
  ASSERT_EQ(Start("http://", "/files/my%20file.bin", 5), 1);
  ASSERT_NE(downloads_->requests(), nullptr);
  // path() is the device's path, without the temporary root in front, and the %20 of the location
  // has already become a space.
  EXPECT_STREQ(downloads_->requests()->path(), "/tmp/widgets/my file.bin");
  ASSERT_TRUE(PumpAll());
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/my file.bin"), "payload");
  const auto finished = OfKind(DownloadRequest::kFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].first, 1);
  EXPECT_EQ(finished[0].stream, 5);
  const auto progress = OfKind(DownloadRequest::kProgress);
  ASSERT_FALSE(progress.empty());
  // "payload" is seven bytes. The last progress notice carries the full count, and the finished
  // notice must come after it as the very last one.
  EXPECT_EQ(progress.back().first, 7);
  EXPECT_EQ(progress.back().second, 7);  // the server's Content-Length
  EXPECT_EQ(Notices().back().kind, DownloadRequest::kFinished);
  // Downloads say who they are and ask for no keep-alive.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].text.find("Pragma: Dorvik\r\n"), std::string::npos);
  EXPECT_NE(requests[0].text.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(requests[0].text.find(std::string("User-Agent: ") + HTTPObject::kUserAgent), std::string::npos);
}

TEST_F(DownloadTest, ARedirectedDownloadKeepsTheRequestedNameAndIsNoUrlStream) {
  server_.SetResponse("/old.bin", MakeResponse("302 Found", {"Location: /new.bin"}, "moved"));
  server_.SetResponse("/new.bin", MakeResponse("200 OK", {}, "new content"));
  ASSERT_EQ(Start("http://", "/old.bin", 12), 1);
  ASSERT_TRUE(PumpAll());
  // The file name was fixed when the download was asked for, so the redirect changes where the
  // bytes come from but not where they land.
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/old.bin"), "new content");
  EXPECT_FALSE(Exists("/tmp/widgets/new.bin"));
  EXPECT_TRUE(Locations().empty());
  ASSERT_EQ(OfKind(DownloadRequest::kFinished).size(), 1u);
  EXPECT_EQ(OfKind(DownloadRequest::kFinished)[0].first, 1);
}

TEST_F(DownloadTest, FoldersAndNamesAreWorkedOutFromTheRequest) {
  // The folder and the name are decoded before they are judged: "d%2Fe" becomes two folders under
  // /tmp, and "%2E%2E%2Fetc" is refused just like "../etc". A null or empty folder means
  // /tmp/widgets. A location that leaves no usable file name is refused as well.
  struct Case {
    const char* location;
    const char* directory;
    const char* path;  // null: refused
  } cases[] = {
      {"/a/b.txt", "d", "/tmp/d/b.txt"},
      {"/a/b.txt", "d%2Fe", "/tmp/d/e/b.txt"},
      {"/x/a%2Fb.txt", nullptr, "/tmp/widgets/b.txt"},   // a decoded "/" keeps the last part
      {"/x/name", "", "/tmp/widgets/name"},
      {"/x/%2e%2e", nullptr, nullptr},                 // decodes to ".."
      {"/x/", nullptr, nullptr},                       // no name
      {"/x/.", nullptr, nullptr},
      {"/x/a%2F..", nullptr, nullptr},
      {"/x/b.txt", "..", nullptr},
      {"/x/b.txt", "d/../../etc", nullptr},
      {"/x/b.txt", "%2E%2E%2Fetc", nullptr},
      {"/x/b.txt", "/abs", nullptr},                   // absolute without the privilege
  };
  int32_t stream = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.location) + " in " + (c.directory ? c.directory : "(default)"));
    const int32_t result = Start("http://", c.location, stream++, c.directory);
    if (!c.path) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(downloads_->RequestCount(), 0);
      continue;
    }
    ASSERT_EQ(result, 1);
    ASSERT_NE(downloads_->requests(), nullptr);
    EXPECT_STREQ(downloads_->requests()->path(), c.path);
    // The cancelled request stays in the list until the next pump drops it. Without both calls,
    // requests() could give the old request when the next row looks for its own.
    downloads_->requests()->Cancel();
    downloads_->Pump();
  }
}

TEST_F(DownloadTest, AnAbsoluteFolderNeedsTheLocalFilePrivilege) {
  server_.SetResponse("/x/b.txt", MakeResponse("200 OK", {}, "abs"));
  EXPECT_EQ(Start("http://", "/x/b.txt", 1, "/abs/dir"), 0);
  // The same folder was refused a line earlier. With this value set it is accepted and used as it
  // stands, not placed under /tmp.
  options_->privilegedCallExceptions = 16;
  ASSERT_EQ(Start("http://", "/x/b.txt", 2, "/abs/dir"), 1);
  EXPECT_STREQ(downloads_->requests()->path(), "/abs/dir/b.txt");
  // Nothing in the test makes /abs/dir, so the download itself has to create the folders on the
  // way.
  ASSERT_TRUE(PumpAll());
  EXPECT_EQ(root_.ReadFile("/abs/dir/b.txt"), "abs");
}

// A folder under /tmp takes a download when each of its names is plain
// (none empty, none hidden) and it is not the persistent-data store; any
// other needs the file-write privilege, and one that climbs out is never
// taken.
TEST_F(DownloadTest, OnlyPlainFoldersOutsideTheStoreTakeDownloadsWithoutTheWritePrivilege) {
  server_.SetResponse("/f.bin", MakeResponse("200 OK", {}, "data"));
  enum Kind { kDownloadFolder, kNeedsWrite, kNever };
  // The names are compared whole, so "pdatax" is an ordinary folder while "pdata" and what lies
  // below it are the store. One trailing slash is accepted, but "a//b" has an empty name in the
  // middle and needs the privilege.
  struct Case {
    const char* folder;
    Kind kind;
  } cases[] = {
      {"widgets2", kDownloadFolder}, {"a/b", kDownloadFolder},  {"a/", kDownloadFolder},
      {"pdatax", kDownloadFolder},   {"pdata", kNeedsWrite},    {"pdata/x", kNeedsWrite},
      {".hidden", kNeedsWrite},      {"a/.b", kNeedsWrite},     {"a//b", kNeedsWrite},
      {"./a", kNeedsWrite},          {"a/b/..", kNever},        {"../up", kNever},
  };
  int32_t stream = 100;
  for (uint32_t exceptions : {0u, 0x20u}) {
    options_->privilegedCallExceptions = exceptions;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.folder) + (exceptions ? " with the write privilege" : ""));
      // Reading the log empties it, so a refusal found below must come from this request and not
      // from an earlier row.
      Log();
      // Plain folders are taken in both passes, kNeedsWrite only in the second, where the
      // exceptions are 0x20, and kNever in neither.
      const bool taken = c.kind == kDownloadFolder || (c.kind == kNeedsWrite && exceptions != 0);
      ASSERT_EQ(Start("http://", "/f.bin", ++stream, c.folder), taken ? 1 : 0);
      const bool refused_as_folder =
          Log().find("is no download folder: refused to this caller") != std::string::npos;
      // For folders that climb out, only the refusal itself is checked; which log line explains it
      // is left open.
      if (c.kind != kNever) {
        EXPECT_EQ(refused_as_folder, !taken);
      }
      ASSERT_TRUE(PumpAll());
    }
  }
  EXPECT_EQ(root_.ReadFile("/tmp/a/b/f.bin"), "data");
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/x/f.bin"), "data") << "written with the privilege only";
  EXPECT_FALSE(Exists("/up/f.bin"));
  // No request, or none with a scheme, is refused.
  EXPECT_EQ(DownloadObject::HostDownload(&player_, nullptr, 1, "widgets2"), 0);
  // All fields are zero, so the protocol is null, and that has to be refused without being read as
  // text.
  SI_URLStreamOpen bare = {};
  EXPECT_EQ(DownloadObject::HostDownload(&player_, &bare, 1, "widgets2"), 0);
}

// A download the device's movie sends into the settings store takes the
// place of a settings file as the settings door would: private while it
// arrives, then with the old file's owner, group and mode; a wireless
// configuration made afresh is its owner's alone.
TEST_F(DownloadTest, ADownloadIntoTheSettingsStoreKeepsTheOldFilesOwnerAndMode) {
  options_->privilegedCallExceptions = 16;
  // Root can give the old file to another user, so a new file that merely kept the process's own
  // ids would be noticed. Any other user can only use its own ids, and the owner check then proves
  // less.
  const bool root = geteuid() == 0;
  const uid_t uid = root ? 65534 : geteuid();
  const gid_t gid = root ? 65534 : getegid();
  ASSERT_TRUE(root_.WriteFile("/psp/wifi_config", "ssid=old"));
  ASSERT_EQ(chown(root_.Path("/psp/wifi_config").c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(root_.Path("/psp/wifi_config").c_str(), 0640), 0);
  Response slow;
  // The two halves are 8 bytes each, matching the length of 16. The pause between them leaves time
  // to look at the file while it is incomplete.
  slow.Add("HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\nssid=new", 3000).Add("&key=abc");
  server_.SetResponse("/wifi_config", slow);
  ASSERT_EQ(Start("http://", "/wifi_config", 21, "/psp"), 1);
  DownloadRequest* r = downloads_->requests();
  PumpUntilReceived(r);
  ASSERT_GT(r->received(), 0u);
  const std::string partial = PartialName("/psp");
  ASSERT_FALSE(partial.empty()) << ::testing::PrintToString(Names("/psp"));
  struct stat st;
  ASSERT_EQ(stat(root_.Path("/psp/" + partial).c_str(), &st), 0);
  // The old file's mode is 0640, so 0600 here shows that the wider mode is not applied while data
  // is still coming in.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "readable by others while it arrives";
  // The server's pause falls within this wait, so the limit is well above the usual 5000 ms.
  ASSERT_TRUE(PumpAll(30000));
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=new&key=abc");
  ASSERT_EQ(stat(root_.Path("/psp/wifi_config").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the finished file may remain; the dot-named partial file must have gone.
  EXPECT_EQ(Names("/psp"), std::vector<std::string>{"wifi_config"});

  // With the old file removed there is no owner or mode to take over, which leads to the 0600
  // expected at the end.
  ASSERT_EQ(unlink(root_.Path("/psp/wifi_config").c_str()), 0);
  server_.SetResponse("/wifi_config", MakeResponse("200 OK", {}, "ssid=fresh"));
  ASSERT_EQ(Start("http://", "/wifi_config", 22, "/psp"), 1);
  ASSERT_TRUE(PumpAll());
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=fresh");
  ASSERT_EQ(stat(root_.Path("/psp/wifi_config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DownloadTest, OnlyHttpIsServed) {
  for (const char* scheme : {"https://", "ftp://", "file://", "HTTP://"}) {
    Log();
    EXPECT_EQ(Start(scheme, "/a/b", 1), 0) << scheme;
    EXPECT_NE(Log().find(std::string("DownloadObject::Download(): Unrecognized protocol ") + scheme),
              std::string::npos);
  }
  EXPECT_EQ(downloads_->RequestCount(), 0);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(DownloadTest, ProgressComesEveryPumpOnceBytesArrivedWithLength0WhenNoneWasSent) {
  Response slow;
  // Without a Content-Length the body ends when the server closes the connection, and the length
  // in the progress notices has to be 0.
  slow.Add("HTTP/1.0 200 OK\r\n\r\nfirst", 300).Add("second");
  server_.SetResponse("/slow.bin", slow);
  ASSERT_EQ(Start("http://", "/slow.bin", 3), 1);
  DownloadRequest* r = downloads_->requests();
  // No progress before bytes arrived.
  while (r->received() == 0) {
    EXPECT_TRUE(OfKind(DownloadRequest::kProgress).empty());
    downloads_->Pump();
    usleep(300);
  }
  // No new bytes are needed for a notice: during the server's pause each pump still gives exactly
  // one. The five pumps have to fit into that pause.
  for (int i = 0; i < 5; ++i) {
    const size_t before = OfKind(DownloadRequest::kProgress).size();
    downloads_->Pump();
    EXPECT_EQ(OfKind(DownloadRequest::kProgress).size(), before + 1);
  }
  ASSERT_TRUE(PumpAll());
  for (const Notice& n : OfKind(DownloadRequest::kProgress)) EXPECT_EQ(n.second, 0);
  // "first" and "second" are 5 and 6 bytes, so the last count is 11.
  EXPECT_EQ(OfKind(DownloadRequest::kProgress).back().first, 11);
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/slow.bin"), "firstsecond");
  EXPECT_EQ(OfKind(DownloadRequest::kFinished)[0].first, 1);
}

TEST_F(DownloadTest, ACancelRemovesThePartialFileAndReportsKind2) {
  Response slow;
  slow.Add("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial", 3000).Add("rest");
  server_.SetResponse("/part.bin", slow);
  ASSERT_EQ(Start("http://", "/part.bin", 9), 1);
  DownloadRequest* r = downloads_->requests();
  PumpUntilReceived(r);
  ASSERT_GT(r->received(), 0u);
  // The partial file lies beside its place until it is whole.
  const std::string partial = PartialName("/tmp/widgets");
  ASSERT_FALSE(partial.empty()) << ::testing::PrintToString(Names("/tmp/widgets"));
  EXPECT_EQ(root_.ReadFile("/tmp/widgets/" + partial), "partial");
  EXPECT_FALSE(Exists("/tmp/widgets/part.bin"));
  // The cancel takes effect within the call: the partial file is gone and the notice sent before
  // the next pump, which only has to drop the request from the list.
  EXPECT_EQ(DownloadObject::HostCancelDownload(&player_, 9), 1);
  EXPECT_FALSE(Exists("/tmp/widgets/part.bin"));
  EXPECT_TRUE(Names("/tmp/widgets").empty()) << ::testing::PrintToString(Names("/tmp/widgets"));
  ASSERT_FALSE(Notices().empty());
  EXPECT_EQ(Notices().back().kind, DownloadRequest::kCancelled);
  EXPECT_EQ(Notices().back().stream, 9);
  downloads_->Pump();
  EXPECT_EQ(downloads_->RequestCount(), 0);
  EXPECT_TRUE(OfKind(DownloadRequest::kFinished).empty());
  // The stream number is no longer known, so a second cancel returns 0 and logs that it found
  // nothing.
  EXPECT_EQ(DownloadObject::HostCancelDownload(&player_, 9), 0);
  EXPECT_NE(Log().find("DownloadRequest::Cancel(9) request not found"), std::string::npos);
}

TEST_F(DownloadTest, AFileThatCannotBeOpenedGivesKind1With0AndLeavesNothing) {
  server_.SetResponse("/f.bin", MakeResponse("200 OK", {}, "data"));
  // A planted link is not written through.
  ASSERT_TRUE(root_.MakeDir("/tmp/widgets"));
  ASSERT_TRUE(root_.WriteFile("/secret", "keep"));
  ASSERT_EQ(symlink(root_.Path("/secret").c_str(), root_.Path("/tmp/widgets/f.bin").c_str()), 0);
  // The request is accepted because the file is opened only later, during a pump. The failure
  // therefore reaches the engine as a finished notice with 0, not as the return value.
  ASSERT_EQ(Start("http://", "/f.bin", 4), 1);
  ASSERT_TRUE(PumpAll());
  EXPECT_NE(Log().find("NetDownloadRequest::Step(4) Can't open file '/tmp/widgets/f.bin'"), std::string::npos);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].kind, DownloadRequest::kFinished);
  EXPECT_EQ(Notices()[0].first, 0);
  EXPECT_EQ(root_.ReadFile("/secret"), "keep");

  // A folder in the way of the folders to make.
  ASSERT_TRUE(root_.WriteFile("/tmp/blocked", "file"));
  Notices().clear();
  ASSERT_EQ(Start("http://", "/f.bin", 5, "blocked"), 1);
  ASSERT_TRUE(PumpAll());
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].first, 0);
}

TEST_F(DownloadTest, AFolderLinkedOutOfTmpIsRefused) {
  server_.SetResponse("/f.bin", MakeResponse("200 OK", {}, "data"));
  ASSERT_TRUE(root_.MakeDir("/outside"));
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/tmp/evil").c_str()), 0);
  // As text, "evil" is a plain folder name under /tmp and passes the first check. That it leads
  // elsewhere shows only when the path is opened, so the refusal arrives through the finished
  // notice.
  ASSERT_EQ(Start("http://", "/f.bin", 6, "evil"), 1);
  ASSERT_TRUE(PumpAll());
  EXPECT_FALSE(Exists("/outside/f.bin"));
  ASSERT_EQ(OfKind(DownloadRequest::kFinished).size(), 1u);
  EXPECT_EQ(OfKind(DownloadRequest::kFinished)[0].first, 0);
}

TEST_F(DownloadTest, AnErrorStatusOrNoResponseIsAFailureAndTheFileGoes) {
  server_.SetResponse("/missing.bin", MakeResponse("404 Not Found", {}, "error page"));
  Response nothing;
  // The server answers with no bytes at all, not even a status line, and that must count as a
  // failure and not as an empty file.
  nothing.Add("");
  server_.SetResponse("/empty.bin", nothing);
  struct Case {
    const char* location;
    const char* file;
  } cases[] = {{"/missing.bin", "/tmp/widgets/missing.bin"}, {"/empty.bin", "/tmp/widgets/empty.bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    Notices().clear();
    ASSERT_EQ(Start("http://", c.location, 8), 1);
    ASSERT_TRUE(PumpAll());
    ASSERT_EQ(OfKind(DownloadRequest::kFinished).size(), 1u);
    EXPECT_EQ(OfKind(DownloadRequest::kFinished)[0].first, 0);
    EXPECT_FALSE(Exists(c.file));
  }
}

TEST_F(DownloadTest, APlayerWithoutADownloadObjectGetsMinusOne) {
  ZQ_Object stranger{};
  EXPECT_EQ(DownloadObject::ForPlayer(&stranger), nullptr);
  EXPECT_NE(Log().find("DownloadObject::ForPlayer() can't find DownloadObject for player 0x"), std::string::npos);
  SI_URLStreamOpen request = {};
  request.protocol = "http://";
  request.host = "127.0.0.1";
  request.location = "/a";
  // -1 means that the player has no download object, which keeps it apart from the 0 of a refused
  // or unknown download.
  EXPECT_EQ(DownloadObject::HostDownload(&stranger, &request, 1, nullptr), -1);
  EXPECT_EQ(DownloadObject::HostCancelDownload(&stranger, 1), -1);
  EXPECT_EQ(DownloadObject::ForPlayer(&player_), downloads_.get());
}

TEST_F(DownloadTest, AnUnfinishedDownloadEndsSilentlyWithItsPlayer) {
  Response slow;
  slow.Add("HTTP/1.0 200 OK\r\n\r\npartial", 3000).Add("rest");
  server_.SetResponse("/p.bin", slow);
  ASSERT_EQ(Start("http://", "/p.bin", 2), 1);
  DownloadRequest* r = downloads_->requests();
  PumpUntilReceived(r);
  ASSERT_FALSE(PartialName("/tmp/widgets").empty());
  const size_t heard = Notices().size();
  // Destroying the object in mid-download has to remove the partial file, but no notice may be
  // sent, so the number heard before must not change.
  downloads_.reset();
  EXPECT_EQ(Notices().size(), heard);
  EXPECT_FALSE(Exists("/tmp/widgets/p.bin"));
  EXPECT_TRUE(Names("/tmp/widgets").empty()) << ::testing::PrintToString(Names("/tmp/widgets"));
}

// Each allocation of the decision fails in turn. A download that could not
// be set up is refused (0), and nothing of it is left: no request, no file.
// A refused folder stays refused whatever fails, and once nothing fails the
// download is decided as ever.
TEST_F(DownloadTest, AFailedAllocationRefusesTheDownloadAndLeavesNothing) {
  server_.SetResponse("/f.bin", MakeResponse("200 OK", {}, "data"));
  const struct {
    const char* folder;
    int32_t taken;  // with nothing failing
  } cases[] = {{"widgets2", 1}, {"/abs/dir", 0}, {"pdata", 0}};
  int32_t stream = 300;
  for (const auto& c : cases) {
    // The expected file follows the same rule as the download: an absolute folder is taken as it
    // is, any other is placed under /tmp.
    const std::string file = std::string(c.folder[0] == '/' ? "" : "/tmp/") + c.folder + "/f.bin";
    int64_t n = 1;
    // n names the allocation that fails. It grows by one until a run gets through with none
    // failing; that last run checks the ordinary decision and leaves the loop.
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.folder) + ", allocation " + std::to_string(n) + " failing");
      SI_URLStreamOpen request = {};
      request.protocol = "http://";
      request.host = "127.0.0.1";
      request.port = static_cast<uint16_t>(server_.port());
      request.location = "/f.bin";
      // Armed only after the trace text and the request are ready, so that the test's own
      // allocations before the call are not counted.
      AllocationFailure failing(n);
      const int32_t result = DownloadObject::HostDownload(&player_, &request, ++stream, c.folder);
      // Ended before any expectation, since those may allocate too and must not be hit by the
      // failure.
      const bool failed = failing.End();
      if (!failed) {
        EXPECT_EQ(result, c.taken);
        ASSERT_TRUE(PumpAll());
        EXPECT_EQ(Exists(file), c.taken == 1);
        if (c.taken) {
          EXPECT_EQ(root_.ReadFile(file), "data");
        }
        break;
      }
      EXPECT_EQ(result, 0) << "a download set up without its memory";
      EXPECT_EQ(downloads_->RequestCount(), 0);
      EXPECT_FALSE(Exists(file));
    }
    // Had the first run met no failure, n would still be 1 and nothing would have been tested.
    // Staying below the maximum shows that the loop ended with a complete run and not by running
    // out of tries.
    EXPECT_GT(n, 1) << c.folder << ": the request was allocated";
    EXPECT_LT(n, kMaxAllocationFailures);
  }
}

}  // namespace
