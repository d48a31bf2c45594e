// Plays a movie through the real player, made and driven as a host does:
// EI_CreatePlayer over a block of the driver's, then only the entry-point
// tables of the handle: the display buffer (an RGB565 buffer of the
// driver's), the display rectangle and quality, one play step per host
// step, the update rectangles read back after each step that reports an
// update, and the destroy. Around the player stands a recording test host
// (its system interface: the host memory units the engine takes, the errors
// and frame intervals it reports) and the millisecond clock (the device
// root's timer file, moved by the driver one frame interval per step).
// Script trace lines are read back from the port's log.
//
// The driver hands the player its movie through EI_SetSWFBuffer and sets
// the Stage scale mode and alignment through the scripting table. Until the
// security manager gives a movie its context, the driver gives the root
// movie its security context.
//
// One driver at a time per process: it owns the device root (DORVIK_ROOT)
// and the port's log stream while it lives.
#ifndef TESTS_SUPPORT_ENGINE_ENGINE_DRIVER_H_
#define TESTS_SUPPORT_ENGINE_ENGINE_DRIVER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/host/entry_records.h"
#include "player/host/host_records.h"
#include "player/runtime/int_rect.h"
#include "player/script/security_context.h"
#include "tests/support/recording_host.h"
#include "tests/support/tcp_sockets.h"

class CorePlayer;
class DisplayList;
class ScriptedURLRequest;
class TempDeviceRoot;
class TestClock;
struct EI_Interface;

namespace enginetest {

struct DriverOptions {
  int32_t width = 320;
  int32_t height = 240;
  int antialias_level = 0;  // 0 to 2
  // Scale mode and alignment bits of the camera (0: show all, centred).
  uint32_t scale_flags = 0;
  // The engine's own block; the pool grows in host units beyond it.
  size_t engine_bytes = 8u << 20;
  // The display buffer's pixels before the first frame.
  uint16_t initial_pixel = 0x0000;
  // The byte the engine's block holds before the player is made, as a
  // device's memory holds what was there before (0 to 255); -1 leaves it as
  // the system hands it out.
  int block_fill = -1;
  // The creation flags the port passes.
  uint32_t creation_flags = kPortCreationFlags;
  // A device root that outlives the driver, used instead of a fresh one (a
  // fuzz target makes one player per input and no folder per input).
  TempDeviceRoot* root = nullptr;
  // False: no test clock; the process clock runs, so the interpreter's
  // time limits can end a loop (steps still play a frame each).
  bool frozen_clock = true;
  // False: no trace log file; TakeTraces returns nothing.
  bool trace_log = true;
  // Port log levels written to the log besides script traces (port log
  // level bits, e.g. 4 for info lines); TakeLog reads them.
  uint32_t log_mask = 0;
  // Host memory the engine may take in all, in 32 KB units (0: no end).
  int32_t host_unit_limit = 0;
  // The test host offers SI_DecodeImageSync (RecordingHost::
  // UseSynchronousDecode); with creation flag 0x1000 JPEG bitmap tags go
  // there first.
  bool synchronous_image_decode = false;
  // The root movie's URL as the host names it (ASCII; empty: none).
  std::string movie_url;
  // The host's persistent data (SharedObjects, persistent texts), kept
  // across players when given; else the host's own store.
  PersistentStore* persistent_store = nullptr;
  // The host gets a socket table over real TCP (EngineDriver::tcp_sockets);
  // with socket_addresses it also reports each socket's address.
  bool tcp_sockets = false;
  bool socket_addresses = false;
  // The collector keeps its own schedule even when the environment asks
  // for its stress mode (DORVIK_COLLECTOR_STRESS): for tests of when a
  // collection starts.
  bool collector_schedule = false;
  // Runs on the host before the player is made (to fill tables the
  // engine copies at creation).
  std::function<void(RecordingHost*)> prepare_host;
  // The player gets the device-font movie and the device font names as the
  // player program gives them (GetDeviceFontMovie, ClientSettings), so that
  // "_sans", "_serif" and "_typewriter" text draws as on the device (the
  // engine_driver tool's pictures). Off, the test hands over its own font
  // movies, or none.
  bool device_fonts = false;
};

// What the host was told during the run, and what it read back.
struct HostRecord {
  std::vector<int> errors;          // error codes reported, in order
  int32_t host_units_taken = 0;     // 32 KB units handed to the engine
  int32_t host_units_returned = 0;
  // Of each step: the rectangles painted (none when the step reported no
  // update) and their bounding rectangle (empty when none).
  std::vector<std::vector<IntRect>> painted;
  std::vector<IntRect> update_rects;
};

// A picture the test host's image service decodes: its size, alpha and
// scale words, and the colour of each pixel (0xAARRGGBB, not
// premultiplied; pixels without alpha are written as RGB565).
struct HostPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t alpha = 0;
  uint16_t scale = 0;
  std::function<uint32_t(int32_t x, int32_t y)> color;
  // The host fails to decode (no buffer asked, a failed completion).
  bool fail = false;
};

class EngineDriver {
 public:
  explicit EngineDriver(const DriverOptions& options = DriverOptions());
  ~EngineDriver();
  EngineDriver(const EngineDriver&) = delete;
  EngineDriver& operator=(const EngineDriver&) = delete;

  // False when the engine could not be made.
  bool ok() const { return player_ != nullptr; }
  // Destroys the player as a host does (EI_DestroyPlayer) before the driver
  // goes, so that a test can read what the host was told and given back;
  // the record then holds the host's final figures.
  void DestroyPlayer();

  // Gives the player a movie (plain or compressed SWF); false when it is
  // refused. The player maps the movie's stage onto the display buffer.
  bool Load(const std::vector<uint8_t>& movie);
  bool LoadFile(const std::string& path);

  // Gives the player the movie through a host URL stream instead: the
  // stream's headers announce `announced` bytes (0: length unknown) and the
  // movie hands out its first receive buffer; false when it hands out none.
  bool OpenStream(const std::vector<uint8_t>& movie, int32_t announced);
  // Another set of headers on the same stream, as a host may send them.
  bool StreamHeaders(int32_t announced);
  // Writes the next n bytes of the movie into the room the movie handed out
  // (never more) and lets the player take them as after each host delivery:
  // the header, the complete frames, the first frame. False when the movie
  // takes nothing more.
  bool DeliverStream(int32_t n);
  size_t stream_sent() const { return stream_sent_; }
  // The room the movie handed out for the next bytes.
  int32_t stream_capacity() const { return stream_capacity_; }

  // ---- The scripted URL-stream host ----
  // Queues a URL request as a script would (flags of the request; the
  // url and target are copied); the frame's servicing takes it. False when
  // it was not queued.
  bool QueueURLRequest(const std::string& url, const std::string& target, uint32_t flags,
                       bool allow_asfunction);
  // A load of the URL's text into the object held by the level-0 variable,
  // its stream opened with the status: the test then sends what the host
  // would (headers, data, close, failure) and steps. Null when the variable
  // holds no object. The player owns the request.
  ScriptedURLRequest* LoadIntoObject(const std::string& url, const std::string& variable,
                                     uint32_t status = 200);

  // Answers every URL stream the player opened since the last call, as a
  // host does: for a URL (protocol, host and path as opened) that bodies
  // holds, headers, the body in the room the player hands out, and a
  // successful close; any other gets a failed close (status 404). A local
  // file is also found by its whole URL ("file:///sd/m.swf", opened as
  // "file://" and "sd/m.swf"), as the port reports it. The number answered
  // with a body.
  int ServeStreams(const std::map<std::string, std::vector<uint8_t>>& bodies);
  // How a host answers one URL otherwise: a close that reports a failure,
  // headers without the length, a content type.
  struct StreamReply {
    bool close_ok = true;
    bool announced = true;
    const char* content_type = nullptr;
  };
  // The same, each URL that replies holds answered as it says.
  int ServeStreams(const std::map<std::string, std::vector<uint8_t>>& bodies,
                   const std::map<std::string, StreamReply>& replies);

  // ---- The test host's image service ----
  // Serves every picture the host took (system_host().image_info_result
  // positive) and has not served yet, as a host decodes: it asks the
  // player for the buffer (EI_GetImageBuffer), writes the picture and
  // completes (EI_ImageComplete). The number served; *destinations (when
  // given) gets copies of the destinations the player handed out (all
  // zero when it refused; the records themselves end with the request).
  int ServeImages(const HostPicture& picture,
                  std::vector<EI_ImageDestination>* destinations = nullptr);

  // Cuts the interpreter's time limits to tens of milliseconds (yield after
  // 30 ms, stuck after 60), so that on the running clock (frozen_clock
  // false) a hostile loop ends quickly.
  void ShortenTimeLimits();

  // One host step: the clock moves on by the frame interval (the first step
  // at once), then the player plays and updates one frame. Returns the play
  // step's status word (the frame code in its low four bits).
  uint16_t Step();
  // The host's sockets over real TCP (127.0.0.1): installed in the host's
  // root before the player is made when DriverOptions::tcp_sockets is set;
  // each step first reports what happened on them.
  TcpSocketTable* tcp_sockets() { return tcp_sockets_.get(); }
  void PumpSockets();
  // Before each play step the host's persistent-data answers are delivered
  // (EI_NotifyPersistentData), unless the test holds them back.
  bool hold_persistent_answers = false;
  void DeliverPersistentAnswers();
  // Steps n times; returns the last status.
  uint16_t Run(int frames);
  // Drops what the record and the host have noted so far (steps painted,
  // host calls, errors), so that a driver kept for thousands of steps (a
  // fuzz target's) keeps no growing history.
  void ForgetHistory();
  // Moves the frozen clock on without a step (nothing without one).
  void AdvanceClock(uint32_t ms);

  // Trace lines printed since the last call, in order.
  std::vector<std::string> TakeTraces();
  // The whole log written since the last TakeTraces or TakeLog (trace
  // lines and the levels of log_mask); swftest::TraceLines picks the
  // traces out of it.
  std::string TakeLog();

  // The display buffer.
  uint16_t Pixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint16_t value);
  const std::vector<uint16_t>& pixels() const { return pixels_; }
  int32_t width() const { return options_.width; }
  int32_t height() const { return options_.height; }
  bool WritePng(const std::string& path) const;

  const HostRecord& host() const;
  RecordingHost& system_host() { return host_; }
  ZQ_Object* handle() const { return handle_; }
  const EI_Interface* entry_points() const;
  // The player behind the handle, for tests that look inside it.
  CorePlayer* player() const;
  // The context the driver gave the movie (null before a movie), which its
  // queued requests carry as their caller's.
  SecurityContext* security_context() const { return security_; }
  DisplayList* display_list() const;
  int32_t frames_stepped() const { return frames_; }

 private:
  std::string ReadLog();
  // Hands the player the device-font movie and names (DriverOptions::device_fonts).
  void GiveDeviceFonts();
  // The recording host's figures into the record.
  void SyncRecord();

  DriverOptions options_;
  HostRecord record_;
  RecordingHost host_;
  std::unique_ptr<TcpSocketTable> tcp_sockets_;
  std::unique_ptr<TempDeviceRoot> own_root_;
  TempDeviceRoot* root_ = nullptr;
  std::unique_ptr<TestClock> clock_;
  std::string log_path_;
  long log_read_ = 0;
  char* block_ = nullptr;
  ZQ_Object* handle_ = nullptr;
  CorePlayer* player_ = nullptr;
  std::vector<uint16_t> pixels_;
  std::vector<uint8_t> movie_;
  uint8_t* stream_room_ = nullptr;  // where the host writes next
  int32_t stream_capacity_ = 0;
  size_t stream_sent_ = 0;
  SecurityDomain domain_ = {0};
  SecurityContext* security_ = nullptr;
  int32_t frames_ = 0;
  size_t images_served_ = 0;
  size_t streams_answered_ = 0;
};

}  // namespace enginetest

#endif  // TESTS_SUPPORT_ENGINE_ENGINE_DRIVER_H_
