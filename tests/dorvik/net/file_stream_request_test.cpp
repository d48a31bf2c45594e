// Files and folders as streams: sizes and MIME types, data through later
// buffers, listings, paths from URLs, and the capture folder's limits.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/cache_folder.h"
#include "dorvik/net/file_stream_request.h"
#include "dorvik/system_interface/si_object.h"
#include "tests/dorvik/net/stream_fixture.h"

namespace {

class FileStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    if (HasFatalFailure()) return;
    c_ = MakeInstance(true);
    ASSERT_NE(c_, nullptr);
  }
  int OpenFile(const std::string& path, uint16_t id) { return Open(c_, {"file://", "", 0, path}, id); }
  FileStreamRequest* First() { return static_cast<FileStreamRequest*>(c_->stream()->requests()); }

  ClientObject* c_ = nullptr;
};

TEST_F(FileStreamTest, AnEmptyFileIsAnnouncedWrittenAndClosedDuringTheOpen) {
  ASSERT_TRUE(root_.WriteFile("/tmp/empty.txt", ""));
  ASSERT_EQ(OpenFile("/tmp/empty.txt", 1), 1);
  const RecordedStream& s = engine_.streams[1];
  EXPECT_EQ(s.order, "HLWC");
  EXPECT_EQ(s.Header("Content-Length"), "0");
  EXPECT_EQ(s.Header("Content-Type"), "<none>");
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0], 0u);
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.status, 200);
  ASSERT_EQ(s.locations.size(), 1u);
  EXPECT_EQ(s.locations[0], "file:///tmp/empty.txt");
  EXPECT_TRUE(First()->IsDone());
}

// The engine hands "file:///tmp/a" over with the path "tmp/a": the stream
// reads /tmp/a from the top of the device, wherever the program runs, and
// names it file:///tmp/a. A path that starts with '/' stays as it is.
TEST_F(FileStreamTest, AFilePathAsTheEngineGivesItIsReadFromTheTop) {
  ASSERT_TRUE(root_.WriteFile("/tmp/a", "from the top"));
  struct Case {
    const char* path;
    uint16_t stream;
  } cases[] = {{"tmp/a", 31}, {"/tmp/a", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(OpenFile(c.path, c.stream), 1) << Log();
    const RecordedStream& s = engine_.streams[c.stream];
    EXPECT_EQ(s.data, "from the top");
    EXPECT_EQ(s.success, 1);
    ASSERT_EQ(s.locations.size(), 1u);
    EXPECT_EQ(s.locations[0], "file:///tmp/a");
  }
  EXPECT_NE(Log().find("FileStreamRequest::Open(): Opening file '/tmp/a' on stream 31"), std::string::npos);
}

// Opened from inside the engine's SI_OpenURLStream, a stream answers only
// after the call returned: no entry point runs nested in the open, and the
// first pump delivers what a direct open delivers during the call.
TEST_F(FileStreamTest, AnOpenFromTheEngineAnswersAfterTheCallReturned) {
  ASSERT_TRUE(root_.WriteFile("/tmp/q.txt", "queued"));
  ASSERT_TRUE(root_.MakeDir("/tmp/qdir"));
  struct Case {
    const char* path;
    uint16_t stream;
    bool cancel;  // the engine cancels before the pump
    const char* order;
  } cases[] = {
      {"/tmp/q.txt", 21, false, "HLWC"},
      {"/tmp/qdir", 22, false, "HWC"},
      {"/tmp/q.txt", 23, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    SI_URLStreamOpen open = {};
    open.protocol = "file://";
    open.host = "";
    open.location = k.path;
    ASSERT_EQ(SI_Object::SI_OpenURLStream(c_->handle(), &open, k.stream), 1);
    EXPECT_EQ(engine_.streams[k.stream].order, "") << "nothing during the call";
    if (k.cancel) SI_Object::SI_CancelURLStream(c_->handle(), k.stream);
    c_->stream()->Pump();
    const RecordedStream& s = engine_.streams[k.stream];
    EXPECT_EQ(s.order, k.order);
    if (!k.cancel && s.locations.size() == 1) {
      EXPECT_EQ(s.locations[0], std::string("file://") + k.path);
    }
  }
  EXPECT_EQ(engine_.streams[21].data, "queued");
  EXPECT_EQ(engine_.streams[21].status, 200);
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0) << "cancelled and finished requests go";
}

TEST_F(FileStreamTest, ALargerFileGoesOnThroughLoadsUntilOneReadsNothing) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(root_.WriteFile("/tmp/w.txt", content));
  engine_.capacity = 16;
  engine_.hold = true;  // buffers only through Load
  Log();
  ASSERT_EQ(OpenFile("/tmp/w.txt", 2), 1);
  EXPECT_NE(Log().find("FileStreamRequest::OpenFile(): no load buffer\n"), std::string::npos);
  RecordedStream& s = engine_.streams[2];
  EXPECT_EQ(s.order, "HL");
  EXPECT_EQ(s.Header("Content-Length"), "100");
  int loads = 0;
  while (s.closes == 0 && loads < 20) {
    c_->stream()->Pump();  // a step alone moves nothing without a buffer
    c_->stream()->LoadURLStreamBuffer(c_->handle(), 2, engine_.Offer(2));
    ++loads;
  }
  EXPECT_EQ(loads, 8);  // 7 of data, the 8th reads 0
  EXPECT_EQ(s.data, content);
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{16, 16, 16, 16, 16, 16, 4}));
  EXPECT_EQ(s.order, "HLWWWWWWWC");
  EXPECT_EQ(s.status, 200);
  EXPECT_FALSE(s.overflow);
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
}

TEST_F(FileStreamTest, TheBufferAWriteHandsBackIsFilledByTheNextStep) {
  const std::string content(50, 'z');
  ASSERT_TRUE(root_.WriteFile("/tmp/z.bin", content));
  engine_.capacity = 16;
  ASSERT_EQ(OpenFile("/tmp/z.bin", 3), 1);
  RecordedStream& s = engine_.streams[3];
  EXPECT_EQ(s.writes.size(), 1u);
  ASSERT_TRUE(PumpUntilClosed(c_, 3, 2000));
  EXPECT_EQ(s.data, content);
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{16, 16, 16, 2}));
  EXPECT_EQ(s.closes, 1);
}

// An engine that holds every byte it was told of hands its descriptor back
// without room and offers no more (a movie that came in pieces, as a load
// of level 0 does): the file's end is told with its last byte, with no
// read of 0 to wait for. Whether the last bytes went at the open or later.
TEST_F(FileStreamTest, TheEndComesWithTheLastByteWhenTheEngineTakesNoMore) {
  const std::string content(40, 'e');
  ASSERT_TRUE(root_.WriteFile("/tmp/e.bin", content));
  struct Case {
    const char* name;
    uint32_t capacity;
    std::vector<uint32_t> writes;
  } cases[] = {{"later", 16, {16, 16, 8}}, {"at the open", 40, {40}}};
  uint16_t id = 40;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine_.capacity = k.capacity;
    RecordedStream& s = engine_.streams[id];
    engine_.on_call = [&](char kind, uint16_t stream) {
      if (kind == 'W' && stream == id && s.data.size() == content.size()) s.descriptor.capacity = 0;
    };
    ASSERT_EQ(OpenFile("/tmp/e.bin", id), 1);
    for (int i = 0; i < 5 && s.closes == 0; ++i) c_->stream()->Pump();
    EXPECT_EQ(s.data, content);
    EXPECT_EQ(s.writes, k.writes);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.order, "HL" + std::string(k.writes.size(), 'W') + "C");
    c_->stream()->Pump();
    EXPECT_EQ(RequestCount(c_), 0);
    ++id;
  }
  engine_.on_call = nullptr;
}

// The descriptors this process holds.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A stream the engine refuses at its headers (past the load's bound, no
// room for it: the ok word 0, no buffer) ends at once: its file is closed,
// nothing more reaches the engine, and the pump reaps it. A file, a copy of
// the capture folder and a folder's listing; opened directly and as the
// engine opens them.
TEST_F(FileStreamTest, AStreamTheEngineRefusesClosesItsFileAtOnce) {
  ASSERT_TRUE(root_.WriteFile("/tmp/big.swf", std::string(5000, 'b')));
  ASSERT_TRUE(root_.MakeDir("/tmp/dir"));
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/big.swf/data", std::string(5000, 'c')));
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache-origin/big.swf/data", "http://a.example:80\n"));
  c_->setPrivileges(16);
  engine_.refuse = true;
  struct Case {
    const char* name;
    TestURL url;
    bool cache;
  } cases[] = {
      {"a file", {"file://", "", 0, "/tmp/big.swf"}, false},
      {"a copy", {"http://", "a.example", 80, "/big.swf"}, true},
      {"a folder", {"file://", "", 0, "/tmp/dir"}, false},
  };
  uint16_t id = 50;
  for (const Case& k : cases) {
    for (const bool deferred : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (deferred ? ", opened by the engine" : ""));
      c_->settings()->useCache = k.cache;
      const int before = OpenDescriptors();
      Log();
      if (deferred) {
        SI_URLStreamOpen open = {};
        open.protocol = k.url.protocol.c_str();
        open.host = k.url.host.c_str();
        open.port = k.url.port;
        open.location = k.url.path.c_str();
        ASSERT_EQ(SI_Object::SI_OpenURLStream(c_->handle(), &open, id), 1);
        EXPECT_EQ(RequestCount(c_), 1);
      } else {
        ASSERT_EQ(Open(c_, k.url, id), 1);
      }
      c_->stream()->Pump();
      EXPECT_EQ(OpenDescriptors(), before);
      EXPECT_EQ(RequestCount(c_), 0);
      const RecordedStream& s = engine_.streams[id];
      EXPECT_EQ(s.order, "H");
      EXPECT_NE(Log().find("StreamRequest::SendHeaders(" + std::to_string(id) + ") the engine refused the stream"),
                std::string::npos);
      ++id;
    }
  }
}

TEST_F(FileStreamTest, AnOfferWithoutRoomIsNotTheEnd) {
  ASSERT_TRUE(root_.WriteFile("/tmp/r.txt", "0123456789"));
  engine_.capacity = 0;
  ASSERT_EQ(OpenFile("/tmp/r.txt", 4), 1);
  c_->stream()->LoadURLStreamBuffer(c_->handle(), 4, nullptr);
  c_->stream()->Pump();
  RecordedStream& s = engine_.streams[4];
  EXPECT_TRUE(s.writes.empty());
  EXPECT_EQ(s.closes, 0);
  // The engine refills the stream's one descriptor before it calls; null
  // stands for that descriptor.
  engine_.capacity = 64;
  engine_.Offer(4);
  c_->stream()->LoadURLStreamBuffer(c_->handle(), 4, nullptr);
  EXPECT_EQ(s.data, "0123456789");
  c_->stream()->Pump();
  EXPECT_EQ(s.closes, 1);
}

TEST_F(FileStreamTest, PathsAreDecodedAndTypedByExactExtension) {
  ASSERT_TRUE(root_.WriteFile("/tmp/a b.mp3", "ID3"));
  ASSERT_TRUE(root_.WriteFile("/tmp/c.MP3", "ID3"));
  ASSERT_TRUE(root_.WriteFile("/tmp/v.flv", "FLV"));
  ASSERT_TRUE(root_.WriteFile("/tmp/l.pls", "[playlist]"));
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/tmp/a%20b.mp3", "audio/mpeg"},
      {"/tmp/c.MP3", "<none>"},
      {"/tmp/v.flv", "video/x-flv"},
      {"/tmp/l.pls", "audio/x-scpls"},
  };
  uint16_t id = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    ASSERT_EQ(OpenFile(k.path, id), 1);
    const RecordedStream& s = engine_.streams[id];
    EXPECT_EQ(s.Header("Content-Type"), k.type);
    ASSERT_EQ(s.locations.size(), 1u);
    EXPECT_EQ(s.locations[0], std::string("file://") + k.path);
    EXPECT_EQ(s.status, 200);
    ++id;
  }
  EXPECT_NE(Log().find("Opening file '/tmp/a b.mp3' on stream 10"), std::string::npos);
}

TEST_F(FileStreamTest, BackslashesBecomeSlashesUnlessThereIsAColon) {
  ASSERT_TRUE(root_.WriteFile("/tmp/d/x.txt", "x"));
  Log();
  ASSERT_EQ(OpenFile("\\tmp\\d\\x.txt", 1), 1);
  EXPECT_NE(Log().find("ERROR: path \\tmp\\d\\x.txt contains backslash(es) - converting to POSIX form\n"),
            std::string::npos);
  EXPECT_EQ(engine_.streams[1].data, "x");
  EXPECT_EQ(OpenFile("C:\\tmp\\d\\x.txt", 2), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("ERROR: path C:\\tmp\\d\\x.txt contains backslash and colon - cannot convert!\n"),
            std::string::npos);
  EXPECT_NE(log.find("failed to stat C:\\tmp\\d\\x.txt for stream 2"), std::string::npos);
}

TEST_F(FileStreamTest, AHostIsJoinedBeforeThePath) {
  ASSERT_TRUE(root_.WriteFile("/tmp/h.txt", "h"));
  // file://tmp/h.txt: the host is "tmp", a relative path that is read from
  // the device's top (under the root), never from the working folder.
  Log();
  EXPECT_EQ(Open(c_, {"file://", "tmp", 0, "/h.txt"}, 1), 1);
  EXPECT_NE(Log().find("Opening file 'tmp//h.txt' on stream 1"), std::string::npos);
  EXPECT_EQ(engine_.streams[1].data, "h");
}

TEST_F(FileStreamTest, WhatCannotBeReadFailsTheOpenAndLeavesNoRequest) {
  ASSERT_TRUE(root_.MakeFifo("/tmp/fifo"));
  struct Case {
    const char* path;
    const char* line;
  } cases[] = {
      {"/tmp/missing.txt", "FileStreamRequest::Open() failed to stat /tmp/missing.txt for stream 5\n"},
      {"/tmp/fifo", "FileStreamRequest::Open() don't understand file '/tmp/fifo' on stream 5\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    Log();
    EXPECT_EQ(OpenFile(k.path, 5), 0);
    const std::string log = Log();
    EXPECT_NE(log.find(k.line), std::string::npos);
    EXPECT_NE(log.find("StreamObject::OpenURLStream(): failed to open stream\n"), std::string::npos);
    EXPECT_EQ(RequestCount(c_), 0);
  }
  EXPECT_TRUE(engine_.streams.empty());
}

TEST_F(FileStreamTest, AFolderIsListedWithModesAndEscapedNames) {
  ASSERT_TRUE(root_.MakeDir("/tmp/list/sub"));
  ASSERT_EQ(chmod(root_.Path("/tmp/list/sub").c_str(), 0755), 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/list/a&b<c>.txt", "12345"));
  ASSERT_EQ(OpenFile("/tmp/list", 6), 1);
  const RecordedStream& s = engine_.streams[6];
  EXPECT_EQ(s.order, "HWC");  // no location for a folder
  EXPECT_EQ(s.Header("Content-Type"), "text/xml");
  EXPECT_EQ(s.Header("Content-Length"), std::to_string(s.data.size()));
  const std::string& x = s.data;
  EXPECT_EQ(x.rfind("<?xml version=\"1.0\"  encoding=\"ISO-8859-1\" ?><directory path=\"/tmp/list\">\n", 0), 0u);
  EXPECT_NE(x.find(" <directory name=\".\" owner=\""), std::string::npos);
  EXPECT_NE(x.find(" <directory name=\"..\" owner=\""), std::string::npos);
  EXPECT_NE(x.find(" <directory name=\"sub\" owner=\"" + std::to_string(getuid()) + "\" group=\"" +
                   std::to_string(getgid()) + "\" permissions=\"16877\" modtime=\""),
            std::string::npos);
  EXPECT_NE(x.find(" <file name=\"a&amp;b&lt;c&gt;.txt\" size=\"5\" owner=\""), std::string::npos);
  EXPECT_EQ(x.substr(x.size() - 13), "</directory>\n");
}

TEST_F(FileStreamTest, ALongListingGoesOnInLaterBuffersThenCloses) {
  ASSERT_TRUE(root_.MakeDir("/tmp/many"));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(root_.WriteFile("/tmp/many/file" + std::to_string(i), ""));
  engine_.capacity = 64;
  ASSERT_EQ(OpenFile("/tmp/many", 7), 1);
  ASSERT_TRUE(PumpUntilClosed(c_, 7, 2000));
  const RecordedStream& s = engine_.streams[7];
  EXPECT_EQ(std::to_string(s.data.size()), s.Header("Content-Length"));
  EXPECT_GT(s.writes.size(), 10u);
  EXPECT_EQ(s.closes, 1);
  EXPECT_FALSE(s.overflow);

  // Offered none at the open: everything through Loads.
  engine_.hold = true;
  ASSERT_EQ(OpenFile("/tmp/many", 8), 1);
  RecordedStream& t = engine_.streams[8];
  EXPECT_TRUE(t.writes.empty());
  for (int i = 0; i < 100 && t.closes == 0; ++i) c_->stream()->LoadURLStreamBuffer(c_->handle(), 8, engine_.Offer(8));
  EXPECT_EQ(t.data, s.data);
  EXPECT_EQ(t.closes, 1);
}

TEST_F(FileStreamTest, CancelClosesTheFileAndSendsNothing) {
  ASSERT_TRUE(root_.WriteFile("/tmp/c.txt", std::string(100, 'c')));
  engine_.hold = true;
  ASSERT_EQ(OpenFile("/tmp/c.txt", 9), 1);
  c_->stream()->CancelURLStream(c_->handle(), 9);
  c_->stream()->LoadURLStreamBuffer(c_->handle(), 9, engine_.Offer(9));
  EXPECT_TRUE(engine_.streams[9].writes.empty());
  c_->stream()->Pump();
  EXPECT_EQ(RequestCount(c_), 0);
  EXPECT_EQ(engine_.streams[9].closes, 0);
}

// ---- The capture folder ----

TEST_F(FileStreamTest, CachePathsCutAtTheQueryAndRefuseParentSegmentsAndLinks) {
  struct Case {
    const char* url_path;
    const char* want;
  } cases[] = {
      {"/a/b.xml?x=1", "/mnt/usb/cache//a/b.xml"},
      {"/a/b.xml", "/mnt/usb/cache//a/b.xml/data"},
      {"", "/mnt/usb/cache//data"},
  };
  for (const Case& k : cases) {
    char* path = StreamCachePath(k.url_path);
    EXPECT_STREQ(path, k.want);
    DV_FREE(path);
  }
  ASSERT_TRUE(root_.WriteFile("/outside/secret.txt", "secret"));
  ASSERT_TRUE(root_.MakeDir("/mnt/usb/cache"));
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/mnt/usb/cache/link").c_str()), 0);
  ASSERT_EQ(symlink(root_.Path("/outside/secret.txt").c_str(), root_.Path("/mnt/usb/cache/file").c_str()), 0);
  c_->settings()->useCache = true;
  struct Refused {
    const char* url_path;
  } refused[] = {{"/../outside/secret.txt?"}, {"/link/secret.txt?"}, {"/file?"}, {"/a/..?"}};
  uint16_t id = 20;
  for (const Refused& k : refused) {
    SCOPED_TRACE(k.url_path);
    EXPECT_EQ(Open(c_, {"http://", "h", 80, k.url_path}, id), 0);
    EXPECT_EQ(engine_.streams.count(id), 0u);
    ++id;
  }
  EXPECT_LT(OpenInStreamCache("/mnt/usb/cache/link/new?", true), 0);
  EXPECT_LT(OpenInStreamCache("/mnt/usb/cachex/a", false), 0);
  EXPECT_EQ(root_.ReadFile("/outside/secret.txt"), "secret");
  EXPECT_FALSE(root_.Exists("/outside/new?"));
}

// A copy in the capture folder is given only to a URL of the site its
// record names (scheme, host ignoring case, and port): a copy of another
// site, or without a readable record of this player's, is not given, with
// the reason in the log, and the load fails as a missing copy does. No
// link is followed to a record. A folder is no copy: only a file URL may
// have its listing.
TEST_F(FileStreamTest, ACopyIsGivenOnlyToAURLOfTheSiteItsRecordNames) {
  ASSERT_TRUE(root_.MakeDir("/outside"));
  ASSERT_TRUE(root_.WriteFile("/outside/record", "http://a.example:80\n"));
  c_->setPrivileges(16);
  c_->settings()->useCache = true;
  const std::string none = "(none)";
  struct Case {
    const char* name;
    std::string record;  // the record's text, or none
    TestURL url;
    const char* log;  // what the log says after "not given for <origin>"; null: given
  } cases[] = {
      {"its site", "http://a.example:80\n", {"http://", "a.example", 80, "/c.txt"}, nullptr},
      {"its site, capitals", "http://a.example:80\n", {"http://", "A.Example", 80, "/c.txt"}, nullptr},
      {"its site, another query", "http://a.example:80\n", {"http://", "a.example", 80, "/q.txt?y=2"}, nullptr},
      {"another host", "http://b.example:80\n", {"http://", "a.example", 80, "/c.txt"},
       ": it came from http://b.example:80\n"},
      {"another port", "http://a.example:81\n", {"http://", "a.example", 80, "/c.txt"},
       ": it came from http://a.example:81\n"},
      {"another scheme", "https://a.example:80\n", {"http://", "a.example", 80, "/c.txt"},
       ": it came from https://a.example:80\n"},
      {"a file URL", "http://a.example:80\n", {"file://", "", 0, "/c.txt"}, ": it came from http://a.example:80\n"},
      {"a longer site", "http://a.example:800\n", {"http://", "a.example", 80, "/c.txt"},
       ": it came from http://a.example:800\n"},
      {"no record", none, {"http://", "a.example", 80, "/c.txt"}, ": no record of the site it came from\n"},
      {"an empty record", "", {"http://", "a.example", 80, "/c.txt"}, ": no record of the site it came from\n"},
      {"no line end", "http://a.example:80", {"http://", "a.example", 80, "/c.txt"},
       ": no record of the site it came from\n"},
      {"more after it", "http://a.example:80\nhttp://b.example:80\n", {"http://", "a.example", 80, "/c.txt"},
       ": no record of the site it came from\n"},
      {"a NUL in it", std::string("http://a.example:80\0x\n", 23), {"http://", "a.example", 80, "/c.txt"},
       ": no record of the site it came from\n"},
  };
  uint16_t id = 60;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A path with a query has its copy at its own name, one without at
    // "data" below it.
    const size_t query = k.url.path.find('?');
    const std::string copy =
        query == std::string::npos ? k.url.path + "/data" : k.url.path.substr(0, query);
    ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache" + copy, "copy"));
    unlink(root_.Path("/mnt/usb/cache-origin" + copy).c_str());
    if (k.record != none) ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache-origin" + copy, k.record));
    Log();
    ASSERT_EQ(Open(c_, k.url, id), k.log ? 0 : 1);
    const std::string log = Log();
    if (k.log) {
      EXPECT_EQ(engine_.streams.count(id), 0u);
      const std::string origin = k.url.protocol + k.url.host + ":" + std::to_string(k.url.port);
      EXPECT_NE(log.find("FileStreamRequest::Open() /mnt/usb/cache/" + copy + " not given for " + origin + k.log),
                std::string::npos)
          << log;
    } else {
      const RecordedStream& s = engine_.streams[id];
      EXPECT_EQ(s.data, "copy");
      EXPECT_EQ(s.status, 200);
      ASSERT_EQ(s.locations.size(), 1u);
      EXPECT_EQ(s.locations[0], k.url.protocol + k.url.host + ":80" + k.url.path);
    }
    ++id;
  }

  // A link is not followed to a record, at its place or on its way.
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/l.txt/data", "copy"));
  ASSERT_TRUE(root_.MakeDir("/mnt/usb/cache-origin/l.txt"));
  ASSERT_EQ(symlink(root_.Path("/outside/record").c_str(), root_.Path("/mnt/usb/cache-origin/l.txt/data").c_str()),
            0);
  ASSERT_TRUE(root_.WriteFile("/mnt/usb/cache/w/x.txt/data", "copy"));
  ASSERT_TRUE(root_.WriteFile("/outside/x.txt/data", "http://a.example:80\n"));
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/mnt/usb/cache-origin/w").c_str()), 0);
  for (const char* path : {"/l.txt", "/w/x.txt"}) {
    SCOPED_TRACE(path);
    Log();
    EXPECT_EQ(Open(c_, {"http://", "a.example", 80, path}, id), 0);
    EXPECT_NE(Log().find(std::string("/data not given for http://a.example:80: no record of the site it came from\n")),
              std::string::npos);
    EXPECT_EQ(engine_.streams.count(id), 0u);
    ++id;
  }

  // A folder: no network URL's answer; a file URL's listing.
  ASSERT_TRUE(root_.MakeDir("/mnt/usb/cache/dir"));
  Log();
  EXPECT_EQ(Open(c_, {"http://", "a.example", 80, "/dir?"}, id), 0);
  EXPECT_NE(Log().find("FileStreamRequest::Open() /mnt/usb/cache//dir not given for http://a.example:80: a folder is "
                       "no copy\n"),
            std::string::npos);
  EXPECT_EQ(engine_.streams.count(id), 0u);
  ++id;
  ASSERT_EQ(Open(c_, {"file://", "", 0, "/dir?"}, id), 1) << Log();
  EXPECT_NE(engine_.streams[id].data.find("<directory path=\"/mnt/usb/cache//dir\">"), std::string::npos);
}

TEST_F(FileStreamTest, CaptureMakesTheMissingFoldersAndTruncates) {
  const int fd = OpenInStreamCache("/mnt/usb/cache//x/y/z/data", true);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "long content", 12), 12);
  close(fd);
  const int again = OpenInStreamCache("/mnt/usb/cache//x/y/z/data", true);
  ASSERT_GE(again, 0);
  ASSERT_EQ(write(again, "new", 3), 3);
  close(again);
  EXPECT_EQ(root_.ReadFile("/mnt/usb/cache/x/y/z/data"), "new");
}

}  // namespace
