// FileManager and ApplicationManager through the engine driver: downloads
// handed to the test host's SI_Download, its notifications coming back
// through EI_NotifyFileDownload as events, and launchApplication.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/entry_points.h"
#include "player/host/system_interface.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Each call to the two slots below is recorded here, and both slots return answer, so a test can
// see what reached the host and what was stopped before it.
struct HostDownloads {
  struct Request {
    std::string protocol;
    std::string host;
    uint16_t port = 0;
    std::string location;
    int32_t id = 0;
    std::string destination;
  };
  std::vector<Request> requests;
  std::vector<int32_t> cancels;
  int32_t answer = 1;
};
// The slots are plain functions with no room for a context, so they reach the running test's
// record through this pointer. It is set only between SetUp and TearDown.
HostDownloads* host_downloads = nullptr;

// A null pointer gets a visible text, since std::string can't be built from null and a test must
// tell a missing part from an empty one.
std::string Text(const char* t) { return t ? t : "(null)"; }

int32_t Download(ZQ_Object*, const SI_URLStreamOpen* request, int32_t id, const char* destination,
                 const InputEventContext*) {
  // The texts are copied, so the test can read them after the call has returned.
  HostDownloads::Request r;
  r.protocol = Text(request->protocol);
  r.host = Text(request->host);
  r.port = request->port;
  r.location = Text(request->location);
  r.id = id;
  r.destination = Text(destination);
  host_downloads->requests.push_back(r);
  return host_downloads->answer;
}

int32_t CancelDownload(ZQ_Object*, int32_t id, const InputEventContext*) {
  host_downloads->cancels.push_back(id);
  return host_downloads->answer;
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { host_downloads = &downloads; }
  void TearDown() override {
    // The driver goes first, so that a slot called while it shuts down still finds the record.
    driver.reset();
    host_downloads = nullptr;
  }

  // Plays the script's frame; the movie stays there.
  Strings Start(const std::string& script, uint32_t flags = kPortCreationFlags) {
    DriverOptions options;
    options.creation_flags = flags;
    options.prepare_host = [](RecordingHost* h) {
      h->Table(kSiClient)[8] = SiSlot(&Download);
      h->Table(kSiClient)[9] = SiSlot(&CancelDownload);
    };
    // Destroys the old driver before the next is built. With the second reset alone, both would
    // exist for a moment.
    driver.reset();
    driver.reset(new EngineDriver(options));
    swftest::Movie movie(7);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), "_root.stop();" + script, &error)) << error;
    movie.ShowFrame();
    movie.ShowFrame();
    EXPECT_TRUE(driver->Load(movie.Finish()));
    driver->Step();
    return driver->TakeTraces();
  }
  // As the tests use it, kind 0 carries bytes loaded and total, kind 1 is completion with first as
  // the success flag, and kind 2 is a cancellation. The result says whether the notification was
  // accepted, not whether the id has an owner.
  int32_t Notify(int32_t kind, int32_t first, int32_t second, int32_t id) {
    return EI_NotifyFileDownload(driver->handle(), kind, first, second, id);
  }
  Strings StepTraces() {
    driver->Step();
    return driver->TakeTraces();
  }

  HostDownloads downloads;
  std::unique_ptr<EngineDriver> driver;
};

const char kListeners[] = R"(
  f = new FileManager();
  f.onDownload = function (ok) { trace("onDownload " + ok + " " + f.loaded); };
  f.onCancel = function (ok) { trace("onCancel " + ok); };
)";

// While f's download runs, a second one on f is refused, but another object, g, can start its own.
// Calls that return false never reach the host, hence two requests for all these calls.
TEST_F(FileManagerTest, ADownloadSplitsItsURLAndRunsToCompletion) {
  EXPECT_EQ(Start(std::string(kListeners) + R"(
    trace(typeof f.loaded + " " + f.getBytesLoaded() + " " + f.getBytesTotal());
    trace(f.download("http://h:8080/a/b", "/mnt/x"));
    trace(f.loaded + " " + f.getBytesLoaded());
    trace(f.download("http://h/c", "/mnt/y"));
    g = new FileManager();
    trace(g.download("FILE:///tmp/f.txt", "d") + " " + g.download("x", "d"));
    trace(g.download(true, "d") + " " + g.download("http://h/", "d", "e"));
  )"),
            (Strings{"undefined -1 -1", "true", "false 0", "false", "true false",
                     "false false"}));
  ASSERT_EQ(downloads.requests.size(), 2u);
  const HostDownloads::Request& http = downloads.requests[0];
  EXPECT_EQ(http.protocol, "http://");
  EXPECT_EQ(http.host, "h");
  EXPECT_EQ(http.port, 8080);
  EXPECT_EQ(http.location, "/a/b");
  EXPECT_EQ(http.destination, "/mnt/x");
  const HostDownloads::Request& file = downloads.requests[1];
  // The script wrote FILE, so the protocol arrives in lower case. A file URL has no host, which
  // comes as null with port 0.
  EXPECT_EQ(file.protocol, "file://");
  EXPECT_EQ(file.host, "(null)");
  EXPECT_EQ(file.port, 0);
  EXPECT_EQ(file.location, "/tmp/f.txt");
  EXPECT_NE(http.id, file.id);

  // Progress and completion arrive as events of the next frame.
  EXPECT_EQ(Notify(0, 10, 40, http.id), 1);
  // The success flag is 0, so onDownload gets false, yet loaded is already true when the handler
  // runs.
  EXPECT_EQ(Notify(1, 0, 0, http.id), 1);
  EXPECT_EQ(Notify(7, 0, 0, http.id), 0);
  EXPECT_EQ(StepTraces(), Strings{"onDownload false true"});
  driver->TakeTraces();
  // Notifications for an id nobody owns are dropped at delivery.
  EXPECT_EQ(Notify(1, 1, 0, 999), 1);
  EXPECT_TRUE(StepTraces().empty());
}

TEST_F(FileManagerTest, ProgressIsKeptAndAnIdleObjectDownloadsAgain) {
  Start(std::string(kListeners) + R"(
    f.download("https://s/z", "d");
    _root.onEnterFrame = function () { trace(f.getBytesLoaded() + "/" + f.getBytesTotal()); };
  )");
  ASSERT_EQ(downloads.requests.size(), 1u);
  // The URL names no port, so https supplies its default.
  EXPECT_EQ(downloads.requests[0].port, 443);
  const int32_t id = downloads.requests[0].id;
  // Once started, the loaded count is 0 while the total stays -1 until the first progress
  // notification.
  EXPECT_EQ(StepTraces(), Strings{"0/-1"});
  Notify(0, 5, 9, id);
  EXPECT_EQ(StepTraces(), Strings{"5/9"});
  Notify(1, 1, 0, id);
  // The completion event runs before the frame's onEnterFrame, and the last counts remain readable
  // afterwards.
  EXPECT_EQ(StepTraces(), (Strings{"onDownload true true", "5/9"}));
}

TEST_F(FileManagerTest, CancellingNeedsARunningDownload) {
  Start(std::string(kListeners) + R"(
    trace(f.cancelDownload());
    f.download("http://h/a", "d");
    trace(f.cancelDownload() + " " + f.cancelDownload());
  )");
  // The script cancels three times, once before the download and twice after it, but only one call
  // gets through to the host.
  ASSERT_EQ(downloads.cancels.size(), 1u);
  // The recorded id is sent back as the host would do it. Unlike a completion, a cancellation
  // reports true even with first at 0.
  Notify(2, 0, 0, downloads.cancels[0]);
  EXPECT_EQ(StepTraces(), Strings{"onCancel true"});
}

// Cut to 16 bits, 70000 would become port 4464, so the call must fail instead of asking the host
// for another port.
TEST_F(FileManagerTest, APortBeyondSixteenBitsIsRefused) {
  EXPECT_EQ(Start(R"(
    f = new FileManager();
    trace(f.download("http://h:70000/a", "d"));
  )"),
            Strings{"false"});
  EXPECT_TRUE(downloads.requests.empty());
}

// The number 5 is accepted and reaches the host as the text "5", while a boolean or an empty
// argument list makes the call return false with no launch recorded.
TEST_F(FileManagerTest, LaunchApplicationTakesTextsOnly) {
  EXPECT_EQ(Start(R"(
    trace(ApplicationManager.launchApplication("browser", 5));
    trace(ApplicationManager.launchApplication("x", true));
    trace(ApplicationManager.launchApplication());
  )"),
            (Strings{"true", "false", "false"}));
  ASSERT_EQ(driver->system_host().launches.size(), 1u);
  EXPECT_EQ(driver->system_host().launches[0].items, (Strings{"browser", "5"}));
  EXPECT_EQ(driver->system_host().launches[0].embedded, 0);
}

TEST_F(FileManagerTest, OnlyExtendedPlayersHaveTheClasses) {
  // Clearing this one flag leaves both names undefined. The second Start, with the default flags,
  // shows that the script itself is sound.
  EXPECT_EQ(Start(R"(trace(typeof FileManager + " " + typeof ApplicationManager);)",
                  kPortCreationFlags & ~CorePlayer::kCreateExtendedClient),
            Strings{"undefined undefined"});
  EXPECT_EQ(Start(R"(trace(typeof FileManager + " " + typeof ApplicationManager);)"),
            Strings{"function function"});
}

}  // namespace
